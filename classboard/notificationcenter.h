#pragma once

#include <QDateTime>
#include <QObject>

// The classroom's process-wide signal hub: parts that do not know each other
// emit and hear classroom events here. It holds no state. Made on first use
// and never deleted; used on the GUI thread.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static NotificationCenter *instance();

signals:
    // The tools of the class board are usable (true) or locked (false).
    void signal_enable_user_operate(bool benable);
    // The current time read from a web server's answer (local time).
    void signal_fetchservertime_success(QDateTime serverTime);

private:
    NotificationCenter() = default;
};
