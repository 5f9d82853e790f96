/*
 * Checks the state a remote phone sees and the commands it may send. The snapshot is first built
 * directly from a view model and a page state, as JSON with typed values and as the relay's text
 * form; both must carry the same keys. The Relay fixture then runs the whole way: an open room,
 * connected glasses and a playing Keynote deck, where polls carry the state out and JSON messages
 * bring commands in. Commands take effect in the same coordinator that serves the console, so
 * their results are read from Keynote, the glasses, the view model and the log.
 */
#include "support/Rigs/CoordinatorRig.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The full key set, shared by the JSON form and the text form. A key added to or taken from the
// snapshot has to change here as well, and so does the count of 24 checked in the provider test.
const QStringList snapshotKeys{"connection", "page",      "total",       "blank",     "scriptHidden",  "brightness",
                               "font",       "gaze",      "tilt",        "ear",       "eco",           "volume",
                               "title",      "presenting", "elapsed",    "pageElapsed", "remaining",   "target",
                               "clock",      "glassesName", "glassesModel", "glassesSerial", "glassesTail", "app"};

QStringList sortedKeys()
{
    // The maps list their keys in ascending order and the lists are compared position by position,
    // so the readable order above has to be sorted first.
    QStringList keys = snapshotKeys;
    keys.sort();
    return keys;
}

// The console's state a snapshot is made from, set up by each case.
struct SnapshotCase
{
    const char *name;
    // Works on the caller's objects by reference. What a case leaves alone keeps its start value:
    // an all-zero page state, no receipt, not presenting.
    std::function<void(ConsoleViewModel &vm, PageState &state, bool &receipt, bool &presenting)> setUp;
    QJsonObject expected; // only the keys the case is about
};

} // namespace

