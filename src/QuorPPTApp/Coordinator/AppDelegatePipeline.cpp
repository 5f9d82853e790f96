// The one pipeline for slide commands from every source: optimistic pages, page shields,
// routing to the WPS add-on or the presentation controller, jump read-back with one retry,
// blanking, script hiding and presenter-remote forwards with their local fallback.
#include "AppDelegate.h"

#include "BleProtocol.h"
#include "RehearsalAnalytics.h"

namespace {

// The application's name in the pipeline's log lines.
QString shortName(const std::optional<PresentationController::OfficeApp> &app)
{
    // An absent application reads as automatic detection, so performGoto can log
    // commandTargetApp() before anything has checked it.
    return app ? AppDelegate::shortLabel(*app) : QStringLiteral("自动识别");
}

} // namespace

// Steps are optimistic: the page moves here, and on the console and the glasses, before the
// presentation software has answered. Jumps and blanking go to their own methods, because a jump
// commits its page only after verifyGoto and blanking has its own rules. Any other kind of action
// is ignored.
void AppDelegate::executeManualSlideAction(const GlassesAction &action)
{
    if (const auto *jump = action.as<GlassesAction::GotoSlide>()) {
        performGoto(jump->page);
        return;
    }
    if (action.is<GlassesAction::Blank>()) {
        performBlankToggle();
        return;
    }
    const bool isNext = action.is<GlassesAction::Next>();
    if (!isNext && !action.is<GlassesAction::Prev>())
        return;

    // A step after a jump starts from the page the jump asked for, and the jump's read-back
    // and retry, which would take the deck back there, end.
    const std::optional<qint64> jumpTarget = deck_->jumpTarget;
    // With page 5 shown and a jump to 12 pending, next leads to 13, not 6. Without a pending jump
    // it counts from the shown page.
    const qint64 from = jumpTarget.value_or(currentState_.page);
    // This clears deck_->jumpTarget, which is why the target was copied first.
    endJump();
    // Until the shield runs out, handleSnapshot leaves the page alone; otherwise a snapshot read
    // before the step would put the old page back.
    shieldFor(BleProtocol::pageShieldStepDuration);
    if (currentState_.total > 0) {
        const qint64 previousPage = currentState_.page;
        // In a deck of 10, next on page 10 stays at 10 and prev on page 1 stays at 1; from page 0
        // both give 1. The command below still goes out when the page does not move.
        currentState_.page = isNext ? std::min(std::max<qint64>(from + 1, 1), currentState_.total)
                                    : std::max<qint64>(from - 1, 1);
        // enterPage resets the page clock only when the page number changes, so this covers a step
        // that stays on the first or last page.
        vm_->setPageElapsedSeconds(0);
        enterPage(previousPage);
        syncViewModelState(vm_->activeAppName(), vm_->documentTitle());
        ble_->sendPageState(currentState_, true);
    }
    QString command = isNext ? QStringLiteral("next") : QStringLiteral("prev");
    const auto app = deck_->app;
    // With no deck followed the command is left in the add-on's slot, even if the add-on is
    // silent. WPS without a live add-on is driven through the controller like the other
    // applications.
    if (!app || (*app == PresentationController::OfficeApp::wps && isAddonLive())) {
        // The slot keeps the last command only: after a jump the add-on may not have taken
        // yet, the step goes as the jump to the page it counts to.
        if (jumpTarget && currentState_.total > 0)
            command = QStringLiteral("goto:%1").arg(currentState_.page);
        wpsBridge_->enqueueCommand(command);
        return;
    }
    // The result is not looked at: the next snapshot confirms or corrects the page.
    office_->execute(action, *app, [](bool) {});
}

// Unlike a step, a jump leaves currentState_.page as it is: the command goes out, the target is
// remembered, and commitGoto moves the page once verifyGoto has settled where the deck is.
void AppDelegate::performGoto(qint64 page)
{
    if (page > maximumPage) {
        vm_->appendLog(QStringLiteral("跳页没执行：第 %1 页超出范围（最多 %2 页）").arg(page).arg(maximumPage));
        return;
    }
    qint64 target = page;
    // Without a total there is nothing to clamp against, so the page goes out as given, but only
    // during a show and only from page 1 up.
    if (currentState_.total < 1) {
        if (!*isPresenting_ || page < 1) {
            vm_->appendLog(QStringLiteral("跳页没执行：还没读到这组演示有多少页"));
            return;
        }
        vm_->appendLog(QStringLiteral("还没读到总页数，先按第 %1 页发指令").arg(page));
    } else {
        // In a deck of 10, a request for 25 becomes 10 and a request for 0 becomes 1.
        target = std::clamp<qint64>(page, 1, currentState_.total);
        if (target != page)
            vm_->appendLog(QStringLiteral("跳页：这组一共 %1 页，按第 %2 页执行").arg(currentState_.total).arg(target));
        vm_->appendLog(QStringLiteral("跳页 → 第 %1 页（%2）").arg(target).arg(shortName(office_->commandTargetApp())));
    }
    // The order matters: endJump raises the generation, and the token must be read after it. A
    // token taken before would already be stale and this jump's own checks would do nothing.
    endJump();
    const qint64 token = gotoGeneration_;
    shieldFor(BleProtocol::pageShieldGotoDuration);
    // The target is remembered only if a command went out; otherwise a later step would count from
    // a page nobody was sent to.
    if (issueGoto(target)) {
        deck_->jumpTarget = target;
        verifyGoto(target, 1, token);
    }
}

