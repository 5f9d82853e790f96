#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// Window captures drawn for recognition tests, with the fonts the Chinese interface uses.
namespace WindowImages {

// A WPS-like editing window of the given pixel size: toolbar, slide list, a slide with
// its title, and an empty status bar along the bottom (its height is statusBarHeight).
QImage wpsWindow(QSize pixels);
int statusBarHeight(QSize pixels);
// Where the slide shows in that window (its white area).
QRect slideArea(QSize pixels);

// Text in Noto Sans CJK SC, its box's top-left corner at `topLeft`.
void drawText(QImage &image, QPoint topLeft, const QString &text, int pixelSize,
              QColor color = QColor(0x33, 0x33, 0x33));

// The window with `status` in its status bar, starting at the left edge.
QImage wpsWindowWithStatus(QSize pixels, const QString &status);

} // namespace WindowImages
