// CI-V, the radio's serial command protocol: every byte value Velmora puts
// on the wire or reads from it, the number encodings, frame building, frame
// reassembly from the raw byte stream, and the decoding of the radio's
// replies into RadioEvents.
//
// No threads, no I/O. The link thread, the virtual CAT bridge, the radio
// simulator and the fuzzer all use this one vocabulary.
//
// Frame on the wire:  FE FE <to> <from> <cmd> [<sub>] <data...> FD
// A frame's length always counts from the first FE to the FD inclusive, and
// offsets below are from that first FE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comm/messages.hpp"
#include "base/radio_types.hpp"

namespace velmora::civ {

// ---------------------------------------------------------------- framing bytes
inline constexpr uint8_t kPreamble = 0xFE;
inline constexpr uint8_t kEndOfMessage = 0xFD;
// Velmora always speaks as this bus controller.
inline constexpr uint8_t kControllerAddress = 0xE0;
// Destination of the radio's unsolicited (transceive) frames.
inline constexpr uint8_t kBroadcastAddress = 0x00;

// Byte offsets inside a frame.
inline constexpr size_t kOffsetTo = 2;
inline constexpr size_t kOffsetFrom = 3;
inline constexpr size_t kOffsetCommand = 4;
inline constexpr size_t kOffsetSub = 5;
// FE FE to from cmd FD: the shortest frame anyone may send.
inline constexpr size_t kMinFrameLength = 6;

// Reads are made 1024 bytes at a time; a partial frame may not hold more than
// this many bytes before its head is given up.
inline constexpr size_t kReadChunk = 1024;
inline constexpr size_t kMaxPendingBytes = 1024;

// ---------------------------------------------------------------- commands
enum class Cmd : uint8_t {
    TransceiveFrequency = 0x00,  // unsolicited frequency report
    TransceiveMode = 0x01,       // unsolicited mode report
    ReadFrequency = 0x03,
    ReadMode = 0x04,
    SetFrequency = 0x05,
    SetMode = 0x06,
    Vfo = 0x07,         // no data: query; data: select / exchange / equalize
    Split = 0x0F,
    Attenuator = 0x11,
    Level = 0x14,       // sub = LevelSub
    Meter = 0x15,       // sub = MeterSub
    Function = 0x16,    // sub = FunctionSub
    Power = 0x18,       // sub = PowerSub
    Extended = 0x1A,    // sub = ExtendedSub
    Transmit = 0x1C,    // sub = TransmitSub
    VfoFrequency = 0x25,  // <selected 00 / unselected 01> [frequency]
    VfoMode = 0x26,       // <selected 00 / unselected 01> [mode data filter]
    Scope = 0x27,       // sub = ScopeSub
    Ng = 0xFA,          // radio: command refused
    Ok = 0xFB,          // radio: command done
};

enum class LevelSub : uint8_t {
    AfGain = 0x01,
    RfGain = 0x02,
    Squelch = 0x03,
    NoiseReductionLevel = 0x06,
    RfPower = 0x0A,
    MicGain = 0x0B,
    CompLevel = 0x0E,
    NoiseBlankerLevel = 0x12,
    MonitorLevel = 0x15,
};

enum class MeterSub : uint8_t {
    SquelchStatus = 0x01,
    S = 0x02,
    Po = 0x11,
    Swr = 0x12,
    Alc = 0x13,
    Comp = 0x14,
};

enum class FunctionSub : uint8_t {
    Preamp = 0x02,
    Agc = 0x12,
    NoiseBlanker = 0x22,
    NoiseReduction = 0x40,
};

enum class PowerSub : uint8_t { Off = 0x00, On = 0x01 };

enum class ExtendedSub : uint8_t {
    Menu = 0x05,      // followed by a two-byte menu item number
    DataMode = 0x06,  // on: 01 <filter>; off: 00 00
};

// The menu items under 1A 05 that Velmora uses differ from model to model:
// see ModelInfo::usb_rx_level_item / usb_tx_level_item.

enum class TransmitSub : uint8_t { Ptt = 0x00, Tuner = 0x01 };

enum class ScopeSub : uint8_t {
    Waveform = 0x00,  // sweep data divisions, from the radio
    Display = 0x10,   // scope on/off
    Output = 0x11,    // waveform data output on/off
    Mode = 0x14,      // 00 00: main scope, centre mode
    Span = 0x15,      // 00 + 5-byte half span
};

// ---------------------------------------------------------------- data values
inline constexpr uint8_t kOff = 0x00;
inline constexpr uint8_t kOn = 0x01;
inline constexpr uint8_t kVfoA = 0x00;
inline constexpr uint8_t kVfoB = 0x01;
inline constexpr uint8_t kVfoExchange = 0xB0;  // swap A and B
// The first data byte of 25 / 26: which VFO the frequency or mode is of.
inline constexpr uint8_t kSelectedVfo = 0x00;
inline constexpr uint8_t kUnselectedVfo = 0x01;
inline constexpr uint8_t kVfoEqualize = 0xA0;  // copy A to B
inline constexpr uint8_t kAttenuatorOn = 0x20;   // the on/off value shifted left by 5
inline constexpr uint8_t kTunerTuning = 0x02;    // reads as off
inline constexpr uint8_t kScopeMainReceiver = 0x00;
inline constexpr uint8_t kScopeCentreMode = 0x00;
// Scope modes in byte 9 of a first waveform division.
inline constexpr uint8_t kScopeModeCentre = 0x00;
inline constexpr uint8_t kScopeModeFixed = 0x01;
inline constexpr uint8_t kScopeModeScrollCentre = 0x02;
inline constexpr uint8_t kScopeModeScrollFixed = 0x03;

// Waveform division numbers (byte 7 of a 27 00 frame, read as raw bytes).
inline constexpr uint8_t kFirstDivision = 0x01;      // header; starts a sweep
inline constexpr uint8_t kFirstDataDivision = 0x02;
inline constexpr uint8_t kLastDataDivision = 0x11;

// The radio's USB CI-V port sleeps while the radio is off; a run of preamble
// bytes before the power-on frame wakes it up.
inline constexpr size_t kWakeupPreambleLength = 150;

constexpr uint8_t byte(Cmd c) { return static_cast<uint8_t>(c); }
constexpr uint8_t byte(LevelSub s) { return static_cast<uint8_t>(s); }
constexpr uint8_t byte(MeterSub s) { return static_cast<uint8_t>(s); }
constexpr uint8_t byte(FunctionSub s) { return static_cast<uint8_t>(s); }
constexpr uint8_t byte(PowerSub s) { return static_cast<uint8_t>(s); }
constexpr uint8_t byte(ExtendedSub s) { return static_cast<uint8_t>(s); }
constexpr uint8_t byte(TransmitSub s) { return static_cast<uint8_t>(s); }
constexpr uint8_t byte(ScopeSub s) { return static_cast<uint8_t>(s); }

// ---------------------------------------------------------------- numbers
// Frequency in Hz as 10 BCD digits in 5 bytes, least significant byte first,
// high nibble the more significant digit: 14 074 000 Hz is 00 40 07 14 00.
// Digits above 9 999 999 999 Hz are lost.
std::array<uint8_t, 5> encode_frequency(uint64_t hz);
// Reads the first 5 bytes of `bytes` (fewer are read as given; missing
// digits count as 0). Nibbles above 9 are taken at face value.
uint64_t decode_frequency(std::span<const uint8_t> bytes);

// Level 0..255 as sent to the radio: hundreds digit as a plain byte, then
// tens and units in BCD: 128 is 01 28, 255 is 02 55.
std::array<uint8_t, 2> encode_level(uint8_t level);
// A level or meter read from the radio: all bytes as one BCD number, most
// significant byte first, clamped to 255 (a reply 02 99 reads as 255).
uint8_t decode_bcd(std::span<const uint8_t> bytes);

// ---------------------------------------------------------------- scope span
// The operator picks a full span; the radio speaks in half spans.
inline constexpr std::array<uint32_t, 8> kFullSpans{5'000, 10'000, 20'000, 50'000,
                                                    100'000, 200'000, 500'000, 1'000'000};
// Half span sent for a full span; a full span not in the table sends 5000.
uint32_t half_span_for(uint32_t full_span_hz);
// Full span for a half span read back; nothing for a half span not in the table.
std::optional<uint32_t> full_span_from_half(uint64_t half_span_hz);

// ---------------------------------------------------------------- building
// FE FE <to> <from> <cmd> [<sub>] <data...> FD.
std::vector<uint8_t> build_frame_between(uint8_t to, uint8_t from, Cmd cmd, std::optional<uint8_t> sub,
                                         std::span<const uint8_t> data = {});
// A frame from the controller to the radio: FE FE <radio> E0 <cmd> [<sub>] <data...> FD.
std::vector<uint8_t> build_frame(uint8_t radio_address, Cmd cmd, std::optional<uint8_t> sub,
                                 std::span<const uint8_t> data = {});

// ---------------------------------------------------------------- reassembly
// Collects the bytes a port delivers and cuts complete frames out of them.
//
// Contract of next_frame(), called in a loop after every append():
//  1. The frame starts at the first FE FE pair and ends at the first FD after
//     it (no second preamble is looked for inside). Everything before the
//     frame and the frame itself leave the buffer, whatever the caller then
//     makes of the frame.
//  2. While a pair has no FD after it and more than kMaxPendingBytes are
//     held, everything up to and including the first FE of that pair is
//     given up, again and again until the rest fits: a run of preambles with
//     no end mark can never make the buffer grow.
//  3. Without any FE FE pair, only a last byte FE (a possible half preamble)
//     is kept.
// So between reads the buffer never holds more than kMaxPendingBytes bytes.
class FrameReassembler {
public:
    FrameReassembler() { bytes_.reserve(2 * kReadChunk); }

    void append(std::span<const uint8_t> bytes);
    // The next complete frame, or nothing once no complete frame is left.
    // The view stays valid until the next append() or clear().
    std::optional<std::span<const uint8_t>> next_frame();

    size_t pending() const { return bytes_.size() - head_; }
    std::span<const uint8_t> pending_bytes() const { return std::span(bytes_).subspan(head_); }
    void clear() { bytes_.clear(); head_ = 0; }

private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;  // bytes before head_ are already consumed
};

// ---------------------------------------------------------------- acceptance
// A frame from the radio: at least 6 bytes, addressed to the controller or
// to everyone, and sent by the selected radio. This is what drops the bus's
// echo of Velmora's own frames (FE FE <radio> E0 ...) and the traffic of
// other controllers. Only accepted frames prove that the radio is alive.
bool accept(std::span<const uint8_t> frame, uint8_t radio_address);

// ---------------------------------------------------------------- scope sweeps
// Assembles the radio's waveform divisions (27 00) into sweeps.
//
// Division 01 starts a sweep (and may carry the span); divisions 02..11 carry
// amplitude bytes from offset 9 up to the FD. A sweep is handed on as soon as
// 475 bytes or more are held. No check of order, count or receiver: a lost
// division shortens the sweep until the next sweep's data fills it up.
class ScopeAccumulator {
public:
    static constexpr size_t kSweepPoints = 475;
    static constexpr size_t kReserve = 512;

    ScopeAccumulator() { bytes_.reserve(kReserve); }

    // `frame` is an accepted 27 00 frame. Returns ScopeSpan for a first
    // division in a centre mode whose span is in the table, ScopeData when a
    // sweep completes, nothing otherwise.
    std::optional<RadioEvent> take_division(std::span<const uint8_t> frame);

    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// ---------------------------------------------------------------- replies
// What the reply decoding needs from the link besides the frame.
struct ParserState {
    explicit ParserState(RadioModel m) : model(m) {}

    RadioModel model;         // frequency range and menu numbers of the replies
    // The data flag as last set by Velmora or reported by the radio (1A 06,
    // or a mode that cannot carry it): completes 04 replies of length 8.
    bool data_mode = false;
    // The mode and filter the radio last reported: a 1A 06 reply carries
    // the data flag alone and is passed on as a Mode event with them.
    std::optional<Mode> mode;
    uint8_t filter = 1;
    ScopeAccumulator scope;
};

// CW, RTTY and their reverse forms have no data variant: the radio drops
// DATA when it enters them.
bool mode_code_carries_data(uint8_t mode_code);

// Decodes an accepted frame into at most one event by the reply table;
// everything else (FB, FA, unknown commands, frames too short for their row,
// unaccepted modes, frequencies outside the model's range) yields nothing.
// Safe on any input.
std::optional<RadioEvent> parse(std::span<const uint8_t> frame, ParserState& state);

}  // namespace velmora::civ
