/*
 * Keeps the list of co-hosting students and decides, from the class mode and the configuration,
 * who may join it and how long an invitation waits. The limit is checked by hasRoomFor() and
 * authorizesOnFocus(); add() does not check it, so a caller has to ask first. Changes of the list
 * are silent unless announce() sends them through the notification hub, and the ping watchdog
 * reports back through talkerPingTimeout.
 */
#include "classboard/teacher/cohosting.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "stream/streamtalkermonitor.h"

namespace {

// A positive decimal setting, else 0.
int positiveSetting(const QString &key)
{
    bool ok = false;
    const int value = currentContextConfig(key).toInt(&ok, 10);
    return ok && value > 0 ? value : 0;
}

} // namespace

CoHosting::CoHosting(QObject *parent)
    : QObject(parent)
{
}

CoHosting::~CoHosting()
{
    clear();
}

bool CoHosting::isPartialSmallClass()
{
    const ClientContext *context = ClientContext::instance();
    return context && context->classMode() == 4 &&
           currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("partial");
}

bool CoHosting::isInteractiveLargeClass()
{
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!entry || context->classMode() != 3 || !entry->needLianMai()) {
        return false;
    }
    const User *user = context->currentUser();
    return currentContextConfig(QStringLiteral("backupMixStream")) != QLatin1String("true") ||
           (user && user->isStudent());
}

int CoHosting::maxAuthorizeStreamNum()
{
    const int configured = positiveSetting(QStringLiteral("maxAuthorizeStreamNum"));
    return configured > 0 ? configured : 5;
}

int CoHosting::inviteMs(bool prompted) const
{
    const int configured =
        positiveSetting(prompted ? QStringLiteral("lianMaiPromptTime") : QStringLiteral("lianMaiConnectingTime"));
    // The 2 s margin goes on configured values only: a "lianMaiPromptTime" of 20 gives (20 + 2) *
    // 1000 = 22000 ms with the default waits, while the fallbacks 12 and 3 are used as they stand.
    const int seconds = configured > 0 ? configured + 2 : (prompted ? 12 : 3);
    return seconds * m_waits.secondMs;
}

void CoHosting::withdraw(const QString &userId)
{
    m_users.remove(userId);
    announce(userId, 0);
}

bool CoHosting::hasRoomFor(const QString &userId) const
{
    // A student already listed passes even when the list is full, so a repeated invitation is not
    // refused.
    return m_users.contains(userId) || m_users.size() < maxAuthorizeStreamNum();
}

bool CoHosting::authorizesOnFocus(const QString &userId) const
{
    const ClientContext *context = ClientContext::instance();
    const User *own = context ? context->currentUser() : nullptr;
    if (own && own->id() == userId) {
        return false;
    }
    // A student already listed gives false here although hasRoomFor() alone would say true: there
    // is nothing left to authorise.
    if (isPartialSmallClass()) {
        return !m_users.contains(userId) && hasRoomFor(userId);
    }
    if (isInteractiveLargeClass()) {
        return m_users.isEmpty();
    }
    return false;
}

void CoHosting::announceAllWithdrawn() const
{
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        announce(it.key(), 0);
    }
}

void CoHosting::announce(const QString &userId, StreamType streamType)
{
    emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(userId, streamType);
}

void CoHosting::startTalkerMonitor(const QString &userId)
{
    stopTalkerMonitor();
    m_talkerMonitor = new StreamTalkerMonitor(userId, this);
    m_talkerMonitor->setIntervals(m_waits.pingTickMs, m_waits.pingFollowUpMs);
    connect(m_talkerMonitor, &StreamTalkerMonitor::signal_pingTimeout, this, &CoHosting::talkerPingTimeout);
    m_talkerMonitor->start();
}

void CoHosting::stopTalkerMonitor()
{
    if (m_talkerMonitor) {
        // The watchdog may be the sender of the signal being handled.
        m_talkerMonitor->disconnect(this);
        m_talkerMonitor->deleteLater();
        m_talkerMonitor = nullptr;
    }
}

void CoHosting::clear()
{
    // Deleted at once, unlike in stopTalkerMonitor(), so clear() must not be called from a slot
    // that handles the watchdog's own signal.
    delete m_talkerMonitor;
    m_talkerMonitor = nullptr;
    m_mixedStreams.clear();
    m_users.clear();
}
