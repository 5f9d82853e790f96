// The sync and pace loops: follow the presentation application and the WPS add-on, keep the
// console and the glasses in step, and reload the notes when the deck changes.
#include "AppDelegate.h"

#include "BleProtocol.h"
#include "PptxNotesParser.h"
#include "RehearsalAnalytics.h"
#include "TextRules.h"

#include <QAction>
#include <QFileInfo>
#include <QSystemTrayIcon>

namespace {

const QString wpsLabel = QStringLiteral("WPS Office");
const QString noDeckTitle = QStringLiteral("打开 Keynote、PowerPoint 或 WPS 自动接管");

// While the add-on may still take the last command (its time in the slot, and one report
// after it), a report read before it took that command shows the page before it.
constexpr double addonCommandWait = WpsObjectModelBridge::commandLifetime + 0.5;

QString firstNonEmptyLine(const QString &notes)
{
    // Notes that are empty or hold nothing but white space give no lines, hence the check before
    // front().
    const QStringList lines = TextRules::nonEmptyLines(TextRules::trimmed(notes));
    return lines.isEmpty() ? QString() : lines.front();
}

} // namespace

void AppDelegate::startSyncAndPaceLoops()
{
    syncTimer_ = env_.main.repeat(0.4, weakly(shared_from_this(), [](AppDelegate &self) { self.onSyncTick(); }));
    // The interval is part of the arithmetic: onPaceTick adds one second per call, so a different
    // period here would make the talk timer run fast or slow.
    paceTimer_ = env_.main.repeat(1.0, weakly(shared_from_this(), [](AppDelegate &self) { self.onPaceTick(); }));
}

void AppDelegate::onSyncTick()
{
    for (const PresenterTracker::PendingCommand &overdue : presenterTracker_->drainExpired(now())) {
        vm_->appendLog(QStringLiteral("翻页笔回执超时 (750ms)，本地兜底执行 ") + overdue.action);
        executeManualSlideAction(overdue.action == QLatin1String("next") ? GlassesAction::next()
                                                                         : GlassesAction::prev());
    }
    if (deck_->notesRetry && now() >= deck_->notesRetry->at && !deck_->notesRequest)
        resyncCurrentNotes(deck_->notesRetry->force);
    // While the add-on reports, its pages are the truth and nobody asks the application.
    if (!isAddonLive()) {
        office_->queryActiveSnapshot(weakly(shared_from_this(), [](AppDelegate &self, const auto &snapshot) {
            self.handleSnapshot(snapshot);
        }));
    }
    publishRelayStatus();
}

// Advances the talk and page clocks while the timer runs. The status is published in either case,
// since its wall clock moves on without the timer.
void AppDelegate::onPaceTick()
{
    if (vm_->timerRunning()) {
        vm_->setElapsedSeconds(vm_->elapsedSeconds() + 1);
        vm_->setPageElapsedSeconds(vm_->pageElapsedSeconds() + 1);
        // Page 0 stands for no page, so time spent there is not counted for the rehearsal.
        if (currentState_.page > 0)
            rehearsal_->recordTick(currentState_.page, currentState_.total);
    }
    publishRelayStatus();
}

