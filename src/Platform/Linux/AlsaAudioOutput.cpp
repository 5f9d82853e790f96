/*
 * Reads and changes playback volume and mute through short-lived libasound mixer handles. Each
 * public call opens its own mixer, has openMaster find the control, does its query or write and
 * closes the mixer on return, so no mixer state is carried from one call to the next. Callers see
 * volume as a fraction, while the control works in its own integer range, and the two volume
 * methods convert between them.
 */
#include "AlsaAudioOutput.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cstdarg>
#include <memory>
#include <mutex>

namespace {

// libasound reports a missing card on standard error; a missing card is an ordinary
// answer here, so its messages are dropped.
void silentErrorHandler(const char *, int, const char *, int, const char *, ...) {}

struct MixerCloser
{
    void operator()(snd_mixer_t *mixer) const { snd_mixer_close(mixer); }
};
using Mixer = std::unique_ptr<snd_mixer_t, MixerCloser>;

// The "Master" control of the default device, or null. The mixer must outlive the element.
snd_mixer_elem_t *openMaster(Mixer &mixer)
{
    // The error handler is a setting of the whole process, so it is installed once, before the
    // first open can report anything.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(silentErrorHandler); });

    snd_mixer_t *handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0 || !handle)
        return nullptr;
    // The caller's Mixer takes ownership before the remaining steps, so the early returns below
    // still close the handle.
    mixer.reset(handle);
    if (snd_mixer_attach(handle, "default") < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0
        || snd_mixer_load(handle) < 0)
        return nullptr;
    snd_mixer_selem_id_t *id = nullptr;
    // The id is allocated on this function's stack: it needs no free and must not be kept after
    // the return.
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, "Master");
    return snd_mixer_find_selem(handle, id);
}

} // namespace

std::optional<float> AlsaAudioOutput::volume()
{
    Mixer mixer;
    snd_mixer_elem_t *master = openMaster(mixer);
    if (!master || !snd_mixer_selem_has_playback_volume(master))
        return std::nullopt;
    long low = 0;
    long high = 0;
    long value = 0;
    // An empty range counts as no volume, since the fraction below would divide by zero.
    if (snd_mixer_selem_get_playback_volume_range(master, &low, &high) < 0 || high <= low)
        return std::nullopt;
    // The front left channel stands for all of them; channels set to different levels are not
    // averaged.
    if (snd_mixer_selem_get_playback_volume(master, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
        return std::nullopt;
    return std::clamp(static_cast<float>(value - low) / static_cast<float>(high - low), 0.0f, 1.0f);
}

bool AlsaAudioOutput::setVolume(float scalar)
{
    Mixer mixer;
    snd_mixer_elem_t *master = openMaster(mixer);
    if (!master || !snd_mixer_selem_has_playback_volume(master))
        return false;
    long low = 0;
    long high = 0;
    if (snd_mixer_selem_get_playback_volume_range(master, &low, &high) < 0 || high <= low)
        return false;
    const double clamped = std::clamp(static_cast<double>(scalar), 0.0, 1.0);
    // Adding 0.5 before the cast rounds to the nearest step: in a range of 0 to 87, a scalar of
    // 0.5 gives 43.5 + 0.5, so 44.
    const long value = low + static_cast<long>(clamped * static_cast<double>(high - low) + 0.5);
    return snd_mixer_selem_set_playback_volume_all(master, value) >= 0;
}

bool AlsaAudioOutput::hasMute()
{
    Mixer mixer;
    snd_mixer_elem_t *master = openMaster(mixer);
    return master && snd_mixer_selem_has_playback_switch(master);
}

bool AlsaAudioOutput::setMuted(bool muted)
{
    Mixer mixer;
    snd_mixer_elem_t *master = openMaster(mixer);
    if (!master || !snd_mixer_selem_has_playback_switch(master))
        return false;
    // The playback switch is on while sound plays.
    return snd_mixer_selem_set_playback_switch_all(master, muted ? 0 : 1) >= 0;
}
