#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <utility>

// The last pictures a view received, by address, as their servers sent
// them: so that a window showing one again (the chat's picture viewer)
// takes the same bytes the view got, rather than asking a server that may
// answer other bytes the second time. Bounded by count and by bytes: the
// oldest go first; a picture larger than the byte bound is not kept. GUI
// thread only.
class KeptPictures
{
public:
    // A few chat pictures, and as many bytes as the largest one a view takes
    // (picturebounds::MaximumBytes).
    static constexpr int MaximumPictures = 8;
    static constexpr qint64 MaximumBytes = 32 * 1024 * 1024;

    void keep(const QString &address, const QByteArray &picture);
    // The picture last kept for the address; empty where none is.
    QByteArray picture(const QString &address) const;

    int count() const { return int(m_pictures.size()); }
    qint64 bytes() const { return m_bytes; }

private:
    // Oldest first.
    std::deque<std::pair<QString, QByteArray>> m_pictures;
    qint64 m_bytes = 0;
};
