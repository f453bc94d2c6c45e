#pragma once

#include <QObject>

// The single-instance guard of the client: one process-wide object, made on
// first use and never deleted. It also carries the restart request that main
// honours once the event loop has ended. GUI thread only.
class SingleApplication : public QObject
{
    Q_OBJECT

public:
    static SingleApplication *instance();

    // Sets the restart request and ends the event loop; main starts the
    // client again at shutdown.
    void restart();
    bool isRestartRequested() const { return m_restartRequested; }

private:
    SingleApplication() = default;

    bool m_restartRequested = false;
};
