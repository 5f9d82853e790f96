#pragma once

#include "AudioOutput.h"

#include <QStringList>
#include <algorithm>

// A default output as a test sets it: a readable volume or none, a mute control or none,
// writes accepted or refused, and every write attempt recorded ("volume 0.58", "mute 1").
class FakeAudioOutput final : public AudioOutput
{
public:
    std::optional<float> level = 0.5f;
    bool hasMuteControl = true;
    bool muted = false;
    bool refusesWrites = false;
    QStringList writes;

    std::optional<float> volume() override { return level; }
    bool setVolume(float scalar) override
    {
        writes.append(QStringLiteral("volume %1").arg(scalar));
        if (refusesWrites)
            return false;
        level = std::clamp(scalar, 0.0f, 1.0f);
        return true;
    }
    bool hasMute() override { return hasMuteControl; }
    bool setMuted(bool on) override
    {
        writes.append(QStringLiteral("mute %1").arg(on ? 1 : 0));
        if (refusesWrites || !hasMuteControl)
            return false;
        muted = on;
        return true;
    }
};
