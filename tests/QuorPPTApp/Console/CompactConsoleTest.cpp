#include "support/Rigs/ConsoleRig.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// Maps the widget's origin into the ancestor's coordinates, so cards nested at different depths
// can be compared. QWidget::mapTo requires that the second argument really is an ancestor of the
// first.
QRect geometryIn(const QWidget *widget, const QWidget *ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

QColor pixel(const QImage &image, QPoint point)
{
    return QColor(image.pixel(point));
}

// Compares channel by channel with an inclusive tolerance: at 3, a red of 230 matches 233 but not
// 234. Alpha is ignored.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(CompactConsole, LaysOutTheHeaderOverAFlexibleLeftColumnAndA452PointRightColumn)
{
    ConsoleRig rig;
    CompactConsole &console = rig.console();
    EXPECT_EQ(console.minimumSize(), QSize(1260, 866));
    // Tall enough for the right column's cards, the phone card's placeholder for a code included.
    const int height = 1100;
    rig.view->resize(1400, height);
    rig.settle();

    QList<ConsoleCard *> cards = console.findChildren<ConsoleCard *>();
    std::sort(cards.begin(), cards.end(), [&](ConsoleCard *a, ConsoleCard *b) {
        const QRect ga = geometryIn(a, &console), gb = geometryIn(b, &console);
        return std::pair(ga.left(), ga.top()) < std::pair(gb.left(), gb.top());
    });
    ASSERT_EQ(cards.size(), 7); // header, stage, notes, glasses, phone, display, hints
    const QRect header = geometryIn(cards[0], &console);
    const QRect stage = geometryIn(cards[1], &console);
    const QRect notes = geometryIn(cards[2], &console);
    EXPECT_EQ(header, QRect(24, 24, 1400 - 48, header.height()));
    EXPECT_EQ(stage.top(), header.bottom() + 1 + 16);
    EXPECT_EQ(stage.left(), 24);
    EXPECT_EQ(notes.top(), stage.bottom() + 1 + 16);
    EXPECT_EQ(notes.bottom() + 1, height - 24);
    int top = stage.top();
    for (int i = 3; i < 7; ++i) {
        const QRect right = geometryIn(cards[i], &console);
        EXPECT_EQ(right.width(), 452);
        EXPECT_EQ(right.right() + 1, 1400 - 24);
        EXPECT_EQ(right.left(), stage.right() + 1 + 16);
        EXPECT_EQ(right.top(), top);
        top = right.bottom() + 1 + 16;
    }
    EXPECT_EQ(geometryIn(cards[6], &console).bottom() + 1, height - 24); // the hints card reaches the bottom
}

TEST(CompactConsole, PaintsTheLightGradientFromTheTopLeadingToTheBottomTrailingCorner)
{
    ConsoleRig rig;
    const QImage image = rig.snapshot();
    EXPECT_TRUE(near(pixel(image, {1, 1}), QColor::fromRgbF(0.90f, 0.99f, 0.96f))) << pixel(image, {1, 1}).name().toStdString();
    const QPoint corner(image.width() - 2, image.height() - 2);
    EXPECT_TRUE(near(pixel(image, corner), QColor::fromRgbF(1.00f, 0.95f, 0.90f))) << pixel(image, corner).name().toStdString();
    // The middle stop lies on the other diagonal, whatever the window's proportions.
    const QPoint bottomLeading(1, image.height() - 2);
    EXPECT_TRUE(near(pixel(image, bottomLeading), QColor::fromRgbF(0.91f, 0.95f, 1.00f), 4))
        << pixel(image, bottomLeading).name().toStdString();
}

TEST(CompactConsole, EverySymbolTheWindowNamesIsDrawn)
{
    ConsoleRig rig;
    // Names are collected in the running state, so icons that depend on the timer are checked as
    // they are then, not as they are when it is stopped.
    rig.vm.setTimerRunning(true);
    QStringList names;
    for (SymbolView *symbol : rig.view->findChildren<SymbolView *>())
        names.append(symbol->name());
    for (BigKey *key : rig.view->findChildren<BigKey *>())
        names.append(key->icon());
    for (SmallKey *key : rig.view->findChildren<SmallKey *>())
        names.append(key->icon());
    for (SquareKey *key : rig.view->findChildren<SquareKey *>())
        names.append(key->icon());
    // Keeps the loop below from passing merely because few or no symbols were found.
    EXPECT_GE(names.size(), 10);
    for (const QString &name : names)
        EXPECT_TRUE(SymbolImage::has(name)) << name.toStdString();
}

TEST(CompactConsole, OutsideTextIsShownAsItIsNeverAsMarkup)
{
    ConsoleRig rig;
    const QString title = QStringLiteral("<img src=\"file:///etc/passwd\"> <b>Deck</b> &amp;");
    const QString notes = QStringLiteral("<h1>讲稿</h1><img src=x>\n第二行");
    rig.vm.setDocumentTitle(title);
    rig.vm.setTotalPages(3);
    rig.vm.setCurrentNoteText(notes);
    rig.vm.setNextSlideCueText(QStringLiteral("<i>下一页</i>"));
    rig.vm.setActiveAppName(QStringLiteral("<u>Keynote</u>"));
    rig.settle();

    EXPECT_EQ(rig.named<ConsoleText>(QStringLiteral("documentTitle"))->shownText(), title);
    EXPECT_EQ(rig.named<ConsoleText>(QStringLiteral("nextSlideCue"))->shownText(), QStringLiteral("<i>下一页</i>"));
    auto *notesView = rig.named<QTextEdit>(QStringLiteral("notesView"));
    EXPECT_EQ(notesView->toPlainText(), notes);
    EXPECT_FALSE(notesView->document()->toHtml().contains(QStringLiteral("<img")));
    EXPECT_EQ(rig.named<QWidget>(QStringLiteral("targetMenu"))->accessibleName(),
              QStringLiteral("要控制的演示软件：自动 · <u>Keynote</u>"));
    for (QLabel *label : rig.view->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST(CompactConsole, EachSheetIsPresentedWhileItsFlagIsTrueAndDismissingClearsTheFlag)
{
    ConsoleRig rig;
    CompactConsole &console = rig.console();
    // One sheet under test. The member function that fills the sheet also serves as the key for
    // looking it up; flag and set reach the state that controls it, which lives in the console for
    // updates and in the view model for the other three.
    struct Row
    {
        void (CompactConsole::*fill)(QVBoxLayout *);
        std::function<bool()> flag;
        std::function<void(bool)> set;
        int width;
    };
    const Row rows[] = {
        {&CompactConsole::updateSheet, [&] { return console.showUpdates(); }, [&](bool v) { console.setShowUpdates(v); }, 460},
        {&CompactConsole::scanReminderSheet, [&] { return rig.vm.showScanReminder(); },
         [&](bool v) { rig.vm.setShowScanReminder(v); }, 640},
        {&CompactConsole::onboardingSheet, [&] { return rig.vm.showOnboarding(); }, [&](bool v) { rig.vm.setShowOnboarding(v); },
         660},
        {&CompactConsole::preflightSheet, [&] { return rig.vm.showPreflight(); }, [&](bool v) { rig.vm.setShowPreflight(v); },
         560},
    };
    for (const Row &row : rows) {
        // Nothing may be presented before the flag is set, which also shows that the previous row
        // left its own state closed.
        EXPECT_EQ(console.presentedSheet(row.fill), nullptr);
        row.set(true);
        rig.settle();
        QDialog *sheet = console.presentedSheet(row.fill);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->width(), row.width);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

        // Closed through its flag (its own keys).
        row.set(false);
        rig.settle();
        EXPECT_EQ(console.presentedSheet(row.fill), nullptr);

        // Dismissed by the platform: the flag follows.
        row.set(true);
        rig.settle();
        // Looked up again, because the pointer from the first showing belongs to a presentation
        // that has ended.
        sheet = console.presentedSheet(row.fill);
        ASSERT_NE(sheet, nullptr);
        // Escape makes a QDialog reject itself without touching the flag, so the console has to
        // notice the dismissal and clear the flag. Otherwise state and screen would disagree.
        QTest::keyClick(sheet, Qt::Key_Escape);
        rig.settle();
        EXPECT_FALSE(row.flag());
        EXPECT_EQ(console.presentedSheet(row.fill), nullptr);
    }
}

TEST(CompactConsole, AHiddenWindowPresentsItsSheetWhenItShowsAgain)
{
    ConsoleRig rig;
    rig.view->hide();
    // The flag turns true while there is no visible window to attach a sheet to. It has to be
    // remembered and acted on at the next show.
    rig.vm.setShowPreflight(true);
    rig.settle();
    EXPECT_EQ(rig.console().presentedSheet(&CompactConsole::preflightSheet), nullptr);
    rig.view->show();
    rig.settle();
    ASSERT_NE(rig.console().presentedSheet(&CompactConsole::preflightSheet), nullptr);
    EXPECT_TRUE(rig.console().presentedSheet(&CompactConsole::preflightSheet)->isVisible());
}

TEST(CompactConsole, TheUpdateSheetKeepsTheSystemsSchemeWhileTheWindowAndOtherSheetsStayLight)
{
    // The application palette is shared by the whole process, so the present one is kept and put
    // back at the end.
    const QPalette system = QApplication::palette();
    QPalette dark = system;
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    // Set before the rig exists, so the window is built under the dark palette and has to hold its
    // light one against it.
    QApplication::setPalette(dark);
    {
        // The inner scope destroys the window and its sheets before the saved palette is put back.
        ConsoleRig rig;
        const QColor lightText = ConsoleStyle::lightPalette().color(QPalette::WindowText);
        EXPECT_EQ(rig.console().palette().color(QPalette::WindowText), lightText);
        rig.console().setShowUpdates(true);
        rig.vm.setShowPreflight(true);
        rig.settle();
        QDialog *updates = rig.console().presentedSheet(&CompactConsole::updateSheet);
        QDialog *preflight = rig.console().presentedSheet(&CompactConsole::preflightSheet);
        ASSERT_TRUE(updates && preflight);
        EXPECT_EQ(updates->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_EQ(preflight->palette().color(QPalette::WindowText), lightText);
        // Both sheets lie on white.
        EXPECT_EQ(updates->palette().color(QPalette::Window), QColor(Qt::white));
        EXPECT_EQ(preflight->palette().color(QPalette::Window), QColor(Qt::white));
    }
    QApplication::setPalette(system);
}

TEST(CompactConsole, EveryShowingEmptiesThePageFieldButKeepsTheCue)
{
    ConsoleRig rig;
    auto *gotoField = rig.named<QLineEdit>(QStringLiteral("gotoField"));
    // The page field and the cue are both filled before the window is hidden, so the same showing
    // must treat them differently.
    rig.type(gotoField, QStringLiteral("12"));
    rig.console().setCueText(QStringLiteral("请看时间"));
    rig.view->hide();
    rig.view->show();
    rig.settle();
    EXPECT_EQ(rig.console().gotoText(), QString());
    EXPECT_EQ(rig.console().cueText(), QStringLiteral("请看时间"));
}

TEST(CompactConsole, TheDiagnosticsTerminalShowsTheLogAsTextAndClosingItClearsTheFlag)
{
    ConsoleRig rig;
    rig.vm.appendLog(QStringLiteral("蓝牙：<b>已连接</b>"));
    EXPECT_EQ(rig.console().diagnosticsTerminal(), nullptr);
    rig.vm.setShowDiagnostics(true);
    rig.settle();
    QWidget *terminal = rig.console().diagnosticsTerminal();
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(terminal->isVisible());
    auto *log = terminal->findChild<QPlainTextEdit *>(QStringLiteral("diagnosticsLog"));
    // The time of the entry is not known in advance, so it is read from the log itself; two blanks
    // separate it from the message.
    const QString timestamp = rig.vm.logs().front().timestamp;
    EXPECT_EQ(log->toPlainText(), timestamp + QStringLiteral("  蓝牙：<b>已连接</b>"));
    rig.vm.appendLog(QStringLiteral("第二行"));
    // Read without settling: a new entry must reach an open terminal before appendLog returns.
    EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("  第二行")));
    // Two entries make two text blocks, so an entry is added as a paragraph of its own and the
    // tags in the first add none.
    EXPECT_EQ(log->document()->blockCount(), 2);

    rig.vm.setShowDiagnostics(false);
    // The pointer from the first showing is used again here, so clearing the flag must hide the
    // terminal rather than destroy it.
    EXPECT_FALSE(terminal->isVisible());
    rig.vm.setShowDiagnostics(true);
    EXPECT_TRUE(terminal->isVisible());
    terminal->close();
    EXPECT_FALSE(rig.vm.showDiagnostics());
}
