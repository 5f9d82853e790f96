#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// Text recognition in an image, as the platform's recognition request does it: one call,
// a recognition level, languages in order of preference, no language correction.
class TextRecognizer
{
public:
    enum class Level { fast, accurate };

    // One observation: a line of text and where it lies, in the image's pixels (origin at
    // the top-left corner).
    struct Observation
    {
        QString text;
        QRect box;
        bool operator==(const Observation &) const = default;
    };

    virtual ~TextRecognizer() = default;

    // The observations in reading order; empty lines are left out. A failed recognition
    // gives an empty list.
    virtual QList<Observation> recognize(const QImage &image, Level level, const QStringList &languages) = 0;
};
