#pragma once

// The protocol's value types come with it, so that one include brings the whole protocol.
#include "DisplaySettings.h"
#include "GlassesAction.h"
#include "PageState.h"

#include <QByteArray>
#include <QString>
#include <optional>

static_assert(QUOR_MANUFACTURER_COMPANY_ID >= 0 && QUOR_MANUFACTURER_COMPANY_ID <= 0xFFFF,
              "the manufacturer company identifier is a 16-bit Bluetooth identifier");

// The glasses' side of the Bluetooth LE protocol as the Mac sees it: GATT identifiers, the
// timing constants the link and the coordinator share, and the frames written to the
// settings characteristic. Pure functions and constants only.
class BleProtocol final
{
public:
    BleProtocol() = delete;

    static inline const QString serviceUUID = QStringLiteral("0000a001-0000-1000-8000-00805f9b34fb");
    static inline const QString scriptUUID = QStringLiteral("0000a002-0000-1000-8000-00805f9b34fb");
    static inline const QString stateUUID = QStringLiteral("0000a003-0000-1000-8000-00805f9b34fb");
    static inline const QString keyUUID = QStringLiteral("0000a004-0000-1000-8000-00805f9b34fb");
    static inline const QString sessionUUID = QStringLiteral("0000a005-0000-1000-8000-00805f9b34fb");
    static inline const QString settingsUUID = QStringLiteral("0000a006-0000-1000-8000-00805f9b34fb");
    static inline const QString pauseCapabilityUUID = QStringLiteral("0000a007-0000-1000-8000-00805f9b34fb");
    static inline const QString endCapabilityUUID = QStringLiteral("0000a008-0000-1000-8000-00805f9b34fb");
    static inline const QString displaySnapshotUUID = QStringLiteral("0000a009-0000-1000-8000-00805f9b34fb");
    static inline const QString cccdUUID = QStringLiteral("00002902-0000-1000-8000-00805f9b34fb");

    // Company identifier under which the glasses advertise their serial suffix.
    static constexpr quint16 manufacturerCompanyId = QUOR_MANUFACTURER_COMPANY_ID;

    // Durations in seconds, whatever the name says.
    static constexpr double directionalGuardMs = 0.48;
    static constexpr double slideCommandGuardMs = 0.7;
    static constexpr double presenterFallbackTimeout = 0.75;
    static constexpr double pageShieldStepDuration = 1.0;
    static constexpr double pageShieldGotoDuration = 1.5;
    static constexpr double sessionPollInterval = 4;
    static constexpr double sessionReadTimeout = 3;
    static constexpr double heartbeatInterval = 7;

    // The session characteristic's value: identifier "|" serial.
    struct SessionValue
    {
        QString sessionId;
        QString serial;
        friend bool operator==(const SessionValue &, const SessionValue &) = default;
    };

    // uuidPrefix: the first characters of a fresh random UUID; at most 16 characters go out.
    static QByteArray encodeHandshake(qint64 epochMs, const QString &uuidPrefix);
    static QByteArray encodePresenterForward(const QString &token, const QString &action);
    // Every value is clamped to its range; a gaze other than "top" or "bottom" is "center".
    static QByteArray encodeDisplaySettings(qint64 brightness, qint64 fontScale,
                                            const QString &gazeOffset, bool nodAdvance,
                                            bool tiltAutoHide, bool earWhisper, bool ecoMode,
                                            bool voicePacing, qint64 voiceRateCpm,
                                            qint64 cueVolume, qint64 goalMinutes,
                                            bool presenting);
    // One line of at most 120 characters, without control characters; an empty text
    // withdraws the cue shown.
    static QByteArray encodeDirectorCue(const QString &text);

    static QString labelForApp(const QString &bundleIdentifier);
    static std::optional<SessionValue> parseSessionValue(const QString &value);
};
