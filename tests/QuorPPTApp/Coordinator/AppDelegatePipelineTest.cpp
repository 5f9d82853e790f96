/*
 * Drives a launched coordinator against simulated applications and checks what steps, jumps,
 * blanking and the safe screen do to the page state, the log and the scripts sent out. Input goes
 * in through the view model or a reported WPS page; the results are read from the coordinator, the
 * fake applications and the recorded log lines. Time passes while the rig's loop runs, so a check
 * placed before the next run sees what the call did by itself, and a check after it sees the
 * answer of the application. The deck must be opened before launch for the first sync to find it.
 */
#include "support/Rigs/CoordinatorRig.h"

#include "RehearsalAnalytics.h"

#include <gtest/gtest.h>

namespace {

// One note for each page, counted from 1; the length of the list is also the page count of the
// deck opened with it, so slides(20) makes a deck of 20.
QStringList slides(int count)
{
    QStringList notes;
    for (int i = 1; i <= count; ++i)
        notes.append(QStringLiteral("第 %1 页").arg(i));
    return notes;
}

// A 20-page Keynote deck being followed; the glasses stay away unless a test wants them.
struct KeynoteDeck : ::testing::Test
{
    void open(bool playing, qint64 slide = 1)
    {
        rig.glasses->advertising = false;
        rig.openKeynote(QStringLiteral("Deck"), slides(20), playing);
        // Set before launch, so the first read already finds the deck on this page and the start
        // is not taken for a page turn.
        rig.scripts.keynote.slide = slide;
        rig.launch();
        rig.loop.runFor(0.5);
        ASSERT_EQ(rig.app->currentState().page, slide);
    }
    QStringList scriptsMatching(const QString &part) const { return rig.scripts.bodies().filter(part); }

    CoordinatorRig rig;
};

} // namespace

TEST_F(KeynoteDeck, NextOnTheLastPageKeepsItResetsThePageTimerAndStillAsksTheApplication)
{
    open(true, 20);
    rig.loop.runFor(3);
    // The timer has to be above zero here, or the zero after the step would prove nothing.
    ASSERT_GT(rig.app->vm().pageElapsedSeconds(), 0);
    // Drops the scripts of the launch and the sync, so the count below covers the step alone.
    rig.scripts.clearCalls();
    rig.app->vm().onStepSlide(1);
    // Page and timer are checked before the loop runs again: both are settled inside the call,
    // without waiting for Keynote.
    EXPECT_EQ(rig.app->currentState().page, 20);
    EXPECT_EQ(rig.app->vm().pageElapsedSeconds(), 0);
    rig.loop.runFor(0.05);
    EXPECT_EQ(scriptsMatching(QStringLiteral("show next")).size(), 1);
}

TEST(AppDelegatePipeline, StepsFromPageZeroOfAKnownDeckBothGiveOne)
{
    for (const int direction : {1, -1}) {
        // An ended PowerPoint show reports page 0 of a known deck.
        CoordinatorRig rig;
        rig.glasses->advertising = false;
        rig.openPowerPoint(QStringLiteral("Deck"), slides(8), true);
        rig.scripts.powerPoint.state = FakePowerPoint::ShowState::done;
        rig.launch();
        rig.loop.runFor(0.5);
        ASSERT_EQ(rig.app->currentState(), PageState(0, 8, 0, 0, 0, 0, false, true));
        // Forward, 0 + 1 is page 1; backward, 0 - 1 would fall below the first page and is held at
        // 1.
        rig.app->vm().onStepSlide(direction);
        EXPECT_EQ(rig.app->currentState().page, 1) << direction;
    }
}

TEST_F(KeynoteDeck, JumpsOutsideTheDeckAreClampedWithALogLine)
{
    open(false);
    rig.app->vm().onGotoSlide(0);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页：这组一共 20 页，按第 1 页执行")));
    // Lets the first jump be carried out and read back before the second one starts.
    rig.loop.runFor(2);
    rig.app->vm().onGotoSlide(99);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页：这组一共 20 页，按第 20 页执行")));
    rig.loop.runFor(2);
    // The clamped page, not 99, is what Keynote received, and the confirmation comes from reading
    // the page back.
    EXPECT_EQ(rig.scripts.keynote.slide, 20);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已确认：现在第 20/20 页")));
}

TEST_F(KeynoteDeck, APageBeyondAnyDeckIsRefusedBeforeItReachesTheApplication)
{
    open(true);
    rig.scripts.clearCalls();
    // The limit is tested before the clamp; the other way round, 65536 would become page 20 and go
    // out.
    rig.app->vm().onGotoSlide(65536);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页没执行：第 65536 页超出范围（最多 65535 页）")));
    // Gives a wrongly sent script time to appear before the test looks for none.
    rig.loop.runFor(0.05);
    EXPECT_TRUE(scriptsMatching(QStringLiteral("set current slide")).isEmpty());
    rig.app->vm().onGotoSlide(65535); // the largest page still goes (clamped to the deck)
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页：这组一共 20 页，按第 20 页执行")));
}

TEST_F(KeynoteDeck, ASnapshotWithAnImpossiblePageCountIsNoDeck)
{
    // Set up by hand because open() brings twenty pages and insists on a page being read, while
    // this deck must first read as none.
    rig.glasses->advertising = false;
    rig.openKeynote(QStringLiteral("Huge"), slides(3), false);
    rig.scripts.keynote.slideCount = 70000;
    rig.launch();
    rig.loop.runFor(1);
    EXPECT_EQ(rig.app->currentState().total, 0);
    EXPECT_EQ(rig.app->rehearsal().totalPages(), 0);
    // The count is back in range, so the next sync takes the same deck without a relaunch.
    rig.scripts.keynote.slideCount = 3;
    rig.loop.runFor(0.5);
    EXPECT_EQ(rig.app->currentState().total, 3);
}

