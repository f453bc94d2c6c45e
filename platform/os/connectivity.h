#pragma once

#include <QString>

// Network reachability. Both calls block their caller.
namespace platform::os {

// Whether the routing tables (<proc>/net/route and <proc>/net/ipv6_route) hold
// a default route that is up. 0 with the answer in connected, -1 when neither
// table can be read.
int hasDefaultRoute(bool &connected);

// Whether a TCP connection to host:port is accepted within timeoutMs.
bool tcpConnects(const QString &host, quint16 port, int timeoutMs);

} // namespace platform::os
