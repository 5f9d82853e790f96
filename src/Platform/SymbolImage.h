#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The platform's symbol images named by text ("play.fill", "stethoscope"): one table from a
// symbol name to a drawing made with the painter, in the weights of the system font. No
// theme icons and no SVG: this machine has neither for these names. An unknown name draws
// nothing, as a missing system symbol shows nothing.
class SymbolImage final
{
public:
    enum class Weight { regular, medium, semibold, bold };

    static bool has(const QString &name);
    static QStringList names();

    // The square a symbol takes beside text of `pointSize`.
    static double side(double pointSize);

    // The symbol in `color` as an image `side(pointSize)` points square at this pixel ratio;
    // a null image for an unknown name.
    static QImage image(const QString &name, double pointSize, const QColor &color, Weight weight,
                        double devicePixelRatio = 1);

    // Draws the symbol centred in `box`, as large as its shorter side.
    static void draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &color,
                     Weight weight);
};
