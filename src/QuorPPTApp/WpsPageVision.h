#pragma once

#include "TextRecognizer.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

// Reads WPS Office's page counter (page number, slash, page count) out of a capture of its
// document window: the counter sits in the left half of the bottom 22 % of the window.
class WpsPageVision final
{
public:
    struct Reading
    {
        qint64 page = 0;
        qint64 total = 0;
        bool operator==(const Reading &) const = default;
    };

    static constexpr double throttleSeconds = 0.25;
    static constexpr double filterReuseSeconds = 2.0;
    static constexpr double minimumWindowWidth = 600.0;
    static constexpr int captureWidthLimit = 2200;
    static constexpr int captureHeightLimit = 1400;
    static constexpr int loggedTextLength = 120;
    static const QStringList &languages();

    // The screenshot size for a window frame in points: twice the frame, within the limits.
    static QSize captureSize(QSizeF windowPoints);
    // Where the counter is looked for in a capture of `imageSize` pixels, in whole pixels
    // (the fractional rectangle rounded outwards, kept inside the image); empty for an empty image.
    static QRect counterCrop(QSize imageSize);
    // The text of an image: each recognised line followed by LF.
    static QString ocr(TextRecognizer &recognizer, const QImage &image, bool fast);
    // The first plausible counter in a text: page and count above 0, count at least page.
    static std::optional<Reading> parse(const QString &text);

    struct Recognition
    {
        std::optional<Reading> reading;
        // The text the reading was taken from (the accurate pass's when the fast one had none).
        QString text;
    };
    // Crops a window capture to the counter and reads it, fast level first; absent when the
    // crop is empty.
    static std::optional<Recognition> recognizeCounter(TextRecognizer &recognizer, const QImage &capture);
};
