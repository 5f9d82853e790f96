/*
 * Lists the machine's IPv4 and IPv6 addresses from getifaddrs and picks the first IPv4 one whose
 * interface name looks like a wired or wireless LAN. An interface with several addresses appears
 * once for each.
 */
#include "NetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

namespace NetworkInterfaces {

QList<InterfaceAddress> list()
{
    QList<InterfaceAddress> result;
    ifaddrs *first = nullptr;
    if (getifaddrs(&first) != 0)
        return result;
    for (const ifaddrs *entry = first; entry; entry = entry->ifa_next) {
        // getifaddrs leaves the address null for an interface that has none.
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[64] = {};
        // NI_NUMERICHOST formats the address as digits, without a name lookup that could block.
        if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        result.append({QString::fromUtf8(entry->ifa_name), family == AF_INET, QString::fromLatin1(host),
                       (entry->ifa_flags & IFF_UP) != 0, (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    // The entries above hold their own copies of the names, so the system's list can go.
    freeifaddrs(first);
    return result;
}

bool isLanInterfaceName(const QString &name)
{
#ifdef Q_OS_MACOS
    return name == QLatin1String("en0") || name == QLatin1String("en1");
#else
    // Matches names such as "enp3s0", "eth0" and "wlan0", but not "lo" or "docker0".
    return name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("eth"))
           || name.startsWith(QLatin1String("wl"));
#endif
}

QString firstLanAddress(const QList<InterfaceAddress> &addresses)
{
    for (const InterfaceAddress &entry : addresses) {
        if (entry.isIPv4 && isLanInterfaceName(entry.name))
            return entry.address;
    }
    return {};
}

} // namespace NetworkInterfaces
