/*
 * Exercises the controls for running a show: page jumps, five-page bumps, keys, application chips,
 * status texts and the progress bar. Actions travel from a typed text or click to a view-model
 * callback, while state travels back from a view-model setter to the widgets. StageRig records the
 * jumps requested, but the recorder does not move the deck, so tests that need another current
 * page set it themselves. Several tests keep widget pointers across state changes and read the new
 * text from the same widgets.
 */
#include "support/Rigs/ConsoleRig.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using OfficeApp = PresentationController::OfficeApp;

namespace {

// Adds a recorder for page jumps to the common rig; the remaining callbacks are left to each test.
struct StageRig : ConsoleRig
{
    StageRig()
    {
        // Captures this, so a copied or moved rig would still record into the first one. Build
        // each rig in place.
        vm.onGotoSlide = [this](qint64 page) { gotos.append(page); };
    }
    QLineEdit *field() const { return named<QLineEdit>(QStringLiteral("gotoField")); }
    // A hidden hint reads as empty even if its label still holds old text. Visibility also depends
    // on the parents, so the window must be shown or every hint would read as empty.
    QString hint() const
    {
        auto *view = named<ConsoleText>(QStringLiteral("gotoHint"));
        return view->isVisible() ? view->text() : QString();
    }
    QList<qint64> gotos;
};

} // namespace

TEST(CompactConsoleStage, JumpReadsOnlyTheAsciiDigitsOfTheNumbersTyped)
{
    const QString noPage = QStringLiteral("填个页码");
    struct Row
    {
        QString typed;
        // Zero means the length is unknown and sets no upper limit: 500 jumps with a total of 0,
        // while 15 is refused with a total of 10.
        qint64 total;
        // No value means that the jump callback must not run at all.
        std::optional<qint64> jumpsTo;
        QString hint;
    };
    // Digits are joined across other characters, so "1 2" and "1-2" both give 12. A full-width
    // digit is not skipped like that: "1２" is refused whole instead of jumping to page 1. Twenty
    // nines exceed the largest qint64, about 9.2 × 10^18, and get the hint for a missing page
    // number, not the one about the deck's length.
    const Row rows[] = {
        {QStringLiteral("第12页"), 20, 12, {}},
        {QStringLiteral("1 2"), 20, 12, {}},
        {QStringLiteral("1-2"), 20, 12, {}},
        {QStringLiteral("-3"), 20, 3, {}}, // the sign is no number: it is dropped
        {QString(), 20, std::nullopt, noPage},
        {QStringLiteral("abc"), 20, std::nullopt, noPage},
        {QStringLiteral("0"), 20, std::nullopt, noPage},
        {QStringLiteral("000"), 20, std::nullopt, noPage},
        {QStringLiteral("１２"), 20, std::nullopt, noPage},
        {QStringLiteral("1２"), 20, std::nullopt, noPage},
        {QStringLiteral("Ⅻ"), 20, std::nullopt, noPage},
        {QStringLiteral("½"), 20, std::nullopt, noPage},
        {QStringLiteral("99999999999999999999"), 20, std::nullopt, noPage},
        {QStringLiteral("15"), 10, std::nullopt, QStringLiteral("只有 10 页")},
        {QStringLiteral("10"), 10, 10, {}},
        {QStringLiteral("500"), 0, 500, {}},
    };
    for (const Row &row : rows) {
        // A fresh rig for each row keeps recorded jumps and hints from carrying over to the next.
        StageRig rig;
        rig.vm.setTotalPages(row.total);
        // The last argument submits the text as well; the next test leaves it out and clicks the
        // jump key instead.
        rig.type(rig.field(), row.typed, true);
        EXPECT_EQ(rig.gotos, row.jumpsTo ? QList<qint64>{*row.jumpsTo} : QList<qint64>{}) << row.typed.toStdString();
        EXPECT_EQ(rig.hint(), row.hint) << row.typed.toStdString();
        // The typed text stays in the field.
        EXPECT_EQ(rig.console().gotoText(), row.typed);
    }
}

