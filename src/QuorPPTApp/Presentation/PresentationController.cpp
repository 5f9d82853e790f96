/*
 * Decides which of Keynote, PowerPoint and WPS is meant, then reads, steers or starts its show.
 * Requests such as freshSnapshot, execute and jump go through onQueue, do their work there and
 * hand the result to the main loop through deliver. Inside that work, runtime and officeApp
 * recognise applications, commandTargetApp and computeActiveSnapshot choose among them, and query
 * and control branch to the routine for the chosen one. The preferred and the last active
 * application sit behind locks of their own, because queued work reads them while others may set
 * them.
 */
#include "PresentationController.h"

#include <QFileInfo>
#include <chrono>
#include <thread>

namespace {

// The last path component ("Keynote.app"), ignoring a trailing slash.
QString lastPathComponent(const QString &path)
{
    // "/Applications/Keynote.app/" becomes "Keynote.app". The size test leaves a lone "/" in
    // place, for which the result is empty; a path without any slash comes back whole, since
    // lastIndexOf then gives -1 and mid starts at 0.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// That component without its extension ("Keynote").
QString bundleNameOf(const RunningApplication &application)
{
    if (!application.bundlePath)
        return {};
    const QString component = lastPathComponent(*application.bundlePath);
    const qsizetype dot = component.lastIndexOf(u'.');
    // Only the last extension goes. A dot in first place does not count as one, so a name like
    // ".app" is kept whole and not cut to nothing.
    return dot > 0 ? component.left(dot) : component;
}

// A plain substring test that respects case: callers lower the text first, to match the lower-case
// keywords. An empty text matches none of them.
bool containsAny(const QString &text, const QStringList &keywords)
{
    for (const QString &keyword : keywords)
        if (text.contains(keyword))
            return true;
    return false;
}

// What identifies one application: the stored name, the exact bundle identifiers, and the words to
// look for when no identifier fits.
struct AppTable
{
    QString rawValue;
    QStringList bundleIdCandidates; // tried in this order
    QStringList nameKeywords;       // lower case, tried in this order
};

const AppTable &tableOf(PresentationController::OfficeApp app)
{
    // Built once and kept for the whole run, so the references handed out by bundleIdCandidates
    // and nameKeywords stay valid.
    static const std::array<AppTable, 3> tables{{
        {QStringLiteral("com.apple.iWork.Keynote"),
         {QStringLiteral("com.apple.Keynote"), QStringLiteral("com.apple.iWork.Keynote")},
         {QStringLiteral("keynote")}},
        {QStringLiteral("com.microsoft.Powerpoint"),
         {QStringLiteral("com.microsoft.Powerpoint"), QStringLiteral("com.microsoft.PowerPoint"),
          QStringLiteral("com.microsoft.powerpoint")},
         {QStringLiteral("microsoft powerpoint"), QStringLiteral("powerpoint")}},
        {QStringLiteral("com.kingsoft.wpsoffice.mac"),
         {QStringLiteral("com.kingsoft.wpsoffice.mac"), QStringLiteral("com.kingsoft.wpsoffice")},
         {QStringLiteral("wps office"), QStringLiteral("wpsoffice"), QStringLiteral("wps")}},
    }};
    // The enumerator's value is the index. A new or moved OfficeApp needs its row at the same
    // position, or one application would be recognised by the words of another.
    return tables[static_cast<size_t>(app)];
}

} // namespace

std::shared_ptr<PresentationController> PresentationController::create(Platform platform)
{
    // Shared ownership is required: onQueue calls shared_from_this and the activation observer
    // uses weak_from_this.
    return std::shared_ptr<PresentationController>(new PresentationController(std::move(platform)));
}

// Activation tracking cannot start in here, because weak_from_this is still empty during
// construction.
PresentationController::PresentationController(Platform platform) : platform(std::move(platform)) {}

QString PresentationController::rawValue(OfficeApp app)
{
    return tableOf(app).rawValue;
}

// The inverse of rawValue, with an exact comparison. The raw value is not the list of identifiers:
// "com.apple.Keynote" identifies a running Keynote but gives no value here.
std::optional<PresentationController::OfficeApp> PresentationController::officeAppFromRawValue(
    const QString &raw)
{
    for (OfficeApp app : officeApps)
        if (rawValue(app) == raw)
            return app;
    return std::nullopt;
}

const QStringList &PresentationController::bundleIdCandidates(OfficeApp app)
{
    return tableOf(app).bundleIdCandidates;
}

const QStringList &PresentationController::nameKeywords(OfficeApp app)
{
    return tableOf(app).nameKeywords;
}

// For one application the identifier is tried before the name. Missing values become empty
// strings: an empty identifier is skipped, and an empty name contains no keyword.
std::optional<PresentationController::OfficeApp> PresentationController::officeApp(
    const RunningApplication &application)
{
    const QString bundleId = application.bundleIdentifier.value_or(QString());
    const QString name = application.localizedName.value_or(QString()).toLower();
    for (OfficeApp app : officeApps) {
        if (!bundleId.isEmpty() && bundleIdCandidates(app).contains(bundleId))
            return app;
        if (containsAny(name, nameKeywords(app)))
            return app;
    }
    return std::nullopt;
}

void PresentationController::installActivationTracking()
{
    // A second call does nothing, so there is one observer at most.
    if (activationObserver)
        return;
    activationObserver = platform.workspace.observeActivations(
        [weak = weak_from_this()](const RunningApplication &application) {
            // The observer holds the controller weakly, so a subscription does not keep it alive.
            const auto self = weak.lock();
            if (!self)
                return;
            // Switching to some other application leaves the last active one as it was, which is
            // what lets a command still find its target afterwards.
            if (const auto app = officeApp(application))
                self->setLastActive(app);
        });
    // The application already in front may send no activation of its own, so it is recorded
    // directly.
    if (const auto app = frontmostOfficeApp())
        setLastActive(app);
}

std::optional<PresentationController::Runtime> PresentationController::runtime(OfficeApp app) const
{
    const QList<RunningApplication> running = platform.workspace.runningApplications();
    // Candidates form the outer loop, so their order counts more than the order of running
    // applications: a process with the first identifier wins even if one with the second is listed
    // earlier.
    for (const QString &candidate : bundleIdCandidates(app)) {
        for (const RunningApplication &application : running) {
            if (application.bundleIdentifier && *application.bundleIdentifier == candidate)
                return Runtime{candidate, application.localizedName.value_or(QString()),
                               bundleNameOf(application)};
        }
    }
    // Reached when no identifier matched. Processes that may not be activated are passed over
    // here, as a helper could carry the same words in its name.
    for (const RunningApplication &application : running) {
        if (application.activationPolicy == ActivationPolicy::prohibited)
            continue;
        const QString bundleFile =
            application.bundlePath ? lastPathComponent(*application.bundlePath) : QString();
        // The bundle's file name is added because the displayed name may be translated: "演示" with
        // "wpsoffice.app" gives "演示 wpsoffice.app", which contains "wpsoffice".
        const QString text =
            (application.localizedName.value_or(QString()) + u' ' + bundleFile).toLower();
        if (containsAny(text, nameKeywords(app)))
            return Runtime{application.bundleIdentifier, application.localizedName.value_or(QString()),
                           bundleNameOf(application)};
    }
    return std::nullopt;
}

// Goes from the match found by runtime back to the full process entry, which callers need for its
// process identifier.
std::optional<RunningApplication> PresentationController::runningApp(OfficeApp app) const
{
    const auto found = runtime(app);
    if (!found)
        return std::nullopt;
    // The list is taken anew, so an application that quit since runtime looked yields no value
    // here.
    const QList<RunningApplication> running = platform.workspace.runningApplications();
    if (found->bundleId && !found->bundleId->isEmpty()) {
        for (const RunningApplication &application : running)
            if (application.bundleIdentifier == found->bundleId)
                return application;
    }
    // Without an identifier, or when it is gone from the list, the displayed name must match
    // exactly.
    for (const RunningApplication &application : running)
        if (application.localizedName && *application.localizedName == found->appName)
            return application;
    return std::nullopt;
}

QList<PresentationController::OfficeApp> PresentationController::runningTargets() const
{
    QList<OfficeApp> targets;
    // The result follows the order of officeApps, which makes its first entry the last resort of
    // commandTargetApp.
    for (OfficeApp app : officeApps)
        if (runtime(app))
            targets.append(app);
    return targets;
}

std::optional<PresentationController::OfficeApp> PresentationController::frontmostOfficeApp() const
{
    const auto front = platform.workspace.frontmostApplication();
    return front ? officeApp(*front) : std::nullopt;
}

std::optional<PresentationController::OfficeApp> PresentationController::preferredApp() const
{
    // The value is returned as a copy, so nothing refers to the storage once the lock is released.
    std::lock_guard guard(prefLock);
    return preferredAppStorage;
}

void PresentationController::setPreferredApp(std::optional<OfficeApp> app)
{
    std::lock_guard guard(prefLock);
    preferredAppStorage = app;
}

std::optional<PresentationController::OfficeApp> PresentationController::lastActive() const
{
    std::lock_guard guard(lastActiveLock);
    return lastActiveStorage;
}

void PresentationController::setLastActive(std::optional<OfficeApp> app)
{
    std::lock_guard guard(lastActiveLock);
    lastActiveStorage = app;
}

std::optional<PresentationController::OfficeApp> PresentationController::presentingOfficeApp()
{
    // WPS is asked first, then Keynote, then PowerPoint; the first that reports a show wins even
    // when another is in front.
    if (const auto wps = runningApp(OfficeApp::wps); wps && isWpsFullscreenPresenting(wps->processIdentifier))
        return OfficeApp::wps;
    if (runtime(OfficeApp::keynote) && keynoteIsPlayingCached())
        return OfficeApp::keynote;
    const auto powerPoint = runningApp(OfficeApp::powerPoint);
    const auto front = platform.workspace.frontmostApplication();
    // For PowerPoint a show is inferred: it must be in front and its largest ordinary window must
    // exceed the area below. A window of 800 by 250 is exactly 200000 and does not count; 1280 by
    // 720 does.
    if (powerPoint && front && front->processIdentifier == powerPoint->processIdentifier) {
        const auto frame = presentingWindow(powerPoint->processIdentifier);
        if (frame && frame->width() * frame->height() > 200000.0)
            return OfficeApp::powerPoint;
    }
    return std::nullopt;
}

std::optional<QRectF> PresentationController::presentingWindow(qint32 pid)
{
    // An unavailable window list and a process without a matching window both give no value, which
    // presentingOfficeApp takes as no show.
    const auto windows = syncShareableContent();
    if (!windows)
        return std::nullopt;
    std::optional<QRectF> largest;
    for (const ShareableWindow &window : *windows) {
        // Windows on other layers are left out, so a floating panel does not pass for the
        // document.
        if (window.ownerProcessIdentifier != pid || window.layer != 0)
            continue;
        const double area = window.frame.width() * window.frame.height();
        if (!largest || area > largest->width() * largest->height())
            largest = window.frame;
    }
    return largest;
}

std::optional<QList<ShareableWindow>> PresentationController::syncShareableContent()
{
    return platform.windowCapture.shareableWindows(2.0, nullptr);
}

std::optional<PresentationController::OfficeApp> PresentationController::commandTargetApp()
{
    const auto preferred = preferredApp();
    if (const auto presenting = presentingOfficeApp())
        return presenting;
    if (const auto front = frontmostOfficeApp())
        return front;
    // Preferred and last active are memories and may name an application that has quit, so both
    // are tested for running. A presenting or frontmost one needs no such test.
    if (preferred && runtime(*preferred))
        return preferred;
    if (const auto last = lastActive(); last && runtime(*last))
        return last;
    const QList<OfficeApp> running = runningTargets();
    if (!running.isEmpty())
        return running.first();
    return std::nullopt;
}

std::optional<PresentationController::Snapshot> PresentationController::query(OfficeApp app)
{
    switch (app) {
    case OfficeApp::keynote:
        return queryKeynote();
    case OfficeApp::powerPoint:
        return queryPowerPoint();
    case OfficeApp::wps:
        break;
    }
    // Reached for WPS by the break above; a new OfficeApp needs its own case or it would be
    // treated as WPS.
    return queryWpsDirect();
}

std::optional<PresentationController::Snapshot> PresentationController::computeActiveSnapshot()
{
    const auto preferred = preferredApp();
    // A running show comes ahead of the user's choice. If it cannot be read, the search goes on
    // below.
    if (const auto presenting = presentingOfficeApp()) {
        if (auto snapshot = query(*presenting))
            return snapshot;
    }
    if (preferred) {
        // The user's choice is final: nothing else is tried.
        if (!runtime(*preferred))
            return std::nullopt;
        if (auto snapshot = query(*preferred))
            return snapshot;
        // WPS's second try reads its page counter afresh first.
        if (*preferred == OfficeApp::wps) {
            if (const auto wps = runningApp(OfficeApp::wps))
                wpsPageReading(wps->processIdentifier, true);
        }
        // The second and last try; an empty result is returned as it is, without turning to
        // another application.
        return query(*preferred);
    }
    if (const auto front = frontmostOfficeApp()) {
        if (auto snapshot = query(*front))
            return snapshot;
    }
    if (const auto last = lastActive()) {
        if (auto snapshot = query(*last))
            return snapshot;
    }
    // May ask again an application that failed above; the first one that answers is taken.
    for (OfficeApp app : officeApps) {
        if (auto snapshot = query(app))
            return snapshot;
    }
    return std::nullopt;
}

bool PresentationController::control(OfficeApp app, const GlassesAction &action)
{
    switch (app) {
    case OfficeApp::keynote:
        return controlKeynote(action);
    case OfficeApp::powerPoint:
        return controlPowerPoint(action);
    case OfficeApp::wps:
        break;
    }
    return controlWpsDirect(action);
}

void PresentationController::onQueue(std::function<void(PresentationController &)> work)
{
    // The object must be owned by a shared_ptr at this point, otherwise shared_from_this throws.
    platform.queue.post(weakly(shared_from_this(), std::move(work)));
}

template <typename Completion, typename... Values>
void PresentationController::deliver(const Completion &completion, Values... values)
{
    if (!completion)
        return;
    // Completion and values are captured by copy, since the queued work that produced them may
    // have ended before the main loop runs this.
    platform.main.post([completion, values...] { completion(values...); });
}

void PresentationController::sleep(double seconds)
{
    // A platform can supply its own waiting; otherwise the calling thread is blocked, so this
    // belongs in queued work and not on the main thread.
    if (platform.sleep) {
        platform.sleep(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void PresentationController::queryActiveSnapshot(SnapshotCompletion completion)
{
    {
        std::lock_guard guard(queryLock);
        // Overlapping calls are dropped, not queued, and the completion of a dropped call does not
        // run. A caller must not count on an answer from each call.
        if (queryInFlight)
            return;
        // Set before posting, so the time spent waiting in the queue counts as in flight too. The
        // lock is released first and not held while the query runs.
        queryInFlight = true;
    }
    onQueue([completion = std::move(completion)](PresentationController &self) {
        self.deliver(completion, self.computeActiveSnapshot());
        std::lock_guard guard(self.queryLock);
        self.queryInFlight = false;
    });
}

void PresentationController::freshSnapshot(SnapshotCompletion completion)
{
    onQueue([completion = std::move(completion)](PresentationController &self) {
        // The wait is spent only when WPS would receive the command. Unlike queryActiveSnapshot,
        // calls are not merged, so each one answers its caller.
        if (self.commandTargetApp() == OfficeApp::wps) {
            if (const auto wps = self.runningApp(OfficeApp::wps)) {
                // The recognition reads afresh in the background meanwhile.
                self.wpsPageReading(wps->processIdentifier, true);
                self.sleep(0.45);
            }
        }
        self.deliver(completion, self.computeActiveSnapshot());
    });
}

void PresentationController::execute(const GlassesAction &action, OfficeApp app,
                                     FlagCompletion completion)
{
    onQueue([action, app, completion = std::move(completion)](PresentationController &self) {
        self.deliver(completion, self.control(app, action));
    });
}

void PresentationController::jump(qint64 to, OfficeApp app, qint64 currentPage,
                                  FlagCompletion completion)
{
    onQueue([to, app, currentPage, completion = std::move(completion)](PresentationController &self) {
        // A page below 1, such as the 0 of an unknown position, is raised to 1. The value is set
        // before control runs, and jumps in other applications leave it untouched.
        if (app == OfficeApp::wps)
            self.wpsFallbackPage = std::max<qint64>(currentPage, 1);
        self.deliver(completion, self.control(app, GlassesAction::gotoSlide(to)));
    });
}

void PresentationController::readNotes(OfficeApp app, NotesCompletion completion)
{
    onQueue([app, completion = std::move(completion)](PresentationController &self) {
        // Stays default-constructed when the cached deck cannot be used, and is delivered all the
        // same, so the caller gets an answer.
        Notes notes;
        switch (app) {
        case OfficeApp::keynote:
            notes = self.readKeynoteNotes();
            break;
        case OfficeApp::powerPoint:
            notes = self.readPowerPointNotes();
            break;
        case OfficeApp::wps:
            // No file is read here: the deck is whatever the last WPS snapshot parsed. A PPTX
            // file that gave no slides was not read (WPS may be writing it).
            if (self.wpsCachedDeck.totalPages > 0 || !isPptxFile(self.wpsCachedPath))
                notes = self.wpsCachedDeck.notes;
            break;
        }
        self.deliver(completion, notes);
    });
}

void PresentationController::startPresentation(StartCompletion completion)
{
    onQueue([completion = std::move(completion)](PresentationController &self) {
        // The choice is not tested for running.
        std::optional<OfficeApp> chosen = self.lastActive();
        if (!chosen)
            chosen = self.frontmostOfficeApp();
        if (!chosen) {
            // This order is its own and not that of officeApps: with nothing last active or in
            // front, a running PowerPoint is preferred to Keynote and WPS.
            for (OfficeApp app : {OfficeApp::powerPoint, OfficeApp::keynote, OfficeApp::wps}) {
                if (self.runtime(app)) {
                    chosen = app;
                    break;
                }
            }
        }
        if (!chosen) {
            self.deliver(completion, false, QStringLiteral("没找到正在运行的演示软件"));
            // Leaves after this one answer; going on would dereference an empty choice.
            return;
        }
        bool started = false;
        switch (*chosen) {
        case OfficeApp::keynote:
            started = self.startKeynoteShow();
            break;
        case OfficeApp::powerPoint:
            started = self.startPowerPointShow();
            break;
        case OfficeApp::wps:
            started = self.startWpsShow();
            break;
        }
        if (started)
            self.deliver(completion, true, QStringLiteral("已开始放映"));
        else
            self.deliver(completion, false, QStringLiteral("没能启动放映，请在软件里点「放映」"));
    });
}

void PresentationController::stop()
{
    // Cancels through processes_ alone. Work already posted to the queue is not removed here, and
    // the preferred and last active applications are kept.
    processes_->cancel();
}
