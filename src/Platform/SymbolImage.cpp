/*
 * Draws named symbols as vector shapes and tints them in one colour. A name is looked up in a
 * table of drawing functions, which build their shapes from the small stroke, fill and cut
 * helpers. image() scales the painter so that a function works in grid units on a transparent
 * image, then replaces the black with the wanted colour while keeping the coverage. draw() goes
 * through image() and places the result in a box. Apart from the table, which is built once,
 * nothing is kept between calls, so each call renders the symbol anew.
 */
#include "SymbolImage.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace {

// Every glyph is drawn opaque on a 24 × 24 grid with the stroke of its weight, then tinted;
// drawing with the clear mode cuts the gaps a symbol has (the slash of "eye.slash").
using Glyph = void (*)(QPainter &painter, double stroke);

// Glyph coordinates and stroke widths are in these units. On a 48 pixel image one unit is 2
// pixels, so a stroke of 1.7 becomes 3.4 pixels wide.
constexpr double grid = 24;

QPen pen(double width)
{
    // The black is only a mask, since the tint replaces it later. Round caps reach half the width
    // past each end point, which matters for shapes near the edge of the grid.
    return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void strokePath(QPainter &p, const QPainterPath &path, double width)
{
    p.strokePath(path, pen(width));
}

// Needs at least one point, because the first is read without a check.
void polyline(QPainter &p, std::initializer_list<QPointF> points, double width)
{
    QPainterPath path;
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo(*it);
    strokePath(p, path, width);
}

void fillPath(QPainter &p, const QPainterPath &path)
{
    p.fillPath(path, Qt::black);
}

QPainterPath polygon(std::initializer_list<QPointF> corners)
{
    QPainterPath path;
    path.moveTo(*corners.begin());
    for (auto it = corners.begin() + 1; it != corners.end(); ++it)
        path.lineTo(*it);
    path.closeSubpath();
    return path;
}

// A filled polygon whose corners are rounded by a stroke along its edge.
void fillRoundedPolygon(QPainter &p, std::initializer_list<QPointF> corners, double rounding)
{
    // The stroke is centred on the edge, so the shape grows by half of `rounding` on each side:
    // 2.2 adds 1.1 units around the given corners.
    const QPainterPath path = polygon(corners);
    fillPath(p, path);
    strokePath(p, path, rounding);
}

void fillRounded(QPainter &p, const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    fillPath(p, path);
}

void strokeRounded(QPainter &p, const QRectF &rect, double radius, double width)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    strokePath(p, path, width);
}

void fillCircle(QPainter &p, QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    fillPath(p, path);
}

