// What the link writes once the handshake is done, the reliable notes delivery, and what it
// does with the key channel and the display snapshot.
#include "BleCentralService.h"

#include "BleProtocol.h"
#include "ScriptPacketizer.h"
#include "TextRules.h"

#include <set>

namespace {
const QByteArray heartbeatFrame = QByteArrayLiteral("hb");
}

bool BleCentralService::isReadyFor(const std::optional<QString> &characteristic) const
{
    return characteristic && isLinkReady();
}

void BleCentralService::write(const std::optional<QString> &characteristic, const QByteArray &frame,
                              BleCentral::WriteType type)
{
    central_->writeValue(*connectedPeripheral_, *characteristic, frame, type);
}

void BleCentralService::writeSettings(const QByteArray &frame, SettingsWrite kind)
{
    settingsWrites_.push_back(kind);
    write(settingsChar_, frame);
}

void BleCentralService::sendPageState(const PageState &state, bool force)
{
    onQueue([state, force](BleCentralService &self) { self.writePageState(state, force); });
}

void BleCentralService::writePageState(const PageState &state, bool force)
{
    if (!isReadyFor(stateChar_))
        return;
    const bool running = isPresentingProvider ? isPresentingProvider() : false;
    const QByteArray frame = state.encode(supportsPauseState_, supportsEndState_, running);
    if (!force && frame == lastStateFrame_)
        return;
    lastStateFrame_ = frame;
    stateWrites_.push_back(frame);
    write(stateChar_, frame);
}

void BleCentralService::didWritePageState(const BleCentral::Error &error)
{
    if (stateWrites_.empty())
        return;
    const QByteArray frame = std::move(stateWrites_.front());
    stateWrites_.pop_front();
    // The glasses do not hold a frame they refused: the next one, forced or not, goes out.
    if (error && frame == lastStateFrame_)
        lastStateFrame_.clear();
}

void BleCentralService::sendDisplaySettings(const DisplaySettings &settings)
{
    onQueue([settings](BleCentralService &self) {
        if (!self.isReadyFor(self.settingsChar_))
            return;
        // What the Mac wrote wins over the snapshot still to be read.
        self.displayChangedSinceHandshake_ = true;
        self.pendingDisplayFrame_ = settings.encode();
        self.writePendingDisplaySettings();
    });
}

// A slider sends far faster than the glasses answer, and only its newest value counts: one
// display write in flight, the newest value behind it, and no write of what the glasses hold.
// While notes are queued the display writes keep to slots, one a displayPace, so that most of
// the link stays the notes'; a notes frame's answer, when the link is free, is when a value
// due goes out.
void BleCentralService::writePendingDisplaySettings()
{
    if (displayWriteInFlight_ || !pendingDisplayFrame_)
        return;
    if (hasScriptTraffic() && nextDisplaySlot_ && env_.queue.now() < *nextDisplaySlot_)
        return;
    const QByteArray frame = std::move(*pendingDisplayFrame_);
    pendingDisplayFrame_.reset();
    if (frame == lastDisplayFrame_ || !isReadyFor(settingsChar_))
        return;
    lastDisplayFrame_ = frame;
    displayWriteInFlight_ = true;
    takeDisplaySlot();
    writeSettings(frame, SettingsWrite::display);
}

void BleCentralService::takeDisplaySlot()
{
    const TimePoint now = env_.queue.now();
    // A write late for its slot keeps the cadence: the next slot counts from the one it took,
    // though never so close that two writes go out back to back.
    const TimePoint slot = nextDisplaySlot_ && *nextDisplaySlot_ <= now ? *nextDisplaySlot_ : now;
    nextDisplaySlot_ = std::max(slot + seconds(displayPace), now + seconds(displayPace / 2));
}

void BleCentralService::didWriteDisplaySettings(const BleCentral::Error &error)
{
    displayWriteInFlight_ = false;
    if (error)
        lastDisplayFrame_.reset(); // the glasses may not hold it
    writePendingDisplaySettings();
}

void BleCentralService::sendDirectorCue(const QString &text)
{
    onQueue([text](BleCentralService &self) {
        if (!self.isReadyFor(self.settingsChar_)) {
            self.emitLog(QStringLiteral("未连接眼镜，无法发送导播纸条指令"));
            return;
        }
        self.writeSettings(BleProtocol::encodeDirectorCue(text));
        self.emitLog(text.isEmpty() ? QStringLiteral("已提交纸条清除指令")
                                    : QStringLiteral("导播纸条已提交蓝牙发送"));
    });
}

void BleCentralService::sendPhoneDirectorCue(const QString &cueId, const QString &text,
                                             std::function<void()> onFailure)
{
    onQueue([cueId, text, onFailure](BleCentralService &self) {
        const QByteArray frame = QByteArrayLiteral("D\n") + cueId.toUtf8() + '\n' + text.toUtf8();
        if (self.isReadyFor(self.settingsChar_) &&
            frame.size() <= self.central_->maximumWriteLength(*self.connectedPeripheral_,
                                                              BleCentral::WriteType::withResponse)) {
            self.writeSettings(frame);
            return;
        }
        self.toMain([onFailure](BleCentralService &) {
            if (onFailure)
                onFailure();
        });
    });
}

bool BleCentralService::sendPresenterForward(const QString &token, const QString &action)
{
    // The one wait on the link's queue: the caller needs to know whether the frame went out.
    bool written = false;
    env_.queue.sync([&] {
        if (!isReadyFor(settingsChar_))
            return;
        writeSettings(BleProtocol::encodePresenterForward(token, action));
        written = true;
    });
    return written;
}

void BleCentralService::writeHeartbeat()
{
    if (!connectedPeripheral_ || !stateChar_)
        return;
    // Without response: nothing comes back, so the heartbeat refreshes nothing here.
    write(stateChar_, heartbeatFrame, BleCentral::WriteType::withoutResponse);
}