TEST(AppDelegatePipeline, AJumpWithoutAKnownPageCountNeedsARunningShow)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    // No deck and no show are known yet, so there is neither a count to clamp to nor a show to
    // send the jump to.
    rig.app->vm().onGotoSlide(3);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页没执行：还没读到这组演示有多少页")));

    // A slide show reported by the add-on, but no page count: the jump goes out as asked.
    rig.app->handleWpsPage({0, 0, QStringLiteral("slideshow"), 0, QString()});
    ASSERT_TRUE(rig.app->isPresenting());
    rig.app->vm().onGotoSlide(7);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("还没读到总页数，先按第 7 页发指令")));
    // This rig has no application open, so the jump passes the page check and ends at the search
    // for a target.
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页：Keynote、WPS、PowerPoint 都没找到")));
}

TEST_F(KeynoteDeck, BlankingGoesThroughKeynoteAndFlipsOnlyOnSuccess)
{
    open(true);
    rig.accessibility.onSetAttribute = nullptr;
    rig.app->vm().onToggleBlank();
    rig.loop.runFor(0.1);
    EXPECT_TRUE(rig.scripts.keynote.blackScreen);
    EXPECT_EQ(rig.app->currentState().blank, 1);
    EXPECT_TRUE(rig.app->vm().isBlank());
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("黑屏切换成功：Keynote")));

    // Not playing: Keynote cannot blank, the flag stays.
    rig.scripts.keynote.playing = false;
    // Puts the flag back to 0 first, so a toggle that wrongly flipped it would show up as 1.
    rig.app->applyBlankState(0);
    rig.app->vm().onToggleBlank();
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.app->currentState().blank, 0);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("黑屏切换失败：Keynote 没响应，画面未改变")));
}

TEST_F(KeynoteDeck, TheSafeScreenBlanksShowsTheScriptAndAlwaysLogs)
{
    open(true);
    rig.app->toggleScriptHidden();
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("眼镜讲稿显示状态: 隐藏")));
    // Starts from a hidden script and a lit screen, so both halves of the reset have something to
    // change.
    rig.app->vm().onSafeReset();
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.app->currentState().blank, 1);
    EXPECT_EQ(rig.app->currentState().scriptHidden, 0);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("眼镜讲稿显示状态: 显示")));

    // Already black with the script shown: only the line.
    const auto scriptsBefore = rig.scripts.calls().size();
    const qsizetype logsBefore = rig.app->vm().logs().size();
    rig.app->vm().onSafeReset();
    // Compared as a whole list, so an additional blank or script line would fail the test too.
    EXPECT_EQ(rig.logMessages().mid(logsBefore), QStringList{QStringLiteral("已回安全画面：观众黑屏，眼镜讲稿可见")});
    EXPECT_EQ(rig.scripts.calls().size(), scriptsBefore);
}

TEST_F(KeynoteDeck, PagesTurnedByThePipelineCountAsEntriesInTheRehearsal)
{
    open(true);
    rig.app->vm().onStepSlide(1);
    rig.loop.runFor(0.1);
    rig.app->vm().onGotoSlide(5);
    rig.loop.runFor(2);
    // The path is page 1, a step to 2, then a jump to 5: one entry each.
    EXPECT_EQ(rig.app->rehearsal().visits().value(2), 1);
    EXPECT_EQ(rig.app->rehearsal().visits().value(5), 1);
    // A step that the application corrects later counts the page it came back to.
    EXPECT_EQ(rig.app->rehearsal().visits().value(1), 1);
}

TEST(AppDelegatePipeline, AJumpInAWpsShowWithoutTheAddonIsTakenAsSentAfter0Point8Seconds)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.bringWpsToFront();
    rig.launch();
    rig.app->applicationWillTerminate(); // no sync ticks: the show stays as reported
    rig.app->handleWpsPage({2, 9, QStringLiteral("slideshow"), 0, QStringLiteral("/decks/a.pptx")});
    rig.app->vm().onGotoSlide(6);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("跳页 → 第 6 页（WPS）")));
    // The two runs bracket the 0.8 seconds: at 0.7 the page is still 2, at 0.9 it is 6.
    rig.loop.runFor(0.7);
    EXPECT_EQ(rig.app->currentState().page, 2);
    rig.loop.runFor(0.2);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("放映中：已发第 6 页指令（WPS 放映窗口不报页码，无法回读校验）")));
    EXPECT_EQ(rig.app->currentState().page, 6);
    EXPECT_EQ(rig.app->vm().activeAppName(), "WPS");
    // WPS reports no page to read back here, so the jump may be called sent but not confirmed.
    EXPECT_FALSE(rig.hasLogged(QStringLiteral("已确认：现在第 6/9 页")));

    // While editing, WPS cannot jump without the add-on.
    rig.app->handleWpsPage({2, 9, QStringLiteral("edit"), 0, QStringLiteral("/decks/a.pptx")});
    rig.app->vm().onGotoSlide(3);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("WPS 编辑态没法精确跳页：按 F5 进放映后就能跳，或直接用鼠标点左侧那一页缩略图")));
}
