/*
 * Simulates a Bluetooth LE central and its peripherals in memory, driven by a scheduler. Calls on
 * the radio change state at once, while results come back later through callbacks run from the
 * queue. Reads, confirmed writes and subscriptions share one request queue per connection: request
 * adds, transmitNextRequest sends, answer completes and sends the next. Connections hold the
 * handles of their pending events, so ending a link cancels them and leaves one terminal event,
 * which has to run before a new connection can complete. What arrives is kept in a write record,
 * from which the test accessors derive notes, page state and settings.
 */
#include "SimulatedGlasses.h"

#include "ScriptPacketizer.h"

#include <algorithm>

namespace {
// Shares the state characteristic with page states, so the page state accessors filter it out and
// heartbeats() counts it.
const QByteArray heartbeat = QByteArrayLiteral("hb");
}

QStringList SimulatedGlasses::allCharacteristics()
{
    return {BleProtocol::scriptUUID,          BleProtocol::stateUUID,
            BleProtocol::keyUUID,             BleProtocol::sessionUUID,
            BleProtocol::settingsUUID,        BleProtocol::pauseCapabilityUUID,
            BleProtocol::endCapabilityUUID,   BleProtocol::displaySnapshotUUID};
}

// Puts the company identifier's low byte first, the order manufacturer data uses in an
// advertisement: an identifier of 0x1234 gives the bytes 34 12, then the suffix.
QByteArray SimulatedGlasses::advertisedSerial(const QByteArray &suffix)
{
    QByteArray data;
    data.append(static_cast<char>(BleProtocol::manufacturerCompanyId & 0xff));
    data.append(static_cast<char>(BleProtocol::manufacturerCompanyId >> 8));
    return data + suffix;
}

// Gives short and full spellings one form to compare: "2A00" becomes
// "00002a00-0000-1000-8000-00805f9b34fb". Text of another length is only lowercased. Results are
// compared directly with the BleProtocol constants, so those have to be in full lowercase form.
QString SimulatedGlasses::normalizedUuid(const QString &text)
{
    QString normal = text.toLower();
    if (normal.size() == 4)
        normal = QStringLiteral("0000") + normal + QStringLiteral("-0000-1000-8000-00805f9b34fb");
    return normal;
}

// Finds the peripheral's own spelling of a characteristic. The argument must already be
// normalized, since only the list's side is converted here; one that is not listed comes back
// unchanged.
QString SimulatedGlasses::listed(const QString &uuid) const
{
    for (const QString &c : characteristics) {
        if (normalizedUuid(c) == uuid)
            return c;
    }
    return uuid;
}

void SimulatedGlasses::Connection::track(TimerHandle handle)
{
    // Handles of events that have run are dropped here, so a long connection does not pile them
    // up.
    std::erase_if(events, [](const TimerHandle &h) { return !h.isActive(); });
    events.push_back(std::move(handle));
}

BleCentral::PeripheralState SimulatedGlasses::state() const
{
    // A new attempt takes precedence over links still ending. Without one, the link that ended
    // last decides: disconnecting after a cancel by the central, disconnected after a drop by the
    // peripheral.
    if (connection_)
        return connection_->state;
    return ending_.empty() ? BleCentral::PeripheralState::disconnected : ending_.back()->state;
}

bool SimulatedGlasses::isConnected() const
{
    return connection_ && connection_->state == BleCentral::PeripheralState::connected;
}

bool SimulatedGlasses::isSubscribed() const
{
    return isConnected() && connection_->subscribed;
}

// A new connection waits for the old one's terminal event, so events keep their order.
bool SimulatedGlasses::canComplete() const
{
    return advertising && inRange && !stallConnection && ending_.empty();
}

// Takes the links down silently: the terminal events go with the connections, so neither
// onDisconnected nor onFailedToConnect follows. Use endLink where the central should hear of the
// end.
void SimulatedGlasses::endAll()
{
    connection_.reset();
    ending_.clear();
}

