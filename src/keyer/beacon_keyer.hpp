// The beacon keyer's loop: key the transmitter, play the selected slot's
// message for tx_duration, unkey, wait rx_interval, again, until stopped.
//
// Plain state (BeaconKeyer) and free operations that reach the radio, the
// sound output, the clock and the translated texts only through the small
// ports of KeyerContext. The interface binds them to the application record
// and the radio-control operations; the tests bind them to a fake link and a
// clock they move by hand. Nothing here draws or knows the GUI.
//
// Safety: every way out of a transmission goes through either the end of a
// Transmit phase (PTT off) or stop_beacon (PTT off, then data mode off), and
// both change the local transmit state whether or not a link is there to
// carry the command. The message is made ready on a worker before the
// transmitter is keyed (the Prepare phase, unkeyed), so no frame of a
// transmission waits on a decoder, and a stop acts in the frame it is asked
// in whatever the phase.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/sound_cards.hpp"
#include "util/result.hpp"

namespace velmora {

using KeyerClock = std::chrono::steady_clock;

inline constexpr size_t kKeyerSlotCount = 20;
inline constexpr float kDefaultTxDuration = 5.0f;
inline constexpr float kDefaultRxInterval = 10.0f;
// The longest phase a stored value may ask for; anything longer (or negative,
// or not a number) is a damaged setting, not an operator's choice.
inline constexpr float kLongestKeyerPhase = 86400.0f;
// The editing ranges of the slot editor's sliders.
inline constexpr float kTxDurationMin = 1.0f, kTxDurationMax = 60.0f;
inline constexpr float kRxIntervalMin = 1.0f, kRxIntervalMax = 120.0f;
// The routing status until the keyer's output is first resolved.
inline constexpr std::string_view kRoutingSearching = "Recherche...";
// How soon a running loop wants the next frame.
inline constexpr std::chrono::milliseconds kKeyerRedrawInterval{50};

// One recorded message.
struct KeyerSlot {
    std::string label;
    std::string audio_path;  // empty: transmit without audio
    float tx_duration = kDefaultTxDuration;  // seconds
    float rx_interval = kDefaultRxInterval;  // seconds
    bool data_mode = true;  // switch the radio to data mode for the transmissions
};

// "Slot Mémoire #" and the slot number (index + 1).
std::string default_slot_label(size_t index);
std::array<KeyerSlot, kKeyerSlotCount> default_keyer_slots();

// A stored tx_duration or rx_interval as the keyer uses it: `fallback` for a
// value that is negative, not a finite number, or above a day.
float keyer_seconds_or(float seconds, float fallback);

// Prepare: the message is being made ready for its output; the
// transmitter is not keyed yet.
enum class KeyerPhase : uint8_t { Idle, Prepare, Transmit, Receive };

// The phase, the instant it began and its length (none while Idle).
struct KeyerPhaseState {
    KeyerPhase phase = KeyerPhase::Idle;
    KeyerClock::time_point began{};
    std::optional<KeyerClock::duration> length;
};

// Time spent in the phase: zero when the clock reads earlier than its start.
KeyerClock::duration time_in_phase(const KeyerPhaseState& phase, KeyerClock::time_point now);
// max(0, length - time in phase) in seconds; 0 without a length.
double remaining_seconds(const KeyerPhaseState& phase, KeyerClock::time_point now);
// The remaining seconds with one decimal (a point, whatever the locale),
// followed by `suffix`.
std::string remaining_time_text(const KeyerPhaseState& phase, KeyerClock::time_point now, std::string_view suffix);

// ---------------------------------------------------------------- ports
// The radio as the keyer sees it: the link's state and the two commands.
class KeyerRadio {
public:
    virtual ~KeyerRadio() = default;
    virtual bool connected() const = 0;
    virtual bool transmitting() const = 0;
    // The local records (transmitting, the data flag of the selected VFO),
    // each noted as a local change at `now`.
    virtual void set_transmitting(bool on, KeyerClock::time_point now) = 0;
    virtual void set_data_mode(bool on, KeyerClock::time_point now) = 0;
    // SetPtt and SetDataMode for the link; called only while connected.
    virtual void send_ptt(bool on) = 0;
    virtual void send_data_mode(bool on) = 0;
};

// Where the preparation of a message stands.
struct KeyerMessageState {
    enum class Stage : uint8_t { Preparing, Ready, Failed };
    enum class Failure : uint8_t { None, Unreadable, Undecodable };
    Stage stage = Stage::Preparing;
    Failure failure = Failure::None;  // with Failed
    std::string error;                // the reader's or decoder's text, with Failed
};

// An output stream with its player. Dropping it stops what it plays and
// what it prepares within a frame.
class KeyerOutput {
public:
    virtual ~KeyerOutput() = default;
    // Starts making the message of `file` ready for this output, elsewhere
    // than on the caller's thread; returns at once.
    virtual void prepare(const std::filesystem::path& file) = 0;
    // Cheap, never waits.
    virtual KeyerMessageState state() const = 0;
    // Starts the prepared message (nothing when it failed).
    virtual void play() = 0;
    virtual void stop() = 0;
};

// An output opened for keyer_chosen_device.
struct KeyerOpening {
    std::string routing_status;  // resolve_keyer_target's text for the devices present now
    // The chosen device (the radio's codec for the automatic choice) is
    // absent: nothing was opened and the keyer must not transmit.
    bool target_missing = false;
    std::unique_ptr<KeyerOutput> output;  // none: `error` says why it did not open
    std::string error;
};

// The playback service.
class KeyerAudio {
public:
    virtual ~KeyerAudio() = default;
    // An output on the device keyer_chosen_device designates, resolved afresh
    // (the system's default output for the default choice).
    virtual KeyerOpening open_output(std::string_view chosen_device) = 0;
};

struct KeyerContext {
    KeyerRadio& radio;
    KeyerAudio& audio;
    std::function<KeyerClock::time_point()> now;
    // The translated text of a key (status_error_...).
    std::function<std::string(std::string_view key)> text;
    // Asks for a frame after the delay; may be empty.
    std::function<void(std::chrono::milliseconds)> redraw_in;
    // Where a relative audio_path is found (samples/ lives there).
    std::filesystem::path data_dir;
};

// ---------------------------------------------------------------- the keyer
struct BeaconKeyer {
    std::array<KeyerSlot, kKeyerSlotCount> slots = default_keyer_slots();
    size_t selected = 0;
    bool running = false;
    KeyerPhaseState phase;
    std::unique_ptr<KeyerOutput> playback;  // the message being prepared or played
    bool report_message_errors = false;     // the preparation under way is the first one's
    std::optional<std::string> error;
    std::string routing_status{kRoutingSearching};
    std::string chosen_device{kAutomaticSelection};