void AppDelegate::handleSnapshot(const std::optional<PresentationController::Snapshot> &answer)
{
    // An application's numbers beyond any real deck would drive loops per page: not a deck.
    if (answer && (!isPageInRange(answer->page) || !isPageInRange(answer->total)))
        return;
    if (!answer) {
        if (currentState_.total <= 0)
            return;
        // An application that still runs but misses a few ticks is busy, not closed: its deck
        // stays as it was for the grace. One that quit, or says it has no document, has no
        // deck at once.
        if (deck_->app && office_->runtime(*deck_->app) && !office_->saidNoDocument(*deck_->app)) {
            if (!deck_->unansweredSince)
                deck_->unansweredSince = now();
            if (now() - *deck_->unansweredSince < seconds(FollowedDeck::unansweredGrace))
                return;
        }
        clearDeck();
        return;
    }

    const PresentationController::Snapshot &snapshot = *answer;
    const bool deckChanged = !isFollowedDeck(snapshot);
    const qint64 previousPage = currentState_.page;
    if (deckChanged) {
        followNewDeck(snapshot.app, snapshot.title, snapshot.filePath);
    } else {
        deck_->unansweredSince.reset();
        if (deck_->file.isEmpty())
            deck_->file = snapshot.filePath;
    }
    *isPresenting_ = snapshot.isPlaying;
    if (deckChanged && snapshot.total > 0)
        rehearsal_->reset(snapshot.title, snapshot.total, vm_->targetMinutes());
    else
        rehearsal_->configure(snapshot.title, snapshot.total, vm_->targetMinutes());
    if (snapshot.isPlaying && !vm_->timerRunning())
        applyTalkTimerStart();
    if (!isShielded())
        currentState_.page = pageWithin(snapshot.page, snapshot.total);
    enterPage(previousPage, deckChanged);
    currentState_.total = snapshot.total;
    currentState_.isEnded = snapshot.isEnded;
    currentState_.blank = snapshot.isBlank ? 1 : 0;
    syncViewModelState(labelOf(snapshot.app), snapshot.title);
    ble_->sendPageState(currentState_, false);
    if (deckChanged)
        resyncCurrentNotes(true);
}

void AppDelegate::handleWpsPage(const WpsObjectModelBridge::WpsPagePayload &payload)
{
    // The add-on cannot read WPS's page: until it can again, the application is asked.
    wpsPageUnknown_ = payload.isPageUnknown();
    if (wpsPageUnknown_)
        return;
    if (!isPageInRange(payload.current) || !isPageInRange(payload.total))
        return;
    // Like the page shield, for the add-on: what it read before it ran our command is past.
    if (predatesLastAddonCommand(payload))
        return;
    const qint64 previousPage = currentState_.page;
    const QString title = payload.file.isEmpty() ? QStringLiteral("WPS 演示") : QFileInfo(payload.file).fileName();
    const bool deckChanged = deck_->app != PresentationController::OfficeApp::wps || deck_->title != title
                             || !isSameFile(deck_->file, payload.file);
    if (deckChanged) {
        followNewDeck(PresentationController::OfficeApp::wps, title, payload.file);
        loadedWpsNotesPath_ = payload.file;
    } else {
        deck_->unansweredSince.reset();
        if (deck_->file.isEmpty())
            deck_->file = payload.file;
    }
    // The statistics start again with the deck, by the same rule as its notes.
    if (deckChanged && payload.total > 0)
        rehearsal_->reset(title, payload.total, vm_->targetMinutes());
    else
        rehearsal_->configure(title, payload.total, vm_->targetMinutes());
    *isPresenting_ = payload.mode == QLatin1String("slideshow");
    if (*isPresenting_ && !vm_->timerRunning())
        applyTalkTimerStart();
    // The add-on reads WPS's own object model: its page is taken whole, shield or not.
    currentState_ = PageState(pageWithin(payload.current, payload.total), payload.total, 0, 0, payload.blank,
                              currentState_.scriptHidden, false, payload.mode == QLatin1String("ended"));
    enterPage(previousPage, deckChanged);
    syncViewModelState(wpsLabel, title);
    ble_->sendPageState(currentState_, false);
    if (deckChanged)
        resyncCurrentNotes(false);
}

bool AppDelegate::predatesLastAddonCommand(const WpsObjectModelBridge::WpsPagePayload &payload) const
{
    if (!payload.commandSequence || *payload.commandSequence >= wpsBridge_->lastCommandSequence())
        return false;
    // A command the add-on can no longer take is not waited for: its reports are the page.
    const auto queued = wpsBridge_->lastCommandQueuedAt();
    return queued && secondsBetween(*queued, now()) < addonCommandWait;
}

