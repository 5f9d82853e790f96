// The coordinator's side of the glasses link: status, the list of glasses, every command the
// glasses send, their display snapshots, and the display settings sent to them.
#include "AppDelegate.h"

#include "BleProtocol.h"
#include "DisplaySettings.h"
#include "Presentation/NativeMediaControl.h"
#include "Settings.h"
#include "TextRules.h"

#include <QAction>

namespace {

// The settings key for the last profile text. A DeviceProfile message writes it, and a disconnect
// reads it back when the view model has no profile text, so the console can still name the glasses
// last seen.
const QString lastProfileKey = QStringLiteral("QuorLastGlassesProfile");

// Merges the call operators of several lambdas into one overload set, so std::visit picks the
// handler by the type the action holds. An alternative that no handler accepts fails to compile
// instead of being skipped at run time.
template <typename... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The command's name for the log. Only setVolume carries a value: 40 gives "setVolume(40)".
QString mediaCaseName(const GlassesAction::MediaCommand &command)
{
    using Kind = GlassesAction::MediaCommand::Kind;
    switch (command.kind) {
    case Kind::setVolume:
        return QStringLiteral("setVolume(%1)").arg(command.volumePercent);
    case Kind::play:
        return QStringLiteral("play");
    case Kind::pause:
        return QStringLiteral("pause");
    case Kind::stop:
        return QStringLiteral("stop");
    case Kind::volumeUp:
        return QStringLiteral("volumeUp");
    case Kind::volumeDown:
        return QStringLiteral("volumeDown");
    case Kind::mute:
        return QStringLiteral("mute");
    case Kind::unmute:
        return QStringLiteral("unmute");
    }
    // Reached only by a kind with no case above; the log line then ends after its prefix.
    return {};
}

QString onOff(bool on)
{
    return on ? QStringLiteral("开") : QStringLiteral("关");
}

// Zero reads as "off" rather than "0%", while 35 gives "35%". Both callers clamp to 0–100 first.
QString volumeText(qint64 volume)
{
    return volume == 0 ? QStringLiteral("关闭") : QStringLiteral("%1%").arg(volume);
}

} // namespace

// A connection refreshes the identity and then pushes settings, page and notes to the glasses. A
// disconnection drops what held only for that link and sends nothing.
void AppDelegate::handleStatusChanged(bool connected, const QString &text)
{
    vm_->setIsConnected(connected);
    vm_->setBleStatusText(text);
    vm_->setSupportsEndCap(ble_->supportsEndState());
    if (connected)
        syncGlassesIdentity();
    // The item is null until buildStatusBarDropdown has run. A single '&' in a menu title marks a
    // mnemonic and would vanish, so each one is doubled, in a copy because replace edits in place.
    if (statusBleMenuItem_)
        statusBleMenuItem_->setText((connected ? QStringLiteral("● 眼镜：") : QStringLiteral("○ 眼镜："))
                                    + QString(text).replace(u'&', QStringLiteral("&&")));
    if (!connected) {
        // The saved text only fills a gap: a profile already reported in this run stays.
        if (vm_->glassesProfileText().isEmpty())
            vm_->setGlassesProfileText(env_.settings.text(lastProfileKey).value_or(QString()));
        // Receipts are a capability of the glasses that announced them, so the flag falls with the
        // link and waits for the next DeviceProfile.
        directorReceiptAvailable_ = false;
        director_->disconnected();
        // Forwards the glasses can no longer acknowledge are dropped, not turned locally.
        presenterTracker_->clearAll();
        return;
    }
    // The console's values are sent afresh on each connection, so the glasses take settings, page
    // and notes from here rather than keep whatever they held before.
    applyCurrentDisplay();
    ble_->sendPageState(currentState_, true);
    resyncCurrentNotes(false);
}

// Passes the list on and refreshes the identity with it, as the connected glasses may have changed
// along with the choices.
void AppDelegate::handleChoicesChanged(QList<BleCentralService::GlassesChoice> choices)
{
    const bool anyConnected = std::any_of(choices.cbegin(), choices.cend(),
                                          [](const auto &choice) { return choice.isConnected; });
    // A link can be ready while no listed entry is marked connected. An entry made from the
    // friendly name is then put first, so the console still shows the connected glasses. Its id is
    // random on each call and can't be used to recognise the device later.
    if (!anyConnected && ble_->isReady()) {
        if (const auto name = ble_->connectedFriendlyName())
            choices.prepend({QUuid::createUuid().toString(QUuid::WithoutBraces), *name, 0, true});
    }
    vm_->setGlassesChoices(choices);
    syncGlassesIdentity();
}

void AppDelegate::syncGlassesIdentity()
{
    // All three are overwritten together. A missing nickname becomes an empty string, so the
    // previous glasses' nickname does not linger.
    vm_->setGlassesSerial(ble_->connectedSerialFull());
    vm_->setGlassesSerialTail(ble_->connectedSerialTail());
    vm_->setGlassesNickname(ble_->connectedNickname().value_or(QString()));
}

