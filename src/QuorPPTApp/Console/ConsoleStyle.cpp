/*
 * Supplies the console's fonts, palette and painted surfaces as free functions that the widgets
 * call while they build and paint themselves. Fractional font sizes travel inside the QFont as
 * points, and the measuring and drawing helpers turn them back into pixels, so text drawn here
 * matches what was measured here. Shadows go through a shared cache: on a miss a rounded shape is
 * rasterised at half resolution, blurred as pure alpha and tinted, and a hit costs only a scaled
 * image draw. The margin around that image comes from the same reach calculation when it is made
 * and when it is placed.
 */
#include "ConsoleStyle.h"

#include <QCache>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyleFactory>
#include <QtMath>
#include <cmath>
#include <vector>

namespace ConsoleStyle {

// Multiplies instead of replacing the alpha, so a colour that is already translucent gets fainter:
// 0.5 faded by 0.1 ends at 0.05.
QColor faded(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

namespace {

// The tolerance absorbs the rounding a size picks up on its way through points and back.
bool isWhole(double pixels)
{
    return std::abs(pixels - std::round(pixels)) < 0.01;
}

// Qt's font engines work in whole pixels: a fractional size is measured and drawn from a font
// this many times as large, scaled down.
constexpr int fractionScale = 4;

// 96 dpi gives 0.75. With no screen, or one reporting zero, 96 is assumed, which keeps the
// divisions here and in pixelSize() away from zero.
double pointsPerPixel()
{
    // What Qt turns point sizes into pixels with wherever no device says otherwise.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInchY()) : 96;
    return 72.0 / (dpi > 0 ? dpi : 96);
}

} // namespace

// QFont reports a pixel size of -1 when it was set in points, and that selects the conversion. It
// undoes the one in systemFont(): at 96 dpi 13.5 is stored as 10.125 points and comes back as
// 10.125 / 0.75 = 13.5.
double pixelSize(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() / pointsPerPixel();
}

QFont systemFont(double size, Weight weight)
{
    QFont result(QStringLiteral("Noto Sans CJK SC"));
    result.setStyleHint(QFont::SansSerif);
    // A fractional size stays with the font as points; ExactFontMetrics and
    // drawExactCentredLine honour it, where Qt alone would round it to whole pixels.
    if (isWhole(size))
        result.setPixelSize(qMax(1, qRound(size)));
    else
        result.setPointSizeF(std::max(1.0, size) * pointsPerPixel());
    switch (weight) {
    case Weight::regular:
        result.setWeight(QFont::Normal);
        break;
    case Weight::medium:
        result.setWeight(QFont::Medium);
        break;
    case Weight::semibold:
        result.setWeight(QFont::DemiBold);
        break;
    case Weight::bold:
        result.setWeight(QFont::Bold);
        break;
    }
    return result;
}

namespace {

// A 13.5 pixel font at scale 4 becomes a whole 54 pixels, so nothing is lost to rounding. At scale
// 1 the font is returned untouched.
QFont drawnAt(const QFont &font, double scale)
{
    if (scale == 1)
        return font;
    QFont large = font;
    large.setPixelSize(qRound(pixelSize(font) * scale));
    return large;
}

} // namespace

// The metrics are built from scale_, so scale_ has to stay declared before metrics_ in the class.
// Each getter divides by it to return to logical pixels.
ExactFontMetrics::ExactFontMetrics(const QFont &font)
    : scale_(isWhole(pixelSize(font)) ? 1 : fractionScale), metrics_(drawnAt(font, scale_))
{
}

double ExactFontMetrics::ascent() const
{
    return metrics_.ascent() / scale_;
}

double ExactFontMetrics::height() const
{
    return metrics_.height() / scale_;
}

double ExactFontMetrics::horizontalAdvance(const QString &text) const
{
    return metrics_.horizontalAdvance(text) / scale_;
}

void drawExactCentredLine(QPainter &painter, const QRectF &rect, const QString &line, const QFont &font)
{
    // A whole size needs no scaling. This path leaves the font set on the painter, while the one
    // below restores the painter's state.
    if (isWhole(pixelSize(font))) {
        painter.setFont(font);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, line);
        return;
    }
    const ExactFontMetrics metrics(font);
    // The origin moves to the baseline's left end while units are still logical pixels, and only
    // then does the scale shrink the fourfold font. In the other order the offsets would shrink
    // too. Drawing at a point places the baseline there, hence the added ascent.
    painter.save();
    painter.translate(rect.center().x() - metrics.horizontalAdvance(line) / 2,
                      rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent());
    painter.scale(1.0 / fractionScale, 1.0 / fractionScale);
    painter.setFont(drawnAt(font, fractionScale));
    painter.drawText(QPointF(0, 0), line);
    painter.restore();
}

QBrush windowBackground()
{
    QLinearGradient gradient(0, 0, 1, 1);
    // Object mode reads the coordinates as fractions of the filled shape's bounds, so one brush
    // fits any size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, QColor::fromRgbF(0.90f, 0.99f, 0.96f));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.91f, 0.95f, 1.00f));
    gradient.setColorAt(1, QColor::fromRgbF(1.00f, 0.95f, 0.90f));
    return gradient;
}

QPalette lightPalette()
{
    static const QPalette palette = [] {
        QPalette p;
        const QColor ink = ConsolePalette::ink;
        p.setColor(QPalette::Window, QColor(0xf5, 0xf6, 0xf8));
        p.setColor(QPalette::WindowText, ink);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, ConsolePalette::softFill);
        p.setColor(QPalette::Text, ink);
        p.setColor(QPalette::Button, ConsolePalette::softFill);
        p.setColor(QPalette::ButtonText, ink);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::ToolTipBase, QColor(0xfc, 0xfc, 0xfc));
        p.setColor(QPalette::ToolTipText, ink);
        p.setColor(QPalette::PlaceholderText, ConsolePalette::inkSoft);
        p.setColor(QPalette::Highlight, ConsolePalette::blue);
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Link, ConsolePalette::blue);
        p.setColor(QPalette::Light, Qt::white);
        p.setColor(QPalette::Midlight, QColor(0xe6, 0xe8, 0xeb));
        p.setColor(QPalette::Mid, QColor(0xc4, 0xc8, 0xcd));
        p.setColor(QPalette::Dark, QColor(0x9a, 0xa0, 0xa8));
        p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
        // Setting a role without a group sets it for all groups, so the disabled tones must come
        // after the general ones or be overwritten.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, ConsolePalette::inkSoft);
        return p;
    }();
    return palette;
}

