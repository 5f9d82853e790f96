/*
 * Pins how glasses are identified and named: the short code taken from a name or serial, the
 * suffix in the advertised data, the stored nicknames, and the full serial fetched over adb. The
 * first tests call the static parsing functions directly; the rest run the link against simulated
 * glasses on a simulated loop. Those set up the glasses and settings before start(), run the loop,
 * and then read the statuses and choices that the simulation recorded. A call on the link shows
 * its effects only after the loop has run again.
 */
#include "Glasses/SerialLookup.h"
#include "support/Fakes/FakeAdb.h"
#include "support/Fixtures/SampleCharacters.h"
#include "support/Glasses/SimulatedLink.h"

#include <gtest/gtest.h>

namespace {

TEST(BleIdentity, SerialCode)
{
    struct Row
    {
        QString name;
        QString fallback;
        QString code;
    };
    // Three or more digits in the name win, and at most the last four are kept. With fewer, the
    // last four characters of the fallback are taken in upper case, or all of it if shorter. The
    // family emoji counts as one character although it is made of several code points, so four
    // characters reach back to the "b".
    const std::vector<Row> rows = {
        {QStringLiteral("Glasses 1234567"), QString(), QStringLiteral("4567")},
        {QStringLiteral("G123"), QStringLiteral("abcdefg"), QStringLiteral("123")},
        {QStringLiteral("G12"), QStringLiteral("abcdefg"), QStringLiteral("DEFG")},
        {QStringLiteral("G1"), QStringLiteral("ab"), QStringLiteral("AB")},
        {QStringLiteral("G1"), QString(), QString()},
        {QStringLiteral("眼镜一二三四五"), QString(), QStringLiteral("二三四五")}, // numerals beyond ASCII
        {QStringLiteral("Lens"), QStringLiteral("ab") + SampleCharacters::family + QStringLiteral("cd"),
         QStringLiteral("B") + SampleCharacters::family + QStringLiteral("CD")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(BleCentralService::serialCode(row.name, row.fallback), row.code) << row.name.toStdString();
}

TEST(BleIdentity, AdvertisedSerialSuffix)
{
    QByteArray swapped = SimulatedGlasses::advertisedSerial("ABCD");
    // Only the two bytes ahead of the text change places; the text stays valid, so an empty result
    // can come only from the check on that prefix.
    std::swap(swapped[0], swapped[1]);
    struct Row
    {
        std::optional<QByteArray> data;
        QString suffix;
    };
    // Two prefix bytes and four of text make the shortest data accepted here, since "ABC" gives 5
    // bytes and no suffix. White space around the text is trimmed.
    const std::vector<Row> rows = {
        {SimulatedGlasses::advertisedSerial(" ABCD\n"), QStringLiteral("ABCD")},
        {SimulatedGlasses::advertisedSerial("ABCD"), QStringLiteral("ABCD")},
        {SimulatedGlasses::advertisedSerial("ABC"), QString()}, // 5 bytes
        {swapped, QString()},
        {SimulatedGlasses::advertisedSerial("\xff\xfe\xfd\xfc"), QString()}, // not UTF-8
        {std::nullopt, QString()},
    };
    // The "-" only labels a failure of the row without data, which would otherwise have no value
    // to print.
    for (const Row &row : rows)
        EXPECT_EQ(BleCentralService::serialSuffix(row.data), row.suffix) << row.data.value_or("-").toHex().constData();
}

// The names shown for glasses heard: nickname, else serial code, else the advertised name.
TEST(BleIdentity, FriendlyNamesOfTheGlassesHeard)
{
    struct Row
    {
        QMap<QString, QString> nicknames;
        std::optional<QString> name;
        QByteArray suffix;
        QString lastKnownSerial;
        QString title;
        QString discovery; // the status naming the glasses found
    };
    // Title and status draw on different sources. The title takes the nickname, whose key "abcd"
    // matches the code ABCD in any letter case, while the status shows the whole advertised suffix
    // zzABCD or else the name. Without a suffix the last known serial supplies the code, so
    // SN778899 gives 8899, but the status still says Lens.
    const std::vector<Row> rows = {
        {{{QStringLiteral("abcd"), QStringLiteral("Stage")}}, QStringLiteral("X"), "zzABCD", QString(),
         QStringLiteral("Stage"), QStringLiteral("发现眼镜 SN zzABCD，正在连接…")},
        {{}, QStringLiteral("X"), "zzABCD", QString(), QStringLiteral("ABCD"), QStringLiteral("发现眼镜 SN zzABCD，正在连接…")},
        {{}, QStringLiteral("Lens"), "", QStringLiteral("SN778899"), QStringLiteral("8899"),
         QStringLiteral("发现眼镜 Lens，正在连接…")},
        {{}, QStringLiteral("Lens"), "", QString(), QStringLiteral("Lens"), QStringLiteral("发现眼镜 Lens，正在连接…")},
        {{}, std::nullopt, "", QString(), QStringLiteral("奎若眼镜"), QStringLiteral("发现眼镜 奎若眼镜，正在连接…")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        SimulatedLink sim;
        sim.settings.setTextMap(QStringLiteral("QuorGlassesNicknames"), row.nicknames);
        sim.settings.setValue(QStringLiteral("QuorLastGlassesSerial"), row.lastKnownSerial);
        sim.glasses->name = row.name;
        if (!row.suffix.isEmpty())
            sim.glasses->manufacturerData = SimulatedGlasses::advertisedSerial(row.suffix);
        // Refusing the connection keeps the session serial out of it, so the names come only from
        // the advertisement and the settings.
        sim.glasses->refuseConnection = true;
        sim.start();
        sim.loop.runFor(0.6);
        ASSERT_FALSE(sim.choices.empty());
        ASSERT_EQ(sim.choices.front().size(), 1);
        EXPECT_EQ(sim.choices.front().front().title, row.title);
        EXPECT_EQ(sim.choices.front().front().rssi, -55);
        // The discovery text is the second status; value(1) gives an empty text if there is none,
        // so the row fails without reading past the end.
        EXPECT_EQ(sim.statusTexts().value(1), row.discovery);
    }
}

TEST(BleIdentity, ChoicesListTheMostRecentlyHeardFirst)
{
    SimulatedLink sim;
    SimulatedGlasses &a = *sim.glasses;
    SimulatedGlasses &b = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:02"));
    SimulatedGlasses &c = *sim.radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:03"));
    for (SimulatedGlasses *g : {&a, &b, &c}) {
        g->refuseConnection = true; // keeps the link scanning
        g->advertising = false;
    }
    sim.start();
    // Heard in the order a, c, b.
    for (SimulatedGlasses *g : {&a, &c, &b}) {
        // Only one of the three advertises at a time, so the order in which they were last heard
        // is certain.
        g->advertising = true;
        sim.loop.runFor(0.6);
        g->advertising = false;
    }
    sim.loop.runFor(0.6);
    QStringList order;
    for (const auto &choice : sim.choices.back())
        order.append(choice.id);
    // The expected b, c, a is neither the order in which the glasses were added nor its reverse,
    // so a list sorted by either would fail.
    EXPECT_EQ(order, (QStringList{b.identifier, c.identifier, a.identifier}));
}

// Begins each test with a ready link, because a nickname is stored under the code of the connected
// glasses. A failed ASSERT in SetUp keeps the test body from running.
class BleRename : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim.start();
        ASSERT_TRUE(sim.runUntilReady()); // "Halvo Lens", session serial SN-0001: code 0001
    }
    SimulatedLink sim;
};

TEST_F(BleRename, StoresTrimmedNicknamesAndRemovesBlankOnes)
{
    EXPECT_EQ(sim.link->connectedFriendlyName(), QStringLiteral("0001"));
    EXPECT_EQ(sim.link->connectedNickname(), std::nullopt);

    sim.link->renameCurrentGlasses(QStringLiteral("  Stage \n"));
    sim.loop.runUntilIdle();
    // The nickname is kept under the code 0001, not under the advertised name or the full serial.
    EXPECT_EQ(sim.settings.textMap(QStringLiteral("QuorGlassesNicknames")),
              (QMap<QString, QString>{{QStringLiteral("0001"), QStringLiteral("Stage")}}));
    EXPECT_EQ(sim.choices.back().front().title, QStringLiteral("Stage"));
    EXPECT_TRUE(sim.statuses.back().connected);
    // After a rename the name comes before 已连接, whereas a fresh connection puts it after, so this
    // text cannot be a leftover from connecting.
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("Stage 已连接（session=s1）"));
    EXPECT_EQ(sim.link->connectedNickname(), QStringLiteral("Stage"));
    EXPECT_EQ(sim.link->connectedFriendlyName(), QStringLiteral("Stage"));

    // Blanks trim to an empty name, which removes the entry, and the title falls back to the code.
    sim.link->renameCurrentGlasses(QStringLiteral("   "));
    sim.loop.runUntilIdle();
    EXPECT_EQ(sim.settings.textMap(QStringLiteral("QuorGlassesNicknames")), (QMap<QString, QString>{}));
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("0001 已连接（session=s1）"));
    EXPECT_EQ(sim.link->connectedNickname(), std::nullopt);
}

