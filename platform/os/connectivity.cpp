/*
 * Judges reachability in two independent ways: by parsing the kernel's routing tables, which sends
 * nothing, and by opening a real TCP connection. A default route shows only that packets have a
 * way out, not that a host answers. No state is kept between calls.
 */
#include "platform/os/connectivity.h"

#include "platform/os/kernelfs.h"

#include <QList>
#include <QTcpSocket>

namespace {

constexpr uint RouteUp = 0x1; // RTF_UP

// IPv4 table: "Iface Destination Gateway Flags …" with hex fields.
bool ipv4DefaultRoute(const QByteArray &table)
{
    const QList<QByteArray> lines = table.split('\n');
    // Starts at 1 to skip the column titles; the IPv6 table has none.
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 8) {
            continue;
        }
        bool ok = false;
        const uint flags = fields.at(3).toUInt(&ok, 16);
        if (ok && fields.at(1).toUInt(nullptr, 16) == 0 && fields.at(7).toUInt(nullptr, 16) == 0 && (flags & RouteUp)) {
            return true;
        }
    }
    return false;
}

// IPv6 table: "dest prefixlen src srclen nexthop metric refcnt use flags iface";
// the loop-back device holds unreachable default entries that do not count.
bool ipv6DefaultRoute(const QByteArray &table)
{
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10) {
            continue;
        }
        bool ok = false;
        const uint flags = fields.at(8).toUInt(&ok, 16);
        // The address has 32 hex digits, too many for toUInt, so its zeros are counted instead.
        if (ok && fields.at(0).count('0') == fields.at(0).size() && fields.at(1).toUInt(nullptr, 16) == 0 &&
            (flags & RouteUp) && fields.at(9) != "lo") {
            return true;
        }
    }
    return false;
}

} // namespace

namespace platform::os {

int hasDefaultRoute(bool &connected)
{
    bool v4Readable = false;
    bool v6Readable = false;
    const QByteArray v4 = readKernelFile(procRoot() + QStringLiteral("/net/route"), &v4Readable);
    const QByteArray v6 = readKernelFile(procRoot() + QStringLiteral("/net/ipv6_route"), &v6Readable);
    // One readable table is enough for an answer; on -1 connected keeps the caller's value.
    if (!v4Readable && !v6Readable) {
        return -1;
    }
    connected = (v4Readable && ipv4DefaultRoute(v4)) || (v6Readable && ipv6DefaultRoute(v6));
    return 0;
}

bool tcpConnects(const QString &host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    // The timeout covers the host name lookup too; -1 waits without limit.
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

} // namespace platform::os
