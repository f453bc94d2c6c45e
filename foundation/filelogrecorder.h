#pragma once

#include <QMutex>
#include <QSharedPointer>
#include <QString>

#include <memory>

class FileWriter;
class LogFlusher;

// How a program keeps its log. The classroom client writes under its writable
// data folder and lets "app.ini" choose encrypted records; the crash reporter
// writes beside itself, always in plain text, with no debugger copy.
struct LogSettings
{
    enum class Location { AppDataFolder, ProgramFolder };

    Location location = Location::AppDataFolder;
    bool modeFromAppIni = true;
    bool debuggerCopy = true;

    static LogSettings client() { return LogSettings(); }
    static LogSettings reporter() { return {Location::ProgramFolder, false, false}; }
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

    // The log folder of the settings, with a final "/"; empty when it cannot be made.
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
