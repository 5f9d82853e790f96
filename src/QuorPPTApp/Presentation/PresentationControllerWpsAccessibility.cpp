/*
 * Judges whether WPS is presenting and where its slide list is scrolled. Small helpers unwrap
 * attribute values and turn absent or wrongly typed ones into empty results, so a tree walk simply
 * finds nothing. isWpsFullscreenPresenting tries the menu marks first and window sizes second.
 * wpsMainCanvasScrollBar finds the bar by a recursive search and caches it with its process id,
 * and pageFromScrollBar turns its numbers into a page without touching any state.
 */
#include "PresentationController.h"

#include "TextRules.h"

#include <cmath>

// WPS read through its accessibility tree and the window list: whether a show runs, and
// the slide list's scroll bar.

namespace {

// In seconds. Each attribute read is a call into WPS, and a search makes many of them.
constexpr double wpsMessagingTimeout = 0.2;

// An absent value and one of another type look the same to the caller, so reads can be chained
// with value_or.
template <typename T>
std::optional<T> valueAs(const std::optional<AccessibilityValue> &value)
{
    if (!value)
        return std::nullopt;
    if (const T *held = std::get_if<T>(&*value))
        return *held;
    return std::nullopt;
}

AccessibilityElement elementOf(const std::optional<AccessibilityValue> &value)
{
    return valueAs<AccessibilityElement>(value).value_or(nullptr);
}

QList<AccessibilityElement> elementsOf(const std::optional<AccessibilityValue> &value)
{
    // An empty list on failure lets the callers loop without a check of their own.
    return valueAs<QList<AccessibilityElement>>(value).value_or(QList<AccessibilityElement>());
}

// A value rendered as text and read as a decimal integer: integers and whole numbers read
// as themselves, a text as its digits; flags, fractions, points and elements do not read.
std::optional<qint64> integerOf(const std::optional<AccessibilityValue> &value)
{
    if (!value)
        return std::nullopt;
    if (const auto *integer = std::get_if<qint64>(&*value))
        return *integer;
    if (const auto *real = std::get_if<double>(&*value)) {
        // The finite test and the limit keep the cast within range. Doubles hold whole numbers
        // exactly up to about 9.007e15, so below 9.0e15 nothing is lost: 12.0 reads as 12, and
        // 12.5 does not read.
        if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 9.0e15)
            return static_cast<qint64>(*real);
        return std::nullopt;
    }
    if (const auto *text = std::get_if<QString>(&*value))
        return TextRules::decimalInteger(*text);
    return std::nullopt;
}

// What one search found; x is kept so that later candidates can be compared by position.
struct ScrollBarCandidate
{
    AccessibilityElement bar;
    qint64 val = 0;
    qint64 maxVal = 0;
    double viewport = 0;
    double x = 0;
};

// Looks for the slide list's scroll bar inside windows, groups and split groups, at most
// five levels down: tall, narrow and with a range; the right-most one found wins.
void scan(Accessibility &accessibility, const AccessibilityElement &element, int depth,
          std::optional<ScrollBarCandidate> &best)
{
    if (depth > 5)
        return;
    const QString role = valueAs<QString>(accessibility.attribute(element, QStringLiteral("AXRole"))).value_or(QString());
    // Elements with other roles are not searched, which keeps the number of calls down.
    if (role == QLatin1String("AXWindow") || role == QLatin1String("AXGroup") || role == QLatin1String("AXSplitGroup")) {
        for (const AccessibilityElement &child : elementsOf(accessibility.attribute(element, QStringLiteral("AXChildren"))))
            scan(accessibility, child, depth + 1, best);
        return;
    }
    if (role != QLatin1String("AXScrollBar"))
        return;
    const QPointF position =
        valueAs<QPointF>(accessibility.attribute(element, QStringLiteral("AXPosition"))).value_or(QPointF());
    const QSizeF size = valueAs<QSizeF>(accessibility.attribute(element, QStringLiteral("AXSize"))).value_or(QSizeF());
    const qint64 val = integerOf(accessibility.attribute(element, QStringLiteral("AXValue"))).value_or(0);
    // A missing maximum becomes 0 and fails the range test below.
    const qint64 maxVal = integerOf(accessibility.attribute(element, QStringLiteral("AXMaxValue"))).value_or(0);
    double viewport = 0;
    // The parent's height is taken as the visible part of the list; without a parent it is 0.
    if (const AccessibilityElement parent = elementOf(accessibility.attribute(element, QStringLiteral("AXParent"))))
        viewport = valueAs<QSizeF>(accessibility.attribute(parent, QStringLiteral("AXSize"))).value_or(QSizeF()).height();
    // A bar 15 wide and 700 high with a maximum of 900 passes; a horizontal one of 700 by 15 does
    // not.
    if (!(size.height() > 300.0 && size.width() < 40.0 && maxVal >= 1))
        return;
    // With equal x the first one found stays.
    if (!best || position.x() > best->x)
        best = ScrollBarCandidate{element, val, maxVal, viewport, position.x()};
}

} // namespace