TEST(RemoteSnapshot, HasItsTwentyFourKeysFromTheCoordinatorsState)
{
    // 45 plain characters plus five clusters (thumb with skin tone, flag, e with a combining
    // accent, a, b) make 50 characters as a reader counts them.
    const QString fiftyCharacters = QString(45, u'字') + QStringLiteral("👍🏽🇨🇳e\u0301ab");
    const std::vector<SnapshotCase> cases = {
        {"glasses away",
         [](ConsoleViewModel &vm, PageState &, bool &receipt, bool &) {
             // Receipt is on as well, which shows that a missing connection outweighs it.
             vm.setIsConnected(false);
             receipt = true;
         },
         {{"connection", "offline"}}},
        {"glasses without cue acknowledgement",
         [](ConsoleViewModel &vm, PageState &, bool &receipt, bool &) {
             vm.setIsConnected(true);
             receipt = false;
         },
         {{"connection", "upgrade"}}},
        {"glasses that acknowledge cues",
         [](ConsoleViewModel &vm, PageState &, bool &receipt, bool &) {
             vm.setIsConnected(true);
             receipt = true;
         },
         {{"connection", "ready"}}},
        {"a deck shown black with the script hidden",
         [](ConsoleViewModel &, PageState &state, bool &, bool &presenting) {
             // Page 7 of 12; the fifth and sixth values are the blank and script-hidden flags,
             // held as numbers and expected as booleans in the snapshot.
             state = PageState(7, 12, 0, 0, 1, 1, false, false);
             presenting = true;
         },
         {{"page", 7}, {"total", 12}, {"blank", true}, {"scriptHidden", true}, {"presenting", true}}},
        {"display values, truncated",
         [](ConsoleViewModel &vm, PageState &, bool &, bool &) {
             // Fractions are cut, not rounded: 64.9 gives 64 and 119.99 gives 119.
             vm.setBrightness(64.9);
             vm.setFontScale(119.99);
             vm.setGazeOffset(QStringLiteral("bottom"));
             vm.setTiltAutoHide(true);
             vm.setEarWhisper(false);
             vm.setEcoMode(true);
             vm.setCueVolume(35);
         },
         {{"brightness", 64}, {"font", 119}, {"gaze", "bottom"}, {"tilt", true}, {"ear", false}, {"eco", true}, {"volume", 35}}},
        {"a target passed by a minute",
         [](ConsoleViewModel &vm, PageState &, bool &, bool &) {
             // 45 minutes are 2700 seconds; 2700 - 2760 leaves -60, so the remaining time goes
             // below zero instead of stopping there.
             vm.setTargetMinutes(45);
             vm.setElapsedSeconds(2760);
             vm.setPageElapsedSeconds(75);
         },
         {{"elapsed", 2760}, {"pageElapsed", 75}, {"remaining", -60}, {"target", 45}}},
        {"a long title, cut at 40 characters",
         [&](ConsoleViewModel &vm, PageState &, bool &, bool &) { vm.setDocumentTitle(fiftyCharacters); },
         {{"title", QString(40, u'字')}}},
        {"a title of clusters",
         [&](ConsoleViewModel &vm, PageState &, bool &, bool &) {
             // The cut counts clusters: 38 characters, the thumb and the flag make 40, although
             // they take 46 UTF-16 units. Cutting by units would drop both emoji or split one of
             // them.
             vm.setDocumentTitle(QString(38, u'字') + QStringLiteral("👍🏽🇨🇳e\u0301ab"));
         },
         {{"title", QString(38, u'字') + QStringLiteral("👍🏽🇨🇳")}}},
        {"glasses identity",
         [](ConsoleViewModel &vm, PageState &, bool &, bool &) {
             vm.setGlassesNickname(QStringLiteral("玳瑁二号"));
             // The model is the text before the first separator; the next case has no separator
             // and keeps its whole text.
             vm.setGlassesProfileText(QStringLiteral("Halvo G2 · 640x480 · 彩色"));
             vm.setGlassesSerial(QStringLiteral("HV2024000123"));
             vm.setGlassesSerialTail(QStringLiteral("0123"));
             vm.setActiveAppName(QStringLiteral("Keynote"));
         },
         {{"glassesName", "玳瑁二号"}, {"glassesModel", "Halvo G2"}, {"glassesSerial", "HV2024000123"},
          {"glassesTail", "0123"}, {"app", "Keynote"}}},
        {"a profile without a resolution",
         [](ConsoleViewModel &vm, PageState &, bool &, bool &) { vm.setGlassesProfileText(QStringLiteral("Halvo G1")); },
         {{"glassesModel", "Halvo G1"}}},
        {"no profile, and the local clock", [](ConsoleViewModel &vm, PageState &, bool &, bool &) { vm.setGlassesProfileText({}); },
         {{"glassesModel", ""}, {"clock", "09:05"}}},
    };
    for (const SnapshotCase &c : cases) {
        // Fresh settings and a fresh view model for each case, so no value set by one leaks into
        // the next.
        MemorySettings settings;
        ConsoleViewModel vm(settings);
        PageState state(0, 0, 0, 0, 0, 0, false, false);
        bool receipt = false;
        bool presenting = false;
        c.setUp(vm, state, receipt, presenting);
        // The time is passed in, which keeps the clock testable: 09:05:59 must read 09:05, with
        // the hour padded and the seconds dropped.
        const QJsonObject snapshot =
            AppDelegate::remoteSnapshot({vm, state, receipt, presenting, QDateTime(QDate(2026, 12, 17), QTime(9, 5, 59))});
        // Holds in each case, even with no glasses or no profile: a value that is not there is
        // sent empty or zero, its key stays.
        EXPECT_EQ(snapshot.keys(), sortedKeys()) << c.name;
        for (auto value = c.expected.constBegin(); value != c.expected.constEnd(); ++value)
            EXPECT_EQ(snapshot.value(value.key()), *value) << c.name << ": " << value.key().toStdString();
    }
}