// Runs `draw` with the clear mode: what it paints becomes transparent.
template <typename Draw>
void cut(QPainter &p, Draw draw)
{
    // Clear erases whatever is already painted, so a cut must follow the shapes it opens. The mode
    // goes back to SourceOver because later helpers paint with whatever mode is set.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A slash from top-left to bottom-right with a clear margin on its upper side.
void slash(QPainter &p, double stroke, QPointF from, QPointF to)
{
    // The offset points up and to the right. For a slash near 45 degrees it moves the clear band
    // about 1.27 strokes sideways; the band is 1.6 strokes wide, so it spans roughly 0.47 to 2.07
    // strokes from the slash's centre line. It touches the slash's own edge at 0.5, so the slash
    // is painted after the cut.
    const QPointF gap(stroke * 0.9, -stroke * 0.9);
    cut(p, [&] { polyline(p, {from + gap, to + gap}, stroke * 1.6); });
    polyline(p, {from, to}, stroke);
}

// Angles run counter-clockwise from the right, as in QPainterPath. The sine is subtracted because
// y grows downwards: 90 degrees on radius 10 around (12, 12) gives (12, 2).
QPointF onCircle(QPointF centre, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

// An arc swept clockwise from `startDegrees` by `sweepDegrees`, with an arrowhead at its end.
void arrowArc(QPainter &p, double stroke, QPointF centre, double radius, double startDegrees,
              double sweepDegrees)
{
    QPainterPath arc;
    const QRectF box(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
    arc.arcMoveTo(box, startDegrees);
    // Qt sweeps counter-clockwise for positive angles, hence the minus sign.
    arc.arcTo(box, startDegrees, -sweepDegrees);
    strokePath(p, arc, stroke);
    const double end = startDegrees - sweepDegrees;
    const double a = qDegreesToRadians(end);
    const QPointF direction(std::sin(a), std::cos(a)); // clockwise tangent on screen
    const QPointF normal(-direction.y(), direction.x());
    // The head sits beyond the end of the arc, so the round cap of the stroke stays behind its
    // point.
    const QPointF tip = onCircle(centre, radius, end) + direction * (stroke * 1.6);
    // The head grows more slowly than the stroke. At 1.7 it is 3.59, which makes the triangle 1.4
    // × 3.59, about 5 units, long and 7.2 wide.
    const double head = 2.4 + stroke * 0.7;
    fillPath(p, polygon({tip + direction * head * 0.4, tip - direction * head + normal * head,
                         tip - direction * head - normal * head}));
}

void fourPointStar(QPainter &p, QPointF c, double size)
{
    QPainterPath star;
    star.moveTo(c.x(), c.y() - size);
    // The centre is the control point of each side, which bends the side inwards: at size 8 the
    // middle of the first one lies 2 right of and 2 above the centre.
    star.quadTo(c, QPointF(c.x() + size, c.y()));
    star.quadTo(c, QPointF(c.x(), c.y() + size));
    star.quadTo(c, QPointF(c.x() - size, c.y()));
    star.quadTo(c, QPointF(c.x(), c.y() - size));
    // The curves pass through the centre; widen the waist a little so the star reads as filled.
    QPainterPath waist;
    waist.addEllipse(c, size * 0.28, size * 0.28);
    fillPath(p, star.united(waist));
}

void eyeglasses(QPainter &p, double s)
{
    QPainterPath path;
    path.addEllipse(QPointF(6.4, 14), 4.3, 4.3);
    path.addEllipse(QPointF(17.6, 14), 4.3, 4.3);
    // The bridge starts and ends at the inner rims of the lenses, which lie at x 10.7 and 13.3.
    path.moveTo(10.6, 13.3);
    path.quadTo(12, 11.6, 13.4, 13.3);
    path.moveTo(2.2, 13.2);
    path.lineTo(4, 6.8);
    path.quadTo(4.5, 5.4, 6, 5.6);
    path.moveTo(21.8, 13.2);
    path.lineTo(20, 6.8);
    path.quadTo(19.5, 5.4, 18, 5.6);
    strokePath(p, path, s);
}

// The stroke is ignored, so this symbol looks the same in every weight. The bars mirror each other
// about x = 12.
void pauseFill(QPainter &p, double)
{
    fillRounded(p, QRectF(5.5, 4, 4.6, 16), 1.4);
    fillRounded(p, QRectF(13.9, 4, 4.6, 16), 1.4);
}

void playFill(QPainter &p, double)
{
    fillRoundedPolygon(p, {{7, 4.6}, {19.6, 12}, {7, 19.4}}, 2.2);
}

void chevronLeft(QPainter &p, double s) { polyline(p, {{15.5, 4}, {7.5, 12}, {15.5, 20}}, s * 1.1); }
void chevronRight(QPainter &p, double s) { polyline(p, {{8.5, 4}, {16.5, 12}, {8.5, 20}}, s * 1.1); }
void chevronDown(QPainter &p, double s) { polyline(p, {{4, 8.5}, {12, 16.5}, {20, 8.5}}, s * 1.1); }

void twoCirclePath(QPainter &p, double s)
{
    // The arcs run from 165 down to 40 degrees and from 345 down to 220. That leaves two gaps of
    // 55 degrees, which hold the arrowheads.
    arrowArc(p, s, {12, 12}, 7.6, 165, 125);
    arrowArc(p, s, {12, 12}, 7.6, 345, 125);
}

// Starts at 45 degrees and ends at 105, just left of the top, so the gap of 60 degrees has room
// for the head.
void arrowClockwise(QPainter &p, double s) { arrowArc(p, s, {12, 13}, 7.8, 45, 300); }

void stethoscope(QPainter &p, double s)
{
    QPainterPath path;
    path.moveTo(5, 3.4);
    path.lineTo(5, 8);
    path.cubicTo(5, 13.6, 13, 13.6, 13, 8);
    path.lineTo(13, 3.4);
    // The lower tube starts at (9, 12.2), the lowest point of the curve above, so the two join.
    // Moving one means moving the other.
    path.moveTo(9, 12.2);
    path.lineTo(9, 16);
    path.quadTo(9, 20.6, 13.5, 20.6);
    path.quadTo(18.2, 20.6, 18.2, 16);
    path.lineTo(18.2, 14.8);
    strokePath(p, path, s);
    QPainterPath chest;
    chest.addEllipse(QPointF(18.2, 12.2), 2.6, 2.6);
    strokePath(p, chest, s);
    fillCircle(p, {5, 3.2}, s * 0.75);
    fillCircle(p, {13, 3.2}, s * 0.75);
}

void display(QPainter &p, double s)
{
    strokeRounded(p, QRectF(2.5, 3.5, 19, 13.5), 2.2, s);
    polyline(p, {{12, 17.2}, {12, 20.2}}, s);
    polyline(p, {{7.5, 20.6}, {16.5, 20.6}}, s);
}

void rectangleSlash(QPainter &p, double s)
{
    strokeRounded(p, QRectF(2.5, 5, 19, 14), 2.6, s);
    // Comes last, so that its clear band also cuts through the outline.
    slash(p, s, {3.5, 2.5}, {20.5, 21.5});
}

void eyeSlash(QPainter &p, double s)
{
    QPainterPath eye;
    eye.moveTo(1.8, 12);
    eye.cubicTo(5.2, 5.6, 18.8, 5.6, 22.2, 12);
    eye.cubicTo(18.8, 18.4, 5.2, 18.4, 1.8, 12);
    strokePath(p, eye, s);
    fillCircle(p, {12, 12}, 3.4);
    slash(p, s, {4, 3}, {20, 21});
}

void playRectangleFill(QPainter &p, double)
{
    fillRounded(p, QRectF(2, 4, 20, 16), 3.6);
    // The triangle is a hole: what lies behind the symbol shows through it.
    cut(p, [&] { fillPath(p, polygon({{9.6, 8}, {16, 12}, {9.6, 16}})); });
}

void textAlignLeft(QPainter &p, double s)
{
    polyline(p, {{3, 5.5}, {21, 5.5}}, s);
    polyline(p, {{3, 10}, {15, 10}}, s);
    polyline(p, {{3, 14.5}, {21, 14.5}}, s);
    polyline(p, {{3, 19}, {13, 19}}, s);
}

void textBubbleFill(QPainter &p, double s)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 3, 20, 14.6), 4.6, 4.6);
    // The tail overlaps the bubble. Uniting them keeps the overlap filled, where adding both to
    // one path would leave a hole under its default odd-even rule.
    fillPath(p, bubble.united(polygon({{5.6, 15.6}, {5, 21.6}, {11.4, 16.8}})));
    cut(p, [&] {
        polyline(p, {{6.6, 8.2}, {17.4, 8.2}}, s * 0.9);
        polyline(p, {{6.6, 12.4}, {13.6, 12.4}}, s * 0.9);
    });
}

