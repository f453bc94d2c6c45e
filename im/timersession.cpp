/*
 * Turns each timer action into one JSON command, filled in with the timer's index and the user and
 * room ids, and hands it to the IM session. Reset, close and restart share the wire command
 * "close" and differ only in its cause. Sync requests take a separate call of the IM session.
 * Nothing is queued or reported back: without an IM session the command is dropped.
 */
#include "im/timersession.h"

#include "foundation/textutils.h"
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
    // A repeated call keeps the existing session and with it the request counter, so timer indexes
    // do not start again from 1.
    if (!s_session) {
        s_session = new DefaultTimerSession();
    }
}

TimerSession *TimerSession::instance()
{
    return s_session;
}

namespace {

// The templates are the class's wire format, spacing included; every text
// placed inside quotes is escaped for JSON, so plain values come out
// byte-identical and hostile ones cannot add or cut members.
QString text(const QString &value)
{
    // Yields only the inside of a JSON string, the quotes being in the templates: an id a"b
    // becomes a\"b.
    return utility::escapeJson(value);
}

} // namespace

void DefaultTimerSession::sendStart(int index, int seconds, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    // The index travels as a string and the seconds as a number: index 3 with 90 seconds gives
    // "index": "3","seconds": 90. All values go into a single arg() call, which replaces the
    // markers in one pass; with chained calls, an id containing "%4" would itself be filled in.
    send(QStringLiteral("{\"cmd\": \"start\",\"index\": \"%1\",\"seconds\": %2,\"userid\": \"%3\",\"roomid\": \"%4\" }")
             .arg(QString::number(index), QString::number(seconds), text(userId()), text(roomId())),
         target);
}

void DefaultTimerSession::sendPause(int index, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\": \"pause\",\"index\": \"%1\",\"userid\": \"%2\",\"roomid\": \"%3\" }")
             .arg(QString::number(index), text(userId()), text(roomId())),
         target);
}

void DefaultTimerSession::sendContinue(int index, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\": \"continue\",\"index\": \"%1\",\"userid\": \"%2\",\"roomid\": \"%3\" }")
             .arg(QString::number(index), text(userId()), text(roomId())),
         target);
}

void DefaultTimerSession::sendCloseWithCause(int index, const char *cause, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral(
             "{\"cmd\": \"close\",\"index\": \"%1\",\"cause\": \"%2\",\"userid\": \"%3\",\"roomid\": \"%4\" }")
             .arg(QString::number(index), QLatin1String(cause), text(userId()), text(roomId())),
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
    // Shares the command name "sync" with requestSync(), but this one reports a timer and so
    // carries index, seconds and state, where the request carries the user's role and "from".
    send(QStringLiteral("{\"cmd\": \"sync\",\"index\": \"%1\",\"seconds\": %2,\"state\": \"%3\",\"userid\": \"%4\","
                        "\"roomid\": \"%5\" }")
             .arg(QString::number(index), QString::number(seconds), text(state), text(userId()), text(roomId())),
         target);
}

void DefaultTimerSession::requestSync(const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    const QString command =
        QStringLiteral(
            "{\"cmd\": \"sync\",\"userid\": \"%1\",\"userrole\": \"%2\",\"roomid\": \"%3\",\"from\": \"%4\" }")
            .arg(text(userId()), text(userRole()), text(roomId()), text(userId()));
    // Bypasses send(), which would pass the text on as a timer command instead of a request for
    // the state. The user id fills both "userid" and "from".
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendSyncStateRequest(command, target);
    }
}
