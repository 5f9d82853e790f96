// The director's side: the presenter snapshot the phone console serves and the relay sends
// with its polls, and what the coordinator does with their links, texts and commands.
#include "AppDelegate.h"

#include "TextRules.h"

#include <array>
#include <variant>

namespace {

// A link as the log may show it: up to, not including, the "#" whose fragment holds the
// phone console's token or the relay room's key.
QString withoutFragment(const QUrl &link)
{
    // Without a "#" indexOf gives -1, and left(-1) returns the whole text, so a link that has no
    // fragment passes through unchanged; "page#abc" becomes "page".
    const QString text = link.toString();
    return text.left(text.indexOf(u'#'));
}

} // namespace

namespace {

using RemoteValue = std::variant<bool, qint64, QString>;
// One field of the snapshot. The variant keeps the value's own type, so the JSON form can keep it
// while the relay form turns it into text.
struct RemoteEntry
{
    QString key;
    RemoteValue value;
};

// The presenter snapshot once, for both of its forms.
std::array<RemoteEntry, 24> remoteEntries(const AppDelegate::RemoteFacts &facts)
{
    const ConsoleViewModel &vm = facts.vm;
    // The link is tested before the receipt: without glasses the answer is "offline" whatever the
    // receipt flag says, and "upgrade" means connected but with no receipt available.
    const QString connection = !vm.isConnected()               ? QStringLiteral("offline")
                               : facts.directorReceiptAvailable ? QStringLiteral("ready")
                                                                : QStringLiteral("upgrade");
    const QString &profile = vm.glassesProfileText();
    // The model is the part of the profile before the first separator: "A · B" gives "A". When
    // there is no separator modelEnd is -1 and the whole profile stands for the model.
    const qsizetype modelEnd = profile.indexOf(QStringLiteral(" · "));
    // The array size must follow the list: a surplus entry does not compile, while a missing one
    // would leave an entry with an empty key at the end. "remaining" may go negative: a target of
    // 20 minutes with 1230 seconds elapsed gives 20 * 60 - 1230 = -30, which tells a reader that
    // the talk is over time. "blank" and "scriptHidden" count any non-zero state as true.
    return {{
        {QStringLiteral("connection"), connection},
        {QStringLiteral("page"), facts.state.page},
        {QStringLiteral("total"), facts.state.total},
        {QStringLiteral("blank"), facts.state.blank != 0},
        {QStringLiteral("scriptHidden"), facts.state.scriptHidden != 0},
        {QStringLiteral("brightness"), static_cast<qint64>(vm.brightness())},
        {QStringLiteral("font"), static_cast<qint64>(vm.fontScale())},
        {QStringLiteral("gaze"), vm.gazeOffset()},
        {QStringLiteral("tilt"), vm.tiltAutoHide()},
        {QStringLiteral("ear"), vm.earWhisper()},
        {QStringLiteral("eco"), vm.ecoMode()},
        {QStringLiteral("volume"), qint64(vm.cueVolume())},
        {QStringLiteral("title"), TextRules::leftCharacters(vm.documentTitle(), 40)},
        {QStringLiteral("presenting"), facts.isPresenting},
        {QStringLiteral("elapsed"), qint64(vm.elapsedSeconds())},
        {QStringLiteral("pageElapsed"), qint64(vm.pageElapsedSeconds())},
        {QStringLiteral("remaining"), qint64(vm.targetMinutes()) * 60 - vm.elapsedSeconds()},
        {QStringLiteral("target"), qint64(vm.targetMinutes())},
        {QStringLiteral("clock"), facts.localTime.toString(QStringLiteral("HH:mm"))},
        {QStringLiteral("glassesName"), vm.glassesNickname()},
        {QStringLiteral("glassesModel"), modelEnd < 0 ? profile : profile.left(modelEnd)},
        {QStringLiteral("glassesSerial"), vm.glassesSerial()},
        {QStringLiteral("glassesTail"), vm.glassesSerialTail()},
        {QStringLiteral("app"), vm.activeAppName()},
    }};
}

} // namespace

// The JSON form for the phone console. It works from the facts it is given and reads no member, so
// the same facts give the same object.
QJsonObject AppDelegate::remoteSnapshot(const RemoteFacts &facts)
{
    QJsonObject snapshot;
    // The generic lambda is instantiated for each type of the variant, so a bool becomes a JSON
    // boolean, a qint64 a number and a QString a string.
    for (const RemoteEntry &entry : remoteEntries(facts))
        std::visit([&](const auto &value) { snapshot.insert(entry.key, value); }, entry.value);
    return snapshot;
}

