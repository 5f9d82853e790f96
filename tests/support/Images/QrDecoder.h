#pragma once

#include <QImage>
#include <QStringList>

// Reads every QR code in an image with ZBar, as a phone's camera would read the screen: from
// the pixels alone. The texts come back in the order ZBar finds them; none when it finds none.
QStringList decodeQrCodes(const QImage &image);
