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

// This machine keeps no window list that other applications may read: it is empty.
class SystemWindowList final : public WindowList
{
public:
    QList<OnScreenWindow> onScreenWindows() const override { return {}; }
};
