#pragma once

#include "Accessibility.h"
#include "GlassesAction.h"
#include "InputEvents.h"
#include "PptxNotesParser.h"
#include "ProcessRunner.h"
#include "ProgramPaths.h"
#include "Scheduler.h"
#include "ScriptHost.h"
#include "WindowCapture.h"
#include "WindowList.h"
#include "Workspace.h"
#include "Wps/WpsPageVision.h"

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QRectF>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Finds, reads and drives the three presentation applications. Every script, key, click and
// read runs on the controller's serial queue, except commandTargetApp(), which runs on its
// caller's thread; completions arrive on the main thread. Four locks, never nested, guard
// what the main thread shares with the queue.
class PresentationController final : public std::enable_shared_from_this<PresentationController>
{
public:
    static constexpr const char *queueLabel = "com.quor.mivodrane.office-control";

    // In the order in which running applications are looked for.
    enum class OfficeApp { keynote, powerPoint, wps };
    static constexpr std::array<OfficeApp, 3> officeApps{OfficeApp::keynote, OfficeApp::powerPoint,
                                                        OfficeApp::wps};

    // One running instance of an application.
    struct Runtime
    {
        std::optional<QString> bundleId;
        QString appName;    // localized name, or empty
        QString bundleName; // "Keynote" for Keynote.app, or empty
        friend bool operator==(const Runtime &, const Runtime &) = default;
    };

    // One reading of the presentation application.
    struct Snapshot
    {
        OfficeApp app = OfficeApp::keynote;
        QString title;
        qint64 page = 0; // 1-based; 0 for a PowerPoint show that has ended
        qint64 total = 0;
        bool isPlaying = false;
        bool isEnded = false;
        bool isBlank = false;
        QString filePath; // WPS and PowerPoint; empty when the application does not say
        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };

    // What the controller works with. `main` takes completions and the input-source switch;
    // `queue` is the controller's own serial queue; `sleep` pauses the calling thread (a
    // thread sleep when empty). Without `pageVision` WPS's page counter is never read from
    // its window, as on systems without single-window capture. `homeFolder` holds WPS's
    // automatic backups. `screens` gives the screens' frames in points (top-left origin,
    // main screen first) and `pointerLocation` the pointer's, both read on the main thread
    // when empty.
    struct Platform
    {
        Scheduler &main;
        Scheduler &queue;
        Workspace &workspace;
        ScriptHost &scripts;
        Accessibility &accessibility;
        InputEvents &input;
        WindowList &windowList;
        WindowCapture &windowCapture;
        ProgramPaths programs = ProgramPaths::standard();
        std::function<void(double seconds)> sleep;
        std::shared_ptr<WpsPageVision> pageVision = nullptr;
        QString homeFolder = QDir::homePath();
        std::function<QList<QRectF>()> screens = {};
        std::function<QPointF()> pointerLocation = {};
    };

    // The slide list's scroll bar as WPS reports it.
    struct WpsScrollBar
    {
        AccessibilityElement bar;
        qint64 val = 0;
        qint64 maxVal = 0;
        qint64 viewport = 0;
    };

    // WPS's automatic backups, under the home folder.
    static constexpr const char *wpsBackupFolder =
        "Library/Containers/com.kingsoft.wpsoffice.mac/Data/.kingsoft/office6/data/backup";

    // The page the scroll bar's position stands for in a deck of `total` pages, or absent
    // when the bar has no range.
    static std::optional<qint64> pageFromScrollBar(qint64 val, qint64 maxVal, qint64 viewport, qint64 total);
    // The presentation files in lsof's "-Fn" output, in output order: name lines of absolute
    // paths to existing .pptx, .ppsx, .ppt or .dps files, lock and temporary files left out.
    static QStringList wpsPresentationCandidates(const QString &lsofOutput);
    // A file name as WPS's own: a backup's name cut back to the backed-up file's.
    static QString wpsDisplayTitle(const QString &fileName);
    // A .pptx or .ppsx file, whose notes the PPTX reader takes.
    static bool isPptxFile(const QString &path);

