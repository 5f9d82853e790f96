/*
 * Drives the checklist sheet through a ConsoleRig and compares what it draws with expected rows.
 * Each test sets view-model fields, settles the rig, then reads the open dialog back: sheet finds
 * the dialog and shownRows turns its widgets into ShownRow values. The other direction is covered
 * too, with clicks in the sheet checked against the callbacks and the showPreflight flag. Settling
 * between a change and a reading matters, because the sheet opens, closes and refreshes in step
 * with those fields.
 */
#include "support/Rigs/ConsoleRig.h"
#include "support/Rigs/SheetButtons.h"

#include <QAccessible>
#include <QDialog>
#include <gtest/gtest.h>

namespace {

// Equality covers all four strings, so comparing two vectors checks texts, badge, symbol and row
// order at once.
struct ShownRow
{
    QString title;
    QString detail;
    QString badge;
    QString symbol;
    bool operator==(const ShownRow &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable rows when a comparison
// fails, instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const ShownRow &row)
{
    return out << row.title.toStdString() << " | " << row.detail.toStdString() << " | " << row.badge.toStdString()
               << " | " << row.symbol.toStdString();
}

// Null while the sheet is closed, which the tests use as proof of closing. Ask again after each
// open or close rather than keeping the pointer.
QDialog *sheet(ConsoleRig &rig)
{
    return rig.console().presentedSheet(&CompactConsole::preflightSheet);
}

// The checklist as drawn: title, detail or remedy, badge and status symbol of every row.
std::vector<ShownRow> shownRows(ConsoleRig &rig)
{
    // A closed sheet gives an empty list, so the caller's comparison fails normally instead of
    // dereferencing null.
    std::vector<ShownRow> rows;
    QDialog *dialog = sheet(rig);
    if (!dialog)
        return rows;
    for (QWidget *row : dialog->findChildren<QWidget *>(QStringLiteral("preflightRow"))) {
        // Only position tells the two texts apart: the first found is taken as the title, the
        // second as the detail. Changing the order of a row's children would swap them here.
        const QList<ConsoleText *> texts = row->findChildren<ConsoleText *>();
        const auto *badge = row->findChild<TextTag *>();
        const auto *symbol = row->findChild<SymbolView *>();
        if (texts.size() != 2 || !badge || !symbol) {
            // Records the failure and goes on to the next row. An ASSERT macro would not compile
            // here, as it needs a function returning void.
            ADD_FAILURE() << "a row without its four parts";
            continue;
        }
        rows.push_back({texts[0]->text(), texts[1]->text(), badge->text(), symbol->name()});
    }
    return rows;
}

const QString ready = QStringLiteral("checkmark.circle.fill");
const QString pending = QStringLiteral("exclamationmark.triangle.fill");

} // namespace

TEST(PreflightSheet, EachRowIsReadyOrShowsItsRemedy)
{
    ConsoleRig rig;
    rig.vm.setCueVolume(0);
    // This link stays set when the phone row later turns ready, so it is the director link that
    // decides that row.
    rig.vm.setRelayLink(QUrl(QStringLiteral("https://relay.example.com/ppt/relay.html#r:ROOM:key"))); // not enough
    rig.vm.setShowPreflight(true);
    rig.settle();
    // The ring's row is ready even with nothing connected and reads the same in both tables.
    const std::vector<ShownRow> nothingReady{
        {"演示文件", "先打开 PPT / Keynote / WPS", "待处理", pending},
        {"放映状态", "点「开始播放」，确认扫码后自动放映", "待处理", pending},
        {"眼镜", "靠近电脑、确认眼镜有电，点重连", "待处理", pending},
        {"手机遥控器", "点手机卡片里的「生成二维码」", "待处理", pending},
        {"Halvo Ring", "戴上即用 · 右转下一页 / 左转上一页", "就绪", ready},
        {"提示音量", "音量被静音了，眼镜听不到提示音", "待处理", pending},
        {"讲稿同步", "这份稿没有备注，眼镜只显示页码（不影响使用）", "待处理", pending},
    };
    EXPECT_EQ(shownRows(rig), nothingReady);

    // The sheet follows the fields while it is open.
    rig.vm.setActiveAppName(QStringLiteral("Keynote"));
    rig.vm.setTotalPages(12);
    rig.vm.setIsPresenting(true);
    rig.vm.setIsConnected(true);
    rig.vm.setDirectorLink(QUrl(QStringLiteral("http://192.168.1.23:8765/#t=abc")));
    rig.vm.setCueVolume(35);
    rig.vm.setNotesSyncedCount(1234);
    rig.settle();
    const std::vector<ShownRow> allReady{
        {"演示文件", "Keynote · 12 页", "就绪", ready},
        {"放映状态", "正在放映", "就绪", ready},
        {"眼镜", "已连接", "就绪", ready},
        {"手机遥控器", "二维码已就绪，扫码即用", "就绪", ready},
        {"Halvo Ring", "戴上即用 · 右转下一页 / 左转上一页", "就绪", ready},
        {"提示音量", "35%", "就绪", ready},
        {"讲稿同步", "已同步 1234 页备注", "就绪", ready},
    };
    EXPECT_EQ(shownRows(rig), allReady);

    rig.vm.setGlassesNickname(QStringLiteral("Stage"));
    rig.settle();
    // Stops the test before index 2, the glasses row, could read past the end of a shorter list.
    ASSERT_EQ(shownRows(rig).size(), 7u);
    EXPECT_EQ(shownRows(rig)[2].detail, QStringLiteral("已连接 · Stage"));
}

TEST(PreflightSheet, StartsTheShowOnlyWhileNoneRunsClosingTheSheetFirst)
{
    ConsoleRig rig;
    // Holds the flag's value at the moment the show starts. A single false proves both that the
    // callback ran once and that the sheet's flag was cleared before it.
    std::vector<bool> flagAtStart;
    rig.vm.onStartPresentation = [&] { flagAtStart.push_back(rig.vm.showPreflight()); };
    rig.vm.setIsPresenting(true);
    rig.vm.setShowPreflight(true);
    rig.settle();
    // The stage card has a start key of its own: only the sheet's count.
    EXPECT_TRUE(sheetButtons(sheet(rig), QStringLiteral("开始播放")).isEmpty());
    ASSERT_EQ(sheetButtons(sheet(rig), QStringLiteral("关闭")).size(), 1);

    rig.vm.setIsPresenting(false);
    rig.settle();
    rig.click(sheetButton(sheet(rig), QStringLiteral("开始播放")));
    EXPECT_EQ(flagAtStart, std::vector<bool>{false});
    EXPECT_EQ(sheet(rig), nullptr);

    rig.vm.setShowPreflight(true);
    rig.settle();
    rig.click(sheetButton(sheet(rig), QStringLiteral("关闭")));
    EXPECT_FALSE(rig.vm.showPreflight());
    EXPECT_EQ(sheet(rig), nullptr);
    // Still one entry: the close key did not start the show.
    EXPECT_EQ(flagAtStart.size(), 1u);

    // Unset, the start key still closes the sheet.
    rig.vm.onStartPresentation = nullptr;
    rig.vm.setShowPreflight(true);
    rig.settle();
    rig.click(sheetButton(sheet(rig), QStringLiteral("开始播放")));
    EXPECT_FALSE(rig.vm.showPreflight());
}

TEST(PreflightSheet, EveryRemedyNamesAKeyTheWindowShows)
{
    ConsoleRig rig; // no deck, no show, no glasses, no phone link
    int starts = 0;
    rig.vm.onStartDirector = [&] { ++starts; };
    rig.vm.setShowPreflight(true);
    rig.settle();
    const std::vector<ShownRow> rows = shownRows(rig);
    // The key a remedy tells the presenter to press, by the name it goes by, in the card it names.
    const struct
    {
        QString remedy;
        QString key;
        // Empty means the key may be anywhere in the window.
        QString card;
    } remedies[] = {
        {QStringLiteral("点手机卡片里的「生成二维码」"), QStringLiteral("生成二维码"), QStringLiteral("phoneCard")},
        {QStringLiteral("靠近电脑、确认眼镜有电，点重连"), QStringLiteral("重连"), QStringLiteral("glassesCard")},
        {QStringLiteral("点「开始播放」，确认扫码后自动放映"), QStringLiteral("开始播放"), QString()},
    };
    for (const auto &remedy : remedies) {
        SCOPED_TRACE(remedy.key.toStdString());
        EXPECT_TRUE(std::any_of(rows.cbegin(), rows.cend(), [&](const ShownRow &row) { return row.detail == remedy.remedy; }));
        QWidget *scope = remedy.card.isEmpty() ? static_cast<QWidget *>(rig.view.get()) : rig.named<QWidget>(remedy.card);
        QList<QAbstractButton *> keys;
        for (QAbstractButton *key : scope->findChildren<QAbstractButton *>()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(key);
            // The sheet is a window of its own with its own start key, so comparing windows keeps
            // that key from being counted. The accessible name is matched rather than the button's
            // text.
            if (key->window() == rig.view.get() && key->isVisibleTo(rig.view.get()) && accessible &&
                accessible->text(QAccessible::Name) == remedy.key)
                keys.append(key);
        }
        // None would leave the remedy pointing at nothing, and two would make it ambiguous.
        EXPECT_EQ(keys.size(), 1);
    }

    // The phone card's key starts the phone console, whose code then takes its place.
    rig.vm.setShowPreflight(false);
    rig.settle();
    QAbstractButton *generate = rig.button(QStringLiteral("生成二维码"));
    rig.click(generate);
    EXPECT_EQ(starts, 1);
    // The callback above only counts, so the test supplies the link that a started console would
    // have.
    rig.vm.setDirectorLink(QUrl(QStringLiteral("http://192.168.1.23:8765/#t=0123456789abcdef")));
    rig.settle();
    EXPECT_TRUE(rig.named<QWidget>(QStringLiteral("localTile"))->isVisible());
    EXPECT_TRUE(rig.buttons(QStringLiteral("生成二维码")).isEmpty());
}
