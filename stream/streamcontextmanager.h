#pragma once

#include <QObject>
#include <QString>

// Decides which stream service runs for the current class and keeps or
// replaces it. Created on first use, never deleted; GUI thread only.
// No stream service is built into this client yet: a service that cannot be
// started is announced as failed on the stream hub, as a failing start is.
class StreamContextManager : public QObject
{
    Q_OBJECT

public:
    static StreamContextManager *instance();

    // The name of the service in use now; empty when none runs.
    QString currentStreamService() const { return m_currentService; }

    // The user part of a stream id "<user>_<type>": the part before the last
    // "_"; empty when the id has no "_".
    static QString userIdFromStreamId(const QString &streamId);

public slots:
    // Prepares the manager at start-up; starts no service.
    void initializeStreamContext();
    void uninitializeStreamContext();
    // The service the current class's configuration names, kept or started.
    QString updateStreamContext(bool rejoin = false);
    void streamContextInitializeFailed();

private:
    StreamContextManager() = default;

    void uninitializeRunning();
    void createStreamContext(const QString &name);

    QString m_currentService;
    QString m_pendingService;
    bool m_initialized = false;
};
