/*
 * Runs drawing rooms in memory for tests, speaking one JSON object per line over loopback TCP.
 * Each connection gets a member; its lines are parsed, recorded, announced by a signal and
 * handled, which updates the room and relays the change to the others in it. A connection has to
 * enter a room before its other operations count. Rooms keep their documents and strokes when
 * members leave, so a later one can pull them. Members are raw pointers shared by the socket map
 * and the room lists, and a disconnect takes them out of both before freeing them.
 */
#include "scribbleserver.h"

#include "platform/scribble/scribbleprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QString opOf(const QJsonObject &message)
{
    return message.value(QStringLiteral("op")).toString();
}

} // namespace

ScribbleServer::ScribbleServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScribbleServer::onNewConnection);
}

ScribbleServer::~ScribbleServer()
{
    const auto members = m_members;
    for (Member *member : members) {
        // The socket's handlers capture the member, so they are cut before it is freed. The
        // sockets themselves go with the listening server, their parent.
        member->socket->disconnect(this);
        delete member;
    }
}

bool ScribbleServer::start()
{
    // Port 0 lets the system choose a free one, so servers running side by side do not collide;
    // port() and url() are of use only after this.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 ScribbleServer::port() const
{
    return m_server->serverPort();
}

QString ScribbleServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// A positive count refuses that many enters, a negative one refuses until this is called again,
// and 0 stops refusing. Rejoins are not refused by it.
void ScribbleServer::refuseEnters(int code, const QString &text, int count)
{
    m_refuseCode = code;
    m_refuseText = text;
    m_refuseCount = count;
}

void ScribbleServer::dropMember(qint64 userId, bool holdBack)
{
    // Held back before the abort, so that a client reconnecting at once is already turned away.
    if (holdBack)
        m_heldBack.insert(userId);
    // Iterates a copy: abort() emits disconnected at once, and onDisconnected() then removes the
    // member from the map.
    const auto members = m_members;
    for (Member *member : members) {
        if (member->userId == userId && member->entered)
            member->socket->abort();
    }
}

// Only lifts the hold; the client has to connect and enter again by itself.
void ScribbleServer::allowBack(qint64 userId)
{
    m_heldBack.remove(userId);
}

void ScribbleServer::pushRoomError(const QString &roomId, const QString &text)
{
    const QJsonObject message{{QStringLiteral("op"), QStringLiteral("roomError")}, {QStringLiteral("text"), text}};
    // value() gives a copy, and an empty room for an unknown id, so nothing is sent and no room is
    // created.
    for (Member *member : m_rooms.value(roomId).members)
        send(member, message);
}

// Covers what was received before entering too, including enters that were refused, in order of
// arrival.
QList<QJsonObject> ScribbleServer::messages(const QString &op) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &message : m_messages) {
        if (opOf(message) == op)
            found.append(message);
    }
    return found;
}

QList<qint64> ScribbleServer::members(const QString &roomId) const
{
    QList<qint64> ids;
    for (const Member *member : m_rooms.value(roomId).members)
        ids.append(member->userId);
    return ids;
}

QList<QJsonObject> ScribbleServer::strokes(const QString &roomId, const QString &docId, int page) const
{
    return m_rooms.value(roomId).strokes.value(docId).value(page);
}

void ScribbleServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *member = new Member;
        member->socket = socket;
        m_members.insert(socket, member);
        connect(socket, &QTcpSocket::readyRead, this, [this, member] { onReadyRead(member); });
        connect(socket, &QTcpSocket::disconnected, this, [this, member] { onDisconnected(member); });
    }
}

void ScribbleServer::onReadyRead(Member *member)
{
    QTcpSocket *socket = member->socket;
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(ScribbleProtocol::kMaxLineBytes);
        QJsonObject message = QJsonDocument::fromJson(line).object();
        if (message.isEmpty())
            continue;
        // Overwrites what the client may have sent under this key. An enter is recorded with the
        // id the member had before it was admitted.
        message.insert(QStringLiteral("from"), member->userId);
        m_messages.append(message);
        emit messageReceived(message);
        handle(member, message);
        // Handling may have aborted the socket, which frees the member. The check therefore uses
        // the local socket pointer and must come before the next use of the member.
        if (!m_members.contains(socket))
            return;
    }
    // What is left here has no newline yet; a line growing beyond the limit ends the connection.
    if (socket->bytesAvailable() > ScribbleProtocol::kMaxLineBytes)
        socket->abort();
}

void ScribbleServer::onDisconnected(Member *member)
{
    // Leaving comes first, as it needs the live member to tell the room. The socket is deleted
    // later because its own signal is still being delivered.
    leave(member);
    m_members.remove(member->socket);
    member->socket->deleteLater();
    delete member;
}