void paintRoundedBox(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                     const QColor &border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    if (fill.alpha() > 0)
        painter.fillPath(shape, fill);
    if (border.alpha() > 0) {
        QPainterPath edge;
        // A 1 wide pen straddles its path, so half a unit of inset keeps the stroke within rect.
        // The radius shrinks by the same amount to stay concentric: 16 becomes 15.5.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        const double innerRadius = qMax(0.0, radius - 0.5);
        edge.addRoundedRect(inner, innerRadius, innerRadius);
        painter.strokePath(edge, QPen(border, 1));
    }
    painter.restore();
}

namespace {

// Three box blurs in a row come close to a Gaussian of that spread.
void boxBlur(QImage &alpha, int radius)
{
    if (radius < 1)
        return;
    const int w = alpha.width();
    const int h = alpha.height();
    const int window = 2 * radius + 1;
    // One scratch line, long enough for a row or a column. Sums read from this copy because the
    // image is overwritten as the window advances.
    std::vector<uchar> line(size_t(qMax(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar *row = alpha.scanLine(y);
            std::copy(row, row + w, line.begin());
            int sum = 0;
            // Pixels beyond the edge count as zero, yet the divisor stays the full window. With
            // radius 2, a lone 255 spreads as 255 / 5 = 51 over five pixels.
            for (int x = -radius; x <= radius; ++x)
                sum += (x >= 0 && x < w) ? line[size_t(x)] : 0;
            for (int x = 0; x < w; ++x) {
                row[x] = uchar(sum / window);
                const int out = x - radius;
                const int in = x + radius + 1;
                // Sliding one pixel adds the one entering on the right and drops the one leaving
                // on the left, so the cost per pixel does not grow with the radius.
                sum += (in < w ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[size_t(y)] = alpha.scanLine(y)[x];
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += (y >= 0 && y < h) ? line[size_t(y)] : 0;
            for (int y = 0; y < h; ++y) {
                alpha.scanLine(y)[x] = uchar(sum / window);
                const int out = y - radius;
                const int in = y + radius + 1;
                sum += (in < h ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
            }
        }
    }
}

// The blur is worked out at half resolution: a shadow this soft loses nothing by it.
constexpr double shadowScale = 0.5;

QImage shadowImage(QSizeF shape, const DropShadow &shadow)
{
    // The margin leaves room on every side for the blur to fade out. A 100 × 40 shape with a reach
    // of 20 gives a 70 × 40 image at half scale.
    const double reach = shadowReach(shadow);
    const QSize pixels(qCeil((shape.width() + 2 * reach) * shadowScale),
                       qCeil((shape.height() + 2 * reach) * shadowScale));
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // This painter lives in its own scope so that it has finished with the image before
        // boxBlur writes to its pixels directly. Its scale lets the path be given in full-size
        // coordinates.
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(shadowScale, shadowScale);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(reach, reach), shape), shadow.cornerRadius, shadow.cornerRadius);
        p.fillPath(path, Qt::black);
    }
    // Sigma is half the blur radius; three boxes of width w give a variance of (w² − 1) / 4.
    const double sigma = shadow.blur / 2 * shadowScale;
    // Solves that variance for the box radius, with w = 2r + 1. A blur of 10 gives sigma 2.5 here,
    // then (√26 − 1) / 2 ≈ 2.05, so radius 2.
    boxBlur(alpha, qRound((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter p(&tinted);
    p.drawImage(0, 0, alpha);
    // Source-in keeps the blurred alpha as a mask and replaces the black with the shadow's colour,
    // multiplying in that colour's own alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tinted.rect(), shadow.color);
    return tinted;
}

} // namespace

// One and a half times the blur is three sigma, where a Gaussian has all but vanished. Blur 10
// with offset (0, 3) reaches 15 + 2 + 3 = 20.
double shadowReach(const DropShadow &shadow)
{
    return std::ceil(shadow.blur * 1.5) + 2 + std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
}

void paintDropShadow(QPainter &painter, const QRectF &shape, const DropShadow &shadow)
{
    if (shape.isEmpty() || shadow.color.alpha() == 0)
        return;
    // The cache owns its images and holds up to 64, each at the default cost of 1. Inserting may
    // delete older ones, so the pointer is used at once and not kept.
    static QCache<QString, QImage> cache(64);
    // The shape's position is left out of the key, so equal boxes in different places share one
    // image.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(shape.width())
                            .arg(shape.height())
                            .arg(shadow.cornerRadius)
                            .arg(shadow.blur)
                            .arg(shadow.color.rgba64().toArgb32());
    QImage *image = cache.object(key);
    if (!image) {
        image = new QImage(shadowImage(shape.size(), shadow));
        cache.insert(key, image);
    }
    const double reach = shadowReach(shadow);
    // Growing the shape by the reach matches the margin inside the image, so the blurred box lands
    // on the shape before the offset shifts it.
    const QRectF target = shape.adjusted(-reach, -reach, reach, reach).translated(shadow.offset);
    painter.save();
    // The half-resolution image is enlarged here, and smooth scaling keeps its pixels from showing
    // as blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *image);
    painter.restore();
}

} // namespace ConsoleStyle
