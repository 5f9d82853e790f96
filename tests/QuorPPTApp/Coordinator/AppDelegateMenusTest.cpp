/*
 * Drives the coordinator's application menu bar and status-bar menu through a rig holding a
 * scripted Keynote, simulated glasses, settings and a run loop. Menus are turned into text and
 * compared as whole lists, or an item is looked up by its titles and triggered. The effect is then
 * read back from the view model, the scripted Keynote, what the glasses received, the settings or
 * the log. Most tests share a fixture that is already connected and on page 1 of 3; those that
 * need another start build their own rig. The loop has to run after most triggers, because the
 * results are delivered through it.
 */
#include "support/Rigs/CoordinatorRig.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A menu as text, one entry per item: "title" with " ⌘key" when it has a key, "title >" for
// a submenu, "—" for a separator.
QStringList describe(const QList<QAction *> &items)
{
    // The order of the checks matters: a separator or a submenu is recognised before its shortcut
    // is looked at. The key is the part after the last "+", in lower case, so "Ctrl+H" becomes "h"
    // and "Ctrl+[" becomes "[". Other modifiers are dropped as well, so a test that cares about
    // them must compare the QKeySequence itself.
    QStringList lines;
    for (const QAction *item : items) {
        if (item->isSeparator())
            lines.append(QStringLiteral("—"));
        else if (item->menu())
            lines.append(item->text() + QStringLiteral(" >"));
        else if (item->shortcut().isEmpty())
            lines.append(item->text());
        else
            lines.append(item->text() + QStringLiteral(" ⌘") + item->shortcut().toString().section(u'+', -1).toLower());
    }
    return lines;
}

// Walks down one title per level: {"演示控制", "下一页"} matches the first title at the top, then
// searches that item's submenu for the rest. Titles must match exactly, including any doubled "&".
// The first item with the title decides, with no return to a later namesake. A missing title, or a
// path that goes on below an item without a submenu, gives nullptr. The path must not be empty.
QAction *find(const QList<QAction *> &items, const QStringList &path)
{
    for (QAction *item : items) {
        if (item->text() != path.front())
            continue;
        if (path.size() == 1)
            return item;
        return item->menu() ? find(item->menu()->actions(), path.mid(1)) : nullptr;
    }
    return nullptr;
}

// Depth first, with each submenu's title item before its contents. Separators and title items are
// in the list too.
QList<QAction *> everyItem(const QList<QAction *> &items)
{
    QList<QAction *> all;
    for (QAction *item : items) {
        all.append(item);
        if (item->menu())
            all.append(everyItem(item->menu()->actions()));
    }
    return all;
}

// Written in the form describe() returns, with " >" at the end, so these strings serve for
// comparing lists and not as titles for find().
const QStringList sharedSubmenus{QStringLiteral("光波导亮度场景 >"), QStringLiteral("提词字号缩放 >"),
                                 QStringLiteral("光波导视线偏置 >"), QStringLiteral("Halvo 硬件增强玩法 >"),
                                 QStringLiteral("演讲目标时长 >")};

// A launched coordinator with the glasses connected and a three-page Keynote deck followed.
struct Menus : ::testing::Test
{
    // A failed ASSERT here keeps the test body from running, so the tests can rely on a connected
    // rig and a deck on page 1 of 3.
    void SetUp() override
    {
        rig.openKeynote(QStringLiteral("季度回顾"), {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}, true);
        rig.launch();
        ASSERT_TRUE(rig.runUntilConnected());
        rig.loop.runFor(0.5);
        ASSERT_EQ(rig.app->currentState().total, 3);
    }

