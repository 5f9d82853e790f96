#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The glasses' display and hardware preferences. The constructor clamps every number to its
// range; the fields stay settable afterwards, and the encoder clamps again on the way out.
struct DisplaySettings final
{
    DisplaySettings(qint64 brightnessPercent, qint64 fontScalePercent, const QString &gazeOffset,
                    bool nodAdvance, bool tiltAutoHide, bool earWhisper, bool ecoMode,
                    bool voicePacing, qint64 voiceRateCpm, qint64 cueVolumePercent,
                    qint64 targetMinutes, bool presenting);

    qint64 brightnessPercent; // 10..100
    qint64 fontScalePercent;  // 80..140
    QString gazeOffset;       // "top", "bottom" or "center"
    bool nodAdvance;
    bool tiltAutoHide;        // hide the script while the wearer looks down
    bool earWhisper;          // quiet cue tones
    bool ecoMode;             // power-saving single-colour display
    bool voicePacing;
    qint64 voiceRateCpm;      // 120..360 characters a minute
    qint64 cueVolumePercent;  // 0..100
    qint64 targetMinutes;     // 0..480
    bool presenting;          // the talk timer runs

    static DisplaySettings defaults();

    // The display-settings frame of these values.
    QByteArray encode() const;
    // The glasses' "cfg:" snapshot; neither trimmed nor clamped: anything off is absent.
    static std::optional<DisplaySettings> parseSnapshot(const QString &snapshot);
    // The display-settings frame read back, key per line.
    static std::optional<DisplaySettings> parse(const QString &text);

    friend bool operator==(const DisplaySettings &, const DisplaySettings &) = default;
};
