#include "support/Glasses/SimulatedLink.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Each test gets its own simulated link, not yet started, so faults can be set on the glasses
// before the first scan.
class BleLifecycle : public ::testing::Test
{
protected:
    SimulatedLink sim;
    // Bound from sim during construction, so it has to stay declared after it.
    SimulatedGlasses &glasses = *sim.glasses;
};

TEST_F(BleLifecycle, ReachesReadyThroughDiscoverySessionAndHandshake)
{
    // The number is advertised with spaces around it, while the status below expects "SN 0042", so
    // the link has to trim it.
    glasses.manufacturerData = SimulatedGlasses::advertisedSerial(" 0042 ");
    glasses.serial = QStringLiteral("SN20240042");
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());

    EXPECT_EQ(sim.statusTexts(), (QStringList{QStringLiteral("蓝牙已就绪，正在搜索眼镜…"),
                                              QStringLiteral("发现眼镜 SN 0042，正在连接…"),
                                              QStringLiteral("已连接 0042（session=s1）")}));
    EXPECT_TRUE(sim.statuses.back().connected);
    // Only the first two lines are compared literally, because the last line carries an id that
    // differs from run to run.
    EXPECT_EQ(sim.logs.mid(0, 2), (QStringList{QStringLiteral("正在搜索奎若眼镜 (A001)…"),
                                               QStringLiteral("BLE 物理链路已建立，正在发现 A001 服务…")}));
    // Exactly one handshake per connection. The assert also protects the first() call below.
    ASSERT_EQ(glasses.handshakes().size(), 1);
    const QString handshake = QString::fromUtf8(glasses.handshakes().first());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^C\nid=\\d{13}-[0-9a-f]{8}$")).match(handshake).hasMatch())
        << handshake.toStdString();
    // "C\nid=" is five characters, so mid(5) leaves the bare id. The log must name the same id
    // that was written to the glasses.
    EXPECT_TRUE(sim.logs.last().startsWith(QStringLiteral("握手完成 id=") + handshake.mid(5)));
    EXPECT_TRUE(sim.logs.last().endsWith(QStringLiteral(" pauseCap=true endCap=true")));
    EXPECT_EQ(sim.settings.text(QStringLiteral("QuorLastGlassesSerial")), QStringLiteral("SN20240042"));
    EXPECT_TRUE(sim.link->supportsEndState());
    EXPECT_TRUE(glasses.isSubscribed());

    // The snapshot read once after the handshake reaches the coordinator.
    sim.loop.runFor(0.5);
    ASSERT_EQ(sim.snapshots.size(), 1u);
    // The expected value goes through the same parser, so this checks that the snapshot is
    // delivered, not how its text is parsed.
    EXPECT_EQ(sim.snapshots[0], *DisplaySettings::parseSnapshot(QStringLiteral("cfg:60,120,c,110")));
    EXPECT_EQ(sim.callbacksOnWrongThread, 0);
}

TEST_F(BleLifecycle, ShortCharacteristicNamesAndMissingCapabilities)
{
    // Five characteristics under their short names are enough to become ready. What is absent only
    // switches off the capabilities checked below.
    glasses.characteristics = {QStringLiteral("A002"), QStringLiteral("A003"), QStringLiteral("A004"),
                               QStringLiteral("A005"), QStringLiteral("A006")};
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    EXPECT_FALSE(sim.link->supportsEndState());
    EXPECT_TRUE(sim.logs.last().endsWith(QStringLiteral(" pauseCap=false endCap=false")));
    sim.loop.runFor(1);
    EXPECT_TRUE(sim.snapshots.empty()); // no A009, nothing read
}

TEST_F(BleLifecycle, NoGlassesAroundOnlyScans)
{
    glasses.advertising = false;
    sim.start();
    sim.loop.runFor(30);
    EXPECT_EQ(sim.statusTexts(), QStringList{QStringLiteral("蓝牙已就绪，正在搜索眼镜…")});
    // A single log line after 30 seconds shows that an unanswered scan keeps running without being
    // announced again.
    EXPECT_EQ(sim.logs, QStringList{QStringLiteral("正在搜索奎若眼镜 (A001)…")});
    EXPECT_EQ(sim.radio->connectAttempts, 0);
}