TEST_F(BleRename, DoesNothingWithoutACode)
{
    // With the glasses silent, the rescan finds nothing and the link is left without a code to
    // store a nickname under.
    sim.glasses->advertising = false;
    sim.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
    sim.loop.runFor(1);
    // Counted once the disconnect has settled, so a further status could come only from the
    // rename.
    const size_t statuses = sim.statuses.size();
    sim.link->renameCurrentGlasses(QStringLiteral("Stage"));
    sim.loop.runFor(1);
    EXPECT_EQ(sim.statuses.size(), statuses);
    // No value at all is expected, not even an empty map: the rename must not write to the
    // settings.
    EXPECT_FALSE(sim.settings.value(QStringLiteral("QuorGlassesNicknames")));
    // Nothing connected: the identity is the last serial read.
    EXPECT_EQ(sim.link->connectedFriendlyName(), std::nullopt);
    // The full serial outlives the connection, while the tail, like the friendly name, is given
    // only for connected glasses.
    EXPECT_EQ(sim.link->connectedSerialFull(), QStringLiteral("SN-0001"));
    EXPECT_EQ(sim.link->connectedSerialTail(), QString());
}

// A stored key in another letter case, as lookup finds it, is the one a blank rename removes.
TEST(BleRenameKeys, ABlankNameRemovesTheNicknameWhateverTheCaseOfItsKey)
{
    SimulatedLink sim;
    sim.settings.setTextMap(QStringLiteral("QuorGlassesNicknames"), {{QStringLiteral("abcd"), QStringLiteral("Stage")}});
    sim.glasses->serial = QStringLiteral("zzABCD"); // "Halvo Lens" has no digits: code ABCD
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("已连接 Stage（session=s1）"));

    sim.link->renameCurrentGlasses(QStringLiteral(" "));
    sim.loop.runUntilIdle();
    // Removing only the exact key ABCD would leave "abcd" in the map, and lookup would go on
    // finding Stage.
    EXPECT_EQ(sim.settings.textMap(QStringLiteral("QuorGlassesNicknames")), (QMap<QString, QString>{}));
    EXPECT_EQ(sim.link->connectedNickname(), std::nullopt);
    EXPECT_EQ(sim.link->connectedFriendlyName(), QStringLiteral("ABCD"));
    EXPECT_EQ(sim.statuses.back().text, QStringLiteral("ABCD 已连接（session=s1）"));
}

