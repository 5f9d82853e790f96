// Reading the counter out of a capture: the status bar's band, made ready for recognition
// in either theme, read twice, and the readings settled against the file's count.
#include "WpsPageVision.h"

#include "TextRules.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Grey levels a flat fill may vary by, once scaled.
constexpr int backgroundTolerance = 4;
// Of a row of the status bar, at least this much is its background: text never covers more.
constexpr double backgroundShare = 0.3;
// The status bar's height against the crop's (the window's bottom 22 %): 22 to 30 points in
// windows of 400 to 1400 points.
constexpr double lowestBand = 0.05;
constexpr double highestBand = 0.45;
// Ink: this far from the background.
constexpr int inkContrast = 40;
// The band's height once prepared; the recogniser's own enlarging comes on top.
constexpr int preparedHeight = 40;

using Histogram = std::array<int, 256>;

// The most common grey level and the share of pixels within the tolerance of it.
std::pair<int, double> background(const Histogram &levels, int pixels)
{
    const int mode = static_cast<int>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    int near = 0;
    for (int level = std::max(0, mode - backgroundTolerance); level <= std::min(255, mode + backgroundTolerance); ++level)
        near += levels[level];
    return {mode, pixels > 0 ? static_cast<double>(near) / pixels : 0.0};
}

// The grey levels of rows `from` to `to` of a grey image.
Histogram levelsOf(const QImage &gray, int from, int to)
{
    Histogram levels{};
    for (int y = from; y <= to; ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ++levels[line[x]];
    }
    return levels;
}

// What runs into a number: a digit, or a letter recognition gives for one ("ss4/796" is
// "554/796" that lost its first digits). Other letters, CJK characters and punctuation
// stand apart from it.
bool runsInto(QChar c)
{
    static const QString digitLike = QStringLiteral("OoDQIl|iLZzSsGbBgqT");
    return c.isNumber() || digitLike.contains(c);
}

} // namespace

const QStringList &WpsPageVision::counterLanguages()
{
    static const QStringList tags{QStringLiteral("en-US")};
    return tags;
}