// Runs the handler that matches the action's type. Only goto, next and prev pass the rate guard;
// blanking, script, media and acknowledgements are handled however quickly they follow each other.
void AppDelegate::handleGlassesAction(const GlassesAction &action)
{
    // Commands from the glasses and the ring that come too fast are dropped silently.
    const auto passesGuard = [this] {
        // The time is kept only for accepted commands, so the interval runs from the last one let
        // through. A steady fast stream is thinned out, not blocked for as long as it lasts.
        if (lastSlideCommandAt_ && secondsBetween(*lastSlideCommandAt_, now()) < BleProtocol::slideCommandGuardMs)
            return false;
        lastSlideCommandAt_ = now();
        return true;
    };

    std::visit(
        Overloaded{
            [&](const GlassesAction::GotoSlide &jump) {
                // The range is checked before the guard, so a bad page number does not use up the
                // interval and cause the next valid command to be dropped.
                if (!isPageInRange(jump.page)) {
                    vm_->appendLog(QStringLiteral("眼镜跳页指令超出范围，已忽略: goto:%1").arg(jump.page));
                    return;
                }
                if (!passesGuard())
                    return;
                shieldFor(BleProtocol::pageShieldGotoDuration);
                vm_->appendLog(QStringLiteral("执行眼镜跳页指令: goto:%1").arg(jump.page));
                executeManualSlideAction(action);
            },
            [&](const GlassesAction::Next &) {
                if (!passesGuard())
                    return;
                vm_->appendLog(QStringLiteral("执行眼镜翻页指令: next"));
                executeManualSlideAction(action);
            },
            [&](const GlassesAction::Prev &) {
                if (!passesGuard())
                    return;
                vm_->appendLog(QStringLiteral("执行眼镜翻页指令: prev"));
                executeManualSlideAction(action);
            },
            [&](const GlassesAction::Blank &) {
                vm_->appendLog(QStringLiteral("执行黑屏切换"));
                performBlankToggle();
            },
            [&](const GlassesAction::SetScriptVisible &script) {
                // The page state stores "hidden", the inverse of the message: visible gives 0, not
                // visible gives 1. The value is set, not flipped, so a repeated message leaves the
                // same state.
                currentState_.scriptHidden = script.visible ? 0 : 1;
                vm_->setScriptHidden(!script.visible);
                ble_->sendPageState(currentState_, true);
                syncViewModelState(vm_->activeAppName(), vm_->documentTitle());
            },
            [&](const GlassesAction::Media &media) {
                media_->handle(media.command);
                vm_->appendLog(QStringLiteral("执行媒体控制: ") + mediaCaseName(media.command));
            },
            [&](const GlassesAction::AckPresenter &ack) {
                // The token is the one forwardPresenterAction registered before sending the
                // command to the glasses.
                if (presenterTracker_->acknowledge(ack.token))
                    vm_->appendLog(QStringLiteral("翻页笔已获眼镜回执 (token=%1)").arg(ack.token));
            },
            [&](const GlassesAction::AckScript &ack) {
                vm_->appendLog(QStringLiteral("讲稿页 #%1 已获眼镜确认").arg(ack.page));
            },
            [&](const GlassesAction::AckDirectorCue &ack) { director_->acknowledge(ack.cueId); },
            [&](const GlassesAction::DeviceProfile &profile) {
                // The capabilities are one comma-separated text, and contains compares whole
                // entries, so "cue-ack2" would not switch receipts on.
                const QStringList caps = TextRules::splitCharacters(profile.caps, u',', -1, false);
                directorReceiptAvailable_ = caps.contains(QStringLiteral("cue-ack"));
                const QString text = profile.label + QStringLiteral(" · ") + profile.resolution;
                vm_->setGlassesProfileText(text);
                env_.settings.setValue(lastProfileKey, text);
                vm_->appendLog(QStringLiteral("识别眼镜硬件规格：%1 (%2) [%3]")
                                   .arg(profile.label, profile.resolution, profile.caps));
            },
            [&](const GlassesAction::Unknown &unknown) {
                const QString &text = unknown.text;
                // "vol:130" is stored as 100. A "vol:" text without a readable integer falls
                // through to the log line for unknown commands.
                if (const auto rest = TextRules::afterCharacterPrefix(text, QStringLiteral("vol:"))) {
                    if (const auto number = TextRules::decimalInteger(*rest)) {
                        const int volume = static_cast<int>(std::clamp<qint64>(*number, 0, 100));
                        // After this handler returns, as a separate step on the main thread.
                        later(0, [volume](AppDelegate &self) {
                            self.vm_->setCueVolume(volume);
                            self.vm_->appendLog(QStringLiteral("眼镜端改了提示音量：") + volumeText(volume));
                        });
                        return;
                    }
                }
                // These texts are dropped without a log line, as are those that start with "I" and
                // contain '|': "I3|x" goes silently, while "Info" is logged as unknown.
                if (TextRules::hasCharacterPrefix(text, QStringLiteral("img:")))
                    return;
                if (TextRules::hasCharacterPrefix(text, QStringLiteral("I")) && text.contains(u'|'))
                    return;
                vm_->appendLog(QStringLiteral("忽略未知眼镜指令: ") + text);
            },
        },
        action.value);
}

