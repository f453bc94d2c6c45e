#pragma once

#include <QObject>
#include <QString>

// The two sides of the co-hosting watchdog over the stream signalling
// channel. The teacher's monitor pings the student on stage and expects
// acknowledgements; the student's acker answers pings and expects them to
// keep coming. Either side emits signal_pingTimeout when its counter of 1 s
// ticks runs out: 10 ticks after start, 12 after an answered exchange.
// Both connect to the stream session that is current at construction.
// GUI thread only.
class StreamTalkerMonitor : public QObject
{
    Q_OBJECT

public:
    explicit StreamTalkerMonitor(const QString &userId, QObject *parent = nullptr);
    ~StreamTalkerMonitor() override;

    // Pings at once and starts watching; nothing while already watching.
    void start();

    int timerId() const { return m_timerId; }
    int ticksLeft() const { return m_ticksLeft; }

    // The tick period (1000 ms) and the delay of the follow-up ping (2000 ms).
    void setIntervals(int tickMs, int followUpPingMs);

public slots:
    void ping();
    void onPingAck(const QString &userId, bool talking);

signals:
    void signal_pingTimeout(const QString &userId);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QString m_userId;
    int m_timerId = 0;
    int m_ticksLeft = 0;
    int m_tickMs = 1000;
    int m_followUpPingMs = 2000;
};

class StreamTalkerPingAcker : public QObject
{
    Q_OBJECT

public:
    explicit StreamTalkerPingAcker(const QString &userId, QObject *parent = nullptr);
    ~StreamTalkerPingAcker() override;

    // Starts watching (no ping is sent); nothing while already watching.
    void start();

    int timerId() const { return m_timerId; }
    int ticksLeft() const { return m_ticksLeft; }
    void setTickInterval(int tickMs) { m_tickMs = tickMs; }

public slots:
    void onPing(const QString &userId);

signals:
    void signal_pingTimeout(const QString &userId);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QString m_userId;
    int m_timerId = 0;
    int m_ticksLeft = 0;
    int m_tickMs = 1000;
};
