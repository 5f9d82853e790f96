/*
 * Calls the callbacks behind the console's controls and checks that they reach the right part of
 * the coordinator: target choice, show start, timers, glasses and display settings. Results are
 * read from the view model, the log, the stored settings, the fake applications and what the
 * glasses received. Tests that need glasses wait for the connection first, as nothing could arrive
 * before it; the others switch advertising off. Frames and scripts are checked after a short run
 * of the loop.
 */
#include "support/Rigs/CoordinatorRig.h"

#include "RehearsalAnalytics.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(AppDelegateWiring, ChoosingATargetThatIsNotRunningSaysSoAndStoresTheChoice)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    rig.app->vm().onSelectTarget(PresentationController::OfficeApp::powerPoint);
    // The choice is kept although PowerPoint is not running, so it already holds when the
    // application is opened later.
    EXPECT_EQ(rig.app->office().preferredApp(), PresentationController::OfficeApp::powerPoint);
    EXPECT_EQ(rig.app->vm().targetAppLabel(), "PowerPoint");
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("PowerPoint 没在运行")));
    EXPECT_EQ(rig.app->vm().documentTitle(), "PowerPoint 没打开，先启动它再点一次");

    rig.scripts.clearCalls();
    // An empty choice means automatic. Going back to it changes the preference alone, so no script
    // may be sent.
    rig.app->vm().onSelectTarget(std::nullopt);
    EXPECT_FALSE(rig.app->office().preferredApp());
    EXPECT_EQ(rig.app->vm().targetAppLabel(), "自动");
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("控制方式改为：自动（谁在放映就控谁）")));
    EXPECT_TRUE(rig.scripts.calls().isEmpty());
}

TEST(AppDelegateWiring, ChoosingARunningTargetBringsItForwardAndReadsItsDeck)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.openKeynote(QStringLiteral("Keynote deck"), {QStringLiteral("k1"), QStringLiteral("k2")}, false);
    rig.openPowerPoint(QStringLiteral("PowerPoint deck"), {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}, false);
    // Both applications have a deck open and neither is playing, so being in front decides that
    // Keynote is followed at first.
    rig.workspace.setFrontmost(CoordinatorRig::keynotePid);
    rig.launch();
    rig.loop.runFor(0.5);
    ASSERT_EQ(rig.app->vm().documentTitle(), "Keynote deck");

    rig.app->vm().onSelectTarget(PresentationController::OfficeApp::powerPoint);
    EXPECT_EQ(rig.workspace.frontmostPid(), CoordinatorRig::powerPointPid);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("切换到 PowerPoint")));
    // The short run is enough: the choice itself has the new deck and its notes read.
    rig.loop.runFor(0.05);
    EXPECT_EQ(rig.app->vm().documentTitle(), "PowerPoint deck");
    EXPECT_EQ(rig.app->currentState().total, 3);
    EXPECT_EQ(rig.app->cachedNotes().value(3), "p3");
}

TEST(AppDelegateWiring, StartingTheShowRaisesTheScanReminderUnlessItIsSkipped)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a")}, false);
    rig.launch();
    // The skip setting is not stored yet, so the start stops at the reminder and Keynote is not
    // told to play.
    rig.app->vm().onStartPresentation();
    EXPECT_TRUE(rig.app->vm().showScanReminder());
    EXPECT_FALSE(rig.scripts.keynote.playing);

    // The setting is looked up at each start, so storing it after launch works for the next call.
    // That call also takes down the reminder left from the first one.
    rig.settings.setValue(QStringLiteral("QuorSkipScanReminder"), true);
    rig.app->vm().onStartPresentation();
    EXPECT_FALSE(rig.app->vm().showScanReminder());
    rig.loop.runFor(0.05);
    EXPECT_TRUE(rig.scripts.keynote.playing);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已开始放映")));
    EXPECT_TRUE(rig.app->vm().timerRunning());
}