TEST(RemoteSnapshot, TheRelaysFormIsTextWithFlagsAsOneAndZero)
{
    MemorySettings settings;
    ConsoleViewModel vm(settings);
    vm.setIsConnected(true);
    vm.setTiltAutoHide(false);
    vm.setBrightness(64.9);
    vm.setTargetMinutes(45);
    vm.setElapsedSeconds(2760);
    vm.setDocumentTitle(QStringLiteral("C++ & 数据"));
    // An empty nickname must still be sent as a key with empty text.
    vm.setGlassesNickname({});
    const PageState state(12, 40, 0, 0, 1, 0, false, false);
    const RelayClient::Status strings =
        AppDelegate::remoteStatusStrings({vm, state, true, false, QDateTime(QDate(2026, 12, 17), QTime(23, 59))});
    // A missing key would read as empty text below, just what "glassesName" expects, so this
    // comparison is the one that proves the key is there.
    EXPECT_EQ(strings.keys(), sortedKeys());
    // A sample of the values: numbers become decimal text after the same cut as in the JSON form
    // (64.9 to "64"), and flags become "1" or "0".
    const RelayClient::Status expected{{"connection", "ready"}, {"page", "12"},      {"blank", "1"},
                                       {"scriptHidden", "0"},   {"tilt", "0"},      {"presenting", "0"},
                                       {"brightness", "64"},    {"remaining", "-60"}, {"target", "45"},
                                       {"title", "C++ & 数据"}, {"glassesName", ""}, {"clock", "23:59"}};
    for (auto value = expected.cbegin(); value != expected.cend(); ++value)
        EXPECT_EQ(strings.value(value.key()), *value) << value.key().toStdString();
}

namespace {

// A launched coordinator whose relay room is open, the glasses connected, a five-page
// Keynote show followed.
struct Relay : ::testing::Test
{
    // The relay and the deck are in place before launch, because the room is opened and the deck
    // first read from there on. A failed ASSERT in SetUp keeps the test body from running, so the
    // tests may rely on a connected rig and five pages.
    void SetUp() override
    {
        rig.serveRelay(QStringLiteral("r42"), QStringLiteral("k3y+secret"));
        rig.openKeynote(QStringLiteral("季度回顾"), {"一", "二", "三", "四", "五"}, true);
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        rig.loop.runFor(0.5);
        ASSERT_EQ(rig.app->currentState().total, 5);
    }
    // The page is sent with every action, but it matters to "goto" alone; "next" and "prev" leave
    // it at 0.
    static QJsonObject nav(const QString &action, qint64 page = 0) { return {{"t", "nav"}, {"action", action}, {"page", page}}; }
    // Toggles such as "blank" and "script" are sent with value 0, so the value does not say which
    // way they turn.
    static QJsonObject control(const QString &kind, qint64 value = 0) { return {{"t", "control"}, {"kind", kind}, {"value", value}}; }

    CoordinatorRig rig;
};

} // namespace

TEST_F(Relay, TheRoomsLinkReachesTheConsoleWholeAndTheLogWithoutItsKey)
{
    const ConsoleViewModel &vm = rig.app->vm();
    EXPECT_EQ(vm.relayStatusText(), "跨网络通道已就绪");
    ASSERT_TRUE(vm.relayLink());
    const QString link = vm.relayLink()->toString();
    // The room and its key follow the # sign, with the plus sign of the key left unescaped.
    EXPECT_TRUE(link.endsWith(QStringLiteral("/ppt/relay.html#r:r42:k3y+secret"))) << link.toStdString();
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("中转：正在为你准备跨网络通道…")));
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("中转：跨网络通道已就绪")));
    // The log gets the part before the #, which has neither room nor key in it.
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("酒店 Wi-Fi 中转已就绪：") + link.left(link.indexOf(u'#'))));
    // Goes through all messages so far, not just the relay's own, so a key that slips into another
    // line is found too.
    for (const QString &line : rig.logMessages())
        EXPECT_FALSE(line.contains(QStringLiteral("k3y"))) << line.toStdString();

    // A new code opens a new room.
    rig.serveRelay(QStringLiteral("r43"), QStringLiteral("other"));
    rig.app->vm().onRestartRelay();
    rig.loop.runFor(0.1);
    EXPECT_TRUE(vm.relayLink()->toString().endsWith(QStringLiteral("#r:r43:other")));
}

