// The process: this machine's facilities, one thread per serial queue, the coordinator, the
// event loop, and an orderly end on quit, SIGTERM, SIGINT, SIGHUP or SIGQUIT with every
// queue joined.
#include "Coordinator/AppDelegate.h"
#include "Coordinator/AppShutdown.h"

#include "AlsaAudioOutput.h"
#include "BleProtocol.h"
#include "Glasses/QtBleCentral.h"
#include "Log.h"
#include "OsascriptHost.h"
#include "QtScheduler.h"
#include "Settings.h"
#include "SystemAccessibility.h"
#include "SystemInputEvents.h"
#include "SystemWifiInfo.h"
#include "SystemWindowCapture.h"
#include "SystemWindowList.h"
#include "SystemWorkspace.h"
#include "TerminationSignals.h"
#include "Updates/UpdateCenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QSystemTrayIcon>
#include <memory>

int main(int argc, char **argv)
{
    // Before anything else: a signal from here on ends the process in order, however early.
    TerminationSignals::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorPPT"));
    QApplication::setApplicationDisplayName(QStringLiteral("奎若PPT提词翻页器"));
    QApplication::setApplicationVersion(QStringLiteral(QUOR_APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Quor"));
    // Closing the console window only hides it while the status-bar item can bring it back;
    // the coordinator decides.
    QApplication::setQuitOnLastWindowClosed(false);

    MainThreadScheduler mainThread;
    SerialQueue linkQueue(QStringLiteral("com.quor.mivodrane.ble"));
    SerialQueue serialLookupQueue(QStringLiteral("com.quor.mivodrane.serial.lookup"));
    SerialQueue officeQueue(QStringLiteral("com.quor.mivodrane.office-control"));
    SerialQueue background(QStringLiteral("com.quor.mivodrane.background"));
    SerialQueue relayQueue(QString::fromLatin1(RelayClient::queueLabel));
    SerialQueue *const queues[] = {&linkQueue, &serialLookupQueue, &officeQueue, &background, &relayQueue};

    QtSettings settings;
    SystemWorkspace workspace;
    OsascriptHost scripts;
    SystemAccessibility accessibility;
    SystemInputEvents input;
    SystemWindowList windowList;
    SystemWindowCapture windowCapture;
    AlsaAudioOutput audio;
    SystemWifiInfo wifi;

    auto delegate = AppDelegate::create({
        .main = mainThread,
        .linkQueue = linkQueue,
        .serialLookupQueue = serialLookupQueue,
        .officeQueue = officeQueue,
        .background = background,
        .relayQueue = relayQueue,
        .settings = settings,
        .workspace = workspace,
        .scripts = scripts,
        .accessibility = accessibility,
        .input = input,
        .windowList = windowList,
        .windowCapture = windowCapture,
        .audio = audio,
        .wifi = wifi,
        .makeCentral = [] { return std::make_shared<QtBleCentral>(BleProtocol::manufacturerCompanyId); },
        .relaySession = RelayClient::makeSession(),
        .director = {},
        .programs = ProgramPaths::standard(),
        .officeSleep = {},
        // The one page recognition of the process; its queue stops when the event loop ends.
        .pageVision = WpsPageVision::shared(),
        .homeFolder = QDir::homePath(),
        .temporaryFolder = QDir::tempPath(),
        .wpsBridgeMain = nullptr,
        .wpsBridgePort = WpsObjectModelBridge::preferredPort,
        .documentsFolder = {},
        .openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); },
        .wallClock = [] { return QDateTime::currentDateTime(); },
        .updates = &UpdateCenter::shared(),
        .processEnvironment = QProcessEnvironment::systemEnvironment(),
        .hasSystemTray = [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
        .quit = [] { QCoreApplication::quit(); },
    });

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate->applicationWillTerminate(); });
    mainThread.post([&delegate] { delegate->applicationDidFinishLaunching(); });
    // Taken in once launched, the signals that came meanwhile too: a quit ends what began.
    std::unique_ptr<TerminationSignals> terminationSignals;
    mainThread.post([&terminationSignals] {
        terminationSignals = std::make_unique<TerminationSignals>([](int) { QCoreApplication::quit(); });
    });

    const int status = QApplication::exec();

    // The relay's network access goes on its own queue, as that queue ends; the update
    // center's before the application object, which the network objects need on their way out.
    AppShutdown::run(
        delegate,
        [&scripts, &wifi] {
            scripts.stop();
            wifi.stop();
        },
        queues);
    UpdateCenter::endShared();
    Log::info(QStringLiteral("Log"), QStringLiteral("已退出：%1 个后台队列均已停止").arg(std::size(queues)));
    return status;
}
