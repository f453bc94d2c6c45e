#pragma once

#include "foundation/filelogrecorder.h"

#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <memory>

// Decides once per open whether log lines are also copied to the debugger
// output (standard error here): the settings value "debugview" = 1 under the
// application's "dlog" group, or the process-wide debug flag.
class DebugViewSwitch
{
public:
    void load();
    bool isOn() const { return m_on; }
    void output(const QString &text) const;

private:
    bool m_on = false;
    bool m_loaded = false;
};

// The facade every part of a program logs through. open, write, flush and
// close are serialised by its own lock: the crash reporter's message handler
// writes from whatever thread logs (network threads included) while its main
// thread may close the log. The lock is recursive because opening may itself
// log ("log dir create failed") through a handler that writes here.
class LogRecorder
{
public:
    LogRecorder() = default;
    ~LogRecorder();
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // Takes effect at the next open.
    void setSettings(const LogSettings &settings);

    // Opens once; a failed open is not reported, the log then drops every line.
    void open(const QString &fileName);
    void write(const QString &tag, const QString &text);
    void flush();
    void close();

    bool isOpen() const;
    QString fileName() const;

private:
    // Whether the line goes to the debugger copy: every line while the
    // switch is on; with only the debug flag, warnings and worse, each text
    // once, since that copy is the terminal of whoever started the program.
    bool copiesToDebugger(const QString &tag, const QString &text);

    mutable QRecursiveMutex m_mutex;
    LogSettings m_settings;
    std::unique_ptr<FileLogRecorder> m_fileLog;
    std::unique_ptr<DebugViewSwitch> m_debugView;
    // The texts already copied under the debug flag alone (bounded).
    QSet<QString> m_copiedTexts;
    bool m_opened = false;
    QString m_fileName;
};

// The tag of a Qt message type in log lines: "DEBUG", "INFO", "WARNING",
// "CRITICAL" or "FATAL"; empty for any other value.
QString logLevelName(QtMsgType type);

// The process log: one recorder for the whole run, closed at exit at the latest.
LogRecorder &processLog();
