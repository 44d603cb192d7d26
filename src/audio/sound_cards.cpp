/*
 * Turns a device listing into picker labels, lookups of stored names and automatic device choices.
 * A stored name is matched first by its exact trimmed text. Failing that, it is matched by a key
 * that drops the parenthesised description and the bracketed number. refresh_sound_cards fills the
 * radio's blank settings before the PC's, because the PC side avoids whatever device the radio
 * setting then opens. resolve_keyer_target chooses among the detected codec, a named device and
 * the system default.
 */
#include "audio/sound_cards.hpp"

#include <charconv>
#include <map>

namespace velmora {

namespace {

// Strips ASCII whitespace at both ends, so "  Card \n" gives "Card". Text that is all blank gives
// an empty view.
std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::string_view cut_at(std::string_view s, std::string_view marker) {
    const size_t at = s.find(marker);
    return at == std::string_view::npos ? s : s.substr(0, at);
}

// Lowers only the haystack's ASCII capitals, so the needle must already be lower case: "USB CODEC"
// contains "codec". An empty needle matches at position 0.
bool contains_ascii_lower(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        size_t k = 0;
        while (k < needle.size()) {
            char c = haystack[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != needle[k]) break;
            ++k;
        }
        if (k == needle.size()) return true;
    }
    return false;
}

bool is_default_choice(std::string_view stored) {
    const std::string_view t = trim(stored);
    return t.empty() || t == kSystemDefaultDevice;
}

}  // namespace

// Name "Card" with description "Analog" and the same extended text gives "Card (Analog)". With
// extended text "Front" it gives "Card (Analog - Front)", and with only the extended text it gives
// "Card (Front)".
std::string device_picker_label(const AudioDeviceInfo& device) {
    if (!device.name) return {};
    std::string label = *device.name;
    const std::string& desc = device.description;
    const std::string& ext = device.extended_description;
    const bool with_desc = !desc.empty();
    const bool with_ext = !ext.empty() && ext != desc;
    if (!with_desc && !with_ext) return label;
    label += " (";
    if (with_desc) label += desc;
    if (with_desc && with_ext) label += " - ";
    if (with_ext) label += ext;
    label += ')';
    return label;
}

std::string device_status_label(const AudioDeviceInfo& device) {
    std::string label = device.name.value_or(std::string());
    if (!device.description.empty()) {
        label += " (";
        label += device.description;
        label += ')';
    }
    return label;
}

// Labels are counted first and numbered in a second pass, so the numbers follow list order: "A",
// "B", "A" become "A [1]", "B", "A [2]". Devices without a readable name get no label, so the
// result can be shorter than devices.
std::vector<std::string> device_picker_labels(std::span<const AudioDeviceInfo> devices) {
    std::vector<std::string> labels;
    labels.reserve(devices.size());
    for (const auto& d : devices)
        if (d.name) labels.push_back(device_picker_label(d));

    std::map<std::string, size_t, std::less<>> total;
    for (const auto& l : labels) ++total[l];
    std::map<std::string, size_t, std::less<>> seen;
    for (auto& l : labels) {
        if (total[l] < 2) continue;
        const size_t n = ++seen[l];
        l += " [" + std::to_string(n) + "]";
    }
    return labels;
}

namespace {

// A device of `devices` to store for a PC-side role: the system default when
// it is not the radio, else the first readable device that is not.
std::optional<std::string> pc_side_device(const std::vector<AudioDeviceInfo>& devices,
                                          const std::optional<AudioDeviceInfo>& system_default,
                                          const std::optional<std::string>& radio_side) {
    // A name passes when it is present, not blank, not codec-like and not equal to the radio side.
    // When there is no radio side, any such name passes.
    const auto usable = [&](const std::optional<std::string>& name) {
        return name && !trim(*name).empty() && !is_radio_codec_name(*name) && name != radio_side;
    };
    if (system_default && usable(system_default->name)) return system_default->name;
    for (const auto& d : devices)
        if (usable(d.name)) return d.name;
    return std::nullopt;
}

// The radio's codec of a direction when listed, else the system default.
std::optional<std::string> radio_side_device(const std::vector<AudioDeviceInfo>& devices,
                                             const std::optional<AudioDeviceInfo>& system_default) {
    // detect_radio_codec returns only named devices, so the codec's name is present. The default's
    // name may itself be absent, and the setting then stays blank.
    if (auto codec = detect_radio_codec(devices)) return devices[*codec].name;
    if (system_default) return system_default->name;
    return std::nullopt;
}

}  // namespace

bool refresh_sound_cards(const AudioDeviceListing& listing, SoundCardLabels& labels, AudioDeviceSettings& settings) {
    labels.input_device_labels = device_picker_labels(listing.inputs);
    labels.output_device_labels = device_picker_labels(listing.outputs);

    bool filled = false;
    const auto fill = [&](std::string& setting, const std::optional<std::string>& name) {
        // A setting with non-blank text is kept as it is, whether or not it still resolves. An
        // absent name leaves the setting blank.
        if (!trim(setting).empty() || !name) return;
        setting = *name;
        filled = true;
    };
    // The radio settings are filled first. The PC side then resolves what the radio setting opens
    // now, including a name filled in just above, and avoids that device.
    fill(settings.audio_input_device, radio_side_device(listing.inputs, listing.default_input));
    fill(settings.audio_output_device, radio_side_device(listing.outputs, listing.default_output));
    fill(settings.audio_mic_device,
         pc_side_device(listing.inputs, listing.default_input,
                        opened_device_name(settings.audio_input_device, AudioDirection::Input, listing)));
    fill(settings.audio_monitor_device,
         pc_side_device(listing.outputs, listing.default_output,
                        opened_device_name(settings.audio_output_device, AudioDirection::Output, listing)));
    return filled;
}