// True means that the command was handed over, not that the deck arrived. verifyGoto calls this
// again for the retry, so it must not start a new generation.
bool AppDelegate::issueGoto(qint64 target)
{
    const auto app = office_->commandTargetApp();
    if (!app) {
        vm_->appendLog(QStringLiteral("跳页：Keynote、WPS、PowerPoint 都没找到"));
        return false;
    }
    if (*app == PresentationController::OfficeApp::wps) {
        if (isAddonLive()) {
            wpsBridge_->enqueueCommand(QStringLiteral("goto:%1").arg(target));
            return true;
        }
        if (!*isPresenting_) {
            vm_->appendLog(QStringLiteral("WPS 编辑态没法精确跳页：按 F5 进放映后就能跳，或直接用鼠标点左侧那一页缩略图"));
            return false;
        }
    }
    // The result is dropped here because verifyGoto decides what becomes of the jump.
    office_->jump(target, *app, currentState_.page, [](bool) {});
    return true;
}

// The token ties each delayed check to one jump. The first read-back comes after 0.6 s; if the
// page is wrong, the command is sent once more and read again after 1.0 s, and that second answer
// is final.
void AppDelegate::verifyGoto(qint64 target, int attempt, qint64 token)
{
    if (office_->commandTargetApp() == PresentationController::OfficeApp::wps && *isPresenting_) {
        // A WPS slide show does not report its page: take the page as sent.
        laterForDeck(0.8, [target, token](AppDelegate &self) {
            if (token != self.gotoGeneration_)
                return;
            self.vm_->appendLog(
                QStringLiteral("放映中：已发第 %1 页指令（WPS 放映窗口不报页码，无法回读校验）").arg(target));
            // Passing false keeps commitGoto from logging a confirmation that nobody read back.
            self.commitGoto(target, QStringLiteral("WPS"), false);
        });
        return;
    }
    laterForDeck(attempt == 1 ? 0.6 : 1.0, [target, attempt, token](AppDelegate &self) {
        if (token != self.gotoGeneration_)
            return;
        // The snapshot answers later, and followNewDeck replaces deck_ without raising the
        // generation, so the token alone would not notice a change of deck.
        const std::weak_ptr<FollowedDeck> deck = self.deck_;
        self.office_->freshSnapshot(weakly(self.shared_from_this(), [target, attempt, token, deck](
                                                                        AppDelegate &self, const auto &snapshot) {
            if (token != self.gotoGeneration_ || deck.lock() != self.deck_)
                return;
            // With no usable page the shown one stays, and the target is dropped so that the next
            // step counts from the shown page again.
            if (!snapshot || !isPageInRange(snapshot->page)) {
                self.vm_->appendLog(QStringLiteral("跳页结果没读到（软件当前页码读不到），保持原页码不动"));
                self.deck_->jumpTarget.reset();
                return;
            }
            // Another deck opened meanwhile: the jump was not for it, and the sync loop takes it.
            if (!self.isFollowedDeck(*snapshot))
                return;
            const QString label = self.labelOf(snapshot->app);
            if (snapshot->page == target) {
                self.commitGoto(target, label, true);
            } else if (attempt >= 2) {
                self.vm_->appendLog(QStringLiteral("跳页没成功：想跳第 %1 页，%2 现在还停在第 %3 页")
                                        .arg(target)
                                        .arg(label)
                                        .arg(snapshot->page));
                // After the second miss the software's page wins: a jump from 5 to 12 that still
                // reads 5 commits 5.
                self.commitGoto(snapshot->page, label, false);
            } else {
                self.vm_->appendLog(QStringLiteral("第 %1 页没到位（%2 还停在第 %3 页），自动再试一次")
                                        .arg(target)
                                        .arg(label)
                                        .arg(snapshot->page));
                // The retry keeps the same token, so a step or a newer jump cancels it just as it
                // cancels the first check.
                if (self.issueGoto(target))
                    self.verifyGoto(target, 2, token);
                else
                    self.deck_->jumpTarget.reset();
            }
        }));
    });
}

