/*
 * Encodes bytes with libqrencode and paints the symbol at one pixel per module inside a white
 * border one pixel wide.
 */
#include "QrCodeImage.h"

#include <qrencode.h>

#include <memory>

std::optional<QImage> QrCodeImage::generate(const QByteArray &message, Correction correction)
{
    if (message.isEmpty())
        return std::nullopt;
    // Indexed by the number behind `correction`, so the order here must match its enumerators,
    // counted from 0.
    static constexpr QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    // Bytes as they are: the message may hold anything, NUL included.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(message.size()), reinterpret_cast<const unsigned char *>(message.constData()), 0,
                          levels[int(correction)]),
        &QRcode_free);
    // The encoder returns null when the message exceeds the largest symbol.
    if (!code || code->width <= 0)
        return std::nullopt;
    constexpr int quietZone = 1;
    const int width = code->width;
    // The border adds two: a symbol of 21 modules gives a 23 × 23 image.
    QImage image(width + 2 * quietZone, width + 2 * quietZone, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < width; ++y) {
        uchar *line = image.scanLine(y + quietZone);
        for (int x = 0; x < width; ++x) {
            // The lowest bit of each byte tells a dark module.
            if (code->data[y * width + x] & 1)
                line[x + quietZone] = 0;
        }
    }
    return image;
}