    // Both lists are fetched anew on each call, so a check after a command sees the menu as it
    // stands then.
    QList<QAction *> appMenu() const { return rig.app->appMenuBar()->actions(); }
    QList<QAction *> statusMenu() const { return rig.app->statusItem()->contextMenu()->actions(); }
    // Triggers the item at `path` in the application menu bar.
    void choose(const QStringList &path)
    {
        QAction *item = find(appMenu(), path);
        // The ASSERT leaves only this helper, not the test that called it. The path in the message
        // tells which item was missing.
        ASSERT_NE(item, nullptr) << path.join(u'/').toStdString();
        // trigger() bypasses the keyboard, and Qt ignores it on a disabled item. The short run
        // afterwards lets the command reach Keynote and the glasses.
        item->trigger();
        rig.loop.runFor(0.1);
    }
    void chooseInStatusMenu(const QStringList &path)
    {
        QAction *item = find(statusMenu(), path);
        ASSERT_NE(item, nullptr) << path.join(u'/').toStdString();
        item->trigger();
        rig.loop.runFor(0.1);
    }
    // Until the glasses have received settings, the defaults stand in for them, so callers can
    // read a "before" value at any time.
    DisplaySettings glassesDisplay() const { return rig.glasses->displaySettings().value_or(DisplaySettings::defaults()); }

    CoordinatorRig rig;
};

} // namespace

TEST_F(Menus, TheApplicationMenuBarHoldsEveryItemInOrderWithItsKey)
{
    const QList<QAction *> menus = appMenu();
    // An ASSERT, because the four entries are indexed and their submenus dereferenced below.
    ASSERT_EQ(describe(menus), (QStringList{QStringLiteral("奎若PPT提词翻页器 >"), QStringLiteral("演示控制 >"),
                                            QStringLiteral("眼镜与显示 >"), QStringLiteral("视图 >")}));
    EXPECT_EQ(describe(menus[0]->menu()->actions()),
              (QStringList{QStringLiteral("关于 奎若PPT提词翻页器 v4.1.7"), QStringLiteral("—"),
                           QStringLiteral("打开主控台 ⌘0"), QStringLiteral("—"), QStringLiteral("隐藏奎若PPT ⌘h"),
                           QStringLiteral("退出奎若PPT ⌘q")}));
    EXPECT_EQ(describe(menus[1]->menu()->actions()),
              (QStringList{QStringLiteral("开始放映"), QStringLiteral("上台提醒（扫码架好手机） ⌘p"),
                           QStringLiteral("上台自检（放映前 6 项）"), QStringLiteral("回安全画面（观众黑屏）"),
                           QStringLiteral("三步上手说明"), QStringLiteral("上一页 ⌘["), QStringLiteral("下一页 ⌘]"),
                           QStringLiteral("切换黑屏 / 恢复画面 ⌘b"), QStringLiteral("—"),
                           QStringLiteral("显示 / 隐藏眼镜讲稿 ⌘k"), QStringLiteral("重新同步全部讲稿 ⌘r"),
                           QStringLiteral("—"), QStringLiteral("导出彩排逐页耗时复盘报告 ⌘e"), QStringLiteral("—"),
                           QStringLiteral("开始 / 暂停演讲计时 ⌘t"), QStringLiteral("重置演讲计时器")}));
    EXPECT_EQ(describe(menus[2]->menu()->actions()),
              QStringList({QStringLiteral("重新搜索奎若眼镜 ⌘f"), QStringLiteral("—")}) + sharedSubmenus);
    EXPECT_EQ(describe(menus[3]->menu()->actions()), QStringList{QStringLiteral("展开 / 收起诊断终端 ⌘d")});
    // The About panel names the application and its version, over the console.
    find(menus, {QStringLiteral("奎若PPT提词翻页器"), QStringLiteral("关于 奎若PPT提词翻页器 v4.1.7")})->trigger();
    // The box is found as a descendant of the console window. It is still up after trigger() has
    // returned, so showing it does not block the caller.
    auto *about = rig.app->window()->findChild<QMessageBox *>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "奎若PPT提词翻页器 v4.1.7");
    about->close();

    // Without a screen-wide menu bar here, the console window holds it.
    EXPECT_EQ(rig.app->appMenuBar()->window(), rig.app->window());
    // Key equivalents use the Command key, which Qt calls Control.
    EXPECT_EQ(find(menus, {QStringLiteral("演示控制"), QStringLiteral("开始 / 暂停演讲计时")})->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_T));
}

