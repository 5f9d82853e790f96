#include "support/Rigs/ConsoleRig.h"

#include <QMenu>
#include <gtest/gtest.h>

using OfficeApp = PresentationController::OfficeApp;

namespace {

// The selector's items as the menu shows them when it opens.
QStringList openSelector(ConsoleRig &rig, QMenu **menuOut = nullptr)
{
    // A menu still up from an earlier call is hidden first, so that the click below always starts
    // from a closed one. The menu is looked up again after the click, and it is left open for the
    // caller, who can trigger its actions through menuOut. An empty list means that no menu
    // showed.
    auto *selector = rig.named<QWidget>(QStringLiteral("targetMenu"));
    if (auto *open = selector->findChild<QMenu *>(); open && open->isVisible())
        open->hide();
    rig.click(selector);
    auto *menu = selector->findChild<QMenu *>();
    if (menuOut)
        *menuOut = menu;
    QStringList items;
    if (!menu || !menu->isVisible())
        return items;
    for (QAction *action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return items;
}

QList<QWidget *> visibleStatusRow(ConsoleRig &rig)
{
    QList<QWidget *> row;
    auto *selector = rig.named<QWidget>(QStringLiteral("targetMenu"));
    // Only direct children count, which keeps out tags nested deeper. Other visible siblings,
    // neither a tag nor the selector, are passed over.
    for (QWidget *sibling : selector->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!sibling->isVisible())
            continue;
        if (qobject_cast<TextTag *>(sibling) || sibling == selector)
            row.append(sibling);
    }
    // Children come in the order they were added to the parent, not the order on screen, so the
    // row is sorted by position. That makes the positions part of the result: let the layout
    // settle before calling this.
    std::sort(row.begin(), row.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    return row;
}

} // namespace

TEST(CompactConsoleHeader, ClockTextFormatsMinutesAndSecondsWithoutCappingMinutes)
{
    // Negative time reads as zero, and minutes run on past the hour: 6000 s / 60 = 100 minutes,
    // shown as "100:00".
    const std::pair<qint64, QString> rows[] = {{-5, QStringLiteral("00:00")}, {0, QStringLiteral("00:00")},
                                               {59, QStringLiteral("00:59")}, {3599, QStringLiteral("59:59")},
                                               {3600, QStringLiteral("60:00")}, {6000, QStringLiteral("100:00")}};
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(CompactConsole::clockText(seconds), text) << seconds;
}

TEST(CompactConsoleHeader, PillsFollowTheLinkTheScreenAndTheScriptInOrder)
{
    ConsoleRig rig;
    auto *selector = rig.named<QWidget>(QStringLiteral("targetMenu"));
    QList<QWidget *> row = visibleStatusRow(rig);
    ASSERT_EQ(row.size(), 2);
    auto *link = qobject_cast<TextTag *>(row[0]);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("眼镜未连接"));
    EXPECT_EQ(link->look().text, CompactConsole::textTone(CompactConsole::orange));
    EXPECT_EQ(row[1], selector);

    rig.vm.setIsConnected(true);
    rig.vm.setIsBlank(true);
    rig.vm.setScriptHidden(true);
    rig.settle();
    row = visibleStatusRow(rig);
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(link->text(), QStringLiteral("眼镜已连接"));
    EXPECT_EQ(link->look().text, CompactConsole::textTone(CompactConsole::green));
    EXPECT_EQ(row[0], link);
    EXPECT_EQ(row[1], selector);
    EXPECT_EQ(qobject_cast<TextTag *>(row[2])->text(), QStringLiteral("黑屏中"));
    EXPECT_EQ(qobject_cast<TextTag *>(row[2])->look().text, CompactConsole::purple);
    EXPECT_EQ(qobject_cast<TextTag *>(row[3])->text(), QStringLiteral("讲稿隐藏"));
    EXPECT_EQ(qobject_cast<TextTag *>(row[3])->look().text, CompactConsole::inkSoft);

    rig.vm.setIsBlank(false);
    rig.settle();
    EXPECT_EQ(visibleStatusRow(rig).size(), 3);
}

