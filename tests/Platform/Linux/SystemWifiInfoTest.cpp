#include "NetworkInterfaces.h"
#include "WifiInfo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(WifiInfo, NetworksetupAnswerGivesTheNameAfterItsMarker)
{
    const std::pair<QByteArray, QString> rows[] = {
        {"Current Wi-Fi Network: Hotel Lobby 5G\n", QStringLiteral("Hotel Lobby 5G")},
        {"Current Wi-Fi Network:   会议室 \n", QStringLiteral("会议室")},
        {"Preamble\nCurrent Wi-Fi Network: A: B\n", QStringLiteral("A: B")},
        {"You are not associated with an AirPort network.\n", QString()},
        {"en0 is not a Wi-Fi interface.\n", QString()},
        {"Current Wi-Fi Network: \xff\xfe\n", QString()}, // not UTF-8
        {"", QString()},
    };
    for (const auto &[output, name] : rows)
        EXPECT_EQ(SystemWifiInfo::nameFromNetworksetup(output), name) << output.constData();
}

TEST(WifiInfo, NmcliTerseListingGivesTheActiveNetworkUnescaped)
{
    const std::pair<QByteArray, QString> rows[] = {
        {"no:Neighbour\nyes:Office\n", QStringLiteral("Office")},
        {"yes:a\\:b\\\\c\n", QStringLiteral("a:b\\c")},
        {"no:Office\nno:Other\n", QString()},
        {"", QString()},
    };
    for (const auto &[output, name] : rows)
        EXPECT_EQ(SystemWifiInfo::nameFromNmcli(output), name) << output.constData();
}

TEST(WifiInfo, WithoutEitherToolTheNameIsNotAvailable)
{
    ProgramPaths paths;
    paths.networksetup = QStringLiteral("/nonexistent/networksetup");
    paths.nmcli = QStringLiteral("/nonexistent/nmcli");
    EXPECT_EQ(SystemWifiInfo(paths).currentNetworkName(), QString());
}

TEST(WifiInfo, AToolThatHangsIsCutOffAtTheTimeout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tool = dir.filePath(QStringLiteral("networksetup"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'Current Wi-Fi Network: Late'\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ProgramPaths paths;
    paths.networksetup = tool;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(SystemWifiInfo(paths, 0.3).currentNetworkName(), QString());
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(NetworkInterfaces, FirstIPv4OnALanInterfaceInListOrder)
{
    using List = QList<InterfaceAddress>;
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
    if (!lan.isEmpty()) {
        EXPECT_EQ(lan.count(QLatin1Char('.')), 3);
    }
}
