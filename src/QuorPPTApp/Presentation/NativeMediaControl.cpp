/*
 * Turns a media command into a volume or mute change on the output, on a scale from 0 to 1 that
 * setVolume enforces for every write.
 */
#include "NativeMediaControl.h"

#include <algorithm>

NativeMediaControl::NativeMediaControl(AudioOutput &output) : output(output) {}

void NativeMediaControl::handle(const GlassesAction::MediaCommand &command)
{
    using Kind = GlassesAction::MediaCommand::Kind;
    switch (command.kind) {
    case Kind::setVolume:
        setVolume(static_cast<float>(std::clamp<qint64>(command.volumePercent, 0, 100)) / 100.0f);
        break;
    case Kind::volumeUp: {
        const auto volume = getVolume();
        // An unreadable volume counts as 0.5, so a step of 0.08 gives 0.58 here and 0.42 on the
        // way down.
        setVolume(volume ? *volume + 0.08f : 0.58f);
        break;
    }
    case Kind::volumeDown: {
        const auto volume = getVolume();
        setVolume(volume ? *volume - 0.08f : 0.42f);
        break;
    }
    case Kind::mute:
        setMuted(true);
        break;
    case Kind::unmute:
        setMuted(false);
        break;
    case Kind::play:
    case Kind::pause:
    case Kind::stop:
        break;
    }
}

std::optional<float> NativeMediaControl::getVolume()
{
    return output.volume();
}

void NativeMediaControl::setVolume(float scalar)
{
    // A refused write is ignored.
    output.setVolume(std::clamp(scalar, 0.0f, 1.0f));
}

void NativeMediaControl::setMuted(bool on)
{
    if (output.hasMute()) {
        output.setMuted(on);
        return;
    }
    // No mute control: mute by volume, and remember what to come back to.
    if (on) {
        // A level near zero is not remembered, so muting twice keeps the level from before the
        // first mute.
        if (const auto volume = getVolume(); volume && *volume > 0.01f)
            volumeBeforeMute = *volume;
        setVolume(0.0f);
    } else {
        // Never below 0.15: a remembered 0.05 comes back as 0.15, so unmuting makes a difference
        // that can be heard.
        setVolume(std::max(volumeBeforeMute, 0.15f));
    }
}
