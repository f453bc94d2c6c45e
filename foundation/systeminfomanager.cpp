/*
 * Answers questions about the machine and the running program, mostly from values kept in the
 * manager. A fetching accessor goes to the system while its value is still empty, or not positive
 * for the memory total, so a failed fetch is retried and a successful one stays. networkType and
 * memoryStatus are the exceptions and query on each call. A short-lived helper object looks up the
 * id, the program version and the network kind, and holds no state itself.
 */
#include "foundation/systeminfomanager.h"

#include "foundation/machineid.h"
#include "foundation/systemhelpers.h"
#include "platform/os/networkadapters.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

QString SystemInfoManager::guid()
{
    if (m_guid.isEmpty()) {
        m_guid = CBusinessDataHelper().deviceGuid();
        qDebug().noquote().nospace() << "SystemInfoManager::guid:" << m_guid;
    }
    return m_guid;
}

QString SystemInfoManager::os()
{
    if (m_osName.isEmpty()) {
        m_osName = QSysInfo::kernelType();
    }
    return m_osName;
}

QString SystemInfoManager::osVersion()
{
    if (m_osVersion.isEmpty()) {
        QString version = QSysInfo::kernelVersion();
        int bitness = 0;
        // The suffix goes only on a known version, so an unknown one stays empty and is fetched
        // again. Version "6.1.0" with bitness 2 gives "6.1.0_x64"; if the bitness cannot be had,
        // the bare version is kept from then on.
        if (!version.isEmpty() && getSystemBitness(bitness)) {
            version += bitness == 2 ? QStringLiteral("_x64") : QStringLiteral("_x86");
        }
        m_osVersion = version;
    }
    return m_osVersion;
}

int SystemInfoManager::networkType()
{
    // The codes swap here: the helper's 2 (wireless) becomes 1 and its 1 becomes 2.
    return CBusinessDataHelper().networkInterfaceType() == 2 ? 1 : 2;
}

QString SystemInfoManager::cpuName()
{
    if (m_cpuName.isEmpty()) {
        m_cpuName = getCpuName();
    }
    return m_cpuName;
}

bool SystemInfoManager::memoryStatus(int &totalMB, int &availableMB)
{
    // A failed query leaves the kept figures of an earlier success in place.
    if (getPhysicalMemoryMB(totalMB, availableMB)) {
        m_totalMemoryMB = totalMB;
        m_availableMemoryMB = availableMB;
    }
    return true;
}

int SystemInfoManager::totalMemoryMB()
{
    // A total already stored by memoryStatus is reused. A query made here stores the total alone,
    // so m_availableMemoryMB does not change.
    if (m_totalMemoryMB <= 0) {
        int total = 0;
        int available = 0;
        if (getPhysicalMemoryMB(total, available)) {
            m_totalMemoryMB = total;
        }
    }
    return m_totalMemoryMB;
}

QString SystemInfoManager::getResolutionRatio()
{
    if (m_resolution.isEmpty()) {
        // Without a GUI application (the reporter) there is no screen to ask.
        const QScreen *screen =
            qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
        // A missing screen leaves the value empty, to be asked for again. The first size found
        // stays, in Qt's device-independent pixels, even if the resolution changes later.
        if (screen) {
            const QSize size = screen->size();
            m_resolution = QStringLiteral("%1,%2").arg(size.width()).arg(size.height());
            qDebug().noquote().nospace() << "SystemInfoManager::getResolutionRatio:" << m_resolution;
        }
    }
    return m_resolution;
}

QString SystemInfoManager::appVersion()
{
    if (m_appVersion.isEmpty()) {
        m_appVersion = CBusinessDataHelper().appVersion();
    }
    return m_appVersion;
}

CBusinessDataHelper::~CBusinessDataHelper() = default;

QString CBusinessDataHelper::deviceGuid() const
{
    // 32 hex digits plus the terminating zero at which fromLatin1 stops.
    char buffer[33] = {};
    if (!getDeviceIdString(buffer, sizeof buffer)) {
        qDebug() << "got an error when fetching guid";
        return QString();
    }
    return QString::fromLatin1(buffer);
}

QString CBusinessDataHelper::appVersion() const
{
    return getFileVersion(QCoreApplication::applicationFilePath());
}

int CBusinessDataHelper::networkInterfaceType() const
{
    // Linux names wireless interfaces wlan0 or wlp2s0, so the kernel's own
    // wireless mark counts beside the name.
    for (const platform::os::NetworkAdapter &adapter : platform::os::networkAdapters()) {
        // A wireless interface that is down does not count, while a running one counts even beside
        // a running wired one.
        if (!adapter.running) {
            continue;
        }
        if (adapter.wireless || adapter.name.contains(QLatin1String("WLAN"), Qt::CaseInsensitive) ||
            adapter.name.contains(QStringLiteral("无线"))) {
            return 2;
        }
    }
    // Also the answer when no interface is running at all.
    return 1;
}
