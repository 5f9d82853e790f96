#include "Console/MainConsoleView.h"
#include "support/Rigs/CoordinatorRig.h"

#include <QScreen>
#include <QTextEdit>
#include <gtest/gtest.h>

TEST(AppDelegateWindow, SizesTheWindowFromTheScreensVisibleFrame)
{
    struct Row
    {
        std::optional<QSizeF> visible;
        QSizeF size;
    };
    // Width is 44% of the screen kept within 820 to 1180, and height is 90% kept within 760 to
    // 1500. So 2560 × 1415 gives 1126.4 × 1273.5, while 1280 × 775 would give 563.2 × 697.5 and is
    // raised to both minimums.
    const Row rows[] = {
        {QSizeF(2560, 1415), QSizeF(1126.4, 1273.5)},
        {QSizeF(1280, 775), QSizeF(820, 760)},
        {QSizeF(5120, 2880), QSizeF(1180, 1500)},
        {std::nullopt, QSizeF(820, 810)}, // no screen: 1440 × 900
    };
    for (const Row &row : rows) {
        const QSizeF size = AppDelegate::mainWindowSize(row.visible);
        EXPECT_NEAR(size.width(), row.size.width(), 1e-9);
        EXPECT_NEAR(size.height(), row.size.height(), 1e-9);
    }
}

TEST(AppDelegateWindow, LaunchShowsTheConsoleWhichFollowsTheDeckAndComesBackAfterClosing)
{
    CoordinatorRig rig;
    rig.openKeynote(QStringLiteral("Quarterly Review"), {QStringLiteral("Welcome everyone"), QStringLiteral("Numbers")}, true);
    rig.launch();
    auto *window = qobject_cast<MainConsoleView *>(rig.app->window());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("奎若PPT提词翻页器 v") + ConsoleViewModel::appVersion());
    // The screen here is narrower than the window its size asks for (820 × 760): the window
    // keeps within it, frame and all, and the console scrolls instead.
    const QRect available = window->screen()->availableGeometry();
    ASSERT_LT(available.width(), 820 + window->frameGeometry().width() - window->width());
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    EXPECT_EQ(window->frameGeometry().width(), available.width());
    EXPECT_EQ(window->height(), 760);

    rig.loop.runFor(3);
    auto *title = window->findChild<ConsoleText *>(QStringLiteral("documentTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("Quarterly Review"));
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("pageCounter"))->accessibleName(), QStringLiteral("1 / 2"));
    EXPECT_EQ(window->findChild<QTextEdit *>(QStringLiteral("notesView"))->toPlainText(), QStringLiteral("Welcome everyone"));

    // The window's keys reach the coordinator.
    window->console().bump(1);
    rig.loop.runFor(3);
    EXPECT_EQ(rig.scripts.keynote.slide, 2);

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(rig.app->applicationShouldHandleReopen(false));
    EXPECT_EQ(rig.app->window(), window);
    EXPECT_TRUE(window->isVisible());
}
