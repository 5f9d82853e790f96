/*
 * Checks how a page counter is found in a picture of a WPS window, both by its separate steps and
 * as a whole. The picture is cut to its lower left part and read fast, then its lowest row of text
 * is read again alone. The two readings are settled, with the file's own count as judge where one
 * is given, and the crop is read again at the accurate level if no counter came out. Tesseract
 * tries the chain on drawn text, while the fake recogniser shows which calls are made and in what
 * order.
 */
#include "TesseractTextRecognizer.h"
#include "Wps/WpsPageVision.h"
#include "support/Fakes/FakeTextRecognizer.h"
#include "support/Fixtures/WindowImages.h"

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

TEST(WpsPageVisionRecognition, SettlesTheTwoReadingsOfTheLine)
{
    const std::optional<Reading> none;
    // Two readings that agree are taken whatever the file says. Where they differ, the one whose
    // count equals the file's wins: 19/174 against 19/74 gives 19/74 with 74, and nothing with 80
    // or 0. A single reading stands unless a file count contradicts it: 3/12 passes with 0 or 12,
    // 3/112 fails with 12.
    const struct
    {
        // The reading of the whole crop, and that of the status line cut out by itself.
        std::optional<Reading> inCrop, alone;
        // 0 means that the file's count isn't known.
        qint64 fileTotal;
        std::optional<Reading> expected;
    } rows[] = {
        {Reading{3, 12}, Reading{3, 12}, 0, Reading{3, 12}},
        {Reading{3, 12}, Reading{3, 12}, 40, Reading{3, 12}}, // agreeing readings beat a stale file
        {none, Reading{3, 12}, 0, Reading{3, 12}},
        {Reading{3, 12}, none, 0, Reading{3, 12}},
        {Reading{3, 12}, none, 12, Reading{3, 12}},
        {Reading{3, 112}, none, 12, none}, // one reading against the file's count
        {none, none, 12, none},
        {Reading{19, 174}, Reading{19, 74}, 74, Reading{19, 74}},
        {Reading{19, 74}, Reading{19, 740}, 74, Reading{19, 74}},
        {Reading{19, 174}, Reading{19, 74}, 0, none},
        {Reading{19, 174}, Reading{19, 74}, 80, none},
    };
    for (const auto &row : rows)
        EXPECT_EQ(WpsPageVision::settle(row.inCrop, row.alone, row.fileTotal), row.expected)
            << show(row.inCrop) << " and " << show(row.alone) << " with " << row.fileTotal;
}

