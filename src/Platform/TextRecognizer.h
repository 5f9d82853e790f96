#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Text recognition in an image, as the platform's recognition request does it: one call,
// a recognition level, languages in order of preference, no language correction.
class TextRecognizer
{
public:
    enum class Level { fast, accurate };

    virtual ~TextRecognizer() = default;

    // The text of each observation (a line of text) in reading order; empty lines are left
    // out. A failed recognition gives an empty list.
    virtual QStringList recognize(const QImage &image, Level level, const QStringList &languages) = 0;
};
