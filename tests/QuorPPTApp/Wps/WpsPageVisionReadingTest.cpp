#include "TesseractTextRecognizer.h"
#include "Wps/WpsPageVision.h"
#include "support/Fakes/FakeTextRecognizer.h"
#include "support/Fixtures/WindowImages.h"
#include "support/Fixtures/WpsWindowScenes.h"

#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using Reading = WpsPageVision::Reading;

namespace {

std::string show(const std::optional<Reading> &reading)
{
    return reading ? std::to_string(reading->page) + "/" + std::to_string(reading->total) : "none";
}

} // namespace

TEST(WpsPageVisionParse, TakesTheFirstPlausibleCounter)
{
    // A page takes up to three digits and a count up to four, so 1234 / 5678 gives page 234 and
    // 12/34567 gives the count 3456. The page must be at least 1 and not above the count: 4/4
    // passes, 12/3 does not. A pair that fails doesn't end the search; the text after it is still
    // tried.
    const std::vector<std::pair<QString, std::optional<Reading>>> cases{
        {"3 / 12", Reading{3, 12}},
        {"3/12", Reading{3, 12}},
        {"幻灯片 3 / 12 中文(中国)\n", Reading{3, 12}},
        {"12\n/\n34\n", Reading{12, 34}},            // white space includes line ends
        {"1234 / 5678", Reading{234, 5678}},          // no anchors: the longest tail that fits
        {"12/34567", Reading{12, 3456}},
        {"0/12 then 5/9", Reading{5, 9}},             // a zero page is skipped, a later pair taken
        {"12/3 or 4/4", Reading{4, 4}},               // a count below the page is skipped
        {"7/0", std::nullopt},
        {"3 of 12", std::nullopt},
        {"3 -/ 12", std::nullopt},                    // other characters before the slash
        {"3 /- 12", std::nullopt},
        {"", std::nullopt},
        {"１２ / 34 then 5/6", Reading{5, 6}},        // full-width digits match, then fail to read
        {"1٢3/45 7/8", Reading{7, 8}},                // a run with an Arabic-Indic digit is skipped whole
        {"3\u3000/\u300012", Reading{3, 12}},         // ideographic space is white space
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(WpsPageVision::parse(text), expected) << text.toStdString();
}

TEST(WpsPageVisionGeometry, CaptureSizeIsTwiceTheWindowWithinTheLimits)
{
    // Each side is doubled, cut to a whole number and limited on its own: 800.75 gives 1601.5 and
    // then 1601, not 1602. With 1400 x 650 the width 2800 is held at 2200 while the height stays
    // 1300, so the window's proportions aren't kept.
    const std::vector<std::pair<QSizeF, QSize>> cases{
        {{1500, 900}, {2200, 1400}},
        {{800, 500}, {1600, 1000}},
        {{800.75, 500.4}, {1601, 1000}},
        {{1100, 700}, {2200, 1400}},
        {{1400, 650}, {2200, 1300}},
        {{0, 0}, {0, 0}},
    };
    for (const auto &[points, pixels] : cases)
        EXPECT_EQ(WpsPageVision::captureSize(points), pixels) << points.width() << "x" << points.height();
}

TEST(WpsPageVisionGeometry, CropIsTheLeftHalfOfTheBottom22Percent)
{
    // The top edge is at 78 % of the height: 1400 gives 1092, which leaves 308. For 1601 x 901 the
    // top 702.78 goes down to 702 and the right edge 800.5 goes up to 801. An empty size gives a
    // null rectangle.
    const std::vector<std::pair<QSize, QRect>> cases{
        {{2200, 1400}, QRect(0, 1092, 1100, 308)},
        {{1600, 1000}, QRect(0, 780, 800, 220)},
        // Fractional edges round outwards and stay inside the image.
        {{1601, 901}, QRect(0, 702, 801, 199)},
        {{1, 1}, QRect(0, 0, 1, 1)},
        {{0, 0}, QRect()},
    };
    for (const auto &[size, crop] : cases)
        EXPECT_EQ(WpsPageVision::counterCrop(size), crop) << size.width() << "x" << size.height();
}

TEST(WpsPageVisionRecognition, ReadsTheCounterInARenderedWindow)
{
    TesseractTextRecognizer tesseract;
    const std::vector<std::pair<QSize, QString>> windows{
        {{2200, 1400}, QStringLiteral("12 / 34")},
        {{2200, 1400}, QStringLiteral("幻灯片 12 / 34    中文(中国)    备注")},
        {{1600, 1000}, QStringLiteral("幻灯片 12 / 34    中文(中国)    备注")},
        {{1600, 1000}, QStringLiteral("幻灯片 12/34   Office 主题")},
    };
    for (const auto &[size, status] : windows) {
        const QImage window = WindowImages::wpsWindowWithStatus(size, status);
        const auto recognition = WpsPageVision::recognizeCounter(tesseract, window);
        // Stops here on no result, as the next line dereferences it.
        ASSERT_TRUE(recognition);
        EXPECT_EQ(recognition->reading, (Reading{12, 34}))
            << status.toStdString() << " read as " << recognition->text.toStdString();
    }
}

TEST(WpsPageVisionRecognition, ACounterOutsideTheCropReadsNothing)
{
    TesseractTextRecognizer tesseract;
    const QSize size(2200, 1400);
    const int bar = WindowImages::statusBarHeight(size);
    // In the status bar's right half, and in the left half just above the bottom 22 %.
    QImage right = WindowImages::wpsWindow(size);
    // x starts at 1320, to the right of the crop's edge at 1100.
    WindowImages::drawText(right, QPoint(size.width() * 6 / 10, size.height() - bar + 2), QStringLiteral("12 / 34"),
                           bar * 2 / 3);
    QImage above = WindowImages::wpsWindow(size);
    // y starts at 980, while the crop starts at 1092.
    WindowImages::drawText(above, QPoint(40, size.height() * 70 / 100), QStringLiteral("幻灯片 12 / 34"), 28);
    for (const QImage &window : {right, above}) {
        const auto recognition = WpsPageVision::recognizeCounter(tesseract, window);
        ASSERT_TRUE(recognition);
        EXPECT_FALSE(recognition->reading) << show(recognition->reading) << " from "
                                           << recognition->text.toStdString();
    }
    // The same counter inside the crop is read, so the misses above are the crop's doing.
    QImage inside = WindowImages::wpsWindow(size);
    WindowImages::drawText(inside, QPoint(40, size.height() - bar + 2), QStringLiteral("12 / 34"), bar * 2 / 3);
    EXPECT_EQ(WpsPageVision::recognizeCounter(tesseract, inside)->reading, (Reading{12, 34}));
}

TEST(WpsPageVisionRecognition, TheStatusBarsCounterWinsOverFractionsInTheSlide)
{
    TesseractTextRecognizer tesseract;
    const struct
    {
        QSize size;
        QString slide; // slide text inside the crop, above the status bar
        QString status;
        std::optional<Reading> expected;
    } rows[] = {
        {{2200, 1400}, QStringLiteral("步骤 2/5：完成配置"), QStringLiteral("幻灯片 3 / 12    中文(中国)"), Reading{3, 12}},
        {{1600, 1000}, QStringLiteral("进度 1/4"), QStringLiteral("幻灯片 8 / 20    中文(中国)"), Reading{8, 20}},
        // Without a counter in the status bar the slide's fraction is no counter either.
        {{2200, 1400}, QStringLiteral("步骤 2/5：完成配置"), QStringLiteral("中文(中国)    备注"), std::nullopt},
    };
    for (const auto &row : rows) {
        // On the slide, just inside the top of the crop.
        QImage window = WindowImages::wpsWindowWithStatus(row.size, row.status);
        // 80 % of the height is 1120 of 1400 or 800 of 1000, a little below the crop's top at 1092
        // or 780. The fraction is thus in the picture the recogniser gets and must lose by its
        // row.
        const QRect slide = WindowImages::slideArea(row.size);
        WindowImages::drawText(window, QPoint(slide.left() + 80, row.size.height() * 80 / 100), row.slide,
                               row.size.height() / 40, Qt::black);
        const auto recognition = WpsPageVision::recognizeCounter(tesseract, window);
        ASSERT_TRUE(recognition);
        EXPECT_EQ(recognition->reading, row.expected)
            << row.status.toStdString() << " read as " << show(recognition->reading) << " from "
            << recognition->text.toStdString();
    }
}

TEST(WpsPageVisionRecognition, ReadsTheCountOfCountersThatReadWithAnExtraOne)
{
    // Counters whose slash the crop's reading turns into "/1", "1/" or "1".
    TesseractTextRecognizer tesseract;
    const std::vector<std::pair<QSize, QString>> windows{
        {{1400, 900}, QStringLiteral("第 175 / 177 页")},
        {{2200, 1300}, QStringLiteral("幻灯片 4 / 39   Office 主题")},
        {{2200, 1300}, QStringLiteral("幻灯片 21 / 73  备注  批注")},
        {{1600, 1000}, QStringLiteral("幻灯片 54 / 75   Office 主题")},
        {{1400, 900}, QStringLiteral("幻灯片 53 / 88  备注  批注")},
        {{2200, 1400}, QStringLiteral("幻灯片 8 / 70   Office 主题")},
        {{1800, 1200}, QStringLiteral("幻灯片 49 / 74   Office 主题")},
        {{1600, 1000}, QStringLiteral("幻灯片 5 / 6    中文(中国)")},
        {{1600, 1000}, QStringLiteral("幻灯片 2 / 3   Office 主题")},
    };
    for (const auto &[size, status] : windows) {
        const QImage window = WindowImages::wpsWindowWithStatus(size, status);
        // Leaves 175/177 of the first text. This works as long as a status text has no digit or
        // slash outside its counter.
        const QStringList numbers = QString(status).remove(QRegularExpression(QStringLiteral("[^0-9/]"))).split(u'/');
        const Reading expected{numbers[0].toLongLong(), numbers[1].toLongLong()};
        // With the file's count the count is read right; without it a doubtful count reads
        // as none, never as a wrong one.
        for (const qint64 fileTotal : {expected.total, qint64(0)}) {
            const auto recognition = WpsPageVision::recognizeCounter(tesseract, window, fileTotal);
            ASSERT_TRUE(recognition);
            // No reading is accepted when the file's count is 0; with the real count, a missing
            // reading fails just like a wrong one.
            const bool right = recognition->reading == expected || (fileTotal == 0 && !recognition->reading);
            EXPECT_TRUE(right) << status.toStdString() << " with the file's count " << fileTotal << " read as "
                               << show(recognition->reading) << " from " << recognition->text.toStdString();
        }
    }
}

TEST(WpsPageVisionRecognition, CountersStandApartFromWhatRunsIntoThem)
{
    const std::vector<std::pair<QString, std::vector<Reading>>> cases{
        {"幻灯片 554 / 796", {{554, 796}}},
        {"幻灯片554/796页", {{554, 796}}},           // CJK characters stand apart
        {"Slide3/3 Office", {{3, 3}}},               // so do letters that are no digit
        {"$ 36/45 R", {{36, 45}}},
        {"ss4/796", {}},                             // digits lost into letters
        {"B2/4", {}},
        {"l2/34", {}},
        {"12/34S", {}},
        {"1234 / 5678", {}},                         // one digit too many, not a tail
        {"12/34567", {}},
        {"0/12 then 5/9", {{5, 9}}},
        {"3/12 and 7/9", {{3, 12}, {7, 9}}},
        {"12/3", {}},
        {"１２ / 34", {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(WpsPageVision::counters(text), expected) << text.toStdString();
}

TEST(WpsPageVisionRecognition, SettlesTheReadingsAgainstTheFilesCount)
{
    using Readings = std::vector<std::vector<Reading>>;
    const struct
    {
        const char *name;
        Readings readings;
        qint64 fileTotal;
        std::optional<Reading> expected;
    } rows[] = {
        {"agree", {{{3, 12}}, {{3, 12}}}, 0, Reading{3, 12}},
        {"agree with the count", {{{3, 12}}, {{3, 12}}}, 12, Reading{3, 12}},
        {"one reads nothing", {{}, {{3, 12}}}, 0, Reading{3, 12}},
        {"one reads nothing, the count known", {{{3, 12}}, {}}, 12, Reading{3, 12}},
        {"nothing", {{}, {}}, 12, std::nullopt},
        // With the count known only counters of that count are taken, agreeing or not.
        {"agreeing readings of another count", {{{3, 12}}, {{3, 12}}}, 40, std::nullopt},
        {"the count picks one", {{{19, 174}}, {{19, 74}}}, 74, Reading{19, 74}},
        {"a notes line of the count", {{{7, 9}, {2, 88}}, {{2, 88}}}, 88, Reading{2, 88}},
        // Pages that differ give none.
        {"pages differ", {{{4, 796}}, {{554, 796}}}, 796, std::nullopt},
        {"pages differ in one reading", {{{3, 12}, {5, 12}}, {{3, 12}}}, 12, std::nullopt},
        {"pages differ, no count", {{{4, 796}}, {{554, 796}}}, 0, std::nullopt},
        // Without the count, the count read must agree too.
        {"counts differ, no count", {{{19, 174}}, {{19, 74}}}, 0, std::nullopt},
        {"two counters, no count", {{{7, 9}, {2, 88}}, {}}, 0, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(WpsPageVision::settle(row.readings, row.fileTotal), row.expected) << row.name;
}

namespace {

// A crop of the window's corner: `rows` bands from the top down, each of a height and a grey
// level, with `ink` drawn in the band of that index.
QImage bands(const std::vector<std::pair<int, int>> &rows, int width, int inked)
{
    int height = 0;
    for (const auto &[size, level] : rows)
        height += size;
    QImage crop(width, height, QImage::Format_RGB32);
    QPainter painter(&crop);
    int top = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto [size, level] = rows[i];
        painter.fillRect(0, top, width, size, QColor(level, level, level));
        if (static_cast<int>(i) == inked)
            painter.fillRect(20, top + size / 3, 80, size / 3, level < 128 ? Qt::white : Qt::black);
        top += size;
    }
    return crop;
}

} // namespace

TEST(WpsPageVisionRecognition, TheStatusBarIsTheBandBelowItsDivider)
{
    const struct
    {
        const char *name;
        QImage crop;
        std::optional<QRect> expected;
    } rows[] = {
        {"light, below a divider", bands({{150, 255}, {2, 0xd6}, {40, 0xf3}}, 800, 2), QRect(0, 152, 800, 40)},
        {"dark, below a change of colour", bands({{150, 0x20}, {40, 0x2a}}, 800, 1), QRect(0, 150, 800, 40)},
        // Text in the notes right above changes nothing.
        {"notes text above", bands({{150, 255}, {1, 0xd6}, {40, 0xf3}}, 800, 0), std::nullopt},
        {"a bar without text", bands({{150, 255}, {1, 0xd6}, {40, 0xf3}}, 800, -1), std::nullopt},
        {"a sliver", bands({{180, 255}, {1, 0xd6}, {6, 0xf3}}, 800, 2), std::nullopt},
        {"no divider", bands({{200, 0xf3}}, 800, 0), std::nullopt},
        {"nothing", QImage(), std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(WpsPageVision::statusBand(row.crop), row.expected) << row.name;

    // The window's rounded corner and its edge along the bottom are not the bar's colour.
    QImage corner = bands({{150, 255}, {1, 0xd6}, {40, 0xf3}, {2, 0x80}}, 800, 2);
    QPainter(&corner).fillRect(0, 170, 30, 23, Qt::black);
    EXPECT_EQ(WpsPageVision::statusBand(corner), QRect(0, 151, 800, 40));
}

TEST(WpsPageVisionRecognition, ThePreparedBarIsDarkTextOnWhiteInEitherTheme)
{
    for (const auto &[name, crop] : {std::pair{"light", bands({{40, 0xf3}}, 400, 0)},
                                     std::pair{"dark", bands({{40, 0x2a}}, 400, 0)}}) {
        const QImage image = WpsPageVision::prepared(crop);
        EXPECT_EQ(image.height(), 80) << name; // 40 pixels of bar between margins of 20
        EXPECT_EQ(image.width(), 440) << name;
        EXPECT_EQ(qGray(image.pixel(5, 5)), 255) << name;
        EXPECT_EQ(qGray(image.pixel(200, 40)), 255) << name; // the bar
        EXPECT_EQ(qGray(image.pixel(60, 40)), 0) << name;    // its ink
    }
}

TEST(WpsPageVisionRecognition, ReadsThePreparedBarAtBothLevels)
{
    const QImage window = WindowImages::wpsWindowWithStatus(QSize(1600, 1000), QStringLiteral("幻灯片 3 / 12"));
    {
        FakeTextRecognizer recognizer;
        recognizer.fastLines = {QStringLiteral("幻灯片 3 / 12")};
        recognizer.accurateLines = {QStringLiteral("xx 3/12")};
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, window);
        EXPECT_EQ(recognition->reading, (Reading{3, 12}));
        EXPECT_EQ(recognition->text, QStringLiteral("幻灯片 3 / 12\nxx 3/12\n"));
        const auto calls = recognizer.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].level, TextRecognizer::Level::fast);
        EXPECT_EQ(calls[1].level, TextRecognizer::Level::accurate);
        for (const auto &call : calls) {
            EXPECT_EQ(call.imageSize.height(), 80);
            EXPECT_EQ(call.languages, QStringList{"en-US"});
        }
    }
    {
        // The levels read different pages: none.
        FakeTextRecognizer recognizer;
        recognizer.fastLines = {QStringLiteral("幻灯片 3 / 12")};
        recognizer.accurateLines = {QStringLiteral("幻灯片 8 / 12")};
        EXPECT_FALSE(WpsPageVision::recognizeCounter(recognizer, window, 12)->reading);
    }
    {
        // No status bar: nothing is recognised.
        FakeTextRecognizer recognizer;
        recognizer.fastLines = {QStringLiteral("幻灯片 3 / 12")};
        QImage plain(1600, 1000, QImage::Format_RGB32);
        plain.fill(Qt::white);
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, plain);
        ASSERT_TRUE(recognition);
        EXPECT_FALSE(recognition->reading);
        EXPECT_TRUE(recognizer.calls().empty());
    }
    FakeTextRecognizer unused;
    EXPECT_FALSE(WpsPageVision::recognizeCounter(unused, QImage()));
    EXPECT_TRUE(unused.calls().empty());
}

namespace {

using WpsWindowScenes::Scene;
using WpsWindowScenes::Theme;

Scene scene(Theme theme, QSizeF window, double points, qint64 page, qint64 total, const QString &status,
            const QStringList &notes, const QStringList &slide = {})
{
    Scene made;
    made.theme = theme;
    made.palette = WpsWindowScenes::Palette::of(theme);
    made.window = window;
    made.statusPoints = points;
    made.page = page;
    made.total = total;
    made.firstThumbnail = page;
    made.status = status;
    made.notes = notes;
    made.slideFooter = slide;
    return made;
}

} // namespace

// Windows as presenters have them, in both themes, with fractions and dates in the slide and
// in the notes line right above the status bar: read right with the file's count and without.
TEST(WpsPageVisionRecognition, ReadsTheStatusBarsCounterInBothThemesBesideSlideText)
{
    TesseractTextRecognizer tesseract;
    const QStringList notesLine{QStringLiteral("Slide 7 / 9")};
    const QString pause = QStringLiteral("这里先停一下，看看大家的反应");
    const Scene scenes[] = {
        // A notes line right above the bar, of another count or of the deck's own.
        scene(Theme::light, {1440, 900}, 12, 2, 88, QStringLiteral("幻灯片 2 / 88    Office 主题"), notesLine),
        scene(Theme::dark, {1440, 900}, 12, 2, 88, QStringLiteral("幻灯片 2 / 88    Office 主题"), notesLine),
        scene(Theme::light, {1920, 1120}, 12, 2, 26, QStringLiteral("幻灯片 2 / 26    Office 主题"), {QStringLiteral("截至 11/19")},
              {QStringLiteral("讲到 1/26 时停顿"), QStringLiteral("截至 4/10"), QStringLiteral("第 8/26 点：先讲结论")}),
        scene(Theme::light, {1920, 1120}, 12, 782, 809, QStringLiteral("幻灯片 782 / 809    Office 主题"),
              {QStringLiteral("419/925 完成")}, {QStringLiteral("讲到 197/809 时停顿"), QString(), QStringLiteral("步骤 82/392")}),
        scene(Theme::dark, {1366, 840}, 13, 1, 25, QStringLiteral("幻灯片 1 / 25    Office 主题"),
              {QStringLiteral("更新于 2025/12/22"), pause, QStringLiteral("11 / 25")},
              {QString(), QStringLiteral("第 12/41 点：先讲结论"), QStringLiteral("Q2 目标 20/25")}),
        scene(Theme::dark, {1280, 800}, 12, 5, 30, QStringLiteral("幻灯片 5 / 30    Office 主题"), {QStringLiteral("17 / 30")},
              {QString(), QString(), QStringLiteral("Q4 目标 56/234")}),
        scene(Theme::dark, {1920, 1120}, 12, 419, 552, QStringLiteral("幻灯片 419 / 552    中文(中国)"),
              {pause, QStringLiteral("Q4 目标 240/774"), QStringLiteral("235 / 552")},
              {QStringLiteral("第 245/552 点：先讲结论"), QString(), QStringLiteral("第 587/674 点：先讲结论")}),
        scene(Theme::dark, {1024, 680}, 13, 12, 34, QStringLiteral("幻灯片 12 / 34    中文(中国)"), {QStringLiteral("5/34 完成")},
              {QStringLiteral("截至 3/15"), QString(), QStringLiteral("Slide 8 / 34")}),
    };
    for (const Scene &window : scenes) {
        const QImage capture = WpsWindowScenes::render(window);
        for (const qint64 fileTotal : {window.total, qint64(0)}) {
            const auto recognition = WpsPageVision::recognizeCounter(tesseract, capture, fileTotal);
            ASSERT_TRUE(recognition);
            EXPECT_EQ(recognition->reading, (Reading{window.page, window.total}))
                << WpsWindowScenes::describe(window).toStdString() << " with the file's count " << fileTotal
                << " read as " << show(recognition->reading) << " from " << recognition->text.toStdString();
        }
    }
}

// When the bar's text is not read, the notes line right above it is no counter either.
TEST(WpsPageVisionRecognition, AStatusBarWithoutACounterReadsNone)
{
    TesseractTextRecognizer tesseract;
    for (const Theme theme : {Theme::light, Theme::dark}) {
        const Scene window = scene(theme, {1440, 900}, 12, 7, 9, QStringLiteral("中文(中国)    Office 主题"),
                                   {QStringLiteral("Slide 7 / 9")},
                                   {QStringLiteral("7 / 9")});
        const auto recognition = WpsPageVision::recognizeCounter(tesseract, WpsWindowScenes::render(window), 9);
        ASSERT_TRUE(recognition);
        EXPECT_FALSE(recognition->reading) << show(recognition->reading) << " from " << recognition->text.toStdString();
    }
}
