/*
 * Builds a Snapshot of WPS and carries out actions on it with key strokes. queryWpsDirect finds
 * the process and its open file, refreshes the cached deck, then settles the page.
 * controlWpsDirect moves the same wpsFallbackPage and wpsFallbackBlank before or after sending
 * keys, so a query during a show reports what the keys should have done. activateAndFocusWps has
 * to run before the keys, because it brings WPS forward and, outside a show, puts the focus in the
 * slide list.
 */
#include "PresentationController.h"

#include "Wps/WpsDiag.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

// WPS read and driven without its add-on: the open file and its deck, the page from the
// best source there is (the page counter read from WPS's window, a recent such reading, the
// slide list's scroll bar, or the page counter kept from the keys sent), and synthetic keys.

namespace {

// A reading stays usable for less than this long when a fresh one fails: at 7.9 seconds it counts,
// at 8.0 it does not.
constexpr double ocrMemorySeconds = 8.0;
// Where a click lands in the slide list at the window's left edge, so arrow keys move
// between slides, and the window position assumed when WPS gives none.
constexpr QPointF slideListOffset(3, 204);
// Together with the offset above, this puts the click at (3, 237) when the window's position is
// unknown.
constexpr QPointF defaultWindowPosition(0, 33);

namespace Key {
// These are macOS virtual key codes, which name a key's place on the keyboard, so the letter
// produced depends on the active input source.
constexpr quint16 b = 11;
constexpr quint16 space = 49;
constexpr quint16 returnKey = 36;
constexpr quint16 left = 123;
constexpr quint16 right = 124;
constexpr quint16 down = 125;
constexpr quint16 up = 126;
constexpr quint16 f5 = 96;
} // namespace Key

} // namespace

std::optional<WpsPageVision::Reading> PresentationController::wpsPageReading(qint32 pid, bool force)
{
    // Without a page reader there is no reading, and queryWpsDirect falls back on its other
    // sources.
    if (!platform.pageVision)
        return std::nullopt;
    return platform.pageVision->page(pid, force);
}

QList<QRectF> PresentationController::screenFrames() const
{
    // A supplied function takes the place of Qt here, so no hop to the main thread is needed.
    if (platform.screens)
        return platform.screens();
    QList<QRectF> frames;
    // Screens belong to the main thread; the queue may wait on it, never the other way.
    platform.main.sync([&frames] {
        for (const QScreen *screen : QGuiApplication::screens())
            frames.append(QRectF(screen->geometry()));
    });
    return frames;
}

QPointF PresentationController::pointerLocation() const
{
    if (platform.pointerLocation)
        return platform.pointerLocation();
    QPointF location;
    // The call waits for the main thread, so the captured local is filled before it is returned.
    platform.main.sync([&location] { location = QPointF(QCursor::pos()); });
    return location;
}

