// The radio itself, without any port: its state, its answers to CI-V frames
// and its operator controls. Pure and single-threaded; RadioSimulator puts
// it behind a pty, a lock and a clock. Time is always passed in, so tests
// can drive it frame by frame with a clock of their own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "radiosim/band.hpp"
#include "radiosim/civ.hpp"
#include "radiosim/models.hpp"
#include "util/result.hpp"

namespace velmora::radiosim {

using Clock = std::chrono::steady_clock;

struct VfoState {
    uint64_t hz = 0;
    uint8_t mode = kModeUsb;
    uint8_t filter = 1;  // FIL1..FIL3
    bool data = false;   // data mode (USB-D and the like)
};

// The 14 xx levels the radio keeps, by sub-command.
struct LevelItem {
    uint8_t sub;
    std::string_view name;  // key in the state line
    unsigned initial;
};

inline constexpr std::array<LevelItem, 9> kLevelItems{{
    {0x01, "af_gain", 128},
    {0x02, "rf_gain", 255},
    {0x03, "squelch", 0},
    {0x06, "nr_level", 128},
    {0x0A, "rf_power", 255},
    {0x0B, "mic_gain", 128},
    {0x0E, "comp_level", 128},
    {0x12, "nb_level", 128},
    {0x15, "monitor_level", 128},
}};

// Passband groups: each keeps its own width for FIL1..FIL3 (1A 03).
enum class WidthGroup : uint8_t { Ssb = 0, Cw = 1, Rtty = 2, Am = 3, Fm = 4, Count = 5 };

WidthGroup width_group(uint8_t mode);
// Width of a 1A 03 index in the group; nothing if the index is out of range.
std::optional<unsigned> width_of_index(WidthGroup g, unsigned index);
// Index of an exact width; nothing if the group has no such step.
std::optional<unsigned> index_of_width(WidthGroup g, unsigned hz);

enum class TunerState : uint8_t { Off = 0, On = 1, Tuning = 2 };

struct RadioState {
    bool powered = true;
    std::array<VfoState, 2> vfo{};
    int selected = 0;  // 0 = VFO A, 1 = VFO B
    bool split = false;
    uint8_t attenuator = 0x00;  // 00 or 20
    std::array<unsigned, kLevelItems.size()> levels{};
    uint8_t preamp = 0;  // 0 off, 1 AMP1, 2 AMP2
    uint8_t agc = 2;     // 1 FAST, 2 MID, 3 SLOW
    bool noise_blanker = false;
    bool noise_reduction = false;
    unsigned usb_rx_level = 128;  // menu item ModelSpec::usb_af_output_item
    unsigned usb_tx_level = 128;  // menu item ModelSpec::usb_mod_item
    // IF filter widths in Hz by group and filter (the set's defaults).
    std::array<std::array<unsigned, 3>, static_cast<size_t>(WidthGroup::Count)> widths{{
        {3'000, 2'400, 1'800}, {1'200, 500, 250}, {2'400, 500, 250}, {9'000, 6'000, 3'000}, {15'000, 10'000, 7'000}}};
    bool transmitting = false;
    TunerState tuner = TunerState::Off;
    Clock::time_point tune_end{};
    bool scope_display = true;   // 27 10
    bool scope_output = false;   // 27 11
    uint8_t scope_to = civ::kDefaultController;  // who asked for the waveform
    uint8_t scope_mode = civ::scope::kModeCentre;
    uint32_t half_span_hz = 25'000;
    uint64_t fixed_lo_hz = 0, fixed_hi_hz = 0;  // edges in fixed modes
    bool transceive = true;  // CI-V transceive menu: broadcast dial changes

    VfoState& current() { return vfo[static_cast<size_t>(selected)]; }
    const VfoState& current() const { return vfo[static_cast<size_t>(selected)]; }
};

enum class PowerAction : uint8_t { None, PowerOff, PowerOn };

// What the radio does in answer to one frame.
struct Outcome {
    std::vector<Bytes> frames;  // replies, in order
    PowerAction power = PowerAction::None;
};

// The half spans the scope offers (27 15), in Hz.
inline constexpr std::array<uint32_t, 8> kHalfSpans{2'500, 5'000, 10'000, 25'000, 50'000, 100'000, 250'000, 500'000};

// Sweep layout of the IC-7300 family: a header division, then 475 points
// in nine divisions of 50 and one of 25.
inline constexpr size_t kSweepPoints = 475;
inline constexpr size_t kDivisionPoints = 50;
inline constexpr uint8_t kDivisionCount = 0x11;  // BCD 11

class RadioEngine {
public:
    RadioEngine(const ModelSpec& model, uint64_t seed, Clock::time_point epoch);

    const ModelSpec& model() const { return model_; }
    uint8_t address() const { return model_.address; }
    RadioState& state() { return state_; }
    const RadioState& state() const { return state_; }

    // Answers one frame as the radio would while powered. Frames addressed
    // to another device (destination neither ours nor 00) and frames from
    // our own address yield nothing.
    Outcome handle(std::span<const uint8_t> frame, Clock::time_point now);

    // Whether a frame received while off wakes the radio: 18 01 addressed
    // to us, after at least `min_preamble` extra FE bytes.
    bool is_wake_up(const RxFrame& frame, size_t min_preamble) const;

    // An S-meter that reads kSteadySMeter whatever the band does: a radio
    // whose every reading stays the same while nobody touches it.
    static constexpr unsigned kSteadySMeter = 40;
    void set_steady_meters(bool on) { steady_meters_ = on; }

    // Power transitions. Switching off ends transmission and tuning; the
    // waveform output does not survive a power cycle.
    void power_off();
    void power_on();

    // Front-panel operations. Each returns the transceive broadcasts the
    // change causes (none when the transceive menu is off).
    Result<std::vector<Bytes>> dial(uint64_t hz);
    Result<std::vector<Bytes>> set_mode_local(uint8_t mode, uint8_t filter);
    Status set_data_local(bool on, uint8_t filter);
    void set_ptt_local(bool on);

    // One scope sweep: eleven 27 00 frames to the controller that switched
    // the waveform output on.
    std::vector<Bytes> build_sweep(Clock::time_point now);
    // Whether the waveform stream is flowing (display and output both on).
    bool streaming() const { return state_.powered && state_.scope_display && state_.scope_output; }

    // Ends a tune whose time is up.
    void refresh(Clock::time_point now);

    // One JSON object on one line.
    std::string state_json() const;

    // The receiver passband of the current VFO, for the S-meter.
    std::pair<uint64_t, uint64_t> passband() const;

private:
    using Handler = void (RadioEngine::*)(uint8_t from, std::span<const uint8_t> body, Clock::time_point now,
                                          Outcome& out);
    struct CommandEntry {
        uint8_t command;
        Handler handler;
    };
    static const std::array<CommandEntry, 19> kCommands;

    void on_transceive_freq(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_transceive_mode(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_read_freq(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_read_mode(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_set_freq(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_set_mode(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_vfo(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_split(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_attenuator(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_level(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_meter(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_switch(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_power(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_read_id(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_extended(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_tx_control(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_vfo_freq(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_vfo_mode(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);
    void on_scope(uint8_t, std::span<const uint8_t>, Clock::time_point, Outcome&);

    Bytes reply(uint8_t to, std::span<const uint8_t> payload) const;
    Bytes reply(uint8_t to, std::initializer_list<uint8_t> payload) const;
    void ok(uint8_t to, Outcome& out) const;
    void ng(uint8_t to, Outcome& out) const;
    bool in_range(uint64_t hz) const { return hz >= model_.min_hz && hz <= model_.max_hz; }
    bool set_mode_of(VfoState& v, uint8_t mode, std::span<const uint8_t> rest, bool with_data);
    unsigned meter_value(uint8_t sub, Clock::time_point now);
    double seconds(Clock::time_point now) const;
    FrontEnd front_end() const;
    std::pair<uint64_t, uint64_t> scope_edges() const;

    ModelSpec model_;
    RadioState state_;
    BandModel band_;
    Rng rng_;
    Clock::time_point epoch_;
    bool steady_meters_ = false;
};

// Data mode is only offered in the voice modes that carry audio.
bool mode_allows_data(uint8_t mode);

}  // namespace velmora::radiosim
