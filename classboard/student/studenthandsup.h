#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class AnimationButton;
class HandsUpHandler;
class QLabel;

// The student's raised hand behind the board's hands-up button: a press
// raises the hand and plays the button's animation; a release keeps it up
// for a 3-second countdown shown in the tip ("… (3)", "(2)", "(1)") and then
// lowers it, unless the handler still holds it. The handler is made on the
// first press and dropped when the class resets. GUI thread only.
class StudentHandsUp : public QObject
{
    Q_OBJECT

public:
    StudentHandsUp();
    ~StudentHandsUp() override;

    // The board's button and its tip; either may be absent (not a student).
    void setWidgets(AnimationButton *button, QLabel *tip);

    void press();
    void release();
    // Lowers the hand now: no countdown, no animation, the tip hidden.
    void reset();
    // The class reset: the handler lowers the hand without telling anyone
    // and is dropped; the next press makes a new one.
    void drop();
    // The class was left: the handler lowers the hand.
    void lower();

    // Null before the first press and after drop().
    HandsUpHandler *handler() const { return mHandler.get(); }
    // Seconds left of the release countdown, 0 when none runs.
    int countdown() const { return mCountdown; }

signals:
    // The handler's raised (true) or lowered (false) hand.
    void handsUpChanged(bool handsUp);

private:
    void tick();
    void showTip(bool withCountdown);

    std::unique_ptr<HandsUpHandler> mHandler;
    QPointer<AnimationButton> mButton;
    QPointer<QLabel> mTip;
    QTimer mReleaseTimer;
    int mCountdown = 0;
    bool mEverPressed = false;
};