// Every failure before "ready" names its reason, drops the link and tries again.
TEST_F(BleLifecycle, EachFailureBeforeReadyNamesItsReasonAndRetries)
{
    using Fault = std::function<void(SimulatedGlasses &, bool on)>;
    // Builds a fault that touches only the handshake. It clears the hook first, so calling it with
    // on=false restores normal writes. With on=true, writes starting with "C\n" meet the given
    // fate.
    const auto handshakeFate = [](SimulatedGlasses::WriteFate fate) {
        return [fate](SimulatedGlasses &g, bool on) {
            g.writeFate = nullptr;
            if (on)
                g.writeFate = [fate](const SimulatedGlasses::Write &w) {
                    // Other writes get a default WriteFate, so the failure can only come from the
                    // handshake.
                    return w.value.startsWith("C\n") ? fate : SimulatedGlasses::WriteFate{};
                };
        };
    };
    struct Row
    {
        const char *reason;
        Fault fault;
        bool afterLimit; // the reason comes 5 seconds after the step that went unanswered
    };
    const std::vector<Row> rows = {
        {"未发现 A001 服务，重试中…", [](SimulatedGlasses &g, bool on) { g.failServiceDiscovery = on; }, false},
        {"特征值发现失败，重试中…", [](SimulatedGlasses &g, bool on) { g.failCharacteristicDiscovery = on; }, false},
        {"核心 GATT 特征值不完整，重试中…",
         [](SimulatedGlasses &g, bool on) {
             // The full list is restored before the removal, so the same lambda also repairs the
             // glasses when called with on=false.
             g.characteristics = SimulatedGlasses::allCharacteristics();
             if (on)
                 g.characteristics.removeAll(BleProtocol::settingsUUID);
         },
         false},
        {"订阅按键通道失败，重试中…", [](SimulatedGlasses &g, bool on) { g.refuseSubscription = on; }, false},
        {"首次蓝牙会话读取超时，正在重新连接…", [](SimulatedGlasses &g, bool on) { g.answerSessionReads = !on; }, true},
        {"会话值无效，重连中…",
         [](SimulatedGlasses &g, bool on) {
             // Nothing stands before the bar, and the link must reject that as a session value
             // instead of connecting with it.
             g.sessionValueOverride = on ? std::optional<QString>(QStringLiteral("|SN-1")) : std::nullopt;
         },
         false},
        {"眼镜拒绝蓝牙握手，正在重新连接…", handshakeFate(SimulatedGlasses::WriteFate::refuse()), false},
        {"蓝牙握手超时，正在重新连接…", handshakeFate(SimulatedGlasses::WriteFate::drop()), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        // A fresh link per row keeps one row's fault and statuses out of the next. The fixture's
        // own link is never started here.
        SimulatedLink link;
        row.fault(*link.glasses, true);
        link.start();
        ASSERT_TRUE(link.runUntilStatus(QString::fromUtf8(row.reason), 10));
        const QStringList texts = link.statusTexts();
        // Indexes 1 and 2 are read below, so fewer than three statuses must stop the test here.
        ASSERT_GE(texts.size(), 3);
        EXPECT_TRUE(texts[1].startsWith(QStringLiteral("发现眼镜 ")));
        // Status 0 is the scan, 1 the discovery of the glasses and 2 the failure. The wait
        // therefore also includes connecting and the steps before the failing one, which is why a
        // 5 second limit may show as up to 5.2.
        const double waited = link.statuses[2].at - link.statuses[1].at;
        if (row.afterLimit) {
            EXPECT_GE(waited, 5.0);
            EXPECT_LT(waited, 5.2);
        } else {
            EXPECT_LT(waited, 0.2);
        }
        EXPECT_FALSE(link.link->isReady());
        ASSERT_TRUE(link.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));

        // The link never gives up: repaired glasses are taken on the next scan.
        row.fault(*link.glasses, false);
        // The same link object has to recover by itself: nothing restarts it after the repair.
        ASSERT_TRUE(link.runUntilReady(5));
        EXPECT_TRUE(link.statuses.back().connected);
        EXPECT_EQ(link.callbacksOnWrongThread, 0);
    }
}