// Copies the state to the console and the tray. Callers must have updated currentState_, the
// presenting flag and the notes cache first, as the rest is derived from these.
void AppDelegate::syncViewModelState(const QString &appName, const QString &title)
{
    vm_->setActiveAppName(appName);
    vm_->setDocumentTitle(title);
    vm_->setCurrentPage(currentState_.page);
    vm_->setTotalPages(currentState_.total);
    vm_->setIsPresenting(*isPresenting_);
    vm_->setIsBlank(currentState_.blank == 1);
    vm_->setIsEnded(currentState_.isEnded);
    vm_->setScriptHidden(currentState_.scriptHidden == 1);
    vm_->setCurrentNoteText(cachedNotes_.value(currentState_.page));
    // On the last page, say 20 of 20, the lookup of page 21 finds nothing and yields an empty cue.
    vm_->setNextSlideCueText(firstNonEmptyLine(cachedNotes_.value(currentState_.page + 1)));

    const bool hasDeck = currentState_.total >= 1;
    const QString pages = QStringLiteral("%1/%2").arg(currentState_.page).arg(currentState_.total);
    // The tray item and the menu entries may be absent, so each is tested before use.
    if (statusItem_)
        statusItem_->setToolTip(hasDeck ? QStringLiteral("奎若 ") + pages : QStringLiteral("奎若PPT"));
    if (statusDeckMenuItem_) {
        const QString line = hasDeck ? appName + QStringLiteral(" · 第 ") + pages + QStringLiteral(" 页")
                                     : QStringLiteral("演示：等待连接");
        // A single "&" in an action's text marks a keyboard mnemonic and would vanish from the
        // title; doubled, it is shown as itself.
        statusDeckMenuItem_->setText(QString(line).replace(u'&', QStringLiteral("&&")));
    }
    // The entry names what a click will do, so it reads "show" while the script is hidden.
    if (statusScriptMenuItem_)
        statusScriptMenuItem_->setText(vm_->scriptHidden() ? QStringLiteral("显示眼镜讲稿")
                                                           : QStringLiteral("隐藏眼镜讲稿"));
}

// Dropping the request as well makes an answer still in flight fail the check in applyNotes, so
// notes of the old deck cannot fill the emptied cache.
void AppDelegate::clearCachedNotes()
{
    deck_->notesRequest.reset();
    cachedNotes_.clear();
    loadedWpsNotesPath_.clear();
    vm_->setNotesSyncedCount(0);
}

void AppDelegate::resyncCurrentNotes(bool force)
{
    if (!deck_->app || currentState_.total < 1)
        return;
    // A newer request replaces the one in flight, or one to be made again after a failure,
    // but never makes a forced one unforced.
    const bool forced = force || (deck_->notesRequest && deck_->notesRequest->force)
                        || (deck_->notesRetry && deck_->notesRetry->force);
    const QUuid requestID = QUuid::createUuid();
    deck_->notesRequest = FollowedDeck::NotesRequest{requestID, forced};
    const auto deliver = weakly(shared_from_this(), [requestID, forced](AppDelegate &self, const auto &notes) {
        self.applyNotes(notes, requestID, forced);
    });
    if (*deck_->app == PresentationController::OfficeApp::wps && PresentationController::isPptxFile(loadedWpsNotesPath_)) {
        // WPS says nothing of its notes: read them from the file it has open. A file that
        // gives no slides was not read (WPS may be writing it), which is not a deck without notes.
        env_.background.post([path = loadedWpsNotesPath_, deliver, &main = env_.main] {
            PptxNotesParser::ParsedDeck deck = PptxNotesParser::parseFile(path);
            PresentationController::Notes notes;
            if (deck.totalPages > 0)
                notes = std::move(deck.notes);
            main.post([deliver, notes = std::move(notes)] { deliver(notes); });
        });
        return;
    }
    office_->readNotes(*deck_->app, deliver);
}

