#pragma once

#include <QObject>
#include <QTimer>

// A single-shot timer on the injectable clock (Clock): it fires once the
// clock has moved on by the delay, so that a test that moves a fake clock by
// a minute sees a minute's timers fire at once. It looks at the clock a few
// times a second while it runs; deleting or stopping it cancels it. Like any
// timer it runs on the thread it lives on, and moves with its parent.
class ClockTimer : public QObject
{
    Q_OBJECT

public:
    explicit ClockTimer(QObject *parent = nullptr);

    // (Re)starts the timer: it fires delayMs after now.
    void start(qint64 delayMs);
    void stop();
    bool isActive() const { return m_poll.isActive(); }

signals:
    void timeout();

private:
    void check();
    void armPoll();

    QTimer m_poll;
    qint64 m_deadline = 0;
};
