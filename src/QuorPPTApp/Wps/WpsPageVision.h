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
#include <vector>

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
    // passed since the last success, or at once with `force`. `fileTotal`: the slide count of
    // the file WPS has open, as it was last read (0: not known); the capture settles doubtful
    // readings with it. Never waits. Any thread.
    std::optional<Reading> page(qint32 pid, bool force, qint64 fileTotal = 0);

    // The screenshot size for a window frame in points: twice the frame, within the limits.
    static QSize captureSize(QSizeF windowPoints);
    // Where the counter is looked for in a capture of `imageSize` pixels, in whole pixels
    // (the fractional rectangle rounded outwards, kept inside the image); empty for an empty image.
    static QRect counterCrop(QSize imageSize);
    // The text of a recognition: each observation followed by LF.
    static QString text(const QList<TextRecognizer::Observation> &observations);
    // The first plausible counter in a text: page and count above 0, count at least page.
    static std::optional<Reading> parse(const QString &text);

    // The status bar in a crop of the window's bottom-left corner: the band along the bottom
    // edge of one background colour, up to the divider or the change of colour above it,
    // with text in it. Absent when there is no such band of a status bar's height.
    static std::optional<QRect> statusBand(const QImage &crop);
    // The band made ready for recognition: grey, dark text on white whatever the theme,
    // its contrast stretched, scaled to a height text recognition reads well, with margins.
    static QImage prepared(const QImage &band);
    // Every counter in a text that stands as one: no letter or digit runs into its numbers
    // (in "ss4/796" the page lost a digit), page and count above 0, count at least page.
    static std::vector<Reading> counters(const QString &text);

    // The languages the status bar is read in: the Latin model reads digits and the slash
    // best (the Chinese one at times sees a "1" in the slash, or takes the slash for one).
    static const QStringList &counterLanguages();

    struct Recognition
    {
        std::optional<Reading> reading;
        // The status bar's text as the readings gave it, fast first; empty when there is no
        // status bar.
        QString text;
    };
    // Crops a window capture to the counter's corner, finds the status bar in it and reads
    // the counter there twice, at the fast level and at the accurate one. Absent when the
    // crop is empty.
    static std::optional<Recognition> recognizeCounter(TextRecognizer &recognizer, const QImage &capture,
                                                       qint64 fileTotal = 0);
    // The counter of the readings' counters. With the file's count only counters of that
    // count are taken; readings that disagree on the page, or one that holds two pages,
    // give none; without the count the readings must agree on page and count.
    static std::optional<Reading> settle(const std::vector<std::vector<Reading>> &readings, qint64 fileTotal);

private:
    explicit WpsPageVision(Platform platform) : platform(platform) {}

    void refresh(qint32 pid, qint64 fileTotal);
    void capture(qint32 pid, qint64 fileTotal);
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