// Includes writes that were refused, dropped or are still waiting for their answer, in order of
// arrival. The record stores normalized names, so only the argument needs converting.
QList<QByteArray> SimulatedGlasses::received(const QString &characteristic) const
{
    const QString wanted = normalizedUuid(characteristic);
    QList<QByteArray> values;
    for (const Write &write : writes) {
        if (write.characteristic == wanted)
            values.append(write.value);
    }
    return values;
}

// Narrower than received(): a confirmed write counts only once its acknowledgement is delivered, a
// write without response as soon as it arrives. A write sent at 1.0 s with an acknowledgement
// delay of 0.2 s is held from 1.2 s.
QList<QByteArray> SimulatedGlasses::held(const QString &characteristic) const
{
    const QString wanted = normalizedUuid(characteristic);
    QList<QByteArray> values;
    for (const Write &write : writes) {
        if (write.characteristic == wanted && write.heldSince)
            values.append(write.value);
    }
    return values;
}

// Looks a write up by its arrival number, because its position changes when the record is cleared.
// Returns null if the write is no longer there.
SimulatedGlasses::Write *SimulatedGlasses::written(quint64 number)
{
    // The one answered is near the end, unless a test cleared the record meanwhile.
    for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
        if (it->number == number)
            return &*it;
    }
    return nullptr;
}

QList<QByteArray> SimulatedGlasses::handshakes() const
{
    return settingsFrames(QStringLiteral("C"));
}

QMap<qint64, QString> SimulatedGlasses::notes() const
{
    // Built from held writes only, so a chunk that was refused or not yet acknowledged is missing
    // from the result.
    return ScriptPacketizer::reassemble(held(BleProtocol::scriptUUID));
}

QList<QByteArray> SimulatedGlasses::pageStateFrames() const
{
    QList<QByteArray> frames = received(BleProtocol::stateUUID);
    frames.removeAll(heartbeat);
    return frames;
}

std::optional<PageState> SimulatedGlasses::pageState() const
{
    // Uses held frames, so this can lag behind pageStateFrames(), which also lists frames without
    // an acknowledgement.
    QList<QByteArray> frames = held(BleProtocol::stateUUID);
    frames.removeAll(heartbeat);
    if (frames.isEmpty())
        return std::nullopt;
    return PageState::parse(QString::fromUtf8(frames.last()));
}

int SimulatedGlasses::heartbeats() const
{
    return static_cast<int>(received(BleProtocol::stateUUID).count(heartbeat));
}

std::optional<DisplaySettings> SimulatedGlasses::displaySettings() const
{
    const QList<QByteArray> frames = held(BleProtocol::settingsUUID);
    // Searches from the newest frame back, because the characteristic carries other kinds of frame
    // too. The first "b=" frame found decides, even if it does not parse; older ones are not
    // tried.
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        if (it->startsWith("b="))
            return DisplaySettings::parse(QString::fromUtf8(*it));
    }
    return std::nullopt;
}

QList<QByteArray> SimulatedGlasses::settingsFrames(const QString &kind) const
{
    // The newline is part of the match: kind "C" takes "C\n…" but not a frame starting with
    // "CX\n".
    const QByteArray prefix = kind.toUtf8() + '\n';
    QList<QByteArray> frames;
    for (const QByteArray &frame : received(BleProtocol::settingsUUID)) {
        if (frame.startsWith(prefix))
            frames.append(frame);
    }
    return frames;
}

void SimulatedGlasses::notify(const QString &text)
{
    if (!radio_ || !isSubscribed())
        return;
    // Even with no delay this goes through the queue, so the caller returns before the callback
    // runs. The event belongs to the connection: if the link ends first, the notification is lost.
    radio_->later(*connection_, 0, [this, text](SimulatedRadio &radio) {
        if (radio.onValueUpdated)
            radio.onValueUpdated(identifier, listed(BleProtocol::keyUUID), text.toUtf8(), std::nullopt);
    });
}

void SimulatedGlasses::dropConnection()
{
    // Acts only on an established link; an attempt still under way carries on. The central sees a
    // disconnection with an error, since it did not ask for it.
    if (radio_ && isConnected())
        radio_->endLink(*this, false);
}

