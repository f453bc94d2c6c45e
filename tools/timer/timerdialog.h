#pragma once

#include "widgets/basedragframe.h"

class QLabel;

// The classroom countdown window: shows the time left as mm:ss and counts
// it down once a second while running. The time left is read from the
// injectable clock against the moment the countdown must end, so a late or
// missed tick never lets the count drift; the tick itself is a Qt timer.
// The teacher's form drives it with its own buttons, the student's form only
// follows the teacher's commands. GUI thread only.
class TimerDialog : public BaseDragFrame
{
    Q_OBJECT

public:
    enum State { Stopped = 0, Running = 1, Paused = 2 };

    // The shown time after construction and after resetCountdown().
    static constexpr int DefaultSeconds = 300;
    // The largest time the window can show (59:59).
    static constexpr int MaxSeconds = 3599;

    explicit TimerDialog(QWidget *parent = nullptr);
    ~TimerDialog() override;

    // Values <= 0 are ignored.
    void setTimerIndex(int index);
    int timerIndex() const { return m_index; }
    // Shows the time, clamped to 0..3599; a running countdown goes on from it.
    void setSeconds(int seconds);
    // Seconds left now.
    int seconds() const;
    // The time left as mm:ss.
    QString timeText() const;
    static QString formatSeconds(int seconds);
    // Starts the countdown when at least one second is set.
    void startCountdown();
    // Stops the tick and keeps the time left.
    void pauseCountdown();
    // Stops and shows 05:00.
    void resetCountdown();
    // 0 stopped, 1 running, 2 paused.
    int state() const { return m_state; }
    // The tick interval (1000 ms); tests shorten it.
    void setTickInterval(int ms) { m_tickMs = ms; }

signals:
    // Each shown change of the time left.
    void signal_secondsChanged(int seconds);
    // The countdown reached 0.
    void signal_timeout();
    void signal_stateChanged(int state);

protected:
    void initContentLayout(QFrame *frame) override;
    void timerEvent(QTimerEvent *event) override;
    // The time label, made by initContentLayout; null before.
    QLabel *timeLabel() const { return m_timeLabel; }

private:
    void setState(int state);
    void showSeconds(int seconds);
    void stopTick();

    int m_index = 0;
    int m_state = Stopped;
    int m_seconds = DefaultSeconds; // time left when not running
    qint64 m_endMs = 0;             // clock time the running countdown ends
    int m_shownSeconds = -1;
    int m_tickMs = 1000;
    int m_tickId = 0;
    QLabel *m_timeLabel = nullptr;
};

// The student's countdown window: read-only (no buttons, no close button),
// driven by the teacher's "timer" commands through the class board.
class StudentTimerDialog final : public TimerDialog
{
    Q_OBJECT

public:
    explicit StudentTimerDialog(QWidget *parent = nullptr);
};
