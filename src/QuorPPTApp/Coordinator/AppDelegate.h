#pragma once

#include "ConsoleViewModel.h"
#include "FollowedDeck.h"
#include "Glasses/BleCentralService.h"
#include "GlassesAction.h"
#include "PageState.h"
#include "Phone/DirectorServer.h"
#include "Presentation/PresentationController.h"
#include "PresenterTracker.h"
#include "ProgramPaths.h"
#include "Relay/RelayClient.h"
#include "Scheduler.h"
#include "Wps/WpsObjectModelBridge.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class AudioOutput;
class NativeMediaControl;
class PresenterEventTap;
class QAction;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QWidget;
class RehearsalAnalytics;
class SerialLookup;
class Settings;
class UpdateCenter;
class WifiInfo;

// The one owner: creates every service, wires their callbacks in one step, runs the sync
// and pace loops on the main thread and carries every slide command from any source through
// one pipeline. Services never call one another; data flows service → callback → here →
// operation of another service. Every callback it installs holds it weakly.
class AppDelegate final : public std::enable_shared_from_this<AppDelegate>
{
public:
    // What the process hands the coordinator: its threads and this machine's facilities.
    struct Environment
    {
        Scheduler &main;
        Scheduler &linkQueue;
        Scheduler &serialLookupQueue;
        Scheduler &officeQueue;
        // For work that may take a while: a deck's notes, the Wi-Fi name.
        Scheduler &background;
        // The relay client's requests, answers and polls.
        Scheduler &relayQueue;
        Settings &settings;
        Workspace &workspace;
        ScriptHost &scripts;
        Accessibility &accessibility;
        InputEvents &input;
        WindowList &windowList;
        WindowCapture &windowCapture;
        AudioOutput &audio;
        WifiInfo &wifi;
        // Called once on the link's queue.
        std::function<std::shared_ptr<BleCentral>()> makeCentral;
        // The relay's URL loading, used on `relayQueue`; absent: this machine's.
        std::shared_ptr<RelayClient::Session> relaySession;
        // Where the phone console listens and which LAN address it publishes.
        DirectorServerEnvironment director;
        ProgramPaths programs = ProgramPaths::standard();
        // Pauses the presentation controller's queue; empty: a thread sleep.
        std::function<void(double seconds)> officeSleep;
        // Reads WPS's page counter from its window; absent: never read.
        std::shared_ptr<WpsPageVision> pageVision;
        // The user's home folder: WPS's add-on folder lives under it.
        QString homeFolder;
        QString temporaryFolder;
        // The main thread as the WPS bridge's own thread posts to it; absent: `main`.
        Scheduler *wpsBridgeMain = nullptr;
        // Where the WPS bridge listens first; 0 lets the system choose.
        quint16 wpsBridgePort = WpsObjectModelBridge::preferredPort;
        // The user's documents folder; empty: the platform's, else "Documents" in the home folder.
        QString documentsFolder;
        // Opens a link or a file with the user's default application for it.
        std::function<void(const QUrl &url)> openUrl;
        // The wall clock, for the texts and file names that show a date.
        std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTime(); };
        // The console window's update center; null: the window has none to show or ask.
        UpdateCenter *updates = nullptr;
        QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
        // Whether the desktop shows status-bar items; empty: this machine's answer.
        std::function<bool()> hasSystemTray;
        // Ends the application in order; empty: the event loop's quit.
        std::function<void()> quit;
    };

    static std::shared_ptr<AppDelegate> create(Environment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // Lifecycle (AppDelegate.cpp).
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void buildMainWindow();
    // The console window's size for the main screen's visible frame (absent: no screen).
    static QSizeF mainWindowSize(const std::optional<QSizeF> &visibleFrame);
    void buildAppMenuBar();
    void buildStatusBarDropdown();
    void runGotoSelfTest();

    // Wiring (AppDelegateWiring.cpp).
    void wireServices();
    void wireConsoleActions();
    void readNetworkFacts();
    void wireServiceEvents();
    // Creates and starts the presenter-key tap, saying in the log whether it could.
    void startPresenterTap();
    void selectTarget(const std::optional<PresentationController::OfficeApp> &app);
    void safeReset();
    void startPresentationRequest();
    void confirmStartPresentation();
    void toggleTimer();
    void resetTimer();
    void setTargetMinutes(int minutes);
    void promptRenameGlasses();

    // Sync and pace loops, deck state, notes (AppDelegateSync.cpp).
    void startSyncAndPaceLoops();
    void onSyncTick();
    void onPaceTick();
    void handleSnapshot(const std::optional<PresentationController::Snapshot> &snapshot);
    void handleWpsPage(const WpsObjectModelBridge::WpsPagePayload &payload);
    void syncViewModelState(const QString &appName, const QString &title);
    void clearCachedNotes();
    void resyncCurrentNotes(bool force);
    // Absent notes are a read that failed: the notes held stay, and they are read again later.
    void applyNotes(const PresentationController::Notes &notes, const QUuid &requestID, bool force);

    // Slide-command pipeline (AppDelegatePipeline.cpp).
    void executeManualSlideAction(const GlassesAction &action);
    void performGoto(qint64 page);
    bool issueGoto(qint64 target);
    void verifyGoto(qint64 target, int attempt, qint64 token);
    void commitGoto(qint64 page, const std::optional<QString> &appLabel, bool confirmed);
    void performBlankToggle();
    void applyBlankState(qint64 blank);
    void toggleScriptHidden();
    void forwardPresenterAction(const QString &action);

    // Glasses events and display settings (AppDelegateGlasses.cpp).
    void handleStatusChanged(bool connected, const QString &text);
    void handleChoicesChanged(QList<BleCentralService::GlassesChoice> choices);
    void syncGlassesIdentity();
    void handleGlassesAction(const GlassesAction &action);
    void handleDisplaySnapshot(const DisplaySettings &settings);
    void applyDisplay(int brightness, int fontScale);
    bool handleDisplayControl(const QString &key, qint64 value);

    // Phone and relay: the presenter snapshot and the commands (AppDelegateRemote.cpp).
    // What the presenter snapshot is made of.
    struct RemoteFacts
    {
        const ConsoleViewModel &vm;
        const PageState &state;
        bool directorReceiptAvailable = false;
        bool isPresenting = false;
        QDateTime localTime;
    };
    // The 24 keys the phone console serves as JSON.
    static QJsonObject remoteSnapshot(const RemoteFacts &facts);
    QJsonObject remoteSnapshot() const;
    // The same keys with every value as text, flags as "1" and "0", for the relay's polls.
    static RelayClient::Status remoteStatusStrings(const RemoteFacts &facts);
    RelayClient::Status remoteStatusStrings() const;
    RemoteFacts remoteFacts() const;
    // Replaces the copy the relay reads on its own queue.
    void publishRelayStatus();
    void startRelay();
    void handleRelayCommand(const QString &name, qint64 number, const QString &text);
    void handleDirectorLink(const std::optional<QUrl> &link, const std::optional<QString> &message);
    void handleDirectorNav(const QString &action, qint64 page);
    void handlePhoneCue(const QString &id, const QString &text);
    // The keys the phone console and the relay share; false for any other.
    bool handleRemoteControl(const QString &kind, qint64 value);

    // Menu actions, of the application menu and the status-bar menu (AppDelegateMenus.cpp).
    void onShowWindow();
    void onPrevSlideMenu();
    void onNextSlideMenu();
    void onToggleBlankMenu();
    void onToggleScriptMenu();
    void onResyncMenu();
    void onRescanMenu();
    void onToggleDiagMenu();
    void onStartShowMenu();
    void onShowPreflightMenu();
    void onSafeResetMenu();
    void onShowOnboardingMenu();
    void onShowScanReminderMenu();
    void onToggleTimerMenu();
    void onResetTimerMenu();
    void onExportRehearsalMenu();
    void onSelectBrightness(int tag);
    void onSelectFontScale(int tag);
    void onSelectTargetMinutes(int tag);
    void onSelectGazeOffset(int tag);
    void onToggleTiltMenu();
    void onToggleEarMenu();
    void onToggleEcoMenu();

    // Rehearsal export and network facts (AppDelegateExport.cpp).
    void exportRehearsalReport();
    // May wait for a child process up to its timeout: never called on the main thread.
    static QString currentWifiName(WifiInfo &wifi);
    static QString currentLANIP();
    // "Keynote", "PowerPoint" or "WPS": the short name in log lines and the selector.
    static QString shortLabel(PresentationController::OfficeApp app);

    // Pages from outside (the add-on, a jump request, the glasses, an application's
    // answer) beyond this are refused: they would drive loops and allocations per page.
    static constexpr qint64 maximumPage = 65535;
    static bool isPageInRange(qint64 page) { return page >= 0 && page <= maximumPage; }

    // What the console, the menus and the tests look at.
    ConsoleViewModel &vm() { return *vm_; }
    // The console window, once built.
    QWidget *window() const { return window_; }
    BleCentralService &ble() { return *ble_; }
    PresentationController &office() { return *office_; }
    WpsObjectModelBridge &wpsBridge() { return *wpsBridge_; }
    DirectorServer &director() { return *director_; }
    RelayClient &relay() { return *relay_; }
    PresenterTracker &presenterTracker() { return *presenterTracker_; }
    RehearsalAnalytics &rehearsal() { return *rehearsal_; }
    PresenterEventTap *presenterTap() { return presenterTap_.get(); }
    const PageState &currentState() const { return currentState_; }
    const QMap<qint64, QString> &cachedNotes() const { return cachedNotes_; }
    std::optional<PresentationController::OfficeApp> activeApp() const { return deck_->app; }
    bool isPresenting() const { return *isPresenting_; }
    // The glasses acknowledge phone cues.
    bool directorReceiptAvailable() const { return directorReceiptAvailable_; }
    bool isSyncing() const { return syncTimer_.isActive() && paceTimer_.isActive(); }
    // The menus, absent until built.
    QMenuBar *appMenuBar() const;
    QSystemTrayIcon *statusItem() const { return statusItem_.get(); }

private:
    explicit AppDelegate(Environment environment);

    TimePoint now() const { return env_.main.now(); }
    // Runs `work` on the main thread after `delay` seconds while the coordinator lives.
    void later(double delay, std::function<void(AppDelegate &)> work);
    bool isAddonLive() const;
    bool isShielded() const;
    void shieldFor(double duration);
    // The snapshot reads the deck followed now: same application, title, page count and file.
    bool isFollowedDeck(const PresentationController::Snapshot &snapshot) const;
    // Two files that may be one deck's: equal, either unknown, or a WPS backup, which stands
    // for the file of its name.
    static bool isSameFile(const QString &followed, const QString &read);
    // Follows another deck (none when `app` is absent). What was meant for the old one ends
    // with it: its shield, its read-backs and retries, its notes request and notes, and the
    // presenter forwards still awaiting their acknowledgement.
    void followNewDeck(std::optional<PresentationController::OfficeApp> app, const QString &title,
                       const QString &file = QString());
    // The title the statistics are kept under: the deck followed, else the one they carry.
    QString rehearsedTitle() const;
    // The deck is gone: the page state cleared and sent, the console told.
    void clearDeck();
    // Runs `work` on the main thread after `delay` seconds while the deck followed now is.
    void laterForDeck(double delay, std::function<void(AppDelegate &)> work);
    // The current page is entered when it differs from `previousPage` or is a new deck's
    // first: its page timer starts again, and during a show it counts a visit.
    void enterPage(qint64 previousPage, bool newDeck = false);
    // A jump still being read back ends: its checks and retries do nothing any more.
    void endJump();
    // A page of a deck of `total` pages as the glasses take it: none for an empty deck, never
    // past the last.
    static qint64 pageWithin(qint64 page, qint64 total);
    // The add-on read this page before it took the last command queued for it, which it may
    // still take.
    bool predatesLastAddonCommand(const WpsObjectModelBridge::WpsPagePayload &payload) const;
    QString labelOf(PresentationController::OfficeApp app) const;
    void applyTalkTimerStart();
    // Sends the display settings with the console's brightness and font scale as they stand.
    void applyCurrentDisplay();
    // Installs the relay's provider and callbacks.
    void wireRelay();
    // Installs the phone console's link and snapshot, starts it, then its commands.
    void wireDirector();
    void showConsoleWindow();
    // Whether the desktop shows status-bar items now.
    bool hasSystemTray() const;
    // Hides every window while the status-bar item can bring the console back; minimizes the
    // console while there is none.
    void hideApplication();
    void quitApplication();
    // The windows the console opens take in the menu bar's key equivalents.
    void carryKeyEquivalents(QWidget &console);
    void makeBrightnessSubmenuItem(QMenu &menu);
    void makeFontScaleSubmenuItem(QMenu &menu);
    void makeGazeOffsetSubmenuItem(QMenu &menu);
    void makeHalvoHardwareSubmenuItem(QMenu &menu);
    void makeDurationSubmenuItem(QMenu &menu);

    Environment env_;

    // The console window arrives with the console; until then it stays absent.
    QWidget *window_ = nullptr;
    // On macOS the screen's menu bar, whatever window is in front; elsewhere the console
    // window takes it in (and deletes it with itself).
    QPointer<QMenuBar> appMenuBar_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    // Lines of the status-bar menu whose titles follow the state; owned by its menu.
    QAction *statusBleMenuItem_ = nullptr;
    QAction *statusDeckMenuItem_ = nullptr;
    QAction *statusScriptMenuItem_ = nullptr;

    std::unique_ptr<ConsoleViewModel> vm_;
    std::shared_ptr<BleCentralService> ble_;
    // The link's helper, kept here too so that termination can end its adb run.
    std::shared_ptr<SerialLookup> serialLookup_;
    std::shared_ptr<PresentationController> office_;
    std::shared_ptr<WpsObjectModelBridge> wpsBridge_;
    std::shared_ptr<DirectorServer> director_;
    std::shared_ptr<RelayClient> relay_;
    std::unique_ptr<NativeMediaControl> media_;
    std::unique_ptr<PresenterTracker> presenterTracker_;
    std::unique_ptr<RehearsalAnalytics> rehearsal_;
    std::shared_ptr<PresenterEventTap> presenterTap_;

    // Never null: with no deck followed, a deck without an application.
    std::shared_ptr<FollowedDeck> deck_ = std::make_shared<FollowedDeck>();
    PageState currentState_{0, 0, 0, 0, 0, 0, false, false};
    QMap<qint64, QString> cachedNotes_;
    QString loadedWpsNotesPath_;
    // The add-on's last report said it could not read the page.
    bool wpsPageUnknown_ = false;
    bool directorReceiptAvailable_ = false;
    // Written on the main thread only; the link reads it on its own queue, through a weak
    // reference to the flag alone, so its queue never ends up owning the coordinator.
    std::shared_ptr<std::atomic<bool>> isPresenting_ = std::make_shared<std::atomic<bool>>(false);
    TimerHandle syncTimer_;
    TimerHandle paceTimer_;
    std::optional<TimePoint> lastSlideCommandAt_;
    qint64 gotoGeneration_ = 0;
    // The string form of the presenter snapshot as the relay's queue reads it: replaced whole
    // by the main thread, copied by the relay, under its own lock. The relay holds it weakly,
    // so its queue never owns the coordinator.
    struct RelayStatusCopy
    {
        std::mutex lock;
        RelayClient::Status status;
    };
    std::shared_ptr<RelayStatusCopy> relayStatusCopy_ = std::make_shared<RelayStatusCopy>();

    // Delayed work of the launch sequence and the pipeline; cancelled when the coordinator goes.
    std::vector<TimerHandle> pending_;
    bool hasLaunched_ = false;
};