void SimulatedGlasses::restart(const QString &newSessionId)
{
    // Set before the drop, so a session read after the reconnection gives the new identifier. With
    // no link up, only the identifier changes.
    sessionId = newSessionId;
    dropConnection();
}

std::shared_ptr<SimulatedRadio> SimulatedRadio::create(Scheduler &queue)
{
    // The radio goes straight into a shared_ptr because its methods call shared_from_this, which
    // needs one.
    return std::shared_ptr<SimulatedRadio>(new SimulatedRadio(queue));
}

SimulatedRadio::~SimulatedRadio()
{
    // A test may hold glasses longer than the radio lives. Ending their links and clearing the
    // back pointer turns a later notify or dropConnection into a no-op.
    for (const auto &g : glasses_) {
        g->endAll();
        g->radio_ = nullptr;
    }
}

// Identifiers should be unique, since lookups stop at the first match.
std::shared_ptr<SimulatedGlasses> SimulatedRadio::addGlasses(const QString &identifier)
{
    auto added = std::make_shared<SimulatedGlasses>(identifier);
    added->radio_ = this;
    glasses_.push_back(added);
    return added;
}

std::shared_ptr<SimulatedGlasses> SimulatedRadio::glasses(const QString &identifier) const
{
    for (const auto &g : glasses_) {
        if (g->identifier == identifier)
            return g;
    }
    return nullptr;
}

// Gives null for an unknown identifier and for a link still connecting or ending; the discovery
// and request methods then return without any callback.
SimulatedGlasses *SimulatedRadio::connected(const QString &identifier) const
{
    const auto g = glasses(identifier);
    return g && g->isConnected() ? g.get() : nullptr;
}

void SimulatedRadio::later(Connection &connection, double delay, std::function<void(SimulatedRadio &)> event)
{
    // Storing the handle in the connection ties the event to it: endLink and endAll discard the
    // handle, so nothing scheduled here arrives after the link's end.
    connection.track(queue_.postAfter(delay, weakly(shared_from_this(), [event](SimulatedRadio &radio) { event(radio); })));
}

std::shared_ptr<BleCentral> SimulatedRadio::open()
{
    // Posted rather than called, so the caller can set its callbacks after open() returns. The
    // state is read on delivery, whereas reportState captures it when called and so reports each
    // change with its own value.
    queue_.post(weakly(shared_from_this(), [](SimulatedRadio &radio) {
        if (radio.onStateChanged)
            radio.onStateChanged(radio.state_);
    }));
    return shared_from_this();
}

void SimulatedRadio::setAdapterState(AdapterState state)
{
    if (state == state_)
        return;
    state_ = state;
    // Powering on again does not resume the scan or the connections; the central has to ask for
    // both anew.
    if (state != AdapterState::poweredOn) {
        // Links go down with the adapter; the central hears only the new state.
        scanning_ = false;
        advertising_.cancel();
        for (const auto &g : glasses_)
            g->endAll();
    }
    reportState();
}

void SimulatedRadio::reportAdapterStateAgain()
{
    // Repeats a report with the state unchanged, which setAdapterState would suppress.
    reportState();
}

void SimulatedRadio::reportState()
{
    queue_.post(weakly(shared_from_this(), [state = state_](SimulatedRadio &radio) {
        if (radio.onStateChanged)
            radio.onStateChanged(state);
    }));
}

void SimulatedRadio::scanForService(const QString &serviceUuid)
{
    if (state_ != AdapterState::poweredOn)
        return;
    scanning_ = true;
    scanService_ = SimulatedGlasses::normalizedUuid(serviceUuid);
    // A scan already running keeps its timer, so a second call only replaces the service looked
    // for and does not double the advertisements.
    if (!advertising_.isActive())
        advertising_ = queue_.repeat(advertisingInterval, weakly(shared_from_this(), [](SimulatedRadio &radio) {
                                         radio.advertise();
                                     }));
}

