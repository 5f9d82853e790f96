/*
 * Reads a "page/total" counter off the screen for a given process: picks its window, takes a
 * screenshot, crops the lower left corner and has the text there recognised. page() answers at
 * once with the last stored pair and may post one capture to the background scheduler. That
 * capture runs from chooseWindow() through recognizeCounter(), which reads the status line twice
 * and lets settle() judge, and ends by storing the pair for a later page(). The lock covers the
 * stored pair and the inFlight flag; the window cache goes without one because inFlight keeps
 * captures from overlapping.
 */
#include "WpsPageVision.h"

#include "Log.h"
#include "QtScheduler.h"
#include "SystemWindowCapture.h"
#include "TesseractTextRecognizer.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString category = QString::fromLatin1(WpsPageVision::logCategory);

} // namespace

std::shared_ptr<WpsPageVision> WpsPageVision::create(Platform platform)
{
    // The constructor is private, so std::make_shared cannot reach it; a shared_ptr has to own the
    // object all the same, since refresh() calls shared_from_this().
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
        // Test and set happen under one lock, so of two threads calling at once only one starts a
        // capture. `force` skips the throttle but not this check.
        if (due && !inFlight) {
            inFlight = true;
            start = true;
        }
        if (lastPage >= 1)
            last = Reading{lastPage, lastTotal};
    }
    if (start)
        refresh(pid, fileTotal);
    return last;
}

void WpsPageVision::refresh(qint32 pid, qint64 fileTotal)
{
    platform.background.post(
        weakly(shared_from_this(), [pid, fileTotal](WpsPageVision &self) { self.capture(pid, fileTotal); }));
}

