/*
 * Sends through the glasses link to simulated glasses in virtual time and checks the frames that
 * arrive, the log lines and the statuses. Tests on the BleWrites fixture begin with a ready link
 * in session s1; the others build a SimulatedLink themselves, because they change the glasses
 * before the link starts or need a fresh link for each row. Virtual time passes only while the
 * loop runs, so calls made back to back share one instant. The lists of received frames keep
 * growing across reconnections, which is why expected counts add up within a test.
 */
#include "ScriptPacketizer.h"
#include "support/Fixtures/SampleDeck.h"
#include "support/Glasses/SimulatedLink.h"

#include <gtest/gtest.h>

namespace {

using Fate = SimulatedGlasses::WriteFate;

// The pages of the notes frames in the order their first chunk went out.
QList<qint64> pagesInOrder(const QList<QByteArray> &frames)
{
    QList<qint64> pages;
    for (const QByteArray &frame : frames) {
        // Cuts the header out between "#S" and the line feed: in "#S12,0,3\n" the line feed is at
        // 8, so mid(2, 6) gives "12,0,3", which is page 12, chunk 0.
        const QList<QByteArray> header = frame.mid(2, frame.indexOf('\n') - 2).split(',');
        // Only chunk 0 adds its page, so a page split over several frames counts once, while a
        // page delivered a second time is listed again.
        if (header.value(1) == "0")
            pages.append(header.value(0).toLongLong());
    }
    return pages;
}

// Takes the expected number of frames from the packetizer itself, so the tests need no literal
// counts for the sample deck. The budget has to be the chunk size the link uses, which the link
// logs as "chunk=180B" at the default write length.
qsizetype framesOf(const QMap<qint64, QString> &notes, qint64 budget)
{
    qsizetype count = 0;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        count += ScriptPacketizer::packetize(it.key(), it.value(), budget).size();
    return count;
}

class BleWrites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim.start();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a link that
        // never became ready.
        ASSERT_TRUE(sim.runUntilReady());
    }
    // Waits for one more completion than the log holds at the time of the call, so it also works
    // for a second delivery in the same session. Call it while the delivery is still under way: a
    // completion already logged is part of the starting count and would not end the wait.
    bool runUntilDelivered(double maxSeconds = 60)
    {
        const qsizetype before = sim.logs.count(completed);
        return sim.loop.runUntil([&] { return sim.logs.count(completed) > before; }, maxSeconds);
    }

    // Names session s1, so runUntilDelivered never sees a delivery that completes in another
    // session.
    const QString completed = QStringLiteral("讲稿全量同步完成 (session=s1)");
    SimulatedLink sim;
    // Must stay declared after sim, because members are initialised in declaration order and this
    // reference is taken from it.
    SimulatedGlasses &glasses = *sim.glasses;
};

TEST_F(BleWrites, PageStateIsSkippedWhenUnchangedUnlessForced)
{
    const PageState page3(3, 12, 0, 0, 1, 0, false, false);
    sim.link->sendPageState(page3, false);
    sim.link->sendPageState(page3, false);
    sim.loop.runFor(0.1);
    // Two equal sends in a row leave one frame: the second is held back as unchanged.
    ASSERT_EQ(glasses.pageStateFrames().size(), 1);
    EXPECT_EQ(glasses.pageStateFrames().first(), QByteArray("3\n12\na0/0\n1\n0\nrun=0"));

    sim.link->sendPageState(page3, true);
    sim.loop.runUntilIdle();
    sim.presenting = true; // the same state with a show running is another frame
    sim.link->sendPageState(page3, false);
    sim.loop.runFor(0.1);
    // Three frames so far: the first, the forced repeat and the one with run=1. The PageState
    // passed in was the same each time, so the comparison has to include the presenting flag.
    ASSERT_EQ(glasses.pageStateFrames().size(), 3);
    EXPECT_TRUE(glasses.pageStateFrames().last().endsWith("run=1"));

    // After a reconnection the first frame goes out even when equal to the last one.
    glasses.dropConnection();
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));
    sim.link->sendPageState(page3, false); // not ready: dropped
    ASSERT_TRUE(sim.runUntilReady());
    // The state sent while disconnected was neither written nor kept for later, so becoming ready
    // adds no frame.
    EXPECT_EQ(glasses.pageStateFrames().size(), 3);
    sim.link->sendPageState(page3, false);
    sim.link->sendPageState(PageState(3, 12, 0, 0, 0, 0, true, false), false);
    sim.loop.runFor(0.1);
    // Both sends count: page3 although it equals the last frame before the drop, and the paused
    // state because it differs from page3.
    ASSERT_EQ(glasses.pageStateFrames().size(), 5);
    EXPECT_EQ(glasses.pageState(), PageState(0, 0, 0, 0, 0, 0, true, false)); // "P": paused, capability announced
}

