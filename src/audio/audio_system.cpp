/*
 * Starts SDL's audio subsystem under reference-counted holds and reads the devices it lists. Each
 * AudioSystem owns at most one hold, tracked by held_ and given back on destruction or move
 * assignment. Each listing function takes its own hold for the length of its queries.
 */
#include "audio/audio_system.hpp"

#include <SDL.h>

#include <cstring>

namespace velmora {

namespace {
constexpr const char* kPreferredDriver = "pulseaudio";

// A zero or negative count gives an empty list. An unreadable name still yields an entry without a
// name, so there is one entry per SDL index.
std::vector<AudioDeviceInfo> list_direction(bool capture) {
    std::vector<AudioDeviceInfo> devices;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    if (count <= 0) return devices;
    devices.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        AudioDeviceInfo info;
        if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) info.name = name;
        devices.push_back(std::move(info));
    }
    return devices;
}

// A nonzero result means SDL knows no default. The name SDL returns is the caller's to free, so it
// is copied first and then freed here.
std::optional<AudioDeviceInfo> default_of(bool capture) {
    char* name = nullptr;
    SDL_AudioSpec stream_format{};
    if (SDL_GetDefaultAudioInfo(&name, &stream_format, capture ? 1 : 0) != 0) return std::nullopt;
    AudioDeviceInfo info;
    if (name) info.name = name;
    SDL_free(name);
    return info;
}
}  // namespace

Result<AudioSystem> AudioSystem::open() {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        // A hint set at normal priority gives way to the SDL_AUDIODRIVER
        // environment variable: an explicit choice by the user stands. A
        // hint naming PulseAudio is the one set here by an earlier opening.
        const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
        const bool unchosen = named == nullptr || *named == '\0' || std::strcmp(named, kPreferredDriver) == 0;
        // SDL_SetHint fails when the SDL_AUDIODRIVER variable is set, and the code then skips to
        // the plain start below.
        if (unchosen && SDL_SetHint(SDL_HINT_AUDIODRIVER, kPreferredDriver)) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
                AudioSystem held;
                held.held_ = true;
                return held;
            }
            // Clears the failed preference so that the start below walks SDL's own driver order.
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        }
    }
    // On a subsystem that is already running, this only adds a hold.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Result<AudioSystem>::fail(SDL_GetError());
    AudioSystem held;
    held.held_ = true;
    return held;
}

// Gives back this object's own hold before taking the other's, so a reassigned holder leaks no
// reference.
AudioSystem& AudioSystem::operator=(AudioSystem&& other) noexcept {
    if (this != &other) {
        if (held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

AudioSystem::~AudioSystem() {
    if (held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string AudioSystem::driver() const {
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "";
}

// system keeps its hold until return, so all four queries run on one started subsystem.
AudioDeviceListing list_sound_devices() {
    AudioDeviceListing listing;
    auto system = AudioSystem::open();
    if (!system) return listing;
    listing.inputs = list_direction(true);
    listing.outputs = list_direction(false);
    listing.default_input = default_of(true);
    listing.default_output = default_of(false);
    return listing;
}

std::vector<AudioDeviceInfo> list_sound_devices(AudioDirection direction) {
    auto system = AudioSystem::open();
    if (!system) return {};
    return list_direction(direction == AudioDirection::Input);
}

bool refresh_sound_cards(SoundCardLabels& labels, AudioDeviceSettings& settings) {
    return refresh_sound_cards(list_sound_devices(), labels, settings);
}

KeyerTarget resolve_keyer_target(std::string_view keyer_chosen_device) {
    return resolve_keyer_target(keyer_chosen_device, list_sound_devices());
}

}  // namespace velmora
