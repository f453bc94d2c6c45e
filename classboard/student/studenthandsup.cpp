/*
 * Keeps the raised hand, the button's animation and the tip in step from a press to the lowering.
 * press() makes the handler on demand and cancels a running countdown; release() only starts the
 * timer, and tick() lowers the hand once the count runs out. reset(), drop() and lower() end it
 * without a countdown and differ in how much they clear up.
 */
#include "classboard/student/studenthandsup.h"

#include "preview/handsuphandler.h"
#include "widgets/animationbutton.h"
#include "widgets/uiresourcemanager.h"

#include <QLabel>

namespace {

QString tipText()
{
    const QString key = QStringLiteral("handsUpTip");
    return UiResourceManager::instance() ? UiResourceManager::instance()->getString(key) : key;
}

} // namespace

StudentHandsUp::StudentHandsUp()
{
    mReleaseTimer.setInterval(1000);
    connect(&mReleaseTimer, &QTimer::timeout, this, &StudentHandsUp::tick);
}

StudentHandsUp::~StudentHandsUp() = default;

void StudentHandsUp::setWidgets(AnimationButton *button, QLabel *tip)
{
    mButton = button;
    mTip = tip;
}

void StudentHandsUp::showTip(bool withCountdown)
{
    if (mTip)
        mTip->setText(withCountdown ? tipText() + QStringLiteral(" (%1)").arg(mCountdown) : tipText());
}

void StudentHandsUp::press()
{
    mEverPressed = true;
    if (!mHandler) {
        mHandler = std::make_unique<HandsUpHandler>(0);
        connect(mHandler.get(), &HandsUpHandler::signal_handsUp, this, &StudentHandsUp::handsUpChanged);
    }
    // A press during the countdown calls it off: the tip loses its "(2)", and the stopped timer
    // can no longer lower the hand.
    showTip(false);
    mCountdown = 0;
    mReleaseTimer.stop();
    mHandler->press();
    if (mHandler->isPressed()) {
        if (mButton)
            mButton->playPngaFile(QStringLiteral(":/gif/images/handsup_animation.pnga"));
        if (mTip) {
            mTip->show();
            mTip->raise();
        }
    }
}

void StudentHandsUp::release()
{
    // Nothing to count down before the first press.
    if (!mEverPressed)
        return;
    // start() restarts a running timer, so a second release counts the full 3 seconds again.
    mReleaseTimer.start();
    mCountdown = 3;
    showTip(true);
}

void StudentHandsUp::tick()
{
    --mCountdown;
    if (mCountdown > 0) {
        showTip(true);
        return;
    }
    mCountdown = 0;
    // drop() leaves the timer alone, so a tick may find no handler; it then just clears the
    // button, the tip and the timer.
    if (mHandler)
        mHandler->release();
    // While the handler still holds the hand the timer runs on: the next tick takes the count from
    // 0 to -1 and tries release() again.
    if (mHandler && mHandler->isPressed())
        return;
    if (mButton)
        mButton->stop();
    if (mTip) {
        showTip(false);
        mTip->hide();
    }
    mReleaseTimer.stop();
}

void StudentHandsUp::reset()
{
    if (mHandler)
        mHandler->reset();
    mReleaseTimer.stop();
    mCountdown = 0;
    if (mButton)
        mButton->stop();
    if (mTip)
        mTip->hide();
}

void StudentHandsUp::drop()
{
    if (mHandler)
        mHandler->reset();
    mHandler.reset();
}

void StudentHandsUp::lower()
{
    if (mHandler)
        mHandler->reset();
}