// The coordinator sends the page it shows every 0.4 s, unforced: a frame the glasses refused
// goes out again with the next one, and once they hold it, no more.
TEST_F(BleWrites, APageStateTheGlassesRefusedIsSentAgain)
{
    int pageWrites = 0;
    glasses.writeFate = [&](const SimulatedGlasses::Write &w) {
        // The counter stands behind the characteristic test, so writes to other characteristics do
        // not use up the one refusal.
        return w.characteristic == BleProtocol::stateUUID && ++pageWrites == 1 ? Fate::refuse() : Fate{};
    };
    const PageState page(4, 12, 0, 0, 0, 0, false, false);
    TimerHandle tick = sim.loop.main().repeat(0.4, [&] { sim.link->sendPageState(page, false); });
    // Some fifty ticks pass in 20 seconds, so a link that kept repeating a state the glasses hold
    // would show far more than two frames.
    sim.loop.runFor(20);
    EXPECT_EQ(glasses.pageState(), page);
    EXPECT_EQ(glasses.pageStateFrames().size(), 2);
    EXPECT_TRUE(sim.link->isReady());
}

TEST_F(BleWrites, DirectorCueWritesOrLogsWhyNot)
{
    // An empty text is not ignored: it goes out as a bare "M\n" and gets its own log line as a
    // clear command.
    sim.link->sendDirectorCue(QString());
    sim.link->sendDirectorCue(QStringLiteral("慢一点"));
    sim.loop.runFor(0.1);
    EXPECT_EQ(glasses.settingsFrames(QStringLiteral("M")), (QList<QByteArray>{"M\n", "M\n慢一点"}));
    EXPECT_EQ(sim.logs.mid(sim.logs.size() - 2),
              (QStringList{QStringLiteral("已提交纸条清除指令"), QStringLiteral("导播纸条已提交蓝牙发送")}));

    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    // No loop run separates this call from the disconnect, so the cue must already find the link
    // unconnected instead of slipping out on the old connection.
    sim.link->sendDirectorCue(QStringLiteral("还在吗"));
    sim.loop.runUntilIdle();
    EXPECT_EQ(sim.logs.last(), QStringLiteral("未连接眼镜，无法发送导播纸条指令"));
    EXPECT_EQ(glasses.settingsFrames(QStringLiteral("M")).size(), 2);
}

