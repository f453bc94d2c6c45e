#pragma once

#include <QObject>

// The object behind a student's hand-up button: raises and lowers the
// current user's hand through the user's state and reports each change.
// With an interval above 0 a raised hand can only be lowered by the interval's
// expiry (or reset), never by releasing the button. GUI thread only.
class HandsUpHandler : public QObject
{
    Q_OBJECT

public:
    explicit HandsUpHandler(int autoReleaseMs);
    // Stops the timer; the hand stays as it is.
    ~HandsUpHandler() override;

    void press();
    void release();
    // Lowers the hand without a signal.
    void reset();
    void setHandsUp(bool up);
    bool isPressed() const { return m_pressed; }

signals:
    void signal_handsUp(bool up);

public slots:
    void onPressed();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void stopTimer();
    static void setOwnHand(bool up);

    bool m_pressed = false;
    int m_autoReleaseMs = 0;
    int m_timerId = 0;
};
