#pragma once

#include <QObject>

// The process-wide command session of the online-document tool over the message
// channel. Made once at start-up by the client context and kept for the
// whole run. GUI thread only.
class OnlineDocSession : public QObject
{
    Q_OBJECT

public:
    // Makes the default session unless it exists.
    static void create();
    // Null before create().
    static OnlineDocSession *instance();

private:
    OnlineDocSession() = default;
};
