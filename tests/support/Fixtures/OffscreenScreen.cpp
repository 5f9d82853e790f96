/*
 * Resizes and rescales the offscreen platform's first screen through function pointers looked up
 * by name in Qt's platform native interface. The constructor saves the whole configuration, edits
 * a copy and applies it; the destructor applies the saved one again. Both need a living
 * QGuiApplication.
 */
#include "OffscreenScreen.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>

namespace {

// The offscreen platform takes its screens as a JSON configuration, read and replaced
// through its native interface.
using GetConfiguration = QJsonObject (*)(QPlatformNativeInterface *);
using SetConfiguration = void (*)(const QJsonObject &, QPlatformNativeInterface *);

QPlatformNativeInterface *platform()
{
    return QGuiApplication::platformNativeInterface();
}

// Null when there is no native interface or the platform does not know the name, so callers test
// the result before calling it.
template <typename Function>
Function resource(const char *name)
{
    QPlatformNativeInterface *native = platform();
    return native ? reinterpret_cast<Function>(native->nativeResourceForIntegration(name)) : nullptr;
}

void apply(const QJsonObject &configuration)
{
    if (const auto set = resource<SetConfiguration>("setConfiguration"))
        set(configuration, platform());
    // The platform reports the change as window-system events.
    QGuiApplication::processEvents();
}

} // namespace

OffscreenScreen::OffscreenScreen(QSize pixels, double scale)
{
    const auto get = resource<GetConfiguration>("configuration");
    if (!get) {
        ADD_FAILURE() << "the platform (" << qPrintable(QGuiApplication::platformName())
                      << ") cannot be given screens; run on the offscreen platform";
        // before_ stays empty on this path, which tells the destructor that there is nothing to
        // put back.
        return;
    }
    before_ = get(platform());
    QJsonArray screens = before_.value(QStringLiteral("screens")).toArray();
    // Starting from the existing entry keeps the screen's other keys as they were.
    QJsonObject screen = screens.isEmpty() ? QJsonObject() : screens.first().toObject();
    screen.insert(QStringLiteral("x"), 0);
    screen.insert(QStringLiteral("y"), 0);
    screen.insert(QStringLiteral("width"), pixels.width());
    screen.insert(QStringLiteral("height"), pixels.height());
    // Scaled as a display set to 150 % is: from its dots per inch over the platform's 96.
    screen.insert(QStringLiteral("logicalDpi"), qRound(96 * scale));
    // The ratio of the two values is the scale: 1.5 gives 144 over 96.
    screen.insert(QStringLiteral("logicalBaseDpi"), 96);
    if (screens.isEmpty())
        screens.append(screen);
    else
        screens.replace(0, screen);
    QJsonObject configuration = before_;
    configuration.insert(QStringLiteral("screens"), screens);
    apply(configuration);
    // Screen geometry is in logical pixels: 1920x1080 at scale 1.5 must show up as 1280x720.
    const QScreen *primary = QGuiApplication::primaryScreen();
    EXPECT_TRUE(primary && primary->geometry().size() == (QSizeF(pixels) / scale).toSize())
        << "the screen did not take its new size";
}

OffscreenScreen::~OffscreenScreen()
{
    if (!before_.isEmpty())
        apply(before_);
}