TEST_F(BleLifecycle, RefusedConnectionIsNamedAndRetried)
{
    glasses.refuseConnection = true;
    sim.start();
    sim.loop.runFor(2);
    // Two attempts within two seconds, with no call from the test, show that the link retries on
    // its own.
    EXPECT_GE(sim.radio->connectAttempts, 2);
    EXPECT_TRUE(sim.logs.contains(QStringLiteral("连接失败: Peer removed pairing information")));
    // The console does not go on saying "connecting" while the link scans again.
    EXPECT_EQ(sim.statusTexts().mid(1, 2), (QStringList{QStringLiteral("发现眼镜 Halvo Lens，正在连接…"),
                                                        QStringLiteral("连接眼镜失败，正在重新搜索…")}));
    // This connection was never established, so the status for a lost one must not appear anywhere
    // in the list.
    EXPECT_FALSE(sim.statusTexts().join(u'\n').contains(QStringLiteral("眼镜已断开")));
    glasses.refuseConnection = false;
    EXPECT_TRUE(sim.runUntilReady(2));
}

// Glasses out of range, or a connection the radio never completes: CoreBluetooth would wait
// for ever, the link gives up after 10 seconds and scans again.
TEST_F(BleLifecycle, AConnectionThatCannotCompleteIsGivenUp)
{
    const QString timedOut = QStringLiteral("连接眼镜超时，正在重新搜索…");
    SimulatedGlasses &far = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    far.name = QStringLiteral("Halvo 9876");
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    ASSERT_TRUE(sim.loop.runUntil([&] { return sim.choices.back().size() == 2; }, 5));

    // Chosen from the list after it went out of range.
    far.inRange = false;
    sim.link->connect(far.identifier);
    const double chosen = sim.now();
    ASSERT_TRUE(sim.runUntilStatus(timedOut, 15));
    EXPECT_NEAR(sim.statuses.back().at - chosen, 10, 0.05);
    EXPECT_FALSE(sim.statusTexts().contains(QStringLiteral("眼镜已断开，正在重新搜索…")));
    // The scan finds the glasses still around, once the chosen ones went unheard a scan window.
    const double gaveUp = sim.statuses.back().at;
    ASSERT_TRUE(sim.runUntilReady(BleCentralService::rememberedPairWindow + 5));
    EXPECT_GE(sim.now() - gaveUp, BleCentralService::rememberedPairWindow);
    EXPECT_EQ(glasses.state(), BleCentral::PeripheralState::connected);
    EXPECT_EQ(far.state(), BleCentral::PeripheralState::disconnected);

    // Heard, but the connection hangs: the same bound, then the next attempt goes through.
    // The pair chosen is still the one waited for first, a scan window each time.
    glasses.stallConnection = true;
    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("发现眼镜 Halvo Lens，正在连接…"),
                                   BleCentralService::rememberedPairWindow + 5));
    const double found = sim.statuses.back().at;
    ASSERT_TRUE(sim.runUntilStatus(timedOut, 15));
    EXPECT_NEAR(sim.statuses.back().at - found, 10, 0.05);
    glasses.stallConnection = false;
    EXPECT_TRUE(sim.runUntilReady(BleCentralService::rememberedPairWindow + 5));
    EXPECT_EQ(sim.callbacksOnWrongThread, 0);
}

TEST_F(BleLifecycle, GlassesRestartIsSeenByThePollAndReconnects)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    // Healthy polls answering the same session keep the link.
    sim.loop.runFor(20);
    // Twenty seconds hold the connection's own read plus the polls at 4, 8, 12 and 16, which makes
    // at least five.
    EXPECT_GE(glasses.sessionReads, 5);
    EXPECT_TRUE(sim.link->isReady());

    // Only the session value changes and the connection stays up, so the poll alone can notice the
    // restart. With a read every 4 seconds, the 5 second wait below is enough.
    glasses.sessionId = QStringLiteral("s2");
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("检测到眼镜会话变更，正在重连…"), 5));
    EXPECT_TRUE(sim.logs.contains(QStringLiteral("眼镜端已重启 (session s1 → s2)，重建连接")));
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));
    ASSERT_TRUE(sim.runUntilReady());
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("已连接 0001（session=s2）"));
}

