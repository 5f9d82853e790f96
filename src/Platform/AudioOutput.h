#pragma once

#include <optional>

// The default audio output's volume (a scalar from 0 to 1) and mute. Every call looks the
// default output up afresh; with none, reads are absent and writes refused.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    virtual std::optional<float> volume() = 0;
    // False when refused. The value is clamped to 0..1.
    virtual bool setVolume(float scalar) = 0;
    // Whether the output has a mute control of its own.
    virtual bool hasMute() = 0;
    virtual bool setMuted(bool muted) = 0;
};