// A rename while the link is not ready stores the name but claims no connection.
TEST(BleRenameStatus, ARenameWhileNotReadyEmitsNoConnectedStatus)
{
    struct Row
    {
        const char *phase;
        std::function<void(SimulatedLink &)> reach;
    };
    const std::vector<Row> rows = {
        {"connecting",
         [](SimulatedLink &s) {
             // The stall holds the link between discovery and readiness for as long as the test
             // needs.
             s.glasses->stallConnection = true;
             s.start();
             ASSERT_TRUE(s.runUntilStatus(QStringLiteral("发现眼镜 Halvo 1234，正在连接…"), 5));
         }},
        {"dropping",
         [](SimulatedLink &s) {
             s.start();
             ASSERT_TRUE(s.runUntilReady());
             s.link->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.phase);
        SimulatedLink sim;
        // The digits in the name give the code 1234 before any session serial is read, so the
        // rename has a key even while connecting.
        sim.glasses->name = QStringLiteral("Halvo 1234");
        row.reach(sim);
        // Pending work has to finish before the counts are taken, or its statuses would be put
        // down to the rename.
        sim.loop.runUntilIdle();
        const size_t before = sim.statuses.size();
        const size_t choicesBefore = sim.choices.size();
        sim.link->renameCurrentGlasses(QStringLiteral("Stage"));
        sim.loop.runUntilIdle();
        EXPECT_EQ(sim.settings.textMap(QStringLiteral("QuorGlassesNicknames")),
                  (QMap<QString, QString>{{QStringLiteral("1234"), QStringLiteral("Stage")}}));
        EXPECT_GT(sim.choices.size(), choicesBefore); // the new name is listed
        ASSERT_FALSE(sim.statuses.empty());
        EXPECT_EQ(sim.statuses.size(), before);
        // The size check shows that nothing was added; this one shows that the status left
        // standing does not claim a connection either.
        EXPECT_FALSE(sim.statuses.back().connected) << sim.statuses.back().text.toStdString();
    }
}

TEST(BleIdentity, StoredNicknamesAreReadOnceAndOnlyAsAMapOfTexts)
{
    // In the second round the stored value is a map holding the number 7 in place of a text. It is
    // passed over, and the status falls back to the code 0001.
    for (const bool valid : {true, false}) {
        SimulatedLink sim;
        if (valid)
            sim.settings.setTextMap(QStringLiteral("QuorGlassesNicknames"), {{QStringLiteral("0001"), QStringLiteral("讲台")}});
        else
            sim.settings.setValue(QStringLiteral("QuorGlassesNicknames"), QVariantMap{{QStringLiteral("0001"), 7}});
        sim.start();
        ASSERT_TRUE(sim.runUntilReady());
        EXPECT_EQ(sim.statuses.back().text, valid ? QStringLiteral("已连接 讲台（session=s1）")
                                                  : QStringLiteral("已连接 0001（session=s1）"));
    }
}

// The full serial comes over adb when the session value does not carry it.
class BleAdbSerial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lookup is put in place before any test starts the link, and each test sets its adb
        // answer first. SetUp leaves start() to the tests for that reason.
        sim.serialLookup = SerialLookup::create(*lookupQueue, adb.path());
        sim.glasses->name = QStringLiteral("Halvo 5678"); // code 5678
        // An empty session serial leaves the code 5678 to the name alone and gives the link a
        // reason to ask adb.
        sim.glasses->serial = QString();
        adb.setDevices("List of devices attached\nR58N12345678\tdevice\n");
    }
    SimulatedLink sim;
    // Made from the loop inside sim, so sim has to be declared before it; the lookup then runs on
    // the same simulated time as the link.
    std::unique_ptr<VirtualScheduler> lookupQueue = sim.loop.makeScheduler(QStringLiteral("com.quor.mivodrane.serial.lookup"));
    FakeAdb adb;
};

