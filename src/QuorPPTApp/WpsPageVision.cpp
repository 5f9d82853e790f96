/*
 * Reads a "page/total" counter from a window capture by text recognition. recognizeCounter()
 * leads: it crops the lower left corner with counterCrop(), has ocr() turn it into text and lets
 * parse() pick the first plausible pair. captureSize() belongs before that, giving the
 * screenshot's size. Nothing is kept between calls except constants.
 */
#include "WpsPageVision.h"

#include "TextRules.h"

#include <QRegularExpression>
#include <cmath>

const QStringList &WpsPageVision::languages()
{
    static const QStringList tags{QStringLiteral("zh-Hans"), QStringLiteral("en-US")};
    return tags;
}

QSize WpsPageVision::captureSize(QSizeF windowPoints)
{
    const auto scaled = [](double points, int limit) {
        // 1300 x 500 points give 2600 x 1000 pixels, and the width alone is cut, to 2200.
        // Comparing before the cast keeps a huge size away from an undefined conversion to int.
        const double pixels = std::trunc(2.0 * points);
        if (!(pixels > 0.0))
            return 0;
        return pixels >= limit ? limit : static_cast<int>(pixels);
    };
    return QSize(scaled(windowPoints.width(), captureWidthLimit), scaled(windowPoints.height(), captureHeightLimit));
}

QRect WpsPageVision::counterCrop(QSize imageSize)
{
    if (imageSize.isEmpty())
        return {};
    const double width = imageSize.width();
    const double height = imageSize.height();
    const QRectF crop(0.0, 0.78 * height, 0.5 * width, 0.22 * height);
    // In a 1201 x 803 capture, 600.5 columns become 601 and the top at 626.34 becomes row 626.
    return crop.toAlignedRect().intersected(QRect(QPoint(0, 0), imageSize));
}

QString WpsPageVision::ocr(TextRecognizer &recognizer, const QImage &image, bool fast)
{
    const QStringList lines = recognizer.recognize(
        image, fast ? TextRecognizer::Level::fast : TextRecognizer::Level::accurate, languages());
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

std::optional<WpsPageVision::Reading> WpsPageVision::parse(const QString &text)
{
    // \d and \s in their Unicode sense, as the platform's recognisers and regular expressions
    // use them: a run of other digits is matched, then skipped, instead of being cut into.
    static const QRegularExpression counter(QStringLiteral("(\\d{1,3})\\s*/\\s*(\\d{1,4})"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = counter.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<qint64> page = TextRules::decimalInteger(match.capturedView(1));
        const std::optional<qint64> total = TextRules::decimalInteger(match.capturedView(2));
        if (!page || !total)
            continue;
        if (*page > 0 && *total > 0 && *total >= *page)
            return Reading{*page, *total};
    }
    return std::nullopt;
}

std::optional<WpsPageVision::Recognition> WpsPageVision::recognizeCounter(TextRecognizer &recognizer,
                                                                          const QImage &capture)
{
    const QRect crop = counterCrop(capture.size());
    if (crop.isEmpty())
        return std::nullopt;
    const QImage part = capture.copy(crop);
    if (part.isNull())
        return std::nullopt;
    Recognition result;
    result.text = ocr(recognizer, part, true);
    result.reading = parse(result.text);
    // The accurate level is tried only if the fast text held no plausible counter. Its text
    // replaces the first, so text and reading come from the same pass; a result without a reading
    // is still returned.
    if (!result.reading) {
        result.text = ocr(recognizer, part, false);
        result.reading = parse(result.text);
    }
    return result;
}
