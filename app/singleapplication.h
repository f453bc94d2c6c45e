#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

class ClassEntry;
class QIODevice;
class QLocalServer;
class QLocalSocket;
class QWidget;

// Keeps one client running per user. The first client listens on a local
// socket named after its executable; a second start hands its whole command
// line over and ends. The running client brings its window forward and, for
// a class link it accepts, emits signal_activeClient. It also carries the
// restart request that main honours at shutdown. One process-wide instance,
// never deleted; GUI thread only. The waits block the event loop on purpose:
// a second start has nothing else to do, and the first serves one start at a
// time.
class SingleApplication : public QObject
{
    Q_OBJECT

public:
    static SingleApplication *instance();

    // Runs once: connects to a running client and sends it this command
    // line, or else listens for later starts.
    void start(int argc, char **argv);
    // Another client answered at start and took this command line.
    bool isRunning() const { return m_running; }

    void setMainWidget(QWidget *window);
    void close();

    // Ends the event loop; main starts the client again at shutdown.
    void restart();
    bool isRestartRequested() const { return m_restartRequested; }

    QStringList forwardedArguments() const { return m_forwardedArguments; }
    // The "id" of the class item of the last forwarded link; empty otherwise.
    QString forwardedClassId() const;
    // -1 none yet; 1 a link whose user signature matches this client;
    // 2 a link with a user but no user signature.
    int commandType() const { return m_commandType; }

    // The full socket path the first client listens on: the executable's file
    // name in the user's runtime folder.
    QString serverName() const { return m_serverName; }

    // Writes this process's forwarded-start message.
    void sendCommand(QIODevice *device);
    // Reads and handles one forwarded-start message.
    void onRecvCommand(QLocalSocket *socket);

    // The message of the arguments: total length and count (little-endian
    // 32-bit), then each argument and a zero byte. Only whole arguments that
    // fit into kMaxMessageBytes are taken.
    static QByteArray encodeMessage(const QList<QByteArray> &arguments);
    // The arguments of a whole message; false for a message whose length
    // field, size or count does not hold. Never reads past the data.
    static bool decodeMessage(const QByteArray &message, QList<QByteArray> *arguments);

    static constexpr int kMaxMessageBytes = 10240;
    static constexpr int kHeaderBytes = 8;

signals:
    void signal_activeClient(const ClassEntry *classEntry);
    // A second start brought the main widget (or its modal window) forward;
    // the client's other windows must take their order again above it.
    void signal_broughtForward();

private slots:
    void _newLocalConnection();

private:
    SingleApplication();

    void bringForward();
    bool acceptLink(const QString &link);

    bool m_running = false;
    bool m_restartRequested = false;
    QLocalServer *m_server = nullptr;
    QString m_serverName;
    QPointer<QWidget> m_mainWidget;
    int m_argc = 0;
    char **m_argv = nullptr;
    bool m_started = false;
    QStringList m_forwardedArguments;
    int m_commandType = -1;
};
