/*
 * Runs the Qt Bluetooth backend on a machine without an adapter, and checks what can be seen
 * there. The first test needs no radio: it turns device descriptions into manufacturer bytes and
 * identifiers. The second calls the backend's operations directly and counts the callbacks, and
 * the third puts the backend under the real link service. Callbacks arrive through the Qt event
 * loop, so the tests wait in real time, up to a limit, instead of stepping a simulated clock.
 */
#include "BleProtocol.h"
#include "Glasses/BleCentralService.h"
#include "Glasses/QtBleCentral.h"
#include "QtScheduler.h"
#include "support/Fakes/MemorySettings.h"
#include "support/Time/RealTimeBounds.h"

#include <QBluetoothAddress>
#include <QBluetoothUuid>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(QtBleCentral, RebuildsRawManufacturerDataCompanyFirst)
{
    QBluetoothDeviceInfo info(QBluetoothAddress(QStringLiteral("AA:BB:CC:DD:EE:01")), QStringLiteral("Halvo"), 0);
    EXPECT_EQ(QtBleCentral::rawManufacturerData(info, 0x0A11), std::nullopt);
    EXPECT_EQ(QtBleCentral::identifierOf(info), QStringLiteral("AA:BB:CC:DD:EE:01"));

    // Company 0x0A11 is asked for but absent, so the entry that is there is used. The company
    // number goes in front, low byte first: 0x004C becomes 4c 00. The explicit lengths are needed
    // because a zero byte would end the literal early.
    info.setManufacturerData(0x004C, QByteArray("\x02\x15", 2));
    EXPECT_EQ(QtBleCentral::rawManufacturerData(info, 0x0A11), QByteArray("\x4c\x00\x02\x15", 4));
    info.setManufacturerData(0x0A11, QByteArrayLiteral("R58N1234"));
    // Both companies are present now, and the one asked for wins over 0x004C.
    const auto raw = QtBleCentral::rawManufacturerData(info, 0x0A11);
    EXPECT_EQ(raw, QByteArray("\x11\x0a", 2) + "R58N1234");

    // A device known only by UUID (macOS) is named by it.
    const QBluetoothDeviceInfo byUuid(QBluetoothUuid(QStringLiteral("{6f1c0a4e-2b7d-4c8e-9a35-0d2f5e6b7a81}")),
                                      QStringLiteral("Halvo"), 0);
    // The identifier is the UUID without the braces that Qt puts around it.
    EXPECT_EQ(QtBleCentral::identifierOf(byUuid), QStringLiteral("6f1c0a4e-2b7d-4c8e-9a35-0d2f5e6b7a81"));
}

// Without an adapter every operation still ends: a failure for the one that expects an answer.
TEST(QtBleCentral, WithoutAnAdapterOperationsFailCleanly)
{
    QtBleCentral central(BleProtocol::manufacturerCompanyId);
    std::vector<BleCentral::AdapterState> states;
    int failedConnections = 0;
    std::vector<BleCentral::Error> writeResults;
    int reads = 0;
    central.onStateChanged = [&](BleCentral::AdapterState state) { states.push_back(state); };
    central.onFailedToConnect = [&](const QString &, const BleCentral::Error &error) {
        EXPECT_TRUE(error);
        ++failedConnections;
    };
    central.onWriteCompleted = [&](const QString &, const QString &, const BleCentral::Error &error) {
        writeResults.push_back(error);
    };
    central.onValueUpdated = [&](const QString &, const QString &, const std::optional<QByteArray> &value,
                                 const BleCentral::Error &error) {
        EXPECT_FALSE(value);
        EXPECT_TRUE(error);
        ++reads;
    };
    const QString id = QStringLiteral("AA:BB:CC:DD:EE:01");
    central.scanForService(BleProtocol::serviceUUID);
    central.connect(id);
    // Cancelling right after connecting must not add a second failure: one is expected in all.
    central.cancelConnection(id);
    // Of the two writes, only the one with a response owes an answer, hence the single entry
    // expected in writeResults.
    central.writeValue(id, BleProtocol::settingsUUID, "C\nid=1-x", BleCentral::WriteType::withResponse);
    central.writeValue(id, BleProtocol::stateUUID, "hb", BleCentral::WriteType::withoutResponse);
    central.readValue(id, BleProtocol::sessionUUID);
    // Waits for the state, the failed connection and the read. The events processed afterwards
    // would bring out a surplus callback before the counts are compared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !states.empty() && failedConnections && reads; }, RealTimeBounds::hangMilliseconds));
    QCoreApplication::processEvents(); // whatever else was queued: nothing more may come
    EXPECT_EQ(states, std::vector<BleCentral::AdapterState>{BleCentral::AdapterState::unsupported});
    EXPECT_EQ(central.state(), BleCentral::AdapterState::unsupported);
    EXPECT_EQ(failedConnections, 1);
    ASSERT_EQ(writeResults.size(), 1u);
    EXPECT_TRUE(writeResults[0]);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(central.peripheralState(id), BleCentral::PeripheralState::disconnected);
    // With no connection there is no negotiated length to report, and the answer is 512.
    EXPECT_EQ(central.maximumWriteLength(id, BleCentral::WriteType::withResponse), 512);
}

// The application runs on without Bluetooth: the link reports the state and refuses frames.
TEST(QtBleCentral, TheLinkOnThisMachineWaitsForBluetooth)
{
    MainThreadScheduler main;
    SerialQueue queue(QStringLiteral("com.quor.mivodrane.ble"));
    MemorySettings settings;
    auto link = BleCentralService::create(
        {queue, main, settings, [] { return std::make_shared<QtBleCentral>(BleProtocol::manufacturerCompanyId); },
         nullptr});
    QStringList statuses;
    // Set before start(), so that the first status cannot be missed.
    link->onStatusChanged = [&](bool connected, const QString &text) {
        EXPECT_FALSE(connected);
        statuses.append(text);
    };
    link->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, RealTimeBounds::hangMilliseconds));
    EXPECT_EQ(statuses, QStringList{QStringLiteral("等待蓝牙初始化…")});
    // Neither call has a result to check: with the link not ready they must simply return. The
    // presenter forward is the one that reports its refusal.
    link->sendPageState(PageState(1, 3, 0, 0, 0, 0, false, false), true);
    link->syncScripts(3, {{1, QStringLiteral("一")}}, 1, false);
    EXPECT_FALSE(link->sendPresenterForward(QStringLiteral("0badf00d"), QStringLiteral("next")));
    EXPECT_FALSE(link->isReady());
    // The link goes first, while its queue is still running; the queue is stopped after it.
    link.reset();
    queue.stop();
}

} // namespace