TEST_F(BleWrites, PhoneCueMustFitTheWriteLengthInBytes)
{
    // Lowered after the handshake, so the cue has to be measured against the length in force when
    // it is sent.
    glasses.maximumWriteLength = 40;
    const QString id = QStringLiteral("c0000001"); // "D", LF, 8, LF: 11 bytes before the text
    struct Row
    {
        QString text;
        bool written;
    };
    // With 40 bytes allowed and 11 taken, 29 remain for the text. 29 letters fill the write
    // exactly and 30 make 41. Each 喝 takes three bytes in UTF-8, so ten of them also make 41
    // although they are only ten characters.
    const std::vector<Row> rows = {
        {QString(29, u'x'), true},
        {QString(30, u'x'), false},
        {QString(9, u'喝') + u'!' + u'!', true}, // 27 + 2 bytes in 11 characters
        {QString(10, u'喝'), false},             // 30 bytes in 10 characters
        {QString(), true},                         // clears the cue shown
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        int failures = 0;
        // The frames of earlier rows stay in the list, so each row compares with the count it
        // started from.
        const qsizetype before = glasses.settingsFrames(QStringLiteral("D")).size();
        // The callback reports failure only: it runs once, on the main scheduler, when the cue is
        // not written, and stays silent when it is. It refers to a local of this loop pass, so the
        // loop has to run before the pass ends.
        sim.link->sendPhoneDirectorCue(id, row.text, [&] {
            EXPECT_TRUE(sim.loop.main().isCurrent());
            ++failures;
        });
        sim.loop.runFor(0.1);
        EXPECT_EQ(failures, row.written ? 0 : 1);
        const QList<QByteArray> frames = glasses.settingsFrames(QStringLiteral("D"));
        ASSERT_EQ(frames.size(), before + (row.written ? 1 : 0));
        if (row.written) {
            EXPECT_EQ(frames.last(), "D\nc0000001\n" + row.text.toUtf8());
        }
    }

    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    int failures = 0;
    // A missing connection is reported through the same callback as a text that is too long.
    sim.link->sendPhoneDirectorCue(id, QStringLiteral("x"), [&] { ++failures; });
    sim.loop.runUntilIdle();
    EXPECT_EQ(failures, 1);
}

// Unlike the phone cue, the answer is the return value and is there before the loop runs again.
TEST_F(BleWrites, PresenterForwardReportsWhetherItWasWritten)
{
    EXPECT_TRUE(sim.link->sendPresenterForward(QStringLiteral("0badf00d"), QStringLiteral("next")));
    sim.loop.runFor(0.1); // behind the snapshot read of the handshake
    EXPECT_EQ(glasses.settingsFrames(QStringLiteral("R")), QList<QByteArray>{"R\nid=0badf00d\na=next"});

    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    // Lets the disconnect take effect first, since the next call has to answer on the spot.
    sim.loop.runUntilIdle();
    EXPECT_FALSE(sim.link->sendPresenterForward(QStringLiteral("0badf00e"), QStringLiteral("prev")));
    // Connected again but before the handshake is acknowledged: still no.
    glasses.writeFate = [](const SimulatedGlasses::Write &w) { return w.value.startsWith("C\n") ? Fate::drop() : Fate{}; };
    // The count includes the handshake from SetUp, so two means that the new connection has sent
    // its own, which the hook above leaves unanswered.
    ASSERT_TRUE(sim.loop.runUntil([&] { return glasses.handshakes().size() == 2; }, 5));
    EXPECT_FALSE(sim.link->sendPresenterForward(QStringLiteral("0badf00f"), QStringLiteral("prev")));
    // Neither refused command was kept: the only frame is the one sent while the link was ready.
    EXPECT_EQ(glasses.settingsFrames(QStringLiteral("R")).size(), 1);
}

TEST_F(BleWrites, DisplaySettingsAreWrittenWhole)
{
    // Three fields differ from the defaults, so a field lost on the way to the glasses would make
    // the comparison fail.
    DisplaySettings settings = DisplaySettings::defaults();
    settings.brightnessPercent = 70;
    settings.gazeOffset = QStringLiteral("bottom");
    settings.presenting = true;
    sim.link->sendDisplaySettings(settings);
    sim.loop.runFor(0.1);
    EXPECT_EQ(glasses.displaySettings(), settings);
}

// The display frames the glasses got, as brightness values.
QList<qint64> brightnessWritten(const SimulatedGlasses &glasses)
{
    QList<qint64> values;
    for (const QByteArray &frame : glasses.received(BleProtocol::settingsUUID)) {
        // Cue and presenter frames share this characteristic, so only those starting with "b=" are
        // parsed; a frame that does not parse is left out as well.
        if (const auto settings = frame.startsWith("b=") ? DisplaySettings::parse(QString::fromUtf8(frame)) : std::nullopt)
            values.append(settings->brightnessPercent);
    }
    return values;
}