void ScribbleServer::handle(Member *member, const QJsonObject &message)
{
    const QString op = opOf(message);
    if (op == QLatin1String("enter")) {
        enter(member, message);
        return;
    }
    // Recorded already, but without effect until the member has entered.
    if (!member->entered)
        return;
    Room &room = m_rooms[member->roomId];
    const QString doc = message.value(QStringLiteral("doc")).toString();
    const int page = message.value(QStringLiteral("page")).toInt();
    if (op == QLatin1String("leave")) {
        // The connection stays open, so the same client can enter again.
        leave(member);
    } else if (op == QLatin1String("pull")) {
        pull(member);
    } else if (op == QLatin1String("area")) {
        // Stored once per document, yet relayed each time.
        if (!room.areas.contains(doc))
            room.areas.append(doc);
        relay(member, message);
    } else if (op == QLatin1String("show")) {
        room.shownDoc = doc;
        room.shownPage = page;
        relay(member, message);
    } else if (op == QLatin1String("add")) {
        room.strokes[doc][page].append(message.value(QStringLiteral("stroke")).toObject());
        relay(member, message);
    } else if (op == QLatin1String("remove")) {
        const QJsonArray ids = message.value(QStringLiteral("ids")).toArray();
        QList<QJsonObject> &stored = room.strokes[doc][page];
        // Goes backwards so a removal does not shift entries still to be checked: removing a and c
        // from a, b, c takes out index 2, keeps 1, takes out 0 and leaves b.
        for (int i = stored.size() - 1; i >= 0; --i) {
            if (ids.contains(stored.at(i).value(QStringLiteral("id"))))
                stored.removeAt(i);
        }
        relay(member, message);
    } else if (op == QLatin1String("clear")) {
        // The emptied page keeps its entry, so a later pull still sends a load for it, with no
        // strokes.
        room.strokes[doc][page].clear();
        relay(member, message);
    } else if (op == QLatin1String("load")) {
        QList<QJsonObject> &stored = room.strokes[doc][page];
        // A load replaces the page instead of adding to it.
        stored.clear();
        for (const QJsonValue &value : message.value(QStringLiteral("strokes")).toArray())
            stored.append(value.toObject());
        relay(member, message);
    }
}

void ScribbleServer::enter(Member *member, const QJsonObject &message)
{
    const qint64 userId = message.value(QStringLiteral("user")).toVariant().toLongLong();
    const QString roomId = message.value(QStringLiteral("room")).toString();
    const bool rejoin = message.value(QStringLiteral("rejoin")).toBool();
    // Checked before the refusals and for rejoins too; the connection just breaks, with no answer.
    if (m_heldBack.contains(userId)) {
        member->socket->abort();
        return;
    }
    if (m_refuseCount != 0 && !rejoin) {
        // A count of 2 goes to 1 and then 0, and the third enter passes; -1 is left as it is and
        // keeps refusing.
        if (m_refuseCount > 0)
            --m_refuseCount;
        send(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("enterFailed")},
                                 {QStringLiteral("code"), m_refuseCode},
                                 {QStringLiteral("text"), m_refuseText}});
        return;
    }
    QPointer<QTcpSocket> socket = member->socket;
    auto admit = [this, socket, member, userId, roomId, rejoin] {
        // The client may have gone during the delay, and its member with it. The map is asked as
        // well because the socket outlives the member until its deferred deletion.
        if (!socket || !m_members.contains(socket))
            return;
        member->userId = userId;
        member->roomId = roomId;
        member->entered = true;
        Room &room = m_rooms[roomId];
        room.members.append(member);
        send(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("entered")}});
        // The others are not told of a rejoin.
        if (!rejoin)
            relay(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("userEntered")},
                                      {QStringLiteral("user"), userId}});
        emit memberEntered(roomId, userId);
    };
    // Without a delay the member is admitted before handle() returns. With one, operations sent in
    // the meantime are recorded but ignored.
    if (m_enterDelayMs > 0)
        QTimer::singleShot(m_enterDelayMs, this, admit);
    else
        admit();
}

void ScribbleServer::leave(Member *member)
{
    if (!member->entered)
        return;
    // Cleared first, so the disconnect after an explicit leave does not announce it twice. The
    // room id stays, since the relay below finds the room by it.
    member->entered = false;
    Room &room = m_rooms[member->roomId];
    room.members.removeAll(member);
    relay(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("userLeft")},
                              {QStringLiteral("user"), member->userId}});
    emit memberLeft(member->roomId, member->userId);
}

void ScribbleServer::relay(Member *from, const QJsonObject &message)
{
    QJsonObject out = message;
    // The sender's id is for the record only; receivers do not get it.
    out.remove(QStringLiteral("from"));
    for (Member *member : m_rooms.value(from->roomId).members) {
        if (member != from)
            send(member, out);
    }
}

void ScribbleServer::send(Member *member, const QJsonObject &message)
{
    // Compact JSON holds no raw newline, so the one added marks the end of the message.
    member->socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

// Answers only the member who asked: the documents, then one load per stored page, between
// pullBegin and pullEnd. The shown page follows after the end, and only if one was set.
void ScribbleServer::pull(Member *member)
{
    const Room &room = m_rooms.value(member->roomId);
    send(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("pullBegin")}});
    for (const QString &doc : room.areas)
        send(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("area")}, {QStringLiteral("doc"), doc}});
    for (auto doc = room.strokes.begin(); doc != room.strokes.end(); ++doc) {
        for (auto page = doc.value().begin(); page != doc.value().end(); ++page) {
            QJsonArray list;
            for (const QJsonObject &stroke : page.value())
                list.append(stroke);
            send(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("load")},
                                     {QStringLiteral("doc"), doc.key()},
                                     {QStringLiteral("page"), page.key()},
                                     {QStringLiteral("strokes"), list}});
        }
    }
    send(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("pullEnd")}});
    if (!room.shownDoc.isEmpty())
        send(member, QJsonObject{{QStringLiteral("op"), QStringLiteral("show")},
                                 {QStringLiteral("doc"), room.shownDoc},
                                 {QStringLiteral("page"), room.shownPage}});
}
