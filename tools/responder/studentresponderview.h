#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

// The student's responder overlay: a transparent window over the anchor with
// one large picture button that counts 3, 2, 1 a second apart, then offers
// the answer; a press answers once (signal_clickAnswer) and disables it. The
// overlay closes itself after the contest's time-out. Deleted on close. GUI
// thread only.
class StudentResponderView : public QWidget
{
    Q_OBJECT

public:
    // The button's pictures and whether it takes a press.
    enum AnswerState { ShowsThree = 0, ShowsTwo = 1, ShowsOne = 2, Answer = 3, Answered = 4 };

    explicit StudentResponderView(QWidget *parent = nullptr);

    void setupUi();
    // Shows the overlay at the screen's origin, counting from 3.
    void startCountdown();
    // Closes the overlay after the seconds (at the next turn of the event
    // loop for 0 or less, after an hour at most); a running time-out is kept.
    void startTimeoutTimer(int seconds);
    void closeView();
    void setAnswerState(int state);

    int answerState() const { return m_state; }
    QPushButton *answerButton() const { return m_answerButton; }

signals:
    void signal_clickAnswer();

public slots:
    void slot_onClickAnswer();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void stopTimers();

    QPointer<QWidget> m_anchor;
    QPushButton *m_answerButton = nullptr;
    int m_countdownTimerId = 0;
    int m_timeoutTimerId = 0;
    int m_timeout = 15;
    int m_countdownStep = 0;
    int m_state = ShowsThree;
};
