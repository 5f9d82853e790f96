/*
 * Pins the exact bytes and strings BleProtocol produces and how it parses session values, so a
 * change to the wire format shows up here first. Each test is a table or a few direct calls
 * comparing whole results, with no state shared between tests. The frames share one shape: lines
 * joined by a newline with none at the end, the handshake, presenter and cue frames opening with a
 * one-letter line. Rows are checked with EXPECT, so one failing row does not hide the rest.
 */
#include "BleProtocol.h"
#include "DisplaySettings.h"

#include "support/Fixtures/SampleCharacters.h"

#include <gtest/gtest.h>

using namespace SampleCharacters;

TEST(BleProtocol, IdentifiersDifferOnlyInTheShortPart)
{
    // The Bluetooth base UUID with its 16-bit part left open: "2902" gives
    // 00002902-0000-1000-8000-00805f9b34fb, the standard client configuration descriptor. The
    // comparison is case-sensitive, so the constants must stay lowercase.
    const QString base = QStringLiteral("0000%1-0000-1000-8000-00805f9b34fb");
    const std::pair<QString, const char *> identifiers[] = {
        {BleProtocol::serviceUUID, "a001"},         {BleProtocol::scriptUUID, "a002"},
        {BleProtocol::stateUUID, "a003"},           {BleProtocol::keyUUID, "a004"},
        {BleProtocol::sessionUUID, "a005"},         {BleProtocol::settingsUUID, "a006"},
        {BleProtocol::pauseCapabilityUUID, "a007"}, {BleProtocol::endCapabilityUUID, "a008"},
        {BleProtocol::displaySnapshotUUID, "a009"}, {BleProtocol::cccdUUID, "2902"},
    };
    for (const auto &[identifier, shortPart] : identifiers)
        EXPECT_EQ(identifier, base.arg(QLatin1String(shortPart))) << shortPart;
}

TEST(BleProtocol, HandshakeCarriesEpochAndAtMostSixteenCharactersOfPrefix)
{
    struct Case { qint64 epochMs; QString prefix; QByteArray frame; };
    // The limit counts whole visible characters, not UTF-16 units or bytes: 17 family emoji are
    // cut to 16 intact ones. An empty prefix still leaves the dash after the epoch.
    const Case cases[] = {
        {1700000000123, "x", "C\nid=1700000000123-x"},
        {1700000000123, "0123456789abcdefghij", "C\nid=1700000000123-0123456789abcdef"},
        {5, " abc", "C\nid=5-abc"},
        {5, "abcdefghijklmn  tail", "C\nid=5-abcdefghijklmn"}, // trimmed after the cut
        {5, "", "C\nid=5-"},
        {-1, "a", "C\nid=-1-a"},
        {5, QString(17, u'x').replace(u'x', family), "C\nid=5-" + QString(16, u'x').replace(u'x', family).toUtf8()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BleProtocol::encodeHandshake(c.epochMs, c.prefix), c.frame) << c.prefix.toStdString();
}

TEST(BleProtocol, PresenterForwardInsertsTokenAndActionUnchanged)
{
    EXPECT_EQ(BleProtocol::encodePresenterForward("a1b2c3d4", "next"), QByteArray("R\nid=a1b2c3d4\na=next"));
    // The token's own newline stays in front of the frame's, which gives the empty line, and an
    // empty action still writes its key.
    EXPECT_EQ(BleProtocol::encodePresenterForward(" t\n", ""), QByteArray("R\nid= t\n\na="));
}

TEST(BleProtocol, DisplaySettingsFrameClampsEveryValueInFixedKeyOrder)
{
    // Out-of-range numbers move to the nearest bound: 5 to 10, 200 to 140, 100 to 120, -3 to 0,
    // 600 to 480. The position is matched by case, so "TOP" falls back to center.
    EXPECT_EQ(BleProtocol::encodeDisplaySettings(5, 200, "TOP", false, false, false, false, false, 100, -3, 600, false),
              QByteArray("b=10\nf=140\ng=center\nnod=0\ntilt=0\near=0\neco=0\nvs=0\nvr=120\nvol=0\ngoal=480\nrun=0"));
    EXPECT_EQ(BleProtocol::encodeDisplaySettings(100, 80, "bottom", true, true, true, true, true, 360, 100, 0, true),
              QByteArray("b=100\nf=80\ng=bottom\nnod=1\ntilt=1\near=1\neco=1\nvs=1\nvr=360\nvol=100\ngoal=0\nrun=1"));
    EXPECT_EQ(DisplaySettings::defaults().encode(),
              QByteArray("b=10\nf=140\ng=top\nnod=0\ntilt=1\near=1\neco=0\nvs=0\nvr=240\nvol=50\ngoal=0\nrun=0"));
}

TEST(BleProtocol, DirectorCueIsOneTrimmedLineOfAtMost120Characters)
{
    struct Case { QString text; QByteArray frame; };
    // Carriage return, newline and tab each become one space and inner runs are not collapsed, so
    // "\r\n" leaves two. Other control characters vanish without a space. The family emoji counts
    // as one, making it the 120th character and dropping the "z".
    const Case cases[] = {
        {"  hi\r\nthere  ", "M\nhi  there"},
        {"a\rb\nc", "M\na b c"},
        {QString(130, u'y'), "M\n" + QByteArray(120, 'y')},
        {QString(119, u'y') + family + "z", "M\n" + QByteArray(119, 'y') + family.toUtf8()},
        {"慢一点，看观众", "M\n慢一点，看观众"},
        {"", "M\n"},
        {" \r\n\t ", "M\n"},
        // Control characters never reach the glasses.
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b\x1b[1m\vc\td"), "M\nab[1mc d"},
        {QString(QChar(0)) + "\x1b", "M\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BleProtocol::encodeDirectorCue(c.text), c.frame) << c.text.toStdString();
}

TEST(BleProtocol, LabelsTheThreePresentationApplicationsExactly)
{
    // Matching is case-sensitive: an identifier differing only in the "p" of "powerpoint" comes
    // back as it is, like any unknown one.
    const std::pair<QString, QString> cases[] = {
        {"com.apple.iWork.Keynote", "Keynote"},
        {"com.microsoft.Powerpoint", "PowerPoint"},
        {"com.kingsoft.wpsoffice.mac", "WPS Office"},
        {"com.microsoft.powerpoint", "com.microsoft.powerpoint"},
        {"com.example.other", "com.example.other"},
        {"", ""},
    };
    for (const auto &[bundle, label] : cases)
        EXPECT_EQ(BleProtocol::labelForApp(bundle), label) << bundle.toStdString();
}

TEST(BleProtocol, SessionValueSplitsAtTheFirstBarOnly)
{
    using Session = BleProtocol::SessionValue;
    // Both halves are trimmed, and a missing second half is an empty string. An empty first half
    // voids the whole value, even when the second is present.
    const std::pair<QString, std::optional<Session>> cases[] = {
        {" s1 | SN-01 ", Session{"s1", "SN-01"}},
        {"s1", Session{"s1", ""}},
        {"s1|a|b", Session{"s1", "a|b"}},
        {"s1|", Session{"s1", ""}},
        {"|SN", std::nullopt},
        {" |SN", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto &[value, session] : cases)
        EXPECT_EQ(BleProtocol::parseSessionValue(value), session) << value.toStdString();
}