    using SnapshotCompletion = std::function<void(std::optional<Snapshot>)>;
    using FlagCompletion = std::function<void(bool)>;
    // Notes by 1-based page, or absent when they could not be read: a failed read is not a
    // deck without notes.
    using Notes = std::optional<QMap<qint64, QString>>;
    using NotesCompletion = std::function<void(Notes)>;
    using StartCompletion = std::function<void(bool, QString)>;

    // Readers of the applications' script answers. A notes list's item i is page i's notes;
    // absent without an answer, and an answer that is no list holds no notes.
    static Notes notesFromList(const std::optional<ScriptValue> &answer);
    // A state reply's fields, with its page and count read.
    struct StateReply
    {
        QStringList fields;
        qint64 page = 0;
        qint64 total = 0;
    };
    static std::optional<StateReply> readStateReply(const std::optional<ScriptValue> &answer,
                                                    qsizetype fieldCount);

    static std::shared_ptr<PresentationController> create(Platform platform);

    PresentationController(const PresentationController &) = delete;
    PresentationController &operator=(const PresentationController &) = delete;

    // The application tables.
    static QString rawValue(OfficeApp app); // the main bundle identifier
    static std::optional<OfficeApp> officeAppFromRawValue(const QString &rawValue);
    static const QStringList &bundleIdCandidates(OfficeApp app);
    static const QStringList &nameKeywords(OfficeApp app);
    // Which of the three a running application is, by bundle identifier or localized name.
    static std::optional<OfficeApp> officeApp(const RunningApplication &application);

    // Main thread, once at launch: follows activations and seeds lastActive.
    void installActivationTracking();

    // The running instance of an application, or absent. Any thread.
    std::optional<Runtime> runtime(OfficeApp app) const;
    // Whether the application's last state answer said it has no document open: its deck was
    // closed, which an absent snapshot alone cannot tell from a busy application. Any thread.
    bool saidNoDocument(OfficeApp app) const;

    // The application chosen in the console; absent = automatic.
    std::optional<OfficeApp> preferredApp() const;
    void setPreferredApp(std::optional<OfficeApp> app);
    // The presentation application activated last.
    std::optional<OfficeApp> lastActive() const;
    void setLastActive(std::optional<OfficeApp> app);

    // Where commands go. Runs on the caller's thread; on the main thread it may run the
    // Keynote playing script (at most once per 1.2 seconds) and wait up to 2 seconds for
    // the window list.
    std::optional<OfficeApp> commandTargetApp();

    // A call made while the previous one still runs is dropped: its completion never runs.
    void queryActiveSnapshot(SnapshotCompletion completion);
    void freshSnapshot(SnapshotCompletion completion);
    // Only next, prev, blank and gotoSlide do anything; the flag is the driver's success.
    void execute(const GlassesAction &action, OfficeApp app, FlagCompletion completion);
    void jump(qint64 to, OfficeApp app, qint64 currentPage, FlagCompletion completion);
    // Absent when the application did not answer, or its deck's file could not be read.
    void readNotes(OfficeApp app, NotesCompletion completion);
    void startPresentation(StartCompletion completion);

    // Ends the lsof run under way, from any thread, and refuses later ones: the application
    // is ending, and its queue must not wait on a child process.
    void stop();

private:
    explicit PresentationController(Platform platform);

    // Posts work onto the queue, holding the controller weakly.
    void onQueue(std::function<void(PresentationController &)> work);
    template <typename Completion, typename... Values>
    void deliver(const Completion &completion, Values... values);
    void sleep(double seconds);
    TimePoint now() const { return platform.queue.now(); }

    // Applications (PresentationController.cpp).
    std::optional<RunningApplication> runningApp(OfficeApp app) const;
    QList<OfficeApp> runningTargets() const;
    std::optional<OfficeApp> frontmostOfficeApp() const;
    std::optional<OfficeApp> presentingOfficeApp();
    std::optional<QRectF> presentingWindow(qint32 pid);
    std::optional<QList<ShareableWindow>> syncShareableContent();
    std::optional<Snapshot> computeActiveSnapshot();
    std::optional<Snapshot> query(OfficeApp app);
    bool control(OfficeApp app, const GlassesAction &action);

