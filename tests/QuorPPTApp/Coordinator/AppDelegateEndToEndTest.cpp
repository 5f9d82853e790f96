/*
 * Runs a launched coordinator against fake glasses and scripted presentation applications, on a
 * loop whose time the tests advance themselves. Commands come in as texts from the glasses, key
 * presses or console calls; results are read from the fake deck, the page state on the glasses,
 * the view model and the log. A page turn reaches the glasses before the deck, so the order of
 * checks and runFor calls matters. The run times sit around the command guard, the acknowledgement
 * timeout and the page shield, and changing one can move a check past a limit.
 */
#include "support/Rigs/CoordinatorRig.h"

#include "Presentation/PresenterEventTap.h"
#include "RehearsalAnalytics.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The third note is empty, so five pages give a synced count of 4. The fourth starts with blank
// lines, which the next-slide cue has to skip, and the last carries an emoji with a skin tone
// modifier, which takes several UTF-16 units.
const QStringList fiveNotes{QStringLiteral("开场：欢迎各位"), QStringLiteral("第二页 讲产品"), QString(),
                            QStringLiteral("  \n\n数据\n细节"), QStringLiteral("结尾 👍🏽 谢谢")};

// A launched coordinator, the glasses connected, a Keynote deck followed.
struct KeynoteShow : ::testing::Test
{
    // The deck is open before launch, and the tests start only once its five notes have reached
    // the glasses. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        rig.openKeynote(QStringLiteral("季度回顾"), fiveNotes, true);
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.glasses->notes() == CoordinatorRig::byPage(fiveNotes); }, 10));
    }
    PageState glassesPage() const { return rig.glasses->pageState().value_or(PageState(-1, -1, 0, 0, 0, 0, false, false)); }

    CoordinatorRig rig;
};

} // namespace

TEST_F(KeynoteShow, GlassesFollowTheDeckItsPageStateAndEveryPagesNotes)
{
    EXPECT_EQ(glassesPage(), PageState(1, 5, 0, 0, 0, 0, false, false));
    const ConsoleViewModel &vm = rig.app->vm();
    EXPECT_EQ(vm.activeAppName(), "Keynote");
    EXPECT_EQ(vm.documentTitle(), "季度回顾");
    EXPECT_EQ(vm.totalPages(), 5);
    EXPECT_EQ(vm.notesSyncedCount(), 4);
    EXPECT_EQ(vm.currentNoteText(), "开场：欢迎各位");
    EXPECT_EQ(vm.nextSlideCueText(), "第二页 讲产品");

    // The presenter moves on in Keynote itself: the next sync tick follows.
    rig.scripts.keynote.slide = 3;
    rig.loop.runFor(0.5);
    EXPECT_EQ(glassesPage().page, 3);
    EXPECT_EQ(vm.currentNoteText(), "");
    EXPECT_EQ(vm.nextSlideCueText(), "数据");
}

TEST_F(KeynoteShow, NextFromTheGlassesTurnsTheDeckAndThePageStateFollowsAtOnce)
{
    rig.glassesSend(QStringLiteral("next"));
    // Optimistic: the glasses hear of page 2 before Keynote has even been asked.
    EXPECT_EQ(glassesPage().page, 2);
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("执行眼镜翻页指令: next")));
    // By now the page shown must come from a snapshot of Keynote: the optimistic page is held for
    // less than this, and the 0.7 s guard has also run out before the next command.
    rig.loop.runFor(1.5);
    EXPECT_EQ(glassesPage().page, 2);
    EXPECT_EQ(rig.app->vm().currentPage(), 2);
    EXPECT_EQ(rig.app->vm().currentNoteText(), "第二页 讲产品");

    rig.glassesSend(QStringLiteral("prev"));
    rig.loop.runFor(1.5);
    EXPECT_EQ(rig.scripts.keynote.slide, 1);
    EXPECT_EQ(glassesPage().page, 1);
}

TEST_F(KeynoteShow, TheGuardDropsASecondGlassesCommandWithin0Point7Seconds)
{
    rig.glassesSend(QStringLiteral("next")); // accepted at t
    // Delivering a glasses text takes 0.05 s itself, so 0.45 + 0.05 puts the second command at t +
    // 0.5.
    rig.loop.runFor(0.45);
    rig.glassesSend(QStringLiteral("next")); // t + 0.5: dropped, silently
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
    // 0.25 + 0.05 puts the third command at t + 0.8, only 0.3 s after the dropped one. It gets
    // through because a dropped command doesn't restart the guard.
    rig.loop.runFor(0.25);
    rig.glassesSend(QStringLiteral("next")); // t + 0.8: accepted
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 3);
    EXPECT_EQ(rig.logMessages().count(QStringLiteral("执行眼镜翻页指令: next")), 2);

    // The guard is the glasses' own: the console right after still turns the slide.
    rig.loop.runFor(1.5);
    rig.glassesSend(QStringLiteral("next"));
    rig.app->vm().onStepSlide(1);
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 5);
}

