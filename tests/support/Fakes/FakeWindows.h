/*
 * Stands in for the system's window list and window capture with values that a test sets
 * beforehand. Setters and queries share one mutex per object, so a test can change the values
 * while another thread asks. The capture fake also logs its requests, including those that fail,
 * and getters return copies of the logs.
 */
#pragma once

#include "WindowCapture.h"
#include "WindowList.h"

#include <QMap>
#include <atomic>
#include <mutex>

// The on-screen window list as a test sets it.
class FakeWindowList final : public WindowList
{
public:
    QList<OnScreenWindow> onScreenWindows() const override
    {
        std::lock_guard guard(lock_);
        return windows_;
    }
    void setWindows(const QList<OnScreenWindow> &windows)
    {
        std::lock_guard guard(lock_);
        windows_ = windows;
    }

private:
    mutable std::mutex lock_;
    QList<OnScreenWindow> windows_;
};

// Shareable windows and screenshots as a test sets them; absent windows fail with
// `failure`. Counts the requests and keeps the timeout each one was given.
class FakeWindowCapture final : public WindowCapture
{
public:
    // Fails until setWindows() has supplied a list. An empty list is a success with no windows,
    // unlike nullopt, and leaves the failure text untouched.
    std::optional<QList<ShareableWindow>> shareableWindows(double timeout, QString *failure) override
    {
        std::lock_guard guard(lock_);
        timeouts_.append(timeout);
        if (!windows_ && failure)
            *failure = failure_;
        return windows_;
    }
    std::optional<QImage> captureWindow(const ShareableWindow &window, QSize pixelSize,
                                        QString *failure) override
    {
        std::lock_guard guard(lock_);
        // The requested size is only recorded; the stored image is returned unscaled. The window
        // need not be in the shareable list, as only its id is looked up.
        captures_.append({window.windowId, pixelSize});
        const auto found = images_.constFind(window.windowId);
        if (found == images_.cend()) {
            if (failure)
                *failure = failure_;
            return std::nullopt;
        }
        return *found;
    }

    // The failure text also serves captureWindow(), and leaving it out resets it to "failed".
    void setWindows(std::optional<QList<ShareableWindow>> windows, QString failure = QStringLiteral("failed"))
    {
        std::lock_guard guard(lock_);
        windows_ = std::move(windows);
        failure_ = std::move(failure);
    }
    void setImage(quint32 windowId, const QImage &image)
    {
        std::lock_guard guard(lock_);
        images_.insert(windowId, image);
    }
    QList<double> requestTimeouts() const
    {
        std::lock_guard guard(lock_);
        return timeouts_;
    }
    QList<std::pair<quint32, QSize>> captures() const
    {
        std::lock_guard guard(lock_);
        return captures_;
    }

private:
    mutable std::mutex lock_;
    std::optional<QList<ShareableWindow>> windows_;
    QString failure_ = QStringLiteral("failed");
    QMap<quint32, QImage> images_;
    QList<double> timeouts_;
    QList<std::pair<quint32, QSize>> captures_;
};