TEST_F(Menus, TheStatusBarMenuHoldsItsLinesItemsAndTheSameSubmenus)
{
    EXPECT_EQ(rig.app->statusItem()->toolTip(), "奎若 1/3");
    // The connection text comes from the view model, so this checks the mark and prefix in front
    // of it rather than its wording. Page, blackout and script items show no key here, although
    // their counterparts in the menu bar do.
    const QStringList expected = QStringList{QStringLiteral("● 眼镜：") + rig.app->vm().bleStatusText(),
                                             QStringLiteral("Keynote · 第 1/3 页"), QStringLiteral("—"),
                                             QStringLiteral("上一页"), QStringLiteral("下一页"), QStringLiteral("切换黑屏"),
                                             QStringLiteral("—"), QStringLiteral("隐藏眼镜讲稿"), QStringLiteral("重新同步讲稿"),
                                             QStringLiteral("导出彩排逐页耗时复盘报告"), QStringLiteral("—")}
                                 + sharedSubmenus
                                 + QStringList{QStringLiteral("—"), QStringLiteral("重新搜索眼镜"), QStringLiteral("打开主控台"),
                                               QStringLiteral("—"), QStringLiteral("退出 ⌘q")};
    EXPECT_EQ(describe(statusMenu()), expected);

    // The two status lines are disabled; every other item acts; nothing shows a check mark.
    for (const QAction *item : everyItem(statusMenu()) + everyItem(appMenu())) {
        // Compared by pointer, so an item elsewhere with the same text does not pass as a status
        // line. Separators and submenu titles go through this check too and must be enabled.
        const bool isLine = item == statusMenu()[0] || item == statusMenu()[1];
        EXPECT_EQ(item->isEnabled(), !isLine) << item->text().toStdString();
        EXPECT_FALSE(item->isCheckable()) << item->text().toStdString();
    }

    // Each menu has its own copy of the shared submenus, with the same items and tags.
    for (const QString &submenu : {QStringLiteral("光波导亮度场景"), QStringLiteral("提词字号缩放"),
                                   QStringLiteral("光波导视线偏置"), QStringLiteral("Halvo 硬件增强玩法"),
                                   QStringLiteral("演讲目标时长")}) {
        const QMenu *inStatus = find(statusMenu(), {submenu})->menu();
        const QMenu *inApp = find(appMenu(), {QStringLiteral("眼镜与显示"), submenu})->menu();
        // Two distinct QMenu objects are required; equal contents are checked separately below.
        ASSERT_NE(inStatus, inApp);
        EXPECT_EQ(describe(inStatus->actions()), describe(inApp->actions()));
        for (qsizetype i = 0; i < inApp->actions().size(); ++i)
            EXPECT_EQ(inStatus->actions()[i]->data(), inApp->actions()[i]->data());
    }
    // Pairs each title with the value the item carries in data(): "120%" with the tag 120 gives
    // "120%=120". A title and tag that drift apart would show here.
    QStringList tags;
    for (const QAction *item : find(appMenu(), {QStringLiteral("眼镜与显示"), QStringLiteral("提词字号缩放")})->menu()->actions())
        tags.append(item->text() + u'=' + item->data().toString());
    EXPECT_EQ(tags, (QStringList{"80%=80", "100%=100", "120%=120", "140%=140"}));
}

