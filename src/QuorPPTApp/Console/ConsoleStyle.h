#pragma once

#include "SymbolImage.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPalette>
#include <QPointF>
#include <QRectF>

class QPainter;

// The console window's twelve colours, sRGB, opaque unless stated. CompactConsole derives
// from this, so the colours are its members by name.
struct ConsolePalette
{
    static inline const QColor red = QColor::fromRgbF(1.00f, 0.23f, 0.19f);
    static inline const QColor cardFill = QColor(Qt::white);
    static inline const QColor lineColor = QColor::fromRgbF(0.07f, 0.09f, 0.12f, 0.07f);
    static inline const QColor softFill = QColor::fromRgbF(0.94f, 0.96f, 0.97f);
    static inline const QColor ink = QColor::fromRgbF(0.07f, 0.09f, 0.12f);
    static inline const QColor inkSoft = QColor::fromRgbF(0.36f, 0.40f, 0.46f);
    static inline const QColor teal = QColor::fromRgbF(0.00f, 0.64f, 0.57f);
    static inline const QColor tealDeep = QColor::fromRgbF(0.00f, 0.42f, 0.38f);
    static inline const QColor orange = QColor::fromRgbF(1.00f, 0.58f, 0.00f);
    static inline const QColor purple = QColor::fromRgbF(0.37f, 0.30f, 0.86f);
    static inline const QColor blue = QColor::fromRgbF(0.04f, 0.52f, 1.00f);
    static inline const QColor green = QColor::fromRgbF(0.20f, 0.72f, 0.42f);

    // Text in an accent colour: the same hue, dark enough for 4.5:1 on white, on the soft
    // fills and on the accent's own tint over them. Teal's is tealDeep.
    static inline const QColor orangeText = QColor::fromRgbF(0.600f, 0.348f, 0.000f);
    static inline const QColor greenText = QColor::fromRgbF(0.128f, 0.461f, 0.269f);
    static inline const QColor blueText = QColor::fromRgbF(0.030f, 0.395f, 0.760f);
    static inline const QColor redText = QColor::fromRgbF(0.740f, 0.170f, 0.141f);
    // The tone a text in `accent` is drawn in: the darker one where the accent has one.
    static QColor textTone(const QColor &accent)
    {
        for (const auto &[fill, text] : {std::pair(orange, orangeText), std::pair(green, greenText),
                                         std::pair(teal, tealDeep), std::pair(blue, blueText), std::pair(red, redText)}) {
            if (accent == fill)
                return text;
        }
        return accent;
    }
    // The edge of a key or field whose fill does not stand apart from what it lies on: 3:1
    // from white and from the soft fills.
    static inline const QColor keyEdge = QColor::fromRgbF(0.07f, 0.09f, 0.12f, 0.5f);
};

namespace ConsoleStyle {

using Weight = SymbolImage::Weight;

// The colour with its opacity multiplied by `opacity`.
QColor faded(const QColor &color, double opacity);

// The system font at `size` points and `weight` (Noto Sans CJK SC here; it has no rounded
// design, and its digits are of equal width already). One point is one logical pixel. A size
// keeps its fraction: measured with ExactFontMetrics and drawn with drawExactCentredLine,
// 13.5 is 13.5 pixels, not the 14 Qt would round it to.
QFont systemFont(double size, Weight weight = Weight::regular);
// The font's size in logical pixels, fraction included.
double pixelSize(const QFont &font);

// A font's metrics at its exact size.
class ExactFontMetrics
{
public:
    explicit ExactFontMetrics(const QFont &font);
    double ascent() const;
    double height() const;
    double horizontalAdvance(const QString &text) const;

private:
    double scale_;
    QFontMetricsF metrics_;
};

// Draws one line of text centred in `rect`, at the font's exact size.
void drawExactCentredLine(QPainter &painter, const QRectF &rect, const QString &line, const QFont &font);

// The window's background: a gradient through three light tints from the top-leading to the
// bottom-trailing corner of whatever it fills.
QBrush windowBackground();

// The light colour scheme the window and most sheets force.
QPalette lightPalette();

// A rounded rectangle filled with `fill` and outlined by a 1 pt border drawn inside its edge.
void paintRoundedBox(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                     const QColor &border);

struct DropShadow
{
    QColor color;
    double blur = 0;
    QPointF offset;
    double cornerRadius = 0;
};

// The blurred shadow of a rounded rectangle, drawn around and under `shape`.
void paintDropShadow(QPainter &painter, const QRectF &shape, const DropShadow &shadow);

// How far a shadow reaches beyond its shape.
double shadowReach(const DropShadow &shadow);

} // namespace ConsoleStyle
