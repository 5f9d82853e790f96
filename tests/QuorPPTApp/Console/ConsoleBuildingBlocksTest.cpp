#include "Console/CompactConsole.h"
#include "QrCodeImage.h"
#include "support/Rigs/ConsoleRig.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A block laid out alone in a row of `width`, as a card would hold it.
struct Bench
{
    explicit Bench(QWidget *block, int width)
    {
        auto *row = new QHBoxLayout(&frame);
        row->setContentsMargins(0, 0, 0, 0);
        // Aligned to the top, the block keeps its own height instead of being stretched to the
        // frame's 200, so tests can compare heights.
        row->addWidget(block, 0, Qt::AlignTop);
        frame.resize(width, 200);
        frame.show();
        // Showing only queues part of the layout work; handling the events now gives the block its
        // final geometry before the constructor returns.
        QCoreApplication::processEvents();
    }
    // Becomes the parent of the block through its layout and so deletes it when the bench ends. A
    // block must not be used after its bench is gone.
    QWidget frame;
};

} // namespace

TEST(ConsoleBuildingBlocks, SectionTitleShowsTrailingTextOnlyWhenThereIsSomeAndCutsItInTheMiddle)
{
    ConsoleRig rig;
    // No value and an empty string count alike as having no trailing text.
    for (const std::optional<QString> &trailing : {std::optional<QString>(), std::optional<QString>(QString())}) {
        SectionTitle *title = rig.console().sectionTitle(QStringLiteral("眼镜"), QStringLiteral("eyeglasses"), trailing);
        Bench bench(title, 400);
        EXPECT_FALSE(title->trailingView()->isVisible());
    }

    const QString serial = QStringLiteral("QUOR-HALVO-2024-0000-1111-2222-3333-4444-5555-6666-END");
    SectionTitle *title = rig.console().sectionTitle(QStringLiteral("眼镜"), QStringLiteral("eyeglasses"), serial);
    // Too narrow for the serial, which forces the cut. Both ends must survive, since the end of a
    // serial tells devices apart as much as its start does.
    Bench bench(title, 300);
    ConsoleText *trailing = title->trailingView();
    ASSERT_TRUE(trailing->isVisible());
    const QString shown = trailing->shownText();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("QUOR"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("END"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_LE(trailing->geometry().right(), title->width());

    title->setTrailing(QStringLiteral("3 字"));
    QCoreApplication::processEvents();
    EXPECT_EQ(trailing->shownText(), QStringLiteral("3 字"));
}

TEST(ConsoleBuildingBlocks, AStatusPillNeverWrapsOrShrinks)
{
    ConsoleRig rig;
    TextTag *pill = rig.console().statPill(QStringLiteral("眼镜已连接 · 一个很长很长的状态"), CompactConsole::green);
    // Taken before the bench squeezes the pill, so it is the size the pill wants with no
    // constraint.
    const QSize natural = pill->sizeHint();
    Bench bench(pill, 40);
    EXPECT_EQ(pill->size(), natural);
    // A minimum equal to the wanted size is what keeps a layout from shrinking the pill.
    EXPECT_EQ(pill->minimumSizeHint(), natural);
}

TEST(ConsoleBuildingBlocks, SliderReadoutIsTheWholeNumberTowardZero)
{
    // The fraction is dropped, not rounded, so 99.9 reads 99% and a full 100% appears only once it
    // is reached. A value beyond the usual range, such as 150, is shown as it is and not clamped.
    const std::pair<double, QString> rows[] = {
        {99.9, QStringLiteral("99%")}, {10, QStringLiteral("10%")}, {0.4, QStringLiteral("0%")}, {150, QStringLiteral("150%")}};
    for (const auto &[value, text] : rows)
        EXPECT_EQ(SliderRow::readoutText(value), text) << value;
}

TEST(ConsoleBuildingBlocks, SliderWritesWhenMovedButNotWhenAValueArrivesFromOutside)
{
    ConsoleRig rig;
    double value = 50;
    QList<double> writes;
    SliderRow *row = rig.console().sliderRow(
        QStringLiteral("亮度"), [&] { return value; },
        [&](double v) {
            writes.append(v);
            value = v;
        },
        0, 100);
    // The row calls lambdas that refer to the locals above. The bench is declared after them, so
    // it deletes the row before they go out of scope.
    Bench bench(row, 420);
    EXPECT_EQ(row->readout()->text(), QStringLiteral("50%"));

    value = 99.9; // the glasses report a new brightness
    row->refresh();
    // Refreshing moves the slider in code, and that must not count as a user's move; otherwise a
    // value reported by the glasses would be written straight back to them.
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(row->readout()->text(), QStringLiteral("99%"));

    // Home takes a slider to its minimum, here 0, as a user's move would, so this time the setter
    // has to run.
    QTest::keyClick(row->slider(), Qt::Key_Home);
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_DOUBLE_EQ(writes.back(), 0);
    EXPECT_EQ(row->readout()->text(), QStringLiteral("0%"));
}

TEST(ConsoleBuildingBlocks, KeysCallTheirActionOnAClickOnly)
{
    ConsoleRig rig;
    int calls = 0;
    const auto count = [&calls] { ++calls; };
    CompactConsole &console = rig.console();
    // The list's type is spelled out because the three factories return different key classes,
    // which share only the base needed here.
    for (ConsoleButton *key : std::initializer_list<ConsoleButton *>{
             console.bigKey(QStringLiteral("chevron.left"), QStringLiteral("上一页"), false, count),
             console.smallKey(QStringLiteral("eye.slash"), QStringLiteral("隐藏讲稿"), false, count),
             console.tinyButton(QStringLiteral("复制"), true, false, count)}) {
        calls = 0;
        Bench bench(key, 300);
        QTest::mousePress(key, Qt::LeftButton, {}, key->rect().center());
        // Pressing alone must not act, so a user can still change their mind by moving off the key
        // before letting go.
        EXPECT_EQ(calls, 0) << key->text().toStdString();
        QTest::mouseRelease(key, Qt::LeftButton, {}, key->rect().center());
        EXPECT_EQ(calls, 1) << key->text().toStdString();
        // Pressed inside, released outside: no click.
        QTest::mousePress(key, Qt::LeftButton, {}, key->rect().center());
        QTest::mouseRelease(key, Qt::LeftButton, {}, QPoint(-20, -20));
        EXPECT_EQ(calls, 1) << key->text().toStdString();
    }
}

TEST(ConsoleBuildingBlocks, QrImageIsTheGeneratorsOutputEightTimesOver)
{
    const QUrl link(QStringLiteral("http://192.168.1.20:18500/#t=0123456789abcdef"));
    const auto code = qrCodeImage(link.toString(QUrl::FullyEncoded).toUtf8(), 1);
    const auto image = CompactConsole::qrImage(link);
    // Both results are optional and are dereferenced below, so the test stops here if either is
    // empty.
    ASSERT_TRUE(code && image);
    EXPECT_EQ(image->size(), code->size() * 8);
    // Each module is an 8 × 8 block of the generator's pixel: the quiet zone white, the
    // finder's corner dark, with sharp edges between them.
    EXPECT_EQ(qGray(image->pixel(7, 7)), 255);
    // Dividing by eight gives the module: pixel 7 is the last of module 0, while 8 and 15 are the
    // first and last of module 1. Blurred scaling would turn these edge pixels grey.
    EXPECT_EQ(qGray(image->pixel(8, 8)), 0);
    EXPECT_EQ(qGray(image->pixel(15, 15)), 0);
    for (int y = 0; y < code->height(); ++y)
        for (int x = 0; x < code->width(); ++x)
            ASSERT_EQ(qGray(image->pixel(x * 8 + 3, y * 8 + 5)), qGray(code->pixel(x, y)));

    // More than a QR code holds.
    EXPECT_FALSE(CompactConsole::qrImage(QUrl(QStringLiteral("http://h/") + QString(8000, QLatin1Char('a')))));
}

TEST(ConsoleBuildingBlocks, CopyReplacesTheClipboardEvenWithNoLink)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QUrl link(QStringLiteral("https://relay.example/ppt/relay.html#r:room:key"));
    CompactConsole::copy(link);
    EXPECT_EQ(clipboard->text(), link.toString());
    // Copying a missing link must still overwrite the clipboard, or the user would paste the
    // previous link believing it to be the current one.
    CompactConsole::copy(std::nullopt);
    EXPECT_EQ(clipboard->text(), QString());
    // Tells an empty text from a cleared clipboard, which would offer no text at all.
    EXPECT_TRUE(clipboard->mimeData()->hasText());
}

TEST(ConsoleBuildingBlocks, TextWrapsUpToItsLineLimitAndCutsTheLastLine)
{
    const QString longTitle = QString(60, QChar(0x957F)) + QStringLiteral("END"); // 长长长…END
    auto *title = new ConsoleText(longTitle, ConsoleStyle::systemFont(22, ConsoleStyle::Weight::semibold),
                                  CompactConsole::ink);
    title->setMaxLines(2);
    Bench bench(title, 400);
    const QStringList lines = title->shownText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
    EXPECT_EQ(title->heightForWidth(400), title->height());
    EXPECT_GT(title->heightForWidth(400), title->heightForWidth(4000));

    // A short text keeps its line breaks; one line shows them as blanks.
    title->setText(QStringLiteral("第一行\r\n第二行"));
    EXPECT_EQ(title->shownText(), QStringLiteral("第一行\n第二行"));
    title->setMaxLines(1);
    EXPECT_EQ(title->shownText(), QStringLiteral("第一行 第二行"));

    // A line that may shrink keeps all its text down to its smallest size, and is cut below
    // it, with the whole text as its tip: it never holds its column wider than the column is.
    const QString line(30, QChar(0x9ED1));
    auto *tools = new ConsoleText(line, ConsoleStyle::systemFont(13), CompactConsole::inkSoft);
    tools->setMinimumScale(0.85);
    const int natural = tools->sizeHint().width();
    EXPECT_LT(tools->minimumSizeHint().width(), natural / 4);
    Bench narrow(tools, natural * 9 / 10);
    EXPECT_EQ(tools->shownText(), line);
    EXPECT_EQ(tools->toolTip(), QString());
    tools->resize(natural * 6 / 10, tools->height());
    EXPECT_TRUE(tools->shownText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(tools->toolTip(), line);
    EXPECT_EQ(tools->accessibleName(), line);
    // The last of several lines shows the whole text as its tip as well once it is cut.
    EXPECT_EQ(title->toolTip(), QString());
    title->setText(longTitle);
    title->setMaxLines(2);
    title->resize(400, title->heightForWidth(400));
    EXPECT_EQ(title->toolTip(), longTitle);
}
