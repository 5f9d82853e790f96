/*
 * Launches a coordinator on a CoordinatorRig and checks what launching and terminating leave
 * behind. What a test needs at launch (environment, settings, permissions, open decks) is put into
 * the rig before launch. The rig's loop is then run for a stated number of seconds so that delayed
 * work comes due, and results are read from the view model, the log and the rig's own counters.
 */
#include "support/Rigs/CoordinatorRig.h"

#include <gtest/gtest.h>

namespace {
// Notes for a deck of 20 pages, so that requests for pages 30 and 39 fall past its end.
QStringList twentySlides()
{
    QStringList notes;
    for (int i = 1; i <= 20; ++i)
        notes.append(QStringLiteral("第 %1 页").arg(i));
    return notes;
}
} // namespace

TEST(AppDelegateLaunch, TheSelfTestRunsWithTheVariableEvenEmptyAndItsJumpsAreClamped)
{
    CoordinatorRig rig;
    // Inserted without any text: the variable's presence alone must start the self-test.
    rig.processEnvironment.insert(QStringLiteral("QUOR_GOTO_SELFTEST"), QString());
    rig.openKeynote(QStringLiteral("Deck"), twentySlides(), true);
    rig.launch();
    // Nothing may be logged at 7.9 s; the 11 s that follow reach 18.9 s, by when all four requests
    // must be there in order.
    rig.loop.runFor(7.9);
    EXPECT_TRUE(rig.logMessages().filter(QStringLiteral("【自测】")).isEmpty());
    rig.loop.runFor(11);
    EXPECT_EQ(rig.logMessages().filter(QStringLiteral("【自测】")),
              (QStringList{QStringLiteral("【自测】请求跳第 12 页"), QStringLiteral("【自测】请求跳第 30 页"),
                           QStringLiteral("【自测】请求跳第 5 页"), QStringLiteral("【自测】请求跳第 39 页")}));
    // Pages 30 and 39 are brought down to 20, hence two lines; 12 and 5 pass unchanged. The last
    // request, 39, leaves the show on 20.
    EXPECT_EQ(rig.logMessages().count(QStringLiteral("跳页：这组一共 20 页，按第 20 页执行")), 2);
    EXPECT_EQ(rig.scripts.keynote.slide, 20);

    CoordinatorRig without;
    without.launch();
    // Longer than the 18.9 s above, so silence here is not just a check made too early.
    without.loop.runFor(20);
    EXPECT_TRUE(without.logMessages().filter(QStringLiteral("【自测】")).isEmpty());
}

TEST(AppDelegateLaunch, OnboardingIsRaisedAfter0Point8SecondsUnlessItWasDone)
{
    for (const bool done : {false, true}) {
        CoordinatorRig rig;
        // In the first pass the key stays unset instead of being written as false, so a missing
        // key must count as not done.
        if (done)
            rig.settings.setValue(QStringLiteral("QuorOnboardingDone"), true);
        rig.launch();
        // The two checks fall at 0.7 s and 0.9 s, on either side of the 0.8 s delay.
        rig.loop.runFor(0.7);
        EXPECT_FALSE(rig.app->vm().showOnboarding());
        rig.loop.runFor(0.2);
        EXPECT_EQ(rig.app->vm().showOnboarding(), !done);
    }
}

TEST(AppDelegateLaunch, WithoutAccessibilityThePresenterKeysAreOffAndTheLogSaysWhy)
{
    CoordinatorRig rig;
    rig.accessibility.trusted = false;
    rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a")}, false);
    rig.workspace.launch({77, QStringLiteral("com.kingsoft.wpsoffice.mac"), QStringLiteral("WPS Office"),
                          std::nullopt, ActivationPolicy::regular});
    rig.launch();
    EXPECT_FALSE(rig.app->vm().presenterTapReady());
    const QStringList logs = rig.logMessages();
    const qsizetype first = logs.indexOf(QStringLiteral("提示：还没给辅助功能权限，翻页笔暂时用不了"));
    // Fatal, since with -1 the slice below would start at entry 0 and compare unrelated lines.
    ASSERT_GE(first, 0);
    EXPECT_EQ(logs.mid(first + 1, 2),
              (QStringList{QStringLiteral("提示：系统设置 → 隐私与安全性 → 辅助功能 里需要勾选本应用，否则 WPS 翻页与读稿会静默失败"),
                           QStringLiteral("当前正在运行的演示软件：Keynote、WPS")}));

    CoordinatorRig trusted;
    trusted.launch();
    EXPECT_TRUE(trusted.app->vm().presenterTapReady());
    EXPECT_TRUE(trusted.hasLogged(QStringLiteral("翻页笔已接管（只在放映时生效）")));
}

TEST(AppDelegateLaunch, NetworkFactsFillTheConsoleAndTheWifiLookupStaysOffTheMainThread)
{
    CoordinatorRig rig;
    rig.launch();
    EXPECT_EQ(rig.app->vm().lanIP(), AppDelegate::currentLANIP());
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.wifi.calls, 1);
    // One call in total and none on the main thread means that the lookup ran on another thread.
    EXPECT_EQ(rig.wifi.callsOnMainThread, 0);
    EXPECT_EQ(rig.app->vm().wifiName(), "Hotel Lobby");
}

TEST(AppDelegateLaunch, TheFrontmostPresentationApplicationBecomesTheLastActiveOne)
{
    CoordinatorRig rig;
    rig.openPowerPoint(QStringLiteral("Deck"), {QStringLiteral("a")}, false);
    rig.launch();
    EXPECT_EQ(rig.app->office().lastActive(), PresentationController::OfficeApp::powerPoint);
    EXPECT_EQ(rig.workspace.observerCount(), 1u);
}

TEST(AppDelegateLaunch, TerminationStopsTheLoopsTheTapAndTheBridgeListener)
{
    CoordinatorRig rig;
    rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a"), QStringLiteral("b")}, false);
    rig.launch();
    // The listener comes up in its own time, so its port is waited for; without one, the check for
    // its disappearance below would prove nothing.
    ASSERT_TRUE(rig.waitForBridge([&] { return rig.app->wpsBridge().listeningPort().has_value(); }));
    EXPECT_TRUE(rig.app->isSyncing());
    EXPECT_TRUE(rig.input.hasTap());

    rig.app->applicationWillTerminate();
    EXPECT_FALSE(rig.app->isSyncing());
    EXPECT_FALSE(rig.input.hasTap());
    EXPECT_TRUE(rig.waitForBridge([&] { return !rig.app->wpsBridge().listeningPort().has_value(); }));
    // Forgets the calls made before termination, so that any call counted afterwards comes from a
    // loop still running.
    rig.scripts.clearCalls();
    rig.loop.runFor(5);
    EXPECT_TRUE(rig.scripts.calls().isEmpty()); // no more snapshots asked for
    EXPECT_TRUE(rig.app->applicationShouldHandleReopen(false));
}