TEST(CompactConsoleHeader, SelectorLabelAndMarksFollowTheChosenApplication)
{
    struct Row
    {
        QString target;
        QString label;
        QStringList items;
    };
    const QString automatic = QStringLiteral("自动 · 谁在放映就控谁");
    // The tick goes to a named application only. The automatic item has none even while it is the
    // one in force, and the label then adds the state of the link to the presentation.
    const Row rows[] = {
        {QStringLiteral("自动"), QStringLiteral("自动 · 未连接演示"),
         {automatic, QStringLiteral("—"), QStringLiteral("Keynote"), QStringLiteral("PowerPoint"), QStringLiteral("WPS")}},
        {QStringLiteral("PowerPoint"), QStringLiteral("PowerPoint"),
         {automatic, QStringLiteral("—"), QStringLiteral("Keynote"), QStringLiteral("✓ PowerPoint"), QStringLiteral("WPS")}},
        {QStringLiteral("WPS"), QStringLiteral("WPS"),
         {automatic, QStringLiteral("—"), QStringLiteral("Keynote"), QStringLiteral("PowerPoint"), QStringLiteral("✓ WPS")}},
        // An unknown label is shown as it is, with nothing marked.
        {QStringLiteral("Impress"), QStringLiteral("Impress"),
         {automatic, QStringLiteral("—"), QStringLiteral("Keynote"), QStringLiteral("PowerPoint"), QStringLiteral("WPS")}},
    };
    for (const Row &row : rows) {
        // A new rig per row, so no menu or label is carried over from the row before.
        ConsoleRig rig;
        rig.vm.setTargetAppLabel(row.target);
        rig.settle();
        auto *selector = rig.named<QAbstractButton>(QStringLiteral("targetMenu"));
        EXPECT_EQ(selector->text(), row.label);
        EXPECT_EQ(openSelector(rig), row.items) << row.target.toStdString();
    }

    ConsoleRig rig;
    // No target is set here: automatic is the starting choice, and its label takes the active
    // application's name in place of the not-connected text.
    rig.vm.setActiveAppName(QStringLiteral("Keynote"));
    rig.settle();
    EXPECT_EQ(rig.named<QAbstractButton>(QStringLiteral("targetMenu"))->text(), QStringLiteral("自动 · Keynote"));
}

TEST(CompactConsoleHeader, SelectorItemsChooseTheApplicationThroughTheViewModel)
{
    ConsoleRig rig;
    QList<std::optional<OfficeApp>> chosen;
    QMenu *menu = nullptr;
    // Unset: the items do nothing.
    openSelector(rig, &menu);
    // The list starts with the automatic item at 0 and a separator at 1, so Keynote is at 2.
    ASSERT_NE(menu, nullptr);
    menu->actions().at(2)->trigger();

    rig.vm.onSelectTarget = [&](const std::optional<OfficeApp> &app) { chosen.append(app); };
    // Automatic goes last, at index 0, and must arrive as nullopt after three real applications.
    // The menu is opened anew each time, which also refreshes the pointer.
    for (const int index : {2, 3, 4, 0}) {
        openSelector(rig, &menu);
        menu->actions().at(index)->trigger();
    }
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(chosen, (QList<std::optional<OfficeApp>>{OfficeApp::keynote, OfficeApp::powerPoint, OfficeApp::wps,
                                                        std::nullopt}));
}

TEST(CompactConsoleHeader, TimerKeyAndLineFollowTheTalkTimerTogether)
{
    ConsoleRig rig;
    int toggles = 0;
    auto *key = rig.named<SquareKey>(QStringLiteral("timerKey"));
    auto *line = rig.named<ConsoleText>(QStringLiteral("timerLine"));
    rig.click(key); // unset: nothing happens
    rig.vm.onToggleTimer = [&] { ++toggles; };
    EXPECT_EQ(key->icon(), QStringLiteral("play.fill"));
    EXPECT_EQ(line->text(), QStringLiteral("总 00:00 · 本页 00:00"));
    EXPECT_EQ(line->color(), CompactConsole::inkSoft);

    rig.click(key);
    EXPECT_EQ(toggles, 1);
    rig.vm.setTimerRunning(true);
    EXPECT_EQ(key->icon(), QStringLiteral("pause.fill"));
    EXPECT_EQ(line->color(), CompactConsole::textTone(CompactConsole::teal));
    rig.vm.setElapsedSeconds(754);
    rig.vm.setPageElapsedSeconds(65);
    EXPECT_EQ(line->text(), QStringLiteral("总 12:34 · 本页 01:05"));
}

TEST(CompactConsoleHeader, TheSquareKeysAreNamedAfterWhatAClickDoesNow)
{
    ConsoleRig rig;
    auto *timer = rig.named<SquareKey>(QStringLiteral("timerKey"));
    auto *update = rig.named<SquareKey>(QStringLiteral("updateKey"));
    auto *diagnostics = rig.named<SquareKey>(QStringLiteral("diagnosticsKey"));
    // The names are read through these pointers, so a missing key must end the test here.
    ASSERT_TRUE(timer && update && diagnostics);
    EXPECT_EQ(timer->accessibleName(), QStringLiteral("开始计时"));
    EXPECT_EQ(update->accessibleName(), QStringLiteral("检查更新"));
    EXPECT_EQ(diagnostics->accessibleName(), QStringLiteral("打开诊断终端"));
    rig.vm.setTimerRunning(true);
    rig.vm.setShowDiagnostics(true);
    rig.settle();
    EXPECT_EQ(timer->accessibleName(), QStringLiteral("暂停计时"));
    EXPECT_EQ(diagnostics->accessibleName(), QStringLiteral("关闭诊断终端"));
    // Back to the first state, so a name that changes only once would be caught.
    rig.vm.setTimerRunning(false);
    rig.vm.setShowDiagnostics(false);
    EXPECT_EQ(timer->accessibleName(), QStringLiteral("开始计时"));
    EXPECT_EQ(diagnostics->accessibleName(), QStringLiteral("打开诊断终端"));
}

