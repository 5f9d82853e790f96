/*
 * Paints a made-up presentation window from proportions of the requested size. statusBarHeight and
 * slideArea hold the geometry, wpsWindow paints by it, and wpsWindowWithStatus adds a line of text
 * to the finished image.
 */
#include "WindowImages.h"

#include <QFont>
#include <QPainter>

namespace WindowImages {

int statusBarHeight(QSize pixels)
{
    // At 1400 pixels high the bar is 36; at 700 the scale would give 18, so the minimum of 24
    // applies.
    return std::max(24, pixels.height() * 36 / 1400);
}

QRect slideArea(QSize pixels)
{
    const int width = pixels.width();
    const int height = pixels.height();
    const int toolbar = height / 9;
    const int list = width / 7;
    // At 1920 by 1080 the list is 274 wide and the toolbar 120 high, so the slide starts at (334,
    // 160) and measures 1526 by 858.
    const QRect slide(list + 60, toolbar + 40, width - list - 120, (width - list - 120) * 9 / 16);
    // In a wide, low window the 16:9 slide would run into the status bar, so it is cut 20 pixels
    // above it.
    return slide.intersected(QRect(0, 0, width, height - statusBarHeight(pixels) - 20));
}

QImage wpsWindow(QSize pixels)
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(QColor(0xf3, 0xf3, 0xf3));
    QPainter painter(&image);
    const int width = pixels.width();
    const int height = pixels.height();
    // Toolbar and list are worked out the same way in slideArea; change both together, or the
    // slide no longer fits its surroundings.
    const int toolbar = height / 9;
    const int status = statusBarHeight(pixels);
    const int list = width / 7;
    painter.fillRect(0, 0, width, toolbar, QColor(0xfa, 0xfa, 0xfa));
    painter.fillRect(0, toolbar - 2, width, 2, QColor(0xdd, 0xdd, 0xdd));
    // Slide thumbnails down the left, the slide itself in the middle.
    for (int y = toolbar + 20; y + 90 < height - status; y += 120)
        painter.fillRect(24, y, list - 48, 90, Qt::white);
    painter.fillRect(list, toolbar, 1, height - toolbar - status, QColor(0xdd, 0xdd, 0xdd));
    const QRect slide = slideArea(pixels);
    painter.fillRect(slide, Qt::white);
    painter.fillRect(0, height - status, width, status, QColor(0xe9, 0xe9, 0xe9));
    // drawText opens a painter of its own, and an image takes only one at a time.
    painter.end();
    drawText(image, QPoint(slide.left() + 80, slide.top() + 80), QStringLiteral("季度汇报 2024"), height / 22,
             Qt::black);
    drawText(image, QPoint(list / 4, toolbar / 3), QStringLiteral("开始  插入  设计  切换  动画  放映"),
             height / 60);
    return image;
}

void drawText(QImage &image, QPoint topLeft, const QString &text, int pixelSize, QColor color)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetrics metrics(font);
    // QPainter places text by its baseline, so the ascent is added to reach it from the top edge.
    painter.drawText(topLeft + QPoint(0, metrics.ascent()), text);
}

QImage wpsWindowWithStatus(QSize pixels, const QString &status)
{
    QImage image = wpsWindow(pixels);
    const int bar = statusBarHeight(pixels);
    const int pixelSize = bar * 2 / 3;
    // Centres the text, taking its box as 4/3 of the font size: a bar of 36 gives size 24, a box
    // of 32 and a start 3 pixels below the bar's top.
    drawText(image, QPoint(pixels.width() / 100, pixels.height() - bar + (bar - pixelSize * 4 / 3) / 2 + 1), status,
             pixelSize);
    return image;
}

} // namespace WindowImages
