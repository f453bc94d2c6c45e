#pragma once

#include <QObject>

// The session through which a teacher checks a student's devices from afar.
// One process-wide session, made by initialize() once and hooked to the
// stream layer so that it follows each stream context that starts.
class RemoteDeviceCheckSession : public QObject
{
    Q_OBJECT

public:
    static void initialize();
    // Null before initialize().
    static RemoteDeviceCheckSession *instance();

    // A stream context has started since the session was made.
    bool isStreamReady() const { return m_streamReady; }

private slots:
    void onStreamContextInitialized();
    void onStreamContextUninitialized();

private:
    RemoteDeviceCheckSession() = default;

    bool m_streamReady = false;
};
