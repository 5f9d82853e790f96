/*
 * Drives the simulated radio directly, without the link on top, and checks the behaviour the link
 * tests lean on: requests answered one at a time, a timeout for those left unanswered, refused
 * writes that leave no trace in what the glasses hold, and adapter changes. RadioRig opens a
 * central and turns its callbacks into events with times. A test usually connects, issues
 * requests, runs the virtual loop and compares the recorded events or the state of the glasses.
 */
#include "support/Glasses/SimulatedGlasses.h"
#include "support/Time/VirtualTime.h"

#include <gtest/gtest.h>

namespace {

using Fate = SimulatedGlasses::WriteFate;

// Every link test stands on the simulated radio: it must be no kinder than a real one.
// The radio driven as a central, recording what it reports.
struct RadioRig
{
    RadioRig()
    {
        central = radio->open();
        central->onStateChanged = [this](BleCentral::AdapterState state) { states.push_back(state); };
        central->onConnected = [this](const QString &) { record(QStringLiteral("connected")); };
        central->onFailedToConnect = [this](const QString &, const BleCentral::Error &error) {
            record(QStringLiteral("failed: ") + error.value_or(QString()));
        };
        central->onDisconnected = [this](const QString &, const BleCentral::Error &error) {
            record(QStringLiteral("disconnected: ") + error.value_or(QString()));
        };
        central->onValueUpdated = [this](const QString &, const QString &, const std::optional<QByteArray> &value,
                                         const BleCentral::Error &error) {
            // A value takes precedence; without one the error text is recorded in its place.
            record(QStringLiteral("read ") + (value ? QString::fromUtf8(*value) : error.value_or(QString())));
        };
        central->onWriteCompleted = [this](const QString &, const QString &, const BleCentral::Error &error) {
            record(QStringLiteral("written") + (error ? QStringLiteral(": ") + *error : QString()));
        };
        // Runs after the callbacks are set, so the adapter state reported on opening is recorded
        // as the first entry in states.
        loop.runUntilIdle();
    }
    void record(const QString &event) { events.push_back({loop.elapsed() - since, event}); }
    // Has to return void, because ASSERT_EQ leaves the function with a plain return. Clearing the
    // events removes "connected", so a test finds its own first event at index 0, timed from here.
    void connect()
    {
        central->connect(glasses->identifier);
        loop.runFor(0.1);
        ASSERT_EQ(glasses->state(), BleCentral::PeripheralState::connected);
        events.clear();
        since = loop.elapsed();
    }
    void write(const QString &characteristic, const QByteArray &value)
    {
        // Written with response, so each write occupies the connection until it is answered.
        central->writeValue(glasses->identifier, characteristic, value, BleCentral::WriteType::withResponse);
    }

    // The order matters: the queue is made by the loop, the radio runs on the queue and the
    // glasses belong to the radio. Destruction goes the other way round.
    VirtualTimeLoop loop;
    std::unique_ptr<VirtualScheduler> queue = loop.makeScheduler(QStringLiteral("com.quor.mivodrane.ble"));
    std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create(*queue);
    std::shared_ptr<SimulatedGlasses> glasses = radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:01"));
    std::shared_ptr<BleCentral> central;
    std::vector<BleCentral::AdapterState> states;
    std::vector<std::pair<double, QString>> events; // seconds since connected, what happened
    double since = 0;
};

TEST(SimulatedRadio, AReadWaitsBehindTheWriteInFlight)
{
    RadioRig t;
    t.connect();
    t.glasses->ackDelay = 0.1;
    t.write(BleProtocol::stateUUID, "3\n12\na0/0\n0\n0\nrun=0");
    // Issued at the same instant as the write, but it starts only when the write is answered at
    // 0.1 s and takes another 0.02 s, hence 0.12.
    t.central->readValue(t.glasses->identifier, BleProtocol::sessionUUID);
    t.loop.runFor(1);
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].second, QStringLiteral("written"));
    EXPECT_NEAR(t.events[0].first, 0.1, 1e-9);
    EXPECT_EQ(t.events[1].second, QStringLiteral("read s1|SN-0001"));
    EXPECT_NEAR(t.events[1].first, 0.12, 1e-9);
}