    const KeyerSlot& selected_slot() const { return slots[selected < slots.size() ? selected : 0]; }
};

// The file a slot's audio_path names: trimmed, a Windows separator read as
// ours (samples\beacon.mp3), relative paths inside `data_dir`. Empty for a
// blank audio_path.
std::filesystem::path keyer_audio_file(const std::filesystem::path& data_dir, std::string_view audio_path);

// The start button: running, in Idle; the next keyer_step transmits.
void start_beacon(BeaconKeyer& keyer);

// Once per frame, after the radio's events of the frame were applied.
void keyer_step(BeaconKeyer& keyer, KeyerContext& context);

// The way into a transmission at `now`: opens the slot's output and starts
// preparing its message (the Prepare phase), or, without a message, keys at
// once. With `report_errors` (the first transmission after a start) a sound
// failure is shown in keyer.error; otherwise it is silent, and the
// transmission goes on without audio. A chosen device that is absent is
// always reported, and stops the loop without keying.
void prepare_transmission(BeaconKeyer& keyer, KeyerContext& context, KeyerClock::time_point now, bool report_errors);

// Starts a Transmit phase at `now` (data mode, PTT) and the prepared
// message, if any.
void begin_transmission(BeaconKeyer& keyer, KeyerContext& context, KeyerClock::time_point now);

// Stops the loop: playback dropped, transmit and data mode off locally, and
// while connected SetPtt off then SetDataMode off (also when the slot never
// switched data mode on).
void stop_beacon(BeaconKeyer& keyer, KeyerContext& context);

}  // namespace velmora
