#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;

// The scribble server of the tests and of the demo run, on 127.0.0.1 with a
// port of the system's choice: keeps rooms by room id, stores and relays the
// strokes, page shows and area creations of its members over the wire of
// platform/scribble/scribbleprotocol.h, lets a member pull the stored strokes,
// and announces members entering and leaving. Hooks let a test refuse or
// delay an enter, drop a member and let it come back, and push room error
// texts; every message received is recorded. Runs on the thread that made it.
class ScribbleServer : public QObject
{
    Q_OBJECT

public:
    explicit ScribbleServer(QObject *parent = nullptr);
    ~ScribbleServer() override;

    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>", the form of the new engine's address.
    QString url() const;

    // The next enters are refused with the code and text (count -1: all
    // until cleared with count 0).
    void refuseEnters(int code, const QString &text, int count = 1);
    void setEnterDelay(int ms) { m_enterDelayMs = ms; }
    // Closes the member's connection; while held back it cannot enter again.
    void dropMember(qint64 userId, bool holdBack = true);
    void allowBack(qint64 userId);
    void pushRoomError(const QString &roomId, const QString &text);

    // Every message members sent, each with "from" (the sender's user id,
    // 0 before it entered) added.
    QList<QJsonObject> messages() const { return m_messages; }
    QList<QJsonObject> messages(const QString &op) const;
    QList<qint64> members(const QString &roomId) const;
    // Stored strokes of a page (their JSON objects).
    QList<QJsonObject> strokes(const QString &roomId, const QString &docId, int page) const;

signals:
    void messageReceived(const QJsonObject &message);
    void memberEntered(const QString &roomId, qint64 userId);
    void memberLeft(const QString &roomId, qint64 userId);

private:
    struct Member
    {
        QTcpSocket *socket = nullptr;
        QString roomId;
        qint64 userId = 0;
        bool entered = false;
    };
    struct Room
    {
        QList<Member *> members;
        QStringList areas;
        QMap<QString, QMap<int, QList<QJsonObject>>> strokes;
        QString shownDoc;
        int shownPage = -1;
    };

    void onNewConnection();
    void onReadyRead(Member *member);
    void onDisconnected(Member *member);
    void handle(Member *member, const QJsonObject &message);
    void enter(Member *member, const QJsonObject &message);
    void leave(Member *member);
    void relay(Member *from, const QJsonObject &message);
    void send(Member *member, const QJsonObject &message);
    void pull(Member *member);

    QTcpServer *m_server;
    QHash<QTcpSocket *, Member *> m_members;
    QHash<QString, Room> m_rooms;
    QList<QJsonObject> m_messages;
    QSet<qint64> m_heldBack;
    int m_refuseCount = 0;
    int m_refuseCode = 0;
    QString m_refuseText;
    int m_enterDelayMs = 0;
};
