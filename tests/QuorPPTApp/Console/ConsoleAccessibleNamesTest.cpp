#include "support/Rigs/ConsoleRig.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// What an assistive technology reads for the widget.
QString spokenName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

bool spokenChecked(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible && accessible->state().checked;
}

// Everything on show in `window` that a presenter can press, move or type into.
QList<QWidget *> interactive(QWidget *window)
{
    QList<QWidget *> found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const bool acts = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
                          qobject_cast<QTextEdit *>(widget) ||
                          (qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget));
        if (acts && widget->isVisibleTo(window) && widget->window() == window)
            found.append(widget);
    }
    return found;
}

} // namespace

TEST(ConsoleAccessibleNames, EveryControlOfTheWindowAndItsSheetsIsNamed)
{
    ConsoleRig rig;
    rig.showATalk();
    QList<QWidget *> windows{rig.view.get()};
    rig.console().setShowUpdates(true);
    rig.vm.setShowScanReminder(true);
    rig.vm.setShowOnboarding(true);
    rig.vm.setShowPreflight(true);
    rig.settle();
    for (auto fill : {&CompactConsole::updateSheet, &CompactConsole::scanReminderSheet, &CompactConsole::onboardingSheet,
                      &CompactConsole::preflightSheet})
        windows.append(rig.console().presentedSheet(fill));
    for (QWidget *window : windows) {
        ASSERT_NE(window, nullptr);
        for (QWidget *widget : interactive(window))
            EXPECT_FALSE(spokenName(widget).isEmpty()) << widget->metaObject()->className() << "#"
                                                       << widget->objectName().toStdString();
    }

    // Sliders and fields are named by the label beside them, the script by its card.
    const std::pair<QWidget *, QString> named[] = {
        {rig.named<SliderRow>(QStringLiteral("brightnessRow"))->slider(), QStringLiteral("亮度")},
        {rig.named<SliderRow>(QStringLiteral("fontScaleRow"))->slider(), QStringLiteral("字号")},
        {rig.named<QWidget>(QStringLiteral("gotoField")), QStringLiteral("跳到")},
        {rig.named<QWidget>(QStringLiteral("cueField")), QStringLiteral("给讲师发个小纸条")},
        {rig.named<QWidget>(QStringLiteral("notesView")), QStringLiteral("眼镜里的讲稿")},
        {rig.named<QWidget>(QStringLiteral("glassesChoicesMenu")), QStringLiteral("管理眼镜")},
    };
    for (const auto &[widget, name] : named)
        EXPECT_EQ(spokenName(widget), name);
}

TEST(ConsoleAccessibleNames, NamesCarryTheChosenApplicationAndAWaitingUpdate)
{
    ConsoleRig rig;
    auto *selector = rig.named<QWidget>(QStringLiteral("targetMenu"));
    rig.vm.setActiveAppName(QStringLiteral("Keynote"));
    rig.settle();
    EXPECT_EQ(spokenName(selector), QStringLiteral("要控制的演示软件：自动 · Keynote"));
    rig.vm.setTargetAppLabel(QStringLiteral("PowerPoint"));
    rig.settle();
    EXPECT_EQ(spokenName(selector), QStringLiteral("要控制的演示软件：PowerPoint"));
    // The chips say which of them is the choice, and a click does not change that by itself.
    for (const auto &[chip, chosen] : {std::pair("自动", false), std::pair("Keynote", false), std::pair("PPT", true),
                                       std::pair("WPS", false)}) {
        QAbstractButton *key = rig.button(QString::fromUtf8(chip));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(spokenChecked(key), chosen) << chip;
        rig.click(key);
        EXPECT_EQ(spokenChecked(key), chosen) << chip;
    }

    auto *update = rig.named<QWidget>(QStringLiteral("updateKey"));
    ASSERT_TRUE(rig.finishUpdateCheck());
    EXPECT_EQ(spokenName(update), QStringLiteral("检查更新"));
    rig.serveManifest(R"({"mac": {"version": "4.2.0", "url": "https://example.invalid/mac.dmg"}})");
    rig.updates.check();
    ASSERT_TRUE(rig.finishUpdateCheck());
    EXPECT_EQ(spokenName(update), QStringLiteral("检查更新（有新版本）"));
}
