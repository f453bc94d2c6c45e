#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Listens on a local server name and hands on the "data" of every frame it
// receives. One frame per connection: after the frame the server disconnects
// the client (echoing the frame first when it asks for an acknowledgement).
// Lives on the thread that owns it, with the sockets it accepts.
class LocalServerWrapper : public QObject
{
    Q_OBJECT

public:
    // Whether connections and frames are traced at debug level always (the
    // crash reporter) or only while the process-wide debug flag is set.
    enum class Trace { WhenDebugFlag, Always };

    explicit LocalServerWrapper(Trace trace = Trace::WhenDebugFlag, QObject *parent = nullptr);
    ~LocalServerWrapper() override;

    // True when listening afterwards. A socket left behind by a server that
    // has gone is replaced; a server that still answers on the name is not.
    bool startServer(const QString &name);
    void stopServer();

    bool isListening() const;

    // A frame is read until it is a complete JSON text, or until the client
    // disconnects, and is then handed on whole. A frame that grows beyond this
    // size is refused with a log line and its connection dropped: nothing of
    // it is handed on.
    static constexpr int MaxFrameBytes = 16 * 1024 * 1024;

signals:
    void signal_recvdata(const QString &data);

private slots:
    void acceptConnection();
    void readClientData();
    void disconnectClient();

private:
    bool tracing() const;
    void readFrom(QLocalSocket *socket);
    // Drops the connection of a frame beyond MaxFrameBytes; true when it did.
    bool refuseOversized(QLocalSocket *socket, qint64 size);
    void handleFrame(QLocalSocket *socket, const QByteArray &bytes, bool canAnswer);

    const Trace m_trace;
    QLocalServer *m_server = nullptr;
    QString m_serverName;
    // Bytes received so far on each connection whose frame is not yet handled.
    QHash<QLocalSocket *, QByteArray> m_pending;
};
