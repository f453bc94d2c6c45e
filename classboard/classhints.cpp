/*
 * Shows the toasts that tell of trouble in a class and keeps each toast's id, so that it can be
 * closed once the trouble ends. The stroke and disconnect ids mean "none shown" at 0, the network
 * ids at -1, so their tests differ. Going offline also notes the time in the client context's
 * local data, which the report reads on the way back.
 */
#include "classboard/classhints.h"

#include "foundation/clock.h"
#include "model/clientcontext.h"
#include "report/reportcatalogue.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

namespace {

const char *const TimeFormat = "yyyy-MM-dd hh:mm:ss";
const int DefaultMemoryLevel2 = 1843;
const int LeastMemoryLevel2 = 500;

int stickyToast(const QString &key, int type, int ms)
{
    return ::showToast(type, UiResourceManager::instance()->getString(key), ms);
}

QString nowText()
{
    return Clock::current().currentDateTime().toString(QLatin1String(TimeFormat));
}

} // namespace

void ClassHints::showPullingStrokes()
{
    m_pullingToastId = stickyToast(QStringLiteral("pulling_static_tuya"), 1, 5000);
}

void ClassHints::closePullingStrokes()
{
    if (m_pullingToastId > 0) {
        closeToast(m_pullingToastId);
        m_pullingToastId = 0;
    }
}

void ClassHints::showScribbleDisconnected()
{
    m_scribbleDisconnectToastId = stickyToast(QStringLiteral("scribbleDisconnect"), 1, 5000);
}

void ClassHints::closeScribbleDisconnected()
{
    if (m_scribbleDisconnectToastId > 0) {
        closeToast(m_scribbleDisconnectToastId);
        m_scribbleDisconnectToastId = 0;
    }
}

void ClassHints::showScribbleReconnected()
{
    stickyToast(QStringLiteral("scribbleReconnect"), 0, 3000);
}

void ClassHints::setNetworkConnected(bool connected)
{
    ClientContext *context = ClientContext::instance();
    // While an id is held, further offline calls are skipped, so the noted time stays that of the
    // first one.
    if (!connected && m_networkStateToastId == -1) {
        m_networkStateToastId = stickyToast(QStringLiteral("networkOffline"), 1, 5000);
        if (context) {
            context->setLocalData(QStringLiteral("networkOfflineTime"), nowText());
        }
    } else if (connected && m_networkStateToastId >= 0) {
        closeToast(m_networkStateToastId);
        m_networkStateToastId = -1;
        // Read before the note is cleared below. Without a context the report carries an empty
        // offline time.
        const QString offline = context ? context->localData(QStringLiteral("networkOfflineTime")) : QString();
        reportCommonKeyTip(QStringLiteral("offline_time=%1;online_time=%2").arg(offline, nowText()));
        if (context) {
            context->setLocalData(QStringLiteral("networkOfflineTime"), QString());
        }
    }
}

QString ClassHints::memoryHintKey(int usage)
{
    int level2 = DefaultMemoryLevel2;
    const ClientContext *context = ClientContext::instance();
    const QString configured = context ? context->configParam(QStringLiteral("memoryWarningLevel2")) : QString();
    if (!configured.isEmpty()) {
        // Text that is not a number reads as 0 and so gives 500, as does "300"; "2000" gives 2000.
        // A usage equal to the level already takes the second hint.
        level2 = qMax(LeastMemoryLevel2, configured.toInt());
    }
    return usage < level2 ? QStringLiteral("memoryHightHint1") : QStringLiteral("memoryHightHint2");
}

void ClassHints::reset()
{
    m_pullingToastId = 0;
    m_scribbleDisconnectToastId = 0;
    m_networkQualityToastId = -1;
    m_networkStateToastId = -1;
}
