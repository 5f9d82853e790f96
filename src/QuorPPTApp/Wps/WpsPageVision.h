#pragma once

#include "Scheduler.h"
#include "TextRecognizer.h"
#include "WindowCapture.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// Reads WPS Office's page counter (page number, slash, page count) out of a capture of its
// document window: the counter sits in the left half of the bottom 22 % of the window.
// Captures run in the background, one at a time; callers never wait for one and get the
// last pair read so far.
class WpsPageVision final : public std::enable_shared_from_this<WpsPageVision>
{
public:
    struct Reading
    {
        qint64 page = 0;
        qint64 total = 0;
        bool operator==(const Reading &) const = default;
    };

    static constexpr const char *logCategory = "WpsOCR";
    static constexpr const char *queueLabel = "com.quor.mivodrane.wps-page-vision";
    static constexpr double throttleSeconds = 0.25;
    static constexpr double filterReuseSeconds = 2.0;
    // How long the window list may take; a later answer is dropped.
    static constexpr double windowListTimeout = 2.0;
    static constexpr double minimumWindowWidth = 600.0;
    static constexpr int captureWidthLimit = 2200;
    static constexpr int captureHeightLimit = 1400;
    static constexpr int loggedTextLength = 120;
    static const QStringList &languages();

    // What the recognition works with; `background` runs the captures.
    struct Platform
    {
        Scheduler &background;
        WindowCapture &windowCapture;
        TextRecognizer &recognizer;
    };

    static std::shared_ptr<WpsPageVision> create(Platform platform);
    // The one instance of the application, on this machine's capture and Tesseract, created
    // on first use and never released.
    static std::shared_ptr<WpsPageVision> shared();

    WpsPageVision(const WpsPageVision &) = delete;
    WpsPageVision &operator=(const WpsPageVision &) = delete;

    // The last pair read (from whatever window, however old), or absent before the first
    // success. Starts a capture of the process's window when none runs and 0.25 seconds have
    // passed since the last success, or at once with `force`. Never waits. Any thread.
    std::optional<Reading> page(qint32 pid, bool force);

    // The screenshot size for a window frame in points: twice the frame, within the limits.
    static QSize captureSize(QSizeF windowPoints);
    // Where the counter is looked for in a capture of `imageSize` pixels, in whole pixels
    // (the fractional rectangle rounded outwards, kept inside the image); empty for an empty image.
    static QRect counterCrop(QSize imageSize);
    // The text of an image: each recognised line followed by LF.
    static QString ocr(TextRecognizer &recognizer, const QImage &image, bool fast);
    // The first plausible counter in a text: page and count above 0, count at least page.
    static std::optional<Reading> parse(const QString &text);

    struct Recognition
    {
        std::optional<Reading> reading;
        // The text the reading was taken from (the accurate pass's when the fast one had none).
        QString text;
    };
    // Crops a window capture to the counter and reads it, fast level first; absent when the
    // crop is empty.
    static std::optional<Recognition> recognizeCounter(TextRecognizer &recognizer, const QImage &capture);

private:
    explicit WpsPageVision(Platform platform) : platform(platform) {}

    void refresh(qint32 pid);
    void capture(qint32 pid);
    // The WPS window to capture and its frame size in points: the cached one while it is
    // fresh, else the largest fitting window of the process. Absent ends the capture.
    std::optional<std::pair<ShareableWindow, QSizeF>> chooseWindow(qint32 pid);
    void reportFailure(const QString &description);
    void finishCapture();

    Platform platform;

    // What callers see and whether a capture runs: one lock, so a page and its count come
    // from the same read and the in-flight test-and-set is ordered with its clearing.
    std::mutex lock;
    qint64 lastPage = 0; // 0: nothing read yet
    qint64 lastTotal = 0;
    std::optional<TimePoint> lastAt; // absent: the distant past
    bool inFlight = false;

    // The capture's own: captures never overlap, so each sees the previous one's cache.
    std::optional<ShareableWindow> cachedFilter;
    QSizeF cachedWindowSize;
    qint32 cachedFilterPID = 0;
    std::optional<TimePoint> cachedFilterAt;
    bool deniedOnceReported = false;
};
