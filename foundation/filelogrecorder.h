#pragma once

#include <QMutex>
#include <QSharedPointer>
#include <QString>

#include <memory>

class FileWriter;
class LogFlusher;

// How a program keeps its log. Both programs write under their user's own
// writable data folder (an installed program's folder is shared by every
// account and writable by none). The classroom client lets "app.ini" choose
// encrypted records; the crash reporter writes plain text, with no debugger
// copy.
struct LogSettings
{
    bool modeFromAppIni = true;
    bool debuggerCopy = true;
    // Whether a log folder that cannot be made is itself logged.
    bool reportMissingFolder = false;

    static LogSettings client() { return LogSettings(); }
    static LogSettings reporter() { return {false, false, true}; }
};

// Owns one log file: makes the log folders, chooses text or encrypted records,
// stamps each line with the local date-time and the writing thread.
//
// write(), flush() and close() are serialised by the recorder's mutex, so a
// close never cuts a line; open() runs before any other thread writes. Lines
// are batched, and an open recorder puts them on disk at most a second after
// they were written (see LogFlusher), also while a crash is being handled.
class FileLogRecorder
{
public:
    explicit FileLogRecorder(const LogSettings &settings = LogSettings::client());
    ~FileLogRecorder();

    // Opens "<log folder>/<fileName>". A recorder that was closed stays closed.
    bool open(const QString &fileName);

    // Writes "[tag][yyyy-MM-ddThh:mm:ss][thread]text".
    void write(const QString &tag, const QString &text);

    void flush();
    void close();

    // The log folder, "<the user's writable data folder>/logs/" whatever the
    // settings; empty when it cannot be made.
    static QString logFolder(const LogSettings &settings);

    // "[%1][%2]%3" with the current local date-time, the calling thread's id
    // and the text.
    static QString stampedText(const QString &text);

private:
    const LogSettings m_settings;
    bool m_opened = false;
    QMutex m_mutex;
    QSharedPointer<FileWriter> m_writer;
    std::unique_ptr<LogFlusher> m_flusher;
};