void AppDelegate::handleDisplaySnapshot(const DisplaySettings &settings)
{
    // A snapshot that arrives after the link is gone must not overwrite the console's values.
    // Accepted values go into the view model only; nothing here sends them back to the glasses.
    if (!vm_->isConnected())
        return;
    vm_->setBrightness(static_cast<double>(settings.brightnessPercent));
    vm_->setFontScale(static_cast<double>(settings.fontScalePercent));
    vm_->setGazeOffset(settings.gazeOffset);
    vm_->setTiltAutoHide(settings.tiltAutoHide);
    vm_->setEarWhisper(settings.earWhisper);
    vm_->setEcoMode(settings.ecoMode);
}

// Resends everything after a setting other than brightness or font size has changed. The casts
// drop fractions, and applyDisplay stores the result, so 65.9 becomes 65 in the view model too.
void AppDelegate::applyCurrentDisplay()
{
    applyDisplay(static_cast<int>(vm_->brightness()), static_cast<int>(vm_->fontScale()));
}

void AppDelegate::applyDisplay(int brightness, int fontScale)
{
    vm_->setBrightness(brightness);
    vm_->setFontScale(fontScale);
    // One message carries every setting, and all but brightness and font size are read from the
    // view model. A caller must therefore store its change there before calling, or the old value
    // is sent.
    const DisplaySettings settings(brightness, fontScale, vm_->gazeOffset(), false, vm_->tiltAutoHide(),
                                   vm_->earWhisper(), vm_->ecoMode(), false, vm_->voiceRateCpm(),
                                   vm_->cueVolume(), vm_->targetMinutes(), vm_->timerRunning());
    ble_->sendDisplaySettings(settings);
}

// Applies one setting sent from the phone. Returns false only for an unknown key; an out-of-range
// value is clamped and still counts as handled, so a brightness of 5 becomes 10.
bool AppDelegate::handleDisplayControl(const QString &key, qint64 value)
{
    if (key == QLatin1String("brightness")) {
        applyDisplay(static_cast<int>(std::clamp<qint64>(value, 10, 100)), static_cast<int>(vm_->fontScale()));
    } else if (key == QLatin1String("font")) {
        applyDisplay(static_cast<int>(vm_->brightness()), static_cast<int>(std::clamp<qint64>(value, 80, 140)));
    } else if (key == QLatin1String("position")) {
        static const QString offsets[] = {QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom")};
        static const QString names[] = {QStringLiteral("上移"), QStringLiteral("居中"), QStringLiteral("下移")};
        // Clamping comes before the cast: a negative value would otherwise turn into a huge index.
        // A value of 5 becomes 2, "bottom", the last entry of both arrays.
        const auto index = static_cast<size_t>(std::clamp<qint64>(value, 0, 2));
        vm_->setGazeOffset(offsets[index]);
        applyCurrentDisplay();
        vm_->appendLog(QStringLiteral("手机端把讲稿位置改成：") + names[index]);
    } else if (key == QLatin1String("tilt")) {
        // Any value other than zero means on, here and for "ear" and "eco".
        vm_->setTiltAutoHide(value != 0);
        applyCurrentDisplay();
        vm_->appendLog(QStringLiteral("手机端低头隐稿：") + onOff(vm_->tiltAutoHide()));
    } else if (key == QLatin1String("ear")) {
        vm_->setEarWhisper(value != 0);
        applyCurrentDisplay();
        vm_->appendLog(QStringLiteral("手机端小声提示：") + onOff(vm_->earWhisper()));
    } else if (key == QLatin1String("eco")) {
        vm_->setEcoMode(value != 0);
        applyCurrentDisplay();
        vm_->appendLog(QStringLiteral("手机端单绿省电：") + onOff(vm_->ecoMode()));
    } else if (key == QLatin1String("volume")) {
        // Clamped once, so the stored volume and the logged one agree: 250 is stored and logged as
        // 100.
        const int volume = static_cast<int>(std::clamp<qint64>(value, 0, 100));
        vm_->setCueVolume(volume);
        applyCurrentDisplay();
        vm_->appendLog(QStringLiteral("手机端提示音量：") + volumeText(volume));
    } else {
        return false;
    }
    return true;
}