TEST_F(Relay, EveryPollCarriesTheLatestSnapshotAsText)
{
    // Reads what the last poll actually sent, so a snapshot that was built but not sent would not
    // pass.
    const RelayClient::Status status = rig.lastRelayStatus();
    EXPECT_EQ(status.keys(), sortedKeys());
    EXPECT_EQ(status.value("connection"), "upgrade"); // these glasses announced no cue-ack
    EXPECT_EQ(status.value("page"), "1");
    EXPECT_EQ(status.value("total"), "5");
    EXPECT_EQ(status.value("presenting"), "1");
    EXPECT_EQ(status.value("blank"), "0");
    EXPECT_EQ(status.value("title"), "季度回顾");
    EXPECT_EQ(status.value("clock"), "14:30");

    // The page moves in Keynote: the polls carry it once the sync loop has seen it.
    rig.scripts.keynote.slide = 4;
    // Has to cover a sync tick that sees page 4, the publishing of the new state and a poll after
    // it.
    rig.loop.runFor(0.8);
    EXPECT_EQ(rig.lastRelayStatus().value("page"), "4");
    // Advertising stops before the connection drops; otherwise the glasses could be found again
    // before the polls are read.
    rig.glasses->advertising = false;
    rig.glasses->dropConnection();
    rig.loop.runFor(1);
    EXPECT_EQ(rig.lastRelayStatus().value("connection"), "offline");
}

TEST_F(Relay, CommandsGoThroughTheSlidePipeline)
{
    rig.relaySend(nav(QStringLiteral("next")));
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
    // The step reaches both ends: Keynote turns the page and the glasses receive the new page
    // state.
    EXPECT_EQ(rig.glasses->pageState()->page, 2);
    rig.relaySend({{"t", "nav"}}); // a missing action is "next"
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 3);
    rig.relaySend(nav(QStringLiteral("prev")));
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 2);

    // A jump is clamped, shielded and read back like any other, with no line of its own.
    const qsizetype before = rig.logMessages().size();
    // Page 9 of a five-page deck becomes page 5.
    rig.relaySend(nav(QStringLiteral("goto"), 9));
    rig.loop.runFor(1.5);
    EXPECT_EQ(rig.scripts.keynote.slide, 5);
    // The whole list is compared: clamped, sent, confirmed, and nothing that tells the remote jump
    // from a local one.
    EXPECT_EQ(rig.logMessages().mid(before),
              (QStringList{"跳页：这组一共 5 页，按第 5 页执行", "跳页 → 第 5 页（Keynote）", "已确认：现在第 5/5 页"}));
    rig.relaySend(nav(QStringLiteral("goto"), 70000));
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页没执行：第 70000 页超出范围（最多 65535 页）")));
    // The two ends differ: 70000 is above the page limit and refused, while -4 is brought up to
    // page 1.
    rig.relaySend(nav(QStringLiteral("goto"), -4));
    rig.loop.runFor(1.5);
    EXPECT_EQ(rig.scripts.keynote.slide, 1);

    rig.relaySend(control(QStringLiteral("blank")));
    rig.loop.runFor(0.1);
    EXPECT_TRUE(rig.scripts.keynote.blackScreen);
    // The view model flips inside the call; the glasses follow after the next run of the loop.
    rig.relaySend(control(QStringLiteral("script")));
    EXPECT_TRUE(rig.app->vm().scriptHidden());
    rig.loop.runFor(0.1); // the glasses hold the frame once they have acknowledged it
    EXPECT_EQ(rig.glasses->pageState()->scriptHidden, 1);
}

TEST_F(Relay, DisplayKeysCuesAndTheShowStartReachTheirOperations)
{
    rig.relaySend(control(QStringLiteral("brightness"), 30));
    // Out of range on purpose: 500 is brought down to 140, the value the glasses must receive.
    rig.relaySend(control(QStringLiteral("font"), 500));
    rig.relaySend(control(QStringLiteral("position"), 0));
    rig.relaySend(control(QStringLiteral("volume"), 0));
    rig.loop.runFor(0.1);
    // Read from the frame the glasses hold, so the values have passed through the coordinator and
    // the connection.
    const DisplaySettings display = *rig.glasses->displaySettings();
    EXPECT_EQ(display.brightnessPercent, 30);
    EXPECT_EQ(display.fontScalePercent, 140);
    EXPECT_EQ(display.gazeOffset, "top");
    EXPECT_EQ(rig.app->vm().cueVolume(), 0);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("手机端提示音量：关闭")));

    // The director cue goes without receipt; an empty one clears it.
    rig.relaySend({{"t", "cue"}, {"text", "慢一点"}});
    rig.relaySend({{"t", "cue"}});
    rig.loop.runFor(0.1);
    // A frame is its letter, a line break and the text; clearing sends the same frame with no text
    // after the break.
    EXPECT_EQ(rig.glasses->settingsFrames(QStringLiteral("M")), (QList<QByteArray>{"M\n慢一点", "M\n"}));

    // Names compare exactly; what the table does not name is ignored.
    const qsizetype before = rig.logMessages().size();
    // Two known names in the wrong case, an unknown one and an empty one.
    for (const char *name : {"NEXT", "Blank", "reboot", ""})
        rig.relaySend(control(QString::fromLatin1(name), 1));
    rig.loop.runFor(0.1);
    // Ignored means silent: not even a log line is written, and the slide stays where it was.
    EXPECT_EQ(rig.logMessages().size(), before);
    EXPECT_EQ(rig.scripts.keynote.slide, 1);

    rig.relaySend(control(QStringLiteral("present")));
    EXPECT_TRUE(rig.app->vm().showScanReminder());
}

