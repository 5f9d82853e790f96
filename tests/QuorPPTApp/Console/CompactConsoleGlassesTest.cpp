/*
 * Checks the glasses card of the console window by setting fields on the rig's view model and
 * reading back the console's getters, the named widgets and the card's menu. Clicks and triggered
 * menu items go the other way, into callbacks that the tests put on the view model and record.
 * After a change, settle() is called before widget text or visibility is read. Each test builds
 * its own rig, so no state passes between tests.
 */
#include "support/Rigs/ConsoleRig.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace {

using Choice = BleCentralService::GlassesChoice;

QColor centreOf(QWidget *widget)
{
    return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2);
}

// The menu's items as the user sees them when it opens.
QList<QAction *> openMenu(ConsoleRig &rig)
{
    // The signal is emitted by hand, so the menu gets its items without being popped up on screen.
    // The actions belong to the menu and show the choices of this moment, so call this again after
    // the choices change. EXPECT_NE does not stop the test; the check after it keeps a missing
    // menu from being dereferenced and gives an empty list.
    auto *menu = rig.named<QWidget>(QStringLiteral("glassesChoicesMenu"))->findChild<QMenu *>();
    EXPECT_NE(menu, nullptr);
    if (!menu)
        return {};
    Q_EMIT menu->aboutToShow();
    return menu->actions();
}

} // namespace

TEST(GlassesCard, ShowsNameModelAndSerialOrTheLinkStatus)
{
    struct Row
    {
        const char *what;
        bool connected;
        // The first four strings are what the view model is given, the next three what the card
        // must then show.
        QString nickname, profile, serial, code;
        QString title, model, third;
    };
    const QString status = QStringLiteral("正在搜索眼镜…");
    // A serial code wins as the tail. Without one the serial's last four characters are used, so
    // ABCDEFGH1234 ends in 1234. The family emoji is several code points but one character: the
    // tail of that row is 号, the family, 1 and 2.
    const Row rows[] = {
        {"everything known", true, "讲台左", "X1 · 640x480", "ABCDEFGH1234", "WXYZ", "讲台左", "X1 · 640x480",
         "SN ABCDEFGH1234（尾号 WXYZ）"},
        {"no serial code: the serial's last four", true, "", "X1 · 640x480", "ABCDEFGH1234", "",
         "Halvo 眼镜已连接", "X1 · 640x480", "SN ABCDEFGH1234（尾号 1234）"},
        {"a short serial is its own tail", true, "", "X1", "A1B", "", "Halvo 眼镜已连接", "X1", "SN A1B（尾号 A1B）"},
        {"the tail counts characters, not code units", true, "", "X1", "序列号👨‍👩‍👧12", "", "Halvo 眼镜已连接", "X1",
         "SN 序列号👨‍👩‍👧12（尾号 号👨‍👩‍👧12）"},
        {"only the serial code", true, "", "X1 · 640x480 · 60Hz", "", "WXYZ", "Halvo 眼镜已连接", "X1 · 640x480 · 60Hz",
         "SN 尾号 WXYZ"},
        {"nothing of the serial", true, "", "", "", "", "Halvo 眼镜已连接", "正在识别型号…", ""},
        {"a profile that begins with the separator", true, "", " · 640x480", "", "", "Halvo 眼镜已连接",
         "正在识别型号…", ""},
        {"not connected: the link status", false, "", "X1 · 640x480", "ABCDEFGH1234", "WXYZ", "眼镜还没连上",
         "X1 · 640x480", status},
        {"not connected keeps a nickname", false, "讲台左", "", "", "", "讲台左", "正在识别型号…", status},
    };
    ConsoleRig rig;
    rig.vm.setBleStatusText(status);
    // One rig serves all rows, so every row sets all five fields; a field left out would keep the
    // value of the row before.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        rig.vm.setIsConnected(row.connected);
        rig.vm.setGlassesNickname(row.nickname);
        rig.vm.setGlassesProfileText(row.profile);
        rig.vm.setGlassesSerial(row.serial);
        rig.vm.setGlassesSerialTail(row.code);
        rig.settle();
        EXPECT_EQ(rig.console().glassesTitle(), row.title);
        EXPECT_EQ(rig.named<ConsoleText>(QStringLiteral("glassesTitle"))->text(), row.title);
        EXPECT_EQ(rig.named<ConsoleText>(QStringLiteral("glassesModel"))->text(), row.model);
        EXPECT_EQ(rig.named<ConsoleText>(QStringLiteral("glassesDetail"))->text(), row.third);
        // The dot follows the link alone: a nickname kept while disconnected still comes with
        // orange. rgb() leaves alpha out of the comparison.
        const QColor dot = centreOf(rig.named<QWidget>(QStringLiteral("glassesStatusDot")));
        EXPECT_EQ(dot.rgb(), (row.connected ? ConsolePalette::green : ConsolePalette::orange).rgb()) << dot.name().toStdString();
    }
}