// Everything but the brightness stays at its default, so two of these settings are equal exactly
// when their brightness is.
DisplaySettings withBrightness(qint64 brightness)
{
    DisplaySettings settings = DisplaySettings::defaults();
    settings.brightnessPercent = brightness;
    return settings;
}

// One display write in flight; behind it only the newest value, and never the value the
// glasses already hold.
TEST_F(BleWrites, DisplaySettingsCoalesceWhileOneIsInFlight)
{
    glasses.ackDelay = 0.1;
    // 20 is written at once and stays in flight for 0.1 s. Meanwhile 30 is replaced by 40 before
    // it can go out, and the second 40 adds nothing.
    for (const qint64 b : {20, 30, 40, 40})
        sim.link->sendDisplaySettings(withBrightness(b));
    sim.loop.runFor(0.05);
    EXPECT_EQ(brightnessWritten(glasses), QList<qint64>{20});
    sim.loop.runFor(0.3);
    EXPECT_EQ(brightnessWritten(glasses), (QList<qint64>{20, 40}));

    // Back to the value in flight before it is answered: nothing new to write.
    sim.link->sendDisplaySettings(withBrightness(50));
    // 60 waits behind the 50 in flight, and the next 50 takes it back: once 50 is acknowledged the
    // glasses hold the wanted value and 60 is never written.
    sim.link->sendDisplaySettings(withBrightness(60));
    sim.link->sendDisplaySettings(withBrightness(50));
    sim.loop.runFor(0.3);
    // Nothing is in flight by now; this one is held back because 50 was the last value
    // acknowledged.
    sim.link->sendDisplaySettings(withBrightness(50));
    sim.loop.runFor(0.3);
    EXPECT_EQ(brightnessWritten(glasses), (QList<qint64>{20, 40, 50}));

    // The glasses changed their settings themselves: the same value is theirs no more.
    glasses.notify(QStringLiteral("cfg:80,100,b,001"));
    // The notification has to be handled before the next send, or 50 would still count as the
    // value the glasses hold.
    sim.loop.runFor(0.1);
    sim.link->sendDisplaySettings(withBrightness(50));
    sim.loop.runFor(0.3);
    EXPECT_EQ(brightnessWritten(glasses), (QList<qint64>{20, 40, 50, 50}));

    // A new connection starts afresh.
    glasses.dropConnection();
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));
    ASSERT_TRUE(sim.runUntilReady());
    sim.link->sendDisplaySettings(withBrightness(50));
    sim.loop.runFor(0.3);

    EXPECT_EQ(brightnessWritten(glasses), (QList<qint64>{20, 40, 50, 50, 50}));
}

// 200 slider steps while a deck's notes go out, each value sent twice as a held key repeats
// it, on a link that carries one write at a time.
TEST_F(BleWrites, SliderStepsDuringANotesDeliveryNeitherStarveNorRestartIt)
{
    // The slider asks every 20 ms but a write takes 50 ms, so display values come in faster than
    // the link could carry them even without notes.
    glasses.ackDelay = 0.05;
    const QMap<qint64, QString> deck = sampleDeck(120, 200);
    sim.link->syncScripts(120, deck, 1, false);
    int step = 0;
    TimerHandle slider = sim.loop.main().repeat(0.02, [&] {
        // Halving the step sends each value twice and the modulo wraps it: steps 0 and 1 give 10,
        // steps 180 and 181 give 100, steps 182 and 183 give 10 again. All 400 steps take 8
        // seconds, and the check of the last value relies on the delivery lasting longer than
        // that.
        if (step < 400)
            sim.link->sendDisplaySettings(withBrightness(10 + (step++ / 2) % 91));
    });
    ASSERT_TRUE(runUntilDelivered(120));
    slider.cancel();
    // Gives a value still waiting when the slider stops the time to go out.
    sim.loop.runFor(1);

    EXPECT_TRUE(sim.link->isReady());
    // A notes frame kept waiting behind display writes must not run into its write timeout, which
    // would drop the link.
    EXPECT_FALSE(sim.statusTexts().contains(QStringLiteral("讲稿写入超时，正在重新连接…")));
    EXPECT_EQ(glasses.scriptFrames().size(), framesOf(deck, 180)); // delivered once, never restarted
    EXPECT_EQ(glasses.notes(), deck);
    const QList<qint64> written = brightnessWritten(glasses);
    ASSERT_FALSE(written.isEmpty());
    // 399 / 2 is 199, and 199 % 91 is 17, so the last value is 27.
    EXPECT_EQ(written.last(), 10 + (399 / 2) % 91); // the glasses hold the slider's last value
    // 400 sends in pairs make 200 different steps, so more writes than that would mean a repeated
    // value went out.
    EXPECT_LE(written.size(), 200);
    for (qsizetype i = 1; i < written.size(); ++i)
        EXPECT_NE(written[i], written[i - 1]);
}

