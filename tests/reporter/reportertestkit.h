#pragma once

#include "fakeclock.h"

#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

// Collects the process's Qt log lines while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;
    int count(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
};

// Moves a fake clock on by stepMs every millisecond of real time, so that
// waits and time-outs measured on the process clock pass in moments.
class ClockDriver
{
public:
    explicit ClockDriver(FakeClock &clock, qint64 stepMs = 20);

private:
    QTimer m_timer;
};
