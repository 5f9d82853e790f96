/*
 * Packs an image into grey pixels and has ZBar look for QR codes in them. The scanner and the
 * frame are owned by unique_ptr with ZBar's destroy functions, so every return frees them.
 */
#include "QrDecoder.h"

#include <cstring>
#include <memory>
#include <zbar.h>

// In C++ the C interface lives in namespace zbar.
using namespace zbar;

QStringList decodeQrCodes(const QImage &image)
{
    if (image.isNull())
        return {};
    // ZBar reads 8-bit grey ("Y800") rows without padding.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    // QImage pads rows to four bytes: a width of 5 takes 8 per row. Copying row by row drops the
    // padding, which would skew the picture.
    QByteArray pixels(qsizetype(width) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + qsizetype(y) * width, grey.constScanLine(y), size_t(width));

    const std::unique_ptr<zbar_image_scanner_t, void (*)(zbar_image_scanner_t *)> scanner(
        zbar_image_scanner_create(), zbar_image_scanner_destroy);
    // Everything goes off first, then QR on; the other order would switch QR off too.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    const std::unique_ptr<zbar_image_t, void (*)(zbar_image_t *)> frame(zbar_image_create(), zbar_image_destroy);
    zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame.get(), unsigned(width), unsigned(height));
    // The bytes stay ours: ZBar only reads them while it scans.
    zbar_image_set_data(frame.get(), pixels.constData(), unsigned(pixels.size()), nullptr);

    QStringList texts;
    // Zero means nothing found and a negative value an error; both give an empty list.
    if (zbar_scan_image(scanner.get(), frame.get()) <= 0)
        return texts;
    for (const zbar_symbol_t *symbol = zbar_image_first_symbol(frame.get()); symbol; symbol = zbar_symbol_next(symbol))
        texts.append(QString::fromUtf8(zbar_symbol_get_data(symbol), qsizetype(zbar_symbol_get_data_length(symbol))));
    return texts;
}