// Uses the last '[' and the last ']', so "Mic [A] [2]" gives the name "Mic [A]" and occurrence 2.
// A number too large for size_t makes from_chars fail, and the whole text stays the name. "[0]"
// gives occurrence 0, the same as giving no number.
StoredDeviceName parse_stored_device_name(std::string_view stored) {
    const std::string_view name = trim(stored);
    const size_t open = name.rfind('[');
    const size_t close = name.rfind(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        const std::string_view digits = name.substr(open + 1, close - open - 1);
        size_t k = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
        // Only plain digits: "[+2]", "[ 2]" or "[2a]" are part of a name.
        const bool plain = !digits.empty() && digits.front() >= '0' && digits.front() <= '9';
        if (plain && ec == std::errc() && end == digits.data() + digits.size())
            return {std::string(trim(name.substr(0, open))), k};
    }
    return {std::string(name), 0};
}

// "Card (Analog) [2]" gives "Card". A text with neither marker is its own key.
std::string_view device_matching_key(std::string_view text) { return cut_at(cut_at(text, " ("), " ["); }

std::optional<size_t> resolve_audio_device(std::string_view stored, std::span<const AudioDeviceInfo> devices) {
    const StoredDeviceName wanted = parse_stored_device_name(stored);
    const std::string_view key = device_matching_key(wanted.name);
    // exact counts the devices whose trimmed name equals the wanted name. For example, "Card [2]"
    // over "Card", "Card (Front)", "Card" returns index 2, while "Card" alone would return index
    // 0.
    size_t exact = 0;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].name) continue;
        const std::string_view name = trim(*devices[i].name);
        if (name == wanted.name) {
            ++exact;
            if (wanted.occurrence == 0 || exact == wanted.occurrence) return i;
        } else if (device_matching_key(name) == key) {
            candidates.push_back(i);
        }
    }
    if (candidates.empty()) return std::nullopt;
    // An occurrence beyond the fallback candidates still picks the first of them rather than
    // nothing.
    if (wanted.occurrence == 0 || wanted.occurrence > candidates.size()) return candidates.front();
    return candidates[wanted.occurrence - 1];
}

bool is_radio_codec_name(std::string_view name) {
    return contains_ascii_lower(name, "codec") || contains_ascii_lower(name, "icom") || contains_ascii_lower(name, "7300");
}

std::optional<size_t> detect_radio_codec(std::span<const AudioDeviceInfo> devices) {
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name && is_radio_codec_name(*devices[i].name)) return i;
    return std::nullopt;
}

std::optional<std::string> opened_device_name(std::string_view stored, AudioDirection direction,
                                              const AudioDeviceListing& listing) {
    // A blank or default choice gives the direction's default, whose name may be absent. Any other
    // choice gives the resolved device, which has a name because unnamed devices are skipped.
    if (is_default_choice(stored)) {
        const auto& d = listing.default_device(direction);
        return d ? d->name : std::nullopt;
    }
    const auto& devices = listing.devices(direction);
    const auto found = resolve_audio_device(stored, devices);
    if (!found) return std::nullopt;
    return devices[*found].name;
}

bool transmit_source_is_radio(const AudioDeviceSettings& settings, const AudioDeviceListing& listing) {
    const auto mic = opened_device_name(settings.audio_mic_device, AudioDirection::Input, listing);
    if (!mic) return false;  // not found: the bridge says so itself
    if (is_radio_codec_name(*mic)) return true;
    // Both settings are resolved against the same listing. So a microphone stored as the default
    // still equals a radio input stored by the default device's name.
    return mic == opened_device_name(settings.audio_input_device, AudioDirection::Input, listing);
}

KeyerTarget resolve_keyer_target(std::string_view keyer_chosen_device, const AudioDeviceListing& listing) {
    // The indices come from detect_radio_codec or resolve_audio_device, which return only named
    // devices, so *d.name is present; stand_in stays false.
    const auto chosen = [&](size_t index, std::string_view prefix) {
        const AudioDeviceInfo& d = listing.outputs[index];
        ChosenDevice device{*d.name, device_status_label(d), false};
        std::string status(prefix);
        status += device.label;
        return KeyerTarget{std::move(device), std::move(status)};
    };

    // The automatic choice with no codec listed, and a named device that is not found, both fall
    // through to the default below with stand_in set. A blank or default choice falls through with
    // stand_in clear.
    if (keyer_chosen_device == kAutomaticSelection) {
        if (auto found = detect_radio_codec(listing.outputs)) return chosen(*found, kKeyerAutoPrefix);
    } else if (!is_default_choice(keyer_chosen_device)) {
        if (auto found = resolve_audio_device(keyer_chosen_device, listing.outputs)) return chosen(*found, kKeyerManualPrefix);
    }

    const bool stand_in = !is_default_choice(keyer_chosen_device);
    // The default is marked system_default rather than being chosen by its listed name.
    if (listing.default_output && listing.default_output->name) {
        ChosenDevice device{*listing.default_output->name, device_status_label(*listing.default_output), true};
        std::string status(kKeyerSystemPrefix);
        status += device.label;
        return {std::move(device), std::move(status), stand_in};
    }
    // With no device at all, stand_in still reports whether a specific device was asked for.
    return {std::nullopt, std::string(kKeyerNoDevice), stand_in};
}

}  // namespace velmora
