#pragma once

#include <QString>

// A small, nearly full volume for tests of writes that run out of space: a
// tmpfs of the given size mounted on a folder while the object lives. Needs
// root (the tests' usual case); isMounted() says whether it could be had.
class SmallVolume
{
public:
    SmallVolume(const QString &folder, int kibibytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    bool isMounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};