// While notes go out the display writes keep to their slots, but a value that waits for one
// goes out with it, long before the delivery ends.
TEST_F(BleWrites, DuringANotesDeliveryTheNewestDisplayValueGoesOutInTheNextSlot)
{
    glasses.ackDelay = 0.03;
    sim.link->syncScripts(120, sampleDeck(120, 200), 1, false);
    // Lets the delivery get going, so that the display values meet notes frames already on their
    // way.
    sim.loop.runFor(1);
    sim.link->sendDisplaySettings(withBrightness(40)); // the first of a while: at once
    sim.link->sendDisplaySettings(withBrightness(55));
    sim.link->sendDisplaySettings(withBrightness(70)); // the newest waits for the next slot
    // Covers one pace interval, the acknowledgement of a notes frame that may be in flight, that
    // of the display write itself, and a small margin.
    sim.loop.runFor(BleCentralService::displayPace + 2 * glasses.ackDelay + 0.01);
    EXPECT_EQ(brightnessWritten(glasses), (QList<qint64>{40, 70}));
    ASSERT_TRUE(glasses.displaySettings());
    EXPECT_EQ(glasses.displaySettings()->brightnessPercent, 70);
    EXPECT_FALSE(sim.logs.contains(completed)); // the notes are still on their way
    ASSERT_TRUE(runUntilDelivered());
    // Still the same two writes: 55 was replaced while it waited, and the end of the delivery does
    // not send 70 again.
    EXPECT_EQ(brightnessWritten(glasses), (QList<qint64>{40, 70}));
}

