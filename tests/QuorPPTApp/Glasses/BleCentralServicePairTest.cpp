#include "support/Glasses/SimulatedLink.h"

#include <gtest/gtest.h>

namespace {

const QString pairKey = QStringLiteral("QuorLastGlassesPair");

QMap<QString, QString> pair(const QString &id, const QString &serial)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("serial"), serial}};
}

// Two pairs in the room: every scan hears `first` before `chosen`.
struct TwoPairs
{
    TwoPairs()
    {
        chosen.name = QStringLiteral("Halvo 9876");
        chosen.serial = QStringLiteral("SN-9876");
        chosen.sessionId = QStringLiteral("sB");
        chosen.manufacturerData = SimulatedGlasses::advertisedSerial("9876");
    }
    bool bothListed()
    {
        return sim.loop.runUntil([&] { return !sim.choices.empty() && sim.choices.back().size() == 2; }, 5);
    }
    // Ready on `first`, as on a first launch, then the user picks `chosen`.
    void pickChosen()
    {
        sim.start();
        ASSERT_TRUE(sim.runUntilReady());
        ASSERT_EQ(first.state(), BleCentral::PeripheralState::connected);
        ASSERT_TRUE(bothListed());
        sim.link->connect(chosen.identifier);
        ASSERT_TRUE(sim.runUntilReady());
        ASSERT_EQ(chosen.state(), BleCentral::PeripheralState::connected);
    }

    SimulatedLink sim;
    SimulatedGlasses &first = *sim.glasses;
    SimulatedGlasses &chosen = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
};