void AppDelegate::applyNotes(const PresentationController::Notes &notes, const QUuid &requestID, bool force)
{
    if (!deck_->notesRequest || requestID != deck_->notesRequest->id || currentState_.total <= 0)
        return;
    deck_->notesRequest.reset();
    if (!notes) {
        // The console and the glasses keep what they have; a later tick reads again.
        const double delay = deck_->notesRetry
                                 ? std::min(deck_->notesRetry->delay * 2, FollowedDeck::longestNotesRetryDelay)
                                 : FollowedDeck::firstNotesRetryDelay;
        deck_->notesRetry = FollowedDeck::NotesRetry{now() + seconds(delay), delay, force};
        vm_->appendLog(QStringLiteral("没读到 %1 的讲稿，先保留现有讲稿，%2 秒后再读")
                           .arg(deck_->app ? shortLabel(*deck_->app) : QString())
                           .arg(delay));
        return;
    }
    deck_->notesRetry.reset();
    cachedNotes_ = *notes;
    vm_->setNotesSyncedCount(static_cast<int>(std::count_if(
        notes->cbegin(), notes->cend(), [](const QString &text) { return !TextRules::trimmed(text).isEmpty(); })));
    syncViewModelState(vm_->activeAppName(), vm_->documentTitle());
    ble_->syncScripts(currentState_.total, cachedNotes_, currentState_.page, force);
}

bool AppDelegate::isFollowedDeck(const PresentationController::Snapshot &snapshot) const
{
    return deck_->app == snapshot.app && deck_->title == snapshot.title && currentState_.total == snapshot.total
           && isSameFile(deck_->file, snapshot.filePath);
}

bool AppDelegate::isSameFile(const QString &followed, const QString &read)
{
    if (followed.isEmpty() || read.isEmpty() || followed == read)
        return true;
    // WPS may be read from a newer automatic backup of its file, or may not.
    const auto isWpsBackup = [](const QString &path) {
        const QString name = QFileInfo(path).fileName();
        return PresentationController::wpsDisplayTitle(name) != name;
    };
    return isWpsBackup(followed) || isWpsBackup(read);
}

void AppDelegate::followNewDeck(std::optional<PresentationController::OfficeApp> app, const QString &title,
                                const QString &file)
{
    // The old deck goes with its timers; whatever still holds it weakly finds it gone.
    deck_ = std::make_shared<FollowedDeck>();
    deck_->app = app;
    deck_->title = title;
    deck_->file = file;
    // Forwards not yet acknowledged were meant for a page of the old deck.
    presenterTracker_->clearAll();
    clearCachedNotes();
}

void AppDelegate::clearDeck()
{
    followNewDeck(std::nullopt, QString());
    *isPresenting_ = false;
    // The hidden-script choice is carried over because it does not belong to the deck. The talk
    // timer is not touched here.
    currentState_ = PageState(0, 0, 0, 0, 0, currentState_.scriptHidden, false, false);
    const QString target = vm_->targetAppLabel();
    // Compared with the very text selectTarget stores for automatic control, so the two strings
    // must be changed together.
    if (target == QStringLiteral("自动"))
        syncViewModelState(QStringLiteral("未连接演示"), noDeckTitle);
    else
        syncViewModelState(target, target + QStringLiteral(" 没打开，或里面没有演示文件"));
    ble_->sendPageState(currentState_, false);
}

QString AppDelegate::rehearsedTitle() const
{
    // Not the console's title: with no deck it is guidance, not the deck that was rehearsed.
    return deck_->app ? deck_->title : rehearsal_->deckTitle();
}

qint64 AppDelegate::pageWithin(qint64 page, qint64 total)
{
    return total < 1 ? 0 : std::min(page, total);
}

void AppDelegate::enterPage(qint64 previousPage, bool newDeck)
{
    if (!newDeck && currentState_.page == previousPage)
        return;
    vm_->setPageElapsedSeconds(0);
    if (*isPresenting_ && currentState_.page > 0)
        rehearsal_->recordVisit(currentState_.page);
}

void AppDelegate::applyTalkTimerStart()
{
    // Set before the display settings are applied, since their presenting flag follows the talk
    // timer.
    vm_->setTimerRunning(true);
    applyCurrentDisplay();
}

QString AppDelegate::labelOf(PresentationController::OfficeApp app) const
{
    return BleProtocol::labelForApp(PresentationController::rawValue(app));
}