void SimulatedRadio::stopScan()
{
    scanning_ = false;
    advertising_.cancel();
}

void SimulatedRadio::advertise()
{
    if (!scanning_)
        return;
    for (const auto &g : glasses_) {
        const bool carriesService = std::any_of(g->services.cbegin(), g->services.cend(), [&](const QString &s) {
            return SimulatedGlasses::normalizedUuid(s) == scanService_;
        });
        // A peripheral whose connection is still being attempted keeps being reported; only an
        // established link silences it.
        if (!g->advertising || !g->inRange || !carriesService || g->isConnected())
            continue;
        Advertisement ad{g->identifier, g->name, g->manufacturerData, g->rssi};
        // The advertisement is copied at this moment. Once posted it is still delivered, even if
        // stopScan is called before it runs.
        queue_.post(weakly(shared_from_this(), [ad](SimulatedRadio &radio) {
            if (radio.onDiscovered)
                radio.onDiscovered(ad);
        }));
    }
}

void SimulatedRadio::connect(const QString &identifier)
{
    // Counts every call, including those that fail at once and those ignored because a connection
    // exists.
    ++connectAttempts;
    const auto g = glasses(identifier);
    if (!g || state_ != AdapterState::poweredOn) {
        const QString why = g ? QStringLiteral("Bluetooth is not powered on.") : QStringLiteral("unknown peripheral");
        queue_.post(weakly(shared_from_this(), [identifier, why](SimulatedRadio &radio) {
            if (radio.onFailedToConnect)
                radio.onFailedToConnect(identifier, why);
        }));
        return;
    }
    if (g->connection_)
        return; // already connecting or connected: the radio keeps one connection a peripheral
    // Created before the attempt completes, so a second connect is ignored and cancelConnection
    // has something to end.
    g->connection_ = std::make_shared<Connection>();
    attempt(g, g->connection_, g->latency);
}

// Tries once after the delay and schedules itself again until the peripheral can be connected.
// There is no limit on the tries: only success, a refusal or the end of the connection stops them.
void SimulatedRadio::attempt(const std::shared_ptr<SimulatedGlasses> &g, const std::shared_ptr<Connection> &connection,
                             double delay)
{
    // Weak, so that a pending attempt does not keep an ended connection alive.
    std::weak_ptr<Connection> weakConnection = connection;
    later(*connection, delay, [g, weakConnection](SimulatedRadio &radio) {
        const auto connection = weakConnection.lock();
        if (!connection || connection != g->connection_)
            return;
        if (radio.state_ != AdapterState::poweredOn || !g->canComplete()) {
            // While an old link's terminal event is outstanding, the wait is the latency, the same
            // delay that event is given; otherwise it is one advertising interval.
            radio.attempt(g, connection, g->ending_.empty() ? radio.advertisingInterval : g->latency);
            return;
        }
        if (g->refuseConnection) {
            // Cleared before the callback, so the central can call connect again from inside it
            // without being ignored as already connecting.
            g->connection_.reset();
            if (radio.onFailedToConnect)
                radio.onFailedToConnect(g->identifier, QStringLiteral("Peer removed pairing information"));
            return;
        }
        connection->state = PeripheralState::connected;
        // Remembered for the terminal event: a link cancelled before this point ends with
        // onFailedToConnect, one cancelled after it with onDisconnected.
        connection->wasConnected = true;
        if (radio.onConnected)
            radio.onConnected(g->identifier);
    });
}

