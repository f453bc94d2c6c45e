#pragma once

#include "foundation/safesingleton.h"

#include <QObject>

// Watches the message channel and the scribble room once a class is fully
// joined. Until start() it ignores their disconnections. One process-wide
// instance; GUI thread only.
class ConnectStateHandler : public QObject, public ns_utils::SafeSingleton<ConnectStateHandler>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<ConnectStateHandler>;

public:
    // Follows disconnections from now on and closes the toast it may still show.
    void start();
    // Stops following disconnections (the class was left).
    void reset();

    bool isStarted() const { return m_started; }

private:
    ConnectStateHandler() = default;

    bool m_started = false;
    int m_toastId = 0;
};