void iphone(QPainter &p, double s)
{
    strokeRounded(p, QRectF(6.5, 2, 11, 20), 2.8, s);
    polyline(p, {{10.6, 4.8}, {13.4, 4.8}}, s);
}

void iphoneRadiowaves(QPainter &p, double s)
{
    strokeRounded(p, QRectF(8.6, 4, 6.8, 16), 1.8, s * 0.9);
    for (const double radius : {6.6, 9.9}) {
        const QRectF box(12 - radius, 12 - radius, radius * 2, radius * 2);
        // Each arc spans 70 degrees centred on the horizontal: 145 to 215 on the left and -35 to
        // 35 on the right.
        for (const double start : {145.0, -35.0}) {
            QPainterPath arc;
            arc.arcMoveTo(box, start);
            arc.arcTo(box, start, 70);
            strokePath(p, arc, s * 0.9);
        }
    }
}

void wifi(QPainter &p, double s)
{
    for (const double radius : {5.0, 9.6}) {
        const QRectF box(12 - radius, 19 - radius, radius * 2, radius * 2);
        QPainterPath arc;
        arc.arcMoveTo(box, 45);
        arc.arcTo(box, 45, 90);
        strokePath(p, arc, s * 1.1);
    }
    const QRectF outer(12 - 14.2, 19 - 14.2, 28.4, 28.4);
    QPainterPath arc;
    // The largest arc sweeps 84 degrees instead of 90, still centred on the top. Its ends lie 9.5
    // units to each side of the centre, where 45 degrees would put them at 10.
    arc.arcMoveTo(outer, 48);
    arc.arcTo(outer, 48, 84);
    strokePath(p, arc, s * 1.1);
    fillCircle(p, {12, 19}, 1.9);
}

