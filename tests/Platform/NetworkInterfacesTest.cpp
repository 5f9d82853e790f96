/*
 * Checks the choice of a LAN address on made-up interface lists, then on the list of the machine
 * running the test.
 */
#include "NetworkInterfaces.h"

#include <algorithm>
#include <gtest/gtest.h>

TEST(NetworkInterfaces, FirstIPv4OnALanInterfaceInListOrder)
{
    using List = QList<InterfaceAddress>;
    // Loopback and IPv6 entries are passed over, and list order decides between two LAN
    // interfaces. Container, virtual machine and tunnel interfaces do not count, even with private
    // addresses.
    const std::pair<List, QString> rows[] = {
        {{{"lo", true, "127.0.0.1"}, {"eth0", false, "fe80::1"}, {"eth0", true, "192.0.2.2"}}, "192.0.2.2"},
        {{{"wlp2s0", true, "10.0.0.7"}, {"enp3s0", true, "192.168.1.4"}}, "10.0.0.7"},
        {{{"docker0", true, "172.17.0.1"}, {"virbr0", true, "192.168.122.1"}, {"tun0", true, "10.8.0.2"}}, ""},
        {{}, ""},
    };
    for (const auto &[list, address] : rows)
        EXPECT_EQ(NetworkInterfaces::firstLanAddress(list), address);
}

TEST(NetworkInterfaces, ThisMachinesListHasLoopbackAndNumericAddresses)
{
    const QList<InterfaceAddress> list = NetworkInterfaces::list();
    const auto loopback = std::find_if(list.cbegin(), list.cend(), [](const InterfaceAddress &entry) {
        return entry.isIPv4 && entry.address == QLatin1String("127.0.0.1");
    });
    EXPECT_NE(loopback, list.cend());
    const QString lan = NetworkInterfaces::firstLanAddress(list);
    // A machine without a LAN is accepted; otherwise the address must have the three dots of IPv4.
    if (!lan.isEmpty()) {
        EXPECT_EQ(lan.count(QLatin1Char('.')), 3);
    }
}