TEST_F(KeynoteShow, APresenterForwardFallsBackToALocalTurnOnlyWithoutAnAcknowledgement)
{
    ASSERT_TRUE(rig.input.isTapEnabled());
    // Page Down while armed: swallowed, forwarded to the glasses with a token.
    EXPECT_EQ(rig.input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::drop);
    rig.loop.runFor(0.05);
    ASSERT_EQ(rig.glasses->settingsFrames(QStringLiteral("R")).size(), 1);
    EXPECT_EQ(rig.scripts.keynote.slide, 1);

    // No acknowledgement: the first sync tick after 0.75 s turns the slide here.
    rig.loop.runFor(0.6);
    EXPECT_EQ(rig.scripts.keynote.slide, 1);
    rig.loop.runFor(0.5);
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("翻页笔回执超时 (750ms)，本地兜底执行 next")));

    // With the acknowledgement in time the glasses did it; nothing is turned here.
    rig.loop.runFor(1.5);
    EXPECT_EQ(rig.input.pressKey(PresenterEventTap::pageUpKeyCode), KeyTapVerdict::drop);
    rig.loop.runFor(0.05);
    const QByteArray frame = rig.glasses->settingsFrames(QStringLiteral("R")).back();
    ASSERT_TRUE(frame.endsWith("\na=prev"));
    // The token is the 8 bytes after the first 5 of the frame. It is cut from the frame because
    // the acknowledgement has to repeat what was really sent, and the log line below names it.
    const QString token = QString::fromUtf8(frame.mid(5, 8));
    rig.glassesSend(QStringLiteral("ack:presenter:") + token);
    rig.loop.runFor(2);
    // The fake glasses only acknowledge and send no "prev" themselves, so a slide of 1 here would
    // mean that the coordinator had turned it locally.
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("翻页笔已获眼镜回执 (token=%1)").arg(token)));
    EXPECT_EQ(rig.logMessages().filter(QStringLiteral("本地兜底执行")).size(), 1);
    EXPECT_EQ(rig.app->presenterTracker().pendingCount(), 0);
}

TEST_F(KeynoteShow, AForwardTheGlassesCannotTakeTurnsTheSlideAtOnceAndADisconnectDropsPendingOnes)
{
    rig.app->forwardPresenterAction(QStringLiteral("next"));
    rig.glasses->advertising = false;
    rig.glasses->dropConnection();
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.app->presenterTracker().pendingCount(), 0);
    // Two seconds go well past the 750 ms timeout, so a forward that had survived the disconnect
    // would have turned the slide to 2.
    rig.loop.runFor(2);
    EXPECT_EQ(rig.scripts.keynote.slide, 1); // dropped, not executed
    // The tap is disarmed while the glasses are away; a forward that cannot be written
    // turns the slide here at once.
    EXPECT_EQ(rig.input.pressKey(PresenterEventTap::pageDownKeyCode), KeyTapVerdict::pass);
    rig.app->forwardPresenterAction(QStringLiteral("next"));
    EXPECT_EQ(rig.app->presenterTracker().pendingCount(), 0);
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
}

TEST_F(KeynoteShow, AJumpIsReadBackAndRetriedOnce)
{
    // Keynote takes no jump at first, then the retry.
    int jumpsIgnored = 0;
    // The interceptor answers the first jump script with success and leaves the slide alone, so
    // the failure can only be found by reading the page back. Returning nullopt hands a call on to
    // the fake application, as happens with the retry.
    rig.scripts.intercept = [&](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (call.body.contains(QLatin1String("set current slide of front document to slide")) && jumpsIgnored < 1) {
            ++jumpsIgnored;
            return ScriptOutcome::success(ScriptValue::fromBool(true));
        }
        return std::nullopt;
    };
    rig.glassesSend(QStringLiteral("goto:4"));
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("执行眼镜跳页指令: goto:4")));
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页 → 第 4 页（Keynote）")));
    rig.loop.runFor(0.7);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("第 4 页没到位（Keynote 还停在第 1 页），自动再试一次")));
    EXPECT_EQ(rig.scripts.keynote.slide, 4);
    rig.loop.runFor(1.1);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已确认：现在第 4/5 页")));
    EXPECT_EQ(glassesPage().page, 4);

    // A deck that never moves: two sends, two read-backs, then the page it shows wins.
    rig.scripts.intercept = [&](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (call.body.contains(QLatin1String("set current slide of front document to slide")))
            return ScriptOutcome::success(ScriptValue::fromBool(true));
        return std::nullopt;
    };
    rig.loop.runFor(1);
    rig.app->vm().onGotoSlide(99);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页：这组一共 5 页，按第 5 页执行")));
    rig.loop.runFor(2);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页没成功：想跳第 5 页，Keynote 现在还停在第 4 页")));
    // One such line comes from each half of the test. The final failure is worded differently, so
    // a third match would mean an extra retry.
    EXPECT_EQ(rig.logMessages().filter(QStringLiteral("没到位")).size(), 2);
    EXPECT_EQ(glassesPage().page, 4);
}

