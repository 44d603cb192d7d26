// Sound-card selection: the labels shown in the device pickers, the stored
// device names and how a stored name finds its device again, the automatic
// choice of the radio's codec and the beacon keyer's output.
//
// The rules work on a plain listing of the devices (AudioDeviceListing), so
// they are the same whether the listing comes from the sound server
// (list_sound_devices, audio_system.hpp) or from a test's table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Stored for "the system's default device of that direction".
inline constexpr std::string_view kSystemDefaultDevice = "Par défaut";
// Stored in keyer_chosen_device for "find the radio's codec".
inline constexpr std::string_view kAutomaticSelection = "Sélection automatique";

inline constexpr std::string_view kKeyerAutoPrefix = "Auto (Icom) : ";
inline constexpr std::string_view kKeyerManualPrefix = "Manuel : ";
inline constexpr std::string_view kKeyerSystemPrefix = "Système (Défaut) : ";
inline constexpr std::string_view kKeyerNoDevice = "Aucune carte son détectée !";

enum class AudioDirection { Input, Output };

// One device as the audio library reports it.
struct AudioDeviceInfo {
    AudioDeviceInfo() = default;
    AudioDeviceInfo(std::string device_name) : name(std::move(device_name)) {}  // NOLINT: tables of names
    AudioDeviceInfo(std::string device_name, std::string desc, std::string extended = {})
        : name(std::move(device_name)), description(std::move(desc)), extended_description(std::move(extended)) {}

    std::optional<std::string> name;   // absent when the library could not read it
    std::string description;           // empty when the library reports none
    std::string extended_description;  // empty when the library reports none
};

// The machine's sound devices, read at one moment, in enumeration order.
struct AudioDeviceListing {
    std::vector<AudioDeviceInfo> inputs;
    std::vector<AudioDeviceInfo> outputs;
    std::optional<AudioDeviceInfo> default_input;   // absent: no default device
    std::optional<AudioDeviceInfo> default_output;

    const std::vector<AudioDeviceInfo>& devices(AudioDirection d) const { return d == AudioDirection::Input ? inputs : outputs; }
    const std::optional<AudioDeviceInfo>& default_device(AudioDirection d) const {
        return d == AudioDirection::Input ? default_input : default_output;
    }
};

// The four stored device names (settings audio_input_device and so on): a
// device label, kSystemDefaultDevice, or empty (also the system default).
struct AudioDeviceSettings {
    std::string audio_input_device;    // radio codec capture (receive monitor)
    std::string audio_output_device;   // radio codec playback (transmit bridge)
    std::string audio_monitor_device;  // PC speakers (receive monitor)
    std::string audio_mic_device;      // PC microphone (transmit bridge)
};

// The label lists shown by the device pickers, one label per readable device.
struct SoundCardLabels {
    std::vector<std::string> input_device_labels;
    std::vector<std::string> output_device_labels;
};

// The device's name, followed by " (description - extended description)"
// with whichever of the two texts are reported (the extended one only when
// it differs from the description). Empty for an unreadable name.
std::string device_picker_label(const AudioDeviceInfo& device);

// The device's name, followed by " (description)" when one is reported: the
// form shown in the keyer's routing status.
std::string device_status_label(const AudioDeviceInfo& device);

// Labels of the readable devices in order; a label that occurs more than once
// gets " [1]", " [2]"... in list order, a label that occurs once stays as is.
std::vector<std::string> device_picker_labels(std::span<const AudioDeviceInfo> devices);

// Rebuilds both label lists, then fills every empty (after trimming) device
// setting with a device name; a stored name is never replaced. The radio's
// two settings (audio_input_device, audio_output_device) take the radio's
// codec of their direction when one is listed, the system default device
// otherwise. The PC's two (audio_mic_device, audio_monitor_device) take the
// system default device unless that is the radio (its codec, or the device
// just chosen for the radio's side), then the first device that is not;
// left empty when there is none. On a station whose default sound card is
// the radio's codec, filling them with it sent the radio's own audio back
// into its transmitter, clipped at full scale. True when a setting was
// filled, so the caller knows the settings need saving.
bool refresh_sound_cards(const AudioDeviceListing& listing, SoundCardLabels& labels, AudioDeviceSettings& settings);

// A stored name split into the name to look for and the occurrence number:
// "Name [2]" is the second device called Name; 0 when no number is given.
struct StoredDeviceName {
    std::string name;
    size_t occurrence = 0;
};
StoredDeviceName parse_stored_device_name(std::string_view stored);

// The text cut at its first " (" and then at its first " [": the part of a
// label that survives a change of description or numbering.
std::string_view device_matching_key(std::string_view text);

// The position in `devices` of the device a stored name designates, or
// nothing. The exact name wins (the k-th exact match for "Name [k]"); failing
// that, a device whose matching key is the same (the k-th such, or the first).
// The caller treats an empty name and kSystemDefaultDevice as the system
// default before calling this.
std::optional<size_t> resolve_audio_device(std::string_view stored, std::span<const AudioDeviceInfo> devices);

// Whether a device name is the radio's codec: it contains "codec", "icom"
// or "7300" in any letter case.
bool is_radio_codec_name(std::string_view name);

// The first device whose name is the radio's codec (is_radio_codec_name):
// the keyer's automatic choice among the outputs; among the inputs, the
// radio's receive audio.
std::optional<size_t> detect_radio_codec(std::span<const AudioDeviceInfo> devices);

// The name of the device a stored name opens: the system default device of
// the direction for an empty name or kSystemDefaultDevice, the device
// resolve_audio_device finds otherwise. Nothing when there is no such device.
std::optional<std::string> opened_device_name(std::string_view stored, AudioDirection direction,
                                              const AudioDeviceListing& listing);

// The transmit bridge's capture is the radio's own audio: the microphone
// setting opens the radio's codec, or the same device as the radio's receive
// audio (audio_input_device). Such a bridge would play the receiver back into
// the transmitter; it is refused, and the configuration window says so.
bool transmit_source_is_radio(const AudioDeviceSettings& settings, const AudioDeviceListing& listing);

// A device chosen for playback: the name to open it by, or the system default.
struct ChosenDevice {
    std::string name;  // the device's name as listed
    std::string label;  // device_status_label
    bool system_default = false;  // open the system's default output rather than by name
};

struct KeyerTarget {
    std::optional<ChosenDevice> device;  // absent: no sound device at all
    std::string status;                  // the routing status line
    // The device chosen (the radio's codec for the automatic choice, a named
    // device otherwise) is absent: `device`, if any, is only the system's
    // default standing in. The keyer does not transmit on a stand-in: its
    // message would reach the PC's speakers and the radio send silence.
    bool stand_in = false;
};

// The beacon keyer's output device from keyer_chosen_device: the detected
// codec for kAutomaticSelection, the named device otherwise, the system
// default output when neither gives one.
KeyerTarget resolve_keyer_target(std::string_view keyer_chosen_device, const AudioDeviceListing& listing);

}  // namespace velmora