TEST(CompactConsoleStage, TheJumpKeyDoesWhatReturnDoesAndTheHintStaysUntilTheNextJump)
{
    StageRig rig;
    rig.vm.setTotalPages(10);
    rig.vm.setCurrentPage(2);
    rig.type(rig.field(), QStringLiteral("15"));
    rig.click(rig.button(QStringLiteral("跳过去")));
    EXPECT_EQ(rig.hint(), QStringLiteral("只有 10 页"));
    // Editing, a bump and a page change leave it up.
    rig.type(rig.field(), QStringLiteral("7"));
    rig.click(rig.button(QStringLiteral("+ 5 页")));
    // The recorder leaves the current page at 2, so the page change that would follow the bump is
    // made by hand.
    rig.vm.setCurrentPage(7);
    EXPECT_EQ(rig.hint(), QStringLiteral("只有 10 页"));
    // This 7 comes from the bump, 2 + 5. The 7 typed in the field has not been submitted yet.
    EXPECT_EQ(rig.gotos, QList<qint64>{7});

    // A valid page clears it even with nobody to jump.
    rig.vm.onGotoSlide = nullptr;
    // The field still holds 7, which is within the 10 pages, so the check passes and the hint goes
    // although no callback is set.
    rig.click(rig.button(QStringLiteral("跳过去")));
    EXPECT_EQ(rig.hint(), QString());
}

TEST(CompactConsoleStage, BumpMovesFivePagesWithinTheDeck)
{
    struct Row
    {
        const char *key;
        qint64 current;
        qint64 total;
        std::optional<qint64> jumpsTo;
    };
    // Results are held between 1 and the total: 3 − 5 = −2 becomes 1, and 18 + 5 = 23 becomes 20.
    // From page 0, before any page is current, 0 + 5 gives 5. With a total of 0 there is no page
    // to go to, so neither key jumps.
    const Row rows[] = {
        {"− 5 页", 3, 20, 1}, {"+ 5 页", 18, 20, 20}, {"+ 5 页", 0, 20, 5},
        {"− 5 页", 0, 0, std::nullopt}, {"+ 5 页", 0, 0, std::nullopt}, {"+ 5 页", 4, 20, 9},
    };
    for (const Row &row : rows) {
        StageRig rig;
        rig.vm.setTotalPages(row.total);
        rig.vm.setCurrentPage(row.current);
        // Text that a jump would refuse shows that a bump ignores the field: it neither changes
        // the text nor raises the hint.
        rig.type(rig.field(), QStringLiteral("abc"));
        rig.click(rig.button(QString::fromUtf8(row.key)));
        EXPECT_EQ(rig.gotos, row.jumpsTo ? QList<qint64>{*row.jumpsTo} : QList<qint64>{}) << row.key << row.current;
        EXPECT_EQ(rig.console().gotoText(), QStringLiteral("abc"));
        EXPECT_EQ(rig.hint(), QString());
    }
}