void BleCentralService::syncScripts(qint64 totalPages, const QMap<qint64, QString> &notes,
                                    qint64 currentPage, bool force)
{
    onQueue([totalPages, notes, currentPage, force](BleCentralService &self) {
        self.rebuildScripts(totalPages, notes, currentPage, force);
    });
}

bool BleCentralService::hasScriptTraffic() const
{
    return scriptWriteInFlight_ || !pendingScriptFrames_.empty();
}

void BleCentralService::rebuildScripts(qint64 totalPages, const QMap<qint64, QString> &notes,
                                       qint64 currentPage, bool force)
{
    // Notes are never queued for glasses that are not there: every connection asks again.
    if (!isReadyFor(scriptChar_))
        return;
    const QString signature = ScriptPacketizer::deckSignature(totalPages, notes);
    if (!force) {
        if (knownSessionId_ == lastSyncedSessionId_ && signature == lastDeckSignature_ &&
            pendingDeckSignature_.isEmpty())
            return;
        if (scriptWriteInFlight_ && signature == pendingDeckSignature_)
            return;
    }

    const qint64 budget = ScriptPacketizer::computeMaxChunkBytes(
        central_->maximumWriteLength(*connectedPeripheral_, BleCentral::WriteType::withResponse));
    // The current page and the next first, so the presenter has the right notes early.
    const qint64 pageCount = std::max<qint64>(totalPages, 1);
    std::vector<qint64> order;
    order.reserve(static_cast<size_t>(pageCount));
    std::set<qint64> listed;
    const auto add = [&](qint64 page) {
        if (page >= 1 && page <= pageCount && listed.insert(page).second)
            order.push_back(page);
    };
    add(currentPage);
    add(currentPage + 1);
    for (qint64 page = 1; page <= pageCount; ++page)
        add(page);

    std::deque<QByteArray> frames;
    for (const qint64 page : order) {
        for (const QByteArray &frame : ScriptPacketizer::packetize(page, notes.value(page), budget))
            frames.push_back(frame);
    }
    pendingDeckSignature_ = signature;
    // A frame already in flight finishes first.
    pendingScriptFrames_ = std::move(frames);
    emitLog(QStringLiteral("讲稿可靠同步已入队，共 ") + QString::number(totalPages) + QStringLiteral(" 页 / ") +
            QString::number(pendingScriptFrames_.size()) + QStringLiteral(" 帧 (chunk=") +
            QString::number(budget) + QStringLiteral("B)"));
    pumpNextScriptFrame();
}

void BleCentralService::pumpNextScriptFrame()
{
    if (scriptWriteInFlight_)
        return;
    if (!isReadyFor(scriptChar_)) {
        pendingScriptFrames_.clear();
        scriptWriteInFlight_ = false;
        return;
    }
    if (!pendingScriptFrames_.empty()) {
        const QByteArray frame = std::move(pendingScriptFrames_.front());
        pendingScriptFrames_.pop_front();
        scriptWriteInFlight_ = true;
        lastGattActivityAt_ = env_.queue.now();
        scriptWriteWatchdog_ = env_.queue.postAfter(
            scriptFrameLimit, fromQueue([](BleCentralService &self) { self.scriptWriteTimedOut(); }));
        write(scriptChar_, frame);
        return;
    }
    scriptWriteWatchdog_.cancel();
    if (!pendingDeckSignature_.isEmpty()) {
        lastDeckSignature_ = pendingDeckSignature_;
        pendingDeckSignature_.clear();
        lastSyncedSessionId_ = knownSessionId_;
        emitLog(QStringLiteral("讲稿全量同步完成 (session=") + knownSessionId_ + QStringLiteral(")"));
    }
}

void BleCentralService::didWriteScriptFrame(const BleCentral::Error &error)
{
    scriptWriteWatchdog_.cancel();
    scriptWriteInFlight_ = false;
    if (error) {
        dropLink(QStringLiteral("讲稿写入失败，正在重新连接…"));
        return;
    }
    // The link is free for a moment: a display value due goes before the next notes frame.
    writePendingDisplaySettings();
    pumpNextScriptFrame();
}

void BleCentralService::scriptWriteTimedOut()
{
    if (scriptWriteInFlight_)
        dropLink(QStringLiteral("讲稿写入超时，正在重新连接…"));
}

void BleCentralService::handleDisplaySnapshot(const QString &text)
{
    // Settings the Mac wrote, or a newer snapshot from the key channel, win over this one.
    if (displayChangedSinceHandshake_)
        return;
    if (const auto settings = DisplaySettings::parseSnapshot(text))
        deliverDisplaySnapshot(*settings);
}

void BleCentralService::handleKeyChannel(const QString &text)
{
    // Before the handshake nothing the glasses say belongs to this session.
    if (!handshakeComplete_)
        return;
    if (TextRules::hasCharacterPrefix(text, QStringLiteral("cfg:"))) {
        if (const auto settings = DisplaySettings::parseSnapshot(text)) {
            displayChangedSinceHandshake_ = true;
            deliverDisplaySnapshot(*settings);
        }
        return;
    }
    const GlassesAction action = GlassesAction::parse(text);
    toMain([action](BleCentralService &self) {
        if (self.onActionReceived)
            self.onActionReceived(action);
    });
}

void BleCentralService::deliverDisplaySnapshot(const DisplaySettings &settings)
{
    // The glasses' own settings now: an equal value from the Mac is news to them again.
    lastDisplayFrame_.reset();
    toMain([settings](BleCentralService &self) {
        if (self.onDisplaySnapshot)
            self.onDisplaySnapshot(settings);
    });
}
