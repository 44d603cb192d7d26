// The keyer's sound: its playback port on the sound server (the decoding and
// playback service of the audio library, on the device the keyer's routing
// designates) and the measuring of a file's playing time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "audio/sound_cards.hpp"
#include "keyer/beacon_keyer.hpp"
#include "util/result.hpp"

namespace velmora {

// How much of a message the playback port holds.
struct KeyerSoundLimits {
    // The one message kept between cycles, converted; a longer one is
    // streamed from its file at every cycle.
    size_t kept_message_bytes = size_t{64} << 20;
    // Queued before the message counts as ready (the whole message if shorter).
    double lead_seconds = 2.0;
    // A streamed message is converted no further ahead of the playback.
    double ahead_seconds = 8.0;
};

class KeyerSound : public KeyerAudio {
public:
    // What the message kept between cycles holds now, in bytes.
    virtual size_t kept_bytes() const = 0;
};

// The playback port over the devices `list_devices` reports (read afresh at
// every transmission): keyer_chosen_device goes through resolve_keyer_target.
// The default choice plays on the system's default output; a chosen device
// that is absent (no codec found for the automatic choice) opens nothing.
// Each output prepares its message on a worker thread of its own.
std::unique_ptr<KeyerSound> make_keyer_sound(std::function<AudioDeviceListing()> list_devices, KeyerSoundLimits limits = {});

// The total playing time of an audio file in seconds (whole seconds plus the
// nanoseconds / 10^9, as a 32-bit float). The open error text when the file
// cannot be opened; nothing when it opens but the decoder cannot tell.
Result<std::optional<float>> measure_audio_file(const std::filesystem::path& file);

}  // namespace velmora