// Facts are gathered anew on every call, so the phone console gets the state of that moment and
// not the copy last published for the relay.
QJsonObject AppDelegate::remoteSnapshot() const
{
    return remoteSnapshot(remoteFacts());
}

// The text form for the relay, under the same keys as the JSON form because both walk
// remoteEntries. A field added there reaches both.
RelayClient::Status AppDelegate::remoteStatusStrings(const RemoteFacts &facts)
{
    RelayClient::Status strings;
    for (const RemoteEntry &entry : remoteEntries(facts)) {
        // get_if gives null when the variant holds another type. With bool and qint64 ruled out,
        // only QString is left, so the last branch can use std::get without a check. A new type in
        // RemoteValue needs its own branch here.
        if (const bool *flag = std::get_if<bool>(&entry.value))
            strings.insert(entry.key, *flag ? QStringLiteral("1") : QStringLiteral("0"));
        else if (const qint64 *number = std::get_if<qint64>(&entry.value))
            strings.insert(entry.key, QString::number(*number));
        else
            strings.insert(entry.key, std::get<QString>(entry.value));
    }
    return strings;
}

RelayClient::Status AppDelegate::remoteStatusStrings() const
{
    return remoteStatusStrings(remoteFacts());
}

// Collects everything remoteEntries needs in one place. The time comes from the environment's wall
// clock and is read at this moment, so "clock" is as old as the facts.
AppDelegate::RemoteFacts AppDelegate::remoteFacts() const
{
    return {*vm_, currentState_, directorReceiptAvailable_, *isPresenting_, env_.wallClock()};
}

// Refreshes the copy that the relay's status callback reads. wireRelay calls it once and both
// timer loops call it on each tick, so the relay sees the state of the last publish rather than
// the live one.
void AppDelegate::publishRelayStatus()
{
    // Built before the lock is taken, so a reader waits for no more than the swap. The old map
    // ends up in this variable, which outlives the lock guard, and is therefore freed after the
    // unlock.
    RelayClient::Status strings = remoteStatusStrings();
    const std::lock_guard hold(relayStatusCopy_->lock);
    relayStatusCopy_->status.swap(strings);
}

// Runs at wiring time and again when the console asks for a restart. wireRelay must have come
// first, or the state, link and command callbacks would not be set.
void AppDelegate::startRelay()
{
    relay_->start();
}

void AppDelegate::handleDirectorLink(const std::optional<QUrl> &link, const std::optional<QString> &message)
{
    // Stored even when absent: startPresentationRequest takes an absent link as the sign that the
    // phone console has to be started.
    vm_->setDirectorLink(link);
    // A link takes precedence over a message in the log. With neither, nothing is logged.
    if (link)
        vm_->appendLog(QStringLiteral("手机控台已就绪：") + withoutFragment(*link));
    else if (message)
        vm_->appendLog(QStringLiteral("手机控台未启动：") + *message);
    // Set in every case, so an absent message clears the one from an earlier failure.
    vm_->setDirectorMessage(message);
}

// Steps take the same path as the console's own buttons. The page matters only for "goto", and an
// action with any other name does nothing.
void AppDelegate::handleDirectorNav(const QString &action, qint64 page)
{
    if (action == QLatin1String("next")) {
        executeManualSlideAction(GlassesAction::next());
    } else if (action == QLatin1String("prev")) {
        executeManualSlideAction(GlassesAction::prev());
    } else if (action == QLatin1String("goto")) {
        vm_->appendLog(QStringLiteral("手机控台：跳到第 %1 页").arg(page));
        performGoto(page);
    }
}

void AppDelegate::handlePhoneCue(const QString &id, const QString &text)
{
    ble_->sendPhoneDirectorCue(id, text, weakly(shared_from_this(), [id](AppDelegate &d) {
        // Only a cue still on its way fails: one the glasses already confirmed stays so.
        std::optional<DirectorServer::Submission> &latest = d.director_->latest;
        // The id check keeps a late failure from hitting a newer cue: if A is sent and B then
        // becomes the latest, A's failure leaves B's status alone. The latest submission may also
        // be absent.
        if (latest && latest->id == id && latest->status == QLatin1String("received"))
            latest->status = QStringLiteral("failed");
    }));
}