// A cue with NUL and ESC in it, from every source: what reaches the glasses is text.
TEST_F(Relay, NoCueCarriesControlCharactersToTheGlasses)
{
    // Holds NUL, ESC, a vertical tab and a tab. The first three are removed and the tab becomes a
    // space, which gives "ab[5mc d"; the printable rest of the escape sequence stays as ordinary
    // text.
    const QString controlled = QStringLiteral("a") + QChar(0) + QStringLiteral("b\x1b[5m\vc\td");
    rig.relaySend({{"t", "cue"}, {"text", controlled}});
    rig.loop.runFor(0.1);
    rig.app->vm().onSendDirectorCue(controlled);
    rig.loop.runFor(0.1);
    // One frame from the relay and one from the console, equal byte for byte.
    EXPECT_EQ(rig.glasses->settingsFrames(QStringLiteral("M")), (QList<QByteArray>{"M\nab[5mc d", "M\nab[5mc d"}));

    // Announces cue acknowledgement before the phone sends its cue, which then travels in a D
    // frame instead of an M frame.
    rig.glassesSend(QStringLiteral("dev:Halvo G2|640x480|pause,cue-ack"));
    rig.loop.runFor(0.1);
    const HttpReply reply = rig.phoneSend("POST", "/api/cue", QJsonDocument(QJsonObject{{"text", controlled}}).toJson());
    ASSERT_EQ(reply.statusLine, "HTTP/1.1 202 Accepted");
    rig.loop.runFor(0.1);
    const QList<QByteArray> phoneCues = rig.glasses->settingsFrames(QStringLiteral("D"));
    ASSERT_EQ(phoneCues.size(), 1);
    // The cue text is the third line of a D frame, after two lines of its own header.
    EXPECT_EQ(phoneCues[0].split('\n').value(2), "ab[5mc d");
    // The line break is the one control character allowed, since it separates the fields. The cast
    // to uchar matters: where char is signed, the bytes of UTF-8 text would be negative and count
    // as below 0x20.
    for (const QByteArray &frame : rig.glasses->settingsFrames(QStringLiteral("M")) + phoneCues)
        EXPECT_FALSE(std::any_of(frame.cbegin(), frame.cend(), [](char c) { return uchar(c) < 0x20 && c != '\n'; }))
            << frame.toHex(' ').toStdString();
}

TEST(RelayStatus, TheRelaysProviderCopiesThePublishedFormAndGivesNothingOnceTheCoordinatorIsGone)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    // Taken as a copy, so the function can still be called after the coordinator that supplied it
    // has been destroyed.
    const std::function<RelayClient::Status()> status = rig.app->relay().status;
    ASSERT_TRUE(status);
    // Published when installed: there before any tick.
    EXPECT_EQ(status().value("connection"), "offline");
    EXPECT_EQ(status().size(), 24);
    rig.app->vm().setDocumentTitle(QStringLiteral("新标题"));
    EXPECT_NE(status().value("title"), "新标题"); // a copy, not a live read
    // Long enough for a tick to publish the state again, which is when the new title becomes
    // visible.
    rig.loop.runFor(0.45);
    EXPECT_EQ(status().value("title"), "新标题");

    rig.app->applicationWillTerminate();
    rig.app.reset();
    // The provider must notice that its coordinator is gone and answer with an empty status
    // instead of reaching into it.
    EXPECT_TRUE(status().isEmpty());
}
