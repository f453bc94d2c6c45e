/*
 * Tests whether the service hosts resolve and, with the user's consent, points one network
 * interface at a fixed DNS server through an elevated command. check() drives the work:
 * testResolution() sorts the outcome into three cases, and the case where public names still
 * resolve leads to a question, repair() and a second test. Look-ups, interface listing, the
 * elevated run and message boxes go through the functions in m_seams, so replacing those changes
 * what the logic meets without changing the logic. A successful check and a found interface name
 * are remembered in the object; failures are not, so a later call tries again.
 */
#include "app/zdnssaviour.h"

#include "model/clientcontext.h"
#include "platform/os/elevatedrun.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QHostInfo>
#include <QUrl>

namespace {

QList<zDnsSaviour::InterfaceInfo> systemInterfaces()
{
    QList<zDnsSaviour::InterfaceInfo> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        zDnsSaviour::InterfaceInfo info;
        info.hardwareAddress = interface.hardwareAddress();
        info.humanReadableName = interface.humanReadableName();
        info.name = interface.name();
        info.valid = interface.isValid();
        info.flags = interface.flags();
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            // The values must follow the member order of AddressEntry: all three are strings, so a
            // swap would still compile. A null address turns into an empty string, which
            // qualifies() relies on; an IPv6 entry has no broadcast address and so leaves that
            // field empty.
            info.entries.append({entry.broadcast().toString(), entry.netmask().toString(), entry.ip().toString()});
        }
        result.append(info);
    }
    return result;
}

QMessageBox::StandardButton systemWarning(const QString &text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton)
{
    // Closing a Yes/No box without choosing yields No, so check() takes it as a refusal.
    QMessageBox box(QMessageBox::Warning, QString(), text, buttons);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// All four needed flags must be set together, hence the comparison with the whole mask and not
// with zero. The mask is 1 + 2 + 4 + 32 = 39. A point-to-point link with flags 51 (1 + 2 + 16 +
// 32) gives 51 & 39 = 35 and is refused for lack of broadcast.
bool qualifies(const zDnsSaviour::InterfaceInfo &interface, const zDnsSaviour::AddressEntry &entry)
{
    const QNetworkInterface::InterfaceFlags needed = QNetworkInterface::IsUp | QNetworkInterface::IsRunning |
                                                     QNetworkInterface::CanBroadcast | QNetworkInterface::CanMulticast;
    return interface.valid && !entry.broadcast.isEmpty() && !entry.netmask.isEmpty() && !entry.ip.isEmpty() &&
           (interface.flags & needed) == needed && !interface.flags.testFlag(QNetworkInterface::IsLoopBack);
}

} // namespace

zDnsSaviour::Seams zDnsSaviour::Seams::system()
{
    Seams seams;
    // The error of a failed look-up is dropped; an empty address list is the one sign of failure
    // that testResolution() reads.
    seams.lookupHost = [](const QString &host) { return QHostInfo::fromName(host).addresses(); };
    seams.interfaces = systemInterfaces;
    seams.runElevated = [](const QString &program, const QStringList &arguments) {
        return platform::os::runElevated(program, arguments, RepairTimeLimitMs);
    };
    seams.warn = systemWarning;
    return seams;
}

zDnsSaviour::zDnsSaviour()
    : zDnsSaviour(Seams::system())
{}

zDnsSaviour::zDnsSaviour(const Seams &seams)
    : m_seams(seams)
{}

QStringList zDnsSaviour::publicHosts()
{
    return {QStringLiteral("www.baidu.com"), QStringLiteral("www.qq.com")};
}

QString zDnsSaviour::dnsServerAddress()
{
    return QStringLiteral("223.5.5.5");
}

QString zDnsSaviour::repairProgram()
{
    return QStringLiteral("nmcli");
}

// Each argument is its own list element, in the order nmcli parses: the interface, then pairs of
// property and value. Under "device", modify acts on the connection active on that interface, not
// on a stored profile.
QStringList zDnsSaviour::repairArguments(const QString &interfaceName, const QString &dnsServer)
{
    // The fixed server replaces the one the network hands out, as a static
    // DNS setting does.
    return {QStringLiteral("device"),
            QStringLiteral("modify"),
            interfaceName,
            QStringLiteral("ipv4.dns"),
            dnsServer,
            QStringLiteral("ipv4.ignore-auto-dns"),
            QStringLiteral("yes")};
}

