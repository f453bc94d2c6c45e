/*
 * Turns each responder action into one line of JSON and passes it, with its target, to the IM
 * session. The send methods share one path: stop if the session is disabled, fill a template from
 * the arguments and from the current user and class, then call send(). User and class are read at
 * that moment and not stored, so a command carries whatever is current when it goes out.
 */
#include "im/respondersession.h"

#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "im/sessionvalues.h"

namespace {

ResponderSession *s_session = nullptr;

void send(const QString &command, const QString &target)
{
    // Without an IM session the command is dropped, and the caller is not told.
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendResponderCmd(command, target);
    }
}

} // namespace

using namespace sessionvalues;

void ResponderSession::create()
{
    // A second call keeps the existing session and with it the request counter, which would
    // otherwise start again at 1.
    if (!s_session) {
        s_session = new DefaultResponderSession();
    }
}

ResponderSession *ResponderSession::instance()
{
    return s_session;
}

namespace {

// The templates are the class room's wire format, spacing included; every
// text placed inside quotes is escaped for JSON, so plain values come out
// byte-identical and hostile ones cannot add or cut members.
QString text(const QString &value)
{
    return utility::escapeJson(value);
}

} // namespace

void DefaultResponderSession::sendStart(int id, int timeout, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    // The id travels as a quoted string, the timeout as a bare number: id 3 with timeout 10 gives
    // "id": "3","timeout": 15. All values go into one arg() call, which replaces in a single pass,
    // so a "%2" inside a user id is not taken for a placeholder.
    send(QStringLiteral("{\"cmd\": \"start\",\"id\": \"%1\",\"timeout\": %2,\"userid\": \"%3\",\"roomid\": \"%4\" }")
             .arg(QString::number(id), QString::number(timeout + 5), text(userId()), text(roomId())),
         target);
}

void DefaultResponderSession::sendClose(int id, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\": \"close\",\"id\": \"%1\",\"roomid\": \"%2\" }")
             .arg(QString::number(id), text(roomId())),
         target);
}

void DefaultResponderSession::sendResult(int id, const QString &winUserId, const QString &winUserName,
                                         const QString &useTime, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    // The winner comes from the caller; only the room is read from the context.
    send(QStringLiteral("{\"cmd\": \"result\",\"id\": \"%1\",\"winuserid\": \"%2\",\"winusername\": \"%3\","
                        "\"roomid\": \"%4\",\"usetime\": \"%5\" }")
             .arg(QString::number(id), text(winUserId), text(winUserName), text(roomId()), text(useTime)),
         target);
}

void DefaultResponderSession::sendAnswer(int id, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\": \"answer\",\"id\": \"%1\",\"userid\": \"%2\",\"username\": \"%3\","
                        "\"roomid\": \"%4\" }")
             .arg(QString::number(id), text(userId()), text(userName()), text(roomId())),
         target);
}
