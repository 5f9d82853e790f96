#pragma once

#include "AudioOutput.h"

// The ALSA mixer's "Master" control of the "default" device, through libasound. Where
// there is no sound card every read is absent and every write refused.
class AlsaAudioOutput final : public AudioOutput
{
public:
    std::optional<float> volume() override;
    bool setVolume(float scalar) override;
    bool hasMute() override;
    bool setMuted(bool muted) override;
};
