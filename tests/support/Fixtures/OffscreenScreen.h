#pragma once

#include <QJsonObject>
#include <QSize>

// The offscreen platform's one screen made `pixels` large with `scale` device pixels to a
// logical pixel, for as long as this lives; the screen it had before comes back after. On
// this platform the whole screen is its visible frame.
class OffscreenScreen final
{
public:
    explicit OffscreenScreen(QSize pixels, double scale = 1);
    ~OffscreenScreen();
    OffscreenScreen(const OffscreenScreen &) = delete;
    OffscreenScreen &operator=(const OffscreenScreen &) = delete;

private:
    QJsonObject before_;
};
