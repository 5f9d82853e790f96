#include "support/Glasses/SimulatedLink.h"

#include <gtest/gtest.h>

namespace {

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
    SimulatedLink sim;
    SimulatedGlasses &first = *sim.glasses;
    SimulatedGlasses &chosen = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
};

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
