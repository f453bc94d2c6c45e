#pragma once

#include "widgets/basedragframe.h"

#include <array>

class QLabel;
class QMediaPlayer;
class QPushButton;
class QTimer;
class TimerSpinBox;

// The classroom countdown window: four digit boxes and a colon show mm:ss,
// from 59:59 at most; while running, a precise one-second tick takes one
// second off the time shown, and at 00:00 the digits turn red and the end
// sound ("timer_end.mp3" beside the program) plays. The role windows
// (TeacherTimerDialog, StudentTimerDialog) build the content in their
// initFrame() and add to the countdown operations. The window deletes itself
// when closed: owners hold it in a QPointer. GUI thread only.
class TimerDialog : public BaseDragFrame
{
    Q_OBJECT

public:
    enum State { Stopped = 0, Running = 1, Paused = 2 };

    explicit TimerDialog(QWidget *parent = nullptr);
    ~TimerDialog() override;

    // The base frame, then the tick. Role windows set the size first and
    // build their content after it.
    void initFrame() override;

    // Shows the time, held within 0..3599 (00:00..59:59).
    void setSeconds(int seconds);
    // The time shown, from the digit boxes (a missing box counts 0).
    int seconds() const;

    // The index of the timer commands; values <= 0 are ignored.
    void setTimerIndex(int index);
    int timerIndex() const { return m_index; }

    // 0 stopped, 1 running, 2 paused.
    int state() const { return m_state; }

    void setColonColor(int r, int g, int b, int a);

    // The teacher's running or paused timer, kept in the client's local data
    // under "timer_<lesson id>_<institution id>_<user id>" so that a teacher
    // who enters the class again gets it back; clearing leaves an empty value.
    // Nothing without a current class and user.
    void saveTimerState();
    void clearTimerState();

    // False (and nothing changes) when under one second is shown.
    virtual bool startCountdown();
    virtual void pauseCountdown();
    virtual void stopCountdown();
    // Stops and shows 05:00 in the normal colour.
    virtual void resetCountdown();

    TimerSpinBox *digitBox(int position) const { return m_digits.at(size_t(position)); }
    QLabel *colonLabel() const { return m_colon; }
    QLabel *captionLabel() const { return m_caption; }
    // The player of the end sound; null before the first end.
    QMediaPlayer *endPlayer() const { return m_endPlayer; }

signals:
    // The teacher window's sync timer fired: time to send the timer's state.
    void signal_peridNotify();

public slots:
    // One tick: a second less; at 00:00 the end.
    void onTimeOut();

protected:
    // Empty: the role windows build the content after initFrame().
    void initContentLayout(QFrame *frame) override;
    void resizeEvent(QResizeEvent *event) override;

    // The role windows' shared parts: the colon and the digit row (boxes of
    // ranges 0..5, 0..9, 0..5, 0..9 showing 05:00) in a layout of the caller.
    QLayout *makeDigitRow(QWidget *parent);
    // The caption on the drag strip.
    QLabel *makeCaption(const QSize &size, const QString &styleSheet);
    // Shows or hides the arrows of all four digit boxes.
    void setArrowsVisible(bool visible);
    // Places the close button at the strip's right and the caption in its
    // middle, each moved by the role window's offsets.
    void placeStripParts(int closeDy, int captionDx, int captionDy);

    // Made only by the teacher window; null in the student's.
    QPushButton *m_startButton = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_restartButton = nullptr;

private:
    void setDigitsColor(int r, int g, int b, int a);
    void playEndSound();

    QLabel *m_caption = nullptr;
    QLabel *m_colon = nullptr;
    std::array<TimerSpinBox *, 4> m_digits{};
    QTimer *m_tick = nullptr;
    QMediaPlayer *m_endPlayer = nullptr;
    int m_index = 0;
    int m_state = Stopped;
};

// The student's copy of the teacher's countdown: no arrows, no buttons; its
// close button appears only once the countdown has ended. Driven by the
// teacher's timer commands through the student's class board.
class StudentTimerDialog final : public TimerDialog
{
    Q_OBJECT

public:
    explicit StudentTimerDialog(QWidget *parent = nullptr);

    void initFrame() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};
