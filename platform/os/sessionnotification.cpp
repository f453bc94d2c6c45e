/*
 * Relays login manager signals from the system bus to windows as posted messages. Registering
 * builds one watcher per window handle and keeps it in a process-wide table; the watcher's slots
 * post to the handle it was built with. Unregistering takes the watcher out of the table and drops
 * its signal connections, and registering runs that same step first, so a handle has at most one
 * watcher.
 */
#include "sessionnotification.h"

#include "windowbus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QHash>
#include <QObject>
#include <QtDebug>

#include <memory>

namespace platform::os {

namespace {

const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
constexpr unsigned kPowerBroadcast = 0x0218;
constexpr unsigned kSessionChange = 0x02B1;

// One window's subscription: turns the login manager's signals into posted
// window messages.
class SessionWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit SessionWatcher(quintptr window)
        : m_window(window)
    {}

    bool subscribe(QDBusConnection bus)
    {
        // The chain stops at the first connect that fails, with the earlier ones already made; the
        // caller then runs unsubscribe() to take them back.
        return bus.connect(QString(), QString(), kManager, QStringLiteral("PrepareForSleep"), this,
                           SLOT(onPrepareForSleep(bool))) &&
               bus.connect(QString(), QString(), kSession, QStringLiteral("Lock"), this, SLOT(onLock())) &&
               bus.connect(QString(), QString(), kSession, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    }

    // Names the same signals and slots as subscribe(). Results are ignored, since after a partial
    // subscribe some were never connected.
    void unsubscribe(QDBusConnection bus)
    {
        bus.disconnect(QString(), QString(), kManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
        bus.disconnect(QString(), QString(), kSession, QStringLiteral("Lock"), this, SLOT(onLock()));
        bus.disconnect(QString(), QString(), kSession, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    }

private slots:
    void onPrepareForSleep(bool start) { postMessage(m_window, kPowerBroadcast, start ? 4 : 18, 0); }
    void onLock() { postMessage(m_window, kSessionChange, 7, 0); }
    void onUnlock() { postMessage(m_window, kSessionChange, 8, 0); }

private:
    quintptr m_window;
};

// The table's entry is what keeps a watcher alive between calls. QHash needs copyable values,
// hence shared_ptr.
QHash<quintptr, std::shared_ptr<SessionWatcher>> &watchers()
{
    static QHash<quintptr, std::shared_ptr<SessionWatcher>> all;
    return all;
}

} // namespace

int registerSessionNotification(quintptr windowHandle)
{
    if (!windowHandle) {
        return 0;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qInfo() << "registerSessionNotification: no system bus";
        return 0;
    }
    // Comes after the bus check, so a call that finds no bus leaves an earlier subscription in
    // place.
    unregisterSessionNotification(windowHandle);
    auto watcher = std::make_shared<SessionWatcher>(windowHandle);
    if (!watcher->subscribe(bus)) {
        watcher->unsubscribe(bus);
        qWarning() << "registerSessionNotification: subscribing failed:" << bus.lastError().message();
        return 0;
    }
    watchers().insert(windowHandle, watcher);
    return 1;
}

int unregisterSessionNotification(quintptr windowHandle)
{
    // take() gives null for an unknown handle; otherwise this local reference keeps the watcher
    // alive until it is unsubscribed.
    const std::shared_ptr<SessionWatcher> watcher = watchers().take(windowHandle);
    if (!watcher) {
        return 0;
    }
    watcher->unsubscribe(QDBusConnection::systemBus());
    return 1;
}

} // namespace platform::os

#include "sessionnotification.moc"