TEST_F(KeynoteShow, ANewerJumpCancelsTheReadBackOfAnOlderOne)
{
    rig.app->vm().onGotoSlide(2);
    // The second jump has to come before the first one's read-back, or page 2 would be confirmed
    // too. Comparing the whole list below rules out such a line.
    rig.loop.runFor(0.3);
    rig.app->vm().onGotoSlide(3);
    rig.loop.runFor(2);
    EXPECT_EQ(rig.logMessages().filter(QStringLiteral("已确认")), QStringList{QStringLiteral("已确认：现在第 3/5 页")});
    EXPECT_EQ(rig.scripts.keynote.slide, 3);
}

TEST_F(KeynoteShow, ThePageShieldHoldsTheOptimisticPageAgainstAStaleSnapshot)
{
    // Keynote ignores the step: every snapshot still says page 1.
    rig.scripts.intercept = [](const FakeScriptHost::Call &call) -> std::optional<ScriptOutcome> {
        if (call.body.contains(QLatin1String("show next")))
            return ScriptOutcome::success(ScriptValue::fromBool(true));
        return std::nullopt;
    };
    // The text "set docName" picks out the snapshot scripts. Counting them shows that at least two
    // ran in the meantime; without that, page 2 could just mean that no snapshot had contradicted
    // it yet.
    const int snapshotsBefore = rig.scripts.bodies().filter(QStringLiteral("set docName")).size();
    rig.glassesSend(QStringLiteral("next"));
    // The page is still held 0.85 s after the command and given up by 1.45 s. The length of the
    // shield has to stay between these two checks.
    rig.loop.runFor(0.85);
    EXPECT_GT(rig.scripts.bodies().filter(QStringLiteral("set docName")).size(), snapshotsBefore + 1);
    EXPECT_EQ(glassesPage().page, 2);
    EXPECT_EQ(rig.app->vm().currentPage(), 2);
    // Once the shield runs out the application's page wins.
    rig.loop.runFor(0.6);
    EXPECT_EQ(glassesPage().page, 1);
    EXPECT_EQ(rig.app->vm().currentPage(), 1);
}

TEST_F(KeynoteShow, ClosingTheDeckClearsTheGlasses)
{
    rig.glassesSend(QStringLiteral("script:0")); // the hidden script survives the clearing
    rig.quitKeynote();
    rig.loop.runFor(0.5);
    EXPECT_EQ(glassesPage(), PageState(0, 0, 0, 0, 0, 1, false, false));
    const ConsoleViewModel &vm = rig.app->vm();
    EXPECT_EQ(vm.documentTitle(), "打开 Keynote、PowerPoint 或 WPS 自动接管");
    EXPECT_EQ(vm.activeAppName(), "未连接演示");
    EXPECT_EQ(vm.currentNoteText(), "");
    EXPECT_EQ(vm.notesSyncedCount(), 0);
    EXPECT_FALSE(rig.app->activeApp());
    EXPECT_FALSE(rig.app->isPresenting());
    EXPECT_TRUE(rig.app->cachedNotes().isEmpty());
    // Further absent snapshots change nothing, and the talk timer goes on.
    const auto frames = rig.glasses->pageStateFrames().size();
    rig.loop.runFor(2);
    EXPECT_EQ(rig.glasses->pageStateFrames().size(), frames);
    EXPECT_TRUE(vm.timerRunning());
}