bool PresentationController::isWpsFullscreenPresenting(qint32 pid)
{
    Accessibility &accessibility = platform.accessibility;
    if (accessibility.isProcessTrusted()) {
        // A checked reading or show mode in the View menu.
        static const QStringList showModes{QStringLiteral("阅读视图"), QStringLiteral("幻灯片放映"),
                                           QStringLiteral("演讲者视图")};
        if (const AccessibilityElement application = accessibility.applicationElement(pid)) {
            accessibility.setMessagingTimeout(application, wpsMessagingTimeout);
            const AccessibilityElement menuBar = elementOf(accessibility.attribute(application, QStringLiteral("AXMenuBar")));
            for (const AccessibilityElement &item : elementsOf(accessibility.attribute(menuBar, QStringLiteral("AXChildren")))) {
                // The titles are matched in Chinese, so with menus in another language this finds
                // nothing and the window test below decides.
                if (valueAs<QString>(accessibility.attribute(item, QStringLiteral("AXTitle"))) != QStringLiteral("视图"))
                    continue;
                for (const AccessibilityElement &menu : elementsOf(accessibility.attribute(item, QStringLiteral("AXChildren")))) {
                    for (const AccessibilityElement &entry :
                         elementsOf(accessibility.attribute(menu, QStringLiteral("AXChildren")))) {
                        const auto title = valueAs<QString>(accessibility.attribute(entry, QStringLiteral("AXTitle")));
                        const auto mark =
                            valueAs<QString>(accessibility.attribute(entry, QStringLiteral("AXMenuItemMarkChar")));
                        // A menu entry has a mark character while it is checked; the title alone
                        // only shows that the mode exists.
                        if (title && showModes.contains(*title) && mark && !mark->isEmpty())
                            return true;
                    }
                }
            }
        }
    }
    // Otherwise a window of WPS that covers a whole screen.
    QList<QRectF> screens;
    for (const OnScreenWindow &window : platform.windowList.onScreenWindows()) {
        if (window.ownerProcessIdentifier != pid || !window.bounds)
            continue;
        // Fetched when the first window of this process turns up, as screenFrames may have to wait
        // for the main thread.
        if (screens.isEmpty())
            screens = screenFrames();
        for (const QRectF &screen : screens) {
            // The 1.5 percent allowance accepts nearly full windows: on a screen of 1440 by 900,
            // at least 1418.4 by 886.5. Only sizes are compared, not positions.
            if (screen.width() * 0.985 <= window.bounds->width() && screen.height() * 0.985 <= window.bounds->height())
                return true;
        }
    }
    return false;
}

std::optional<PresentationController::WpsScrollBar> PresentationController::wpsMainCanvasScrollBar(qint32 pid)
{
    Accessibility &accessibility = platform.accessibility;
    if (!accessibility.isProcessTrusted())
        return std::nullopt;
    // A bar found earlier for the same process saves the whole search, as long as it still answers
    // with a range above 0.
    if (cachedWpsScrollPid == pid && cachedWpsScrollBar) {
        const auto value = accessibility.attribute(cachedWpsScrollBar, QStringLiteral("AXValue"));
        const auto maximum = accessibility.attribute(cachedWpsScrollBar, QStringLiteral("AXMaxValue"));
        if (value && maximum) {
            const qint64 maxVal = integerOf(maximum).value_or(0);
            if (maxVal > 0)
                return WpsScrollBar{cachedWpsScrollBar, integerOf(value).value_or(0), maxVal,
                                    static_cast<qint64>(cachedWpsViewport)};
        }
        // The cached element no longer gives usable numbers, for instance after its window closed,
        // so it is dropped and searched for again.
        cachedWpsScrollBar.reset();
    }
    const AccessibilityElement application = accessibility.applicationElement(pid);
    if (!application)
        return std::nullopt;
    accessibility.setMessagingTimeout(application, wpsMessagingTimeout);
    std::optional<ScrollBarCandidate> best;
    for (const AccessibilityElement &window : elementsOf(accessibility.attribute(application, QStringLiteral("AXWindows"))))
        scan(accessibility, window, 0, best);
    if (!best)
        return std::nullopt;
    // Set on the bar itself too, because later calls read the cached bar directly.
    accessibility.setMessagingTimeout(best->bar, wpsMessagingTimeout);
    cachedWpsScrollBar = best->bar;
    cachedWpsScrollPid = pid;
    // The height is stored at search time and reused with the cached bar, whereas value and
    // maximum are read afresh.
    cachedWpsViewport = best->viewport;
    return WpsScrollBar{best->bar, best->val, best->maxVal, static_cast<qint64>(best->viewport)};
}

std::optional<qint64> PresentationController::pageFromScrollBar(qint64 val, qint64 maxVal, qint64 viewport,
                                                                qint64 total)
{
    if (maxVal < 1)
        return std::nullopt;
    total = std::max<qint64>(total, 1);
    // The maximum is the scroll offset at the end, with one viewport still showing, so the full
    // length is their sum. With maximum 900, viewport 300 and 12 slides, a page takes 100.
    const double perPage = (static_cast<double>(maxVal) + static_cast<double>(std::max<qint64>(viewport, 0)))
                           / static_cast<double>(total);
    // A range this small cannot tell the slides apart, so the first page is given.
    if (perPage <= 1.0)
        return 1;
    // std::round takes halves away from zero.
    const double page = std::round(static_cast<double>(val) / perPage) + 1.0;
    // Continuing with 100 per page, a value of 250 gives 2.5, rounded to 3, plus 1: page 4. The
    // clamp brings a value of 5000, page 51, down to 12.
    return static_cast<qint64>(std::clamp(page, 1.0, static_cast<double>(total)));
}