TEST_F(Menus, TheChangingLinesFollowTheDeckTheScriptAndTheGlasses)
{
    chooseInStatusMenu({QStringLiteral("下一页")});
    EXPECT_EQ(statusMenu()[1]->text(), "Keynote · 第 2/3 页");
    EXPECT_EQ(rig.app->statusItem()->toolTip(), "奎若 2/3");

    // The item's title names what it will do next. Choosing it by the new title two steps later
    // works only if the text has changed in the meantime.
    chooseInStatusMenu({QStringLiteral("隐藏眼镜讲稿")});
    EXPECT_TRUE(rig.app->vm().scriptHidden());
    EXPECT_EQ(rig.glasses->pageState()->scriptHidden, 1);
    // Index 7 counts the separators: two status lines, a separator, three slide items, another
    // separator, then this item.
    EXPECT_EQ(rig.app->statusItem()->contextMenu()->actions()[7]->text(), "显示眼镜讲稿");
    chooseInStatusMenu({QStringLiteral("显示眼镜讲稿")});
    EXPECT_EQ(statusMenu()[7]->text(), "隐藏眼镜讲稿");

    // The glasses' name is outside text: its "&" is no mnemonic.
    rig.app->ble().renameCurrentGlasses(QStringLiteral("R&D Lens"));
    rig.loop.runFor(0.1);
    // A new search drops the connection, and the helper's 0.1 s is too short to regain it, so the
    // hollow mark can be seen before the wait below.
    chooseInStatusMenu({QStringLiteral("重新搜索眼镜")});
    EXPECT_TRUE(statusMenu()[0]->text().startsWith(QStringLiteral("○ 眼镜："))) << statusMenu()[0]->text().toStdString();
    ASSERT_TRUE(rig.runUntilConnected());
    EXPECT_TRUE(rig.app->vm().bleStatusText().contains(QStringLiteral("R&D Lens")));
    // A single "&" in a Qt menu text marks a mnemonic, so "R&D Lens" has to appear as "R&&D Lens".
    // replace() works in place, hence the copy of the view model's text.
    EXPECT_EQ(statusMenu()[0]->text(), QStringLiteral("● 眼镜：") + QString(rig.app->vm().bleStatusText()).replace(u'&', QStringLiteral("&&")));

    // Once Keynote is gone, both the deck line and the tooltip must fall back to their idle texts
    // instead of keeping 2/3.
    rig.quitKeynote();
    rig.loop.runFor(0.5);
    EXPECT_EQ(statusMenu()[1]->text(), "演示：等待连接");
    EXPECT_EQ(rig.app->statusItem()->toolTip(), "奎若PPT");
}

