#pragma once

#include "BleProtocol.h"
#include "Glasses/BleCentral.h"
#include "Scheduler.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SimulatedRadio;

// One pair of glasses: the peripheral side of the protocol. It keeps every write it gets and
// decodes them with the core module's own parsers. The public fields are the knobs; change
// them at any time (a change applies to what comes next).
class SimulatedGlasses final
{
public:
    struct Write
    {
        QString characteristic; // full lowercase identifier
        QByteArray value;
        BleCentral::WriteType type;
        TimePoint at;
        // Since when the glasses hold it: on arrival without response, at the acknowledgement
        // with response; absent while unanswered, and for good when refused or never answered.
        std::optional<TimePoint> heldSince;
        quint64 number = 0; // in order of arrival, across connections
    };

    // What becomes of one write with response.
    struct WriteFate
    {
        enum class Kind { acknowledge, refuse, drop, disconnect };
        Kind kind = Kind::acknowledge;
        std::optional<double> delay; // seconds until the answer; absent: ackDelay
        static WriteFate acknowledgeAfter(double seconds) { return {Kind::acknowledge, seconds}; }
        static WriteFate refuse() { return {Kind::refuse, std::nullopt}; }
        static WriteFate drop() { return {Kind::drop, std::nullopt}; }
        static WriteFate disconnect() { return {Kind::disconnect, std::nullopt}; }
    };

    explicit SimulatedGlasses(QString identifier) : identifier(std::move(identifier)) {}

    // Advertisement. Glasses are heard, and a connection to them completes, only while they
    // advertise and are in range; a connection asked for meanwhile waits, as a real one does.
    const QString identifier;
    std::optional<QString> name = QStringLiteral("Halvo Lens");
    std::optional<QByteArray> manufacturerData;
    qint64 rssi = -55;
    bool advertising = true;
    bool inRange = true;

    // GATT.
    QStringList services{BleProtocol::serviceUUID};
    QStringList characteristics = allCharacteristics();
    qint64 maximumWriteLength = 512;
    QString sessionId = QStringLiteral("s1");
    QString serial = QStringLiteral("SN-0001");
    // Read from the session characteristic instead of sessionId "|" serial.
    std::optional<QString> sessionValueOverride;
    std::optional<QString> displaySnapshot = QStringLiteral("cfg:60,120,c,110");

    // Faults.
    bool refuseConnection = false;
    // A connection attempt stays pending until it is cancelled.
    bool stallConnection = false;
    bool failServiceDiscovery = false;
    bool failCharacteristicDiscovery = false;
    bool refuseSubscription = false;
    // False: session reads go unanswered, which holds up every request behind them until the
    // ATT timeout ends the connection.
    bool answerSessionReads = true;
    // The next session reads are answered with an error, as glasses that cannot read it now.
    int sessionReadsToRefuse = 0;
    // Decides each write with response; absent acknowledges every one after ackDelay.
    std::function<WriteFate(const Write &write)> writeFate;

    // Timing in virtual seconds. A connection carries one request (a read, a write with
    // response, a subscription) at a time; the next waits for its answer.
    double latency = 0.02; // connection events, discoveries, reads, subscriptions
    // The write latency: a write with response holds the connection this long before its answer.
    double ackDelay = 0.02;
    // A request unanswered this long ends the connection, as the ATT protocol's timeout does.
    static constexpr double attTimeout = 30;

    // What arrived, in order: a write with response when it left the central's queue.
    std::vector<Write> writes;
    int sessionReads = 0; // asked for by the central

    // Of the newest connection; a connection still winding down counts until it has ended.
    BleCentral::PeripheralState state() const;
    bool isSubscribed() const;

    // Every write that arrived, held or not.
    QList<QByteArray> received(const QString &characteristic) const;
    // The writes the glasses hold.
    QList<QByteArray> held(const QString &characteristic) const;
    QList<QByteArray> handshakes() const;
    QList<QByteArray> scriptFrames() const { return received(BleProtocol::scriptUUID); }
    // Every page's notes put back together from the notes frames held.
    QMap<qint64, QString> notes() const;
    // The last page-state frame held (heartbeats aside), parsed.
    std::optional<PageState> pageState() const;
    QList<QByteArray> pageStateFrames() const;
    int heartbeats() const;
    // The last display-settings frame held, read back key per line.
    std::optional<DisplaySettings> displaySettings() const;
    // Settings-characteristic frames of one kind ("M", "D", "R"), whole.
    QList<QByteArray> settingsFrames(const QString &kind) const;

    // Sends a text on the key channel (only while connected and subscribed).
    void notify(const QString &text);
    // The glasses end the link themselves.
    void dropConnection();
    // The glasses reboot: a new session, and the link they had is gone.
    void restart(const QString &newSessionId);