TEST_F(BleLifecycle, DropsAndRescansFromReady)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());

    glasses.dropConnection();
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));
    EXPECT_TRUE(sim.logs.contains(QStringLiteral("BLE 断开连接: The connection has timed out unexpectedly.")));
    ASSERT_TRUE(sim.runUntilReady());

    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    // Runs only the work already due, so the next check sees the link before the disconnect is
    // reported.
    sim.loop.runUntilIdle();
    EXPECT_FALSE(sim.link->isReady()); // at once, before the radio confirms
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));
    // The last status is the disconnect that was just awaited. The one before it must be the text
    // given by the caller, so the order of the two is checked as well.
    EXPECT_EQ(sim.statuses[sim.statuses.size() - 2].text, QStringLiteral("手动重新搜索眼镜…"));
    EXPECT_TRUE(sim.runUntilReady());
}

TEST_F(BleLifecycle, RescanWhileOnlyScanningResetsAndScansAgain)
{
    glasses.advertising = false;
    sim.start();
    sim.loop.runFor(1);
    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    sim.loop.runFor(1);
    // With no connection to end, no disconnect status follows the manual one.
    EXPECT_EQ(sim.statusTexts(), (QStringList{QStringLiteral("蓝牙已就绪，正在搜索眼镜…"),
                                              QStringLiteral("手动重新搜索眼镜…")}));
    // The second log line shows that the scan was really started again and not just left running.
    EXPECT_EQ(sim.logs.count(QStringLiteral("正在搜索奎若眼镜 (A001)…")), 2);
    EXPECT_TRUE(sim.radio->isScanning());
    glasses.advertising = true;
    EXPECT_TRUE(sim.runUntilReady());
}

TEST_F(BleLifecycle, SessionPollReadsOnlyWhenTheLinkIsQuiet)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    const double ready = sim.now();
    const PageState page(1, 5, 0, 0, 0, 0, false, false);
    // Takes a point in time counted from ready, not a duration: runTo(4.1) after runTo(3.9)
    // advances 0.2 seconds. Calls must therefore go forward in time.
    const auto runTo = [&](double sinceReady) { sim.loop.runFor(ready + sinceReady - sim.now()); };

    runTo(3.9);
    EXPECT_EQ(glasses.sessionReads, 1); // the first read of the connection
    runTo(4.1);
    EXPECT_EQ(glasses.sessionReads, 2);
    runTo(8.1);
    EXPECT_EQ(glasses.sessionReads, 3);
    runTo(10);
    // Sent at 10, so the poll due at 12 finds an acknowledgement 2 seconds old and skips its read.
    // By 16 the link has been quiet for 6 seconds and the read goes out again.
    sim.link->sendPageState(page, false); // acknowledged: the link is busy enough
    runTo(12.1);
    EXPECT_EQ(glasses.sessionReads, 3);
    runTo(16.1);
    EXPECT_EQ(glasses.sessionReads, 4);
}

TEST_F(BleLifecycle, TwoIdleSessionTimeoutsInARowDropTheLink)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    const double ready = sim.now();
    // Set only after ready, because the first session read of a connection must be answered for
    // the handshake to happen.
    glasses.answerSessionReads = false;
    // Reads at 4 and 12 (the one at 8 waits for the outstanding read); heartbeats at 7 and 14
    // go out without response and keep nothing alive.
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("会话心跳超时，正在重连…"), 30));
    // A read expires after 5 seconds. The one at 4 fails at 9, the one at 12 fails at 17, and the
    // second failure in a row drops the link.
    EXPECT_NEAR(sim.statuses.back().at - ready, 17, 0.01);
    EXPECT_TRUE(sim.logs.contains(QStringLiteral("A005 会话连续超时 (2 次)，重建连接")));
    EXPECT_EQ(glasses.heartbeats(), 2);
}

TEST_F(BleLifecycle, AnAnsweredReadResetsTheTimeoutCount)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    const double ready = sim.now();
    // Answered with an error, a read brings no value: the read at 4 times out, the one at 12 is answered.
    glasses.sessionReadsToRefuse = 1;
    sim.loop.runFor(ready + 13 - sim.now());
    glasses.sessionReadsToRefuse = 1; // the read at 16 times out again
    sim.loop.runFor(30);
    EXPECT_TRUE(sim.link->isReady());
    EXPECT_FALSE(sim.logs.join(u'\n').contains(QStringLiteral("A005")));
}