// A request the glasses never answer holds up the ones behind it until the ATT timeout ends
// the connection.
TEST(SimulatedRadio, AnUnansweredRequestEndsTheConnectionAtTheAttTimeout)
{
    struct Row
    {
        const char *name;
        std::function<void(RadioRig &)> ask;
    };
    // Three ways to leave a request open past the 30 s limit; an answer due after 40 s counts as
    // none.
    const std::vector<Row> rows = {
        {"a write dropped",
         [](RadioRig &t) {
             t.glasses->writeFate = [](const SimulatedGlasses::Write &) { return Fate::drop(); };
             t.write(BleProtocol::settingsUUID, "M\n");
         }},
        {"a write answered too late",
         [](RadioRig &t) {
             t.glasses->writeFate = [](const SimulatedGlasses::Write &) { return Fate::acknowledgeAfter(40); };
             t.write(BleProtocol::settingsUUID, "M\n");
         }},
        {"a session read unanswered",
         [](RadioRig &t) {
             t.glasses->answerSessionReads = false;
             t.central->readValue(t.glasses->identifier, BleProtocol::sessionUUID);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RadioRig t;
        t.connect();
        row.ask(t);
        // Cleared before time moves, yet the timeout is still expected, so the fate has to be
        // settled when the write is issued.
        t.glasses->writeFate = nullptr;
        // This read would be answered on a free connection; here it has to stay stuck behind the
        // open request.
        t.central->readValue(t.glasses->identifier, BleProtocol::displaySnapshotUUID);
        t.loop.runFor(29.9);
        EXPECT_TRUE(t.events.empty());
        t.loop.runFor(1);
        // The disconnection is the only report: neither the open request nor the read behind it
        // gets a completion of its own.
        ASSERT_EQ(t.events.size(), 1u);
        EXPECT_EQ(t.events[0].second, QStringLiteral("disconnected: The connection has timed out unexpectedly."));
        EXPECT_NEAR(t.events[0].first, 30 + t.glasses->latency, 1e-9);
    }
}

TEST(SimulatedRadio, RefusedWritesAreNotHeld)
{
    RadioRig t;
    t.connect();
    int writes = 0;
    // Lets the first three writes through, one each for page state, settings and notes, and
    // refuses the second round.
    t.glasses->writeFate = [&](const SimulatedGlasses::Write &) { return ++writes > 3 ? Fate::refuse() : Fate{}; };
    t.write(BleProtocol::stateUUID, "2\n5\na0/0\n0\n0\nrun=0");
    t.write(BleProtocol::settingsUUID, DisplaySettings::defaults().encode());
    t.write(BleProtocol::scriptUUID, "#S1,0,1\n一");
    t.write(BleProtocol::stateUUID, "3\n5\na0/0\n0\n0\nrun=0");
    DisplaySettings brighter = DisplaySettings::defaults();
    brighter.brightnessPercent = 90;
    t.write(BleProtocol::settingsUUID, brighter.encode());
    t.write(BleProtocol::scriptUUID, "#S2,0,1\n二");
    t.loop.runFor(1);

    // Arrival and holding are separate: a refused frame is still listed as received, but the
    // values below come from the accepted round.
    EXPECT_EQ(t.glasses->pageStateFrames().size(), 2); // both arrived
    EXPECT_EQ(t.glasses->pageState(), PageState(2, 5, 0, 0, 0, 0, false, false));
    EXPECT_EQ(t.glasses->displaySettings(), DisplaySettings::defaults());
    EXPECT_EQ(t.glasses->notes(), (QMap<qint64, QString>{{1, QStringLiteral("一")}}));
}

TEST(SimulatedRadio, NoConnectionWhileTheAdapterIsOff)
{
    RadioRig t;
    t.radio->setAdapterState(BleCentral::AdapterState::poweredOff);
    // Calls the central itself, because the rig's connect() asserts that a connection comes about.
    t.central->connect(t.glasses->identifier);
    t.loop.runFor(1);
    t.radio->setAdapterState(BleCentral::AdapterState::poweredOn);
    // The failed attempt is not taken up again when the adapter comes back: five more seconds
    // bring no event.
    t.loop.runFor(5);
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].second, QStringLiteral("failed: Bluetooth is not powered on."));
    EXPECT_EQ(t.glasses->state(), BleCentral::PeripheralState::disconnected);
}

TEST(SimulatedRadio, TheAdapterStateIsReportedWhenItChanges)
{
    RadioRig t;
    using State = BleCentral::AdapterState;
    // Five calls, but the first and third repeat the current state and are not reported. The
    // leading poweredOn in the expected list is the one from opening the central.
    for (const State state : {State::poweredOn, State::poweredOff, State::poweredOff, State::resetting, State::poweredOn})
        t.radio->setAdapterState(state);
    t.loop.runFor(1);
    EXPECT_EQ(t.states, (std::vector<State>{State::poweredOn, State::poweredOff, State::resetting, State::poweredOn}));
    // Unless a test asks for a repeat, as some stacks send one.
    t.radio->reportAdapterStateAgain();
    t.loop.runFor(1);
    EXPECT_EQ(t.states.size(), 5u);
    EXPECT_EQ(t.states.back(), State::poweredOn);
}

} // namespace