// Needs an existing connection, which both callers check. Moving it out makes isConnected() false
// at once, so further requests are ignored while the terminal event is still due.
void SimulatedRadio::endLink(SimulatedGlasses &g, bool byCentral)
{
    // Nothing more of this connection arrives, except its one terminal event.
    std::shared_ptr<Connection> connection = std::move(g.connection_);
    connection->events.clear();
    connection->requests.clear();
    connection->requestInFlight = false;
    connection->attTimeout.cancel();
    connection->subscribed = false;
    connection->state = byCentral ? PeripheralState::disconnecting : PeripheralState::disconnected;
    g.ending_.push_back(connection);
    const auto glasses = this->glasses(g.identifier);
    // Used only to find the entry in ending_, never dereferenced.
    Connection *ended = connection.get();
    connection->terminal = queue_.postAfter(g.latency, weakly(shared_from_this(), [glasses, ended, byCentral](SimulatedRadio &radio) {
        const auto it = std::find_if(glasses->ending_.begin(), glasses->ending_.end(),
                                     [ended](const auto &c) { return c.get() == ended; });
        if (it == glasses->ending_.end())
            return;
        const bool wasConnected = (*it)->wasConnected;
        // Removed before either callback, so a connect made from there is not held back by this
        // link. The flag is read first because erasing can destroy the connection.
        glasses->ending_.erase(it);
        if (!wasConnected) {
            if (radio.onFailedToConnect)
                radio.onFailedToConnect(glasses->identifier, QStringLiteral("The connection was cancelled."));
            return;
        }
        if (radio.onDisconnected)
            radio.onDisconnected(glasses->identifier,
                                 byCentral ? BleCentral::Error()
                                           : BleCentral::Error(QStringLiteral("The connection has timed out unexpectedly.")));
    }));
}

void SimulatedRadio::cancelConnection(const QString &identifier)
{
    // Also ends an attempt that has not completed, which is the way to stop one waiting for a
    // peripheral out of range.
    const auto g = glasses(identifier);
    if (g && g->connection_)
        endLink(*g, true);
}

BleCentral::PeripheralState SimulatedRadio::peripheralState(const QString &identifier) const
{
    const auto g = glasses(identifier);
    return g ? g->state() : PeripheralState::disconnected;
}

std::optional<QString> SimulatedRadio::peripheralName(const QString &identifier) const
{
    const auto g = glasses(identifier);
    return g ? g->name : std::nullopt;
}

void SimulatedRadio::discoverServices(const QString &identifier, const QStringList &serviceUuids)
{
    SimulatedGlasses *g = connected(identifier);
    if (!g)
        return;
    QStringList found;
    for (const QString &service : g->services) {
        // An empty list asks for all services. Both sides are normalized for the comparison, but
        // the peripheral's own spelling is reported.
        const bool wanted = serviceUuids.isEmpty() ||
                            std::any_of(serviceUuids.cbegin(), serviceUuids.cend(), [&](const QString &w) {
                                return SimulatedGlasses::normalizedUuid(w) == SimulatedGlasses::normalizedUuid(service);
                            });
        if (wanted)
            found.append(service);
    }
    const bool fails = g->failServiceDiscovery;
    // The outcome is fixed when asked for, so switches changed during the latency have no effect.
    // Discovery bypasses the request queue and can finish while a read or write is waiting.
    later(*g->connection_, g->latency, [identifier, found, fails](SimulatedRadio &radio) {
        if (!radio.onServicesDiscovered)
            return;
        if (fails)
            radio.onServicesDiscovered(identifier, std::nullopt, QStringLiteral("Unlikely error."));
        else
            radio.onServicesDiscovered(identifier, found, std::nullopt);
    });
}

void SimulatedRadio::discoverCharacteristics(const QString &identifier, const QString &serviceUuid)
{
    SimulatedGlasses *g = connected(identifier);
    if (!g)
        return;
    std::optional<QStringList> characteristics;
    if (!g->failCharacteristicDiscovery)
        characteristics = g->characteristics;
    // The peripheral has one list of characteristics, given whichever service is named.
    later(*g->connection_, g->latency, [identifier, serviceUuid, characteristics](SimulatedRadio &radio) {
        if (radio.onCharacteristicsDiscovered)
            radio.onCharacteristicsDiscovered(identifier, serviceUuid, characteristics,
                                              characteristics ? BleCentral::Error()
                                                              : BleCentral::Error(QStringLiteral("Unlikely error.")));
    });
}