TEST_F(BleLifecycle, NotesTrafficSilencesThePoll)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    const double ready = sim.now();
    // Every read from here on answered with an error: the link waits for a value in vain, while
    // the connection stays free for the notes.
    glasses.sessionReadsToRefuse = 1000;
    glasses.ackDelay = 0.1;
    sim.loop.runFor(ready + 5 - sim.now()); // the read at 4 is outstanding
    QMap<qint64, QString> notes;
    for (qint64 page = 1; page <= 100; ++page)
        notes.insert(page, QString(200, u'讲'));
    sim.link->syncScripts(100, notes, 1, false);
    sim.loop.runFor(1);
    const int readsBeforeSync = glasses.sessionReads;
    // About 40 s of frames: the read expiring at 9 does not count, and no poll reads meanwhile.
    ASSERT_TRUE(sim.loop.runUntil(
        [&] { return sim.logs.contains(QStringLiteral("讲稿全量同步完成 (session=s1)")); }, 60));
    EXPECT_GT(sim.now() - ready, 40);
    EXPECT_EQ(glasses.sessionReads, readsBeforeSync);
    EXPECT_TRUE(sim.link->isReady());
    // Quiet again, two unanswered polls drop it.
    EXPECT_TRUE(sim.runUntilStatus(QStringLiteral("会话心跳超时，正在重连…"), 30));
}

TEST_F(BleLifecycle, HeartbeatEverySevenSecondsWithoutResponse)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    const double ready = sim.now();
    // Long enough for the beats at 7, 14 and 21, and short of the one at 28.
    sim.loop.runFor(22);
    std::vector<double> beats;
    for (const auto &write : glasses.writes) {
        if (write.value == "hb") {
            EXPECT_EQ(write.characteristic, BleProtocol::stateUUID);
            EXPECT_EQ(write.type, BleCentral::WriteType::withoutResponse);
            // Converts the recorded time to the scale of sim.now(), so the difference is in
            // seconds since ready.
            beats.push_back(sim.at(write.at) - ready);
        }
    }
    ASSERT_EQ(beats.size(), 3u);
    // The clock is simulated, so the tolerance only has to cover floating-point rounding.
    EXPECT_NEAR(beats[0], 7, 1e-6);
    EXPECT_NEAR(beats[1], 14, 1e-6);
    EXPECT_NEAR(beats[2], 21, 1e-6);
}

TEST_F(BleLifecycle, SwitchingGlasses)
{
    SimulatedGlasses &other = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    other.name = QStringLiteral("Halvo 9876");
    other.sessionId = QStringLiteral("sB");
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    // The first heard is taken; the other is only listed.
    EXPECT_EQ(glasses.state(), BleCentral::PeripheralState::connected);
    EXPECT_EQ(other.state(), BleCentral::PeripheralState::disconnected);
    ASSERT_FALSE(sim.choices.empty());
    const auto &listed = sim.choices.back();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(std::count_if(listed.cbegin(), listed.cend(), [](const auto &c) { return c.isConnected; }), 1);

    const int attempts = sim.radio->connectAttempts;
    sim.link->connect(glasses.identifier);
    sim.link->connect(QStringLiteral("no-such-glasses"));
    sim.loop.runFor(1);
    EXPECT_EQ(sim.radio->connectAttempts, attempts);

    const size_t statusesBefore = sim.statuses.size();
    const int beatsBefore = glasses.heartbeats();
    sim.link->connect(other.identifier);
    sim.loop.runUntilIdle();
    EXPECT_FALSE(sim.link->isReady());
    ASSERT_TRUE(sim.runUntilReady());
    sim.loop.runFor(10);
    EXPECT_EQ(glasses.heartbeats(), beatsBefore); // the old link's timers stopped at once
    EXPECT_EQ(glasses.state(), BleCentral::PeripheralState::disconnected);
    EXPECT_EQ(other.handshakes().size(), 1);
    EXPECT_TRUE(sim.logs.contains(QStringLiteral("切换到眼镜 9876…")));
    // The switch names the glasses it connects; the old link's disconnect says nothing.
    const QStringList after = sim.statusTexts().mid(static_cast<qsizetype>(statusesBefore));
    EXPECT_EQ(after, (QStringList{QStringLiteral("正在连接 9876…"), QStringLiteral("已连接 9876（session=sB）")}));
    for (const auto &choice : sim.choices.back())
        EXPECT_EQ(choice.isConnected, choice.id == other.identifier);
}

