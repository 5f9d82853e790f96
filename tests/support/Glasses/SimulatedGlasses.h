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
    bool answerSessionReads = true;
    int sessionReadsToIgnore = 0; // the next reads that get no answer
    // Decides each write with response; absent acknowledges every one after ackDelay.
    std::function<WriteFate(const Write &write)> writeFate;

    // Timing in virtual seconds.
    double latency = 0.02; // connection events, discoveries, reads
    // The write latency: a write with response holds the connection this long before its
    // answer, and the next one waits for it (one outstanding write per connection).
    double ackDelay = 0.02;

    // What arrived, in order: a write with response when it left the central's queue.
    std::vector<Write> writes;
    int sessionReads = 0;

    // Of the newest connection; a connection still winding down counts until it has ended.
    BleCentral::PeripheralState state() const;
    bool isSubscribed() const;

    QList<QByteArray> received(const QString &characteristic) const;
    QList<QByteArray> handshakes() const;
    QList<QByteArray> scriptFrames() const { return received(BleProtocol::scriptUUID); }
    // Every page's notes put back together from the notes frames received.
    QMap<qint64, QString> notes() const;
    // The last page-state frame (heartbeats aside), parsed.
    std::optional<PageState> pageState() const;
    QList<QByteArray> pageStateFrames() const;
    int heartbeats() const;
    // The last display-settings frame, read back key per line.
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
    // One connection of the central to these glasses, from connect to its terminal event.
    struct Connection
    {
        BleCentral::PeripheralState state = BleCentral::PeripheralState::connecting;
        bool wasConnected = false;
        bool subscribed = false;
        // What is still to arrive over it; cancelled when it ends.
        std::vector<TimerHandle> events;
        // Writes with response behind the one in flight.
        std::deque<Write> waitingWrites;
        bool writeInFlight = false;
        TimerHandle terminal;
        void track(TimerHandle handle);
    };

    bool isConnected() const;
    bool canComplete() const;
    void endAll();
    QString listed(const QString &uuid) const;

    SimulatedRadio *radio_ = nullptr;
    std::shared_ptr<Connection> connection_; // the newest, until it ends
    std::vector<std::shared_ptr<Connection>> ending_; // ended, terminal event still to come
};

// The radio around the glasses: a BleCentral that advertises, connects to and talks with
// every SimulatedGlasses added, delivering each event on the link's queue after the glasses'
// latency, in virtual time.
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
    void setAdapterState(AdapterState state);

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
    void transmitNextWrite(SimulatedGlasses &glasses);
    SimulatedGlasses *connected(const QString &identifier) const;

    Scheduler &queue_;
    AdapterState state_ = AdapterState::poweredOn;
    bool scanning_ = false;
    QString scanService_;
    TimerHandle advertising_;
    std::vector<std::shared_ptr<SimulatedGlasses>> glasses_;
};