void SimulatedRadio::setNotify(const QString &identifier, const QString &characteristicUuid)
{
    if (SimulatedGlasses *g = connected(identifier))
        request(*g, {SimulatedGlasses::Request::Kind::subscribe, characteristicUuid, {}});
}

void SimulatedRadio::readValue(const QString &identifier, const QString &characteristicUuid)
{
    SimulatedGlasses *g = connected(identifier);
    if (!g)
        return;
    // Counted when asked for, so reads still queued, refused or never answered are included.
    if (SimulatedGlasses::normalizedUuid(characteristicUuid) == BleProtocol::sessionUUID)
        ++g->sessionReads;
    request(*g, {SimulatedGlasses::Request::Kind::read, characteristicUuid, {}});
}

void SimulatedRadio::writeValue(const QString &identifier, const QString &characteristicUuid,
                                const QByteArray &value, WriteType type)
{
    SimulatedGlasses *g = connected(identifier);
    if (!g)
        return;
    SimulatedGlasses::Write write{characteristicUuid, value, type, queue_.now(), std::nullopt, 0};
    if (type == WriteType::withoutResponse) {
        // A command, not a request: it waits for nothing and nothing answers it.
        write.characteristic = SimulatedGlasses::normalizedUuid(characteristicUuid);
        // With no acknowledgement to wait for, it is held on arrival. It can also overtake
        // confirmed writes: if one is in flight and another queued, this one gets its number
        // before the queued one does.
        write.heldSince = write.at;
        write.number = ++g->writesArrived_;
        g->writes.push_back(write);
        return;
    }
    // Not in the record yet: transmitWrite adds it, with its time and number, when its turn comes.
    request(*g, {SimulatedGlasses::Request::Kind::write, characteristicUuid, write});
}

void SimulatedRadio::request(SimulatedGlasses &g, SimulatedGlasses::Request request)
{
    g.connection_->requests.push_back(std::move(request));
    transmitNextRequest(g);
}

void SimulatedRadio::transmitNextRequest(SimulatedGlasses &g)
{
    Connection &connection = *g.connection_;
    // Called after each new request and after each answer, so it must do nothing while one is in
    // flight. ATT allows a single outstanding request per connection.
    if (connection.requestInFlight || connection.requests.empty())
        return;
    SimulatedGlasses::Request next = std::move(connection.requests.front());
    connection.requests.pop_front();
    connection.requestInFlight = true;
    SimulatedGlasses *glasses = &g;
    // Cancelled by the answer, or with the connection.
    connection.attTimeout = queue_.postAfter(SimulatedGlasses::attTimeout, weakly(shared_from_this(), [glasses](SimulatedRadio &) {
        // A request left unanswered brings the link down, as an ATT transaction timeout does, and
        // the requests queued behind it are discarded.
        glasses->dropConnection();
    }));
    using Kind = SimulatedGlasses::Request::Kind;
    switch (next.kind) {
    case Kind::read:
        transmitRead(g, next);
        return;
    case Kind::write:
        transmitWrite(g, std::move(next));
        return;
    case Kind::subscribe:
        answer(g, g.latency, [glasses, asNamed = next.characteristic](SimulatedRadio &radio) {
            // Read when the answer is delivered, so refuseSubscription can still be changed during
            // the latency. The flag covers the whole connection, not a single characteristic.
            const bool subscribed = !glasses->refuseSubscription;
            glasses->connection_->subscribed = subscribed;
            if (radio.onNotificationStateChanged)
                radio.onNotificationStateChanged(glasses->identifier, asNamed, subscribed,
                                                 subscribed ? BleCentral::Error() : BleCentral::Error(QStringLiteral("refused")));
        });
        return;
    }
}

void SimulatedRadio::answer(SimulatedGlasses &g, double delay, std::function<void(SimulatedRadio &)> event)
{
    SimulatedGlasses *glasses = &g;
    // Runs only while this connection lasts: its end cancels it.
    later(*g.connection_, delay, [glasses, event](SimulatedRadio &radio) {
        Connection &connection = *glasses->connection_;
        // Cleared before the event, so a request made inside the callback can start the next
        // transmission at once. Requests queued earlier still go first, as new ones join at the
        // back.
        connection.requestInFlight = false;
        connection.attTimeout.cancel();
        event(radio);
        // The central may have ended the connection, or asked again, in its answer.
        if (glasses->isConnected())
            radio.transmitNextRequest(*glasses);
    });
}

