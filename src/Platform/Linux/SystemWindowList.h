#pragma once

#include "WindowList.h"

// This machine keeps no window list that other applications may read: it is empty.
class SystemWindowList final : public WindowList
{
public:
    QList<OnScreenWindow> onScreenWindows() const override { return {}; }
};