    static QStringList allCharacteristics();
    // Manufacturer data carrying a serial suffix under the glasses' company identifier.
    static QByteArray advertisedSerial(const QByteArray &suffix);
    static QString normalizedUuid(const QString &text);

private:
    friend class SimulatedRadio;
    // One request of the central: it waits its turn on the connection.
    struct Request
    {
        enum class Kind { read, write, subscribe };
        Kind kind;
        QString characteristic; // as the central named it: its answer names it the same way
        Write write;            // of a write
    };
    // One connection of the central to these glasses, from connect to its terminal event.
    struct Connection
    {
        BleCentral::PeripheralState state = BleCentral::PeripheralState::connecting;
        bool wasConnected = false;
        bool subscribed = false;
        // What is still to arrive over it; cancelled when it ends.
        std::vector<TimerHandle> events;
        // Requests behind the one in flight.
        std::deque<Request> requests;
        bool requestInFlight = false;
        TimerHandle attTimeout;
        TimerHandle terminal;
        void track(TimerHandle handle);
    };

    bool isConnected() const;
    bool canComplete() const;
    void endAll();
    QString listed(const QString &uuid) const;

    Write *written(quint64 number);

    SimulatedRadio *radio_ = nullptr;
    quint64 writesArrived_ = 0;
    std::shared_ptr<Connection> connection_; // the newest, until it ends
    std::vector<std::shared_ptr<Connection>> ending_; // ended, terminal event still to come
};

// The radio around the glasses: a BleCentral that advertises, connects to and talks with
// every SimulatedGlasses added, delivering each event on the link's queue after the glasses'
// latency, in virtual time. A connect asked for while the adapter is not on fails.
class SimulatedRadio final : public BleCentral, public std::enable_shared_from_this<SimulatedRadio>
{
public:
    static std::shared_ptr<SimulatedRadio> create(Scheduler &queue);
    ~SimulatedRadio() override;

    std::shared_ptr<SimulatedGlasses> addGlasses(const QString &identifier);
    std::shared_ptr<SimulatedGlasses> glasses(const QString &identifier) const;

    // Hands the radio to the link as its central: the adapter state is reported once, as a
    // new central does.
    std::shared_ptr<BleCentral> open();
    // Reported only when it changes.
    void setAdapterState(AdapterState state);
    // Some stacks report the state again unchanged (a host-mode change that keeps the adapter on).
    void reportAdapterStateAgain();

    double advertisingInterval = 0.5;
    bool isScanning() const { return scanning_; }
    int connectAttempts = 0;

    AdapterState state() const override { return state_; }
    void scanForService(const QString &serviceUuid) override;
    void stopScan() override;
    void connect(const QString &identifier) override;
    void cancelConnection(const QString &identifier) override;
    PeripheralState peripheralState(const QString &identifier) const override;
    std::optional<QString> peripheralName(const QString &identifier) const override;
    void discoverServices(const QString &identifier, const QStringList &serviceUuids) override;
    void discoverCharacteristics(const QString &identifier, const QString &serviceUuid) override;
    void setNotify(const QString &identifier, const QString &characteristicUuid) override;
    void readValue(const QString &identifier, const QString &characteristicUuid) override;
    void writeValue(const QString &identifier, const QString &characteristicUuid,
                    const QByteArray &value, WriteType type) override;
    qint64 maximumWriteLength(const QString &identifier, WriteType type) const override;

private:
    friend class SimulatedGlasses;
    explicit SimulatedRadio(Scheduler &queue) : queue_(queue) {}

    using Connection = SimulatedGlasses::Connection;
    // Runs `event` on the link's queue after `delay`, unless the connection ends first.
    void later(Connection &connection, double delay, std::function<void(SimulatedRadio &)> event);
    void advertise();
    // Completes a pending connection once the glasses can take it, else looks again later.
    void attempt(const std::shared_ptr<SimulatedGlasses> &glasses, const std::shared_ptr<Connection> &connection,
                 double delay);
    void endLink(SimulatedGlasses &glasses, bool byCentral);
    void request(SimulatedGlasses &glasses, SimulatedGlasses::Request request);
    void transmitNextRequest(SimulatedGlasses &glasses);
    void transmitRead(SimulatedGlasses &glasses, const SimulatedGlasses::Request &request);
    void transmitWrite(SimulatedGlasses &glasses, SimulatedGlasses::Request request);
    // Answers the request in flight after `delay`, then lets the next one go.
    void answer(SimulatedGlasses &glasses, double delay, std::function<void(SimulatedRadio &)> event);
    void reportState();
    SimulatedGlasses *connected(const QString &identifier) const;

    Scheduler &queue_;
    AdapterState state_ = AdapterState::poweredOn;
    bool scanning_ = false;
    QString scanService_;
    TimerHandle advertising_;
    std::vector<std::shared_ptr<SimulatedGlasses>> glasses_;
};
