#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// The QR code of a message at error-correction level M, as an opaque black-on-white image:
// each module is `scale` × `scale` pixels, and one white module of quiet zone surrounds the
// symbol (the tiles that show it add white space of their own around it). Absent when the
// message cannot be encoded: empty, or more than the largest symbol holds.
std::optional<QImage> qrCodeImage(const QByteArray &message, int scale = 8);
