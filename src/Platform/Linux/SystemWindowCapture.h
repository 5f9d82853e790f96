/*
 * Answers both capture calls through one template, which writes the failure text if the caller
 * passed a pointer for it and returns an empty optional.
 */
#pragma once

#include "WindowCapture.h"

// This machine has no screen capture of other applications' windows.
class SystemWindowCapture final : public WindowCapture
{
public:
    std::optional<QList<ShareableWindow>> shareableWindows(double, QString *failure) override
    {
        return unavailable<QList<ShareableWindow>>(failure);
    }
    std::optional<QImage> captureWindow(const ShareableWindow &, QSize, QString *failure) override
    {
        return unavailable<QImage>(failure);
    }

private:
    // T appears only in the return type, so each caller has to name it.
    template <typename T>
    static std::optional<T> unavailable(QString *failure)
    {
        if (failure)
            *failure = QStringLiteral("not available");
        return std::nullopt;
    }
};