TEST(CompactConsoleStage, KeysAndChipsActThroughTheViewModel)
{
    StageRig rig;
    // Unset callbacks: every key is clickable and does nothing.
    for (const char *title : {"上一页", "下一页", "黑屏", "隐藏讲稿", "开始播放", "回安全画面", "自动", "PPT"})
        rig.click(rig.button(QString::fromUtf8(title)));

    QStringList calls;
    rig.vm.onStepSlide = [&](int direction) { calls.append(QStringLiteral("step %1").arg(direction)); };
    rig.vm.onToggleBlank = [&] { calls.append(QStringLiteral("blank")); };
    rig.vm.onToggleScriptHidden = [&] { calls.append(QStringLiteral("script")); };
    rig.vm.onStartPresentation = [&] { calls.append(QStringLiteral("start")); };
    rig.vm.onSafeReset = [&] { calls.append(QStringLiteral("safe")); };
    // An empty optional stands for the automatic choice, so it has to be recorded as a value of
    // its own.
    QList<std::optional<OfficeApp>> targets;
    rig.vm.onSelectTarget = [&](const std::optional<OfficeApp> &app) { targets.append(app); };

    // Buttons are looked up by title. The callbacks only record and change no state, so the titles
    // stay the same throughout the loop.
    for (const char *title : {"上一页", "下一页", "黑屏", "隐藏讲稿", "开始播放", "回安全画面"})
        rig.click(rig.button(QString::fromUtf8(title)));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("step -1"), QStringLiteral("step 1"), QStringLiteral("blank"),
                                  QStringLiteral("script"), QStringLiteral("start"), QStringLiteral("safe")}));
    for (const char *chip : {"Keynote", "PPT", "WPS", "自动"})
        rig.click(rig.button(QString::fromUtf8(chip)));
    EXPECT_EQ(targets, (QList<std::optional<OfficeApp>>{OfficeApp::keynote, OfficeApp::powerPoint, OfficeApp::wps,
                                                         std::nullopt}));

    // Checked first, so that the flag seen afterwards can only come from the click.
    EXPECT_FALSE(rig.vm.showPreflight());
    rig.click(rig.button(QStringLiteral("上台自检")));
    EXPECT_TRUE(rig.vm.showPreflight());
    EXPECT_NE(rig.console().presentedSheet(&CompactConsole::preflightSheet), nullptr);
}