// What reaches onDisplaySnapshot when something happens between the handshake and the
// answer to the A009 read.
TEST(BleSnapshots, TheNewestSettingsWinOverTheA009Value)
{
    const QString stored = QStringLiteral("cfg:60,120,c,110");
    const QString fresh = QStringLiteral("cfg:80,100,b,001");
    struct Row
    {
        const char *name;
        std::function<void(SimulatedLink &)> meanwhile;
        std::vector<QString> delivered;
    };
    // An A009 answer counts only while nothing newer is known. Settings written by the app or a
    // valid notification make it stale; a notification that cannot be parsed changes nothing, so
    // the stored value is still delivered.
    const std::vector<Row> rows = {
        {"nothing", [](SimulatedLink &) {}, {stored}},
        {"settings written", [](SimulatedLink &s) { s.link->sendDisplaySettings(DisplaySettings::defaults()); }, {}},
        {"a valid cfg: notification", [&](SimulatedLink &s) { s.glasses->notify(fresh); }, {fresh}},
        {"a malformed cfg: notification", [](SimulatedLink &s) { s.glasses->notify(QStringLiteral("cfg:9,120,c,000")); },
         {stored}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SimulatedLink sim;
        sim.glasses->latency = 0.5; // the A009 answer comes half a second after the handshake
        sim.start();
        ASSERT_TRUE(sim.runUntilReady());
        row.meanwhile(sim);
        // Long enough for the A009 answer to arrive in each row, so a missing snapshot was
        // discarded and is not merely late.
        sim.loop.runFor(2);
        std::vector<DisplaySettings> expected;
        for (const QString &text : row.delivered)
            expected.push_back(*DisplaySettings::parseSnapshot(text));
        EXPECT_EQ(sim.snapshots, expected);
        // A "cfg:" text must not surface as a key action either, not even the malformed one.
        EXPECT_TRUE(sim.actions.empty());
    }
}

TEST(BleKeyChannel, NotificationsBeforeTheHandshakeAreDropped)
{
    SimulatedLink sim;
    // Set before the start, because the handshake goes out as soon as the link connects. The late
    // acknowledgement opens a window of one second in which the glasses are connected but not
    // ready.
    sim.glasses->writeFate = [](const SimulatedGlasses::Write &w) {
        return w.value.startsWith("C\n") ? Fate::acknowledgeAfter(1) : Fate{};
    };
    sim.start();
    ASSERT_TRUE(sim.loop.runUntil([&] { return sim.glasses->handshakes().size() == 1; }, 5));
    sim.glasses->notify(QStringLiteral("next"));
    sim.glasses->notify(QStringLiteral("cfg:80,100,b,001"));
    ASSERT_TRUE(sim.runUntilReady());
    // The early "next" is gone for good: becoming ready does not replay it.
    EXPECT_TRUE(sim.actions.empty());

    // The texts cover a plain key, a number with spaces around it that must be trimmed, an
    // acknowledgement with its number, and an unknown command that is passed on with its text
    // intact.
    for (const char *text : {"prev", " goto:3 ", "ack:script:4", "vol:30"})
        sim.glasses->notify(QString::fromUtf8(text));
    sim.loop.runFor(0.1);
    EXPECT_EQ(sim.actions, (std::vector<GlassesAction>{GlassesAction::prev(), GlassesAction::gotoSlide(3),
                                                       {GlassesAction::AckScript{4}},
                                                       {GlassesAction::Unknown{QStringLiteral("vol:30")}}}));
    // The A009 value arrived after the handshake; the early "cfg:" did not count.
    EXPECT_EQ(sim.snapshots.size(), 1u);
}

TEST(BleNotesOrder, CurrentPageThenNextThenTheRest)
{
    struct Row
    {
        qint64 total;
        qint64 current;
        QList<qint64> pages;
    };
    // Page 10 of 10 has no next page, so the rest follows from 1. A current page outside the deck,
    // 0 or 11 here, gets no precedence and the order is simply ascending.
    const std::vector<Row> rows = {
        {10, 4, {4, 5, 1, 2, 3, 6, 7, 8, 9, 10}},
        {10, 10, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {10, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {0, 0, {1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.total << " pages, current " << row.current);
        SimulatedLink sim;
        sim.start();
        ASSERT_TRUE(sim.runUntilReady());
        // The deck has at least one page even when the total is 0. That row shows that the pages
        // sent come from the notes, while the log line prints the total as it was passed.
        const QMap<qint64, QString> notes = sampleDeck(std::max<qint64>(row.total, 1), 30);
        sim.link->syncScripts(row.total, notes, row.current, false);
        ASSERT_TRUE(sim.loop.runUntil(
            [&] { return sim.logs.contains(QStringLiteral("讲稿全量同步完成 (session=s1)")); }, 10));
        EXPECT_EQ(pagesInOrder(sim.glasses->scriptFrames()), row.pages);
        EXPECT_TRUE(sim.logs.contains(QStringLiteral("讲稿可靠同步已入队，共 %1 页 / %2 帧 (chunk=180B)")
                                          .arg(row.total)
                                          .arg(sim.glasses->scriptFrames().size())));
    }
}

// A deck's notes arrive whole, whatever the write length.
TEST(BleNotesDelivery, A120PageDeckArrivesExactly)
{
    const QMap<qint64, QString> deck = sampleDeck(120, 200);
    for (const qint64 writeLength : {512, 100, 20}) {
        SCOPED_TRACE(writeLength);
        SimulatedLink sim;
        sim.glasses->maximumWriteLength = writeLength;
        sim.start();
        ASSERT_TRUE(sim.runUntilReady());
        sim.link->syncScripts(120, deck, 37, false);
        ASSERT_TRUE(sim.loop.runUntil(
            [&] { return sim.logs.contains(QStringLiteral("讲稿全量同步完成 (session=s1)")); }, 600));
        EXPECT_EQ(sim.glasses->notes(), deck);
        // Derived from the write length as the link must do it, so the frame count also proves
        // which chunk size was used.
        const qint64 budget = ScriptPacketizer::computeMaxChunkBytes(writeLength);
        EXPECT_EQ(sim.glasses->scriptFrames().size(), framesOf(deck, budget));
        // For 512 and 100 the write length is the bound; for 20 it is 36 bytes.
        for (const QByteArray &frame : sim.glasses->scriptFrames())
            EXPECT_LE(frame.size(), std::max<qint64>(writeLength, 36));
        // One frame in flight: each written only after the previous one was acknowledged.
        double previous = -1;
        for (const auto &write : sim.glasses->writes) {
            if (write.characteristic != BleProtocol::scriptUUID)
                continue;
            // The start value of -1 lets the first frame pass, and the tiny tolerance absorbs
            // rounding when times are subtracted.
            EXPECT_GE(sim.at(write.at) - previous, sim.glasses->ackDelay - 1e-9);
            previous = sim.at(write.at);
        }
    }
}

TEST_F(BleWrites, AnUnchangedDeckIsNotResentInTheSameSession)
{
    const QMap<qint64, QString> deck = sampleDeck(6, 100);
    const qsizetype deckFrames = framesOf(deck, 180);
    sim.link->syncScripts(6, deck, 1, false);
    ASSERT_TRUE(runUntilDelivered());
    // Only the current page differs, and that alone is no reason to send the notes again.
    sim.link->syncScripts(6, deck, 2, false);
    sim.loop.runFor(2);
    EXPECT_EQ(glasses.scriptFrames().size(), deckFrames);

    sim.link->syncScripts(6, deck, 1, true); // forced
    ASSERT_TRUE(runUntilDelivered());
    EXPECT_EQ(glasses.scriptFrames().size(), 2 * deckFrames);

    // The glasses restart: a new session gets the whole deck again.
    glasses.restart(QStringLiteral("s2"));
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));
    ASSERT_TRUE(sim.runUntilReady());
    sim.link->syncScripts(6, deck, 1, false);
    // The fixture's helper waits for the s1 line, so the completion in s2 needs its own condition.
    ASSERT_TRUE(sim.loop.runUntil([&] { return sim.logs.contains(QStringLiteral("讲稿全量同步完成 (session=s2)")); }, 10));
    EXPECT_EQ(glasses.scriptFrames().size(), 3 * deckFrames);
}

TEST_F(BleWrites, SameDeckKeepsItsDeliveryAndANewDeckReplacesTheWaitingFrames)
{
    glasses.ackDelay = 0.1;
    const QMap<qint64, QString> first = sampleDeck(20, 100);
    QMap<qint64, QString> second = first;
    second[3] = QStringLiteral("改过的第三页");
    sim.link->syncScripts(20, first, 1, false);
    sim.loop.runFor(0.25); // two acknowledged, the third in flight
    // A different current page with the same notes must not reorder or restart what is queued.
    sim.link->syncScripts(20, first, 5, false);
    sim.loop.runFor(0.5);
    // With 0.1 s per frame, frames go out at 0, 0.1 and so on up to 0.7; at 0.75 that makes eight,
    // the last still unacknowledged. A restart would not change this number, but it would show in
    // the total below.
    const qsizetype sent = glasses.scriptFrames().size();
    EXPECT_EQ(sent, 8);

    sim.link->syncScripts(20, second, 1, false);
    ASSERT_TRUE(runUntilDelivered());
    // The frame in flight finished first, then the new deck from its first frame.
    EXPECT_EQ(glasses.scriptFrames().size(), sent + framesOf(second, 180));
    EXPECT_EQ(glasses.notes(), second);
}

TEST_F(BleWrites, AnInterruptedDeliveryIsRebuiltWholeAfterReconnecting)
{
    const QMap<qint64, QString> deck = sampleDeck(30, 200);
    int frames = 0;
    glasses.writeFate = [&](const SimulatedGlasses::Write &w) {
        const bool notes = w.characteristic == BleProtocol::scriptUUID;
        // Counts notes frames only; the tenth ends the connection instead of being answered.
        return notes && ++frames == 10 ? Fate::disconnect() : Fate{};
    };
    sim.link->syncScripts(30, deck, 12, false);
    ASSERT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 5));
    ASSERT_TRUE(sim.runUntilReady());
    sim.loop.runFor(5);
    EXPECT_EQ(glasses.scriptFrames().size(), 10); // nothing resumes by itself

    // The coordinator syncs on every connection: the whole deck again, current page first.
    sim.link->syncScripts(30, deck, 12, false);
    ASSERT_TRUE(runUntilDelivered());
    // Skips the ten frames of the broken delivery, so the new one has to yield the whole deck
    // without them.
    const QList<QByteArray> again = glasses.scriptFrames().mid(10);
    EXPECT_EQ(again.size(), framesOf(deck, 180));
    EXPECT_EQ(pagesInOrder(again).first(), 12);
    EXPECT_EQ(ScriptPacketizer::reassemble(again), deck);
}