TEST(CompactConsoleHeader, UpdateKeyOpensTheUpdateSheetAndTheDiagnosticsKeyFlipsItsFlag)
{
    ConsoleRig rig;
    rig.click(rig.named<QWidget>(QStringLiteral("updateKey")));
    EXPECT_TRUE(rig.console().showUpdates());
    EXPECT_NE(rig.console().presentedSheet(&CompactConsole::updateSheet), nullptr);
    // The sheet is closed again, so the diagnostics key is tried with no sheet presented.
    rig.console().setShowUpdates(false);
    rig.settle();

    auto *diagnostics = rig.named<QWidget>(QStringLiteral("diagnosticsKey"));
    rig.click(diagnostics);
    EXPECT_TRUE(rig.vm.showDiagnostics());
    rig.click(diagnostics);
    EXPECT_FALSE(rig.vm.showDiagnostics());
}

TEST(CompactConsoleHeader, WallClockShowsHoursAndMinutesAndIsRedrawnEverySecond)
{
    ConsoleRig rig;
    auto *clock = rig.named<ConsoleText>(QStringLiteral("wallClock"));
    const QString first = clock->text();
    // These look for digits, not a whole text, so the form of the hour is left open. They rest on
    // the time the rig starts with: its minutes are 32, and "10" must not occur in its hour or
    // minutes.
    EXPECT_TRUE(first.contains(QStringLiteral("32"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("10"))) << "no seconds: " << first.toStdString();

    // 27 minutes take 32 to 59 within the same hour. Changing the rig's time does not redraw the
    // clock by itself: after half a second the old text still stands, after a full second the new
    // one does.
    rig.wallTime = rig.wallTime.addSecs(60 * 27);
    rig.loop.runFor(0.5);
    EXPECT_EQ(clock->text(), first);
    rig.loop.runFor(0.5);
    EXPECT_EQ(clock->text(), CompactConsole::wallClockText(rig.wallTime));
    EXPECT_NE(clock->text(), first);
}

TEST(CompactConsoleHeader, EveryShowingChecksForUpdatesAndNewerVersionsBadgeTheUpdateKey)
{
    ConsoleRig rig;
    ASSERT_TRUE(rig.finishUpdateCheck());
    // Building the rig already shows the view once, and that showing made this request.
    EXPECT_EQ(rig.updateServer.requestCount("/ppt/version.json"), 1);
    auto *key = rig.named<SquareKey>(QStringLiteral("updateKey"));
    EXPECT_FALSE(key->hasBadge());

    // A newer version of either entry is enough for the badge. The manifests run true, false,
    // true, so the badge has to go away as well as appear, and the last one leaves it on for the
    // pixel check at the end.
    const QByteArray newer = R"({"mac": {"version": "4.2.0", "build": 20, "url": "https://example.invalid/mac.dmg"}})";
    const QByteArray same = R"({"mac": {"version": "4.1.7", "build": 12, "url": "https://example.invalid/mac.dmg"},
                                "glasses": {"version": "4.1.10", "build": 1, "url": "https://example.invalid/g.apk"}})";
    const QByteArray glasses = R"({"glasses": {"version": "4.2.0", "build": 3, "url": "https://example.invalid/g.apk"}})";
    for (const auto &[manifest, badge] : {std::pair(newer, true), std::pair(same, false), std::pair(glasses, true)}) {
        rig.serveManifest(manifest);
        // Hiding and showing makes a new showing, which starts the check. The manifest has to be
        // served before that.
        rig.view->hide();
        rig.view->show();
        ASSERT_TRUE(rig.finishUpdateCheck());
        EXPECT_EQ(key->hasBadge(), badge) << manifest.toStdString();
    }
    // One request from the first showing and one from each of the three rounds.
    EXPECT_EQ(rig.updateServer.requestCount("/ppt/version.json"), 4);

    // Drawn inside the key, 7 pt in from its top-trailing corner.
    const QImage image = rig.snapshot();
    // x is 44 - 7 - 5 = 32 and y is 7 + 5 = 12 inside the key, a point 5 in from the badge's outer
    // edges.
    const QPoint dot = key->mapTo(rig.view.get(), QPoint(44 - 7 - 5, 7 + 5));
    EXPECT_EQ(QColor(image.pixel(dot)).rgb(), CompactConsole::red.rgb());
}
