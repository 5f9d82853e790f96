#pragma once

#include <QList>
#include <QString>

// One address of one network interface, as the system lists them.
struct InterfaceAddress
{
    QString name;
    bool isIPv4 = false;
    QString address; // numeric host text
    // The interface's flags when it was listed.
    bool isUp = true;
    bool isLoopback = false;
};

namespace NetworkInterfaces {

// Every interface address in the system's order (getifaddrs); entries without an address
// are left out. Empty when the list cannot be read.
QList<InterfaceAddress> list();

// The interfaces that face the local network: the built-in Ethernet and Wi-Fi ("en0",
// "en1" on macOS; "en…", "eth…" and "wl…" names on Linux, not bridges, tunnels or
// container links).
bool isLanInterfaceName(const QString &name);

// The first IPv4 address on a LAN interface, in list order; "" when none.
QString firstLanAddress(const QList<InterfaceAddress> &addresses);

} // namespace NetworkInterfaces
