/*
 * Checks how a serial suffix is turned into a full serial by running adb, with a fake adb that
 * records its calls. A lookup lists the attached devices, takes the first usable one whose serial
 * ends with the suffix and asks that device for its serial property. The lookup's queue is virtual
 * and drained by the test, but adb runs in real time, so the tests for hanging and stopping use
 * real clocks and a second thread. The recorded calls matter as much as the answers: they show
 * when the cache, a miss or a stop spared a run.
 */
#include "Glasses/SerialLookup.h"
#include "support/Fakes/FakeAdb.h"
#include "support/Time/RealTimeBounds.h"
#include "support/Time/VirtualTime.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

class SerialLookupTest : public ::testing::Test
{
protected:
    // Turns the callback into a return value by draining the loop. The callback writes to locals
    // of this method, so it has to run before the return; the check on answered tells a missing
    // callback from an answer of nullopt.
    std::optional<QString> lookUp(SerialLookup &lookup, const QString &suffix)
    {
        std::optional<QString> answer;
        bool answered = false;
        lookup.fullSerial(suffix, [&](const std::optional<QString> &serial) {
            EXPECT_TRUE(queue->isCurrent());
            answer = serial;
            answered = true;
        });
        loop.runUntilIdle();
        EXPECT_TRUE(answered);
        return answer;
    }

    // The order of these members matters: the queue is made by the loop, and the lookup is created
    // from the queue and the path of adb.
    VirtualTimeLoop loop;
    std::unique_ptr<VirtualScheduler> queue = loop.makeScheduler(QStringLiteral("com.quor.mivodrane.serial.lookup"));
    FakeAdb adb;
    std::shared_ptr<SerialLookup> lookup = SerialLookup::create(*queue, {adb.path()});
};

// Two devices end with ABCD, so the order decides between them. The emulator is listed but
// unauthorized, and the last serial has a space before its tab that must be trimmed.
const QByteArray attached = "List of devices attached\n"
                            "R58N1234ABCD\tdevice\n"
                            "emulator-5554\tunauthorized\n"
                            "ZX1G22ABCD \tdevice usb:1-1 product:lens\n";

TEST_F(SerialLookupTest, FindsTheFirstAttachedDeviceEndingWithTheSuffix)
{
    struct Row
    {
        QByteArray devices;
        QByteArray property; // what getprop prints for R58N1234ABCD
        QString suffix;
        std::optional<QString> serial;
        QStringList calls;
    };
    const QString getprop = QStringLiteral("-s R58N1234ABCD shell getprop ro.serialno");
    // The calls column shows the cost: a match takes two runs, the list and the property, while a
    // miss ends after the list. The property wins over the listed serial and is trimmed; the
    // listed serial is the fallback.
    const std::vector<Row> rows = {
        {attached, " HALVO-R58N1234ABCD \n", QStringLiteral("ABCD"), QStringLiteral("HALVO-R58N1234ABCD"),
         {QStringLiteral("devices"), getprop}},
        // getprop printing nothing: the device serial is the answer.
        {attached, "\n", QStringLiteral("ABCD"), QStringLiteral("R58N1234ABCD"), {QStringLiteral("devices"), getprop}},
        {attached, "x", QStringLiteral("WXYZ"), std::nullopt, {QStringLiteral("devices")}},
        // Only devices in state "device" count.
        {attached, "x", QStringLiteral("5554"), std::nullopt, {QStringLiteral("devices")}},
        {"", "x", QStringLiteral("ABCD"), std::nullopt, {QStringLiteral("devices")}},
        {"\xff\xfe", "x", QStringLiteral("ABCD"), std::nullopt, {QStringLiteral("devices")}}, // not UTF-8
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.suffix.toStdString() + " / " + row.property.toStdString());
        FakeAdb fake;
        fake.setDevices(row.devices);
        fake.setSerialProperty(QStringLiteral("R58N1234ABCD"), row.property);
        // A new lookup and a new fake for each row, since a cached ABCD would answer the later
        // rows without running adb.
        const auto fresh = SerialLookup::create(*queue, {fake.path()});
        EXPECT_EQ(lookUp(*fresh, row.suffix), row.serial);
        EXPECT_EQ(fake.calls(), row.calls);
    }
}

TEST_F(SerialLookupTest, ListsDevicesInOrder)
{
    EXPECT_EQ(SerialLookup::deviceSerials(QString::fromUtf8(attached)),
              (QStringList{QStringLiteral("R58N1234ABCD"), QStringLiteral("ZX1G22ABCD")}));
    // Blank lines and the daemon message are passed over, two tabs separate as well as one, and B
    // is left out because it is offline.
    EXPECT_EQ(SerialLookup::deviceSerials(QStringLiteral("\n\n* daemon started\nA\t\tdevice\nB\toffline\n")),
              QStringList{QStringLiteral("A")});
}

