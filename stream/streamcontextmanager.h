#pragma once

#include <QObject>
#include <QString>

// Decides which stream service runs for the current class and keeps,
// starts or replaces it: "agora", "zego", "rtc", and the vm service for any
// other name (an empty name included). A running service is asked with the
// configuration signature whether it must be re-created. Created on first
// use, never deleted; GUI thread only.
class StreamContextManager : public QObject
{
    Q_OBJECT

public:
    static StreamContextManager *instance();

    // The name of the service the manager started ("vm" for an empty
    // configured name); empty when none runs.
    QString currentStreamService() const { return m_currentService; }
    // The replacement waiting for the running service to end; usually empty.
    QString pendingStreamService() const { return m_pendingService; }

    // No service is initialised.
    static bool isIdle();

    // The member's user id in a stream id "<user id>_<stream type>": the part
    // before the last "_"; empty with fewer than two parts.
    static QString userIdFromStreamId(const QString &streamId);

    // The configuration signatures handed to the services, from the current
    // configuration and user (JSON texts, values escaped).
    QString agoraSignature() const;
    QString zegoSignature() const;
    QString rtcSignature() const;

public slots:
    // Prepares the manager at start-up; starts no service.
    void initializeStreamContext();
    void uninitializeStreamContext();
    // The service the current class's configuration names, kept or started;
    // returns that name as configured.
    QString updateStreamContext(bool rejoin);
    QString updateStreamContext() { return updateStreamContext(false); }
    void delayInitializeStreamContext();
    // A failed start forgets both names, so the next join starts afresh.
    void streamContextInitializeFailed();

private:
    StreamContextManager() = default;

    void uninitializeRunning();
    void createStreamContext(const QString &name);
    // True when the running context must be re-created for the signature;
    // false without a running context.
    static bool runningNeedsUpdate(const QString &signature);

    QString m_currentService;
    QString m_pendingService;
    bool m_initialized = false;
};