void sunMaxFill(QPainter &p, double s)
{
    fillCircle(p, {12, 12}, 4.6);
    for (int k = 0; k < 8; ++k) {
        const double a = k * 45.0;
        // The rays start 2.8 units outside the disc; the round cap takes half a stroke of that
        // gap.
        polyline(p, {onCircle({12, 12}, 7.4, a), onCircle({12, 12}, 10, a)}, s);
    }
}

void sparkles(QPainter &p, double)
{
    fourPointStar(p, {10, 13.5}, 8);
    fourPointStar(p, {18.6, 5.4}, 3.6);
    fourPointStar(p, {19.2, 18.6}, 2.6);
}

void checklist(QPainter &p, double s)
{
    for (const double y : {6.0, 12.0, 18.0}) {
        polyline(p, {{2.5, y}, {4.4, y + 1.9}, {7.8, y - 2.1}}, s);
        polyline(p, {{11, y}, {21.5, y}}, s);
    }
}

void checkmarkCircleFill(QPainter &p, double s)
{
    fillCircle(p, {12, 12}, 10);
    cut(p, [&] { polyline(p, {{7.2, 12.4}, {10.6, 15.8}, {16.9, 8.8}}, s * 1.15); });
}

void exclamationTriangleFill(QPainter &p, double)
{
    fillRoundedPolygon(p, {{12, 3}, {22, 20.4}, {2, 20.4}}, 2.4);
    cut(p, [&] {
        // These widths are fixed, so the mark does not grow with the weight.
        polyline(p, {{12, 8.6}, {12, 13.8}}, 2.3);
        fillCircle(p, {12, 17.2}, 1.35);
    });
}

void qrcode(QPainter &p, double)
{
    for (const QPointF corner : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
        strokeRounded(p, QRectF(corner, QSizeF(7, 7)), 1.2, 1.7);
        // The inner square is centred: 2.3 + 2.4 + 2.3 makes the 7 units of the outer one.
        fillRounded(p, QRectF(corner + QPointF(2.3, 2.3), QSizeF(2.4, 2.4)), 0.4);
    }
    for (const QPointF module : {QPointF(14, 14), QPointF(18.6, 14), QPointF(16.3, 16.3), QPointF(14, 18.6),
                                 QPointF(18.6, 18.6)})
        fillRounded(p, QRectF(module, QSizeF(2.5, 2.5)), 0.4);
}