    // Scripts (PresentationControllerScripts.cpp).
    QStringList scriptTargets(OfficeApp app) const;
    std::optional<ScriptValue> runOfficeScript(OfficeApp app, int timeout, const QString &body);
    std::optional<ScriptValue> runAppleScript(const QString &source);
    // Keeps whether a state answer was the empty one of an application with no document.
    void noteStateAnswer(OfficeApp app, const std::optional<ScriptValue> &answer);

    // Keys shared by the three drivers (PresentationControllerKeys.cpp).
    void sendWpsKey(quint16 keyCode, qint32 pid);
    void selectAsciiInputSourceIfNeeded();
    void setFrontmost(qint32 pid);
    void selectAsciiInputSourceOnMain();
    static QList<quint16> digitKeyCodes(qint64 number);

    // Keynote (PresentationControllerKeynote.cpp).
    std::optional<Snapshot> queryKeynote();
    bool controlKeynote(const GlassesAction &action);
    bool toggleKeynoteBlank();
    bool keynoteIsPlayingCached();
    Notes readKeynoteNotes();
    bool startKeynoteShow();

    // PowerPoint (PresentationControllerPowerPoint.cpp).
    std::optional<Snapshot> queryPowerPoint();
    bool controlPowerPoint(const GlassesAction &action);
    bool powerPointJump(qint64 page);
    bool powerPointBlack();
    Notes readPowerPointNotes();
    std::optional<QString> powerPointPresentationFile();
    bool startPowerPointShow();

    // WPS (PresentationControllerWps*.cpp). isWpsFullscreenPresenting also runs on the
    // caller's thread of commandTargetApp(), so it touches no field.
    std::optional<Snapshot> queryWpsDirect();
    bool controlWpsDirect(const GlassesAction &action);
    bool isWpsFullscreenPresenting(qint32 pid);
    // Brings WPS forward and starts its show.
    bool startWpsShow();
    void activateAndFocusWps(qint32 pid, bool playing);
    std::optional<QString> findOpenWpsPresentationPath(qint32 pid);
    std::optional<QString> resolveNewerWpsAutoBackup(const QString &path) const;
    std::optional<WpsScrollBar> wpsMainCanvasScrollBar(qint32 pid);
    // The last page read from WPS's window, when there is page recognition; may start a read.
    std::optional<WpsPageVision::Reading> wpsPageReading(qint32 pid, bool force);
    qint64 wpsTotal() const { return std::max<qint64>(wpsCachedDeck.totalPages, 1); }
    QList<QRectF> screenFrames() const;
    QPointF pointerLocation() const;

    Platform platform;
    // One bit per application: its last state answer said "no document".
    std::atomic<unsigned> noDocumentApps_{0};
    const std::shared_ptr<ProcessCancellation> processes_ = std::make_shared<ProcessCancellation>();

    mutable std::mutex prefLock;
    std::optional<OfficeApp> preferredAppStorage;
    std::mutex queryLock;
    bool queryInFlight = false;

    // Driver state: touched on the queue only.
    QString wpsCachedPath;
    std::optional<QDateTime> wpsCachedMtime; // absent: the distant past
    std::optional<TimePoint> lastWpsLsofAt;  // absent: the distant past
    AccessibilityElement cachedWpsScrollBar;
    double cachedWpsViewport = 0;
    qint32 cachedWpsScrollPid = 0;
    PptxNotesParser::ParsedDeck wpsCachedDeck;
    QString pptCachedPath;
    std::optional<QDateTime> pptCachedMtime; // absent: the distant past
    PptxNotesParser::ParsedDeck pptCachedDeck;
    qint64 wpsFallbackPage = 1;
    bool wpsFallbackBlank = false;
    qint64 wpsOcrPage = 0;
    qint64 wpsOcrTotal = 0;
    std::optional<TimePoint> wpsOcrAt; // absent: the distant past
    bool keynoteFallbackBlank = false;

    std::optional<OfficeApp> lastActiveStorage;
    mutable std::mutex lastActiveLock;
    std::optional<Workspace::ObserverToken> activationObserver;

    // Read and written on both threads, so under a lock of its own (never held across
    // the script that refreshes it).
    struct KeynotePlaying
    {
        bool isPlaying = false;
        std::optional<TimePoint> at; // absent: the distant past
    };
    KeynotePlaying keynotePlayingCache;
    std::mutex keynotePlayingLock;
};