TEST_F(KeynoteShow, TheTalkTimerStartsWithTheShowThePaceLoopCountsDwellAndTheReportHoldsIt)
{
    const ConsoleViewModel &vm = rig.app->vm();
    EXPECT_TRUE(vm.timerRunning());
    ASSERT_TRUE(rig.glasses->displaySettings());
    EXPECT_TRUE(rig.glasses->displaySettings()->presenting);

    // Connecting and syncing the notes have already used up time, so the later counts are compared
    // with these starting values and not with 0.
    const int startElapsed = vm.elapsedSeconds();
    const qint64 firstPage = rig.app->rehearsal().dwellSeconds().value(1);
    rig.loop.runFor(10);
    EXPECT_EQ(vm.elapsedSeconds(), startElapsed + 10);
    EXPECT_EQ(rig.app->rehearsal().dwellSeconds().value(1), firstPage + 10);
    rig.glassesSend(QStringLiteral("next"));
    EXPECT_EQ(vm.pageElapsedSeconds(), 0);
    rig.loop.runFor(4.95);
    EXPECT_EQ(vm.pageElapsedSeconds(), 5);
    EXPECT_EQ(vm.formattedPageElapsed(), "本页 00:05");

    const QMap<qint64, qint64> dwell = rig.app->rehearsal().dwellSeconds();
    EXPECT_EQ(dwell.value(2), 5);
    EXPECT_EQ(rig.app->rehearsal().visits().value(2), 1);
    rig.app->vm().onExportRehearsalReport();
    // The file name comes from the rig's wall clock, which stands still while the loop runs: at
    // least 15 s have passed in the loop, yet the name says 14:30:05.
    const QString path = rig.home.filePath(QStringLiteral("Documents/奎若彩排复盘/rehearsal-20261217-143005.md"));
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已导出彩排复盘报告：") + path));
    EXPECT_EQ(rig.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    QFile report(path);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("- **文稿名称**：季度回顾")));
    // The seconds are padded to two digits, 9 giving "00:09". The pattern holds only while page 1
    // has been shown for less than a minute.
    EXPECT_TRUE(text.contains(QStringLiteral("| 第 1 页 | 00:%1 | 1 |").arg(dwell.value(1), 2, 10, QLatin1Char('0'))));
    EXPECT_TRUE(text.contains(QStringLiteral("| 第 2 页 | 00:05 | 1 |")));
    EXPECT_TRUE(text.contains(QStringLiteral("| 第 3 页 | 00:00 | 0 |")));
    // Exporting stops nothing.
    EXPECT_TRUE(vm.timerRunning());
}

TEST(PowerPointShow, TheGlassesFollowAPowerPointShowTurnItJumpInItAndBlankIt)
{
    CoordinatorRig rig;
    rig.openPowerPoint(QStringLiteral("年度计划"), {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"),
                                                     QStringLiteral("P4"), QStringLiteral("P5"), QStringLiteral("P6")},
                       true);
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());
    // value(6) gives an empty text until the last note has arrived, so the wait can't end early.
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.glasses->notes().value(6) == QStringLiteral("P6"); }, 10));
    EXPECT_EQ(rig.app->vm().activeAppName(), "PowerPoint");
    EXPECT_TRUE(rig.app->vm().timerRunning());

    rig.glassesSend(QStringLiteral("next"));
    rig.loop.runFor(1.5);
    EXPECT_EQ(rig.scripts.powerPoint.showPosition, 2);
    EXPECT_EQ(rig.glasses->pageState()->page, 2);

    rig.glassesSend(QStringLiteral("goto:5"));
    rig.loop.runFor(1);
    EXPECT_EQ(rig.scripts.powerPoint.showPosition, 5);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已确认：现在第 5/6 页")));
    EXPECT_EQ(rig.glasses->pageState()->page, 5);

    rig.glassesSend(QStringLiteral("blank"));
    rig.loop.runFor(0.5);
    EXPECT_EQ(rig.scripts.powerPoint.state, FakePowerPoint::ShowState::blackScreen);
    EXPECT_EQ(rig.glasses->pageState()->blank, 1);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("黑屏切换成功：PowerPoint")));
}

TEST_F(KeynoteShow, TheOnlyWaitsAcrossThreadsAreThePresenterForwardAndTheInputSourceSwitch)
{
    rig.glassesSend(QStringLiteral("next"));
    rig.loop.runFor(1);
    rig.glassesSend(QStringLiteral("goto:4"));
    rig.loop.runFor(2);
    rig.glassesSend(QStringLiteral("blank"));
    rig.input.pressKey(PresenterEventTap::pageDownKeyCode);
    rig.loop.runFor(2);
    rig.app->vm().onExportRehearsalReport();
    // If the blank had not gone through, its path would be absent from the recorded waits and the
    // comparison below would prove less.
    ASSERT_TRUE(rig.scripts.keynote.blackScreen);

    QStringList waits;
    for (const VirtualTimeLoop::Wait &wait : rig.loop.waits())
        waits.append(wait.from + QStringLiteral(" → ") + wait.to);
    // Duplicates keep their first place, so the expected list is also in the order in which the
    // waits first occurred. A third pair of threads would fail the comparison.
    waits.removeDuplicates();
    EXPECT_EQ(waits, (QStringList{QStringLiteral("com.quor.mivodrane.office-control → main"),
                                  QStringLiteral("main → com.quor.mivodrane.ble")}));
}