TEST(GlassesCard, SplitsTheProfileIntoModelAndResolution)
{
    ConsoleRig rig;
    // Only the first separator splits, so a third part stays with the resolution: "X1 · 640x480 ·
    // 60Hz" gives "X1" and "640x480 · 60Hz".
    const struct
    {
        QString profile, name, resolution;
    } rows[] = {
        {"X1 · 640x480", "X1", "640x480"},
        {"X1", "X1", ""},
        {"", "", ""},
        {"X1 · 640x480 · 60Hz", "X1", "640x480 · 60Hz"},
        {"X1·640x480", "X1·640x480", ""}, // the separator has its blanks
    };
    for (const auto &row : rows) {
        rig.vm.setGlassesProfileText(row.profile);
        EXPECT_EQ(rig.console().glassesModelName(), row.name) << row.profile.toStdString();
        EXPECT_EQ(rig.console().glassesResolution(), row.resolution) << row.profile.toStdString();
    }
}

TEST(GlassesCard, TheMenuListsTheChoicesSwitchesToAnotherPairAndRenamesTheCurrentOne)
{
    ConsoleRig rig;
    QStringList switched;
    int renames = 0;
    rig.vm.onSwitchGlasses = [&](const QString &id) { switched.append(id); };
    rig.vm.onRenameGlasses = [&] { ++renames; };
    auto *menuButton = rig.named<ConsoleButton>(QStringLiteral("glassesChoicesMenu"));
    ASSERT_NE(menuButton, nullptr);
    EXPECT_FALSE(menuButton->isVisible()); // no glasses found yet: no menu at all

    rig.vm.setGlassesChoices({Choice{"id-1", "Halvo X1 WXYZ", -50, true}});
    rig.settle();
    EXPECT_TRUE(menuButton->isVisible());
    EXPECT_EQ(menuButton->text(), QStringLiteral("管理"));

    // A second pair changes the button's label. Further down a single choice brings the first
    // label back, although that choice is not the current one.
    rig.vm.setGlassesChoices({Choice{"id-1", "Halvo X1 WXYZ", -50, true}, Choice{"id-2", "R&D 备用", -70, false}});
    rig.settle();
    EXPECT_EQ(menuButton->text(), QStringLiteral("换一副"));

    const QList<QAction *> items = openMenu(rig);
    // Two choices, a separator and the rename item; the indexes below rely on this order.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("✓ Halvo X1 WXYZ（当前）"));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_EQ(items[1]->text(), QStringLiteral("R&&D 备用")); // "&" stays a character, not a mnemonic
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("给这副眼镜起个名…"));

    // QAction::trigger() emits nothing for a disabled action, so "id-1" must not turn up in the
    // list.
    items[0]->trigger(); // disabled: nothing
    items[1]->trigger();
    items[3]->trigger();
    EXPECT_EQ(switched, QStringList{"id-2"});
    EXPECT_EQ(renames, 1);

    // The menu is made as it opens: the list of that moment.
    rig.vm.setGlassesChoices({Choice{"id-3", "Halvo X1 AAAA", -40, false}});
    rig.settle();
    EXPECT_EQ(menuButton->text(), QStringLiteral("管理"));
    const QList<QAction *> later = openMenu(rig);
    ASSERT_EQ(later.size(), 3);
    // Not the current pair, so its item is enabled and switches.
    later[0]->trigger();
    EXPECT_EQ(switched, (QStringList{"id-2", "id-3"}));

    rig.vm.setGlassesChoices({});
    rig.settle();
    EXPECT_FALSE(menuButton->isVisible());
}

TEST(GlassesCard, TheRescanKeyAsksForANewSearchAndUnsetCallbacksDoNothing)
{
    ConsoleRig rig;
    auto *rescan = rig.named<QAbstractButton>(QStringLiteral("glassesRescan"));
    ASSERT_NE(rescan, nullptr);
    EXPECT_EQ(rescan->toolTip(), QStringLiteral("重新搜索眼镜"));
    rig.click(rescan); // unset: nothing happens

    // The choice is not the current one, so its item is enabled and its trigger really reaches the
    // switch callback, which is unset here.
    rig.vm.setGlassesChoices({Choice{"id-1", "Halvo X1 WXYZ", -50, false}});
    rig.settle();
    for (QAction *item : openMenu(rig))
        item->trigger();

    int rescans = 0;
    rig.vm.onRescan = [&] { ++rescans; };
    rig.click(rescan);
    // Exactly 1: the click made before the callback was set is not delivered late.
    EXPECT_EQ(rescans, 1);
}
