/*
 * Renders the named symbols and judges them by their pixels: size, colour and the amount of
 * opacity laid down. Exact shapes are not compared, so a symbol can be redrawn as long as it stays
 * within the bounds.
 */
#include "SymbolImage.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// How much of the image the symbol covers, in whole pixels' worth of opacity.
double ink(const QImage &image)
{
    // Partly covered pixels count by their alpha, so two pixels at half opacity add about 1.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

} // namespace

TEST(SymbolImage, EveryNamedSymbolDrawsInItsColourAndHeavierWeightsDrawMore)
{
    ASSERT_GE(SymbolImage::names().size(), 20);
    for (const QString &name : SymbolImage::names()) {
        const QImage regular = SymbolImage::image(name, 20, Qt::red, SymbolImage::Weight::regular);
        const QImage bold = SymbolImage::image(name, 20, Qt::red, SymbolImage::Weight::bold);
        ASSERT_FALSE(regular.isNull()) << name.toStdString();
        // The image is larger than the size asked for by a factor of 1.2: 20 gives 24.
        EXPECT_EQ(regular.size(), QSize(24, 24)) << name.toStdString();
        // For 24 × 24 the area is 576, so the regular weight needs more than 28.8 of ink and the
        // bold one less than 518.4.
        const double area = regular.width() * regular.height();
        // Something, but not a filled square.
        EXPECT_GT(ink(regular), area * 0.05) << name.toStdString();
        EXPECT_LT(ink(bold), area * 0.9) << name.toStdString();
        // Outlines thicken; a filled symbol's cut-outs thicken too, so it may lose ink.
        if (!name.endsWith(QStringLiteral(".fill"))) {
            EXPECT_GE(ink(bold), ink(regular)) << name.toStdString();
        }
        for (int y = 0; y < regular.height(); ++y) {
            for (int x = 0; x < regular.width(); ++x) {
                // Only opaque pixels are compared, since premultiplied storage can round the
                // colour of a translucent one.
                if (qAlpha(regular.pixel(x, y)) == 255) {
                    ASSERT_EQ(QColor(regular.pixel(x, y)), QColor(Qt::red)) << name.toStdString();
                }
            }
        }
    }
}

TEST(SymbolImage, AnUnknownNameDrawsNothing)
{
    EXPECT_FALSE(SymbolImage::has(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolImage::image(QStringLiteral("no.such.symbol"), 20, Qt::black, SymbolImage::Weight::regular).isNull());
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    SymbolImage::draw(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 40, 40), Qt::black,
                      SymbolImage::Weight::bold);
    // Painting is ended before the canvas is read.
    painter.end();
    EXPECT_EQ(ink(canvas), 0);
}

TEST(SymbolImage, HighDensityImagesKeepTheirSizeInPoints)
{
    const QImage image = SymbolImage::image(QStringLiteral("play.fill"), 15, Qt::black, SymbolImage::Weight::semibold, 2);
    // 15 × 1.2 is 18 points, and two pixels per point make 36; dividing by the ratio gives the 18
    // points back.
    EXPECT_EQ(image.size(), QSize(36, 36));
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(18, 18));
}
