#pragma once

#include "AudioOutput.h"
#include "GlassesAction.h"

#include <optional>

// Applies the glasses' media commands to the default audio output. Play, pause and stop
// have no effect here. Main thread only.
class NativeMediaControl final
{
public:
    explicit NativeMediaControl(AudioOutput &output);

    void handle(const GlassesAction::MediaCommand &command);

private:
    std::optional<float> getVolume();
    void setVolume(float scalar);
    void setMuted(bool on);

    AudioOutput &output;
    // Restored by unmute on an output without a mute control of its own.
    float volumeBeforeMute = 0.5f;
};
