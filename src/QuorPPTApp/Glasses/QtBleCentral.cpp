/*
 * Implements the BLE central port on Qt Bluetooth: it turns the signals of a discovery agent, one
 * controller per connection and its service objects into the port's callbacks. Scan reports fill a
 * table of seen devices, and a connection can be opened only to a device in it; services, then
 * characteristics, must be discovered before values can be read, written or subscribed to.
 * Connections are looked up by device identifier, and each signal handler also compares controller
 * pointers, so signals of a replaced connection are ignored. Failures detected inside a call are
 * reported from a later event-loop turn, not before the call returns.
 */
#include "QtBleCentral.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QTimer>

namespace {

// Gives the one spelling used for map keys, pending queues and comparisons: lower case, without
// braces. Caller-supplied UUIDs go through QBluetoothUuid and this function before they are stored
// or compared, so "{ABCD...}" and "abcd..." match.
QString uuidText(const QBluetoothUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// Collapses Qt's controller states into the port's four. Service discovery runs over an
// established link, so its two states count as connected; otherwise a caller would see the link
// drop while services are being discovered.
BleCentral::PeripheralState stateOf(QLowEnergyController::ControllerState state)
{
    switch (state) {
    case QLowEnergyController::ConnectingState:
        return BleCentral::PeripheralState::connecting;
    case QLowEnergyController::ConnectedState:
    case QLowEnergyController::DiscoveringState:
    case QLowEnergyController::DiscoveredState:
        return BleCentral::PeripheralState::connected;
    case QLowEnergyController::ClosingState:
        return BleCentral::PeripheralState::disconnecting;
    case QLowEnergyController::UnconnectedState:
    case QLowEnergyController::AdvertisingState:
        break;
    }
    return BleCentral::PeripheralState::disconnected;
}

// Removes the first entry equal to `value`; true when there was one.
bool takeFirst(std::deque<QString> &entries, const QString &value)
{
    const auto it = std::find(entries.begin(), entries.end(), value);
    if (it == entries.end())
        return false;
    // Only one entry goes, because the same characteristic may have several operations pending:
    // with A, B, A queued, an answer for A leaves B, A.
    entries.erase(it);
    return true;
}

} // namespace

// Everything that belongs to one connection attempt, from connect() to its terminal event.
// Destroying it deletes the controller and, through Qt parenting, its service objects, so pointers
// to them must not outlive it.
struct QtBleCentral::Peripheral
{
    QLowEnergyController *controller = nullptr; // owned; its services are its children
    // Keyed by uuidText() of the service UUID. The pointers are not owned here; attachService()
    // keeps one object per UUID.
    std::map<QString, QLowEnergyService *> services;
    // Operations whose answer Qt reports without naming the characteristic, oldest first.
    std::deque<QString> writes;
    // The three queues span all services of the connection. An entry is pushed before its request
    // is issued and leaves with the answer or the error.
    std::deque<QString> reads;
    std::deque<QString> subscriptions;
    // Decides which terminal event reportEnd() sends: onDisconnected once the link has been up,
    // onFailedToConnect before that.
    bool wasConnected = false;
    // Set once the end is decided, though its event is still queued. From then on the connection
    // counts as disconnected and its service and connected signals are dropped.
    bool finishing = false;
    // True while a discoverServices() call awaits its answer. Whichever of discoveryFinished and
    // an error comes first clears it, so the caller gets one answer.
    bool discoveringServices = false;
    // Normalized filter of the latest discoverServices() call; empty means every service is
    // reported.
    QStringList wantedServices;
    // Latest controller error text, kept so that the terminal event can carry the reason.
    BleCentral::Error lastError;

