#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary application folder that stands for "beside the program" while it
// lives: the folder helpers and everything built on them see it as the
// program's own folder. The user's writable data folder (XDG_DATA_HOME) is a
// fresh folder of its own meanwhile, so what the client keeps for its user
// starts empty too. Removed with its content at the end of the test.
class TempAppDir
{
public:
    TempAppDir();
    ~TempAppDir();
    TempAppDir(const TempAppDir &) = delete;
    TempAppDir &operator=(const TempAppDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes a file below the folder, making missing folders; false on failure.
    bool writeFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;

    // The same below the user's writable data folder of the client (local
    // data, the store).
    QString dataFilePath(const QString &relative) const;
    bool writeDataFile(const QString &relative, const QByteArray &content) const;
    QByteArray readDataFile(const QString &relative) const;

    // Copies a program into the folder (a copy, never a link) and keeps it
    // executable; returns its new path, empty on failure.
    QString copyProgram(const QString &programPath, const QString &newName = QString()) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousDataHome;
    bool m_hadDataHome = false;
};