QStringList zDnsSaviour::serviceHosts() const
{
    if (!m_serviceHosts.isEmpty()) {
        return m_serviceHosts;
    }
    QStringList hosts;
    if (const ClientContext *context = ClientContext::instance()) {
        for (const char *key : {"businessServerUrl", "scribbleServerUrl"}) {
            // A configured value without a scheme, such as server/path, parses as a bare path and
            // gives an empty host, so it is left out. Port and path never reach the look-up.
            const QString host = QUrl(context->configParam(QLatin1String(key))).host();
            if (!host.isEmpty()) {
                hosts.append(host);
            }
        }
    }
    return hosts;
}

bool zDnsSaviour::check()
{
    // Only success is kept, so after a refusal or a failed repair the next call runs the look-ups
    // and may ask again.
    if (m_ok) {
        return true;
    }
    switch (testResolution()) {
    case Resolved:
        m_ok = true;
        return true;
    case NoNetwork:
        m_seams.warn(UiResourceManager::instance()->getString(QStringLiteral("checkIpOfBaiduFailed")), QMessageBox::Ok,
                     QMessageBox::NoButton);
        m_ok = false;
        return false;
    case ServiceHostsFailed:
        break;
    }
    const QMessageBox::StandardButton answer =
        m_seams.warn(UiResourceManager::instance()->getString(QStringLiteral("checkIpOfOurServerFailed")),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        return false;
    }
    // The repair has ended (or was given up) before the second test, so
    // that a repair that worked is seen to have worked.
    repair();
    // The result of repair() is not consulted: the second test alone decides, even when no
    // interface qualified and nothing was run.
    m_ok = testResolution() == Resolved;
    return m_ok;
}

// One failing service host settles the first part, so the rest are not looked up; likewise one
// public host that answers settles the second. With two service hosts of which the second fails,
// and a first public host that resolves, three look-ups are made and the result is
// ServiceHostsFailed. An empty service list counts as Resolved without any look-up.
zDnsSaviour::Resolution zDnsSaviour::testResolution()
{
    bool serviceFailed = false;
    const QStringList services = serviceHosts();
    for (const QString &host : services) {
        const QList<QHostAddress> addresses = m_seams.lookupHost(host);
        if (addresses.isEmpty()) {
            serviceFailed = true;
            break;
        }
        for (const QHostAddress &address : addresses) {
            qDebug().noquote().nospace() << "address " << address.toString() << " of " << host << "\n";
        }
    }
    if (!serviceFailed) {
        return Resolved;
    }
    // Public names are asked only to tell a broken resolver from no network:
    // a start whose own hosts resolve asks nobody else.
    bool publicResolved = false;
    const QStringList publics = publicHosts();
    for (const QString &host : publics) {
        if (!m_seams.lookupHost(host).isEmpty()) {
            publicResolved = true;
            break;
        }
    }
    return publicResolved ? ServiceHostsFailed : NoNetwork;
}

int zDnsSaviour::repair()
{
    const QString name = interfaceName();
    if (name.isEmpty()) {
        return 1;
    }
    return m_seams.runElevated(repairProgram(), repairArguments(name, dnsServerAddress())) ? 0 : 1;
}

QString zDnsSaviour::interfaceName()
{
    if (!m_interfaceName.isEmpty()) {
        return m_interfaceName;
    }
    // One listing serves both loops, so the log shows exactly the data the choice is made from.
    // Logging comes first and in full because the second loop returns at its first match.
    const QList<InterfaceInfo> interfaces = m_seams.interfaces();
    for (const InterfaceInfo &interface : interfaces) {
        qDebug().noquote().nospace() << "network interface : " << interface.hardwareAddress << " "
                                     << interface.humanReadableName << " " << interface.name << " " << interface.valid
                                     << " " << int(interface.flags) << "\n";
        for (const AddressEntry &entry : interface.entries) {
            qDebug().noquote().nospace() << "network address : " << entry.broadcast << " " << entry.netmask << " "
                                         << entry.ip << "\n";
        }
        qDebug().noquote().nospace() << "\n\n";
    }
    for (const InterfaceInfo &interface : interfaces) {
        for (const AddressEntry &entry : interface.entries) {
            if (qualifies(interface, entry)) {
                // The human-readable name is what repairArguments() receives as the device.
                m_interfaceName = interface.humanReadableName;
                return m_interfaceName;
            }
        }
    }
    qWarning() << "to get valid network interface name failed.";
    return QString();
}