TEST_F(Menus, SlideItemsOfBothMenusGoThroughTheSlidePipelineWindowOrNot)
{
    // Each command is checked in Keynote itself; the first one also on the glasses, which must
    // have been told the new page.
    choose({QStringLiteral("演示控制"), QStringLiteral("下一页")});
    EXPECT_EQ(rig.scripts.keynote.slide, 2);
    EXPECT_EQ(rig.glasses->pageState()->page, 2);
    choose({QStringLiteral("演示控制"), QStringLiteral("上一页")});
    EXPECT_EQ(rig.scripts.keynote.slide, 1);
    chooseInStatusMenu({QStringLiteral("下一页")});
    EXPECT_EQ(rig.scripts.keynote.slide, 2);

    // The glasses' 0.7 s guard does not hold a menu command back.
    rig.glassesSend(QStringLiteral("next"));
    // The glasses' "next" takes the deck from 2 to 3 and this item takes it back to 2. Had the
    // guard swallowed the menu command, the slide would still be 3.
    chooseInStatusMenu({QStringLiteral("上一页")});
    EXPECT_EQ(rig.scripts.keynote.slide, 2);

    choose({QStringLiteral("演示控制"), QStringLiteral("切换黑屏 / 恢复画面")});
    EXPECT_TRUE(rig.scripts.keynote.blackScreen);
    EXPECT_TRUE(rig.app->vm().isBlank());
    // The item is a toggle on shared state, so the status-bar menu undoes what the menu bar did.
    chooseInStatusMenu({QStringLiteral("切换黑屏")});
    EXPECT_FALSE(rig.scripts.keynote.blackScreen);

    // The safe screen: black for the audience, the script visible.
    choose({QStringLiteral("演示控制"), QStringLiteral("显示 / 隐藏眼镜讲稿")});
    ASSERT_TRUE(rig.app->vm().scriptHidden());
    choose({QStringLiteral("演示控制"), QStringLiteral("回安全画面（观众黑屏）")});
    EXPECT_TRUE(rig.scripts.keynote.blackScreen);
    EXPECT_FALSE(rig.app->vm().scriptHidden());
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已回安全画面：观众黑屏，眼镜讲稿可见")));

    // With the console window closed the status-bar menu goes on, and brings the same window back.
    QWidget *window = rig.app->window();
    // Closing hides the window without destroying it, which is why the pointer can be used and
    // compared afterwards. The slide was 2, so one step back gives 1.
    window->close();
    chooseInStatusMenu({QStringLiteral("上一页")});
    EXPECT_EQ(rig.scripts.keynote.slide, 1);
    chooseInStatusMenu({QStringLiteral("打开主控台")});
    EXPECT_EQ(rig.app->window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Menus, DisplayItemsSetTheConsoleAndSendTheSettings)
{
    const ConsoleViewModel &vm = rig.app->vm();
    // Read before anything changes: setting the brightness must send the font scale along
    // unaltered, and setting the font scale must keep the brightness at 100.
    const double fontScale = vm.fontScale();
    choose({QStringLiteral("眼镜与显示"), QStringLiteral("光波导亮度场景"), QStringLiteral("强光舞台 (100%)")});
    EXPECT_EQ(vm.brightness(), 100);
    EXPECT_EQ(glassesDisplay().brightnessPercent, 100);
    EXPECT_EQ(glassesDisplay().fontScalePercent, fontScale);
    chooseInStatusMenu({QStringLiteral("提词字号缩放"), QStringLiteral("120%")});
    EXPECT_EQ(vm.fontScale(), 120);
    EXPECT_EQ(glassesDisplay().fontScalePercent, 120);
    EXPECT_EQ(glassesDisplay().brightnessPercent, 100);

    struct Case
    {
        QString item;
        QString gaze;
    };
    // Neighbouring rows differ, so what the glasses hold must change from row to row. The log line
    // must also be the last one written.
    for (const Case &c : {Case{QStringLiteral("下移 · 提词机视角"), QStringLiteral("bottom")},
                          Case{QStringLiteral("居中 · 经典视角"), QStringLiteral("center")},
                          Case{QStringLiteral("上移 · 不挡学员眼神"), QStringLiteral("top")}}) {
        choose({QStringLiteral("眼镜与显示"), QStringLiteral("光波导视线偏置"), c.item});
        EXPECT_EQ(vm.gazeOffset(), c.gaze);
        EXPECT_EQ(glassesDisplay().gazeOffset, c.gaze);
        EXPECT_EQ(rig.logMessages().back(), QStringLiteral("光波导视线偏置已切换为: ") + c.gaze);
    }

    struct Toggle
    {
        QString item;
        // Reads the flag from the settings the glasses hold, so a toggle counts only once it has
        // arrived there.
        std::function<bool(const DisplaySettings &)> sent;
        QString log;
    };
    const QStringList hardware{QStringLiteral("眼镜与显示"), QStringLiteral("Halvo 硬件增强玩法")};
    for (const Toggle &t : {Toggle{QStringLiteral("切换低头自动隐稿"), [](const DisplaySettings &s) { return s.tiltAutoHide; },
                                   QStringLiteral("低头自动隐稿: ")},
                            Toggle{QStringLiteral("切换小声提示音（仅你听到）"), [](const DisplaySettings &s) { return s.earWhisper; },
                                   QStringLiteral("小声提示音（开放式扬声器，仅你听到）: ")},
                            Toggle{QStringLiteral("切换「单绿色更省电」"), [](const DisplaySettings &s) { return s.ecoMode; },
                                   QStringLiteral("单绿色更省电: ")}}) {
        // No default is assumed. If the flag was off, the first choice must switch it on and log
        // 开启; the second, from the other menu, must switch it off and log 关闭. Both menus thus act
        // on one state, and each row leaves it as found.
        const bool before = t.sent(glassesDisplay());
        choose(hardware + QStringList{t.item});
        EXPECT_EQ(t.sent(glassesDisplay()), !before) << t.item.toStdString();
        EXPECT_EQ(rig.logMessages().back(), t.log + (before ? QStringLiteral("关闭") : QStringLiteral("开启")));
        chooseInStatusMenu(QStringList{QStringLiteral("Halvo 硬件增强玩法"), t.item});
        EXPECT_EQ(t.sent(glassesDisplay()), before);
        EXPECT_EQ(rig.logMessages().back(), t.log + (before ? QStringLiteral("开启") : QStringLiteral("关闭")));
    }

    // One choice has to reach the view model, the stored setting, the glasses and the log alike.
    chooseInStatusMenu({QStringLiteral("演讲目标时长"), QStringLiteral("45 分钟")});
    EXPECT_EQ(vm.targetMinutes(), 45);
    EXPECT_EQ(rig.settings.integer(QStringLiteral("QuorTargetMinutes")), 45);
    EXPECT_EQ(glassesDisplay().targetMinutes, 45);
    EXPECT_EQ(rig.logMessages().back(), "演讲目标时长设为 45 分钟（已同步到眼镜）");
}

TEST(MenusTimer, CommandTStartsAndStopsTheTalkTimerAndResendsThePresentingFlag)
{
    CoordinatorRig rig;
    rig.openKeynote(QStringLiteral("彩排"), {QStringLiteral("一"), QStringLiteral("二")}, false);
    rig.launch();
    ASSERT_TRUE(rig.runUntilConnected());
    QAction *timer = find(rig.app->appMenuBar()->actions(), {QStringLiteral("演示控制"), QStringLiteral("开始 / 暂停演讲计时")});
    ASSERT_EQ(timer->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    // A lambda rather than a stored value, since the flag is read again after each change of the
    // timer.
    const auto presenting = [&] { return rig.glasses->displaySettings().value_or(DisplaySettings::defaults()).presenting; };

    timer->trigger();
    // The extra 0.05 s lets the third second be counted while the fourth is still well away.
    rig.loop.runFor(3.05);
    EXPECT_TRUE(rig.app->vm().timerRunning());
    EXPECT_TRUE(presenting());
    EXPECT_EQ(rig.app->vm().elapsedSeconds(), 3);
    timer->trigger();
    // Three more seconds pass while the timer is paused; the count must stay at 3 and not reach 6.
    rig.loop.runFor(3);
    EXPECT_FALSE(rig.app->vm().timerRunning());
    EXPECT_FALSE(presenting());
    EXPECT_EQ(rig.app->vm().elapsedSeconds(), 3);

    // The loop is not run before the checks, so the reset has to be complete when trigger()
    // returns.
    find(rig.app->appMenuBar()->actions(), {QStringLiteral("演示控制"), QStringLiteral("重置演讲计时器")})->trigger();
    EXPECT_EQ(rig.app->vm().elapsedSeconds(), 0);
    EXPECT_TRUE(rig.hasLogged(QStringLiteral("已重置演讲计时与彩排复盘统计")));
}

TEST_F(Menus, SheetAndViewItemsRaiseTheirSheets)
{
    ConsoleViewModel &vm = rig.app->vm();
    // Start from a finished onboarding with its sheet down, so that both the sheet and the stored
    // flag have to change when the item is chosen.
    rig.settings.setValue(QStringLiteral("QuorOnboardingDone"), true);
    vm.setShowOnboarding(false);
    choose({QStringLiteral("演示控制"), QStringLiteral("三步上手说明")});
    EXPECT_TRUE(vm.showOnboarding());
    EXPECT_EQ(rig.settings.flag(QStringLiteral("QuorOnboardingDone")), false);

    choose({QStringLiteral("演示控制"), QStringLiteral("上台自检（放映前 6 项）")});
    EXPECT_TRUE(vm.showPreflight());
    choose({QStringLiteral("演示控制"), QStringLiteral("上台提醒（扫码架好手机）")});
    EXPECT_TRUE(vm.showScanReminder());

    // Taken down first; otherwise the reminder raised by the previous item would satisfy the
    // check. Starting the show is expected to put up this reminder.
    vm.setShowScanReminder(false);
    choose({QStringLiteral("演示控制"), QStringLiteral("开始放映")});
    EXPECT_TRUE(vm.showScanReminder());

    // Chosen twice, because the item toggles: the first opens the terminal, the second closes it.
    choose({QStringLiteral("视图"), QStringLiteral("展开 / 收起诊断终端")});
    EXPECT_TRUE(vm.showDiagnostics());
    choose({QStringLiteral("视图"), QStringLiteral("展开 / 收起诊断终端")});
    EXPECT_FALSE(vm.showDiagnostics());
}

TEST_F(Menus, ResyncAndExportItemsActThroughTheCoordinator)
{
    // Counted beforehand because the glasses already received the script on connecting. The deck
    // has not changed, so a higher count shows that it was sent again.
    const qsizetype framesBefore = rig.glasses->scriptFrames().size();
    choose({QStringLiteral("演示控制"), QStringLiteral("重新同步全部讲稿")});
    rig.loop.runFor(2);
    EXPECT_GT(rig.glasses->scriptFrames().size(), framesBefore);

    chooseInStatusMenu({QStringLiteral("导出彩排逐页耗时复盘报告")});
    // The export ends by asking for its report to be opened. The list must hold exactly one URL
    // before front() is used, and the file must lie in Documents under the rig's home folder.
    ASSERT_EQ(rig.opened.size(), 1);
    EXPECT_TRUE(QFile::exists(rig.opened.front().toLocalFile()));
    EXPECT_TRUE(rig.opened.front().toLocalFile().startsWith(QDir(rig.home.path()).filePath(QStringLiteral("Documents"))));
}

TEST_F(Menus, KeyEquivalentsWorkFromTheConsoleAndFromEverySheetOnceEach)
{
    ConsoleViewModel &vm = rig.app->vm();
    // The application is in front (here the window system keeps the console active under its
    // sheets; a desktop makes the sheet the active window).
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.app->window()));
    // The sheet that is up, if any; the keys go to it as the window in front.
    const auto shownSheet = [&]() -> QDialog * {
        // A dialog can remain a child of the window after it is hidden, so visibility decides
        // which sheet is up.
        for (QDialog *dialog : rig.app->window()->findChildren<QDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    };
    const auto press = [&](QWidget *target, Qt::Key key) {
        QTest::keyClick(target, key, Qt::ControlModifier);
        rig.loop.runFor(0.1);
    };
    struct Row
    {
        const char *name;
        std::function<void()> raise; // puts the sheet up, or takes every sheet down
        bool sheet;
    };
    // The rows build on each other and cannot be reordered: the first needs the sheet left up by
    // the launch, the second takes it down, the third opens the reminder by its key from the
    // console, and the fourth replaces that with the checklist.
    const Row rows[] = {
        {"the onboarding sheet, up by itself after the launch", [] {}, true},
        {"the console", [&] { vm.setShowOnboarding(false); }, false},
        {"the scan reminder", [&] { press(rig.app->window(), Qt::Key_P); }, true},
        {"the pre-show checklist", [&] { vm.setShowScanReminder(false); vm.setShowPreflight(true); }, true},
    };
    for (const Row &row : rows) {
        row.raise();
        // A sheet row without a visible sheet gives nullptr and stops at the next line, instead of
        // sending keys to the console by mistake.
        QWidget *target = row.sheet ? shownSheet() : rig.app->window();
        ASSERT_NE(target, nullptr) << row.name;
        // Each row must hand over the deck on page 1 with the script visible, since the next one
        // counts from there.
        ASSERT_EQ(rig.scripts.keynote.slide, 1) << row.name;
        // If the menu bar and the sheet both handled the key, the deck would go from 1 to 3; the
        // third page makes that visible.
        press(target, Qt::Key_BracketRight);
        EXPECT_EQ(rig.scripts.keynote.slide, 2) << row.name; // once, not twice
        press(target, Qt::Key_BracketLeft);
        EXPECT_EQ(rig.scripts.keynote.slide, 1) << row.name;
        // Double handling would hide and show the script in one press, so the check after the
        // first press would fail.
        press(target, Qt::Key_K);
        EXPECT_TRUE(vm.scriptHidden()) << row.name;
        press(target, Qt::Key_K);
        EXPECT_FALSE(vm.scriptHidden()) << row.name;
        EXPECT_EQ(shownSheet() != nullptr, row.sheet) << row.name; // the keys left the sheet up
    }
    EXPECT_TRUE(vm.showPreflight());
    EXPECT_EQ(rig.quitRequests, 0);
}

TEST(MenusDesktop, HidingAndClosingLeaveAWayBackToTheConsole)
{
    struct Row
    {
        // Set before the launch and again after it, so a tray can be absent at the start and
        // present later.
        bool trayAtLaunch;
        bool systemTray; // from just after launch on
        bool visibleAfterHiding;
        // Qt still reports a minimized window as visible, so both columns are needed to tell it
        // from a hidden one.
        bool minimizedAfterHiding;
        int quitsAfterClosing;
    };
    // With a status-bar item, it brings the hidden console back; without one, the console is
    // only minimized, and closing it ends the application instead of leaving it invisible. A
    // tray that comes up after the application (a panel started later) counts once it is there.
    const Row rows[] = {{true, true, false, false, 0}, {false, false, true, true, 1}, {false, true, false, false, 0}};
    for (const Row &row : rows) {
        CoordinatorRig rig;
        rig.systemTray = row.trayAtLaunch;
        // This test needs no connection, so the glasses stay out of sight.
        rig.glasses->advertising = false;
        rig.launch();
        // In the third row this changes from false to true. The expected results then match the
        // first row, so the tray's presence must be looked up when hiding or closing, not
        // remembered from the launch.
        rig.systemTray = row.systemTray;
        QWidget *window = rig.app->window();
        // Shown either way: Qt puts it in a tray once there is one.
        EXPECT_TRUE(rig.app->statusItem()->isVisible());
        find(rig.app->appMenuBar()->actions(), {QStringLiteral("奎若PPT提词翻页器"), QStringLiteral("隐藏奎若PPT")})->trigger();
        EXPECT_EQ(window->isVisible(), row.visibleAfterHiding) << row.systemTray;
        EXPECT_EQ(window->isMinimized(), row.minimizedAfterHiding) << row.systemTray;
        // The same call has to undo both outcomes: show a hidden window and restore a minimized
        // one.
        rig.app->onShowWindow();
        EXPECT_TRUE(window->isVisible() && !window->isMinimized()) << row.systemTray;
        window->close();
        rig.loop.runFor(0.1);
        // The rig counts quit requests, so the test goes on after one. In the row without a tray,
        // closing makes it 1 and the quit item below makes it 2; in the others the counts are 0
        // and then 1.
        EXPECT_EQ(rig.quitRequests, row.quitsAfterClosing) << row.systemTray;
        // Quitting is the menus' own way out either way.
        find(rig.app->appMenuBar()->actions(), {QStringLiteral("奎若PPT提词翻页器"), QStringLiteral("退出奎若PPT")})->trigger();
        EXPECT_EQ(rig.quitRequests, row.quitsAfterClosing + 1) << row.systemTray;
    }
}

TEST(MenusLifetime, MenusHoldTheCoordinatorWeakly)
{
    CoordinatorRig rig;
    rig.glasses->advertising = false;
    rig.launch();
    // A QPointer turns null when its object is destroyed, so it can be tested after the menu is
    // gone.
    QPointer<QAction> next = find(rig.app->appMenuBar()->actions(), {QStringLiteral("演示控制"), QStringLiteral("下一页")});
    ASSERT_TRUE(next);
    // Does not keep the coordinator alive. If a menu handler held a strong reference, the reset
    // below would not release the last one and expired() would stay false.
    const std::weak_ptr<AppDelegate> gone = rig.app;
    rig.app->applicationWillTerminate();
    rig.app.reset();
    EXPECT_TRUE(gone.expired());
    // The menus went with it.
    EXPECT_FALSE(next);
}