// Back to the first glasses before their cancelled link has ended: that link's disconnect
// belongs to the old attempt and must not end the new one.
TEST_F(BleLifecycle, SwitchingAwayAndBackBeforeTheOldLinkEnded)
{
    SimulatedGlasses &other = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    other.name = QStringLiteral("Halvo 9876");
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    ASSERT_TRUE(sim.loop.runUntil([&] { return sim.choices.back().size() == 2; }, 5));
    const size_t statusesBefore = sim.statuses.size();

    sim.link->connect(other.identifier);
    sim.link->connect(glasses.identifier);
    ASSERT_TRUE(sim.runUntilReady());
    sim.loop.runFor(10);
    EXPECT_TRUE(sim.link->isReady());
    EXPECT_EQ(glasses.state(), BleCentral::PeripheralState::connected);
    EXPECT_EQ(other.state(), BleCentral::PeripheralState::disconnected);
    EXPECT_EQ(glasses.handshakes().size(), 2);
    EXPECT_TRUE(other.handshakes().isEmpty());
    EXPECT_EQ(sim.statusTexts().mid(static_cast<qsizetype>(statusesBefore)),
              (QStringList{QStringLiteral("正在连接 9876…"), QStringLiteral("正在连接 0001…"),
                           QStringLiteral("已连接 0001（session=s1）")}));
    EXPECT_EQ(sim.link->connectedFriendlyName(), QStringLiteral("0001"));
}

// Whatever the phase, an adapter that stops being usable ends the connection under its own
// status, and the link scans again as soon as the adapter is on.
TEST(BleAdapter, AChangeInAnyPhaseEndsTheLinkAndPowerOnScansAgain)
{
    using State = BleCentral::AdapterState;
    struct Phase
    {
        const char *name;
        // Runs a started link until it is in the phase, and returns false if that does not happen
        // in time.
        std::function<bool(SimulatedLink &)> reach;
    };
    const std::vector<Phase> phases = {
        {"connecting",
         [](SimulatedLink &s) { return s.runUntilStatus(QStringLiteral("发现眼镜 Halvo Lens，正在连接…"), 5); }},
        {"discovering",
         [](SimulatedLink &s) {
             return s.loop.runUntil(
                 [&] { return s.logs.contains(QStringLiteral("BLE 物理链路已建立，正在发现 A001 服务…")); }, 5);
         }},
        {"handshaking", [](SimulatedLink &s) { return s.loop.runUntil([&] { return !s.glasses->handshakes().isEmpty(); }, 5); }},
        {"ready", [](SimulatedLink &s) { return s.runUntilReady(); }},
    };
    const std::vector<std::pair<State, const char *>> states = {
        {State::resetting, "等待蓝牙初始化…"},
        {State::unauthorized, "缺少蓝牙权限，请在系统设置中授权"},
        {State::poweredOff, "系统蓝牙已关闭"},
    };
    // Four phases times three adapter states give twelve runs, each on a new link.
    for (const Phase &phase : phases) {
        for (const auto &[state, text] : states) {
            SCOPED_TRACE(testing::Message() << phase.name << ", " << text);
            SimulatedLink sim;
            sim.glasses->ackDelay = 0.5; // the handshake is in flight long enough to be caught
            sim.start();
            ASSERT_TRUE(phase.reach(sim));
            sim.radio->setAdapterState(state);
            ASSERT_TRUE(sim.runUntilStatus(QString::fromUtf8(text), 1));
            EXPECT_FALSE(sim.link->isReady());
            // Thirty seconds would be enough for a leftover timeout or retry to add a status, so
            // the adapter's text must still be the last one.
            sim.loop.runFor(30);
            EXPECT_EQ(sim.statuses.back().text, QString::fromUtf8(text));

            const size_t off = sim.statuses.size();
            sim.radio->setAdapterState(State::poweredOn);
            ASSERT_TRUE(sim.runUntilReady(3));
            // Counted from just before power-on, the list must hold exactly one full pass from
            // scanning to connected, without remnants of the ended attempt.
            EXPECT_EQ(sim.statusTexts().mid(static_cast<qsizetype>(off)),
                      (QStringList{QStringLiteral("蓝牙已就绪，正在搜索眼镜…"), QStringLiteral("发现眼镜 Halvo Lens，正在连接…"),
                                   QStringLiteral("已连接 0001（session=s1）")}));
            EXPECT_EQ(sim.callbacksOnWrongThread, 0);
        }
    }
}

