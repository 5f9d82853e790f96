// The coordinator itself: the services it owns, the launch sequence, the page-jump self-test,
// reopening and termination.
#include "AppDelegate.h"

#include "BleProtocol.h"
#include "Console/MainConsoleView.h"
#include "Glasses/SerialLookup.h"
#include "Presentation/NativeMediaControl.h"
#include "Presentation/PresenterEventTap.h"
#include "RehearsalAnalytics.h"
#include "Settings.h"
#include "Wps/WpsDiag.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

std::shared_ptr<AppDelegate> AppDelegate::create(Environment environment)
{
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(environment)));
}

AppDelegate::AppDelegate(Environment environment) : env_(std::move(environment))
{
    // Created in this order, none of them started here.
    vm_ = std::make_unique<ConsoleViewModel>(env_.settings);
    serialLookup_ = SerialLookup::create(env_.serialLookupQueue, env_.programs.adbCandidates);
    ble_ = BleCentralService::create({env_.linkQueue, env_.main, env_.settings, env_.makeCentral, serialLookup_});
    office_ = PresentationController::create({env_.main, env_.officeQueue, env_.workspace, env_.scripts,
                                              env_.accessibility, env_.input, env_.windowList,
                                              env_.windowCapture, env_.programs, env_.officeSleep,
                                              env_.pageVision, env_.homeFolder});
    WpsBridgeEnvironment bridgeEnvironment;
    bridgeEnvironment.homeFolder = env_.homeFolder;
    bridgeEnvironment.temporaryFolder = env_.temporaryFolder;
    bridgeEnvironment.programs = env_.programs;
    wpsBridge_ = WpsObjectModelBridge::create(env_.wpsBridgeMain ? *env_.wpsBridgeMain : env_.main, bridgeEnvironment);
    director_ = DirectorServer::create(env_.main, env_.director);
    relay_ = RelayClient::create(env_.main, env_.relayQueue,
                                 env_.relaySession ? env_.relaySession : RelayClient::makeSession());
    media_ = std::make_unique<NativeMediaControl>(env_.audio);
    presenterTracker_ = std::make_unique<PresenterTracker>(BleProtocol::presenterFallbackTimeout);
    rehearsal_ = std::make_unique<RehearsalAnalytics>();
}

AppDelegate::~AppDelegate()
{
    // The window shows the view model: it goes first, with the menu bar it took in.
    delete window_;
    delete appMenuBar_;
}

void AppDelegate::later(double delay, std::function<void(AppDelegate &)> work)
{
    std::erase_if(pending_, [](const TimerHandle &handle) { return !handle.isActive(); });
    pending_.push_back(env_.main.postAfter(delay, weakly(shared_from_this(), std::move(work))));
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (hasLaunched_)
        return;
    hasLaunched_ = true;

    office_->installActivationTracking();
    if (const auto frontmost = env_.workspace.frontmostApplication()) {
        if (const auto app = PresentationController::officeApp(*frontmost))
            office_->setLastActive(app);
    }
    // Its value is not looked at: an empty one counts.
    if (env_.processEnvironment.contains(QStringLiteral("QUOR_GOTO_SELFTEST")))
        later(8, [](AppDelegate &self) { self.runGotoSelfTest(); });
    buildAppMenuBar();
    buildMainWindow();
    buildStatusBarDropdown();
    wireServices();
    ble_->start();
    wpsBridge_->startListener(env_.wpsBridgePort, true);
    WpsDiag::dumpAddonRegistryOnce(env_.homeFolder);
    startSyncAndPaceLoops();
    if (!env_.settings.flag(QStringLiteral("QuorOnboardingDone")).value_or(false))
        later(0.8, [](AppDelegate &self) { self.vm_->setShowOnboarding(true); });
}

QSizeF AppDelegate::mainWindowSize(const std::optional<QSizeF> &visibleFrame)
{
    const QSizeF visible = visibleFrame.value_or(QSizeF(1440, 900));
    return {std::clamp(visible.width() * 0.44, 820.0, 1180.0), std::clamp(visible.height() * 0.9, 760.0, 1500.0)};
}

void AppDelegate::buildMainWindow()
{
    if (window_)
        return;
    auto *view = new MainConsoleView(*vm_, {env_.main, env_.settings, env_.wallClock, env_.openUrl, env_.updates});
    // Without the screen's own menu bar the application menu lives in the window, in light
    // titles on the window's dark band.
    if (appMenuBar_ && QGuiApplication::platformName() != QLatin1String("cocoa")) {
        view->layout()->setMenuBar(appMenuBar_);
        QPalette titles = appMenuBar_->palette();
        titles.setColor(QPalette::WindowText, QColor::fromRgbF(0.86f, 0.89f, 0.94f));
        titles.setColor(QPalette::ButtonText, QColor::fromRgbF(0.86f, 0.89f, 0.94f));
        appMenuBar_->setPalette(titles);
        carryKeyEquivalents(*view);
    }
    view->setWindowTitle(QStringLiteral("奎若PPT提词翻页器 v") + ConsoleViewModel::appVersion());
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.06f, 0.08f, 0.13f));
    view->setPalette(palette);
    view->setAutoFillBackground(true);

    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSizeF size =
        mainWindowSize(screen ? std::optional<QSizeF>(available.size()) : std::nullopt);
    // The window, frame and all, stays within the visible frame: where that is smaller than
    // the console's design, the console's body scrolls instead. The frame is known once the
    // window has its platform window.
    view->winId();
    const QMargins margins = view->windowHandle() ? view->windowHandle()->frameMargins() : QMargins();
    const QSize room = screen ? available.size().shrunkBy(margins) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    view->setMinimumSize(QSize(780, 660).boundedTo(room));
    view->resize(size.toSize().boundedTo(room).expandedTo(view->minimumSize()));
    if (screen) {
        QRect frame(QPoint(), view->size().grownBy(margins));
        frame.moveCenter(available.center());
        // A window taller or wider than the screen keeps its title bar and leading edge on
        // it, where it can still be moved, as the platform keeps a window's title bar.
        frame.moveTopLeft(QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())));
        view->move(frame.topLeft());
    }
    window_ = view;
    // Closing only hides the window: the object stays and is shown again.
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    showConsoleWindow();
    return true;
}

void AppDelegate::showConsoleWindow()
{
    if (!window_)
        return;
    // Ordering a miniaturized window front brings it back.
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::runGotoSelfTest()
{
    static constexpr std::pair<double, qint64> steps[] = {{0, 12}, {3.5, 30}, {7, 5}, {10.5, 39}};
    for (const auto &step : steps) {
        later(step.first, [page = step.second](AppDelegate &self) {
            self.vm_->appendLog(QStringLiteral("【自测】请求跳第 %1 页").arg(page));
            self.performGoto(page);
        });
    }
}

void AppDelegate::applicationWillTerminate()
{
    syncTimer_.cancel();
    paceTimer_.cancel();
    if (presenterTap_)
        presenterTap_->stop();
    wpsBridge_->cancelListener();
    director_->stop();
    pending_.clear();
    // No queue is left waiting on a child process: the lsof and adb runs under way end.
    office_->stop();
    serialLookup_->stop();
}