TEST(AppDelegateWiring, AFailedStartLogsTheControllersMessageAndLeavesTheTimerOff)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    // Confirming goes past the reminder to the start itself. With no application open it fails,
    // and the timer, which a successful start would turn on, must stay off.
    rig.app->vm().onConfirmStartPresentation();
    rig.loop.runFor(0.05);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("没找到正在运行的演示软件")));
    EXPECT_FALSE(rig.app->vm().timerRunning());
}

TEST(AppDelegateWiring, TimerAndTargetCommandsResendTheDisplaySettings)
{
    CoordinatorRig rig;
    rig.openKeynote(QStringLiteral("Deck"), {QStringLiteral("a"), QStringLiteral("b")}, false);
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());
    ConsoleViewModel &vm = rig.app->vm();

    // The deck is not playing, yet the glasses are told they are presenting: this flag follows the
    // talk timer and goes off again when the timer is stopped below.
    vm.onToggleTimer();
    rig.loop.runFor(0.1);
    EXPECT_TRUE(rig.glasses->displaySettings()->presenting);
    vm.onSetTargetMinutes(30);
    rig.loop.runFor(0.1);
    // The target has to arrive in three places: on the glasses, in the stored settings and in the
    // rehearsal statistics.
    EXPECT_EQ(rig.glasses->displaySettings()->targetMinutes, 30);
    EXPECT_EQ(rig.settings.integer(QStringLiteral("QuorTargetMinutes")), 30);
    EXPECT_EQ(rig.app->rehearsal().targetMinutes(), 30);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("演讲目标时长设为 30 分钟（已同步到眼镜）")));

    // Gives the counters something to lose before the reset.
    rig.loop.runFor(5);
    vm.onResetTimer();
    // Checked before the loop runs again, since the timer keeps going and would soon count up from
    // 0.
    EXPECT_EQ(vm.elapsedSeconds(), 0);
    EXPECT_EQ(vm.pageElapsedSeconds(), 0);
    EXPECT_EQ(rig.app->rehearsal().totalSeconds(), 0);
    EXPECT_TRUE(vm.timerRunning()); // reset does not stop it
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已重置演讲计时与彩排复盘统计")));
    vm.onToggleTimer();
    rig.loop.runFor(0.1);
    EXPECT_FALSE(rig.glasses->displaySettings()->presenting);

    vm.onDisplayChanged(35, 130);
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.glasses->displaySettings()->brightnessPercent, 35);
    EXPECT_EQ(rig.glasses->displaySettings()->fontScalePercent, 130);
}

TEST(AppDelegateWiring, TheRenamePromptSavesTheNicknameAndCancelChangesNothing)
{
    CoordinatorRig rig;
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());
    // Answers the modal prompt from inside its own event loop.
    const auto answer = [](const QString &text, bool save) {
        // The zero-delay timer is queued before the prompt opens and fires once the prompt's own
        // loop is running. The text and the choice are captured by value because answer() has
        // returned by then.
        QTimer::singleShot(0, [text, save] {
            QWidget *dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("nickname"));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->placeholderText(), "例如 玳瑁二号 / 我的暴龙款");
            EXPECT_EQ(field->size(), QSize(220, 24));
            field->setText(text);
            // The button is found by its label. If the dialog's labels change, no button is
            // clicked and the prompt stays open, so both have to be changed together.
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->text() == (save ? QStringLiteral("保存") : QStringLiteral("取消")))
                    button->click();
            }
        });
    };
    // The answer is queued before the call that opens the prompt, because that call does not
    // return until the prompt is closed.
    answer(QStringLiteral("玳瑁二号"), false);
    rig.app->vm().onRenameGlasses();
    rig.loop.runFor(0.2);
    // The field had been filled in before the cancel, so an empty nickname shows that the text was
    // discarded.
    EXPECT_EQ(rig.app->vm().glassesNickname(), "");

    answer(QStringLiteral("玳瑁二号"), true);
    rig.app->vm().onRenameGlasses();
    rig.loop.runFor(0.2);
    EXPECT_EQ(rig.app->vm().glassesNickname(), "玳瑁二号");
}

