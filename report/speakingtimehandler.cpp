/*
 * Adds up the seconds the local student speaks and emits them through NotificationCenter on a
 * timer. Volume levels arrive through the signal connected in start(): a loud one opens a run, a
 * quiet one closes it and adds its length to m_periodSum. The timer tick emits that sum plus the
 * length of a run still open. stop() undoes the connection and the timer but keeps the sum.
 */
#include "report/speakingtimehandler.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "foundation/clock.h"

#include <QDebug>
#include <QTimerEvent>

SpeakingTimeHandler::SpeakingTimeHandler(QObject *parent)
    : QObject(parent)
{}

SpeakingTimeHandler::~SpeakingTimeHandler()
{
    reset();
}

qint64 SpeakingTimeHandler::currentSecond()
{
    return Clock::nowMs() / 1000;
}

void SpeakingTimeHandler::start()
{
    if (m_started) {
        return;
    }
    if (UserState *state = UserManager::instance()->currentUserState()) {
        connect(state, &UserState::signal_onStreamVolumeChanged, this, &SpeakingTimeHandler::slot_streamVolumedChanged,
                Qt::UniqueConnection);
        // Remembered because the current user may be another one by the time of stop(). The
        // QPointer turns null if the state object is destroyed first, and stop() then skips the
        // disconnect.
        m_connectedState = state;
    }
    if (m_timerId == 0) {
        m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
    }
    m_started = true;
}

void SpeakingTimeHandler::stop()
{
    if (m_connectedState) {
        disconnect(m_connectedState, &UserState::signal_onStreamVolumeChanged, this,
                   &SpeakingTimeHandler::slot_streamVolumedChanged);
        m_connectedState = nullptr;
    }
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // Closes an open run so that its seconds join the sum and silence after the stop is not
    // counted.
    stopSpeaking();
    m_started = false;
}

// Runs at destruction and drops seconds not yet handed over; the signal connection goes with the
// QObject itself.
void SpeakingTimeHandler::reset()
{
    qDebug() << "SpeakingTimeHandler:reset";
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    m_periodSum = 0;
    m_started = false;
}

void SpeakingTimeHandler::slot_streamVolumedChanged(const QString &userId, StreamVolumeLevel level)
{
    Q_UNUSED(userId)
    if (level > SilentLevelMax) {
        startSpeaking();
    } else {
        stopSpeaking();
    }
}

void SpeakingTimeHandler::startSpeaking()
{
    // Further loud levels within a run must not move its start, or the earlier seconds would be
    // lost.
    if (m_runStart == 0) {
        m_runStart = currentSecond();
    }
}

void SpeakingTimeHandler::stopSpeaking()
{
    if (m_runStart != 0) {
        m_periodSum += static_cast<int>(currentSecond() - m_runStart);
    }
    m_runStart = 0;
}

void SpeakingTimeHandler::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || !m_started) {
        return;
    }
    // An open run counts from its own start in every tick and stays open: the
    // receiver sets the student's total from the value, so a student speaking
    // without pause hands over 20, 40, 60 ... seconds.
    int value = m_periodSum;
    if (m_runStart != 0) {
        value += static_cast<int>(currentSecond() - m_runStart);
    }
    // Only the closed runs are used up here. Closed runs of 5 s and a run opened 3 s ago emit 8;
    // if that run is still open 20 s later, the next tick emits 23.
    m_periodSum = 0;
    emit NotificationCenter::instance()->signal_speakingTimeMeasured(value);
}
