/*
 * Hands out the last page and count read from a WPS window at once, and starts a background
 * capture when a fresher pair is due. A due call to page() sets an in-flight flag and posts one
 * capture, which picks a window, takes its picture, has the counter recognised and stores the
 * pair. The flag and the stored pair are shared with callers under one lock. The window cache has
 * no lock and relies on captures never overlapping.
 */
#include "WpsPageVision.h"

#include "Log.h"
#include "QtScheduler.h"
#include "SystemWindowCapture.h"
#include "TesseractTextRecognizer.h"
#include "TextRules.h"

#include <QCoreApplication>

namespace {

const QString category = QString::fromLatin1(WpsPageVision::logCategory);

} // namespace

std::shared_ptr<WpsPageVision> WpsPageVision::create(Platform platform)
{
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<WpsPageVision>(new WpsPageVision(platform));
}

std::shared_ptr<WpsPageVision> WpsPageVision::shared()
{
    // Never released, nor anything it uses: the queue's thread and the recognition engine
    // live as long as the process, so no capture can outlive them.
    static const std::shared_ptr<WpsPageVision> *const instance = [] {
        auto *queue = new SerialQueue(QString::fromLatin1(queueLabel));
        auto *capture = new SystemWindowCapture;
        auto *recognizer = new TesseractTextRecognizer;
        // A capture still running while the process tears down its statics could reach
        // Tesseract's after they are gone: the queue ends with the application's event loop.
        if (QCoreApplication *application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, application, [queue] { queue->stop(); });
        return new std::shared_ptr<WpsPageVision>(create({*queue, *capture, *recognizer}));
    }();
    return *instance;
}

std::optional<WpsPageVision::Reading> WpsPageVision::page(qint32 pid, bool force, qint64 fileTotal)
{
    bool start = false;
    std::optional<Reading> last;
    {
        std::lock_guard guard(lock);
        // The throttle counts from the last success only: while reads fail, every call
        // that finds no capture running starts one.
        const bool due = force || !lastAt || secondsBetween(*lastAt, platform.background.now()) >= throttleSeconds;
        // `force` skips the throttle but not this test, and setting the flag under the same lock
        // keeps two callers from both starting a capture.
        if (due && !inFlight) {
            inFlight = true;
            start = true;
        }
        if (lastPage >= 1)
            last = Reading{lastPage, lastTotal};
    }
    // The guard is gone by now: the capture takes the same lock, which is not recursive.
    if (start)
        refresh(pid, fileTotal);
    // This pair was copied before the new capture started, so even a forced call returns the
    // earlier reading.
    return last;
}

void WpsPageVision::refresh(qint32 pid, qint64 fileTotal)
{
    platform.background.post(
        weakly(shared_from_this(), [pid, fileTotal](WpsPageVision &self) { self.capture(pid, fileTotal); }));
}

std::optional<std::pair<ShareableWindow, QSizeF>> WpsPageVision::chooseWindow(qint32 pid)
{
    const TimePoint now = platform.background.now();
    // Reuse does not renew the timestamp: with a capture every 0.25 seconds the windows are still
    // listed anew about every 2 seconds, and a resized window keeps its old size until then.
    if (cachedFilter && cachedFilterPID == pid && cachedFilterAt
        && secondsBetween(*cachedFilterAt, now) < filterReuseSeconds)
        return std::pair{*cachedFilter, cachedWindowSize};

    QString failure;
    const auto windows = platform.windowCapture.shareableWindows(windowListTimeout, &failure);
    if (!windows) {
        reportFailure(failure);
        return std::nullopt;
    }
    const ShareableWindow *chosen = nullptr;
    for (const ShareableWindow &window : *windows) {
        if (window.ownerProcessIdentifier != pid || window.layer != 0
            || !(window.frame.width() > minimumWindowWidth))
            continue;
        // On equal areas the earlier window stays.
        const double area = window.frame.width() * window.frame.height();
        // The largest area wins: 1200 x 800 (960000) beats 700 x 1000 (700000).
        if (!chosen || area > chosen->frame.width() * chosen->frame.height())
            chosen = &window;
    }
    if (!chosen) {
        Log::debug(category, QStringLiteral("WPS 窗口未找到"));
        cachedFilter.reset();
        return std::nullopt;
    }
    cachedFilter = *chosen;
    cachedWindowSize = chosen->frame.size();
    cachedFilterPID = pid;
    cachedFilterAt = now;
    return std::pair{*chosen, cachedWindowSize};
}

// Every way out must pass through finishCapture(), or the flag stays set and no later capture
// starts.
void WpsPageVision::capture(qint32 pid, qint64 fileTotal)
{
    const TimePoint start = platform.background.now();
    const auto window = chooseWindow(pid);
    if (!window) {
        finishCapture();
        return;
    }
    QString failure;
    // Each side is limited on its own: a 1200 x 800 window doubles to 2400 x 1600 and is asked for
    // at 2200 x 1400.
    const auto image = platform.windowCapture.captureWindow(window->first, captureSize(window->second), &failure);
    if (!image) {
        // The cached window may be the cause, so the next attempt lists the windows again.
        cachedFilter.reset();
        reportFailure(failure);
        finishCapture();
        return;
    }
    const auto recognition = recognizeCounter(platform.recognizer, *image, fileTotal);
    if (!recognition) {
        finishCapture();
        return;
    }
    const TimePoint end = platform.background.now();
    const auto elapsedMs = static_cast<qint64>(secondsBetween(start, end) * 1000.0);
    // Without a reading the old pair and its time stay, so callers keep the last good page.
    if (const auto reading = recognition->reading) {
        {
            std::lock_guard guard(lock);
            lastPage = reading->page;
            lastTotal = reading->total;
            lastAt = end;
        }
        Log::info(category, QStringLiteral("WPS OCR 页码 %1/%2 耗时 %3ms").arg(reading->page).arg(reading->total).arg(elapsedMs));
    } else {
        Log::debug(category, QStringLiteral("OCR 未解析到页码: ")
                                 + TextRules::leftCharacters(recognition->text, loggedTextLength));
    }
    finishCapture();
}

void WpsPageVision::reportFailure(const QString &description)
{
    const bool refused = description.contains(QLatin1String("denied"))
                         || description.contains(QLatin1String("permission"))
                         || description.contains(QLatin1String("userDeclined"));
    if (!refused) {
        Log::debug(category, QStringLiteral("WPS OCR 失败: ") + description);
        return;
    }
    // Once per instance for refusals; other failures are logged each time.
    if (deniedOnceReported)
        return;
    deniedOnceReported = true;
    Log::error(category, QStringLiteral("屏幕录制权限未授予，WPS 页码 OCR 不可用"));
}

void WpsPageVision::finishCapture()
{
    // Last step of a capture: once the flag clears, another may be posted that uses the unlocked
    // cache.
    std::lock_guard guard(lock);
    inFlight = false;
}
