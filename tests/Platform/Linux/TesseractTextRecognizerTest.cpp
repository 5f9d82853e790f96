/*
 * Checks the Tesseract recognizer on images drawn in the test itself, so the expected text and its
 * place are known exactly. The fixture's recognizer reads strips of Chinese and English text, and
 * its lines and boxes are compared with what was drawn. Unusable input, an unmapped language and a
 * folder without models must give an empty list. The mapping from language tags to models is
 * tested on its own, without an engine.
 */
#include "TesseractTextRecognizer.h"
#include "support/Fixtures/WindowImages.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList chineseThenEnglish{QStringLiteral("zh-Hans"), QStringLiteral("en-US")};

// The engine may put blanks between Chinese characters, so such lines are compared without them.
QString withoutSpaces(QString text)
{
    return text.remove(QLatin1Char(' '));
}

// Keeps the order and the number of observations, so the tests can check both on the plain
// strings.
QStringList texts(const QList<TextRecognizer::Observation> &observations)
{
    QStringList lines;
    for (const auto &observation : observations)
        lines.append(observation.text);
    return lines;
}

// A strip of light status-bar grey with lines of text, one under the other.
QImage strip(const QStringList &lines, int pixelSize = 22)
{
    // Each line takes twice the pixel size, with 20 pixels above the first and 20 below the last.
    // Two lines at 22 pixels give a height of 40 + 2 * 44 = 128 and start at y 20 and 64.
    QImage image(900, 40 + static_cast<int>(lines.size()) * pixelSize * 2, QImage::Format_RGB32);
    image.fill(QColor(0xe9, 0xe9, 0xe9));
    for (int i = 0; i < lines.size(); ++i)
        WindowImages::drawText(image, QPoint(16, 20 + i * pixelSize * 2), lines[i], pixelSize);
    return image;
}

// Each test loads its own engine: one kept until exit would outlive Tesseract's own model
// cache, which then reports the models it still holds as leaks.
class TesseractTextRecognizerTest : public ::testing::Test
{
protected:
    TesseractTextRecognizer recognizer;
};

} // namespace

TEST_F(TesseractTextRecognizerTest, ReadsChineseStatusTextAndTheCounterAtBothLevels)
{
    const QImage image = strip({QStringLiteral("幻灯片 12 / 34    中文(中国)")}, 20);
    for (const auto level : {TextRecognizer::Level::fast, TextRecognizer::Level::accurate}) {
        const QStringList lines = texts(recognizer.recognize(image, level, chineseThenEnglish));
        // Stops the test on another count, as lines[0] is read next.
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        const QString line = withoutSpaces(lines[0]);
        EXPECT_TRUE(line.contains(QStringLiteral("幻灯片12/34"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("中文"))) << line.toStdString();
    }
}

TEST_F(TesseractTextRecognizerTest, GivesOneEntryPerLineInReadingOrderWithItsBox)
{
    const QImage image = strip({QStringLiteral("幻灯片 12 / 34"), QStringLiteral("Slide 4 of 9")});
    const QList<TextRecognizer::Observation> observations =
        recognizer.recognize(image, TextRecognizer::Level::fast, chineseThenEnglish);
    const QStringList lines = texts(observations);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(withoutSpaces(lines[0]), QStringLiteral("幻灯片12/34"));
    // English is compared with its blanks, since the gaps between words have to be kept.
    EXPECT_EQ(lines[1], QStringLiteral("Slide 4 of 9"));
    // In the image's own pixels: each line's box holds where it was drawn (22 pixels high at
    // y 20 and 64, from x 16), and nothing far from it.
    const QRect drawn[] = {QRect(16, 20, 200, 30), QRect(16, 64, 150, 30)};
    // The tolerances keep the two lines apart. The first is drawn with its top at 20 and its
    // bottom at 49, so its box must start above 32 and end between 30 and 53, short of the second
    // line at 64.
    for (int i = 0; i < 2; ++i) {
        const QRect box = observations[i].box;
        EXPECT_TRUE(image.rect().contains(box)) << i;
        EXPECT_NEAR(box.left(), drawn[i].left(), 4) << i;
        EXPECT_GT(box.bottom(), drawn[i].top() + 10) << i;
        EXPECT_LT(box.top(), drawn[i].top() + 12) << i;
        EXPECT_LT(box.bottom(), drawn[i].bottom() + 4) << i;
    }
}

TEST_F(TesseractTextRecognizerTest, FailuresGiveNoLines)
{
    QImage blank(400, 80, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QImage text = strip({QStringLiteral("12 / 34")});
    EXPECT_TRUE(recognizer.recognize(blank, TextRecognizer::Level::fast, chineseThenEnglish).isEmpty());
    EXPECT_TRUE(recognizer.recognize(QImage(), TextRecognizer::Level::accurate, chineseThenEnglish).isEmpty());
    // The same strip is readable, but fr-FR maps to no model, so there is nothing to read it with.
    EXPECT_TRUE(recognizer.recognize(text, TextRecognizer::Level::fast, {QStringLiteral("fr-FR")}).isEmpty());

    QTemporaryDir empty;
    // The recognizer is pointed at an empty folder, so loading its models fails.
    TesseractTextRecognizer withoutModels(empty.path());
    EXPECT_TRUE(withoutModels.recognize(text, TextRecognizer::Level::fast, chineseThenEnglish).isEmpty());
    // The failed load is remembered and answered the same way.
    EXPECT_TRUE(withoutModels.recognize(text, TextRecognizer::Level::fast, chineseThenEnglish).isEmpty());
}

TEST(TesseractTextRecognizer, MapsLanguageTagsToModels)
{
    // A region after the script or language makes no difference. Traditional Chinese does not fall
    // back to the simplified model; it gives an empty name, like an unknown or empty tag.
    const std::vector<std::pair<QString, QString>> cases{
        {"zh-Hans", "chi_sim"}, {"zh-Hans-CN", "chi_sim"}, {"en-US", "eng"}, {"en", "eng"},
        {"zh-Hant", ""},        {"fr-FR", ""},             {"", ""},
    };
    for (const auto &[tag, model] : cases)
        EXPECT_EQ(TesseractTextRecognizer::modelFor(tag), model) << tag.toStdString();
}
