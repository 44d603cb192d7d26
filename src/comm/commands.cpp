/*
 * Turns each RadioCommand into the CI-V frames the link writes, and fits the unselected-VFO
 * sequences and the slow poll table to one radio model. command_wire looks up the model's address
 * and menu items, then lets a Builder append one WireStep per write, in the order the radio must
 * get them; each step holds its pause and whether to flush. The unselected_* helpers return
 * RadioCommands rather than bytes, each of which command_wire later turns into frames. slow_polls
 * swaps placeholder menu entries of kSlowPolls for the model's numbers, and poll_frame builds any
 * poll's frame.
 */
#include "comm/commands.hpp"

#include <algorithm>

namespace velmora {

namespace {

using civ::Cmd;

// Clamps to one byte rather than wrapping: a value of 300 becomes 255, while 128 stays 128.
uint8_t level_of(const RadioCommand& c) { return static_cast<uint8_t>(std::min<uint64_t>(c.value, 255)); }
uint8_t on_off(bool on) { return on ? civ::kOn : civ::kOff; }

// Collects the steps of one command for one radio address; each call appends exactly one step and
// returns the builder so calls can be chained.
struct Builder {
    uint8_t address;
    std::vector<WireStep> steps;

    Builder& frame(Cmd cmd, std::optional<uint8_t> sub, std::initializer_list<uint8_t> data = {},
                   std::chrono::milliseconds pause = {}) {
        // build_frame returns its own vector, so the initializer list only has to live for this
        // call; new steps are never flushed unless flushed() marks them.
        steps.push_back({pause, civ::build_frame(address, cmd, sub, std::span(data.begin(), data.size())), false});
        return *this;
    }
    // Levels go out as two encoded bytes: 128 becomes 01 28, so AF gain 128 is the frame 14 01 01
    // 28.
    Builder& level(Cmd cmd, uint8_t sub, uint8_t value) {
        const auto bcd = civ::encode_level(value);
        return frame(cmd, sub, {bcd[0], bcd[1]});
    }
    // Must follow at least one frame(), since it marks the step added last.
    Builder& flushed() {
        steps.back().flush = true;
        return *this;
    }
};

}  // namespace

std::vector<WireStep> command_wire(const RadioCommand& c, RadioModel model, uint8_t remembered_filter) {
    using civ::byte;
    using K = CommandKind;
    const ModelInfo& info = model_info(model);
    const uint8_t address = info.address;
    Builder b{address, {}};
    switch (c.kind) {
        case K::SetFrequency: {
            // 14 074 000 Hz is written as 05 00 40 07 14 00.
            const auto f = civ::encode_frequency(c.value);
            b.frame(Cmd::SetFrequency, std::nullopt, {f[0], f[1], f[2], f[3], f[4]});
            break;
        }
        case K::SetMode: b.frame(Cmd::SetMode, std::nullopt, {mode_code(c.mode), c.filter}); break;
        // Turning data on repeats the filter of the last SetMode; turning it off sends 00 00.
        case K::SetDataMode:
            if (c.on)
                b.frame(Cmd::Extended, byte(civ::ExtendedSub::DataMode), {civ::kOn, remembered_filter});
            else
                b.frame(Cmd::Extended, byte(civ::ExtendedSub::DataMode), {civ::kOff, civ::kOff});
            break;
        case K::SetUnselectedFrequency: {
            const auto f = civ::encode_frequency(c.value);
            b.frame(Cmd::VfoFrequency, civ::kUnselectedVfo, {f[0], f[1], f[2], f[3], f[4]});
            break;
        }
        case K::SetUnselectedMode:
            // The 26 frame carries mode, data flag and filter together, so c.on here is the data
            // flag, not a VFO choice.
            b.frame(Cmd::VfoMode, civ::kUnselectedVfo, {mode_code(c.mode), on_off(c.on), c.filter});
            break;
        case K::SetPtt: b.frame(Cmd::Transmit, byte(civ::TransmitSub::Ptt), {on_off(c.on)}); break;
        // c.on true selects VFO B, false VFO A.
        case K::SelectVfo: b.frame(Cmd::Vfo, std::nullopt, {c.on ? civ::kVfoB : civ::kVfoA}); break;
        case K::SwapVfo: b.frame(Cmd::Vfo, std::nullopt, {civ::kVfoExchange}); break;
        case K::EqualizeVfo: b.frame(Cmd::Vfo, std::nullopt, {civ::kVfoEqualize}); break;
        case K::SetSplit: b.frame(Cmd::Split, std::nullopt, {on_off(c.on)}); break;
        case K::SetAfGain: b.level(Cmd::Level, byte(civ::LevelSub::AfGain), level_of(c)); break;
        case K::SetRfGain: b.level(Cmd::Level, byte(civ::LevelSub::RfGain), level_of(c)); break;
        case K::SetSquelch: b.level(Cmd::Level, byte(civ::LevelSub::Squelch), level_of(c)); break;
        case K::SetMicGain: b.level(Cmd::Level, byte(civ::LevelSub::MicGain), level_of(c)); break;
        case K::SetRfPower: b.level(Cmd::Level, byte(civ::LevelSub::RfPower), level_of(c)); break;
        case K::SetCompLevel: b.level(Cmd::Level, byte(civ::LevelSub::CompLevel), level_of(c)); break;
        case K::SetMonitorLevel: b.level(Cmd::Level, byte(civ::LevelSub::MonitorLevel), level_of(c)); break;
        case K::SetNoiseBlankerLevel: b.level(Cmd::Level, byte(civ::LevelSub::NoiseBlankerLevel), level_of(c)); break;
        case K::SetNoiseReductionLevel:
            b.level(Cmd::Level, byte(civ::LevelSub::NoiseReductionLevel), level_of(c));
            break;
        // Preamp and AGC take the clamped value as one raw byte, not the two-byte level encoding.
        case K::SetPreamp: b.frame(Cmd::Function, byte(civ::FunctionSub::Preamp), {level_of(c)}); break;
        case K::SetAgc: b.frame(Cmd::Function, byte(civ::FunctionSub::Agc), {level_of(c)}); break;
        case K::SetAttenuator: b.frame(Cmd::Attenuator, std::nullopt, {c.on ? civ::kAttenuatorOn : civ::kOff}); break;
        case K::SetTuner: b.frame(Cmd::Transmit, byte(civ::TransmitSub::Tuner), {on_off(c.on)}); break;
        case K::SetNoiseBlanker: b.frame(Cmd::Function, byte(civ::FunctionSub::NoiseBlanker), {on_off(c.on)}); break;
        case K::SetNoiseReduction:
            b.frame(Cmd::Function, byte(civ::FunctionSub::NoiseReduction), {on_off(c.on)});
            break;
        case K::SetScope:
            // The display must be on before the radio will stream its data.
            b.frame(Cmd::Scope, byte(civ::ScopeSub::Display), {on_off(c.on)})
                .frame(Cmd::Scope, byte(civ::ScopeSub::Output), {on_off(c.on)}, std::chrono::milliseconds(20));
            break;
        case K::SetSpan: {
            // The requested full span is clamped to 32 bits, turned into the radio's half span and
            // sent as 00 plus five BCD bytes, 25 ms after the frame that puts the main scope in
            // centre mode.
            const auto half = civ::encode_frequency(civ::half_span_for(static_cast<uint32_t>(
                std::min<uint64_t>(c.value, UINT32_MAX))));
            b.frame(Cmd::Scope, byte(civ::ScopeSub::Mode), {civ::kScopeMainReceiver, civ::kScopeCentreMode})
                .frame(Cmd::Scope, byte(civ::ScopeSub::Span),
                       {civ::kScopeMainReceiver, half[0], half[1], half[2], half[3], half[4]},
                       std::chrono::milliseconds(25));
            break;
        }
        case K::SetPower:
            if (c.on) {
                // The radio's sleeping USB port needs the preamble run and the
                // frame in one write.
                WireStep step{std::chrono::milliseconds(350), std::vector<uint8_t>(civ::kWakeupPreambleLength, civ::kPreamble),
                              true};
                const auto frame = civ::build_frame(address, Cmd::Power, byte(civ::PowerSub::On));
                step.bytes.insert(step.bytes.end(), frame.begin(), frame.end());
                b.steps.push_back(std::move(step));
            } else {
                // Power off is a single frame that is flushed.
                b.frame(Cmd::Power, byte(civ::PowerSub::Off)).flushed();
            }
            break;
        case K::SetUsbRxLevel:
        case K::SetUsbTxLevel: {
            // A model without the menu item yields no steps at all. With one, level 200 is sent as
            // 1A 05 <high> <low> 02 00.
            const auto item = c.kind == K::SetUsbRxLevel ? info.usb_rx_level_item : info.usb_tx_level_item;
            if (!item) break;  // an unknown number would change some other setting
            const auto bcd = civ::encode_level(level_of(c));
            b.frame(Cmd::Extended, byte(civ::ExtendedSub::Menu), {item->high, item->low, bcd[0], bcd[1]});
            break;
        }
        // Both kinds are handled by the link itself, so they yield no steps.
        case K::Shutdown:  // the link's own sequence (LinkSession)
        case K::Stop: break;
    }
    return std::move(b.steps);
}

namespace {
// For selected A this gives: select B, the sets in order, select A. The radio is thus left on the
// VFO it started on.
std::vector<RadioCommand> around_other_vfo(Vfo selected, std::initializer_list<RadioCommand> sets) {
    std::vector<RadioCommand> out{RadioCommand::select_vfo(DualVfo::other(selected))};
    out.insert(out.end(), sets.begin(), sets.end());
    out.push_back(RadioCommand::select_vfo(selected));
    return out;
}
}  // namespace

std::vector<RadioCommand> unselected_frequency_commands(RadioModel model, Vfo selected, uint64_t hz) {
    if (model_info(model).unselected_vfo_commands)
        return {RadioCommand::with_value(CommandKind::SetUnselectedFrequency, hz)};
    return around_other_vfo(selected, {RadioCommand::set_frequency(hz)});
}

std::vector<RadioCommand> unselected_mode_commands(RadioModel model, Vfo selected, Mode mode, uint8_t filter,
                                                   bool data) {
    if (model_info(model).unselected_vfo_commands) {
        // Starts from set_mode's fields and changes only the kind; on carries the data flag, which
        // becomes the second byte of the 26 frame.
        RadioCommand c = RadioCommand::set_mode(mode, filter);
        c.kind = CommandKind::SetUnselectedMode;
        c.on = data;
        return {c};
    }
    // Without 26 01 the data flag needs its own 1A 06 command, sent while the other VFO is
    // selected.
    return around_other_vfo(selected, {RadioCommand::set_mode(mode, filter),
                                       RadioCommand::with_flag(CommandKind::SetDataMode, data)});
}

std::vector<PollRequest> slow_polls(RadioModel model) {
    const ModelInfo& info = model_info(model);
    std::vector<PollRequest> out;
    out.reserve(kSlowPolls.size());
    for (PollRequest p : kSlowPolls) {
        // Menu entries in the table hold a placeholder in data[0] and have data_len 0. Any menu
        // entry whose placeholder is not kUsbRxLevelPoll is given the TX item.
        const bool usb_level = p.cmd == Cmd::Extended && p.sub == civ::byte(civ::ExtendedSub::Menu);
        if (usb_level) {
            const auto item = p.data[0] == kUsbRxLevelPoll ? info.usb_rx_level_item : info.usb_tx_level_item;
            // Skipping the entry makes the model's table shorter than kSlowPolls.
            if (!item) continue;
            p.data = {item->high, item->low};
            p.data_len = 2;
        }
        out.push_back(p);
    }
    return out;
}

std::vector<uint8_t> poll_frame(const PollRequest& poll, uint8_t radio_address) {
    // Only the first data_len bytes of the poll's data go into the frame, so the table's zeroed
    // bytes are never sent.
    return civ::build_frame(radio_address, poll.cmd, poll.sub, std::span(poll.data.data(), poll.data_len));
}

}  // namespace velmora