TEST(CompactConsoleStage, WithNoDeckItWaitsInSoftColoursAndEveryKeyStaysClickable)
{
    StageRig rig;
    rig.vm.setDocumentTitle(QString());
    auto *status = rig.named<ConsoleText>(QStringLiteral("showStatus"));
    EXPECT_EQ(status->text(), QStringLiteral("等待演示软件"));
    EXPECT_EQ(status->color(), CompactConsole::textTone(CompactConsole::orange));
    auto *title = rig.named<ConsoleText>(QStringLiteral("documentTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("还没有打开演示文件"));
    EXPECT_EQ(title->color(), CompactConsole::inkSoft);
    EXPECT_EQ(rig.named<QWidget>(QStringLiteral("pageCounter"))->accessibleName(), QStringLiteral("0 / 0"));
    // Having no deck must not disable a key; a key with nothing to act on stays enabled.
    for (QAbstractButton *button : rig.view->findChildren<QAbstractButton *>())
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();

    // An empty progress bar: no teal drawn in it.
    const QImage image = rig.snapshot();
    auto *progress = rig.named<QWidget>(QStringLiteral("pageProgress"));
    // Widget coordinates serve as image pixels below, which holds only while the snapshot has one
    // pixel per logical unit.
    const QRect bar(progress->mapTo(rig.view.get(), QPoint(0, 0)), progress->size());
    for (int x = bar.left(); x <= bar.right(); x += 4)
        EXPECT_NE(image.pixel(x, bar.center().y()), CompactConsole::teal.rgb()) << x;

    rig.vm.setTotalPages(12);
    rig.vm.setDocumentTitle(QStringLiteral("请把讲稿写进备注"));
    // Read without settling: the labels must already have changed when the setters return.
    EXPECT_EQ(status->text(), QStringLiteral("预览 · 还没开始放映"));
    EXPECT_EQ(title->text(), QStringLiteral("请把讲稿写进备注"));
    EXPECT_EQ(title->color(), CompactConsole::ink);

    // Page 6 of 12 fills half the bar.
    rig.vm.setCurrentPage(6);
    const QImage half = rig.snapshot();
    // Reuses the rectangle measured before the title and page count changed, so the bar must not
    // have moved since.
    const int y = bar.center().y();
    // 6 / 12 puts the edge of the fill at the middle. Sampling at one quarter and three quarters
    // stays well clear of it, so rounding of the edge cannot matter.
    EXPECT_EQ(half.pixel(bar.left() + bar.width() / 4, y), CompactConsole::teal.rgb());
    EXPECT_NE(half.pixel(bar.left() + bar.width() * 3 / 4, y), CompactConsole::teal.rgb());
}

TEST(CompactConsoleStage, KeysTitlesAndStatesFollowTheShowTheScreenAndTheScript)
{
    StageRig rig;
    auto *blank = rig.named<SmallKey>(QStringLiteral("blankKey"));
    auto *script = rig.named<SmallKey>(QStringLiteral("scriptKey"));
    auto *start = rig.named<SmallKey>(QStringLiteral("startKey"));
    auto *state = rig.named<ConsoleText>(QStringLiteral("screenState"));
    EXPECT_EQ(state->text(), QStringLiteral("眼镜正常显示"));
    EXPECT_EQ(blank->text(), QStringLiteral("黑屏"));
    EXPECT_FALSE(blank->isActive());
    EXPECT_EQ(start->text(), QStringLiteral("开始播放"));
    // Active has the opposite sense here: the start key is active while no show runs, whereas the
    // blank and script keys are active while their state is on.
    EXPECT_TRUE(start->isActive());
    EXPECT_EQ(start->foreground(), CompactConsole::purple);
    EXPECT_FALSE(blank->toolTip().isEmpty());

    rig.vm.setScriptHidden(true);
    EXPECT_EQ(state->text(), QStringLiteral("眼镜已隐藏讲稿"));
    EXPECT_EQ(script->text(), QStringLiteral("显示讲稿"));
    EXPECT_TRUE(script->isActive());
    // The script is still hidden at this point, so both states hold and the text has to choose
    // one.
    rig.vm.setIsBlank(true); // the blank screen wins
    EXPECT_EQ(state->text(), QStringLiteral("观众看到黑屏"));
    EXPECT_EQ(blank->text(), QStringLiteral("取消黑屏"));
    EXPECT_TRUE(blank->isActive());

    rig.vm.setIsPresenting(true);
    rig.vm.setTotalPages(20);
    rig.vm.setCurrentPage(7);
    auto *status = rig.named<ConsoleText>(QStringLiteral("showStatus"));
    EXPECT_EQ(status->text(), QStringLiteral("正在放映"));
    EXPECT_EQ(status->color(), CompactConsole::textTone(CompactConsole::teal));
    EXPECT_EQ(start->text(), QStringLiteral("正在播放"));
    EXPECT_FALSE(start->isActive());
    EXPECT_EQ(start->foreground(), CompactConsole::ink);
    EXPECT_EQ(rig.named<QWidget>(QStringLiteral("pageCounter"))->accessibleName(), QStringLiteral("7 / 20"));
}

TEST(CompactConsoleStage, OnlyTheChipOfTheChosenApplicationIsFilled)
{
    StageRig rig;
    // Returns the labels of all filled chips, so a second filled chip fails the comparison as
    // surely as a wrong one.
    const auto filled = [&] {
        QStringList labels;
        for (const char *chip : {"自动", "Keynote", "PPT", "WPS"}) {
            // A button that is missing or not a TextKey casts to null and is left out of the list.
            auto *key = qobject_cast<TextKey *>(rig.button(QString::fromUtf8(chip)));
            if (key && key->look().fill == CompactConsole::blue)
                labels.append(key->text());
        }
        return labels;
    };
    // With no target label set, the automatic chip is the filled one.
    EXPECT_EQ(filled(), QStringList{QStringLiteral("自动")});
    // The label differs from the chip's own text, so the match goes through the application and
    // not through equal strings.
    rig.vm.setTargetAppLabel(QStringLiteral("PowerPoint"));
    EXPECT_EQ(filled(), QStringList{QStringLiteral("PPT")});
    // A label without a chip fills none, and does not fall back to the automatic chip.
    rig.vm.setTargetAppLabel(QStringLiteral("Impress"));
    EXPECT_EQ(filled(), QStringList{});
}
