#include "TesseractTextRecognizer.h"
#include "Wps/WpsPageVision.h"
#include "support/Fakes/FakeTextRecognizer.h"
#include "support/Fixtures/WindowImages.h"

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
    WindowImages::drawText(right, QPoint(size.width() * 6 / 10, size.height() - bar + 2), QStringLiteral("12 / 34"),
                           bar * 2 / 3);
    QImage above = WindowImages::wpsWindow(size);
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

TEST(WpsPageVisionRecognition, FallsBackToTheAccurateLevelOnlyWithoutACounter)
{
    const QImage window = WindowImages::wpsWindow(QSize(1600, 1000));
    {
        FakeTextRecognizer recognizer;
        recognizer.fastLines = {QStringLiteral("幻灯片 3 / 12")};
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, window);
        EXPECT_EQ(recognition->reading, (Reading{3, 12}));
        ASSERT_EQ(recognizer.calls().size(), 1u);
        EXPECT_EQ(recognizer.calls()[0].imageSize, QSize(800, 220));
        EXPECT_EQ(recognizer.calls()[0].languages, (QStringList{"zh-Hans", "en-US"}));
    }
    {
        FakeTextRecognizer recognizer;
        recognizer.fastLines = {QStringLiteral("幻灯片"), QStringLiteral("12/3")};
        recognizer.accurateLines = {QStringLiteral("幻灯片"), QStringLiteral("12 / 31")};
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, window);
        EXPECT_EQ(recognition->reading, (Reading{12, 31}));
        EXPECT_EQ(recognition->text, QStringLiteral("幻灯片\n12 / 31\n"));
        ASSERT_EQ(recognizer.calls().size(), 2u);
        EXPECT_EQ(recognizer.calls()[0].level, TextRecognizer::Level::fast);
        EXPECT_EQ(recognizer.calls()[1].level, TextRecognizer::Level::accurate);
    }
    {
        // With neither level reading a counter, the accurate text is the one kept.
        FakeTextRecognizer recognizer;
        recognizer.fastLines = {QStringLiteral("fast")};
        recognizer.accurateLines = {QStringLiteral("accurate")};
        const auto recognition = WpsPageVision::recognizeCounter(recognizer, window);
        EXPECT_FALSE(recognition->reading);
        EXPECT_EQ(recognition->text, QStringLiteral("accurate\n"));
    }
    FakeTextRecognizer unused;
    EXPECT_FALSE(WpsPageVision::recognizeCounter(unused, QImage()));
    EXPECT_TRUE(unused.calls().empty());
}