TEST(WpsPageVisionRecognition, TheStatusLineIsTheLowestRowInTheBottomQuarter)
{
    using Observation = TextRecognizer::Observation;
    // The bottom quarter of 200 pixels starts at 150: a row from 170 to 194 lies in it, one from
    // 100 to 130 does not.
    const QSize crop(800, 200);
    // The joined row's box is the union of its pieces: x from 8 to 300 + 120 = 420 gives the width
    // 412, and y from 168 to 198 gives the height 30. The right piece is listed first, so the
    // order of the text must come from the positions and not from the list.
    const struct
    {
        const char *name;
        QList<Observation> observations;
        std::optional<Observation> expected;
    } rows[] = {
        {"lowest of two", {{"步骤 2/5", QRect(100, 40, 300, 30)}, {"幻灯片 3 / 12", QRect(8, 170, 200, 24)}},
         Observation{"幻灯片 3 / 12", QRect(8, 170, 200, 24)}},
        // Pieces of one row, joined from the left; the parenthesis reaches lowest.
        {"one row in pieces",
         {{"中文(中国)", QRect(300, 168, 120, 30)}, {"幻灯片 3 / 12", QRect(8, 170, 200, 24)}, {"x", QRect(0, 10, 5, 5)}},
         Observation{"幻灯片 3 / 12 中文(中国)", QRect(8, 168, 412, 30)}},
        {"lowest row too high", {{"步骤 2/5", QRect(100, 100, 300, 30)}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(WpsPageVision::statusLine(row.observations, crop), row.expected) << row.name;
}

TEST(WpsPageVisionRecognition, ReadsTheStatusLineAloneThenFallsBackToTheAccurateLevel)
{
    const QImage window = WindowImages::wpsWindow(QSize(1600, 1000));
    {
        FakeTextRecognizer recognizer;
        // No accurate lines are set, so the line alone reads nothing and the crop's reading stands
        // by itself. Two calls show that this is enough to skip the accurate reading of the crop.
        recognizer.fastLines = {QStringLiteral("幻灯片 3 / 12")};
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, window);
        EXPECT_EQ(recognition->reading, (Reading{3, 12}));
        const auto calls = recognizer.calls();
        ASSERT_EQ(calls.size(), 2u);
        // Half of 1600 by 22 % of 1000.
        EXPECT_EQ(calls[0].imageSize, QSize(800, 220));
        EXPECT_EQ(calls[0].level, TextRecognizer::Level::fast);
        EXPECT_EQ(calls[0].languages, (QStringList{"zh-Hans", "en-US"}));
        // The status line (the fake's lowest, 22 pixels high) with half its height around it.
        EXPECT_EQ(calls[1].imageSize, QSize(800, 33));
        // The 33 pixels are the row's 22 plus one margin of 11; the other margin has no room at
        // the crop's edge.
        EXPECT_EQ(calls[1].level, TextRecognizer::Level::accurate);
        EXPECT_EQ(calls[1].languages, (QStringList{"en-US"}));
    }
    {
        // The fast level reads no counter in its status line, nor does the line alone.
        FakeTextRecognizer recognizer;
        recognizer.answer = [](const QImage &image, TextRecognizer::Level level, const QStringList &languages) {
            // A single language marks the call for the status line alone, which gets no text in
            // either round.
            if (languages.size() == 1)
                return QList<TextRecognizer::Observation>();
            // 12/3 has a count below its page and so is no counter, which forces the accurate
            // round, where 12 / 31 is one.
            return FakeTextRecognizer::stacked({QStringLiteral("幻灯片"), level == TextRecognizer::Level::fast
                                                                             ? QStringLiteral("12/3")
                                                                             : QStringLiteral("12 / 31")},
                                               image.size());
        };
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, window);
        EXPECT_EQ(recognition->reading, (Reading{12, 31}));
        // The text kept is the accurate crop's, with a line end after each observation.
        EXPECT_EQ(recognition->text, QStringLiteral("幻灯片\n12 / 31\n"));
        std::vector<std::pair<TextRecognizer::Level, qsizetype>> calls;
        for (const auto &call : recognizer.calls())
            calls.emplace_back(call.level, call.languages.size());
        // Each round reads the crop with two languages and then the line with one; the fast level
        // serves the first crop alone.
        EXPECT_EQ(calls, (std::vector<std::pair<TextRecognizer::Level, qsizetype>>{
                             {TextRecognizer::Level::fast, 2},
                             {TextRecognizer::Level::accurate, 1},
                             {TextRecognizer::Level::accurate, 2},
                             {TextRecognizer::Level::accurate, 1}}));
    }
    {
        // With neither level reading a counter, the accurate text is the one kept.
        FakeTextRecognizer recognizer;
        // Neither text holds a pair, so the accurate round runs too and its text replaces the fast
        // one.
        recognizer.fastLines = {QStringLiteral("fast")};
        recognizer.accurateLines = {QStringLiteral("accurate")};
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, window);
        EXPECT_FALSE(recognition->reading);
        EXPECT_EQ(recognition->text, QStringLiteral("accurate\n"));
    }
    FakeTextRecognizer unused;
    // A null image gives no recognition at all, unlike a picture without a counter, which gives
    // one with an empty reading.
    EXPECT_FALSE(WpsPageVision::recognizeCounter(unused, QImage()));
    EXPECT_TRUE(unused.calls().empty());
}
