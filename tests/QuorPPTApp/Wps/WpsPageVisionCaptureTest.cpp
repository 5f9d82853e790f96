/*
 * Runs WpsPageVision on virtual time against scripted windows, screenshots and recognised text, to
 * pin down when it captures, which window it picks, what it keeps and what it logs. A call to
 * page() answers at once from the last successful read and may queue a new one; running the loop
 * carries that read out, so its result shows only in a later answer. Log lines gathered through
 * the process-wide observer reveal how a read ended. The last two tests use real parts instead:
 * Tesseract on a drawn window, and the shared instance on a real thread.
 */
#include "Log.h"
#include "TesseractTextRecognizer.h"
#include "Wps/WpsPageVision.h"
#include "support/Fakes/FakeTextRecognizer.h"
#include "support/Fakes/FakeWindows.h"
#include "support/Fixtures/WindowImages.h"
#include "support/Time/RealTimeBounds.h"
#include "support/Time/VirtualTime.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using Reading = WpsPageVision::Reading;

namespace {

constexpr qint32 wpsPid = 303;

struct Line
{
    Log::Level level;
    QString message;
    bool operator==(const Line &) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print a Line when a comparison fails;
// the level appears as its number.
void PrintTo(const Line &line, std::ostream *out)
{
    *out << static_cast<int>(line.level) << ":" << line.message.toStdString();
}

} // namespace

// The recognition on a virtual background queue, with a scripted window list, screenshots
// and recogniser; the caller is the test itself.
class WpsPageVisionTest : public ::testing::Test
{
protected:
    WpsPageVisionTest()
    {
        Log::setObserver([this](const Log::Record &record) {
            if (record.category == QLatin1String("WpsOCR"))
                lines.push_back({record.level, record.message});
        });
        showWindows({window(1, wpsPid, 1500, 900)});
        // Twice 1500 x 900 would be 3000 x 1800; each side is capped, which gives the 2200 x 1400
        // of this image.
        capture.setImage(1, WindowImages::wpsWindowWithStatus(QSize(2200, 1400), QStringLiteral("幻灯片 12 / 34")));
        recognizer.fastLines = {QStringLiteral("幻灯片 12 / 34")};
    }
    // The observer captures this, so it must be gone before the members are. The destructor body
    // runs ahead of their destruction.
    ~WpsPageVisionTest() override { Log::setObserver({}); }

    static ShareableWindow window(quint32 id, qint32 pid, double width, double height, qint32 layer = 0)
    {
        return ShareableWindow{id, pid, layer, QRectF(10, 20, width, height)};
    }
    void showWindows(const QList<ShareableWindow> &windows) { capture.setWindows(windows); }

    // Asks, then lets any capture it started run to its end.
    std::optional<Reading> ask(bool force = false, qint32 pid = wpsPid)
    {
        // The answer is taken before the loop runs, so a read started by this call shows up only
        // in the next ask().
        const auto answer = vision->page(pid, force);
        loop.runUntilIdle();
        return answer;
    }
    qsizetype screenshots() const { return capture.captures().size(); }
    // Counts requests for the window list. A read that reuses a cached window adds a screenshot
    // but no list.
    qsizetype windowLists() const { return capture.requestTimeouts().size(); }

