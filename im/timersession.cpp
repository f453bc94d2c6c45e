#include "im/timersession.h"

#include "im/defaultimsession.h"
#include "im/sessionvalues.h"

namespace {

TimerSession *s_session = nullptr;

void send(const QString &command, const QString &target)
{
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendTimerCmd(command, target);
    }
}

} // namespace

using namespace sessionvalues;

void TimerSession::create()
{
    if (!s_session) {
        s_session = new DefaultTimerSession();
    }
}

TimerSession *TimerSession::instance()
{
    return s_session;
}

namespace {

QString tail()
{
    return QStringLiteral(",\"userid\":") + quoted(userId()) + QStringLiteral(",\"roomid\":") + quoted(roomId()) +
           QLatin1Char('}');
}

} // namespace

void DefaultTimerSession::sendStart(int index, int seconds, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"start\",\"index\":") + quotedNumber(index) + QStringLiteral(",\"seconds\":") +
             QString::number(seconds) + tail(),
         target);
}

void DefaultTimerSession::sendPause(int index, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"pause\",\"index\":") + quotedNumber(index) + tail(), target);
}

void DefaultTimerSession::sendContinue(int index, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"continue\",\"index\":") + quotedNumber(index) + tail(), target);
}

void DefaultTimerSession::sendCloseWithCause(int index, const char *cause, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"close\",\"index\":") + quotedNumber(index) + QStringLiteral(",\"cause\":\"") +
             QLatin1String(cause) + QLatin1Char('"') + tail(),
         target);
}

void DefaultTimerSession::sendReset(int index, const QString &target)
{
    sendCloseWithCause(index, "reset", target);
}

void DefaultTimerSession::sendClose(int index, const QString &target)
{
    sendCloseWithCause(index, "close", target);
}

void DefaultTimerSession::sendRestart(int index, const QString &target)
{
    sendCloseWithCause(index, "restart", target);
}

void DefaultTimerSession::sendSync(int index, int seconds, const QString &state, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"sync\",\"index\":") + quotedNumber(index) + QStringLiteral(",\"seconds\":") +
             QString::number(seconds) + QStringLiteral(",\"state\":") + quoted(state) + tail(),
         target);
}

void DefaultTimerSession::requestSync(const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    const QString command = QStringLiteral("{\"cmd\":\"sync\",\"userid\":") + quoted(userId()) +
                            QStringLiteral(",\"userrole\":") + quoted(userRole()) + QStringLiteral(",\"roomid\":") +
                            quoted(roomId()) + QStringLiteral(",\"from\":") + quoted(userId()) + QLatin1Char('}');
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendSyncStateRequest(command, target);
    }
}
