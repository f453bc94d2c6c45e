/*
 * Raises and lowers the current user's hand from button presses, with an optional interval that
 * holds it up. A press starts the interval, a release during it is ignored, and its expiry calls
 * release() itself.
 */
#include "preview/handsuphandler.h"

#include "model/usermanager.h"
#include "model/userstate.h"

#include <QTimerEvent>

HandsUpHandler::HandsUpHandler(int autoReleaseMs)
    : m_autoReleaseMs(autoReleaseMs)
{}

HandsUpHandler::~HandsUpHandler()
{
    stopTimer();
}

void HandsUpHandler::setOwnHand(bool up)
{
    if (UserState *state = UserManager::instance()->currentUserState()) {
        state->setHandup(up);
    }
}

void HandsUpHandler::press()
{
    m_pressed = true;
    onPressed();
    if (m_autoReleaseMs > 0) {
        // Pressing again restarts the full interval.
        stopTimer();
        m_timerId = startTimer(m_autoReleaseMs, Qt::CoarseTimer);
    }
}

void HandsUpHandler::onPressed()
{
    if (!m_pressed) {
        return;
    }
    setOwnHand(true);
    emit signal_handsUp(true);
}

void HandsUpHandler::release()
{
    if (!m_pressed || m_timerId > 0) {
        return;
    }
    setOwnHand(false);
    m_pressed = false;
    emit signal_handsUp(false);
}

void HandsUpHandler::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    // Cleared before release(), which returns early while a timer id is set and would leave the
    // hand up.
    stopTimer();
    release();
}

void HandsUpHandler::setHandsUp(bool up)
{
    setOwnHand(up);
    m_pressed = up;
    emit signal_handsUp(up);
}

void HandsUpHandler::reset()
{
    stopTimer();
    setOwnHand(false);
    m_pressed = false;
}

void HandsUpHandler::stopTimer()
{
    if (m_timerId > 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}