TEST_F(BleLifecycle, AdapterStatesMapToStatusTexts)
{
    const std::vector<std::pair<BleCentral::AdapterState, const char *>> rows = {
        {BleCentral::AdapterState::unauthorized, "缺少蓝牙权限，请在系统设置中授权"},
        {BleCentral::AdapterState::unsupported, "等待蓝牙初始化…"},
        {BleCentral::AdapterState::unknown, "等待蓝牙初始化…"},
        {BleCentral::AdapterState::resetting, "等待蓝牙初始化…"},
        {BleCentral::AdapterState::poweredOff, "系统蓝牙已关闭"},
    };
    for (const auto &[state, text] : rows) {
        SimulatedLink link;
        // Set before the start, so the very first status already reflects this state and no scan
        // status precedes it.
        link.radio->setAdapterState(state);
        link.start();
        link.loop.runFor(3);
        EXPECT_EQ(link.statusTexts(), QStringList{QString::fromUtf8(text)});
        EXPECT_EQ(link.radio->connectAttempts, 0);
    }
}

TEST_F(BleLifecycle, BluetoothSwitchedOffWhileConnectedAndOnAgain)
{
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    sim.radio->setAdapterState(BleCentral::AdapterState::poweredOff);
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("系统蓝牙已关闭"), 1));
    EXPECT_FALSE(sim.link->isReady());
    sim.loop.runFor(20);
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("系统蓝牙已关闭"));
    // The adapter goes off right after ready, before the first beat at 7. Over the 20 seconds a
    // surviving timer would have sent beats at 7 and 14.
    EXPECT_EQ(glasses.heartbeats(), 0);

    sim.radio->setAdapterState(BleCentral::AdapterState::poweredOn);
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("蓝牙已就绪，正在搜索眼镜…"), 1));
    EXPECT_TRUE(sim.runUntilReady());
}

// While Bluetooth is off the console keeps saying so: a pick or a rescan connects nothing,
// and no pair heard before it went off is offered.
TEST(BleAdapter, PicksAndRescansWhileOffKeepItsStatus)
{
    SimulatedLink sim;
    SimulatedGlasses &other = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    ASSERT_TRUE(sim.loop.runUntil([&] { return sim.choices.back().size() == 2; }, 5));
    sim.radio->setAdapterState(BleCentral::AdapterState::poweredOff);
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("系统蓝牙已关闭"), 1));
    EXPECT_TRUE(sim.choices.back().isEmpty());

    const size_t before = sim.statuses.size();
    const int attempts = sim.radio->connectAttempts;
    sim.link->connect(other.identifier);
    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    sim.loop.runFor(30);
    EXPECT_EQ(sim.statuses.size(), before);
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("系统蓝牙已关闭"));
    EXPECT_EQ(sim.radio->connectAttempts, attempts);
    EXPECT_TRUE(sim.choices.back().isEmpty());

    sim.radio->setAdapterState(BleCentral::AdapterState::poweredOn);
    EXPECT_TRUE(sim.runUntilReady());
}

// The radio may complete a connection asked for just before an adapter change that the link
// heard after it: no attempt owns it, so the link lets it go instead of scanning for glasses
// that no longer advertise.
TEST(BleAdapter, AConnectionNoAttemptOwnsIsCancelled)
{
    SimulatedLink sim;
    sim.start();
    sim.loop.runUntilIdle();
    const auto deliver = sim.radio->onDiscovered;
    bool bounced = false;
    sim.radio->onDiscovered = [&, deliver](const BleCentral::Advertisement &ad) {
        if (!std::exchange(bounced, true)) {
            sim.radio->setAdapterState(BleCentral::AdapterState::resetting);
            sim.radio->setAdapterState(BleCentral::AdapterState::poweredOn);
        }
        deliver(ad);
    };
    ASSERT_TRUE(sim.runUntilReady(10));
    EXPECT_TRUE(bounced);
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("已连接 0001（session=s1）"));
    EXPECT_EQ(sim.callbacksOnWrongThread, 0);
}

