/*
 * Plays a phone that talks HTTP to the coordinator's director server, and checks what reaches
 * Keynote, the glasses, the console and the log. Commands go out as paced POST requests and the
 * outcome is read back through the status request. A cue travels from the server to the glasses as
 * a frame with an id, and the acknowledgement carrying that id settles its status. The glasses
 * must first have announced that they can acknowledge cues, or the server refuses them.
 */
#include "support/Rigs/CoordinatorRig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A launched coordinator with its phone console up, the glasses connected, a five-page
// Keynote show followed.
struct PhoneConsole : ::testing::Test
{
    void SetUp() override
    {
        rig.openKeynote(QStringLiteral("季度回顾"), {"一", "二", "三", "四", "五"}, true);
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        rig.loop.runFor(0.5);
        ASSERT_EQ(rig.app->currentState().total, 5);
        // The link is an optional that a test dereferences, so the fixture insists that it is
        // there.
        ASSERT_TRUE(rig.app->vm().directorLink());
    }
    // Paced like a director's thumb: the server refuses commands that come too fast.
    QByteArray post(const QByteArray &path, const QJsonObject &body)
    {
        rig.loop.runFor(0.5);
        // Drops the nine characters of the protocol and the space after it, so "HTTP/1.1 202
        // Accepted" is compared as "202 Accepted".
        return rig.phoneSend("POST", path, json(body)).statusLine.mid(9);
    }
    // Sends its request without the pause that post makes. A body that is not JSON gives an empty
    // object, so the field checks fail instead of crashing.
    QJsonObject status() { return QJsonDocument::fromJson(rig.phoneSend("GET", "/api/status").body).object(); }
    // The glasses announce themselves able to acknowledge phone cues.
    void announceCueAcknowledgement() { rig.glassesSend(QStringLiteral("dev:Halvo G2|640x480|pause,cue-ack")); }
    // The id of the last phone cue that reached the glasses.
    QString lastCueId() const
    {
        // A cue frame is "D", the id and the text on separate lines, so the id is part 1 after
        // splitting. The result is empty when no cue has arrived.
        const QList<QByteArray> frames = rig.glasses->settingsFrames(QStringLiteral("D"));
        return frames.isEmpty() ? QString() : QString::fromUtf8(frames.back().split('\n').value(1));
    }

    CoordinatorRig rig;
};

} // namespace

TEST_F(PhoneConsole, TheLinkReachesTheConsoleWholeAndTheLogWithoutItsToken)
{
    ConsoleViewModel &vm = rig.app->vm();
    const QUrl link = *vm.directorLink();
    EXPECT_EQ(link.host(), "192.168.1.20");
    // The token sits in the fragment, the part after "#", which HTTP clients do not send with a
    // request. The log names the address and port alone.
    const QString token = link.fragment();
    EXPECT_EQ(token.size(), 32);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("手机控台已就绪：http://192.168.1.20:%1/").arg(link.port())));
    for (const QString &line : rig.logMessages())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    EXPECT_FALSE(vm.directorMessage());

    // Stopped without a message: the link goes, nothing is said.
    const qsizetype lines = rig.logMessages().size();
    vm.onStopDirector();
    EXPECT_FALSE(vm.directorLink());
    EXPECT_EQ(rig.logMessages().size(), lines);

    // A start that cannot publish says why, in the log and in the console.
    rig.lanAddress.reset();
    vm.onStartDirector();
    rig.loop.runFor(0.1);
    EXPECT_FALSE(vm.directorLink());
    EXPECT_EQ(vm.directorMessage(), QStringLiteral("请先让电脑连接 Wi-Fi、热点或局域网。"));
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("手机控台未启动：请先让电脑连接 Wi-Fi、热点或局域网。")));

    rig.lanAddress = QStringLiteral("192.168.1.20");
    vm.onStartDirector();
    rig.loop.runFor(0.1);
    ASSERT_TRUE(vm.directorLink());
    // A new start makes a new token, so the link from before the stop is not reused. The message
    // left by the failed start goes as well.
    EXPECT_NE(vm.directorLink()->fragment(), token);
    EXPECT_FALSE(vm.directorMessage());

    // Quitting stops it.
    rig.app->applicationWillTerminate();
    EXPECT_FALSE(vm.directorLink());
}