QSize WpsPageVision::captureSize(QSizeF windowPoints)
{
    const auto scaled = [](double points, int limit) {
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
    return crop.toAlignedRect().intersected(QRect(QPoint(0, 0), imageSize));
}

QString WpsPageVision::text(const QList<TextRecognizer::Observation> &observations)
{
    QString text;
    for (const TextRecognizer::Observation &observation : observations) {
        text += observation.text;
        text += QLatin1Char('\n');
    }
    return text;
}

namespace {

// \d and \s in their Unicode sense, as the platform's recognisers and regular expressions
// use them: a run of other digits is matched, then skipped, instead of being cut into.
const QRegularExpression &counterPattern()
{
    static const QRegularExpression counter(QStringLiteral("(\\d{1,3})\\s*/\\s*(\\d{1,4})"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return counter;
}

std::optional<WpsPageVision::Reading> plausible(const QRegularExpressionMatch &match)
{
    const std::optional<qint64> page = TextRules::decimalInteger(match.capturedView(1));
    const std::optional<qint64> total = TextRules::decimalInteger(match.capturedView(2));
    if (!page || !total || !(*page > 0 && *total > 0 && *total >= *page))
        return std::nullopt;
    return WpsPageVision::Reading{*page, *total};
}

} // namespace

std::optional<WpsPageVision::Reading> WpsPageVision::parse(const QString &text)
{
    for (auto it = counterPattern().globalMatch(text); it.hasNext();) {
        if (const auto reading = plausible(it.next()))
            return reading;
    }
    return std::nullopt;
}

std::vector<WpsPageVision::Reading> WpsPageVision::counters(const QString &text)
{
    std::vector<Reading> found;
    for (auto it = counterPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(1);
        const qsizetype end = match.capturedEnd(2);
        if ((start > 0 && runsInto(text[start - 1])) || (end < text.size() && runsInto(text[end])))
            continue;
        if (const auto reading = plausible(match))
            found.push_back(*reading);
    }
    return found;
}

std::optional<QRect> WpsPageVision::statusBand(const QImage &crop)
{
    if (crop.isNull())
        return std::nullopt;
    const QImage gray = crop.convertToFormat(QImage::Format_Grayscale8);
    const int height = gray.height();
    const int width = gray.width();
    std::vector<std::pair<int, double>> rows;
    std::vector<bool> inked;
    for (int y = 0; y < height; ++y) {
        const Histogram levels = levelsOf(gray, y, y);
        rows.push_back(background(levels, width));
        bool ink = false;
        for (int level = 0; level < 256 && !ink; ++level)
            ink = levels[level] > 0 && std::abs(level - rows.back().first) >= inkContrast;
        inked.push_back(ink);
    }
    // The bar's bottom rows may be the window's rounded corner or its edge: the bar is the
    // first band from near the bottom that has a bar's height.
    for (int bottom = height - 1; bottom >= height - 1 - std::max(2, height / 20) && bottom >= 0; --bottom) {
        const auto [bar, share] = rows[bottom];
        if (share < 0.5)
            continue;
        int top = bottom;
        bool ink = inked[bottom];
        while (top > 0 && std::abs(rows[top - 1].first - bar) <= backgroundTolerance
               && rows[top - 1].second >= backgroundShare) {
            --top;
            ink = ink || inked[top];
        }
        const int band = bottom - top + 1;
        if (band < std::max(6.0, lowestBand * height))
            continue;
        if (!ink || band > highestBand * height)
            return std::nullopt;
        return QRect(0, top, width, band);
    }
    return std::nullopt;
}

QImage WpsPageVision::prepared(const QImage &band)
{
    QImage gray = band.convertToFormat(QImage::Format_Grayscale8);
    Histogram levels = levelsOf(gray, 0, gray.height() - 1);
    const int pixels = gray.width() * gray.height();
    const int paper = background(levels, pixels).first;
    // Light text on a dark bar is read as dark text on a light one.
    const bool dark = paper < 128;
    if (dark) {
        gray.invertPixels();
        std::reverse(levels.begin(), levels.end());
    }
    const int white = dark ? 255 - paper : paper;
    // The ink's own level, that of its darkest tenth, becomes black and the background white.
    int ink = 0;
    for (int level = 0; level < white - inkContrast / 2; ++level)
        ink += levels[level];
    int black = 0;
    for (int seen = 0; black < white - inkContrast / 2 && seen + levels[black] <= ink / 10; ++black)
        seen += levels[black];
    const int range = std::max(inkContrast / 2, white - black);
    std::array<uchar, 256> stretched{};
    for (int level = 0; level < 256; ++level)
        stretched[level] = static_cast<uchar>(std::clamp((level - black) * 255 / range, 0, 255));
    for (int y = 0; y < gray.height(); ++y) {
        uchar *line = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            line[x] = stretched[line[x]];
    }
    const double scale = static_cast<double>(preparedHeight) / std::max(1, gray.height());
    const QImage scaled = gray.scaled(std::max(1, static_cast<int>(std::lround(gray.width() * scale))), preparedHeight,
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A line of text on a page has room around it.
    const int margin = preparedHeight / 2;
    QImage page(scaled.width() + 2 * margin, scaled.height() + 2 * margin, QImage::Format_Grayscale8);
    page.fill(255);
    for (int y = 0; y < scaled.height(); ++y)
        std::copy_n(scaled.constScanLine(y), scaled.width(), page.scanLine(y + margin) + margin);
    return page;
}

std::optional<WpsPageVision::Reading> WpsPageVision::settle(const std::vector<std::vector<Reading>> &readings,
                                                            qint64 fileTotal)
{
    std::optional<Reading> settled;
    for (const std::vector<Reading> &reading : readings) {
        for (const Reading &counter : reading) {
            if (fileTotal > 0 && counter.total != fileTotal)
                continue;
            if (!settled)
                settled = counter;
            else if (settled->page != counter.page || (fileTotal <= 0 && settled->total != counter.total))
                return std::nullopt;
        }
    }
    return settled;
}

std::optional<WpsPageVision::Recognition> WpsPageVision::recognizeCounter(TextRecognizer &recognizer,
                                                                          const QImage &capture, qint64 fileTotal)
{
    const QRect crop = counterCrop(capture.size());
    if (crop.isEmpty())
        return std::nullopt;
    const QImage part = capture.copy(crop);
    if (part.isNull())
        return std::nullopt;
    Recognition result;
    const auto band = statusBand(part);
    if (!band)
        return result;
    const QImage image = prepared(part.copy(*band));
    std::vector<std::vector<Reading>> readings;
    for (const TextRecognizer::Level level : {TextRecognizer::Level::fast, TextRecognizer::Level::accurate}) {
        const QString read = text(recognizer.recognize(image, level, counterLanguages()));
        result.text += read;
        readings.push_back(counters(read));
    }
    result.reading = settle(readings, fileTotal);
    return result;
}