TEST_F(SerialLookupTest, AnswersASecondLookupFromItsCache)
{
    adb.setDevices(attached);
    adb.setSerialProperty(QStringLiteral("R58N1234ABCD"), "FULL-ABCD\n");
    EXPECT_EQ(lookUp(*lookup, QStringLiteral("ABCD")), QStringLiteral("FULL-ABCD"));
    EXPECT_EQ(lookUp(*lookup, QStringLiteral("ABCD")), QStringLiteral("FULL-ABCD"));
    // Both runs belong to the first lookup. The two misses below take one device list each, which
    // brings the total to 4.
    EXPECT_EQ(adb.calls().size(), 2);
    // Misses are not kept.
    EXPECT_EQ(lookUp(*lookup, QStringLiteral("WXYZ")), std::nullopt);
    EXPECT_EQ(lookUp(*lookup, QStringLiteral("WXYZ")), std::nullopt);
    EXPECT_EQ(adb.calls().size(), 4);
}

TEST_F(SerialLookupTest, WithoutAdbThereIsNoAnswer)
{
    // Three paths that cannot be run: one that does not exist, an empty one and a directory. Each
    // leaves adbPath without a value, and the lookup still answers.
    for (const QString &path : {QStringLiteral("/nonexistent/adb"), QString(), QStringLiteral("/tmp")}) {
        const auto missing = SerialLookup::create(*queue, {path});
        EXPECT_EQ(missing->adbPath(), std::nullopt) << path.toStdString();
        EXPECT_EQ(lookUp(*missing, QStringLiteral("ABCD")), std::nullopt);
    }
    EXPECT_EQ(lookup->adbPath(), adb.path());
}

// A hanging adb is stopped after the timeout, and what it printed still counts.
TEST_F(SerialLookupTest, AHangingAdbIsCutOffAndItsOutputUsed)
{
    // The limit has to fall after each call has printed its answer.
    EXPECT_TRUE(RealTimeBounds::withGrowingLimit(0.3, [this](double limit) {
        // Each attempt starts with a fresh fake and lookup. Returning false asks for another try
        // with a longer limit, for the case that a slow machine cut adb off before it had printed.
        FakeAdb hanging;
        hanging.setDevices(attached);
        hanging.setSerialProperty(QStringLiteral("R58N1234ABCD"), "FULL-ABCD\n");
        hanging.setHangs(true);
        const auto impatient = SerialLookup::create(*queue, {hanging.path()}, limit);
        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<QString> serial = lookUp(*impatient, QStringLiteral("ABCD"));
        // Not when adb would have ended by itself.
        EXPECT_LT(elapsed.elapsed(), RealTimeBounds::hangMilliseconds);
        // Both calls, the device list and the serial property, have to have printed.
        if (hanging.answeredCalls().size() < 2 && serial != QStringLiteral("FULL-ABCD"))
            return false;
        EXPECT_EQ(serial, QStringLiteral("FULL-ABCD"));
        EXPECT_EQ(hanging.calls().size(), 2);
        return true;
    }));
}

// The application ends while adb hangs: the run ends at once, the lookup answers nothing,
// and no lookup runs adb after.
TEST_F(SerialLookupTest, StoppingEndsTheAdbRunUnderWay)
{
    adb.setDevices(attached);
    adb.setHangs(true);
    // With a limit of 60 seconds it is the stop, not the timeout, that is meant to end the run.
    const auto patient = SerialLookup::create(*queue, {adb.path()}, 60);
    // The lookup keeps this thread busy while adb hangs, so the stop has to come from another one.
    // It waits until adb has been called, otherwise it could arrive before there is a run to end.
    std::thread quitting([&] {
        if (QTest::qWaitFor([&] { return !adb.calls().isEmpty(); }, RealTimeBounds::hangMilliseconds))
            patient->stop();
    });
    // The device list was set, yet the answer is empty: output is used after a timeout but not
    // after a stop.
    EXPECT_EQ(lookUp(*patient, QStringLiteral("ABCD")), std::nullopt);
    quitting.join();
    EXPECT_EQ(lookUp(*patient, QStringLiteral("ABCD")), std::nullopt);
    // One run in all: no property call followed the stopped list, and the second lookup started
    // nothing.
    EXPECT_EQ(adb.calls(), QStringList{QStringLiteral("devices")});
}

} // namespace
