#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// QR codes as images, on libqrencode in place of the platform's QR generator.
class QrCodeImage final
{
public:
    enum class Correction { low, medium, quartile, high };

    // Each module one black or white pixel, with a quiet zone of one module on every side.
    // Absent when the message does not fit a QR code (or is empty).
    static std::optional<QImage> generate(const QByteArray &message, Correction correction);
};
