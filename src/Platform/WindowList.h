#pragma once

#include <QList>
#include <QRectF>
#include <optional>

// One window of the on-screen window list.
struct OnScreenWindow
{
    qint32 ownerProcessIdentifier = 0;
    std::optional<QRectF> bounds; // absent when the list gives none
};

// The on-screen window list, desktop elements excluded.
class WindowList
{
public:
    virtual ~WindowList() = default;
    virtual QList<OnScreenWindow> onScreenWindows() const = 0;
};