std::optional<PresentationController::Snapshot> PresentationController::queryWpsDirect()
{
    const auto wps = runningApp(OfficeApp::wps);
    if (!wps) {
        WpsDiag::log(QStringLiteral("queryWps: 未找到运行中的 WPS"));
        return std::nullopt;
    }
    const qint32 pid = wps->processIdentifier;
    const auto path = findOpenWpsPresentationPath(pid);
    if (!path) {
        WpsDiag::log(QStringLiteral("queryWps: 未找到打开中的演示文稿 (pid %1)").arg(pid));
        return std::nullopt;
    }
    const QFileInfo file(*path);
    WpsDiag::log(QStringLiteral("queryWps: 文稿 ") + file.fileName());

    // A missing file or an invalid date becomes nullopt, which compares equal to itself and does
    // not cause a parse on each query.
    const std::optional<QDateTime> mtime =
        file.exists() && file.lastModified().isValid() ? std::optional<QDateTime>(file.lastModified()) : std::nullopt;
    // The page counter belongs to one deck, so it restarts at 1 with a new one. Saving the same
    // file changes its time and has the same effect, until a better source gives the page.
    if (*path != wpsCachedPath || mtime != wpsCachedMtime) {
        wpsCachedPath = *path;
        wpsCachedMtime = mtime;
        wpsCachedDeck = PptxNotesParser::parseFile(*path);
        wpsFallbackPage = 1;
        wpsFallbackBlank = false;
    }

    const bool playing = isWpsFullscreenPresenting(pid);
    qint64 total = wpsTotal();
    const auto shown = wpsPageReading(pid, false);
    WpsDiag::log(QStringLiteral("queryWps: playing=") + (playing ? QStringLiteral("true") : QStringLiteral("false"))
                 + QStringLiteral(" OCR=")
                 + (shown ? QStringLiteral("%1/%2").arg(shown->page).arg(shown->total) : QStringLiteral("nil")));

    const auto recent = [&] {
        // The page must be at least 1 as well as recent, since it is copied into the counter
        // unchanged.
        return wpsOcrAt && secondsBetween(*wpsOcrAt, now()) < ocrMemorySeconds && wpsOcrPage >= 1;
    };
    if (playing) {
        // During a show the counter kept from the keys is the page.
        wpsFallbackPage = std::clamp<qint64>(wpsFallbackPage, 1, total);
    } else if (auto reading = wpsPageReading(pid, false); reading || (reading = wpsPageReading(pid, false))) {
        // Kept so that the next query can repeat this page if its own reading fails within the
        // memory time.
        wpsOcrPage = reading->page;
        wpsOcrTotal = reading->total;
        wpsOcrAt = now();
        wpsFallbackPage = std::max<qint64>(reading->page, 1);
        // A reading may lack a count; the total from wpsTotal then stands.
        if (reading->total > 0)
            total = reading->total;
        wpsFallbackBlank = false;
    } else if (recent()) {
        wpsFallbackPage = wpsOcrPage;
        if (wpsOcrTotal > 0)
            total = wpsOcrTotal;
        wpsFallbackBlank = false;
    } else if (const auto bar = wpsMainCanvasScrollBar(pid); bar && bar->maxVal >= 1) {
        // The scroll position gives only an estimated page, so it comes after both kinds of
        // counter reading.
        wpsFallbackPage = pageFromScrollBar(bar->val, bar->maxVal, bar->viewport, total).value_or(1);
        wpsFallbackBlank = false;
    } else {
        // With no source left, the counter kept from the keys is used, held within the deck: 13 of
        // 12 becomes 12.
        wpsFallbackPage = std::clamp<qint64>(wpsFallbackPage, 1, total);
    }

    Snapshot snapshot;
    snapshot.app = OfficeApp::wps;
    // The title hides a backup's long file name, while filePath keeps the real path.
    snapshot.title = wpsDisplayTitle(file.fileName());
    snapshot.page = wpsFallbackPage;
    snapshot.total = total;
    snapshot.isPlaying = playing;
    snapshot.isBlank = wpsFallbackBlank;
    snapshot.filePath = *path;
    return snapshot;
}

