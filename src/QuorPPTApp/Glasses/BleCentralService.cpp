// The link's lifecycle: adapter state, scanning and the automatic connection, discovery,
// session read and handshake, the two timers, every drop with its reason, and switching.
#include "BleCentralService.h"

#include "BleProtocol.h"
#include "Log.h"
#include "SerialLookup.h"
#include "Settings.h"
#include "TextRules.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QUuid>

namespace {

const QString logCategory = QStringLiteral("BLE");

// A characteristic or service is named by its full identifier or by the short text of its
// 16-bit part ("A002"); both stand for the same 128-bit identifier.
bool sameUuid(const QString &text, const QString &full)
{
    // Just `text` is normalised; `full` is compared as it stands, so it has to be the 128-bit form
    // in lower case without braces. "{A002}" loses its braces and becomes
    // "0000a002-0000-1000-8000-00805f9b34fb"; an eight-digit text gets the tail alone, and any
    // other length is compared unchanged.
    QString normal = text.toLower();
    normal.remove(u'{').remove(u'}');
    static const QString baseTail = QStringLiteral("-0000-1000-8000-00805f9b34fb");
    if (normal.size() == 4)
        normal = QStringLiteral("0000") + normal + baseTail;
    else if (normal.size() == 8)
        normal += baseTail;
    return normal == full;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

std::shared_ptr<BleCentralService> BleCentralService::create(Environment environment)
{
    return std::shared_ptr<BleCentralService>(new BleCentralService(std::move(environment)));
}

BleCentralService::BleCentralService(Environment environment) : env_(std::move(environment))
{
    // What earlier runs stored is read here, before start() creates a central, so the first
    // advertisement can already be matched against the remembered pair. A stored pair without an
    // id counts as none; one without a serial is kept.
    lastKnownSerial_ = env_.settings.text(lastSerialKey).value_or(QString());
    nicknames_ = env_.settings.textMap(nicknamesKey).value_or(QMap<QString, QString>());
    if (const auto pair = env_.settings.textMap(lastPairKey); pair && !pair->value(QStringLiteral("id")).isEmpty())
        rememberedPair_ = RememberedPair{pair->value(QStringLiteral("id")), pair->value(QStringLiteral("serial"))};
    publishFacts();
}

// The central moves into the posted task and is destroyed when that task runs, so the queue must
// still accept work at this point. AppShutdown::run keeps to that by resetting the coordinator
// before it calls beginStop() on the queues.
BleCentralService::~BleCentralService()
{
    // The radio's objects belong to the link's queue: let them go there.
    if (central_)
        env_.queue.post([central = std::move(central_)]() mutable { central.reset(); });
}

// The central must be created on the link's queue, because its callbacks arrive on the thread that
// created it and it may be used from no other.
void BleCentralService::start()
{
    onQueue([](BleCentralService &self) { self.createCentral(); });
}

void BleCentralService::disconnectAndRescan(const QString &reason)
{
    onQueue([reason](BleCentralService &self) {
        // With the adapter off there is nothing to drop nor to scan with: its status stays.
        if (self.adapterState_ == BleCentral::AdapterState::poweredOn)
            self.dropLink(reason);
    });
}

// Takes effect later, on the queue, and for glasses whose advertisement is still on record there;
// switchTo() ignores any other identifier.
void BleCentralService::connect(const QString &identifier)
{
    onQueue([identifier](BleCentralService &self) { self.switchTo(identifier); });
}

void BleCentralService::createCentral()
{
    Q_ASSERT(env_.queue.isCurrent());
    // A second start() finds the central and changes nothing. If no central can be made,
    // `central_` stays null and the link never leaves its initial state.
    if (central_ || !env_.makeCentral)
        return;
    central_ = env_.makeCentral();
    if (!central_)
        return;
    // The handlers are attached right after creation because the adapter state is reported once
    // from then on, and that report is what starts the first scan. Nothing in this method asks the
    // central for anything itself.
    central_->onStateChanged = fromQueue(
        [](BleCentralService &self, BleCentral::AdapterState state) { self.centralDidUpdateState(state); });
    central_->onDiscovered = fromQueue(
        [](BleCentralService &self, const BleCentral::Advertisement &ad) { self.didDiscover(ad); });
    central_->onConnected = fromQueue([](BleCentralService &self, const QString &id) { self.didConnect(id); });
    central_->onFailedToConnect = fromQueue(
        [](BleCentralService &self, const QString &id, const BleCentral::Error &error) {
            self.didFailToConnect(id, error);
        });
    central_->onDisconnected = fromQueue(
        [](BleCentralService &self, const QString &id, const BleCentral::Error &error) {
            self.didDisconnect(id, error);
        });
    central_->onServicesDiscovered = fromQueue(
        [](BleCentralService &self, const QString &id, const std::optional<QStringList> &services,
           const BleCentral::Error &error) { self.didDiscoverServices(id, services, error); });
    central_->onCharacteristicsDiscovered = fromQueue(
        [](BleCentralService &self, const QString &id, const QString &,
           const std::optional<QStringList> &characteristics, const BleCentral::Error &error) {
            self.didDiscoverCharacteristics(id, characteristics, error);
        });
    central_->onNotificationStateChanged = fromQueue(
        [](BleCentralService &self, const QString &id, const QString &, bool isNotifying,
           const BleCentral::Error &error) { self.didUpdateNotificationState(id, isNotifying, error); });
    central_->onValueUpdated = fromQueue(
        [](BleCentralService &self, const QString &id, const QString &characteristic,
           const std::optional<QByteArray> &value, const BleCentral::Error &error) {
            self.didUpdateValue(id, characteristic, value, error);
        });
    central_->onWriteCompleted = fromQueue(
        [](BleCentralService &self, const QString &id, const QString &characteristic,
           const BleCentral::Error &error) { self.didWriteValue(id, characteristic, error); });
}

// The log line is written at once on the calling thread, while the listener is looked up and
// called on the main thread. emitStatus() works the same way, so a status may reach its listener
// after the link has already moved on.
void BleCentralService::emitLog(const QString &text)
{
    Log::info(logCategory, text);
    toMain([text](BleCentralService &self) {
        if (self.onLog)
            self.onLog(text);
    });
}

void BleCentralService::emitStatus(bool connected, const QString &text)
{
    Log::info(logCategory, text);
    toMain([connected, text](BleCentralService &self) {
        if (self.onStatusChanged)
            self.onStatusChanged(connected, text);
    });
}

void BleCentralService::centralDidUpdateState(BleCentral::AdapterState state)
{
    // Stored before any return below, since disconnectAndRescan() and switchTo() decide by this
    // copy whether there is an adapter to work with.
    adapterState_ = state;
    if (state == BleCentral::AdapterState::poweredOn) {
        // Said only when a scan starts: a repeated report must not hide a link that is ready.
        if (scanning_ || connectedPeripheral_ || central_->state() != BleCentral::AdapterState::poweredOn)
            return;
        emitStatus(false, QStringLiteral("蓝牙已就绪，正在搜索眼镜…"));
        startScan();
        return;
    }
    // Whatever the phase, the connections went with the adapter and no terminal event follows:
    // nothing of them may keep the link from scanning once the adapter is on again.
    stopTimers();
    // No cancelConnection() here: the connections ended with the adapter, so forgetting them is
    // all that is left to do.
    resetConnectionState();
    // Without terminal events nothing would take these attempts out. If attempt 3 stayed at the
    // front for a pair, a later attempt 4 to the same pair would never count as the current one.
    // `lastAttempt_` keeps counting, so old and new numbers cannot be confused.
    openAttempts_.clear();
    scanning_ = false;
    // Pairs heard before are no choice while the adapter is off, nor proof they are around after.
    if (!discovered_.empty()) {
        discovered_.clear();
        emitChoices();
    }
    switch (state) {
    case BleCentral::AdapterState::poweredOff:
        emitStatus(false, QStringLiteral("系统蓝牙已关闭"));
        break;
    case BleCentral::AdapterState::unauthorized:
        emitStatus(false, QStringLiteral("缺少蓝牙权限，请在系统设置中授权"));
        break;
    // Unknown, resetting and unsupported share this text; the link waits for the next state report
    // in each of them.
    default:
        emitStatus(false, QStringLiteral("等待蓝牙初始化…"));
        break;
    }
}

void BleCentralService::startScan()
{
    // An attempt in progress blocks scanning as much as a finished connection does, since
    // `connectedPeripheral_` is set from the start of the attempt. Callers that want a scan after
    // a lost link must therefore reset the connection state first.
    if (!central_ || central_->state() != BleCentral::AdapterState::poweredOn || connectedPeripheral_)
        return;
    central_->scanForService(BleProtocol::serviceUUID);
    // A repeated call asks the central to scan again but leaves the start time alone, so the time
    // already spent listening still counts.
    if (!scanning_) {
        scanning_ = true;
        scanStartedAt_ = env_.queue.now();
    }
    emitLog(QStringLiteral("正在搜索奎若眼镜 (A001)…"));
}

void BleCentralService::stopScanning()
{
    central_->stopScan();
    scanning_ = false;
}

// An empty result stands for no data, too few bytes, another company's data or text that is not
// UTF-8; callers treat these alike and fall back to the advertised name.
QString BleCentralService::serialSuffix(const std::optional<QByteArray> &manufacturerData)
{
    if (!manufacturerData || manufacturerData->size() < 2 + advertisedSuffixBytes)
        return {};
    // The cast to an unsigned byte matters where char is signed: 0xFF would otherwise widen to -1
    // and spoil the combined value. The low byte comes first, so the bytes 0x34 0x12 give company
    // 0x1234.
    const auto byte = [&](int i) { return static_cast<quint8>(manufacturerData->at(i)); };
    const quint16 company = static_cast<quint16>(byte(0) | (byte(1) << 8));
    if (company != BleProtocol::manufacturerCompanyId)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Everything after the two company bytes is taken as text, also when it is longer than the
    // minimum checked above.
    const QString text = decoder(manufacturerData->mid(2));
    if (decoder.hasError())
        return {};
    return TextRules::trimmed(text);
}

void BleCentralService::didDiscover(const BleCentral::Advertisement &advertisement)
{
    DiscoveredGlasses record;
    record.id = advertisement.identifier;
    record.name = advertisement.name.value_or(defaultName);
    record.serialSuffix = serialSuffix(advertisement.manufacturerData);
    record.rssi = advertisement.rssi;
    record.lastSeen = env_.queue.now();
    // Replaces the whole record on each advertisement, so the signal strength and the time last
    // heard stay current, and one that carries no name puts the default name back.
    discovered_[record.id] = record;
    emitChoices();

    // Nothing connected: the remembered pair whenever it is heard, else the first heard once
    // the remembered one has had a whole scan window to be heard.
    if (connectedPeripheral_ || (!isRemembered(record.id, record.serialSuffix) && !mayTakeAnotherPair()))
        return;
    // Scanning ends before the connection begins, and from beginAttempt() on
    // `connectedPeripheral_` keeps further advertisements from starting a second attempt.
    stopScanning();
    const QString shown = record.serialSuffix.isEmpty() ? record.name : QStringLiteral("SN ") + record.serialSuffix;
    emitStatus(false, QStringLiteral("发现眼镜 ") + shown + QStringLiteral("，正在连接…"));
    beginAttempt(record.id);
}

// Each attempt gets a number that is never reused, and queues behind the older attempts to the
// same peripheral that still await their terminal event. Both are recorded before the central is
// asked to connect, so that whatever it reports finds the attempt in place.
void BleCentralService::beginAttempt(const QString &identifier)
{
    connectedPeripheral_ = identifier;
    attempt_ = ++lastAttempt_;
    openAttempts_[identifier].push_back(attempt_);
    // The central lets a pending connection wait for ever, so this limit is what ends it. It
    // covers discovery as well and is cancelled once the key channel is subscribed. The captured
    // number keeps a late timeout from dropping a newer attempt.
    connectTimeout_ = env_.queue.postAfter(connectLimit, fromQueue([attempt = attempt_](BleCentralService &self) {
        if (self.connectedPeripheral_ && self.attempt_ == attempt)
            self.dropLink(QStringLiteral("连接眼镜超时，正在重新搜索…"));
    }));
    central_->connect(identifier);
}

// Queues a number that `attempt_` never takes, then cancels. The terminal event that must follow
// the cancel removes that number and leaves the link's current attempt untouched.
void BleCentralService::abandonConnection(const QString &identifier)
{
    // A given-up attempt of its own, so that its terminal event ends nothing else.
    openAttempts_[identifier].push_back(++lastAttempt_);
    central_->cancelConnection(identifier);
}

// Events carry a peripheral but no attempt number, so they are credited to the oldest open
// attempt. Suppose attempt 5 goes to X, 6 to Y and 7 to X again: X holds 5 and 7, and until 5 has
// had its terminal event, events from X do not count as belonging to 7.
bool BleCentralService::isCurrentAttempt(const QString &identifier) const
{
    if (connectedPeripheral_ != identifier)
        return false;
    const auto open = openAttempts_.find(identifier);
    return open != openAttempts_.end() && open->second.front() == attempt_;
}

// A terminal event ends the oldest open attempt of its peripheral; true when that was the
// current one. An event for no open attempt belongs to a connection the adapter took.
bool BleCentralService::endsCurrentAttempt(const QString &identifier)
{
    const auto open = openAttempts_.find(identifier);
    if (open == openAttempts_.end())
        return false;
    const quint64 ended = open->second.front();
    // This removes an attempt on every call, so it must be called exactly once for each terminal
    // event. With 5 and 7 open for X and 7 current, the first event removes 5 and returns false,
    // and the second removes 7 and returns true.
    open->second.pop_front();
    if (open->second.empty())
        openAttempts_.erase(open);
    return connectedPeripheral_ == identifier && ended == attempt_;
}

// Adds the radio's own view to the attempt check, so that an answer handled after the connection
// has gone, but before its terminal event, starts no further GATT work.
bool BleCentralService::isCurrentAndConnected(const QString &identifier) const
{
    return central_ && isCurrentAttempt(identifier) &&
           central_->peripheralState(identifier) == BleCentral::PeripheralState::connected;
}

bool BleCentralService::isLinkReady() const
{
    return connectedPeripheral_ && handshakeComplete_ && isCurrentAndConnected(*connectedPeripheral_);
}

void BleCentralService::didConnect(const QString &identifier)
{
    if (!openAttempts_.contains(identifier)) {
        // Asked for before an adapter change that took the attempt with it, and completed
        // anyway: nobody would use the connection, and connected glasses do not advertise.
        abandonConnection(identifier);
        return;
    }
    // An attempt being dropped keeps `connectedPeripheral_` until its terminal event, so
    // `dropping_` has to be checked as well, or a cancelled attempt could begin discovery.
    if (!isCurrentAttempt(identifier) || dropping_)
        return;
    emitLog(QStringLiteral("BLE 物理链路已建立，正在发现 A001 服务…"));
    central_->discoverServices(identifier, {BleProtocol::serviceUUID});
}

void BleCentralService::didDiscoverServices(const QString &identifier,
                                            const std::optional<QStringList> &services,
                                            const BleCentral::Error &error)
{
    if (!isCurrentAndConnected(identifier))
        return;
    if (!error && services) {
        for (const QString &service : *services) {
            if (sameUuid(service, BleProtocol::serviceUUID)) {
                // Passes on the identifier as the central wrote it, which may be the short form,
                // instead of the link's own constant.
                central_->discoverCharacteristics(identifier, service);
                return;
            }
        }
    }
    dropLink(QStringLiteral("未发现 A001 服务，重试中…"));
}

void BleCentralService::didDiscoverCharacteristics(const QString &identifier,
                                                   const std::optional<QStringList> &characteristics,
                                                   const BleCentral::Error &error)
{
    if (!isCurrentAndConnected(identifier))
        return;
    if (error || !characteristics) {
        dropLink(QStringLiteral("特征值发现失败，重试中…"));
        return;
    }
    // The identifiers are kept in the central's own spelling, so later reads and writes hand back
    // what it reported, and later events can be matched by plain equality. For the two capability
    // characteristics mere presence is the information.
    for (const QString &c : *characteristics) {
        if (sameUuid(c, BleProtocol::scriptUUID))
            scriptChar_ = c;
        else if (sameUuid(c, BleProtocol::stateUUID))
            stateChar_ = c;
        else if (sameUuid(c, BleProtocol::keyUUID))
            keyChar_ = c;
        else if (sameUuid(c, BleProtocol::sessionUUID))
            sessionChar_ = c;
        else if (sameUuid(c, BleProtocol::settingsUUID))
            settingsChar_ = c;
        else if (sameUuid(c, BleProtocol::pauseCapabilityUUID))
            supportsPauseState_ = true;
        else if (sameUuid(c, BleProtocol::endCapabilityUUID))
            supportsEndState_ = true;
        else if (sameUuid(c, BleProtocol::displaySnapshotUUID))
            displaySnapshotChar_ = c;
    }
    // These five are required. The display snapshot and the two capabilities are optional, and a
    // pair lacking them still connects.
    if (scriptChar_ && stateChar_ && keyChar_ && sessionChar_ && settingsChar_)
        central_->setNotify(identifier, *keyChar_);
    else
        dropLink(QStringLiteral("核心 GATT 特征值不完整，重试中…"));
}

void BleCentralService::didUpdateNotificationState(const QString &identifier, bool isNotifying,
                                                   const BleCentral::Error &error)
{
    if (!isCurrentAndConnected(identifier))
        return;
    // A report without an error that says notifications are off also counts as failure, as key
    // events would never arrive.
    if (!error && isNotifying && sessionChar_) {
        // From here on the session read and the handshake bound the attempt.
        connectTimeout_.cancel();
        scheduleSessionRead();
    } else
        dropLink(QStringLiteral("订阅按键通道失败，重试中…"));
}

// Both the peripheral and the session characteristic must be set, which the callers check first.
// The timer is armed before the read, so that an answer finds it there to cancel, and while it is
// active sessionPollTick() starts no second read.
void BleCentralService::scheduleSessionRead()
{
    pendingSessionReadTimeout_ = env_.queue.postAfter(
        sessionReadLimit, fromQueue([](BleCentralService &self) { self.sessionReadTimedOut(); }));
    central_->readValue(*connectedPeripheral_, *sessionChar_);
}

// Any successful exchange proves the link alive, not just a session read: it postpones the next
// poll and wipes out the timeouts counted so far.
void BleCentralService::noteActivity()
{
    lastGattActivityAt_ = env_.queue.now();
    consecutiveSessionReadTimeouts_ = 0;
}

void BleCentralService::didUpdateValue(const QString &identifier, const QString &characteristic,
                                       const std::optional<QByteArray> &value,
                                       const BleCentral::Error &error)
{
    // A failed session read is not reported from here. Its timer keeps running, and
    // sessionReadTimedOut() decides what the missing answer means; a value that is not UTF-8 ends
    // the same way.
    if (!isCurrentAndConnected(identifier) || error || !value)
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(*value);
    if (decoder.hasError())
        return;
    noteActivity();
    // A characteristic that was not discovered is an empty optional and equals no text, so its
    // branch is simply not taken.
    if (characteristic == sessionChar_)
        handleSessionValue(text);
    else if (characteristic == displaySnapshotChar_)
        handleDisplaySnapshot(text);
    else if (characteristic == keyChar_)
        handleKeyChannel(text);
}

// Serves two cases, told apart by `knownSessionId_`: the first answer of a connection stores the
// session and leads to the handshake, while later answers come from polling and are merely
// compared with it.
void BleCentralService::handleSessionValue(const QString &text)
{
    pendingSessionReadTimeout_.cancel();
    const auto session = BleProtocol::parseSessionValue(text);
    if (!session) {
        dropLink(QStringLiteral("会话值无效，重连中…"));
        return;
    }
    if (!knownSessionId_.isEmpty()) {
        if (knownSessionId_ == session->sessionId)
            return;
        emitLog(QStringLiteral("眼镜端已重启 (session ") + knownSessionId_ + QStringLiteral(" → ") +
                session->sessionId + QStringLiteral(")，重建连接"));
        // Cleared right away because dropLink() may leave the full reset until the terminal event
        // arrives.
        lastDeckSignature_.clear();
        lastSyncedSessionId_.clear();
        dropLink(QStringLiteral("检测到眼镜会话变更，正在重连…"));
        return;
    }
    knownSessionId_ = session->sessionId;
    connectedSerial_ = session->serial;
    lastKnownSerial_ = session->serial;
    env_.settings.setValue(lastSerialKey, session->serial);
    // A pair taken while the remembered one went unheard stands in for it, no more: only the
    // first pair ever connected is remembered here, and the remembered pair's record kept up.
    const auto record = discovered_.find(*connectedPeripheral_);
    // The record can be missing, in which case the suffix is empty and the pair is recognised by
    // its identifier alone. The serial from the session is preferred for remembering, and the
    // advertised suffix fills in when that is empty.
    const QString advertised = record != discovered_.end() ? record->second.serialSuffix : QString();
    if (!rememberedPair_ || isRemembered(*connectedPeripheral_, advertised))
        rememberPair(*connectedPeripheral_, session->serial.isEmpty() ? advertised : session->serial);
    startSerialLookup();
    emitChoices();
    if (knownSessionId_ != lastSyncedSessionId_)
        lastDeckSignature_.clear();
    performHandshake();
}

void BleCentralService::performHandshake()
{
    // The id joins the wall clock in milliseconds with eight hex digits of a fresh UUID, for
    // example "1700000000000-3fa9c01b". The same two parts go into the handshake frame, so both
    // must come from this one call.
    const qint64 epochMs = QDateTime::currentMSecsSinceEpoch();
    const QString prefix = QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
    clientSessionId_ = QString::number(epochMs) + u'-' + prefix;
    if (!settingsChar_) {
        dropLink(QStringLiteral("握手特征值缺失，正在重新连接…"));
        return;
    }
    // Armed before the write, because didWriteValue() accepts the handshake's completion only
    // while this timer is still active.
    handshakeTimeout_ = env_.queue.postAfter(handshakeLimit, fromQueue([](BleCentralService &self) {
        self.dropLink(QStringLiteral("蓝牙握手超时，正在重新连接…"));
    }));
    writeSettings(BleProtocol::encodeHandshake(epochMs, prefix), SettingsWrite::handshake);
}

void BleCentralService::didWriteValue(const QString &identifier, const QString &characteristic,
                                      const BleCentral::Error &error)
{
    if (!isCurrentAndConnected(identifier))
        return;
    // A completion names just the characteristic, yet handshakes and display settings share one.
    // `settingsWrites_` keeps their kinds in the order written, so the oldest entry is the one
    // answered; it is removed on an error too, or every later answer would be matched to the wrong
    // write.
    std::optional<SettingsWrite> answered;
    if (characteristic == settingsChar_ && !settingsWrites_.empty()) {
        answered = settingsWrites_.front();
        settingsWrites_.pop_front();
    }
    if (answered == SettingsWrite::handshake && handshakeTimeout_.isActive()) {
        handshakeTimeout_.cancel();
        if (error) {
            dropLink(QStringLiteral("眼镜拒绝蓝牙握手，正在重新连接…"));
            return;
        }
        handshakeComplete_ = true;
        startTimers();
        // Optional, and its answer arrives through didUpdateValue(). The link is ready without
        // waiting for it.
        if (displaySnapshotChar_)
            central_->readValue(identifier, *displaySnapshotChar_);
        const QString name = central_->peripheralName(identifier).value_or(defaultName);
        emitStatus(true, QStringLiteral("已连接 ") + friendlyName(name, connectedSerial_) +
                             QStringLiteral("（session=") + knownSessionId_ + QStringLiteral("）"));
        emitLog(QStringLiteral("握手完成 id=") + clientSessionId_ + QStringLiteral(" pauseCap=") +
                yesNo(supportsPauseState_) + QStringLiteral(" endCap=") + yesNo(supportsEndState_));
    }
    // A write that failed is no sign of life, so it neither delays the session poll nor clears the
    // timeout count. The handlers below still get the error.
    if (!error)
        noteActivity();
    if (answered == SettingsWrite::display)
        didWriteDisplaySettings(error);
    if (characteristic == stateChar_)
        didWritePageState(error);
    if (characteristic == scriptChar_)
        didWriteScriptFrame(error);
}

void BleCentralService::startTimers()
{
    stopTimers();
    sessionTimer_ = env_.queue.repeat(BleProtocol::sessionPollInterval,
                                      fromQueue([](BleCentralService &self) { self.sessionPollTick(); }));
    heartbeatTimer_ = env_.queue.repeat(BleProtocol::heartbeatInterval,
                                        fromQueue([](BleCentralService &self) { self.writeHeartbeat(); }));
}

void BleCentralService::sessionPollTick()
{
    // A poll is worth its traffic just when the link is quiet: with a read pending, script frames
    // under way or recent activity, the tick is skipped and the next one checks again.
    if (!connectedPeripheral_ || !sessionChar_ || pendingSessionReadTimeout_.isActive() ||
        hasScriptTraffic())
        return;
    if (lastGattActivityAt_ &&
        secondsBetween(*lastGattActivityAt_, env_.queue.now()) < sessionPollIdle)
        return;
    scheduleSessionRead();
}

void BleCentralService::sessionReadTimedOut()
{
    // Makes the timer inactive, so that the next poll tick is free to read again.
    pendingSessionReadTimeout_.cancel();
    // Before the handshake one timeout is enough to drop the link, as no polling runs yet that
    // could repeat the read.
    if (!handshakeComplete_) {
        dropLink(QStringLiteral("首次蓝牙会话读取超时，正在重新连接…"));
        return;
    }
    // A read that goes unanswered while other traffic flows says the link is busy, not lost, so
    // the count starts again from zero.
    if (hasScriptTraffic() ||
        (lastGattActivityAt_ && secondsBetween(*lastGattActivityAt_, env_.queue.now()) < timedOutReadIdle)) {
        consecutiveSessionReadTimeouts_ = 0;
        return;
    }
    ++consecutiveSessionReadTimeouts_;
    if (consecutiveSessionReadTimeouts_ >= sessionTimeoutsToDrop) {
        emitLog(QStringLiteral("A005 会话连续超时 (") + QString::number(consecutiveSessionReadTimeouts_) +
                QStringLiteral(" 次)，重建连接"));
        dropLink(QStringLiteral("会话心跳超时，正在重连…"));
    }
}

// Cancels more than timers: script frames still queued are discarded and the write in flight is
// forgotten along with its watchdog. The rest of the connection's state stays until
// resetConnectionState().
void BleCentralService::stopTimers()
{
    connectTimeout_.cancel();
    sessionTimer_.cancel();
    heartbeatTimer_.cancel();
    pendingSessionReadTimeout_.cancel();
    handshakeTimeout_.cancel();
    scriptWriteWatchdog_.cancel();
    pendingScriptFrames_.clear();
    scriptWriteInFlight_ = false;
}

// Forgets what belonged to one connection without telling the radio or stopping timers, so callers
// run stopTimers() first. Open attempts, heard glasses and the remembered pair outlive it; the
// attempts still need matching to their terminal events.
void BleCentralService::resetConnectionState()
{
    connectedPeripheral_.reset();
    dropping_ = false;
    // Discovery only ever sets these and the capability flags. One left over from the previous
    // glasses would pass the completeness check for a pair that lacks it.
    scriptChar_.reset();
    stateChar_.reset();
    keyChar_.reset();
    sessionChar_.reset();
    settingsChar_.reset();
    displaySnapshotChar_.reset();
    displayChangedSinceHandshake_ = false;
    supportsPauseState_ = false;
    supportsEndState_ = false;
    knownSessionId_.clear();
    connectedSerial_.clear();
    adbSerial_.clear();
    lastStateFrame_.clear();
    stateWrites_.clear();
    settingsWrites_.clear();
    displayWriteInFlight_ = false;
    pendingDisplayFrame_.reset();
    lastDisplayFrame_.reset();
    nextDisplaySlot_.reset();
    lastDeckSignature_.clear();
    lastSyncedSessionId_.clear();
    pendingDeckSignature_.clear();
    lastGattActivityAt_.reset();
    handshakeComplete_ = false;
    scriptWriteInFlight_ = false;
    pendingScriptFrames_.clear();
    consecutiveSessionReadTimeouts_ = 0;
}

// Ends the link in one of two ways. If the radio still holds the connection, it is cancelled and
// `connectedPeripheral_` stays set, which blocks scanning until the terminal event. Otherwise,
// also when there was no connection at all, the state is reset and the scan starts immediately.
void BleCentralService::dropLink(const QString &reason)
{
    stopTimers();
    // Cleared at once, so that isLinkReady() is false during the wait for the terminal event.
    handshakeComplete_ = false;
    emitStatus(false, reason);
    if (central_ && connectedPeripheral_ &&
        central_->peripheralState(*connectedPeripheral_) != BleCentral::PeripheralState::disconnected) {
        // The attempt's terminal event finishes the reset and scans again.
        dropping_ = true;
        central_->cancelConnection(*connectedPeripheral_);
        return;
    }
    resetConnectionState();
    startScan();
}

void BleCentralService::didDisconnect(const QString &identifier, const BleCentral::Error &error)
{
    // The call also removes the ended attempt from its queue, so it has to come first even for
    // events that are then ignored, such as that of a pair switched away from.
    if (!endsCurrentAttempt(identifier))
        return;
    emitLog(QStringLiteral("BLE 断开连接: ") + error.value_or(QStringLiteral("normal")));
    stopTimers();
    // Must come before startScan(), which returns without scanning while `connectedPeripheral_` is
    // set.
    resetConnectionState();
    emitStatus(false, QStringLiteral("眼镜已断开，正在重新搜索…"));
    startScan();
}

void BleCentralService::didFailToConnect(const QString &identifier, const BleCentral::Error &error)
{
    if (!endsCurrentAttempt(identifier))
        return;
    emitLog(QStringLiteral("连接失败: ") + error.value_or(QStringLiteral("unknown")));
    // A cancel of the link's own has named its reason already.
    const bool named = dropping_;
    stopTimers();
    // Clears `dropping_`, which is why its value was copied beforehand.
    resetConnectionState();
    if (!named)
        emitStatus(false, QStringLiteral("连接眼镜失败，正在重新搜索…"));
    startScan();
}

void BleCentralService::switchTo(const QString &identifier)
{
    // With the adapter off nothing can be connected, and its status stays.
    if (!central_ || adapterState_ != BleCentral::AdapterState::poweredOn)
        return;
    const auto record = discovered_.find(identifier);
    if (record == discovered_.end())
        return;
    // The pick wins, now and after every drop.
    rememberPair(identifier, record->second.serialSuffix);
    // Picking the pair already connected or being connected just makes it the remembered one; the
    // link itself is not disturbed.
    if (connectedPeripheral_ == identifier)
        return;
    if (connectedPeripheral_) {
        // Its terminal event is ignored: it ends an attempt that is no longer the current one.
        const QString previous = *connectedPeripheral_;
        // The identifier is copied first because the reset clears it, and the reset precedes the
        // cancel so that the old connection is no longer current when its terminal event comes.
        // Its number stays in `openAttempts_` for that event to remove.
        stopTimers();
        resetConnectionState();
        central_->cancelConnection(previous);
    }
    stopScanning();
    const QString name = friendlyName(record->second.name, record->second.serialSuffix);
    emitLog(QStringLiteral("切换到眼镜 ") + name + QStringLiteral("…"));
    // The glasses left are not connected any more, and the new ones not yet.
    emitStatus(false, QStringLiteral("正在连接 ") + name + QStringLiteral("…"));
    // Switching back to a pair whose cancel is still pending works too: the new attempt queues
    // behind the old one and becomes current when the old one's terminal event has been handled.
    beginAttempt(identifier);
    emitChoices();
}
