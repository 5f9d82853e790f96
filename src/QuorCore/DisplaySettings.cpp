/*
 * Keeps the glasses' preferences within their ranges and moves them between objects and two text
 * forms. The key-per-line form goes out through BleProtocol and comes back through parse, which is
 * lenient: the constructor clamps its numbers, and most missing keys have a fallback. The short
 * "cfg:" form is only read, and strictly: one bad field refuses the whole snapshot.
 */
#include "DisplaySettings.h"

#include "BleProtocol.h"
#include "TextRules.h"

#include <QHash>
#include <algorithm>

namespace {

QString knownGaze(const QString &gaze)
{
    return gaze == u"top" || gaze == u"bottom" ? gaze : QStringLiteral("center");
}

// Refuses where the constructor would clamp; both ends belong to the range, so for 10..100 "100"
// passes and "101" is absent.
std::optional<qint64> integerWithin(const QString &field, qint64 low, qint64 high)
{
    const std::optional<qint64> value = TextRules::decimalInteger(field);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

} // namespace

// Inside the parentheses the names mean the parameters, not the fields, so each clamp works on the
// value passed in: a brightness of 150 is stored as 100.
DisplaySettings::DisplaySettings(qint64 brightnessPercent, qint64 fontScalePercent,
                                 const QString &gazeOffset, bool nodAdvance, bool tiltAutoHide,
                                 bool earWhisper, bool ecoMode, bool voicePacing,
                                 qint64 voiceRateCpm, qint64 cueVolumePercent,
                                 qint64 targetMinutes, bool presenting)
    : brightnessPercent(std::clamp<qint64>(brightnessPercent, 10, 100)),
      fontScalePercent(std::clamp<qint64>(fontScalePercent, 80, 140)),
      gazeOffset(knownGaze(gazeOffset)),
      nodAdvance(nodAdvance),
      tiltAutoHide(tiltAutoHide),
      earWhisper(earWhisper),
      ecoMode(ecoMode),
      voicePacing(voicePacing),
      voiceRateCpm(std::clamp<qint64>(voiceRateCpm, 120, 360)),
      cueVolumePercent(std::clamp<qint64>(cueVolumePercent, 0, 100)),
      targetMinutes(std::clamp<qint64>(targetMinutes, 0, 480)),
      presenting(presenting)
{
}

DisplaySettings DisplaySettings::defaults()
{
    return DisplaySettings(10, 140, QStringLiteral("top"), false, true, true, false, false, 240,
                           50, 0, false);
}

// A field changed after construction is clamped in the frame only: brightness 500 goes out as
// "b=100" while the object keeps 500.
QByteArray DisplaySettings::encode() const
{
    return BleProtocol::encodeDisplaySettings(brightnessPercent, fontScalePercent, gazeOffset,
                                              nodAdvance, tiltAutoHide, earWhisper, ecoMode,
                                              voicePacing, voiceRateCpm, cueVolumePercent,
                                              targetMinutes, presenting);
}

// "cfg:60,100,c,101" reads as brightness 60, font scale 100, gaze "center", tilt hiding on, ear
// whisper off and eco mode on.
std::optional<DisplaySettings> DisplaySettings::parseSnapshot(const QString &snapshot)
{
    const std::optional<QString> rest = TextRules::afterCharacterPrefix(snapshot, QStringLiteral("cfg:"));
    if (!rest)
        return std::nullopt;
    const QStringList pieces = TextRules::splitCharacters(*rest, u',');
    if (pieces.size() != 4)
        return std::nullopt;
    // Checked before the constructor runs, because its clamp would turn a bad number into a
    // plausible setting.
    const std::optional<qint64> brightness = integerWithin(pieces[0], 10, 100);
    const std::optional<qint64> fontScale = integerWithin(pieces[1], 80, 140);
    if (!brightness || !fontScale)
        return std::nullopt;

    QString gaze;
    if (pieces[2] == u"t")
        gaze = QStringLiteral("top");
    else if (pieces[2] == u"c")
        gaze = QStringLiteral("center");
    else if (pieces[2] == u"b")
        gaze = QStringLiteral("bottom");
    else
        return std::nullopt;

    const QString &flags = pieces[3];
    // The length is tested first, since the three flags are then read by index.
    if (flags.size() != 3 || !std::all_of(flags.begin(), flags.end(), [](QChar c) { return c == u'0' || c == u'1'; }))
        return std::nullopt;
    // The snapshot has no field for nodding, pacing, rate, volume, goal or the timer; the fixed
    // values here match defaults() and tell nothing of the glasses' own.
    return DisplaySettings(*brightness, *fontScale, gaze, false, flags[0] == u'1', flags[1] == u'1',
                           flags[2] == u'1', false, 240, 50, 0, false);
}

std::optional<DisplaySettings> DisplaySettings::parse(const QString &text)
{
    QHash<QString, QString> values;
    for (const QString &line : TextRules::nonEmptyLines(text)) {
        // Leading equals signs are skipped, so "=b=50" still gives key "b" and value "50".
        qsizetype keyStart = 0;
        while (keyStart < line.size() && line[keyStart] == u'=')
            ++keyStart;
        const qsizetype equals = line.indexOf(u'=', keyStart);
        // Covers a line without a separator, where indexOf gives -1, and one without a value:
        // "vol=" counts as a missing key.
        if (equals <= keyStart || equals + 1 >= line.size())
            continue;
        // A key given twice keeps its last value.
        values.insert(TextRules::trimmedSpacesAndTabs(line.mid(keyStart, equals - keyStart)),
                      TextRules::trimmedSpacesAndTabs(line.mid(equals + 1)));
    }

    const auto number = [&](const char *key) -> std::optional<qint64> {
        const auto found = values.constFind(QLatin1String(key));
        return found == values.constEnd() ? std::nullopt : TextRules::decimalInteger(*found);
    };
    // An unreadable number counts as missing, so "vr=fast" gives 240, while "vr=999" is read and
    // later clamped to 360.
    const auto numberOr = [&](const char *key, qint64 fallback) { return number(key).value_or(fallback); };
    // Only the digit opposite to a flag's absent value flips it.
    const auto flagOr = [&](const char *key, bool absent) {
        // A missing key yields an empty text, which matches neither digit and so leaves the absent
        // value: "tilt=yes" stays on, "nod=yes" stays off.
        const QString value = values.value(QLatin1String(key));
        return absent ? value != u"0" : value == u"1";
    };

    // These two are the only required keys.
    const std::optional<qint64> brightness = number("b");
    const std::optional<qint64> fontScale = number("f");
    if (!brightness || !fontScale)
        return std::nullopt;
    // Lower-casing lets "g=TOP" pass the exact comparison in knownGaze; without a "g" line the
    // gaze is "center", not the "top" of defaults().
    return DisplaySettings(*brightness, *fontScale, values.value(QStringLiteral("g")).toLower(),
                           flagOr("nod", false), flagOr("tilt", true), flagOr("ear", true),
                           flagOr("eco", false), flagOr("vs", false), numberOr("vr", 240),
                           numberOr("vol", 50), numberOr("goal", 0), flagOr("run", false));
}
