/*
 * Tests how the current Wi-Fi name is found, first in the parsers alone and then with programs
 * run. Tables of raw output go through the networksetup and nmcli parsers; after that
 * currentNetworkName() meets tools that are missing, that hang, or that are stopped from another
 * thread. In each of these failures the name is an empty string.
 */
#include "SystemWifiInfo.h"

#include "support/Fakes/HangingProgram.h"
#include "support/Time/RealTimeBounds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

TEST(WifiInfo, NetworksetupAnswerGivesTheNameAfterItsMarker)
{
    // The marker may stand on a later line, and blanks around the name are dropped. Only the
    // marker is cut off, so "A: B" keeps its own colon.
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
    // Only a "yes" line counts, wherever it stands. A backslash escapes the character after it:
    // the bytes a\:b\\c are read as a:b\c.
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
    // Both paths are replaced, so tools installed on this machine cannot supply a name.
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
    // With exec the sleep takes the shell's place, so the hanging tool is a single process.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // It says that it has printed the name, then hangs.
    script.write("#!/bin/sh\necho 'Current Wi-Fi Network: Late'\n: > \"$0.printed\"\nexec sleep "
                 + QByteArray::number(RealTimeBounds::hangingProgramSeconds) + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ProgramPaths paths;
    paths.networksetup = tool;
    // What it printed before the limit does not count either.
    EXPECT_TRUE(RealTimeBounds::withGrowingLimit(0.3, [&](double limit) {
        // Clears the mark of an earlier attempt, so the value returned below speaks of this one.
        QFile::remove(tool + QStringLiteral(".printed"));
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(SystemWifiInfo(paths, limit).currentNetworkName(), QString());
        // Not when the tool would have ended by itself.
        EXPECT_LT(elapsed.elapsed(), RealTimeBounds::hangMilliseconds);
        // The mark is made after the echo, so it shows that a name had been printed before the cut
        // and was still not used.
        return QFile::exists(tool + QStringLiteral(".printed"));
    }));
}

TEST(WifiInfo, AToolStillRunningWhenTheApplicationEndsIsEnded)
{
    HangingProgram stalled(QStringLiteral("networksetup"));
    ProgramPaths paths;
    paths.networksetup = stalled.path();
    SystemWifiInfo wifi(paths, 60);
    // The lookup blocks this thread, so the stop comes from another, once the tool is running. The
    // 60 second limit keeps a timeout from ending it first.
    std::thread quitting([&] {
        if (stalled.waitUntilStarted())
            wifi.stop();
    });
    EXPECT_EQ(wifi.currentNetworkName(), QString());
    // Joined before the objects the thread refers to are destroyed.
    quitting.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stalled.isGone(); }, RealTimeBounds::hangMilliseconds));
}