std::optional<std::pair<ShareableWindow, QSizeF>> WpsPageVision::chooseWindow(qint32 pid)
{
    // Taken before the windows are listed, so the listing counts towards the cache's age: after a
    // list that took 1.5 seconds, 0.5 of the 2 seconds are left.
    const TimePoint now = platform.background.now();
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
        // The negated comparison also turns away a NaN width; a width of exactly 600 is out as
        // well.
        if (window.ownerProcessIdentifier != pid || window.layer != 0
            || !(window.frame.width() > minimumWindowWidth))
            continue;
        // On equal areas the earlier window stays.
        const double area = window.frame.width() * window.frame.height();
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

// Each return below comes after finishCapture(). A path without it would leave inFlight set, and
// page() would start no further capture.
void WpsPageVision::capture(qint32 pid, qint64 fileTotal)
{
    const TimePoint start = platform.background.now();
    const auto window = chooseWindow(pid);
    if (!window) {
        finishCapture();
        return;
    }
    QString failure;
    const auto image = platform.windowCapture.captureWindow(window->first, captureSize(window->second), &failure);
    if (!image) {
        // The window may have closed since it was cached; without the reset the next capture could
        // try the same one again until the cache runs out.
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
    if (const auto reading = recognition->reading) {
        {
            // Page, total and time change together, and only on success: a capture without a
            // reading keeps the old pair and leaves the throttle as it was. The time is the
            // capture's end, so one that runs from 10.0 to 10.4 seconds holds back unforced calls
            // until 10.65.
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
    if (deniedOnceReported)
        return;
    deniedOnceReported = true;
    Log::error(category, QStringLiteral("屏幕录制权限未授予，WPS 页码 OCR 不可用"));
}

void WpsPageVision::finishCapture()
{
    // Runs after the result is stored, so a page() that finds inFlight clear also finds the new
    // lastAt.
    std::lock_guard guard(lock);
    inFlight = false;
}

const QStringList &WpsPageVision::languages()
{
    static const QStringList tags{QStringLiteral("zh-Hans"), QStringLiteral("en-US")};
    return tags;
}

QSize WpsPageVision::captureSize(QSizeF windowPoints)
{
    // Each side is limited on its own, so the proportions can shift: 1200 x 800 points give 2400 x
    // 1600 pixels, cut to 2200 x 1400. The limit is checked before the cast because converting a
    // double beyond int's range is undefined. NaN and negative sizes end as 0.
    const auto scaled = [](double points, int limit) {
        const double pixels = std::trunc(2.0 * points);
        if (!(pixels > 0.0))
            return 0;
        return pixels >= limit ? limit : static_cast<int>(pixels);
    };
    return QSize(scaled(windowPoints.width(), captureWidthLimit), scaled(windowPoints.height(), captureHeightLimit));
}

QRect WpsPageVision::counterCrop(QSize imageSize)
{
    if (imageSize.isEmpty())
        return {};
    const double width = imageSize.width();
    const double height = imageSize.height();
    // A 1001 x 701 capture gives 500.5 columns, rounded out to 501, and a top at 546.78, rounded
    // to row 546. The intersection drops an extra row that floating-point error could add at the
    // bottom.
    const QRectF crop(0.0, 0.78 * height, 0.5 * width, 0.22 * height);
    return crop.toAlignedRect().intersected(QRect(QPoint(0, 0), imageSize));
}

QString WpsPageVision::text(const QList<TextRecognizer::Observation> &observations)
{
    QString text;
    for (const TextRecognizer::Observation &observation : observations) {
        text += observation.text;
        // parse() can still match across this line feed, because \s covers it: "3" and "/ 20" in
        // two observations read as 3/20.
        text += QLatin1Char('\n');
    }
    return text;
}

std::optional<WpsPageVision::Reading> WpsPageVision::parse(const QString &text)
{
    // \d and \s in their Unicode sense, as the platform's recognisers and regular expressions
    // use them: a run of other digits is matched, then skipped, instead of being cut into.
    static const QRegularExpression counter(QStringLiteral("(\\d{1,3})\\s*/\\s*(\\d{1,4})"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = counter.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<qint64> page = TextRules::decimalInteger(match.capturedView(1));
        const std::optional<qint64> total = TextRules::decimalInteger(match.capturedView(2));
        if (!page || !total)
            continue;
        // A rejected match does not end the search: in "30/12 5/20" the first pair fails because
        // 12 is below 30, and 5/20 is returned. Equal numbers pass, as on the last page.
        if (*page > 0 && *total > 0 && *total >= *page)
            return Reading{*page, *total};
    }
    return std::nullopt;
}

const QStringList &WpsPageVision::counterLanguages()
{
    static const QStringList tags{QStringLiteral("en-US")};
    return tags;
}

std::optional<TextRecognizer::Observation>
WpsPageVision::statusLine(const QList<TextRecognizer::Observation> &observations, QSize cropSize)
{
    const TextRecognizer::Observation *lowest = nullptr;
    for (const TextRecognizer::Observation &observation : observations) {
        if (!observation.box.isEmpty() && (!lowest || observation.box.bottom() > lowest->box.bottom()))
            lowest = &observation;
    }
    if (!lowest)
        return std::nullopt;
    // Beside it: what overlaps the middle of its height, or holds it in its own middle.
    const auto middle = [](const QRect &box) { return (box.top() + box.bottom()) / 2; };
    const QRect &low = lowest->box;
    std::vector<const TextRecognizer::Observation *> row;
    for (const TextRecognizer::Observation &observation : observations) {
        const QRect &box = observation.box;
        if (box.isEmpty())
            continue;
        // With the lowest box on rows 280 to 299, its middle is 289. A box on 270 to 290 covers
        // that row and belongs; a small mark on 282 to 288 does not, but its own middle, 285, lies
        // inside the lowest box; one on 250 to 275 meets neither test.
        const bool beside = (box.top() <= middle(low) && middle(low) <= box.bottom())
                            || (low.top() <= middle(box) && middle(box) <= low.bottom());
        if (beside)
            row.push_back(&observation);
    }
    std::stable_sort(row.begin(), row.end(), [](const auto *a, const auto *b) { return a->box.left() < b->box.left(); });
    TextRecognizer::Observation line;
    for (const TextRecognizer::Observation *observation : row) {
        line.text += (line.text.isEmpty() ? QString() : QStringLiteral(" ")) + observation->text;
        line.box = line.box.united(observation->box);
    }
    // The bottom quarter in whole numbers: in a crop 308 rows high the middle must be at row 231
    // or below, as 4 * 231 = 3 * 308.
    if (4 * middle(line.box) < 3 * cropSize.height())
        return std::nullopt;
    return line;
}

std::optional<WpsPageVision::Reading> WpsPageVision::settle(const std::optional<Reading> &inCrop,
                                                            const std::optional<Reading> &alone, qint64 fileTotal)
{
    // Agreement wins even over a different fileTotal, and two absent readings agree too, giving
    // none.
    if (inCrop == alone)
        return alone;
    if (fileTotal > 0) {
        // With 3/120 read alone, 3/20 in the crop and a file of 20 slides, the second is returned.
        // If neither count fits, a lone reading is dropped too.
        for (const auto &reading : {alone, inCrop}) {
            if (reading && reading->total == fileTotal)
                return reading;
        }
        return std::nullopt;
    }
    if (!inCrop || !alone)
        return inCrop ? inCrop : alone;
    return std::nullopt;
}

std::optional<WpsPageVision::Recognition> WpsPageVision::recognizeCounter(TextRecognizer &recognizer,
                                                                          const QImage &capture, qint64 fileTotal)
{
    const QRect crop = counterCrop(capture.size());
    if (crop.isEmpty())
        return std::nullopt;
    const QImage part = capture.copy(crop);
    if (part.isNull())
        return std::nullopt;
    Recognition result;
    // The accurate pass over the crop runs only if the fast one found no status line or settled on
    // nothing. The line alone is read at the accurate level in both, so the worst case is four
    // recognitions.
    for (const TextRecognizer::Level level : {TextRecognizer::Level::fast, TextRecognizer::Level::accurate}) {
        const QList<TextRecognizer::Observation> observations = recognizer.recognize(part, level, languages());
        result.text = text(observations);
        const auto line = statusLine(observations, part.size());
        if (!line)
            continue;
        // The line alone, with room around it as a line of text has on a page.
        const int margin = std::max(2, line->box.height() / 2);
        const QImage alone = part.copy(line->box.adjusted(-margin, -margin, margin, margin).intersected(part.rect()));
        const auto aloneReading =
            parse(text(recognizer.recognize(alone, TextRecognizer::Level::accurate, counterLanguages())));
        result.reading = settle(parse(line->text), aloneReading, fileTotal);
        if (result.reading)
            break;
    }
    return result;
}