    ~Peripheral()
    {
        if (controller) {
            // Signals are cut before deletion, so that tearing down the controller and its
            // services cannot call back into handlers while this object is being destroyed.
            QObject::disconnect(controller, nullptr, nullptr, nullptr);
            for (const auto &[key, service] : services)
                QObject::disconnect(service, nullptr, nullptr, nullptr);
            delete controller;
        }
    }
};

// Wires the adapter and agent signals with context_ as receiver, which ties the handlers to that
// object's lifetime. The first state report is queued, giving the owner time to assign
// onStateChanged after construction.
QtBleCentral::QtBleCentral(quint16 preferredCompanyId)
    : preferredCompanyId_(preferredCompanyId), context_(std::make_unique<QObject>()),
      local_(std::make_unique<QBluetoothLocalDevice>()),
      agent_(std::make_unique<QBluetoothDeviceDiscoveryAgent>())
{
    // Zero keeps a low-energy scan running until it is stopped.
    agent_->setLowEnergyDiscoveryTimeout(0);
    // Host mode also changes between connectable and discoverable; both map to poweredOn, and
    // updateState() drops the repeat.
    QObject::connect(local_.get(), &QBluetoothLocalDevice::hostModeStateChanged, context_.get(),
                     [this](QBluetoothLocalDevice::HostMode) { updateState(adapterState()); });
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered,
                     context_.get(), [this](const QBluetoothDeviceInfo &info) { handleDevice(info); });
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated, context_.get(),
                     [this](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields) {
                         handleDevice(info);
                     });
    // A non-empty scanService_ is the sign that a scan is still wanted. After an error the agent
    // is not restarted here, which avoids a tight loop of failing starts.
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::finished, context_.get(), [this] {
        // Some backends end a scan by themselves; the port scans until told to stop.
        if (!scanService_.isEmpty() && agent_->error() == QBluetoothDeviceDiscoveryAgent::NoError)
            agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    });
    QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, context_.get(),
                     [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                         switch (error) {
                         // The only source of the unauthorized state: adapterState() cannot tell a
                         // missing permission from the other cases.
                         case QBluetoothDeviceDiscoveryAgent::MissingPermissionsError:
                             updateState(AdapterState::unauthorized);
                             break;
                         case QBluetoothDeviceDiscoveryAgent::PoweredOffError:
                             updateState(AdapterState::poweredOff);
                             break;
                         case QBluetoothDeviceDiscoveryAgent::NoError:
                             break;
                         default:
                             // No adapter after all, or one that cannot scan: wait for a change.
                             updateState(AdapterState::unsupported);
                             break;
                         }
                     });
    // Reports the state even if it equals the initial value of state_, which updateState() would
    // suppress, so the owner gets a first report in any case.
    later([this] {
        state_ = adapterState();
        if (onStateChanged)
            onStateChanged(state_);
    });
}

QtBleCentral::~QtBleCentral()
{
    // The scan is stopped and the connections are destroyed while the other members still exist.
    // No terminal events are sent for these connections.
    if (agent_)
        agent_->stop();
    peripherals_.clear();
}

// Runs the task when control returns to the event loop. With context_ as the timer's context
// object, tasks still queued when it is destroyed never run, which is what lets them capture this.
void QtBleCentral::later(std::function<void()> task)
{
    QTimer::singleShot(0, context_.get(), std::move(task));
}

// Reads the state from the local adapter alone and yields only unsupported, poweredOff or
// poweredOn. Validity is checked first, since the host mode of an invalid adapter says nothing
// useful.
BleCentral::AdapterState QtBleCentral::adapterState() const
{
    if (!local_->isValid())
        return AdapterState::unsupported;
    return local_->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? AdapterState::poweredOff
                                                                       : AdapterState::poweredOn;
}

// Single entry for state changes after the first report; repeats are ignored.
void QtBleCentral::updateState(AdapterState state)
{
    if (state == state_)
        return;
    // Stored before the teardown below, so that a signal raised by stopping the agent that leads
    // back here with the same state returns at the check above.
    state_ = state;
    if (state != AdapterState::poweredOn) {
        if (agent_->isActive())
            agent_->stop();
        // The connections went with the adapter: they end here, without terminal events.
        peripherals_.clear();
    }
    if (onStateChanged)
        onStateChanged(state);
}

