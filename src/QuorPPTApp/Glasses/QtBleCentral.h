#pragma once

#include "BleCentral.h"

#include <QBluetoothDeviceInfo>
#include <QObject>
#include <deque>
#include <map>
#include <memory>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QLowEnergyController;
class QLowEnergyService;

// The central on QtBluetooth (BlueZ on Linux, CoreBluetooth on macOS). Create, use and
// destroy it on one thread with a running event loop (the link's queue): its Qt objects
// live there and every callback runs there.
//
// Where Qt differs from the port's contract this class closes the gap: it filters
// advertisements by service itself and passes repeats on, rebuilds the raw manufacturer
// data with the company identifier in front, ends every connection with one terminal event
// (one superseded by a new connection to the same device too, before the new one's events),
// ends them silently with the adapter, and matches Qt's write errors, which name no
// characteristic, to the outstanding writes with response in the order they were issued.
class QtBleCentral final : public BleCentral
{
public:
    // The company whose manufacturer data is passed on when a device advertises several.
    explicit QtBleCentral(quint16 preferredCompanyId);
    ~QtBleCentral() override;
    QtBleCentral(const QtBleCentral &) = delete;
    QtBleCentral &operator=(const QtBleCentral &) = delete;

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

    // The port's identifier of a device: its address, or on macOS (no addresses) its UUID.
    static QString identifierOf(const QBluetoothDeviceInfo &info);
    // Manufacturer data as the radio carried it: company identifier (little-endian), then its bytes.
    static std::optional<QByteArray> rawManufacturerData(const QBluetoothDeviceInfo &info,
                                                         quint16 preferredCompanyId);

private:
    struct Peripheral;

    void updateState(AdapterState state);
    AdapterState adapterState() const;
    void handleDevice(const QBluetoothDeviceInfo &info);
    Peripheral *current(const QString &identifier, const QLowEnergyController *controller);
    Peripheral *find(const QString &identifier) const;
    QLowEnergyService *serviceHolding(Peripheral &peripheral, const QString &characteristicUuid,
                                      QString *serviceKey = nullptr) const;
    void attachService(const QString &identifier, Peripheral &peripheral, const QString &serviceUuid,
                       QLowEnergyService *service);
    void finishConnection(const QString &identifier, const QLowEnergyController *controller);
    void endSuperseded(const QString &identifier);
    void reportEnd(const QString &identifier, const Peripheral &finished);
    void later(std::function<void()> task);

    quint16 preferredCompanyId_;
    AdapterState state_ = AdapterState::unknown;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QBluetoothLocalDevice> local_;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> agent_;
    QString scanService_;
    std::map<QString, QBluetoothDeviceInfo> seen_;
    std::map<QString, std::unique_ptr<Peripheral>> peripherals_;
};