TEST_F(PhoneConsole, ThePhoneReadsThePresenterSnapshot)
{
    QJsonObject state = status();
    EXPECT_EQ(state.size(), 25); // the snapshot's 24 keys and the cue's status
    // The glasses are connected but have not announced what they can do, which reads as "upgrade".
    // The announcement below turns it into "ready" and supplies the model name.
    EXPECT_EQ(state.value("connection"), "upgrade");
    EXPECT_EQ(state.value("page"), 1);
    EXPECT_EQ(state.value("total"), 5);
    EXPECT_EQ(state.value("presenting"), true);
    EXPECT_EQ(state.value("title"), "季度回顾");
    EXPECT_EQ(state.value("clock"), "14:30");

    announceCueAcknowledgement();
    state = status();
    EXPECT_EQ(state.value("connection"), "ready");
    EXPECT_EQ(state.value("glassesModel"), "Halvo G2");

    // Advertising stops before the connection is dropped, so the glasses cannot be found again
    // while the loop runs.
    rig.glasses->advertising = false;
    rig.glasses->dropConnection();
    rig.loop.runFor(1);
    EXPECT_EQ(status().value("connection"), "offline");
}

TEST_F(PhoneConsole, NavigationAndControlsGoThroughTheSlidePipeline)
{
    // The reply says that the command was taken, not that it was carried out, so the loop runs
    // before the slide is checked.
    EXPECT_EQ(post("/api/nav", {{"action", "next"}}), "202 Accepted");
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
    EXPECT_EQ(rig.glasses->pageState()->page, 2);
    // Upper case on purpose: the action is recognised whatever its case.
    EXPECT_EQ(post("/api/nav", {{"action", "PREV"}}), "202 Accepted");
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 1);

    // The phone's jump says so first, then goes as every jump goes.
    const qsizetype before = rig.logMessages().size();
    EXPECT_EQ(post("/api/nav", {{"action", "goto"}, {"page", 4}}), "202 Accepted");
    // A jump is confirmed after it is made, so it gets more time than a single step; the third log
    // line below is that confirmation.
    rig.loop.runFor(1.5);
    EXPECT_EQ(rig.scripts.keynote.slide, 4);
    EXPECT_EQ(rig.logMessages().mid(before),
              (QStringList{"手机控台：跳到第 4 页", "跳页 → 第 4 页（Keynote）", "已确认：现在第 4/5 页"}));

    EXPECT_EQ(post("/api/control", {{"kind", "blank"}}), "202 Accepted");
    rig.loop.runFor(0.1);
    EXPECT_TRUE(rig.scripts.keynote.blackScreen);
    EXPECT_EQ(post("/api/control", {{"kind", "script"}}), "202 Accepted");
    EXPECT_TRUE(rig.app->vm().scriptHidden());
    EXPECT_EQ(post("/api/control", {{"kind", "font"}, {"value", 120}}), "202 Accepted");
    EXPECT_EQ(post("/api/control", {{"kind", "tilt"}, {"value", 1}}), "202 Accepted");
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.glasses->displaySettings()->fontScalePercent, 120);
    EXPECT_TRUE(rig.glasses->displaySettings()->tiltAutoHide);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("手机端低头隐稿：开")));

    // A kind the table does not name is taken by the server and ignored here.
    const qsizetype lines = rig.logMessages().size();
    EXPECT_EQ(post("/api/control", {{"kind", "reboot"}, {"value", 1}}), "202 Accepted");
    EXPECT_EQ(rig.logMessages().size(), lines);

    EXPECT_EQ(post("/api/control", {{"kind", "present"}}), "202 Accepted");
    EXPECT_TRUE(rig.app->vm().showScanReminder());
}