// Builds the key under which the device is known in seen_, peripherals_ and the callbacks.
// Platforms that hide the hardware address, such as macOS and iOS, leave it null and supply a
// device UUID instead.
QString QtBleCentral::identifierOf(const QBluetoothDeviceInfo &info)
{
    if (info.address().isNull())
        return info.deviceUuid().toString(QUuid::WithoutBraces).toLower();
    return info.address().toString();
}

// Rebuilds the manufacturer field as it is sent over the air, because Qt separates the company
// identifier from the payload. Without manufacturer data the result is nullopt, not an empty
// array. When a device sends several entries, the preferred company wins, otherwise the first
// listed one is taken.
std::optional<QByteArray> QtBleCentral::rawManufacturerData(const QBluetoothDeviceInfo &info,
                                                            quint16 preferredCompanyId)
{
    const QList<quint16> companies = info.manufacturerIds();
    if (companies.isEmpty())
        return std::nullopt;
    const quint16 company = companies.contains(preferredCompanyId) ? preferredCompanyId
                                                                   : companies.first();
    QByteArray raw;
    // Low byte first, as in the advertisement: company 0x1234 with payload AA BB gives 34 12 AA
    // BB.
    raw.append(static_cast<char>(company & 0xff));
    raw.append(static_cast<char>(company >> 8));
    raw.append(info.manufacturerData(company));
    return raw;
}

// Handles both new and updated devices, so one device can be reported many times during a scan,
// for instance with a fresh signal strength.
void QtBleCentral::handleDevice(const QBluetoothDeviceInfo &info)
{
    // The filter is applied here because the agent is started without one. Testing for an empty
    // scanService_ first also drops reports that arrive after stopScan().
    if (scanService_.isEmpty() || !info.serviceUuids().contains(QBluetoothUuid(scanService_)))
        return;
    Advertisement advertisement;
    advertisement.identifier = identifierOf(info);
    if (!info.name().isEmpty())
        advertisement.name = info.name();
    advertisement.manufacturerData = rawManufacturerData(info, preferredCompanyId_);
    advertisement.rssi = info.rssi();
    // Stored before the callback, so that onDiscovered may call connect() with this identifier
    // straight away. A later report replaces the entry, and entries outlive the scan.
    seen_[advertisement.identifier] = info;
    if (onDiscovered)
        onDiscovered(advertisement);
}

