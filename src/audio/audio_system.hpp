// The sound server as the audio library (SDL's audio subsystem) shows it.
//
// AudioSystem holds the audio subsystem open: the first holder starts it,
// the last one closes it. Everything else in this library takes its own
// hold where it needs one, so a caller may hold one for the whole run (the
// application does, to keep the connection to the server) or none (each
// listing then connects afresh). GUI thread only.
//
// On Linux the PulseAudio driver is preferred: it is asked for when SDL has
// not started its audio yet and neither the SDL_AUDIODRIVER environment
// variable nor a hint names a driver; if PulseAudio cannot start, SDL's own
// order of drivers is used.
#pragma once

#include <string>

#include "audio/sound_cards.hpp"
#include "util/result.hpp"

namespace velmora {

class AudioSystem {
public:
    // Starts (or joins) the audio subsystem; the library's error text on failure.
    static Result<AudioSystem> open();

    AudioSystem(AudioSystem&& other) noexcept : held_(other.held_) { other.held_ = false; }
    AudioSystem& operator=(AudioSystem&& other) noexcept;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;
    ~AudioSystem();

    // The driver in use ("pulseaudio", "alsa"...).
    std::string driver() const;

private:
    AudioSystem() = default;
    bool held_ = false;
};

// Every capture and playback device with the default of each direction. An
// audio subsystem that cannot start gives an empty listing; a device whose
// name cannot be read is listed without a name. SDL reports names only, so
// the descriptions stay empty; SDL itself lists a second device of the same
// name as "Name (2)", which the matching key still ties to "Name".
AudioDeviceListing list_sound_devices();
// The devices of one direction only, in enumeration order.
std::vector<AudioDeviceInfo> list_sound_devices(AudioDirection direction);

// refresh_sound_cards and resolve_keyer_target on the devices present now.
bool refresh_sound_cards(SoundCardLabels& labels, AudioDeviceSettings& settings);
KeyerTarget resolve_keyer_target(std::string_view keyer_chosen_device);

}  // namespace velmora
