/*
 * Covers the display settings value and its two text forms. The constructor forces any input into
 * range, the compact snapshot is accepted only if it matches exactly, and the line-based form
 * tolerates noise but needs two keys. The final test links the line-based form to the encoder by a
 * round trip. Most checks compare whole values, so a field that changes unexpectedly shows up as
 * well.
 */
#include "DisplaySettings.h"

#include <gtest/gtest.h>

namespace {
// A snapshot's fixed fields around the three values it carries.
DisplaySettings snapshot(qint64 brightness, qint64 fontScale, const char *gaze, bool tilt, bool ear, bool eco)
{
    // The compact form carries no nod, pacing, rate, volume, goal or presenting value; these
    // constants are what the parser must fill in for them.
    return DisplaySettings(brightness, fontScale, gaze, false, tilt, ear, eco, false, 240, 50, 0, false);
}
} // namespace

TEST(DisplaySettings, ConstructorClampsNumbersAndKeepsOnlyKnownGaze)
{
    // Gaze names are case-sensitive here, so "Top" falls back to center.
    const DisplaySettings clamped(0, 300, "Top", true, false, false, true, true, 1000, 101, -5, true);
    EXPECT_EQ(clamped.brightnessPercent, 10);
    EXPECT_EQ(clamped.fontScalePercent, 140);
    EXPECT_EQ(clamped.gazeOffset, "center");
    EXPECT_EQ(clamped.voiceRateCpm, 360);
    EXPECT_EQ(clamped.cueVolumePercent, 100);
    EXPECT_EQ(clamped.targetMinutes, 0);
    EXPECT_TRUE(clamped.nodAdvance && clamped.ecoMode && clamped.voicePacing && clamped.presenting);
    EXPECT_FALSE(clamped.tiltAutoHide || clamped.earWhisper);

    const DisplaySettings low(200, 10, "bottom", false, false, false, false, false, 0, -1, 999, false);
    // Built from values already in range, so equality shows each number moved exactly to its
    // nearest limit: 200 to 100, 10 to 80, 0 to 120, -1 to 0 and 999 to 480.
    EXPECT_EQ(low, DisplaySettings(100, 80, "bottom", false, false, false, false, false, 120, 0, 480, false));
    EXPECT_EQ(DisplaySettings(50, 100, "top", false, false, false, false, false, 200, 30, 45, false).gazeOffset, "top");
}

TEST(DisplaySettings, SnapshotIsReadExactlyOrNotAtAll)
{
    // The last three digits are tilt, ear and eco in that order, so 101 turns on tilt and eco.
    // Numbers out of range are refused here, where the constructor would clamp them: 9 gives
    // nothing, not 10. A plus sign is accepted, but stray spaces, upper case and a trailing line
    // break are not.
    const std::pair<QString, std::optional<DisplaySettings>> cases[] = {
        {"cfg:60,120,b,101", snapshot(60, 120, "bottom", true, false, true)},
        {"cfg:60,120,c,000", snapshot(60, 120, "center", false, false, false)},
        {"cfg:10,80,t,111", snapshot(10, 80, "top", true, true, true)},
        {"cfg:+60,120,c,000", snapshot(60, 120, "center", false, false, false)},
        {"cfg:9,120,c,000", std::nullopt},
        {"cfg:101,120,c,000", std::nullopt},
        {"cfg:60,141,c,000", std::nullopt},
        {"cfg:60,79,c,000", std::nullopt},
        {"cfg:60,120,x,000", std::nullopt},
        {"cfg:60,120,C,000", std::nullopt},
        {"cfg:60,120,c,00", std::nullopt},
        {"cfg:60,120,c,012", std::nullopt},
        {"cfg:60,120,c,000,1", std::nullopt},
        {"cfg:60,120,c", std::nullopt},
        {"cfg: 60,120,c,000", std::nullopt},
        {" cfg:60,120,c,000", std::nullopt},
        {"CFG:60,120,c,000", std::nullopt},
        {"cfg:60,120,c,000\n", std::nullopt},
        {"cfg:", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, settings] : cases)
        EXPECT_EQ(DisplaySettings::parseSnapshot(text), settings) << text.toStdString();
}

