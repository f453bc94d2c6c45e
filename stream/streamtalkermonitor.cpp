/*
 * Runs both ends of a ping exchange as countdowns: each object holds one timer and a tick count
 * that traffic refills and timerEvent lowers. The monitor sends pings through the current session
 * and reads the acks; the acker answers pings with whether the class controller has a stream
 * talker. A timer id of 0 means not watching.
 */
#include "stream/streamtalkermonitor.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "stream/streamsession.h"

#include <QTimer>
#include <QTimerEvent>

namespace {

constexpr int kStartTicks = 10;
// Also marks an exchange as already handled since the last tick, so it must differ from
// kStartTicks or the first ack or ping would be skipped. An ack at 7 ticks left sets 12; a second
// one before the next tick is ignored, and at 11 the next one counts again.
constexpr int kAnsweredTicks = 12;

} // namespace

StreamTalkerMonitor::StreamTalkerMonitor(const QString &userId, QObject *parent)
    : QObject(parent)
    , m_userId(userId)
{
    if (StreamSession *session = StreamSession::current()) {
        connect(session, &StreamSession::signal_streamTalkerAck, this, &StreamTalkerMonitor::onPingAck);
    }
}

StreamTalkerMonitor::~StreamTalkerMonitor()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
    }
}

void StreamTalkerMonitor::setIntervals(int tickMs, int followUpPingMs)
{
    m_tickMs = tickMs;
    m_followUpPingMs = followUpPingMs;
}

void StreamTalkerMonitor::start()
{
    if (m_timerId != 0) {
        return;
    }
    ping();
    m_ticksLeft = kStartTicks;
    m_timerId = startTimer(m_tickMs, Qt::CoarseTimer);
}

void StreamTalkerMonitor::ping()
{
    if (StreamSession *session = StreamSession::current()) {
        session->pingStreamTalker(m_userId);
    }
}

void StreamTalkerMonitor::onPingAck(const QString &userId, bool talking)
{
    if (userId != m_userId) {
        return;
    }
    if (talking) {
        // One follow-up ping per answered exchange, however many acks arrive.
        if (m_ticksLeft != kAnsweredTicks) {
            m_ticksLeft = kAnsweredTicks;
            // Bound to this object, so a pending ping is dropped if the monitor is destroyed
            // first.
            QTimer::singleShot(m_followUpPingMs, this, &StreamTalkerMonitor::ping);
        }
        return;
    }
    // A negative ack ends the watch without signal_pingTimeout; the notification below goes out
    // instead.
    m_ticksLeft = 0;
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    emit NotificationCenter::instance()->signal_controlUserStream(m_userId, 0);
}

void StreamTalkerMonitor::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) {
        return;
    }
    --m_ticksLeft;
    if (m_ticksLeft <= 0) {
        killTimer(m_timerId);
        // Cleared before the signal, so a slot may call start() again at once.
        m_timerId = 0;
        emit signal_pingTimeout(m_userId);
    }
}

StreamTalkerPingAcker::StreamTalkerPingAcker(const QString &userId, QObject *parent)
    : QObject(parent)
    , m_userId(userId)
{
    if (StreamSession *session = StreamSession::current()) {
        connect(session, &StreamSession::signal_pingStreamTalker, this, &StreamTalkerPingAcker::onPing);
    }
}

StreamTalkerPingAcker::~StreamTalkerPingAcker()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
    }
}

void StreamTalkerPingAcker::start()
{
    if (m_timerId != 0) {
        return;
    }
    m_ticksLeft = kStartTicks;
    m_timerId = startTimer(m_tickMs, Qt::CoarseTimer);
}

void StreamTalkerPingAcker::onPing(const QString &userId)
{
    if (userId != m_userId || m_ticksLeft == kAnsweredTicks) {
        return;
    }
    m_ticksLeft = kAnsweredTicks;
    ClientContext *context = ClientContext::instance();
    // Without a context or controller the answer is "not talking", which ends the monitor's watch.
    const ClassController *controller = context ? context->classController() : nullptr;
    const bool talking = controller && controller->hasStreamTalker();
    if (StreamSession *session = StreamSession::current()) {
        session->streamTalkerAck(m_userId, talking);
    }
}

void StreamTalkerPingAcker::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) {
        return;
    }
    --m_ticksLeft;
    if (m_ticksLeft <= 0) {
        killTimer(m_timerId);
        m_timerId = 0;
        emit signal_pingTimeout(m_userId);
    }
}