void SimulatedRadio::transmitRead(SimulatedGlasses &g, const SimulatedGlasses::Request &read)
{
    const QString uuid = SimulatedGlasses::normalizedUuid(read.characteristic);
    std::optional<QByteArray> value;
    BleCentral::Error error;
    if (uuid == BleProtocol::sessionUUID) {
        // Checked before answerSessionReads and used up one per read: with 2, two session reads
        // fail and the third is treated normally.
        if (g.sessionReadsToRefuse > 0) {
            --g.sessionReadsToRefuse;
            error = QStringLiteral("The request is not supported.");
        } else if (!g.answerSessionReads) {
            return; // never answered: the requests behind it wait until the connection ends
        } else {
            // With session "a1" and serial "42" the value is "a1|42"; an override replaces the
            // whole text, separator included.
            value = g.sessionValueOverride.value_or(g.sessionId + u'|' + g.serial).toUtf8();
        }
    } else if (uuid == BleProtocol::displaySnapshotUUID && g.displaySnapshot) {
        value = g.displaySnapshot->toUtf8();
    } else {
        error = QStringLiteral("Reading is not permitted.");
    }
    answer(g, g.latency, [identifier = g.identifier, asNamed = read.characteristic, value, error](SimulatedRadio &radio) {
        if (radio.onValueUpdated)
            radio.onValueUpdated(identifier, asNamed, value, error);
    });
}

void SimulatedRadio::transmitWrite(SimulatedGlasses &g, SimulatedGlasses::Request request)
{
    SimulatedGlasses::Write write = std::move(request.write);
    write.characteristic = SimulatedGlasses::normalizedUuid(request.characteristic);
    write.at = queue_.now();
    write.number = ++g.writesArrived_;
    // Recorded before its fate is known, so refused, dropped and disconnecting writes all show up
    // in received().
    g.writes.push_back(write);
    const auto fate = g.writeFate ? g.writeFate(write) : SimulatedGlasses::WriteFate{};
    using Kind = SimulatedGlasses::WriteFate::Kind;
    switch (fate.kind) {
    case Kind::drop:
        return; // never answered: the requests behind it wait until the connection ends
    case Kind::disconnect:
        // The connection is gone after this call, so no answer may be scheduled; answer would
        // dereference an empty connection_.
        g.dropConnection();
        return;
    case Kind::acknowledge:
    case Kind::refuse:
        break;
    }
    const BleCentral::Error error =
        fate.kind == Kind::refuse ? BleCentral::Error(QStringLiteral("The request is not supported.")) : std::nullopt;
    SimulatedGlasses *glasses = &g;
    // The fate's own delay takes precedence over ackDelay. One longer than attTimeout never
    // completes, because the timeout ends the link first.
    answer(g, fate.delay.value_or(g.ackDelay),
           [glasses, asNamed = request.characteristic, error, number = write.number](SimulatedRadio &radio) {
               // Marked before the callback, so a central's reaction to the completion already
               // finds the write among the held ones. A refused write stays unmarked.
               if (SimulatedGlasses::Write *held = error ? nullptr : glasses->written(number))
                   held->heldSince = radio.queue_.now();
               if (radio.onWriteCompleted)
                   radio.onWriteCompleted(glasses->identifier, asNamed, error);
           });
}

// Answers without a connection, and gives 20 for an unknown identifier. Only the limit for
// confirmed writes can be set per peripheral; writeValue itself does not check lengths.
qint64 SimulatedRadio::maximumWriteLength(const QString &identifier, WriteType type) const
{
    const auto g = glasses(identifier);
    if (!g)
        return 20;
    return type == WriteType::withResponse ? g->maximumWriteLength : 182;
}