TEST(AppDelegateWiring, SwitchingGlassesInTheConsoleConnectsTheChosenPair)
{
    CoordinatorRig rig;
    const auto second = rig.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    second->serial = QStringLiteral("SN-0002");
    second->sessionId = QStringLiteral("s2");
    // A weak signal makes the second pair the less likely first choice; the test needs the
    // coordinator to start with the rig's own pair.
    second->rssi = -80;
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());
    ASSERT_EQ(rig.app->vm().glassesSerial(), "SN-0001");
    // The second pair must have been discovered before it can be chosen.
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.app->vm().glassesChoices().size() == 2; }, 5));

    rig.app->vm().onSwitchGlasses(second->identifier);
    // Being connected is not enough, as that could still be the first pair; the serial number
    // shows which one it is.
    EXPECT_TRUE(rig.loop.runUntil([&] { return rig.app->vm().isConnected() && rig.app->vm().glassesSerial() == "SN-0002"; }, 10));
    EXPECT_EQ(second->state(), BleCentral::PeripheralState::connected);
    EXPECT_EQ(rig.glasses->state(), BleCentral::PeripheralState::disconnected);
    // The newly chosen glasses get the console's state like any new connection.
    rig.loop.runFor(0.5);
    EXPECT_TRUE(second->displaySettings());
    EXPECT_TRUE(second->pageState());
}

TEST(AppDelegateWiring, TheConsolesDirectorCueReachesTheGlasses)
{
    CoordinatorRig rig;
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());
    // Spaces at the ends are trimmed and the inner line break becomes a space, so the frame has a
    // single break, the one after the M.
    rig.app->vm().onSendDirectorCue(QStringLiteral("  请放慢\n语速 "));
    rig.loop.runFor(0.1);
    EXPECT_EQ(rig.glasses->settingsFrames(QStringLiteral("M")), QList<QByteArray>{QStringLiteral("M\n请放慢 语速").toUtf8()});
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("导播纸条已提交蓝牙发送")));
    rig.app->vm().onSendDirectorCue(QString());
    rig.loop.runFor(0.1);
    // The list holds the frames received so far: the cue and the empty frame that clears it.
    EXPECT_EQ(rig.glasses->settingsFrames(QStringLiteral("M")).size(), 2);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已提交纸条清除指令")));
}

TEST(AppDelegateWiring, TheConsolesHardwareSwitchesSendTheWholeDisplaySettings)
{
    CoordinatorRig rig;
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());
    ConsoleViewModel &vm = rig.app->vm();
    // The setters change the view model alone. The call after them sends all the values together,
    // so it has to come last.
    vm.setBrightness(72.9);
    vm.setFontScale(118.4);
    vm.setTiltAutoHide(true);
    vm.setEcoMode(true);
    vm.setEarWhisper(false);
    vm.setGazeOffset(QStringLiteral("bottom"));
    vm.onHardwarePrefsChanged();
    rig.loop.runFor(0.1);
    const auto sent = rig.glasses->displaySettings();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->brightnessPercent, 72); // truncated, as every caller but the sliders passes them
    EXPECT_EQ(sent->fontScalePercent, 118);
    EXPECT_TRUE(sent->tiltAutoHide);
    EXPECT_TRUE(sent->ecoMode);
    EXPECT_FALSE(sent->earWhisper);
    EXPECT_EQ(sent->gazeOffset, "bottom");
    // The truncated brightness is written back to the view model, so the console shows what the
    // glasses received.
    EXPECT_EQ(vm.brightness(), 72);
}

TEST(AppDelegateWiring, OpeningAccessibilityShowsThePrivacyPaneAndNothingElse)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    rig.scripts.clearCalls();
    rig.app->vm().onOpenAccessibility();
    // The rig records the addresses instead of opening them. Comparing the whole list also shows
    // that exactly one was opened.
    EXPECT_EQ(rig.opened,
              QList<QUrl>{QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"))});
    EXPECT_TRUE(rig.scripts.calls().isEmpty());
}
