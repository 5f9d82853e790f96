#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The Bluetooth LE central as the glasses link uses it: one adapter, scanning for one
// service, at most a few peripherals named by opaque identifier texts, and GATT reads,
// writes and notifications addressed by characteristic identifier (128-bit UUID text).
//
// Contract, whatever the radio underneath:
// - Every callback runs on the thread (queue) that created the central; the central is only
//   used from there.
// - After creation the adapter state is reported once, then on every change.
// - A peripheral identifier is opaque (a UUID on macOS, the device address on Linux).
// - Scanning reports every advertisement of a device that carries the service, repeats
//   included. Manufacturer data is the raw value: company identifier first, little-endian,
//   then the company's bytes.
// - Every connect ends in exactly one terminal event for that peripheral: onDisconnected, or
//   onFailedToConnect for a connection that never came up. This holds after cancelConnection
//   too, also for a connection still pending. After cancelConnection nothing else of that
//   connection arrives.
// - Events of one peripheral keep their order: a connection's terminal event comes before
//   any event of a later connection to the same peripheral.
// - When the adapter leaves the powered-on state, every connection ends with it and no
//   terminal event follows.
// - A pending connection is never timed out here: it waits for the peripheral, maybe for ever.
// - A connect while the adapter is not powered on fails: onFailedToConnect.
// - A write with response ends in exactly one onWriteCompleted for that characteristic;
//   a write without response reports nothing.
// - The largest write with response is 512 bytes.
class BleCentral
{
public:
    enum class AdapterState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };
    enum class PeripheralState { disconnected, connecting, connected, disconnecting };
    enum class WriteType { withResponse, withoutResponse };

    struct Advertisement
    {
        QString identifier;
        std::optional<QString> name; // absent when the peripheral advertises none
        std::optional<QByteArray> manufacturerData;
        qint64 rssi = 0;
    };

    // Absent error: success. An error is a description for the log.
    using Error = std::optional<QString>;

    virtual ~BleCentral() = default;

    virtual AdapterState state() const = 0;

    virtual void scanForService(const QString &serviceUuid) = 0;
    virtual void stopScan() = 0;

    virtual void connect(const QString &identifier) = 0;
    virtual void cancelConnection(const QString &identifier) = 0;
    virtual PeripheralState peripheralState(const QString &identifier) const = 0;
    virtual std::optional<QString> peripheralName(const QString &identifier) const = 0;

    virtual void discoverServices(const QString &identifier, const QStringList &serviceUuids) = 0;
    virtual void discoverCharacteristics(const QString &identifier, const QString &serviceUuid) = 0;
    virtual void setNotify(const QString &identifier, const QString &characteristicUuid) = 0;
    virtual void readValue(const QString &identifier, const QString &characteristicUuid) = 0;
    virtual void writeValue(const QString &identifier, const QString &characteristicUuid,
                            const QByteArray &value, WriteType type) = 0;
    virtual qint64 maximumWriteLength(const QString &identifier, WriteType type) const = 0;

    std::function<void(AdapterState)> onStateChanged;
    std::function<void(const Advertisement &)> onDiscovered;
    std::function<void(const QString &identifier)> onConnected;
    std::function<void(const QString &identifier, const Error &error)> onFailedToConnect;
    std::function<void(const QString &identifier, const Error &error)> onDisconnected;
    // The identifiers of the services found (absent with an error).
    std::function<void(const QString &identifier, const std::optional<QStringList> &services,
                       const Error &error)>
        onServicesDiscovered;
    std::function<void(const QString &identifier, const QString &serviceUuid,
                       const std::optional<QStringList> &characteristics, const Error &error)>
        onCharacteristicsDiscovered;
    std::function<void(const QString &identifier, const QString &characteristicUuid,
                       bool isNotifying, const Error &error)>
        onNotificationStateChanged;
    // A read's answer or a notification.
    std::function<void(const QString &identifier, const QString &characteristicUuid,
                       const std::optional<QByteArray> &value, const Error &error)>
        onValueUpdated;
    std::function<void(const QString &identifier, const QString &characteristicUuid,
                       const Error &error)>
        onWriteCompleted;
};