// The pair the user chose is the one the link goes back to, whoever else is heard first:
// nothing of the talk reaches the other pair.
TEST(BlePair, TheChosenPairIsTakenBackNotTheOneHeardFirst)
{
    using Drop = std::function<void(TwoPairs &)>;
    const std::vector<std::pair<const char *, Drop>> rows = {
        {"it drops", [](TwoPairs &t) { t.chosen.dropConnection(); }},
        {"it restarts", [](TwoPairs &t) { t.chosen.restart(QStringLiteral("sB2")); }},
        {"a rescan", [](TwoPairs &t) { t.sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…")); }},
        {"Bluetooth off and on",
         [](TwoPairs &t) {
             t.sim.radio->setAdapterState(BleCentral::AdapterState::poweredOff);
             t.sim.loop.runFor(1);
             t.sim.radio->setAdapterState(BleCentral::AdapterState::poweredOn);
         }},
    };
    for (const auto &[name, drop] : rows) {
        SCOPED_TRACE(name);
        TwoPairs t;
        t.pickChosen();
        // Picked again while connected: nothing changes, nor what is known of its serial.
        const size_t statuses = t.sim.statuses.size();
        t.sim.link->connect(t.chosen.identifier);
        t.sim.loop.runUntilIdle();
        EXPECT_EQ(t.sim.statuses.size(), statuses);
        EXPECT_EQ(t.sim.settings.textMap(pairKey), pair(t.chosen.identifier, QStringLiteral("SN-9876")));
        const size_t firstWrites = t.first.writes.size();

        drop(t);
        ASSERT_TRUE(t.sim.loop.runUntil([&] { return !t.sim.link->isReady(); }, 5));
        ASSERT_TRUE(t.sim.runUntilReady(5));
        t.sim.loop.runFor(10);
        EXPECT_TRUE(t.sim.link->isReady());
        EXPECT_EQ(t.chosen.state(), BleCentral::PeripheralState::connected);
        EXPECT_EQ(t.first.state(), BleCentral::PeripheralState::disconnected);
        EXPECT_EQ(t.first.writes.size(), firstWrites);
        EXPECT_EQ(t.sim.settings.textMap(pairKey), pair(t.chosen.identifier, QStringLiteral("SN-9876")));
    }
}

// A pair taken while the chosen one is away stands in for it and no longer: the chosen pair
// is still the one the link goes back to, now and at the next launch.
TEST(BlePair, APairTakenWhileTheChosenOneIsAwayDoesNotReplaceIt)
{
    const QMap<QString, QString> chosenPair = pair(QStringLiteral("AA:BB:CC:00:00:02"), QStringLiteral("SN-9876"));
    TwoPairs t;
    t.pickChosen();
    ASSERT_EQ(t.sim.settings.textMap(pairKey), chosenPair);

    // Away 15 seconds: unheard a whole scan window, so the other pair is taken meanwhile.
    t.chosen.inRange = false;
    t.chosen.dropConnection();
    ASSERT_TRUE(t.sim.loop.runUntil([&] { return !t.sim.link->isReady(); }, 5));
    const double away = t.sim.now();
    ASSERT_TRUE(t.sim.runUntilReady(BleCentralService::rememberedPairWindow + 5));
    EXPECT_EQ(t.first.state(), BleCentral::PeripheralState::connected);
    EXPECT_EQ(t.sim.settings.textMap(pairKey), chosenPair);
    t.sim.loop.runFor(15 - (t.sim.now() - away));
    t.chosen.inRange = true;

    // The stand-in drops: the chosen pair, back in the room, is taken again, not the stand-in
    // that is heard first.
    t.first.dropConnection();
    ASSERT_TRUE(t.sim.loop.runUntil([&] { return !t.sim.link->isReady(); }, 5));
    ASSERT_TRUE(t.sim.runUntilReady(5));
    EXPECT_EQ(t.chosen.state(), BleCentral::PeripheralState::connected);
    EXPECT_EQ(t.first.state(), BleCentral::PeripheralState::disconnected);
    EXPECT_EQ(t.sim.settings.textMap(pairKey), chosenPair);

    // The next launch prefers it too.
    TwoPairs later;
    later.sim.settings.setTextMap(pairKey, *t.sim.settings.textMap(pairKey));
    later.sim.start();
    ASSERT_TRUE(later.sim.runUntilReady(5));
    EXPECT_EQ(later.chosen.state(), BleCentral::PeripheralState::connected);
    EXPECT_TRUE(later.first.writes.empty());
}

// At launch the remembered pair is taken when heard; another only once the remembered one
// has gone unheard for a whole scan window.
TEST(BlePair, AtLaunchTheRememberedPairIsTakenWhenHeard)
{
    struct Row
    {
        const char *name;
        std::optional<QMap<QString, QString>> remembered;
        bool chosenAround;
        bool takesChosen;
        bool afterTheWindow;
        // What the pair heard first advertises after the company identifier; absent: nothing.
        std::optional<QByteArray> firstAdvertises;
    };
    const QMap<QString, QString> elsewhere = pair(QStringLiteral("11:22:33:44:55:66"), QStringLiteral("SN-9876"));
    const std::vector<Row> rows = {
        {"remembered by identifier", pair(QStringLiteral("AA:BB:CC:00:00:02"), QStringLiteral("SN-9876")), true, true, false,
         std::nullopt},
        {"remembered by the serial it advertises", elsewhere, true, true, false, std::nullopt},
        {"picked before its serial was known", pair(QStringLiteral("AA:BB:CC:00:00:02"), QStringLiteral("9876")), true,
         true, false, std::nullopt},
        {"nothing remembered", std::nullopt, true, false, false, std::nullopt},
        {"the remembered pair is not around", pair(QStringLiteral("AA:BB:CC:00:00:02"), QStringLiteral("SN-9876")), false,
         false, true, std::nullopt},
        // A stranger's pair whose padded suffix ends like the remembered serial is no match.
        {"another pair advertises the serial's last two characters", elsewhere, true, true, false, QByteArray("76  ")},
        {"another pair advertises the serial's last character", elsewhere, true, true, false, QByteArray("6\t\t\t")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TwoPairs t;
        if (row.remembered)
            t.sim.settings.setTextMap(pairKey, *row.remembered);
        if (row.firstAdvertises)
            t.first.manufacturerData = SimulatedGlasses::advertisedSerial(*row.firstAdvertises);
        t.chosen.advertising = row.chosenAround;
        t.sim.start();
        ASSERT_TRUE(t.sim.runUntilReady(20));
        SimulatedGlasses &taken = row.takesChosen ? t.chosen : t.first;
        SimulatedGlasses &left = row.takesChosen ? t.first : t.chosen;
        EXPECT_EQ(taken.state(), BleCentral::PeripheralState::connected);
        EXPECT_TRUE(left.writes.empty());

        ASSERT_GE(t.sim.statuses.size(), 2u);
        EXPECT_EQ(t.sim.statuses[0].text, QStringLiteral("蓝牙已就绪，正在搜索眼镜…"));
        EXPECT_TRUE(t.sim.statuses[1].text.startsWith(QStringLiteral("发现眼镜 ")));
        const double waited = t.sim.statuses[1].at - t.sim.statuses[0].at;
        if (row.afterTheWindow) {
            EXPECT_GE(waited, BleCentralService::rememberedPairWindow);
            EXPECT_LT(waited, BleCentralService::rememberedPairWindow + 1);
        } else {
            EXPECT_LT(waited, 1);
        }
        // The pair remembered stays so, under its identifier and whole serial, also where
        // another was taken while it was away; with none, the first pair connected to is.
        SimulatedGlasses &remembered = row.remembered ? t.chosen : t.first;
        EXPECT_EQ(t.sim.settings.textMap(pairKey), pair(remembered.identifier, remembered.serial));
    }
}

// While a switch is under way the console says which pair is being connected, never that
// the old one still is.
TEST(BlePair, ASwitchShowsThePairBeingConnectedUntilItIsReadyOrFails)
{
    using Fate = SimulatedGlasses::WriteFate;
    struct Row
    {
        const char *name;
        std::function<void(SimulatedGlasses &)> behave;
        QString end;
    };
    const std::vector<Row> rows = {
        {"it connects", [](SimulatedGlasses &) {}, QStringLiteral("已连接 9876（session=sB）")},
        {"its connection never completes", [](SimulatedGlasses &g) { g.stallConnection = true; },
         QStringLiteral("连接眼镜超时，正在重新搜索…")},
        {"it connects, then stalls",
         [](SimulatedGlasses &g) {
             g.writeFate = [](const SimulatedGlasses::Write &w) { return w.value.startsWith("C\n") ? Fate::drop() : Fate{}; };
         },
         QStringLiteral("蓝牙握手超时，正在重新连接…")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TwoPairs t;
        t.sim.start();
        ASSERT_TRUE(t.sim.runUntilReady());
        ASSERT_TRUE(t.bothListed());
        row.behave(t.chosen);
        const size_t before = t.sim.statuses.size();

        t.sim.link->connect(t.chosen.identifier);
        t.sim.loop.runUntilIdle();
        ASSERT_EQ(t.sim.statuses.size(), before + 1);
        EXPECT_FALSE(t.sim.statuses.back().connected);
        EXPECT_EQ(t.sim.statuses.back().text, QStringLiteral("正在连接 9876…"));
        ASSERT_TRUE(t.sim.runUntilStatus(row.end, 15));
        // Nothing claimed a connection on the way.
        for (size_t i = before; i + 1 < t.sim.statuses.size(); ++i)
            EXPECT_FALSE(t.sim.statuses[i].connected) << t.sim.statuses[i].text.toStdString();
        EXPECT_EQ(t.sim.statuses.back().connected, t.sim.link->isReady());
    }
}

} // namespace