// Unlike handlePhoneCue, a cue from here carries no id, so no submission is marked as failed.
// Names not listed go on to handleRemoteControl with the number as their value, and its result is
// not used.
void AppDelegate::handleRelayCommand(const QString &name, qint64 number, const QString &text)
{
    // Names, pages and values come from the phone as it sent them: the pipeline's own
    // checks apply.
    if (name == QLatin1String("next"))
        executeManualSlideAction(GlassesAction::next());
    else if (name == QLatin1String("prev"))
        executeManualSlideAction(GlassesAction::prev());
    else if (name == QLatin1String("goto"))
        performGoto(number);
    else if (name == QLatin1String("cue"))
        ble_->sendDirectorCue(text);
    else
        handleRemoteControl(name, number);
}

// Returns true for the three kinds handled here, and otherwise whatever handleDisplayControl
// answers. The value counts only for the display controls.
bool AppDelegate::handleRemoteControl(const QString &kind, qint64 value)
{
    if (kind == QLatin1String("blank")) {
        performBlankToggle();
    } else if (kind == QLatin1String("present")) {
        // Goes through the console's callback, so a start from the phone meets the same scan
        // reminder as one from the console. It is empty until wireServices has set it.
        if (vm_->onStartPresentation)
            vm_->onStartPresentation();
    } else if (kind == QLatin1String("script")) {
        toggleScriptHidden();
    } else {
        return handleDisplayControl(kind, value);
    }
    return true;
}

void AppDelegate::wireRelay()
{
    const auto self = shared_from_this();
    // Holds just a weak pointer to the shared copy, neither the coordinator nor the view model,
    // and answers with an empty status once the copy is gone.
    relay_->status = [copy = std::weak_ptr<RelayStatusCopy>(relayStatusCopy_)]() -> RelayClient::Status {
        const auto published = copy.lock();
        if (!published)
            return {};
        // The returned map is copied while the guard is still held, so a publish cannot swap it
        // halfway through.
        const std::lock_guard hold(published->lock);
        return published->status;
    };
    // Fills the copy before wireServices starts the relay, so the first poll does not send an
    // empty status.
    publishRelayStatus();
    relay_->onState = weakly(self, [](AppDelegate &d, const QString &text) {
        d.vm_->setRelayStatusText(text);
        d.vm_->appendLog(QStringLiteral("中转：") + text);
    });
    relay_->onLink = weakly(self, [](AppDelegate &d, const std::optional<QUrl> &link) {
        // An absent link is passed on too, which takes the old one off the console; only a present
        // one is logged.
        d.vm_->setRelayLink(link);
        if (link)
            d.vm_->appendLog(QStringLiteral("酒店 Wi-Fi 中转已就绪：") + withoutFragment(*link));
    });
    relay_->onCommand = weakly(self, [](AppDelegate &d, const QString &name, qint64 number, const QString &text) {
        d.handleRelayCommand(name, number, text);
    });
}

void AppDelegate::wireDirector()
{
    const auto self = shared_from_this();
    // Set before start(), so that a link or a failure reported from the start itself is received.
    director_->onLink = weakly(self, [](AppDelegate &d, const std::optional<QUrl> &link,
                                        const std::optional<QString> &message) { d.handleDirectorLink(link, message); });
    // If the coordinator is gone the phone still gets a well-formed answer: offline, page 0 of 0.
    director_->snapshot = [weak = weak_from_this()] {
        if (const auto d = weak.lock())
            return d->remoteSnapshot();
        return QJsonObject{{QStringLiteral("connection"), QStringLiteral("offline")},
                           {QStringLiteral("page"), 0},
                           {QStringLiteral("total"), 0}};
    };
    // Requests are handled on this thread too, so none comes before the commands are set.
    director_->start();
    director_->onControl = weakly(self, [](AppDelegate &d, const QString &kind, qint64 value) {
        d.handleRemoteControl(kind, value);
    });
    director_->onNav = weakly(self, [](AppDelegate &d, const QString &action, qint64 page) {
        d.handleDirectorNav(action, page);
    });
    director_->onCue = weakly(self, [](AppDelegate &d, const QString &id, const QString &text) {
        d.handlePhoneCue(id, text);
    });
}