    VirtualTimeLoop loop;
    std::unique_ptr<VirtualScheduler> background = loop.makeScheduler(QString::fromLatin1(WpsPageVision::queueLabel));
    FakeWindowCapture capture;
    FakeTextRecognizer recognizer;
    // Declared after the scheduler and the fakes it works with, so it is destroyed before them.
    std::shared_ptr<WpsPageVision> vision = WpsPageVision::create({*background, capture, recognizer});
    std::vector<Line> lines;
};

TEST_F(WpsPageVisionTest, AnswersNothingUntilAReadSucceedsThenTheLastPair)
{
    EXPECT_EQ(vision->page(wpsPid, false), std::nullopt);
    // In flight: nothing yet, and no second capture.
    EXPECT_EQ(vision->page(wpsPid, true), std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(screenshots(), 1);
    EXPECT_EQ(capture.captures()[0], (std::pair<quint32, QSize>{1, QSize(2200, 1400)}));
    // The virtual clock stands still while the read runs, hence 0ms.
    EXPECT_EQ(lines, (std::vector<Line>{{Log::Level::info, QStringLiteral("WPS OCR 页码 12/34 耗时 0ms")}}));
    EXPECT_EQ(ask(), (Reading{12, 34}));

    // A failing read later keeps the last pair, whatever window it came from.
    recognizer.fastLines.clear();
    loop.runFor(1.0);
    EXPECT_EQ(ask(), (Reading{12, 34}));
    showWindows({});
    loop.runFor(3.0);
    // This answer precedes the call's own read and shows what the failed read before it left
    // behind. The pid is new as well: the last pair is not kept per process.
    EXPECT_EQ(ask(false, 404), (Reading{12, 34}));
}

TEST_F(WpsPageVisionTest, ThrottlesFromTheLastSuccessOnly)
{
    ask();
    ASSERT_EQ(screenshots(), 1);
    loop.runFor(0.1);
    ask();
    ask();
    EXPECT_EQ(screenshots(), 1) << "within 0.25 s of a success";
    ask(true);
    EXPECT_EQ(screenshots(), 2) << "force skips the throttle";
    // The forced read succeeded at 0.1 s and restarted the throttle. At 0.349 s only 0.249 s have
    // passed, so nothing starts; at 0.35 s the full 0.25 s have, and a read does.
    loop.runFor(0.249);
    ask();
    EXPECT_EQ(screenshots(), 2);
    loop.runFor(0.001);
    ask();
    EXPECT_EQ(screenshots(), 3);

    // While reads fail, every call that finds no capture running starts one.
    recognizer.fastLines.clear();
    // Gets past the throttle of the last success. Each ask() then runs its failing read to the
    // end, so three calls at the same virtual moment add three screenshots.
    loop.runFor(0.3);
    ask();
    ask();
    ask();
    EXPECT_EQ(screenshots(), 6);
}

TEST_F(WpsPageVisionTest, CapturesTheLargestWindowOfTheProcessAtTwiceItsSize)
{
    struct Case
    {
        const char *name;
        QList<ShareableWindow> windows;
        quint32 captured;
        QSize pixels;
    };
    // The tie is 800 x 500 against 1000 x 400, both 400000. In the third case window 4 is the
    // smallest, yet it is the only one of the right process, on layer 0 and wide enough: 700
    // passes where 600 does not.
    const std::vector<Case> cases{
        {"largest area wins", {window(1, wpsPid, 700, 500), window(2, wpsPid, 800, 500)}, 2, {1600, 1000}},
        {"on a tie the first listed", {window(1, wpsPid, 800, 500), window(2, wpsPid, 1000, 400)}, 1, {1600, 1000}},
        {"other processes, layers and narrow windows are left out",
         {window(1, 404, 2000, 1200), window(2, wpsPid, 1900, 1200, 3), window(3, wpsPid, 600, 2000),
          window(4, wpsPid, 700, 400)},
         4,
         {1400, 800}},
        {"large windows are captured within the limits", {window(5, wpsPid, 1500, 900)}, 5, {2200, 1400}},
    };
    for (const Case &c : cases) {
        // A new fake and a new instance for each case, so no cached window or throttle carries
        // over and exactly one capture is expected.
        FakeWindowCapture fresh;
        fresh.setWindows(c.windows);
        auto own = WpsPageVision::create({*background, fresh, recognizer});
        own->page(wpsPid, true);
        loop.runUntilIdle();
        ASSERT_EQ(fresh.captures().size(), 1) << c.name;
        EXPECT_EQ(fresh.captures()[0], (std::pair{c.captured, c.pixels})) << c.name;
    }
}

TEST_F(WpsPageVisionTest, ReusesTheChosenWindowForUnderTwoSecondsPerProcess)
{
    ask(true);
    loop.runFor(1.9);
    ask(true);
    EXPECT_EQ(windowLists(), 1);
    EXPECT_EQ(screenshots(), 2);
    // Now exactly 2.0 s after the list was fetched, which is already too old. The reuse at 1.9 s
    // did not renew its age.
    loop.runFor(0.1);
    ask(true);
    EXPECT_EQ(windowLists(), 2) << "2 seconds old: asked again";
    EXPECT_EQ(capture.requestTimeouts()[0], 2.0);

    // The list holds no window of 404, so this read finds none. The next call for wpsPid has to
    // list again, although its window was fetched a moment ago.
    ask(true, 404);
    EXPECT_EQ(windowLists(), 3) << "another process";
    ask(true);
    EXPECT_EQ(windowLists(), 4) << "the other process's window replaced the cache";

    // A failed screenshot forgets the window.
    FakeWindowCapture failing;
    // Window 9 is listed but has no image, which makes its screenshot fail. No virtual time passes
    // between the two calls, so a second list request means the window was dropped, not that it
    // aged.
    failing.setWindows(QList<ShareableWindow>{window(9, wpsPid, 1500, 900)});
    auto own = WpsPageVision::create({*background, failing, recognizer});
    own->page(wpsPid, true);
    loop.runUntilIdle();
    own->page(wpsPid, true);
    loop.runUntilIdle();
    EXPECT_EQ(failing.requestTimeouts().size(), 2);
}

TEST_F(WpsPageVisionTest, NoFittingWindowIsLoggedAndForgetsTheCachedOne)
{
    ask(true);
    ASSERT_EQ(ask(), (Reading{12, 34}));
    showWindows({window(1, wpsPid, 600, 900)});
    // Longer than the cache lasts, so the next read fetches the list and meets the narrow window.
    loop.runFor(3.0);
    lines.clear();
    EXPECT_EQ(ask(true), (Reading{12, 34}));
    EXPECT_EQ(lines, (std::vector<Line>{{Log::Level::debug, QStringLiteral("WPS 窗口未找到")}}));
    showWindows({window(1, wpsPid, 1500, 900)});
    ask(true);
    // One list for the first read, one for the miss and one now, with no time passed since the
    // miss.
    EXPECT_EQ(windowLists(), 3) << "nothing cached after the miss";
}

TEST_F(WpsPageVisionTest, ARefusedScreenCaptureIsReportedOncePerInstance)
{
    const Line refused{Log::Level::error, QStringLiteral("屏幕录制权限未授予，WPS 页码 OCR 不可用")};
    // Here "declined" is in lower case and is logged as an ordinary failure at debug level, while
    // "userDeclined" below counts as a refusal.
    capture.setWindows(std::nullopt, QStringLiteral("The user declined TCCs for application, window, display capture"));
    ask(true);
    EXPECT_EQ(lines, (std::vector<Line>{{Log::Level::debug,
                                         QStringLiteral("WPS OCR 失败: The user declined TCCs for application, "
                                                        "window, display capture")}}))
        << "the test is case-sensitive";
    lines.clear();
    for (const QString &failure : {QStringLiteral("Screen recording permission denied"),
                                  QStringLiteral("SCStreamErrorDomain userDeclined"), QStringLiteral("access denied")}) {
        capture.setWindows(std::nullopt, failure);
        ask(true);
    }
    // Three refusals give a single error; the later two leave no debug line either.
    EXPECT_EQ(lines, (std::vector<Line>{refused}));

    // The screenshot's refusal counts too, and stays silent after the first report.
    lines.clear();
    // Window 2 has no image, unlike window 1, so the list succeeds and it is the screenshot that
    // fails with this text.
    capture.setWindows(QList<ShareableWindow>{window(2, wpsPid, 1500, 900)}, QStringLiteral("permission"));
    ask(true);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(ask(), std::nullopt);
}

TEST_F(WpsPageVisionTest, UnreadTextIsLoggedCutToItsFirst120Characters)
{
    // A family emoji is one character of many code units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    recognizer.fastLines.clear();
    // The emoji is the 120th character but takes 8 code units, so the kept text is 127 units long.
    // A cut at 120 units would split its first surrogate pair.
    recognizer.accurateLines = {QString(119, u'页') + family + QStringLiteral("tail")};
    ask(true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Line{Log::Level::debug, QStringLiteral("OCR 未解析到页码: ") + QString(119, u'页') + family}));
}

TEST_F(WpsPageVisionTest, AnEmptyScreenshotEndsTheCaptureSilently)
{
    capture.setImage(1, QImage(0, 0, QImage::Format_RGB32));
    ask(true);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(recognizer.calls().empty());
    // Nothing has succeeded yet, so no throttle applies and even an unforced call starts a read,
    // provided none is marked as running.
    ask();
    EXPECT_EQ(screenshots(), 2) << "the capture ended and cleared its flag";
}

TEST_F(WpsPageVisionTest, ReadsTheCounterOfARenderedWindowWithTesseract)
{
    TesseractTextRecognizer tesseract;
    auto real = WpsPageVision::create({*background, capture, tesseract});
    capture.setImage(1, WindowImages::wpsWindowWithStatus(QSize(2200, 1400),
                                                          QStringLiteral("幻灯片 12 / 34    中文(中国)    备注")));
    real->page(wpsPid, true);
    loop.runUntilIdle();
    EXPECT_EQ(real->page(wpsPid, false), (Reading{12, 34}));
}

TEST(WpsPageVisionShared, TheApplicationsInstanceSaysWhyItReadsNothingHere)
{
    // The observer is called from the background thread while this one polls, so both take the
    // lock to touch seen.
    std::mutex lock;
    QStringList seen;
    Log::setObserver([&](const Log::Record &record) {
        std::lock_guard guard(lock);
        if (record.category == QLatin1String("WpsOCR"))
            seen.append(record.message);
    });
    EXPECT_EQ(WpsPageVision::shared(), WpsPageVision::shared());
    EXPECT_EQ(WpsPageVision::shared()->page(wpsPid, true), std::nullopt);
    // A real background thread: wait for its one line.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            // The inner scope releases the lock before the sleep; otherwise the observer would be
            // kept waiting through it.
            std::lock_guard guard(lock);
            if (!seen.isEmpty() || waited.elapsed() > RealTimeBounds::hangMilliseconds)
                break;
        }
        QThread::msleep(5);
    }
    // The observer refers to lock and seen, which are locals, so it is removed before they go out
    // of scope.
    Log::setObserver({});
    // "not available" is no refusal text, so the plain failure line is expected and not the
    // permission error.
    EXPECT_EQ(seen, QStringList{QStringLiteral("WPS OCR 失败: not available")});
}
