// The keyer's sound: its playback port on the sound server (the decoding and
// playback service of the audio library, on the device the keyer's routing
// designates) and the measuring of a file's playing time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "audio/sound_cards.hpp"
#include "gui/keyer/beacon_keyer.hpp"
#include "util/result.hpp"

namespace velmora {

// The playback port over the devices `list_devices` reports (read afresh at
// every transmission): keyer_chosen_device goes through resolve_keyer_target,
// and the system's default output serves when it finds no device.
std::unique_ptr<KeyerAudio> make_keyer_sound(std::function<AudioDeviceListing()> list_devices);

// The total playing time of an audio file in seconds (whole seconds plus the
// nanoseconds / 10^9, as a 32-bit float). The open error text when the file
// cannot be opened; nothing when it opens but the decoder cannot tell.
Result<std::optional<float>> measure_audio_file(const std::filesystem::path& file);

}  // namespace velmora