// A new symbol needs a drawing function and an entry here; has(), names() and image() all read
// this table.
const QHash<QString, Glyph> &table()
{
    static const QHash<QString, Glyph> glyphs{
        {QStringLiteral("arrow.clockwise"), arrowClockwise},
        {QStringLiteral("arrow.triangle.2.circlepath"), twoCirclePath},
        {QStringLiteral("checklist"), checklist},
        {QStringLiteral("checkmark.circle.fill"), checkmarkCircleFill},
        {QStringLiteral("chevron.down"), chevronDown},
        {QStringLiteral("chevron.left"), chevronLeft},
        {QStringLiteral("chevron.right"), chevronRight},
        {QStringLiteral("display"), display},
        {QStringLiteral("exclamationmark.triangle.fill"), exclamationTriangleFill},
        {QStringLiteral("eye.slash"), eyeSlash},
        {QStringLiteral("eyeglasses"), eyeglasses},
        {QStringLiteral("iphone"), iphone},
        {QStringLiteral("iphone.radiowaves.left.and.right"), iphoneRadiowaves},
        {QStringLiteral("pause.fill"), pauseFill},
        {QStringLiteral("play.fill"), playFill},
        {QStringLiteral("play.rectangle.fill"), playRectangleFill},
        {QStringLiteral("qrcode"), qrcode},
        {QStringLiteral("rectangle.slash"), rectangleSlash},
        {QStringLiteral("sparkles"), sparkles},
        {QStringLiteral("stethoscope"), stethoscope},
        {QStringLiteral("sun.max.fill"), sunMaxFill},
        {QStringLiteral("text.alignleft"), textAlignLeft},
        {QStringLiteral("text.bubble.fill"), textBubbleFill},
        {QStringLiteral("wifi"), wifi},
    };
    return glyphs;
}

double strokeOf(SymbolImage::Weight weight)
{
    switch (weight) {
    case SymbolImage::Weight::regular:
        return 1.7;
    case SymbolImage::Weight::medium:
        return 1.95;
    case SymbolImage::Weight::semibold:
        return 2.2;
    case SymbolImage::Weight::bold:
        return 2.6;
    }
    // Reached only by a value outside the enumeration, which gets the regular stroke.
    return 1.7;
}

} // namespace

bool SymbolImage::has(const QString &name)
{
    return table().contains(name);
}

QStringList SymbolImage::names()
{
    QStringList all = table().keys();
    // A hash has no fixed order, so sorting keeps the list stable.
    all.sort();
    return all;
}

double SymbolImage::side(double pointSize)
{
    return pointSize * 1.2;
}

QImage SymbolImage::image(const QString &name, double pointSize, const QColor &color, Weight weight,
                          double devicePixelRatio)
{
    // An unknown name gives a null function pointer, which the check below turns into a null
    // image.
    const Glyph glyph = table().value(name);
    // Rounds up to whole pixels: 13 points at ratio 2 is 15.6 × 2 = 31.2, so 32 pixels.
    const int pixels = qCeil(side(pointSize) * devicePixelRatio);
    if (!glyph || pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixels / grid, pixels / grid);
        glyph(p, strokeOf(weight));
        p.resetTransform();
        // SourceIn keeps the alpha already painted and takes the new colour, so smooth edges and
        // cuts survive. The transform is reset first because the rectangle is in pixels.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Set after the painter has ended: with the ratio set earlier, the painter would scale by it
    // on top of the scale above.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void SymbolImage::draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &color,
                       Weight weight)
{
    const double edge = std::min(box.width(), box.height());
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Dividing by 1.2 undoes side(), so the two factors must change together. An empty box gives
    // no pixels and draws nothing.
    const QImage drawn = image(name, edge / 1.2, color, weight, ratio);
    if (drawn.isNull())
        return;
    // A box of 30 by 20 at the origin gives a square of 20 at (5, 0).
    const QRectF target(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
    painter.drawImage(target, drawn);
}
