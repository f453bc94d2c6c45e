#pragma once

#include "foundation/safesingleton.h"

#include <QObject>

// Merges the two live connections of a class, the message channel and the
// whiteboard's scribble connection, into one network state for the classroom
// (NotificationCenter::signal_net_disconnect), and shows a "reconnecting"
// toast while the channel is down. Reacts only between start() and reset().
// One process-wide instance; GUI thread only.
class ConnectStateHandler : public QObject, public ns_utils::SafeSingleton<ConnectStateHandler>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<ConnectStateHandler>;

public:
    using ns_utils::SafeSingleton<ConnectStateHandler>::instance;

    void start();
    void reset();

    void onChannelDisconnect();
    void onChannelReconnect();
    void onScribbleDisconnect();
    void onScribbleReconnect();

    bool isStarted() const { return started; }
    // The toast shown now, 0 when none.
    int reconnectingTipId() const { return tipId; }

private:
    ConnectStateHandler() = default;
    ~ConnectStateHandler() override;

    void showTip();
    void closeTip();

    bool started = false;
    bool scribbleDisconnected = false;
    bool channelDisconnected = false;
    int tipId = 0;
};
