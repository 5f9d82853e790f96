// The one wiring step: every callback through which the console and the services reach the
// coordinator, the network facts, and the presenter-key tap; and the console actions whose
// behaviour lives nowhere else.
#include "AppDelegate.h"

#include "Presentation/PresenterEventTap.h"
#include "RehearsalAnalytics.h"
#include "Settings.h"
#include "WifiInfo.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The rename prompt: the new nickname, or absent when the user cancels.
std::optional<QString> askForGlassesName(QWidget *parent)
{
    // The dialog lives on the stack and owns the widgets and the layout created below, which are
    // destroyed with it on return.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("给这副眼镜起个名字"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(QStringLiteral("给这副眼镜起个名字"), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(QStringLiteral("台面上和切页记录里都会用这个名字。留空则回到 SN 后四位。"), &dialog));
    auto *field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("nickname"));
    field->setFixedSize(220, 24);
    field->setPlaceholderText(QStringLiteral("例如 玳瑁二号 / 我的暴龙款"));
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Enter in the text field saves.
    save->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    // exec() returns only once the dialog is closed; closing its window counts as cancelling.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An emptied field is returned as an empty string, which is not the same as absent: it is the
    // request to drop the nickname that the hint above describes.
    return field->text();
}

} // namespace

// shared_from_this() needs the coordinator to be owned by a shared_ptr already, so this cannot run
// from its constructor.
void AppDelegate::wireServices()
{
    const auto self = shared_from_this();
    ConsoleViewModel &vm = *vm_;

    wireConsoleActions();
    wireRelay();

    // The provider watches the flag itself, not the coordinator: it does one atomic load, and
    // answers false once the flag is gone.
    ble_->isPresentingProvider = [flag = std::weak_ptr<std::atomic<bool>>(isPresenting_)] {
        const auto presenting = flag.lock();
        return presenting && presenting->load();
    };

    readNetworkFacts();
    startRelay();
    vm.onRestartRelay = weakly(self, [](AppDelegate &d) { d.startRelay(); });
    wireDirector();

    vm.onExportRehearsalReport = weakly(self, [](AppDelegate &d) { d.exportRehearsalReport(); });
    // Only the function is copied, so this action does not depend on the coordinator; with no
    // function set it does nothing.
    vm.onOpenAccessibility = [openUrl = env_.openUrl] {
        if (openUrl)
            openUrl(QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")));
    };
    vm.onStartPresentation = weakly(self, [](AppDelegate &d) { d.startPresentationRequest(); });
    vm.onConfirmStartPresentation = weakly(self, [](AppDelegate &d) { d.confirmStartPresentation(); });
    vm.onToggleTimer = weakly(self, [](AppDelegate &d) { d.toggleTimer(); });
    vm.onResetTimer = weakly(self, [](AppDelegate &d) { d.resetTimer(); });
    vm.onSetTargetMinutes = weakly(self, [](AppDelegate &d, int minutes) { d.setTargetMinutes(minutes); });

    wireServiceEvents();
    startPresenterTap();
}

// The console's actions that reach the glasses link, the pipeline and the phone console.
void AppDelegate::wireConsoleActions()
{
    const auto self = shared_from_this();
    ConsoleViewModel &vm = *vm_;

    vm.onRescan = weakly(self, [](AppDelegate &d) { d.ble_->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…")); });
    vm.onSwitchGlasses = weakly(self, [](AppDelegate &d, const QString &id) { d.ble_->connect(id); });
    vm.onRenameGlasses = weakly(self, [](AppDelegate &d) { d.promptRenameGlasses(); });
    vm.onSelectTarget = weakly(self, [](AppDelegate &d, const std::optional<PresentationController::OfficeApp> &app) {
        d.selectTarget(app);
    });
    // A forced resync stays forced through failures and later requests, and the force is handed on
    // to syncScripts.
    vm.onResync = weakly(self, [](AppDelegate &d) { d.resyncCurrentNotes(true); });
    vm.onStepSlide = weakly(self, [](AppDelegate &d, int direction) {
        // Zero counts as backwards; only a positive direction steps forward.
        d.executeManualSlideAction(direction <= 0 ? GlassesAction::prev() : GlassesAction::next());
    });
    // Goes straight to performGoto, the same method that executeManualSlideAction uses for jumps
    // from other sources, so the limits and the read-back are the same.
    vm.onGotoSlide = weakly(self, [](AppDelegate &d, qint64 page) { d.performGoto(page); });
    vm.onToggleBlank = weakly(self, [](AppDelegate &d) { d.performBlankToggle(); });
    vm.onToggleScriptHidden = weakly(self, [](AppDelegate &d) { d.toggleScriptHidden(); });
    vm.onSafeReset = weakly(self, [](AppDelegate &d) { d.safeReset(); });
    // This one carries the new brightness and font scale, while the hardware preferences below
    // only have the current display settings applied again.
    vm.onDisplayChanged = weakly(self, [](AppDelegate &d, int brightness, int fontScale) {
        d.applyDisplay(brightness, fontScale);
    });
    vm.onHardwarePrefsChanged = weakly(self, [](AppDelegate &d) {
        d.applyCurrentDisplay();
    });
    vm.onSendDirectorCue = weakly(self, [](AppDelegate &d, const QString &text) { d.ble_->sendDirectorCue(text); });
    vm.onStartDirector = weakly(self, [](AppDelegate &d) { d.director_->start(); });
    vm.onStopDirector = weakly(self, [](AppDelegate &d) { d.director_->stop(); });
}

// The LAN address now; the Wi-Fi name from the background queue.
void AppDelegate::readNetworkFacts()
{
    vm_->setLanIP(currentLANIP());
    // The Wi-Fi name may take a child process up to its timeout: never on the main thread.
    env_.background.post([&wifi = env_.wifi, &main = env_.main, weak = weak_from_this()] {
        // The background job touches only the Wi-Fi source and the main queue, both held by
        // reference, so they must outlive it.
        const QString name = currentWifiName(wifi);
        // The weak pointer is locked back on the main queue, which keeps the view model, and a
        // possible last release of the coordinator, off the background thread.
        main.post([weak, name] {
            if (const auto d = weak.lock())
                d->vm_->setWifiName(name);
        });
    });
}

// What the glasses link and the WPS bridge report.
void AppDelegate::wireServiceEvents()
{
    const auto self = shared_from_this();

    ble_->onChoicesChanged = weakly(self, [](AppDelegate &d, const QList<BleCentralService::GlassesChoice> &choices) {
        d.handleChoicesChanged(choices);
    });
    ble_->onStatusChanged = weakly(self, [](AppDelegate &d, bool connected, const QString &text) {
        d.handleStatusChanged(connected, text);
    });
    ble_->onLog = weakly(self, [](AppDelegate &d, const QString &line) { d.vm_->appendLog(line); });
    // Actions from the glasses pass through handleGlassesAction rather than entering the pipeline
    // directly as the console's do.
    ble_->onActionReceived = weakly(self, [](AppDelegate &d, const GlassesAction &action) {
        d.handleGlassesAction(action);
    });
    ble_->onDisplaySnapshot = weakly(self, [](AppDelegate &d, const DisplaySettings &settings) {
        d.handleDisplaySnapshot(settings);
    });
    wpsBridge_->onLog = weakly(self, [](AppDelegate &d, const QString &line) { d.vm_->appendLog(line); });
    // These reports also mark the add-on as live, which stops onSyncTick from asking the
    // application for its page.
    wpsBridge_->onPageReceived = weakly(self, [](AppDelegate &d, const WpsObjectModelBridge::WpsPagePayload &page) {
        d.handleWpsPage(page);
    });
}

void AppDelegate::startPresenterTap()
{
    const auto self = shared_from_this();
    ConsoleViewModel &vm = *vm_;

    // The tap is armed only while the glasses can take a forward and a show with pages runs.
    presenterTap_ = PresenterEventTap::create(
        env_.accessibility, env_.input, env_.main,
        [weak = weak_from_this()] {
            // The condition is looked up afresh on each call, and a coordinator that is gone
            // counts as not armed.
            const auto d = weak.lock();
            return d && d->ble_->isReady() && *d->isPresenting_ && d->currentState_.total > 0;
        },
        weakly(self, [](AppDelegate &d, const QString &action) { d.forwardPresenterAction(action); }));
    // The result goes to the console either way. On failure the rest of this method only writes
    // hints to the log; nothing else is started in the tap's place.
    const bool tapStarted = presenterTap_->start();
    vm.setPresenterTapReady(tapStarted);
    if (tapStarted) {
        vm.appendLog(QStringLiteral("翻页笔已接管（只在放映时生效）"));
        return;
    }
    vm.appendLog(QStringLiteral("提示：还没给辅助功能权限，翻页笔暂时用不了"));
    vm.appendLog(QStringLiteral("提示：系统设置 → 隐私与安全性 → 辅助功能 里需要勾选本应用，否则 WPS 翻页与读稿会静默失败"));
    QStringList running;
    const QList<RunningApplication> applications = env_.workspace.runningApplications();
    for (const QString &name : {QStringLiteral("Keynote"), QStringLiteral("PowerPoint"), QStringLiteral("WPS")}) {
        // The name is matched in lower case as a part of the bundle identifier or the display
        // name, so "keynote" is found in either, whatever its capitals. An application that lacks
        // one of the two is judged by the other.
        const QString key = QLocale().toLower(name);
        const bool found = std::any_of(applications.cbegin(), applications.cend(), [&](const RunningApplication &app) {
            return QLocale().toLower(app.bundleIdentifier.value_or(QString())).contains(key)
                   || QLocale().toLower(app.localizedName.value_or(QString())).contains(key);
        });
        if (found)
            running.append(name);
    }
    vm.appendLog(QStringLiteral("当前正在运行的演示软件：")
                 + (running.isEmpty() ? QStringLiteral("无") : running.join(QStringLiteral("、"))));
}

// The preference is stored first and holds even if the application is not running. A running one
// is brought to the front and read at once instead of at the next sync tick.
void AppDelegate::selectTarget(const std::optional<PresentationController::OfficeApp> &app)
{
    office_->setPreferredApp(app);
    if (!app) {
        // clearDeck compares the target label with this exact text to choose its guidance, so the
        // two must change together.
        vm_->setTargetAppLabel(QStringLiteral("自动"));
        vm_->appendLog(QStringLiteral("控制方式改为：自动（谁在放映就控谁）"));
        return;
    }
    const QString label = shortLabel(*app);
    vm_->setTargetAppLabel(label);
    const auto runtime = office_->runtime(*app);
    std::optional<RunningApplication> running;
    // The identifier must be present before the comparison: two absent optionals compare equal,
    // and an unrelated process without an identifier would be brought to the front.
    if (runtime && runtime->bundleId) {
        for (const RunningApplication &candidate : env_.workspace.runningApplications()) {
            if (candidate.bundleIdentifier == runtime->bundleId) {
                running = candidate;
                break;
            }
        }
    }
    if (!running) {
        vm_->appendLog(label + QStringLiteral(" 没在运行"));
        // The title line of the console doubles as guidance here; the followed deck and its pages
        // are left as they were.
        vm_->setDocumentTitle(label + QStringLiteral(" 没打开，先启动它再点一次"));
        return;
    }
    env_.workspace.activate(running->processIdentifier);
    vm_->appendLog(QStringLiteral("切换到 ") + label);
    office_->queryActiveSnapshot(weakly(shared_from_this(), [](AppDelegate &d, const auto &snapshot) {
        // A missing or out-of-range answer changes nothing here. Deciding that a deck is gone is
        // left to handleSnapshot, which has a grace for busy applications.
        if (!snapshot || !isPageInRange(snapshot->page) || !isPageInRange(snapshot->total))
            return;
        // This has to be settled before the state below is written, because isFollowedDeck
        // compares the snapshot with the current total.
        const bool deckChanged = !d.isFollowedDeck(*snapshot);
        const qint64 previousPage = d.currentState_.page;
        if (deckChanged) {
            d.followNewDeck(snapshot->app, snapshot->title, snapshot->filePath);
            // The sync loop will see the same deck: the new one's statistics start here.
            if (snapshot->total > 0)
                d.rehearsal_->reset(snapshot->title, snapshot->total, d.vm_->targetMinutes());
        }
        *d.isPresenting_ = snapshot->isPlaying;
        // The page is taken without asking isShielded, unlike in handleSnapshot.
        d.currentState_.page = pageWithin(snapshot->page, snapshot->total);
        d.currentState_.total = snapshot->total;
        // Needs the presenting flag and the page set above, as it records a visit only during a
        // show. The deckChanged argument makes page 1 of a new deck count as entered even when the
        // old deck was on page 1 too.
        d.enterPage(previousPage, deckChanged);
        // The next sync tick sends the page state.
        d.syncViewModelState(d.labelOf(snapshot->app), snapshot->title);
        // Comes after the total is set, since resyncCurrentNotes returns at once when the total is
        // below 1.
        d.resyncCurrentNotes(true);
    }));
}

// Both calls are toggles, so each is made only when the state differs from the wanted one; without
// the checks a second reset would bring the picture back and hide the script.
void AppDelegate::safeReset()
{
    if (currentState_.blank != 1)
        performBlankToggle();
    if (currentState_.scriptHidden == 1)
        toggleScriptHidden();
    vm_->appendLog(QStringLiteral("已回安全画面：观众黑屏，眼镜讲稿可见"));
}

// Without a stored setting the reminder is shown. In that case the show does not start here but
// waits for onConfirmStartPresentation.
void AppDelegate::startPresentationRequest()
{
    if (env_.settings.flag(QStringLiteral("QuorSkipScanReminder")).value_or(false)) {
        // Takes the same callback as a confirmation, so both ways end in confirmStartPresentation.
        if (vm_->onConfirmStartPresentation)
            vm_->onConfirmStartPresentation();
        return;
    }
    // The scan reminder shows the phone console's link, so the console must be up.
    if (!vm_->directorLink() && vm_->onStartDirector)
        vm_->onStartDirector();
    vm_->setShowScanReminder(true);
}

// The reminder closes before the outcome is known. The message is logged for success and failure
// alike, but the timer and the window change only on success.
void AppDelegate::confirmStartPresentation()
{
    vm_->setShowScanReminder(false);
    office_->startPresentation(weakly(shared_from_this(), [](AppDelegate &d, bool ok, const QString &message) {
        d.vm_->appendLog(message);
        if (!ok)
            return;
        // The sync loop also starts the timer when it sees a show playing, but only if it is not
        // running yet, so whichever comes first wins.
        d.vm_->setTimerRunning(true);
        d.applyCurrentDisplay();
        // Out of the way of the show.
        d.later(0.45, [](AppDelegate &self) {
            // The window is checked when the delay ends, as it may have been closed or hidden by
            // then.
            if (self.window_ && self.window_->isVisible())
                self.window_->showMinimized();
        });
    }));
}

void AppDelegate::toggleTimer()
{
    // The presenting flag of the display settings follows the talk timer.
    vm_->setTimerRunning(!vm_->timerRunning());
    applyCurrentDisplay();
}

// Only the counts return to zero: a running timer goes on from there, since timerRunning is not
// touched.
void AppDelegate::resetTimer()
{
    vm_->setElapsedSeconds(0);
    vm_->setPageElapsedSeconds(0);
    // With no deck followed, rehearsedTitle gives the title the statistics already have, so the
    // console's guidance text does not end up as a deck name.
    rehearsal_->reset(rehearsedTitle(), currentState_.total, vm_->targetMinutes());
    vm_->appendLog(QStringLiteral("已重置演讲计时与彩排复盘统计"));
}

void AppDelegate::setTargetMinutes(int minutes)
{
    // Stored first, because the sync loop passes vm_->targetMinutes() to the statistics on its
    // snapshots and would bring the old value back.
    vm_->setTargetMinutes(minutes);
    // Uses configure, as the sync loop does for an unchanged deck; reset is kept for a new deck or
    // the user's own request.
    rehearsal_->configure(rehearsedTitle(), currentState_.total, minutes);
    applyCurrentDisplay();
    vm_->appendLog(QStringLiteral("演讲目标时长设为 %1 分钟（已同步到眼镜）").arg(minutes));
}

// Cancelling leaves the name alone, while an empty name is passed on like any other.
void AppDelegate::promptRenameGlasses()
{
    if (const auto nickname = askForGlassesName(window_))
        ble_->renameCurrentGlasses(*nickname);
}

QString AppDelegate::shortLabel(PresentationController::OfficeApp app)
{
    // There is no default case, so compilers that check switches over enums can point out an
    // application added later without a label.
    switch (app) {
    case PresentationController::OfficeApp::keynote:
        return QStringLiteral("Keynote");
    case PresentationController::OfficeApp::powerPoint:
        return QStringLiteral("PowerPoint");
    case PresentationController::OfficeApp::wps:
        return QStringLiteral("WPS");
    }
    // Reached only by a value outside the three enumerators above.
    return {};
}
