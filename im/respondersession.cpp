#include "im/respondersession.h"

#include "im/defaultimsession.h"
#include "im/sessionvalues.h"

namespace {

ResponderSession *s_session = nullptr;

void send(const QString &command, const QString &target)
{
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendResponderCmd(command, target);
    }
}

} // namespace

using namespace sessionvalues;

void ResponderSession::create()
{
    if (!s_session) {
        s_session = new DefaultResponderSession();
    }
}

ResponderSession *ResponderSession::instance()
{
    return s_session;
}

void DefaultResponderSession::sendStart(int id, int timeout, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"start\",\"id\":") + quotedNumber(id) + QStringLiteral(",\"timeout\":") +
             QString::number(timeout + 5) + QStringLiteral(",\"userid\":") + quoted(userId()) +
             QStringLiteral(",\"roomid\":") + quoted(roomId()) + QLatin1Char('}'),
         target);
}

void DefaultResponderSession::sendClose(int id, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"close\",\"id\":") + quotedNumber(id) + QStringLiteral(",\"roomid\":") +
             quoted(roomId()) + QLatin1Char('}'),
         target);
}

void DefaultResponderSession::sendResult(int id, const QString &winUserId, const QString &winUserName,
                                         const QString &useTime, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"result\",\"id\":") + quotedNumber(id) + QStringLiteral(",\"winuserid\":") +
             quoted(winUserId) + QStringLiteral(",\"winusername\":") + quoted(winUserName) +
             QStringLiteral(",\"roomid\":") + quoted(roomId()) + QStringLiteral(",\"usetime\":") + quoted(useTime) +
             QLatin1Char('}'),
         target);
}

void DefaultResponderSession::sendAnswer(int id, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(QStringLiteral("{\"cmd\":\"answer\",\"id\":") + quotedNumber(id) + QStringLiteral(",\"userid\":") +
             quoted(userId()) + QStringLiteral(",\"username\":") + quoted(userName()) + QStringLiteral(",\"roomid\":") +
             quoted(roomId()) + QLatin1Char('}'),
         target);
}
