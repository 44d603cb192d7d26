// Device labels, the reading of stored names and the choice of devices, on
// listings given as plain tables.
#include <gtest/gtest.h>

#include "audio/sound_cards.hpp"

namespace velmora {
namespace {

using Devices = std::vector<AudioDeviceInfo>;

// A default-constructed AudioDeviceInfo models a device whose name could not be read; the listings
// below mix it with real devices, and labelling, resolution and codec detection are each expected
// to pass over it.
AudioDeviceInfo unreadable() { return AudioDeviceInfo{}; }

// The picker label is the name alone, then "name (description)", with a second reported field
// joined after " - "; an empty first field is dropped and a second field equal to the first is not
// repeated, so {"Speakers", "Realtek HD", "Front jack"} gives "Speakers (Realtek HD - Front
// jack)".
TEST(DeviceLabels, NameThenReportedDescriptions) {
    struct Case {
        AudioDeviceInfo device;
        std::string label;
    };
    const Case cases[] = {
        {{"Speakers"}, "Speakers"},
        {{"Speakers", "Realtek HD"}, "Speakers (Realtek HD)"},
        {{"Speakers", "Realtek HD", "Front jack"}, "Speakers (Realtek HD - Front jack)"},
        {{"Speakers", "", "Front jack"}, "Speakers (Front jack)"},
        {{"Speakers", "Realtek HD", "Realtek HD"}, "Speakers (Realtek HD)"},
    };
    for (const auto& c : cases) EXPECT_EQ(device_picker_label(c.device), c.label);
    // The keyer's status shows the description only.
    EXPECT_EQ(device_status_label({"Speakers", "Realtek HD", "Front jack"}), "Speakers (Realtek HD)");
    // With no description the status label is the bare name, as in the picker.
    EXPECT_EQ(device_status_label({"Speakers"}), "Speakers");
}

TEST(DeviceLabels, DuplicatesNumberedPerLabelInListOrderAndUnreadableNamesSkipped) {
    // Numbering counts each full label separately and in list order: the three "Mic" become [1],
    // [2], [3] and the two "Line (Rear)" become [1], [2], while the single "USB Audio CODEC" stays
    // bare. The unreadable entry gets no label, so seven devices give six labels and positions
    // after it no longer match device indices.
    const Devices devices{{"Mic"}, {"USB Audio CODEC"}, unreadable(), {"Mic"}, {"Line", "Rear"}, {"Mic"}, {"Line", "Rear"}};
    EXPECT_EQ(device_picker_labels(devices),
              (std::vector<std::string>{"Mic [1]", "USB Audio CODEC", "Mic [2]", "Line (Rear) [1]", "Mic [3]",
                                        "Line (Rear) [2]"}));
    // An empty listing gives an empty label list, not an error.
    EXPECT_TRUE(device_picker_labels(Devices{}).empty());
}

// Parsing trims the surrounding spaces and reads only the last bracket pair: "  Mic [2]  " gives
// name "Mic" and occurrence 2. A pair that is not all digits stays in the name and leaves the
// occurrence at 0.
TEST(StoredDeviceName, OccurrenceNumberOnlyFromDigitsInTheLastBrackets) {
    struct Case {
        std::string stored;
        std::string name;
        size_t occurrence;
    };
    // "Mic [0]" is read as a number, so its bracket is stripped, but the occurrence it leaves is
    // 0, the same as a name with no bracket at all.
    const Case cases[] = {
        {"Mic", "Mic", 0},
        {"  Mic [2]  ", "Mic", 2},
        {"Mic [2] (old)", "Mic", 2},        // whatever follows the bracket is dropped
        {"Mic [x] [3]", "Mic [x]", 3},      // the last pair counts
        {"Line [abc]", "Line [abc]", 0},    // letters: part of the name
        {"Line [2a]", "Line [2a]", 0},
        {"Line [+2]", "Line [+2]", 0},
        {"Line []", "Line []", 0},
        {"Line [2", "Line [2", 0},
        {"Line ]2[", "Line ]2[", 0},
        {"Mic [0]", "Mic", 0},
        {"Mic [99999999999999999999999999]", "Mic [99999999999999999999999999]", 0},  // no such number
        {"", "", 0},
    };
    // Name and occurrence are checked separately, so a case can fail on either one and report its
    // stored text.
    for (const auto& c : cases) {
        const StoredDeviceName parsed = parse_stored_device_name(c.stored);
        EXPECT_EQ(parsed.name, c.name) << c.stored;
        EXPECT_EQ(parsed.occurrence, c.occurrence) << c.stored;
    }
}

// The key is cut at " (" and then at " [", so both orders reduce to the base name. "Mic(USB)" has
// no space before the parenthesis and is kept whole.
TEST(StoredDeviceName, MatchingKeyCutsAtParenthesisThenBracket) {
    EXPECT_EQ(device_matching_key("USB Audio CODEC (Realtek - HD) [2]"), "USB Audio CODEC");
    EXPECT_EQ(device_matching_key("Mic [1] (x)"), "Mic");
    EXPECT_EQ(device_matching_key("Mic(USB)"), "Mic(USB)");  // no space: not a description
    EXPECT_EQ(device_matching_key("Mic"), "Mic");
}

TEST(ResolveAudioDevice, DuplicateLabelsOpenTheirOwnDevice) {
    const Devices devices{{"Mic"}, {"USB Audio CODEC"}, {"Mic"}};
    const auto labels = device_picker_labels(devices);
    ASSERT_EQ(labels[0], "Mic [1]");
    ASSERT_EQ(labels[2], "Mic [2]");
    // Labels made by device_picker_labels resolve to their own devices: "Mic [2]" gives index 2,
    // past the "USB Audio CODEC" at 1. The bare "Mic" has occurrence 0 and takes the first exact
    // match.
    EXPECT_EQ(resolve_audio_device(labels[0], devices), 0u);
    EXPECT_EQ(resolve_audio_device(labels[2], devices), 2u);
    EXPECT_EQ(resolve_audio_device("Mic", devices), 0u);
    // The third "Mic" is gone: the stored choice no longer designates a device.
    EXPECT_EQ(resolve_audio_device("Mic [3]", devices), std::nullopt);
}

TEST(ResolveAudioDevice, LabelWithDescriptionFindsTheDeviceThroughItsBaseName) {
    const Devices devices{{"Speakers"}, {"USB Audio CODEC"}};
    // The stored label is reduced to its key, "USB Audio CODEC", which matches device 1 exactly.
    EXPECT_EQ(resolve_audio_device("USB Audio CODEC (Realtek - HD)", devices), 1u);
    // A device whose own suffix changed since the choice was stored.
    const Devices renamed{{"Speakers"}, {"USB Audio CODEC (3- USB)"}};
    // Both sides are reduced to their keys here, so "(2- USB)" and "(3- USB)" both become "USB
    // Audio CODEC" and still match.
    EXPECT_EQ(resolve_audio_device("USB Audio CODEC (2- USB)", renamed), 1u);
}

TEST(ResolveAudioDevice, ExactNameBeatsAnEarlierCandidate) {
    const Devices devices{{"Mic (USB)"}, {"Mic"}};
    // Device 0 shares the key "Mic", but the exact name at index 1 is preferred over it.
    EXPECT_EQ(resolve_audio_device("Mic", devices), 1u);
}

TEST(ResolveAudioDevice, CandidatesTakenByOccurrenceOrTheFirst) {
    const Devices devices{{"Mic"}, {"Mic (USB)"}, {"Mic (HDMI)"}};
    // One exact "Mic" only: the second occurrence falls to the second candidate.
    EXPECT_EQ(resolve_audio_device("Mic [2]", devices), 2u);
    // No exact match: every device sharing the key is a candidate, the first wins.
    EXPECT_EQ(resolve_audio_device("Mic (Bluetooth)", devices), 0u);
    const Devices only_candidates{{"Mic (USB)"}, {"Mic (HDMI)"}};
    // Neither device is named exactly "Mic", so both are candidates through their key. Occurrence
    // 0 takes the first candidate and occurrence 2 the second: index 1 for "Mic (Bluetooth) [2]"
    // and for "Mic [2]".
    EXPECT_EQ(resolve_audio_device("Mic (Bluetooth)", only_candidates), 0u);
    EXPECT_EQ(resolve_audio_device("Mic (Bluetooth) [2]", only_candidates), 1u);
    EXPECT_EQ(resolve_audio_device("Mic [2]", only_candidates), 1u);
    EXPECT_EQ(resolve_audio_device("Mic [7]", only_candidates), 0u);  // beyond the candidates: the first
}

TEST(ResolveAudioDevice, LettersInBracketsKeepTheWholeName) {
    const Devices devices{{"Line"}, {"Line [abc]"}};
    // "[abc]" is not an occurrence, so the whole stored text is the name, and it matches device 1
    // exactly rather than "Line" at 0.
    EXPECT_EQ(resolve_audio_device("Line [abc]", devices), 1u);
}

TEST(ResolveAudioDevice, UnreadableAndPaddedNamesAndNoDevice) {
    const Devices devices{unreadable(), {"  Mic  "}};
    // The padded device name "  Mic  " still matches "Mic" once trimmed, and the unreadable entry
    // at 0 is passed over.
    EXPECT_EQ(resolve_audio_device("Mic", devices), 1u);
    EXPECT_EQ(resolve_audio_device("Mic", Devices{}), std::nullopt);
    // An empty listing, or a listing where no name or key matches, gives no device rather than a
    // fallback.
    EXPECT_EQ(resolve_audio_device("Speakers", devices), std::nullopt);
}

// A name containing "codec", "icom" or "7300" in any letter case is taken, and the first one found
// wins. "ICOM IC-705" matches through "icom", and "Codec" alone is enough.
TEST(DetectRadioCodec, FirstOutputNamingCodecIcomOr7300InAnyCase) {
    EXPECT_EQ(detect_radio_codec(Devices{{"Speakers"}, {"USB Audio CODEC"}, {"IC-7300"}}), 1u);
    EXPECT_EQ(detect_radio_codec(Devices{{"Speakers"}, {"ICOM IC-705"}}), 1u);
    // The index returned counts the unreadable entry, so "ic-7300 audio" is reported at 2.
    EXPECT_EQ(detect_radio_codec(Devices{unreadable(), {"Haut-parleurs"}, {"ic-7300 audio"}}), 2u);
    EXPECT_EQ(detect_radio_codec(Devices{{"Speakers"}, {"Codec"}}), 1u);
    EXPECT_EQ(detect_radio_codec(Devices{{"Speakers"}, {"HDMI"}}), std::nullopt);
    // Only the name counts, not the description.
    EXPECT_EQ(detect_radio_codec(Devices{{"Speakers", "USB Audio CODEC"}}), std::nullopt);
}

// The routings are automatic (the detected codec, else the system default), manual (the device
// matched by its key), "Par défaut" (the system default), and an empty listing (no device).
// stand_in is set whenever the wanted device could not be used.
TEST(ResolveKeyerTarget, FourRoutings) {
    AudioDeviceListing station;
    station.outputs = {{"Speakers", "Realtek"}, {"USB Audio CODEC", "Icom"}};
    station.default_output = AudioDeviceInfo{"Speakers", "Realtek"};
    AudioDeviceListing no_codec;
    no_codec.outputs = {{"Speakers", "Realtek"}, {"HDMI"}};
    no_codec.default_output = AudioDeviceInfo{"Speakers", "Realtek"};

    struct Case {
        std::string chosen;
        const AudioDeviceListing* listing;
        std::string status;
        std::optional<std::string> device;
        bool system_default;
        bool stand_in;  // the chosen device is absent
    };
    // An empty listing with no default output.
    const AudioDeviceListing nothing;
    const Case cases[] = {
        {"Sélection automatique", &station, "Auto (Icom) : USB Audio CODEC (Icom)", "USB Audio CODEC", false, false},
        {"Sélection automatique", &no_codec, "Système (Défaut) : Speakers (Realtek)", "Speakers", true, true},
        {"HDMI", &no_codec, "Manuel : HDMI", "HDMI", false, false},
        {"HDMI (old description)", &no_codec, "Manuel : HDMI", "HDMI", false, false},
        {"Gone", &no_codec, "Système (Défaut) : Speakers (Realtek)", "Speakers", true, true},
        {"Par défaut", &station, "Système (Défaut) : Speakers (Realtek)", "Speakers", true, false},
        {"Sélection automatique", &nothing, "Aucune carte son détectée !", std::nullopt, false, true},
        {"HDMI", &nothing, "Aucune carte son détectée !", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        const KeyerTarget target = resolve_keyer_target(c.chosen, *c.listing);
        EXPECT_EQ(target.status, c.status) << c.chosen;
        EXPECT_EQ(target.stand_in, c.stand_in) << c.chosen;
        // The device's name and system_default flag are checked only when both sides agree that a
        // device exists.
        ASSERT_EQ(target.device.has_value(), c.device.has_value()) << c.chosen;
        if (!target.device) continue;
        EXPECT_EQ(target.device->name, *c.device) << c.chosen;
        EXPECT_EQ(target.device->system_default, c.system_default) << c.chosen;
    }
}

// The listing puts "Mic" twice, so the picker labels are numbered while the settings are filled
// with plain device names.
TEST(RefreshSoundCards, RebuildsBothListsAndFillsOnlyEmptySettings) {
    AudioDeviceListing listing;
    listing.inputs = {{"Mic"}, {"USB Audio CODEC"}, {"Mic"}};
    listing.outputs = {{"Speakers"}, {"USB Audio CODEC"}};
    listing.default_input = AudioDeviceInfo{"Mic", "Front"};
    listing.default_output = AudioDeviceInfo{"Speakers"};

    SoundCardLabels labels;
    labels.input_device_labels = {"stale"};
    AudioDeviceSettings settings;
    settings.audio_input_device = "USB Audio CODEC";
    settings.audio_mic_device = "   ";  // blank counts as empty
    settings.audio_output_device = "USB Audio CODEC";

    // It returns true because the blank mic and the empty monitor were filled. The input and
    // output were already set, so they are kept as stored.
    EXPECT_TRUE(refresh_sound_cards(listing, labels, settings));
    EXPECT_EQ(labels.input_device_labels, (std::vector<std::string>{"Mic [1]", "USB Audio CODEC", "Mic [2]"}));
    EXPECT_EQ(labels.output_device_labels, (std::vector<std::string>{"Speakers", "USB Audio CODEC"}));
    EXPECT_EQ(settings.audio_input_device, "USB Audio CODEC");
    EXPECT_EQ(settings.audio_mic_device, "Mic");  // the name, not the label
    EXPECT_EQ(settings.audio_output_device, "USB Audio CODEC");
    // The monitor comes from the default output's name, and the mic from the default input's name
    // without its description "Front".
    EXPECT_EQ(settings.audio_monitor_device, "Speakers");

    // Nothing left to fill: nothing to save.
    EXPECT_FALSE(refresh_sound_cards(listing, labels, settings));
}

// On the field station the system default devices were the radio's codec,
// and every role was filled with it: the transmit bridge then captured the
// radio and played it back into the radio.
TEST(RefreshSoundCards, TheRadiosCodecGoesToTheRadiosRolesNeverToThePcs) {
    struct Case {
        const char* what;
        AudioDeviceListing listing;
        AudioDeviceSettings expected;  // input, output, monitor, mic
    };
    const AudioDeviceInfo codec{"USB Audio CODEC"};
    // In each case input and output go to the radio's device, and monitor and mic go to the first
    // PC device. With nothing else listed, the PC roles stay empty. A default without the codec's
    // name is still given to the radio's roles.
    const Case cases[] = {
        {"the codec is the default of both directions",
         {{codec, {"Mic"}}, {codec, {"Speakers"}}, codec, codec},
         {"USB Audio CODEC", "USB Audio CODEC", "Speakers", "Mic"}},
        {"PC defaults, the codec listed after them",
         {{{"Mic"}, codec}, {{"Speakers"}, codec}, AudioDeviceInfo{"Mic"}, AudioDeviceInfo{"Speakers"}},
         {"USB Audio CODEC", "USB Audio CODEC", "Speakers", "Mic"}},
        {"only the codec: the PC's roles stay empty",
         {{codec}, {codec}, codec, codec},
         {"USB Audio CODEC", "USB Audio CODEC", "", ""}},
        {"an interface without the codec's name as default: the radio's side, not the microphone",
         {{{"USB Audio Device"}, {"Mic"}}, {{"USB Audio Device"}, {"Speakers"}}, AudioDeviceInfo{"USB Audio Device"},
          AudioDeviceInfo{"USB Audio Device"}},
         {"USB Audio Device", "USB Audio Device", "Speakers", "Mic"}},
        {"a monitor of the codec's output is the codec too",
         {{{"Monitor of USB Audio CODEC"}, {"Webcam Mic"}}, {codec, {"HDMI"}}, AudioDeviceInfo{"Monitor of USB Audio CODEC"},
          codec},
         {"Monitor of USB Audio CODEC", "USB Audio CODEC", "HDMI", "Webcam Mic"}},
    };
    for (const auto& c : cases) {
        SoundCardLabels labels;
        AudioDeviceSettings settings;
        EXPECT_TRUE(refresh_sound_cards(c.listing, labels, settings)) << c.what;
        EXPECT_EQ(settings.audio_input_device, c.expected.audio_input_device) << c.what;
        EXPECT_EQ(settings.audio_output_device, c.expected.audio_output_device) << c.what;
        EXPECT_EQ(settings.audio_monitor_device, c.expected.audio_monitor_device) << c.what;
        EXPECT_EQ(settings.audio_mic_device, c.expected.audio_mic_device) << c.what;
        // Whatever was filled, the transmit bridge must not end up taking the radio's own audio
        // while a microphone is set.
        EXPECT_FALSE(transmit_source_is_radio(settings, c.listing) && !settings.audio_mic_device.empty()) << c.what;
    }
}

// A microphone is refused when it is the codec, a monitor of a radio device, or the default input
// while that default is the codec. It is also refused when empty, or when it is the very device
// chosen as the radio's receive audio.
TEST(TransmitSource, TheRadiosOwnAudioIsRefusedAsTheMicrophone) {
    AudioDeviceListing listing;
    listing.inputs = {{"USB Audio CODEC"}, {"Mic"}, {"Line In"}, {"Monitor of IC-7300"}};
    listing.default_input = AudioDeviceInfo{"USB Audio CODEC"};
    struct Case {
        std::string mic;
        std::string radio_input;
        bool refused;
    };
    const Case cases[] = {
        {"USB Audio CODEC", "USB Audio CODEC", true},
        {"USB Audio CODEC", "Line In", true},     // the codec, whatever the radio's side says
        {"Monitor of IC-7300", "Line In", true},  // what is played into the radio, heard back
        {"Par défaut", "Line In", true},          // the default input is the codec
        {"", "Line In", true},
        {"Line In", "Line In", true},             // the device chosen as the radio's receive audio
        {"Line In", "Par défaut", false},
        {"Mic", "USB Audio CODEC", false},
        {"Mic", "", false},
        {"Unplugged headset", "USB Audio CODEC", false},  // not found: the bridge says so itself
    };
    for (const auto& c : cases) {
        AudioDeviceSettings settings;
        settings.audio_mic_device = c.mic;
        settings.audio_input_device = c.radio_input;
        // Each case starts from fresh settings, so only the mic and radio input differ between
        // cases.
        EXPECT_EQ(transmit_source_is_radio(settings, listing), c.refused) << "'" << c.mic << "' / '" << c.radio_input << "'";
    }
}

TEST(RefreshSoundCards, NoDeviceAtAllGivesEmptyListsAndLeavesSettingsEmpty) {
    SoundCardLabels labels{{"old in"}, {"old out"}};
    AudioDeviceSettings settings;
    // With no device at all, nothing can be filled, so the call returns false.
    EXPECT_FALSE(refresh_sound_cards(AudioDeviceListing{}, labels, settings));
    // The old labels are still cleared, not kept, when the listing is empty.
    EXPECT_TRUE(labels.input_device_labels.empty());
    EXPECT_TRUE(labels.output_device_labels.empty());
    EXPECT_TRUE(settings.audio_mic_device.empty());
    EXPECT_TRUE(settings.audio_monitor_device.empty());
}

}  // namespace
}  // namespace velmora