// A powered-on state reported again changes nothing: a ready link stays ready and says so,
// a scan goes on without a second word.
TEST(BleAdapter, ARepeatedPoweredOnReportChangesNothing)
{
    for (const bool glassesAround : {true, false}) {
        SCOPED_TRACE(glassesAround ? "ready" : "scanning");
        SimulatedLink sim;
        sim.glasses->advertising = glassesAround;
        sim.start();
        if (glassesAround) {
            ASSERT_TRUE(sim.runUntilReady());
        }
        sim.loop.runFor(1);
        const QStringList statuses = sim.statusTexts();
        const qsizetype logs = sim.logs.size();
        sim.radio->reportAdapterStateAgain();
        sim.loop.runFor(5);
        EXPECT_EQ(sim.statusTexts(), statuses);
        EXPECT_EQ(sim.logs.size(), logs);
        EXPECT_EQ(sim.link->isReady(), glassesAround);
    }
}

// Only sendPresenterForward makes the main thread wait on the link's queue, and the link's
// queue never waits on anything.
TEST_F(BleLifecycle, OnlyThePresenterForwardWaitsAcrossThreads)
{
    SimulatedGlasses &other = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    // Started from the main queue, as are the calls below, so a wait is recorded as coming from
    // there.
    sim.loop.main().post([&] { sim.start(); });
    ASSERT_TRUE(sim.runUntilReady());
    int forwards = 0;
    // Calls the link's methods in one go from the main queue. Only the forward may add a recorded
    // wait, so a getter or send that begins to block will break the count at the end.
    sim.loop.main().post([&] {
        auto &link = *sim.link;
        link.sendPageState(PageState(2, 9, 0, 0, 0, 0, false, false), false);
        link.sendDisplaySettings(DisplaySettings::defaults());
        link.sendDirectorCue(QStringLiteral("慢一点"));
        link.sendPhoneDirectorCue(QStringLiteral("c0000001"), QStringLiteral("喝水"), [] {});
        link.syncScripts(3, {{1, QStringLiteral("一")}, {2, QStringLiteral("二")}}, 1, false);
        link.renameCurrentGlasses(QStringLiteral("讲台"));
        EXPECT_TRUE(link.sendPresenterForward(QStringLiteral("0badf00d"), QStringLiteral("next")));
        ++forwards;
        (void)link.isReady();
        (void)link.connectedFriendlyName();
        (void)link.connectedSerialFull();
        (void)link.connectedNickname();
    });
    // Gives the queued writes, the heartbeat and the session poll time to run, so waits made from
    // the link's own queue would be recorded too.
    sim.loop.runFor(10);
    // Traffic in the other direction: the link must hand a notification on without waiting for the
    // main thread.
    glasses.notify(QStringLiteral("next"));
    sim.loop.main().post([&] {
        sim.link->connect(other.identifier);
        sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    });
    sim.loop.runUntilIdle();
    sim.loop.main().post([&] {
        // After the rescan the link is down and the forward returns false. It still has to ask the
        // link's queue, so it counts as a wait as well.
        EXPECT_FALSE(sim.link->sendPresenterForward(QStringLiteral("0badf00e"), QStringLiteral("prev")));
        ++forwards;
    });
    sim.loop.runFor(20);

    // Two forwards, two waits: one while ready and one after the disconnect. Any further entry
    // means another call has started to block.
    ASSERT_EQ(sim.loop.waits().size(), static_cast<size_t>(forwards));
    for (const auto &wait : sim.loop.waits()) {
        EXPECT_EQ(wait.from, QStringLiteral("main"));
        EXPECT_EQ(wait.to, SimulatedLink::linkLabel);
    }
    EXPECT_EQ(sim.callbacksOnWrongThread, 0);
}

} // namespace
