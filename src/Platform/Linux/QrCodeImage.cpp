/*
 * Encodes bytes as a QR symbol with libqrencode and paints it dark on white into a square
 * greyscale image, each module becoming a block of scale by scale pixels. Empty input, a scale
 * below 1 or a failed encoding gives no image.
 */
#include "QrCodeImage.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int quietModules = 1;

// The symbol is allocated by libqrencode and has to be released by its own function.
struct QrCodeFree
{
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

std::optional<QImage> qrCodeImage(const QByteArray &message, int scale)
{
    if (message.isEmpty() || scale < 1)
        return std::nullopt;
    // 8-bit mode keeps the bytes exactly as given; version 0 picks the smallest that fits.
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
        int(message.size()), reinterpret_cast<const unsigned char *>(message.constData()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0)
        return std::nullopt;

    const int modules = code->width;
    // A 21-module symbol at scale 4 gives (21 + 2) * 4 = 92 pixels a side.
    const int side = (modules + 2 * quietModules) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    image.fill(255);
    for (int row = 0; row < modules; ++row) {
        const unsigned char *source = code->data + qsizetype(row) * modules;
        for (int pixelRow = 0; pixelRow < scale; ++pixelRow) {
            uchar *line = image.scanLine((row + quietModules) * scale + pixelRow);
            for (int column = 0; column < modules; ++column) {
                // The lowest bit of each byte is the module's colour: 1 is dark.
                if (source[column] & 1) {
                    uchar *first = line + (column + quietModules) * scale;
                    std::fill(first, first + scale, uchar(0));
                }
            }
        }
    }
    return image;
}
