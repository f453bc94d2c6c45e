#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include "signallingaccounts.h"

#include <memory>

class HttpFake;

// One line a Node program of tests/support/signalling wrote: its "type"
// ("event", "ack", "emit", "connection", "disconnect", "recv", ...), the event
// "name", the "userid" it concerns, the "payload" and the time in ms.
struct SignallingRecord
{
    QString type;
    QString name;
    QString userid;
    QJsonValue payload;
    qint64 time = 0;
    QJsonObject raw;
};

// A Node program of tests/support/signalling run for the length of a test and
// driven over JSON lines: each command carries an id and waits for its "done"
// line; every other line is kept as a record. Records arrive through the event
// loop, so tests wait for them with QTRY_* or waitFor(). A line is read as JSON
// only when the records are asked for: a flood through the server writes lines
// for every message, and reading them all as they come would hold the event
// loop of the client under test, which shares the thread.
class NodeLineProgram : public QObject
{
    Q_OBJECT

public:
    explicit NodeLineProgram(const QString &script, const QStringList &arguments = QStringList());
    ~NodeLineProgram() override;

    // Starts the program and waits for its first record of the given type.
    bool start(const QString &readyType);
    // Sends the command and waits for its completion; its "done" line, empty on
    // a time-out or a dead program.
    QJsonObject command(QJsonObject command);

    QList<SignallingRecord> records() const;
    QList<SignallingRecord> records(const QString &type, const QString &name = QString()) const;
    int count(const QString &type, const QString &name = QString()) const;
    // Waits until at least n records of the type (and name) exist.
    bool waitFor(const QString &type, const QString &name, int n = 1, int timeoutMs = 20000);
    void clearRecords();

protected:
    // Arguments added before the next start.
    void appendArguments(const QStringList &arguments) { m_arguments += arguments; }

private:
    void readLines();
    // Reads the lines kept since the last call into records.
    void parseLines() const;

    QProcess m_process;
    QString m_script;
    QStringList m_arguments;
    QByteArray m_pending;
    // Complete lines not yet read into records.
    mutable QByteArray m_unread;
    mutable QList<SignallingRecord> m_records;
    QJsonObject m_lastDone;
    int m_nextId = 1;
};

// The signalling server: socket.io 2.x on 127.0.0.1 with a free port,
// namespace "/control". Default behaviour: authentication verified with an
// identity service (the fixture's own, answering from SignallingAccounts, or
// the one verifyWith() names), joins of the room a member authenticated for
// with their acknowledgement (code, server time, online count) under the role
// the service gave, "stream" relayed and acknowledged, saved messages for
// "history_message", per-user kept messages for "cache_message", member
// notices (once a member's last connection goes) and member lists, a
// teacher's award as the room's "award" notice. Every relay is stamped with
// its sender. A
// refused member is recorded as type "refused", a connection taken out of its
// room as type "departed" (name "offline" or "leave_room", and how many
// "others" of the member's connections stay there). The hooks below change it
// for one test.
class SignallingServer : public NodeLineProgram
{
    Q_OBJECT

public:
    struct Options
    {
        int pingIntervalMs = 25000;
        int pingTimeoutMs = 5000;
    };

    SignallingServer();
    explicit SignallingServer(const Options &options);
    ~SignallingServer() override;

    bool start();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/": the address the client is configured with.
    QString url() const;
    // Every later authentication is verified with the identity service at
    // this address (a business server's, as the demo server's "/im/identity")
    // instead of the fixture's own.
    void verifyWith(const QString &identityUrl);
    // The fixture's identity service: the requests it answered.
    const HttpFake &identityService() const { return *m_identity; }

    // Authentication of the user (any user when empty) is refused count times;
    // onReconnect: only once that user has joined a room.
    void refuseAuth(int count, const QString &userid = QString(), bool onReconnect = false);
    // The next count joins are acknowledged with code after delayMs, or never.
    void scriptJoinAck(int code, int delayMs = 0, bool never = false, int count = 1);
    // The acknowledgement of the "stream" message with this index is withheld
    // ("withhold": still relayed) or failed ("fail": not relayed), times times.
    void scriptStreamAck(int index, const QString &mode, int times = 1);
    // Drops the user's transport: the client's library reconnects by itself.
    void closeTransport(const QString &userid);
    // Disconnects the user's namespace socket: the client does not come back.
    void disconnectNamespace(const QString &userid);
    // Emits an event to the user's sockets, else to a room, else to everyone.
    void push(const QString &event, const QJsonValue &payload, const QString &userid = QString(),
              const QString &room = QString());
    // Another member (not connected) sends an ordered message into the room;
    // msg holds "mtype", "message", "targetid", "save" (and may hold "uuid").
    // Returns the uuid given to it.
    QString sendAs(const QJsonObject &from, const QString &room, const QJsonObject &msg);
    // Every history request is answered with code and list.
    void scriptHistory(int code, const QJsonArray &list);
    // The next cache request replays cached (with "cache":1), then live
    // messages, then acknowledges with code.
    void scriptCache(int code, const QJsonArray &cached, const QJsonArray &live = QJsonArray());
    // The next member-list request is answered with these "members" replies.
    void scriptMembers(const QJsonArray &replies);

    // Events a client emitted (records of type "event") of that name.
    QList<SignallingRecord> received(const QString &name) const { return records(QStringLiteral("event"), name); }

private:
    quint16 m_port = 0;
    std::unique_ptr<HttpFake> m_identity;
};

// Another member connected to the server through its own socket.io 2.x client.
class SignallingPeer : public NodeLineProgram
{
    Q_OBJECT

public:
    SignallingPeer();

    bool start();
    // Connects to "<serverUrl>control" and waits for the connection.
    bool connectTo(const QString &serverUrl);
    // Emits the event; an acknowledgement arrives as a record of type "ack".
    void emitEvent(const QString &name, const QJsonValue &payload);
    // Closes the connection, as a client that goes away does.
    void close();
    // Authenticates with the user's token ("tok-<userid>", enrolled in
    // SignallingAccounts with the role) and joins the room as the user; waits
    // for the join acknowledgement and returns it, empty when the server
    // refused the member.
    QJsonObject enter(const QString &userid, const QString &role, const QString &room);
    // Emits count "stream" messages made from payload ("{i}" in its message
    // and uuid becomes the message's number), rate a second; a record of type
    // "flooded" follows once the server acknowledged them all.
    void flood(const QJsonObject &payload, int count, int rate);
};