// Replaces the filter; a scan already running goes on and later reports are matched against the
// new service. If the adapter is not powered on, only the filter is stored.
void QtBleCentral::scanForService(const QString &serviceUuid)
{
    scanService_ = serviceUuid;
    if (state_ == AdapterState::poweredOn && !agent_->isActive())
        agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void QtBleCentral::stopScan()
{
    // Cleared before the agent is stopped: a finished signal that still found a service here would
    // start the scan again.
    scanService_.clear();
    if (agent_->isActive())
        agent_->stop();
}

QtBleCentral::Peripheral *QtBleCentral::find(const QString &identifier) const
{
    const auto it = peripherals_.find(identifier);
    return it == peripherals_.end() ? nullptr : it->second.get();
}

// Guards handlers and queued tasks against stale connections. The identifier alone is not enough,
// since a reconnect puts a new controller under the same one; the entry is returned only if it
// still holds the controller the caller captured.
QtBleCentral::Peripheral *QtBleCentral::current(const QString &identifier,
                                                const QLowEnergyController *controller)
{
    Peripheral *peripheral = find(identifier);
    return peripheral && peripheral->controller == controller ? peripheral : nullptr;
}

// Starts a connection to a device seen in a scan. Each attempt gets its own Peripheral and
// controller, and a refused one is answered with a queued onFailedToConnect.
void QtBleCentral::connect(const QString &identifier)
{
    const auto device = seen_.find(identifier);
    if (device == seen_.end() || state_ != AdapterState::poweredOn) {
        const QString why = device == seen_.end() ? QStringLiteral("unknown peripheral")
                                                  : QStringLiteral("Bluetooth is not powered on.");
        later([this, identifier, why] {
            if (onFailedToConnect)
                onFailedToConnect(identifier, why);
        });
        return;
    }
    // An earlier connection to the device, still winding down, ends first, with its own
    // terminal event.
    endSuperseded(identifier);
    // The iterator into seen_ is still valid here, as endSuperseded() changes only peripherals_.
    // The controller is created without a parent, so the Peripheral is its sole owner.
    auto peripheral = std::make_unique<Peripheral>();
    QLowEnergyController *controller = QLowEnergyController::createCentral(device->second);
    peripheral->controller = controller;
    // The entry is in the map and the handlers below are connected before connectToDevice(),
    // because current() must find the entry even if the controller signals during that call.
    peripherals_[identifier] = std::move(peripheral);

    QObject::connect(controller, &QLowEnergyController::connected, context_.get(),
                     [this, identifier, controller] {
                         Peripheral *p = current(identifier, controller);
                         if (!p || p->finishing)
                             return;
                         p->wasConnected = true;
                         if (onConnected)
                             onConnected(identifier);
                     });
    // The end can show up as a state change, as disconnected or as an error. All three lead to
    // finishConnection(), whose finishing flag turns them into one terminal event.
    QObject::connect(controller, &QLowEnergyController::stateChanged, context_.get(),
                     [this, identifier, controller](QLowEnergyController::ControllerState state) {
                         if (state == QLowEnergyController::UnconnectedState)
                             finishConnection(identifier, controller);
                     });
    QObject::connect(controller, &QLowEnergyController::disconnected, context_.get(),
                     [this, identifier, controller] { finishConnection(identifier, controller); });
    QObject::connect(controller, &QLowEnergyController::errorOccurred, context_.get(),
                     [this, identifier, controller](QLowEnergyController::Error) {
                         Peripheral *p = current(identifier, controller);
                         if (!p)
                             return;
                         p->lastError = controller->errorString();
                         // An error answers an outstanding service discovery at once, so the
                         // caller does not wait for a discoveryFinished that may not come.
                         if (p->discoveringServices) {
                             p->discoveringServices = false;
                             if (onServicesDiscovered)
                                 onServicesDiscovered(identifier, std::nullopt, p->lastError);
                         }
                         // An error does not end the connection by itself; with the link still up,
                         // only its text is kept.
                         if (controller->state() == QLowEnergyController::UnconnectedState)
                             finishConnection(identifier, controller);
                     });
    QObject::connect(controller, &QLowEnergyController::discoveryFinished, context_.get(),
                     [this, identifier, controller] {
                         Peripheral *p = current(identifier, controller);
                         if (!p || !p->discoveringServices)
                             return;
                         p->discoveringServices = false;
                         QStringList found;
                         // Filters after the fact, as the controller discovers all services. If
                         // none of the wanted ones exists, the caller gets an empty list without
                         // an error.
                         for (const QBluetoothUuid &uuid : controller->services()) {
                             const QString text = uuidText(uuid);
                             if (p->wantedServices.isEmpty() || p->wantedServices.contains(text))
                                 found.append(text);
                         }
                         if (onServicesDiscovered)
                             onServicesDiscovered(identifier, found, std::nullopt);
                     });
    controller->connectToDevice();
}

// Marks the connection as ended and queues its removal. Because the entry stays in the map until
// the queued task runs, callers may go on using their Peripheral pointer after this returns.
void QtBleCentral::finishConnection(const QString &identifier, const QLowEnergyController *controller)
{
    Peripheral *p = current(identifier, controller);
    if (!p || p->finishing)
        return;
    p->finishing = true;
    // Deferred: an error reported in the same turn still reaches the terminal event, and the
    // controller is not deleted inside its own signal.
    later([this, identifier, controller] {
        // A connection superseded meanwhile has reported its end already.
        const auto it = peripherals_.find(identifier);
        if (it == peripherals_.end() || it->second->controller != controller)
            return;
        // Taken out of the map before the report, so that a callback may connect to the same
        // identifier again without meeting the old entry. The controller is deleted when the task
        // ends, after the callback has returned.
        const std::unique_ptr<Peripheral> finished = std::move(it->second);
        peripherals_.erase(it);
        reportEnd(identifier, *finished);
    });
}

// Takes the old connection out of the map at once but keeps it alive until its end is reported. If
// finishConnection() had already queued a task for it, that task no longer finds its controller
// under the identifier and does nothing, so there is still only one terminal event.
void QtBleCentral::endSuperseded(const QString &identifier)
{
    const auto it = peripherals_.find(identifier);
    if (it == peripherals_.end())
        return;
    // Shared ownership because a std::function must be copyable, which a lambda holding a
    // unique_ptr is not. It also keeps the old controller alive while the new one is created, so
    // their addresses differ and current() can tell them apart.
    std::shared_ptr<Peripheral> ended = std::move(it->second);
    peripherals_.erase(it);
    ended->finishing = true;
    // Comes after the erase, so signals raised by this call no longer match an entry and are
    // ignored.
    if (ended->controller->state() != QLowEnergyController::UnconnectedState)
        ended->controller->disconnectFromDevice();
    // Queued before anything the new controller can report, which keeps the port's order.
    later([this, identifier, ended] { reportEnd(identifier, *ended); });
}

// Sends the terminal event that fits how far the connection got: an attempt that never reached
// connected ends in onFailedToConnect, even when it was cancelled by the caller.
void QtBleCentral::reportEnd(const QString &identifier, const Peripheral &finished)
{
    if (finished.wasConnected) {
        if (onDisconnected)
            onDisconnected(identifier, finished.lastError);
    } else if (onFailedToConnect) {
        onFailedToConnect(identifier, finished.lastError);
    }
}

// Asks for the end of a connection. An established one normally ends when the controller reports
// UnconnectedState; an unknown or already ending one is left alone, with no further event.
void QtBleCentral::cancelConnection(const QString &identifier)
{
    Peripheral *p = find(identifier);
    if (!p || p->finishing)
        return;
    // The pointer p survives this call even if the controller signals at once, since removal from
    // the map is deferred. The finishing flag then makes the call below a no-op.
    if (p->controller->state() != QLowEnergyController::UnconnectedState)
        p->controller->disconnectFromDevice();
    // A pending connection may end without a state change on some backends, or never: it
    // ends here, so that its terminal event is sure to come.
    if (!p->wasConnected || p->controller->state() == QLowEnergyController::UnconnectedState)
        finishConnection(identifier, p->controller);
}

BleCentral::PeripheralState QtBleCentral::peripheralState(const QString &identifier) const
{
    const Peripheral *p = find(identifier);
    // A connection whose end is queued already reads as disconnected, whatever its controller
    // still says.
    if (!p || p->finishing)
        return PeripheralState::disconnected;
    return stateOf(p->controller->state());
}

// Answers from the latest scan report, so it works without a connection; an empty name counts as
// none.
std::optional<QString> QtBleCentral::peripheralName(const QString &identifier) const
{
    const auto device = seen_.find(identifier);
    if (device == seen_.end() || device->second.name().isEmpty())
        return std::nullopt;
    return device->second.name();
}

void QtBleCentral::discoverServices(const QString &identifier, const QStringList &serviceUuids)
{
    Peripheral *p = find(identifier);
    // Going through peripheralState() also refuses a connection that is about to end.
    if (!p || peripheralState(identifier) != PeripheralState::connected) {
        later([this, identifier] {
            if (onServicesDiscovered)
                onServicesDiscovered(identifier, std::nullopt, QStringLiteral("not connected"));
        });
        return;
    }
    p->wantedServices.clear();
    for (const QString &uuid : serviceUuids)
        p->wantedServices.append(uuidText(QBluetoothUuid(uuid)));
    // Set before the request, because an error raised inside the call is only passed on as the
    // answer while this flag is true.
    p->discoveringServices = true;
    p->controller->discoverServices();
}

// Needs an earlier discoverServices(): Qt returns no service object for a UUID the controller has
// not found. The answer repeats serviceUuid exactly as the caller wrote it.
void QtBleCentral::discoverCharacteristics(const QString &identifier, const QString &serviceUuid)
{
    Peripheral *p = find(identifier);
    QLowEnergyService *service =
        p ? p->controller->createServiceObject(QBluetoothUuid(serviceUuid), p->controller) : nullptr;
    if (!service) {
        later([this, identifier, serviceUuid] {
            if (onCharacteristicsDiscovered)
                onCharacteristicsDiscovered(identifier, serviceUuid, std::nullopt,
                                            QStringLiteral("service not found"));
        });
        return;
    }
    // Handlers are attached before discovery starts, so no state change or error is missed.
    attachService(identifier, *p, serviceUuid, service);
    // The values are read when the link asks; discovery only maps the characteristics.
    service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
}

// Registers the service object under its UUID and connects its signals. A repeated discovery of
// the same service replaces and deletes the earlier object.
void QtBleCentral::attachService(const QString &identifier, Peripheral &peripheral,
                                 const QString &serviceUuid, QLowEnergyService *service)
{
    const QString key = uuidText(service->serviceUuid());
    if (auto old = peripheral.services.find(key); old != peripheral.services.end())
        delete old->second;
    peripheral.services[key] = service;
    const QLowEnergyController *controller = peripheral.controller;
    // Common check of the service handlers: the connection must be current and not ending, and
    // this very service object must still be registered. It returns the Peripheral when all hold.
    const auto live = [this, identifier, controller, service]() -> Peripheral * {
        Peripheral *p = current(identifier, controller);
        if (!p || p->finishing)
            return nullptr;
        const auto it = std::find_if(p->services.begin(), p->services.end(),
                                     [service](const auto &entry) { return entry.second == service; });
        return it == p->services.end() ? nullptr : p;
    };
    // Shared by the state and error handlers, since either may answer the discovery; whichever
    // does so first clears it for both.
    auto discovering = std::make_shared<bool>(true);

    QObject::connect(service, &QLowEnergyService::stateChanged, context_.get(),
                     [this, live, identifier, serviceUuid, service,
                      discovering](QLowEnergyService::ServiceState state) {
                         if (state != QLowEnergyService::RemoteServiceDiscovered || !*discovering ||
                             !live())
                             return;
                         *discovering = false;
                         QStringList characteristics;
                         for (const QLowEnergyCharacteristic &c : service->characteristics())
                             characteristics.append(uuidText(c.uuid()));
                         if (onCharacteristicsDiscovered)
                             onCharacteristicsDiscovered(identifier, serviceUuid, characteristics,
                                                         std::nullopt);
                     });
    QObject::connect(service, &QLowEnergyService::characteristicRead, context_.get(),
                     [this, live, identifier](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                         Peripheral *p = live();
                         if (!p)
                             return;
                         const QString uuid = uuidText(c.uuid());
                         // The result is ignored on purpose of delivery: the value goes out
                         // whether or not a read was pending. Removing the entry keeps a later
                         // read error from being blamed on this finished read.
                         takeFirst(p->reads, uuid);
                         if (onValueUpdated)
                             onValueUpdated(identifier, uuid, value, std::nullopt);
                     });
    // Notifications leave the read queue untouched, as they answer no request.
    QObject::connect(service, &QLowEnergyService::characteristicChanged, context_.get(),
                     [this, live, identifier](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                         if (live() && onValueUpdated)
                             onValueUpdated(identifier, uuidText(c.uuid()), value, std::nullopt);
                     });
    QObject::connect(service, &QLowEnergyService::characteristicWritten, context_.get(),
                     [this, live, identifier](const QLowEnergyCharacteristic &c, const QByteArray &) {
                         Peripheral *p = live();
                         const QString uuid = uuidText(c.uuid());
                         // Backends that confirm writes without response find nothing pending.
                         if (p && takeFirst(p->writes, uuid) && onWriteCompleted)
                             onWriteCompleted(identifier, uuid, std::nullopt);
                     });
    QObject::connect(service, &QLowEnergyService::descriptorWritten, context_.get(),
                     [this, live, identifier](const QLowEnergyDescriptor &d, const QByteArray &value) {
                         Peripheral *p = live();
                         if (!p || d.type() != QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration ||
                             p->subscriptions.empty())
                             return;
                         // The descriptor does not name its characteristic, so the oldest pending
                         // subscription is taken to be the one answered.
                         const QString uuid = p->subscriptions.front();
                         p->subscriptions.pop_front();
                         if (onNotificationStateChanged)
                             onNotificationStateChanged(identifier, uuid,
                                                        value == QLowEnergyCharacteristic::CCCDEnableNotification,
                                                        std::nullopt);
                     });
    // Matches the error kind to its queue. With writes A, B pending, a write error is reported for
    // A and B stays queued. An error whose queue is empty falls through to the last branch.
    QObject::connect(service, &QLowEnergyService::errorOccurred, context_.get(),
                     [this, live, identifier, serviceUuid, service,
                      discovering](QLowEnergyService::ServiceError error) {
                         Peripheral *p = live();
                         if (!p)
                             return;
                         const QString text = QStringLiteral("GATT error %1").arg(int(error));
                         // Qt names no characteristic: the oldest outstanding operation failed.
                         if (error == QLowEnergyService::CharacteristicWriteError && !p->writes.empty()) {
                             // Copied before the pop, which would invalidate a reference. The
                             // queue is up to date before the callback runs, so the callback may
                             // issue the next operation.
                             const QString uuid = p->writes.front();
                             p->writes.pop_front();
                             if (onWriteCompleted)
                                 onWriteCompleted(identifier, uuid, text);
                         } else if (error == QLowEnergyService::CharacteristicReadError &&
                                    !p->reads.empty()) {
                             const QString uuid = p->reads.front();
                             p->reads.pop_front();
                             if (onValueUpdated)
                                 onValueUpdated(identifier, uuid, std::nullopt, text);
                         } else if (error == QLowEnergyService::DescriptorWriteError &&
                                    !p->subscriptions.empty()) {
                             const QString uuid = p->subscriptions.front();
                             p->subscriptions.pop_front();
                             if (onNotificationStateChanged)
                                 onNotificationStateChanged(identifier, uuid, false, text);
                         } else if (*discovering && service->state() != QLowEnergyService::RemoteServiceDiscovering) {
                             *discovering = false;
                             if (onCharacteristicsDiscovered)
                                 onCharacteristicsDiscovered(identifier, serviceUuid, std::nullopt, text);
                         }
                     });
}

// Finds the service for a characteristic named only by its UUID. Only services attached by
// discoverCharacteristics() are searched; if two hold the same UUID, the first in key order wins.
// serviceKey is optional and written only on success.
QLowEnergyService *QtBleCentral::serviceHolding(Peripheral &peripheral,
                                                const QString &characteristicUuid,
                                                QString *serviceKey) const
{
    const QBluetoothUuid uuid(characteristicUuid);
    for (const auto &[key, service] : peripheral.services) {
        if (service->characteristic(uuid).isValid()) {
            if (serviceKey)
                *serviceKey = key;
            return service;
        }
    }
    return nullptr;
}

// Subscribes by writing the characteristic's client configuration descriptor; the outcome arrives
// through descriptorWritten or errorOccurred.
void QtBleCentral::setNotify(const QString &identifier, const QString &characteristicUuid)
{
    Peripheral *p = find(identifier);
    QLowEnergyService *service = p ? serviceHolding(*p, characteristicUuid) : nullptr;
    // A missing peripheral, service, characteristic or descriptor each ends in an invalid
    // descriptor, so the single check below covers all four, and past it both p and service are
    // non-null.
    const QLowEnergyDescriptor cccd =
        service ? service->characteristic(QBluetoothUuid(characteristicUuid)).clientCharacteristicConfiguration()
                : QLowEnergyDescriptor();
    if (!cccd.isValid()) {
        later([this, identifier, characteristicUuid] {
            if (onNotificationStateChanged)
                onNotificationStateChanged(identifier, characteristicUuid, false,
                                           QStringLiteral("characteristic cannot notify"));
        });
        return;
    }
    // Queued before the write, so that the answer finds its entry even if it is signalled during
    // the call.
    p->subscriptions.push_back(uuidText(QBluetoothUuid(characteristicUuid)));
    service->writeDescriptor(cccd, QLowEnergyCharacteristic::CCCDEnableNotification);
}

// The value comes through onValueUpdated, the same callback that carries notifications; a failed
// read delivers nullopt with an error text.
void QtBleCentral::readValue(const QString &identifier, const QString &characteristicUuid)
{
    Peripheral *p = find(identifier);
    QLowEnergyService *service = p ? serviceHolding(*p, characteristicUuid) : nullptr;
    if (!service) {
        later([this, identifier, characteristicUuid] {
            if (onValueUpdated)
                onValueUpdated(identifier, characteristicUuid, std::nullopt,
                               QStringLiteral("characteristic not found"));
        });
        return;
    }
    p->reads.push_back(uuidText(QBluetoothUuid(characteristicUuid)));
    service->readCharacteristic(service->characteristic(QBluetoothUuid(characteristicUuid)));
}

// Only writes with response are tracked and answered through onWriteCompleted. One without
// response has no completion, and it is dropped silently when the characteristic is not found.
void QtBleCentral::writeValue(const QString &identifier, const QString &characteristicUuid,
                              const QByteArray &value, WriteType type)
{
    Peripheral *p = find(identifier);
    QLowEnergyService *service = p ? serviceHolding(*p, characteristicUuid) : nullptr;
    if (!service) {
        if (type == WriteType::withResponse) {
            later([this, identifier, characteristicUuid] {
                if (onWriteCompleted)
                    onWriteCompleted(identifier, characteristicUuid,
                                     QStringLiteral("characteristic not found"));
            });
        }
        return;
    }
    const QLowEnergyCharacteristic characteristic = service->characteristic(QBluetoothUuid(characteristicUuid));
    if (type == WriteType::withResponse) {
        p->writes.push_back(uuidText(QBluetoothUuid(characteristicUuid)));
        service->writeCharacteristic(characteristic, value, QLowEnergyService::WriteWithResponse);
    } else {
        service->writeCharacteristic(characteristic, value, QLowEnergyService::WriteWithoutResponse);
    }
}

// The limit for writes with response is fixed and needs no connection. Without response it follows
// the negotiated MTU.
qint64 QtBleCentral::maximumWriteLength(const QString &identifier, WriteType type) const
{
    if (type == WriteType::withResponse)
        return 512; // long writes: the ATT limit of one attribute value
    const Peripheral *p = find(identifier);
    // An MTU of 185 gives 182 bytes. An unknown peripheral or an MTU not yet known, reported as
    // -1, gives 20, which is what the default ATT MTU of 23 allows.
    const int mtu = p ? p->controller->mtu() : -1;
    // Without response one packet carries it: the MTU less the 3-byte ATT header.
    return mtu > 3 ? mtu - 3 : 20;
}
