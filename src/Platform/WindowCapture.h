#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

// One window that may be captured.
struct ShareableWindow
{
    quint32 windowId = 0;
    qint32 ownerProcessIdentifier = 0;
    qint32 layer = 0;
    QRectF frame; // points
};

// The window list of screen capture and single-window screenshots. Failures carry the
// platform's description (a refused screen-recording permission names "permission").
class WindowCapture
{
public:
    virtual ~WindowCapture() = default;

    // Every shareable window, desktop windows excluded and windows off screen included.
    // Waits at most `timeout` seconds; an answer that comes later is dropped. Absent on
    // failure, with the reason in *failure when given.
    virtual std::optional<QList<ShareableWindow>> shareableWindows(double timeout,
                                                                   QString *failure) = 0;
    // One screenshot of the window at this pixel size, without the cursor.
    virtual std::optional<QImage> captureWindow(const ShareableWindow &window, QSize pixelSize,
                                                QString *failure) = 0;
};