TEST_F(PhoneConsole, APhoneCueEndsDisplayedClearedOrFailed)
{
    // Glasses that cannot acknowledge cues get none.
    EXPECT_EQ(post("/api/cue", {{"text", "慢一点"}}), "409 Conflict");
    EXPECT_TRUE(rig.glasses->settingsFrames(QStringLiteral("D")).isEmpty());

    announceCueAcknowledgement();
    EXPECT_EQ(post("/api/cue", {{"text", "慢一点"}}), "202 Accepted");
    rig.loop.runFor(0.1);
    const QString id = lastCueId();
    // The id is 8 characters long, and it has to be known before an acknowledgement can be made up
    // from it.
    ASSERT_EQ(id.size(), 8);
    EXPECT_EQ(rig.glasses->settingsFrames(QStringLiteral("D")).back(), "D\n" + id.toUtf8() + "\n慢一点");
    // The cue has reached the glasses, but it stays "received" until they send back its id.
    EXPECT_EQ(status().value("status"), "received");
    rig.glassesSend(QStringLiteral("ack:cue:") + id);
    EXPECT_EQ(status().value("status"), "displayed");

    rig.loop.runFor(1);
    // An empty text is a valid cue that clears the display, so the same kind of acknowledgement
    // ends in "cleared" and not in "displayed".
    EXPECT_EQ(post("/api/cue", {{"text", ""}}), "202 Accepted");
    rig.loop.runFor(0.1);
    rig.glassesSend(QStringLiteral("ack:cue:") + lastCueId());
    EXPECT_EQ(status().value("status"), "cleared");

    // A cue the link cannot write fails...
    rig.loop.runFor(1);
    // Too short for the frame: "D", the 8-character id and two line breaks take 11 bytes, and the
    // five characters of the text take 15 more in UTF-8, 26 in all.
    rig.glasses->maximumWriteLength = 12;
    EXPECT_EQ(post("/api/cue", {{"text", "还剩五分钟"}}), "202 Accepted");
    rig.loop.runFor(0.1);
    EXPECT_EQ(status().value("status"), "failed");

    // ...unless the glasses confirmed it before the failure came back.
    DirectorServer &director = rig.app->director();
    // The handler is copied before it is replaced, so the wrapper calls the real one and not
    // itself. It delivers the cue and then marks it as displayed, before the loop brings the
    // failed write back. That late failure must not overwrite a confirmed cue.
    const auto deliver = director.onCue;
    director.onCue = [&director, deliver](const QString &id, const QString &text) {
        deliver(id, text);
        director.latest->status = QStringLiteral("displayed");
    };
    rig.loop.runFor(1);
    EXPECT_EQ(post("/api/cue", {{"text", "还剩五分钟"}}), "202 Accepted");
    rig.loop.runFor(0.1);
    EXPECT_EQ(status().value("status"), "displayed");
    director.onCue = deliver;
    // The normal length is restored, so the next cue fails for want of a connection and not for
    // its size.
    rig.glasses->maximumWriteLength = 512;

    // A cue still on its way when the glasses go has failed.
    rig.loop.runFor(1);
    // A dropped write brings neither an acknowledgement nor an error, which leaves the cue at
    // "received" for as long as the connection lasts.
    rig.glasses->writeFate = [](const SimulatedGlasses::Write &) { return SimulatedGlasses::WriteFate::drop(); };
    EXPECT_EQ(post("/api/cue", {{"text", "看镜头"}}), "202 Accepted");
    rig.loop.runFor(0.1);
    // Checked before the connection is cut, so the failure seen afterwards comes from losing the
    // glasses.
    ASSERT_EQ(rig.app->director().latest->status, "received");
    rig.glasses->advertising = false;
    rig.glasses->dropConnection();
    rig.loop.runFor(0.5);
    EXPECT_EQ(rig.app->director().latest->status, "failed");
}

TEST_F(PhoneConsole, TheScanReminderBringsThePhoneConsoleUpForItsLink)
{
    ConsoleViewModel &vm = rig.app->vm();
    // The console is stopped first, so a link seen later must have been brought up by the
    // reminder.
    vm.onStopDirector();
    ASSERT_FALSE(vm.directorLink());
    vm.onStartPresentation();
    rig.loop.runFor(0.1);
    EXPECT_TRUE(vm.directorLink());
    EXPECT_TRUE(vm.showScanReminder());

    // Link and sheet are both taken away again, so the second route, the menu item, has to bring
    // them back by itself.
    vm.onStopDirector();
    vm.setShowScanReminder(false);
    rig.app->onShowScanReminderMenu();
    rig.loop.runFor(0.1);
    EXPECT_TRUE(vm.directorLink());
    EXPECT_TRUE(vm.showScanReminder());
}
