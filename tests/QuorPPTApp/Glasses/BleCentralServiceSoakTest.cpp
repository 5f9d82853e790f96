#include "ScriptPacketizer.h"
#include "support/Fixtures/SampleDeck.h"
#include "support/Glasses/SimulatedLink.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// What the glasses took since their last handshake: what they hold now.
QList<QByteArray> sinceLastHandshake(const SimulatedGlasses &glasses, const QString &characteristic)
{
    qsizetype handshake = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(glasses.writes.size()); ++i) {
        if (glasses.writes[static_cast<size_t>(i)].value.startsWith("C\n"))
            handshake = i;
    }
    QList<QByteArray> values;
    for (size_t i = static_cast<size_t>(handshake + 1); i < glasses.writes.size(); ++i) {
        if (glasses.writes[i].characteristic == characteristic && glasses.writes[i].heldSince)
            values.append(glasses.writes[i].value);
    }
    return values;
}

// Thirty minutes of a talk with two pairs in the room, on glasses that take one request at a
// time, 50 ms each: a page turn every 20 seconds through a 120-page deck; early on the
// presenter picks the pair heard second; then five brightness sweeps, three disconnects, one
// restart of the glasses, a reset of the adapter, Bluetooth switched off, a lost permission
// and a repeated powered-on report, at seeded random moments. Afterwards the chosen pair is
// ready and holds the deck's page and every page's notes, the other pair got nothing after
// the pick, and once the adapter goes off nothing of the link is left scheduled.
TEST(BleSoak, ThirtyMinutesOfATalk)
{
    constexpr qint64 pages = 120;
    constexpr double talk = 30 * 60;
    const QMap<qint64, QString> deck = sampleDeck(pages, 200);
    PageState page(1, pages, 0, 0, 0, 0, false, false);
    DisplaySettings display = DisplaySettings::defaults();

    SimulatedLink sim;
    SimulatedGlasses &other = *sim.glasses; // heard first on every scan
    SimulatedGlasses &chosen = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    chosen.name = QStringLiteral("Halvo 9876");
    chosen.sessionId = QStringLiteral("sB");
    for (SimulatedGlasses *glasses : {&other, &chosen})
        glasses->ackDelay = 0.05;
    sim.makeLink();
    // The coordinator's part: on every connection the display settings, the page state
    // (forced) and the notes.
    const auto record = sim.link->onStatusChanged;
    sim.link->onStatusChanged = [&, record](bool connected, const QString &text) {
        record(connected, text);
        if (!connected)
            return;
        sim.link->sendDisplaySettings(display);
        sim.link->sendPageState(page, true);
        sim.link->syncScripts(pages, deck, page.page, false);
    };

    Scheduler &main = sim.loop.main();
    std::vector<TimerHandle> plan;
    TimerHandle turns = main.repeat(20, [&] {
        page.page = std::min(page.page + 1, pages);
        sim.link->sendPageState(page, false);
    });
    // What the other pair got up to the pick, counted on the link's queue once it is taken.
    std::optional<size_t> otherWrites;
    plan.push_back(main.postAfter(15, [&] {
        sim.link->connect(chosen.identifier);
        sim.queue->post([&] { otherWrites = other.writes.size(); });
    }));
    std::mt19937 random(13);
    std::uniform_real_distribution<double> moment(30, talk - 60);
    std::vector<TimerHandle> sweeps;
    for (int i = 0; i < 5; ++i) {
        plan.push_back(main.postAfter(moment(random), [&] {
            // Up to 100 and down to 10, a step every 30 ms, each value twice.
            const size_t sweep = sweeps.size();
            sweeps.push_back(main.repeat(0.03, [&, sweep, step = std::make_shared<int>(0)] {
                const int n = (*step)++ / 2;
                if (n > 180) {
                    sweeps[sweep].cancel();
                    return;
                }
                display.brightnessPercent = n <= 90 ? 10 + n : 190 - n;
                sim.link->sendDisplaySettings(display);
            }));
        }));
    }
    // The glasses can only end a connection they have: while there is none they wait a second.
    int drops = 0;
    std::function<void(bool restart)> drop = [&](bool restart) {
        if (chosen.state() != BleCentral::PeripheralState::connected) {
            plan.push_back(main.postAfter(1, [&, restart] { drop(restart); }));
            return;
        }
        if (restart)
            chosen.restart(QStringLiteral("sB2"));
        else
            chosen.dropConnection();
        ++drops;
    };
    for (const bool restart : {false, false, false, true})
        plan.push_back(main.postAfter(moment(random), [&, restart] { drop(restart); }));
    using State = BleCentral::AdapterState;
    for (const auto &change : {std::pair{State::resetting, 2.0}, {State::poweredOff, 5.0}, {State::unauthorized, 3.0}}) {
        plan.push_back(main.postAfter(moment(random), [&, change] {
            sim.radio->setAdapterState(change.first);
            plan.push_back(main.postAfter(change.second, [&] { sim.radio->setAdapterState(State::poweredOn); }));
        }));
    }
    plan.push_back(main.postAfter(moment(random), [&] { sim.radio->reportAdapterStateAgain(); }));

    sim.start();
    sim.loop.runFor(talk);
    turns.cancel();
    ASSERT_TRUE(sim.loop.runUntil(
        [&] { return sim.link->isReady() && sim.logs.last().startsWith(QStringLiteral("讲稿全量同步完成")); }, 120));
    sim.loop.runFor(5);

    EXPECT_EQ(drops, 4);
    EXPECT_EQ(page.page, 91);
    EXPECT_TRUE(sim.link->isReady());
    EXPECT_EQ(chosen.state(), BleCentral::PeripheralState::connected);
    EXPECT_EQ(chosen.pageState(), page);
    EXPECT_EQ(chosen.displaySettings(), display);
    EXPECT_EQ(ScriptPacketizer::reassemble(sinceLastHandshake(chosen, BleProtocol::scriptUUID)), deck);
    ASSERT_TRUE(otherWrites);
    EXPECT_EQ(other.writes.size(), *otherWrites);
    EXPECT_EQ(sim.statusTexts().count(QStringLiteral("眼镜已断开，正在重新搜索…")), 4); // three drops, one restart
    for (const char *text : {"等待蓝牙初始化…", "系统蓝牙已关闭", "缺少蓝牙权限，请在系统设置中授权"})
        EXPECT_TRUE(sim.statusTexts().contains(QString::fromUtf8(text))) << text;
    for (const QString &text : sim.statusTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("超时")) || text.contains(QStringLiteral("失败"))) << text.toStdString();
    EXPECT_EQ(sim.callbacksOnWrongThread, 0);

    sim.radio->setAdapterState(BleCentral::AdapterState::poweredOff);
    sim.loop.runFor(30);
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("系统蓝牙已关闭"));
    EXPECT_EQ(sim.loop.pendingCount(), 0u);
}

} // namespace