// Ends a jump by making the given page the current one. An absent label keeps the application name
// the console already shows.
void AppDelegate::commitGoto(qint64 page, const std::optional<QString> &appLabel, bool confirmed)
{
    deck_->jumpTarget.reset();
    if (currentState_.total < 1)
        return;
    // This replaces the longer shield of the jump, leaving just enough to cover a snapshot read
    // before the page settled.
    shieldFor(0.3);
    const qint64 previousPage = currentState_.page;
    currentState_.page = std::clamp<qint64>(page, 1, currentState_.total);
    vm_->setPageElapsedSeconds(0);
    // enterPage compares against the page set above, so it has to come after the assignment.
    enterPage(previousPage);
    syncViewModelState(appLabel.value_or(vm_->activeAppName()), vm_->documentTitle());
    ble_->sendPageState(currentState_, true);
    if (confirmed)
        vm_->appendLog(QStringLiteral("已确认：现在第 %1/%2 页").arg(currentState_.page).arg(currentState_.total));
}

// Through the add-on the new state is assumed at once; through the controller it changes only
// after the application reports success.
void AppDelegate::performBlankToggle()
{
    const qint64 wanted = currentState_.blank == 1 ? 0 : 1;
    if (deck_->app == PresentationController::OfficeApp::wps && isAddonLive()) {
        wpsBridge_->enqueueCommand(QStringLiteral("blank"));
        applyBlankState(wanted);
        return;
    }
    if (!deck_->app) {
        vm_->appendLog(QStringLiteral("黑屏没执行：还没接管到演示软件"));
        return;
    }
    const PresentationController::OfficeApp app = *deck_->app;
    // The wanted state and the application are captured now, since both may have changed by the
    // time the answer comes.
    office_->execute(GlassesAction::blank(), app, weakly(shared_from_this(), [app, wanted](AppDelegate &self, bool ok) {
        if (ok) {
            self.applyBlankState(wanted);
            self.vm_->appendLog(QStringLiteral("黑屏切换成功：") + shortName(app));
            return;
        }
        self.vm_->appendLog(QStringLiteral("黑屏切换失败：%1 没响应，画面未改变").arg(shortName(app)));
        self.syncViewModelState(self.vm_->activeAppName(), self.vm_->documentTitle());
    }));
}

void AppDelegate::applyBlankState(qint64 blank)
{
    currentState_.blank = blank;
    syncViewModelState(vm_->activeAppName(), vm_->documentTitle());
    ble_->sendPageState(currentState_, true);
}

// No command goes to the presentation software. The flag outlives the deck: handleWpsPage and
// clearDeck carry it over when they rebuild the page state.
void AppDelegate::toggleScriptHidden()
{
    currentState_.scriptHidden = currentState_.scriptHidden == 1 ? 0 : 1;
    vm_->setScriptHidden(currentState_.scriptHidden == 1);
    ble_->sendPageState(currentState_, true);
    syncViewModelState(vm_->activeAppName(), vm_->documentTitle());
    vm_->appendLog(QStringLiteral("眼镜讲稿显示状态: ")
                   + (currentState_.scriptHidden == 1 ? QStringLiteral("隐藏") : QStringLiteral("显示")));
}

// The token is registered before sending, so a forward the glasses never acknowledge is found by
// onSyncTick and executed there. When sending fails, the token is acknowledged before the local
// step; left pending, it would expire and turn a second slide.
void AppDelegate::forwardPresenterAction(const QString &action)
{
    const PresenterTracker::PendingCommand pending = presenterTracker_->registerCommand(action, now());
    vm_->appendLog(QStringLiteral("翻页笔 %1 → 眼镜执行中 (token=%2)").arg(action, pending.token));
    if (ble_->sendPresenterForward(pending.token, action))
        return;
    // The glasses cannot take it: turn the slide here, at once.
    presenterTracker_->acknowledge(pending.token);
    executeManualSlideAction(action == QLatin1String("next") ? GlassesAction::next() : GlassesAction::prev());
}

void AppDelegate::endJump()
{
    // The checks of a jump hold its generation; a newer one makes them do nothing.
    ++gotoGeneration_;
    deck_->jumpTarget.reset();
}

// Live means that the last report is under 3 seconds old and that the add-on could read WPS's
// page. An add-on that never reported is not live, and onSyncTick then asks the application
// instead.
bool AppDelegate::isAddonLive() const
{
    const auto last = wpsBridge_->lastBridgeReceivedAt();
    return !wpsPageUnknown_ && last && secondsBetween(*last, now()) < 3.0;
}

bool AppDelegate::isShielded() const
{
    return deck_->shieldUntil && now() < *deck_->shieldUntil;
}

// The new end replaces the old one, even when it is earlier; durations do not add up.
void AppDelegate::shieldFor(double duration)
{
    deck_->shieldUntil = now() + seconds(duration);
}

// The handles belong to the deck, so its pending checks go when followNewDeck replaces it. Spent
// handles are dropped on each call to keep the list from growing.
void AppDelegate::laterForDeck(double delay, std::function<void(AppDelegate &)> work)
{
    std::vector<TimerHandle> &timers = deck_->readBacks;
    std::erase_if(timers, [](const TimerHandle &handle) { return !handle.isActive(); });
    timers.push_back(env_.main.postAfter(delay, weakly(shared_from_this(), std::move(work))));
}