TEST_F(BleAdbSerial, AppliesTheSerialThatEndsWithTheCode)
{
    adb.setSerialProperty(QStringLiteral("R58N12345678"), "R58N12345678\n");
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    // Readiness is not the end of the lookup, so the loop runs a little longer for the adb answer
    // to arrive.
    sim.loop.runFor(0.1);
    EXPECT_EQ(sim.link->connectedSerialFull(), QStringLiteral("R58N12345678"));
    EXPECT_EQ(sim.link->connectedSerialTail(), QStringLiteral("5678"));
    // Emitted after the discovery, the first session value and the adb answer.
    EXPECT_EQ(sim.choices.size(), 3u);
    // The device list is asked for first, and its one entry is then queried by name. The line
    // break that ends the answer is not part of the serial stored above.
    EXPECT_EQ(adb.calls(), (QStringList{QStringLiteral("devices"), QStringLiteral("-s R58N12345678 shell getprop ro.serialno")}));
    EXPECT_TRUE(sim.loop.waits().empty());
}

TEST_F(BleAdbSerial, IgnoresTheSerialOfOtherGlasses)
{
    adb.setSerialProperty(QStringLiteral("R58N12345678"), "OTHER0000\n");
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    sim.loop.runFor(0.1);
    // Both calls were made, so the empty serial below means the answer was turned down: OTHER0000
    // does not end with 5678.
    EXPECT_EQ(adb.calls().size(), 2);
    EXPECT_EQ(sim.link->connectedSerialFull(), QString());
}

TEST_F(BleAdbSerial, SkipsTheLookupWhenTheSessionSerialCarriesTheCode)
{
    sim.glasses->serial = QStringLiteral("sn-005678");
    sim.start();
    ASSERT_TRUE(sim.runUntilReady());
    sim.loop.runFor(0.1);
    // The session serial sn-005678 already ends with the code 5678, so adb is not run at all, and
    // the serial is kept in the letter case it came in.
    EXPECT_TRUE(adb.calls().isEmpty());
    EXPECT_EQ(sim.link->connectedSerialFull(), QStringLiteral("sn-005678"));
}

} // namespace
