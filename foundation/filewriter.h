#pragma once

#include <QSharedPointer>
#include <QString>

class QFile;

// Writes lines to one file, as plain text or as length-prefixed encrypted
// records (a big-endian 32-bit length, then the AES cipher bytes of the line
// with its "\n"). The bottom layer of every log file of both programs.
//
// Not thread-safe: owners serialise every call.
class FileWriter
{
public:
    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Opens the file for writing, replacing its content. When already open,
    // returns true and keeps the first path and mode.
    bool open(const QString &path, bool encrypted);

    // Appends one line in the mode chosen at open; dropped while closed.
    void write(const QString &line);

    void flush();

    // Closes and opens the same file again, which empties it. The writer stays
    // open whatever the result; a failed reopen loses lines until close/open.
    bool reopen();

    void close();

    bool isOpen() const { return m_opened; }

    // Lines reach the file's buffer at once; the buffer goes to the operating
    // system after every this many + 1 lines, and on flush, reopen and close.
    static constexpr int LinesBetweenFlushes = 200;

private:
    bool openFile();

    bool m_opened = false;
    QSharedPointer<QFile> m_file;
    bool m_encrypted = true;
    int m_linesSinceFlush = 0;
};