TEST(BleNotesFailures, AStuckOrRefusedFrameDropsTheLink)
{
    struct Row
    {
        Fate fate;
        const char *reason;
        double after;
    };
    // An acknowledgement after 6 s is as good as none, since the link gives up at 5 s. A refusal
    // is acted on as soon as it comes back, after 0.02 s.
    const std::vector<Row> rows = {
        {Fate::drop(), "讲稿写入超时，正在重新连接…", 5},
        {Fate::acknowledgeAfter(6), "讲稿写入超时，正在重新连接…", 5},
        {Fate::refuse(), "讲稿写入失败，正在重新连接…", 0.02},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        SimulatedLink sim;
        sim.start();
        ASSERT_TRUE(sim.runUntilReady());
        int frames = 0;
        double stuckAt = 0;
        sim.glasses->writeFate = [&](const SimulatedGlasses::Write &w) {
            // Only the third notes frame meets the row's fate; later ones are answered normally.
            if (w.characteristic != BleProtocol::scriptUUID || ++frames != 3)
                return Fate{};
            stuckAt = sim.now();
            return row.fate;
        };
        sim.link->syncScripts(10, sampleDeck(10, 100), 1, false);
        ASSERT_TRUE(sim.runUntilStatus(QString::fromUtf8(row.reason), 10));
        // The wait above stops at the expected status, so the newest entry is that one, and its
        // time is measured from the moment the frame was written.
        EXPECT_NEAR(sim.statuses.back().at - stuckAt, row.after, 1e-6);
        EXPECT_FALSE(sim.link->isReady());
        EXPECT_TRUE(sim.runUntilStatus(QStringLiteral("眼镜已断开，正在重新搜索…"), 1));
        // The link recovers without help: it searches, connects and completes the handshake again.
        EXPECT_TRUE(sim.runUntilReady());
    }
}

TEST(BleNotesDelivery, NothingIsQueuedForGlassesThatAreNotReady)
{
    SimulatedLink sim;
    sim.glasses->advertising = false;
    sim.start();
    // The glasses are not advertising, so there is no connection yet and the call has nothing to
    // deliver to.
    sim.link->syncScripts(3, sampleDeck(3, 10), 1, false);
    sim.loop.runFor(1);
    sim.glasses->advertising = true;
    ASSERT_TRUE(sim.runUntilReady());
    sim.loop.runFor(5);
    EXPECT_TRUE(sim.glasses->scriptFrames().isEmpty());
    // Not even a log line mentions the notes, so the call was dropped without being queued.
    EXPECT_FALSE(sim.logs.join(u'\n').contains(QStringLiteral("讲稿")));
}

} // namespace
