// What each RadioCommand and each poll puts on the wire.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "comm/civ.hpp"
#include "base/dual_vfo.hpp"
#include "comm/messages.hpp"

namespace velmora {

// One write of a command. Commands that need the radio to settle between two
// frames (scope, span, power on) take several steps; the pause comes before
// the write, inside the link's pass.
struct WireStep {
    std::chrono::milliseconds pause_before{0};
    std::vector<uint8_t> bytes;
    bool flush = false;  // wait until the bytes have left the port

    friend bool operator==(const WireStep&, const WireStep&) = default;
};

// The steps of `cmd` for a radio of `model` at its address.
// `remembered_filter` is the filter of the last SetMode, which data mode on
// repeats. Stop has no steps, and neither has a USB audio level whose menu
// item the model table does not know.
std::vector<WireStep> command_wire(const RadioCommand& cmd, RadioModel model, uint8_t remembered_filter);

// The commands that set the VFO that is not selected (`selected` is), as the
// radio itself offers it: one 25 01 / 26 01 command where the model has
// them, so that receive and transmit never leave their VFO; otherwise (the
// IC-7100) the other VFO is selected for the change and `selected` again
// after it. The data flag goes with the mode (the radio's 26 carries it).
std::vector<RadioCommand> unselected_frequency_commands(RadioModel model, Vfo selected, uint64_t hz);
std::vector<RadioCommand> unselected_mode_commands(RadioModel model, Vfo selected, Mode mode, uint8_t filter,
                                                   bool data);

// A read request: command, optional sub-command, data.
struct PollRequest {
    civ::Cmd cmd;
    std::optional<uint8_t> sub;
    std::array<uint8_t, 2> data{};
    uint8_t data_len = 0;
};

std::vector<uint8_t> poll_frame(const PollRequest& poll, uint8_t radio_address);

// The slow poll table as written for every model, read one entry at a time
// and then from the start. The two USB audio levels are named here by
// kUsbRxLevelPoll / kUsbTxLevelPoll; slow_polls() puts each model's own menu
// number in their place.
inline constexpr uint8_t kUsbRxLevelPoll = 0xF0;
inline constexpr uint8_t kUsbTxLevelPoll = 0xF1;
inline constexpr std::array<PollRequest, 23> kSlowPolls{{
    {civ::Cmd::ReadFrequency, std::nullopt},
    {civ::Cmd::ReadMode, std::nullopt},
    // Right after the mode: a DATA change made at the radio (or by another
    // program) changes neither 04's answer nor anything else polled.
    {civ::Cmd::Extended, civ::byte(civ::ExtendedSub::DataMode)},
    {civ::Cmd::Vfo, std::nullopt},
    {civ::Cmd::Split, std::nullopt},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::AfGain)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::RfGain)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::Squelch)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::RfPower)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::MicGain)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::CompLevel)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::MonitorLevel)},
    {civ::Cmd::Function, civ::byte(civ::FunctionSub::Preamp)},
    {civ::Cmd::Attenuator, std::nullopt},
    {civ::Cmd::Function, civ::byte(civ::FunctionSub::Agc)},
    {civ::Cmd::Transmit, civ::byte(civ::TransmitSub::Tuner)},
    {civ::Cmd::Extended, civ::byte(civ::ExtendedSub::Menu), {kUsbRxLevelPoll, 0}, 0},
    {civ::Cmd::Extended, civ::byte(civ::ExtendedSub::Menu), {kUsbTxLevelPoll, 0}, 0},
    {civ::Cmd::Function, civ::byte(civ::FunctionSub::NoiseBlanker)},
    {civ::Cmd::Function, civ::byte(civ::FunctionSub::NoiseReduction)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::NoiseBlankerLevel)},
    {civ::Cmd::Level, civ::byte(civ::LevelSub::NoiseReductionLevel)},
    {civ::Cmd::Scope, civ::byte(civ::ScopeSub::Span)},
}};

// The slow poll table of one model: its own USB audio menu items, and none
// for an item the model table does not know.
std::vector<PollRequest> slow_polls(RadioModel model);

// Meters polled while receiving (alternating) and while transmitting (cycling).
inline constexpr std::array<civ::MeterSub, 2> kReceiveMeters{civ::MeterSub::SquelchStatus, civ::MeterSub::S};
inline constexpr std::array<civ::MeterSub, 4> kTransmitMeters{civ::MeterSub::Po, civ::MeterSub::Swr,
                                                              civ::MeterSub::Alc, civ::MeterSub::Comp};

inline constexpr PollRequest kTransmitStatePoll{civ::Cmd::Transmit, civ::byte(civ::TransmitSub::Ptt)};

}  // namespace velmora