TEST(DisplaySettings, KeyPerLineTextNeedsBrightnessAndFontScale)
{
    // Brightness 5 and font scale 200 are clamped to 10 and 140. A missing gaze line gives center,
    // although `defaults()` uses top, so the two must not be interchanged.
    const DisplaySettings absentRest(10, 140, "center", false, true, true, false, false, 240, 50, 0, false);
    // Starts from what "b=50" and "f=100" alone produce and applies one change. A row with an
    // empty change therefore states that its extra lines had no effect.
    const auto with = [](auto change) {
        DisplaySettings settings(50, 100, "center", false, true, true, false, false, 240, 50, 0, false);
        change(settings);
        return settings;
    };
    // A repeated key takes its last value, so b=20 followed by b=50 gives 50. Leading equals signs
    // are skipped, but one inside the value stays and spoils the number. Unicode line and
    // paragraph separators and the vertical tab also end a line.
    const std::pair<QString, std::optional<DisplaySettings>> cases[] = {
        {"b=5\nf=200", absentRest},
        {"f=100", std::nullopt},
        {"b=50", std::nullopt},
        {"b=x\nf=100", std::nullopt},
        {"b=\nf=100", std::nullopt},
        {"b= \nf=100", std::nullopt}, // the value is blank once trimmed
        {"b = 50 \r\nf=100\r\ng=BOTTOM", with([](DisplaySettings &s) { s.gazeOffset = "bottom"; })},
        {"b=50\nf=100\ntilt=no", with([](DisplaySettings &) {})},
        {"b=50\nf=100\ntilt=0\near=0\nnod=1\neco=1\nvs=1\nrun=1", with([](DisplaySettings &s) {
             // Flags lean towards their defaults: tilt and ear are on unless the value is 0, and
             // the other four are off unless it is 1. So "tilt=no" leaves tilt on and "nod=yes"
             // leaves nod off.
             s.tiltAutoHide = s.earWhisper = false;
             s.nodAdvance = s.ecoMode = s.voicePacing = s.presenting = true;
         })},
        {"b=50\nf=100\nnod=yes\nrun=true", with([](DisplaySettings &) {})},
        {"b=50\nf=100\nvr=fast\nvol=\ngoal=1.5", with([](DisplaySettings &) {})},
        {"b=50\nf=100\nvr=1000\nvol=-4\ngoal=90", with([](DisplaySettings &s) {
             // A readable number out of range is clamped, 1000 to 360 and -4 to 0, while an
             // unreadable one such as "fast" or "1.5" keeps the default.
             s.voiceRateCpm = 360;
             s.cueVolumePercent = 0;
             s.targetMinutes = 90;
         })},
        {"b=20\nf=100\nb=50", with([](DisplaySettings &) {})},
        {"==b=50\n\n\nf=100=1\u2028g=top\u3000", std::nullopt}, // f's value is "100=1"
        {"==b=50\u2029f=100\u000Bg=\ttop\u3000", with([](DisplaySettings &s) { s.gazeOffset = "top"; })},
        {"b=50\nf=100\nx=1\n=\nnoequals", with([](DisplaySettings &) {})},
    };
    for (const auto &[text, settings] : cases)
        EXPECT_EQ(DisplaySettings::parse(text), settings) << text.toStdString();
}

TEST(DisplaySettings, EncodedFrameParsesBackToAnEqualValue)
{
    // In-range values, several of them on a limit, so clamping cannot hide a field lost or swapped
    // between encoder and parser.
    const DisplaySettings values[] = {
        DisplaySettings::defaults(),
        DisplaySettings(55, 95, "bottom", true, false, false, true, true, 180, 0, 480, true),
        DisplaySettings(100, 80, "center", false, true, true, false, false, 360, 100, 1, false),
    };
    for (const DisplaySettings &value : values)
        EXPECT_EQ(DisplaySettings::parse(QString::fromUtf8(value.encode())), value);
}