bool PresentationController::controlWpsDirect(const GlassesAction &action)
{
    const auto wps = runningApp(OfficeApp::wps);
    if (!wps || wps->processIdentifier < 1)
        return false;
    const qint32 pid = wps->processIdentifier;
    const bool playing = isWpsFullscreenPresenting(pid);
    const qint64 total = wpsTotal();
    if (!playing) {
        // Outside a show the user may have scrolled the slide list, so the counter is first
        // matched to it; GotoSlide works out its key presses from this number. If the bar gives no
        // page, the old counter stays.
        if (const auto bar = wpsMainCanvasScrollBar(pid))
            if (const auto page = pageFromScrollBar(bar->val, bar->maxVal, bar->viewport, total))
                wpsFallbackPage = *page;
    }

    // Keys go to whatever is frontmost once WPS has been brought forward; nothing checks
    // that WPS took them, so true means only that they were sent.
    if (action.is<GlassesAction::Next>()) {
        // On slide 12 of 12 the counter stays at 12, though the key is still sent.
        wpsFallbackPage = std::min(wpsFallbackPage + 1, total);
        wpsFallbackBlank = false;
        activateAndFocusWps(pid, playing);
        // Right moves a running show on; in the slide list Down selects the next slide.
        sendWpsKey(playing ? Key::right : Key::down, pid);
        return true;
    }
    if (action.is<GlassesAction::Prev>()) {
        wpsFallbackPage = std::max<qint64>(wpsFallbackPage - 1, 1);
        wpsFallbackBlank = false;
        activateAndFocusWps(pid, playing);
        sendWpsKey(playing ? Key::left : Key::up, pid);
        return true;
    }
    if (action.is<GlassesAction::Blank>()) {
        activateAndFocusWps(pid, playing);
        // B is a letter key and could be taken by an input method, unlike the arrows used for the
        // other moves.
        selectAsciiInputSourceOnMain();
        sleep(0.03);
        // Space is sent to leave a blank screen in a show, B otherwise. The choice rests on the
        // remembered flag, which is flipped afterwards; the screen itself is not read.
        sendWpsKey(playing && wpsFallbackBlank ? Key::space : Key::b, pid);
        wpsFallbackBlank = !wpsFallbackBlank;
        return true;
    }
    if (const auto *go = action.as<GlassesAction::GotoSlide>()) {
        const qint64 target = std::clamp<qint64>(go->page, 1, total);
        // Must be taken before the counter is overwritten on the next line, or it would be 0 and
        // no arrow key would be pressed.
        const qint64 difference = target - wpsFallbackPage;
        wpsFallbackPage = target;
        wpsFallbackBlank = false;
        activateAndFocusWps(pid, playing);
        if (playing) {
            // A running show accepts a typed slide number followed by Return, so the current page
            // does not matter here.
            for (const quint16 digit : digitKeyCodes(target))
                sendWpsKey(digit, pid);
            sendWpsKey(Key::returnKey, pid);
            return true;
        }
        // From page 5 to page 2 the difference is -3, giving three presses of Up. The total caps
        // the number of presses.
        const qint64 presses = std::min<qint64>(difference < 0 ? -difference : difference, total);
        for (qint64 press = 0; press < presses; ++press) {
            sendWpsKey(difference > 0 ? Key::down : Key::up, pid);
            sleep(0.025);
        }
        return true;
    }
    return false;
}

void PresentationController::activateAndFocusWps(qint32 pid, bool playing)
{
    if (pid < 1)
        return;
    Accessibility &accessibility = platform.accessibility;
    // Without accessibility permission WPS is only activated by script. No window is raised and no
    // click is made, so the slide list may not have the focus.
    if (!accessibility.isProcessTrusted()) {
        for (const QString &target : scriptTargets(OfficeApp::wps)) {
            if (runAppleScript(QStringLiteral("tell ") + target + QStringLiteral(" to activate")))
                break;
        }
        sleep(0.05);
        return;
    }
    QPointF position = defaultWindowPosition;
    const AccessibilityElement application = accessibility.applicationElement(pid);
    if (application) {
        // Keeps an unresponsive WPS from holding up the calls below for long.
        accessibility.setMessagingTimeout(application, 0.2);
        const auto windows = accessibility.attribute(application, QStringLiteral("AXWindows"));
        const auto *list = windows ? std::get_if<QList<AccessibilityElement>>(&*windows) : nullptr;
        // Only the first listed window is raised and used for the click; if there is none, the
        // assumed position stays.
        if (list && !list->isEmpty() && list->first()) {
            const AccessibilityElement &window = list->first();
            accessibility.performAction(window, QStringLiteral("AXRaise"));
            const auto origin = accessibility.attribute(window, QStringLiteral("AXPosition"));
            if (const auto *point = origin ? std::get_if<QPointF>(&*origin) : nullptr)
                position = *point;
        }
        accessibility.setAttribute(application, QStringLiteral("AXFrontmost"), AccessibilityValue(true));
    }
    sleep(0.04);
    // A show needs no focus in the slide list, and a click inside it could move to the next slide.
    if (playing)
        return;
    // The click lands without a check of what is under it, as WPS's window was just raised.
    const QPointF pointer = pointerLocation();
    platform.input.postLeftClick(position + slideListOffset);
    // The click moved the pointer, so it is put back where the user had it.
    platform.input.postMouseMove(pointer);
    sleep(0.04);
}

bool PresentationController::startWpsShow()
{
    const auto wps = runningApp(OfficeApp::wps);
    if (!wps)
        return false;
    // Passing false makes the focusing click happen before F5. The method's true means the key was
    // sent, not that a show began.
    activateAndFocusWps(wps->processIdentifier, false);
    sendWpsKey(Key::f5, wps->processIdentifier);
    return true;
}
