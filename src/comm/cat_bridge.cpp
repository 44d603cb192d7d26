#include "comm/cat_bridge.hpp"

#include <algorithm>
#include <iostream>
#include <thread>
#include <variant>
#include <utility>

namespace velmora {

namespace {

using civ::byte;
using civ::Cmd;

// How an item's value looks on the wire, in answers and in sets.
enum class Wire : uint8_t {
    Level,       // 2 bytes 0000..0255: hundreds as a plain byte, then BCD
    Byte,        // one raw byte (preamp 00..02, AGC 01..03)
    Flag,        // 00 / 01
    Attenuator,  // 00 / 20
};

// One item the radio reports and the bridge can answer: the request bytes
// that name it (command, sub-command, menu number), the event that carries
// the radio's value, and the RadioCommand a set turns into (none: the item
// is read-only here).
struct Item {
    std::array<uint8_t, 4> key;
    uint8_t key_len;
    EventKind event;
    uint8_t meter_sub;  // Meter events only
    Wire wire;
    std::optional<CommandKind> set;
    uint8_t min = 0;  // accepted raw values of a Byte set
    uint8_t max = 255;
    // A USB audio level: the last two key bytes are the model's own menu
    // number (key_of), and the item does not exist where the model has none.
    std::optional<EventKind> usb_level{};
};

constexpr Item level(civ::LevelSub sub, EventKind e, CommandKind c) {
    return {{byte(Cmd::Level), byte(sub)}, 2, e, 0, Wire::Level, c};
}
constexpr Item meter(civ::MeterSub sub, Wire wire) {
    return {{byte(Cmd::Meter), byte(sub)}, 2, EventKind::Meter, byte(sub), wire, std::nullopt};
}
constexpr Item function(civ::FunctionSub sub, EventKind e, Wire wire, CommandKind c, uint8_t min = 0,
                        uint8_t max = 255) {
    return {{byte(Cmd::Function), byte(sub)}, 2, e, 0, wire, c, min, max};
}
constexpr Item usb_level(EventKind e, CommandKind c) {
    return {{byte(Cmd::Extended), byte(civ::ExtendedSub::Menu)}, 4, e, 0, Wire::Level, c, 0, 255, e};
}

// Frequency, mode and the VFOs, which have several request forms, are
// handled apart. Power (18) and the scope (27) belong to Velmora's own
// connection control.
constexpr std::array<Item, kBridgeItemCount> kItems{{
    {{byte(Cmd::Transmit), byte(civ::TransmitSub::Ptt)}, 2, EventKind::Transmitting, 0, Wire::Flag,
     CommandKind::SetPtt},
    {{byte(Cmd::Split)}, 1, EventKind::Split, 0, Wire::Flag, CommandKind::SetSplit},
    level(civ::LevelSub::AfGain, EventKind::AfGain, CommandKind::SetAfGain),
    level(civ::LevelSub::RfGain, EventKind::RfGain, CommandKind::SetRfGain),
    level(civ::LevelSub::Squelch, EventKind::Squelch, CommandKind::SetSquelch),
    level(civ::LevelSub::NoiseReductionLevel, EventKind::NoiseReductionLevel, CommandKind::SetNoiseReductionLevel),
    level(civ::LevelSub::RfPower, EventKind::RfPower, CommandKind::SetRfPower),
    level(civ::LevelSub::MicGain, EventKind::MicGain, CommandKind::SetMicGain),
    level(civ::LevelSub::CompLevel, EventKind::CompLevel, CommandKind::SetCompLevel),
    level(civ::LevelSub::NoiseBlankerLevel, EventKind::NoiseBlankerLevel, CommandKind::SetNoiseBlankerLevel),
    level(civ::LevelSub::MonitorLevel, EventKind::MonitorLevel, CommandKind::SetMonitorLevel),
    meter(civ::MeterSub::SquelchStatus, Wire::Flag),
    meter(civ::MeterSub::S, Wire::Level),
    meter(civ::MeterSub::Po, Wire::Level),
    meter(civ::MeterSub::Swr, Wire::Level),
    meter(civ::MeterSub::Alc, Wire::Level),
    meter(civ::MeterSub::Comp, Wire::Level),
    function(civ::FunctionSub::Preamp, EventKind::Preamp, Wire::Byte, CommandKind::SetPreamp, 0, 2),
    function(civ::FunctionSub::Agc, EventKind::Agc, Wire::Byte, CommandKind::SetAgc, 1, 3),
    function(civ::FunctionSub::NoiseBlanker, EventKind::NoiseBlanker, Wire::Flag, CommandKind::SetNoiseBlanker),
    function(civ::FunctionSub::NoiseReduction, EventKind::NoiseReduction, Wire::Flag,
             CommandKind::SetNoiseReduction),
    {{byte(Cmd::Attenuator)}, 1, EventKind::Attenuator, 0, Wire::Attenuator, CommandKind::SetAttenuator},
    {{byte(Cmd::Transmit), byte(civ::TransmitSub::Tuner)}, 2, EventKind::Tuner, 0, Wire::Flag,
     CommandKind::SetTuner},
    usb_level(EventKind::UsbRxLevel, CommandKind::SetUsbRxLevel),
    usb_level(EventKind::UsbTxLevel, CommandKind::SetUsbTxLevel),
}};
// A short table would leave empty entries, whose empty key names every request.
static_assert(
    [] {
        for (const auto& item : kItems)
            if (item.key_len == 0) return false;
        return true;
    }(),
    "kBridgeItemCount does not match the table");


// The request bytes that name `item` on this model; nothing for a USB audio
// level whose menu number the model table does not know.
std::optional<std::array<uint8_t, 4>> key_of(const Item& item, RadioModel model) {
    if (!item.usb_level) return item.key;
    const ModelInfo& info = model_info(model);
    const auto number = *item.usb_level == EventKind::UsbRxLevel ? info.usb_rx_level_item : info.usb_tx_level_item;
    if (!number) return std::nullopt;
    auto key = item.key;
    key[2] = number->high;
    key[3] = number->low;
    return key;
}

bool is_bcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

bool all_bcd(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes)
        if (!is_bcd(b)) return false;
    return true;
}

bool valid_filter(uint8_t f) { return f >= 1 && f <= 3; }

// Only the plain on/off data mode exists on Velmora's side (D1).
std::optional<bool> data_flag(uint8_t b) {
    if (b == civ::kOff) return false;
    if (b == civ::kOn) return true;
    return std::nullopt;
}

std::vector<uint8_t> encode(Wire wire, uint8_t value) {
    switch (wire) {
        case Wire::Level: {
            const auto l = civ::encode_level(value);
            return {l[0], l[1]};
        }
        case Wire::Byte: return {value};
        case Wire::Flag: return {value != 0 ? civ::kOn : civ::kOff};
        case Wire::Attenuator: return {value != 0 ? civ::kAttenuatorOn : civ::kOff};
    }
    return {};
}

// The value of a set, or nothing when the bytes are not a valid value.
std::optional<uint8_t> decode(const Item& item, std::span<const uint8_t> value) {
    if (value.size() != (item.wire == Wire::Level ? 2u : 1u)) return std::nullopt;
    switch (item.wire) {
        case Wire::Level: {
            if (value[0] > 2 || !is_bcd(value[1])) return std::nullopt;
            const unsigned v = value[0] * 100u + (value[1] >> 4) * 10u + (value[1] & 0x0F);
            if (v > 255) return std::nullopt;
            return static_cast<uint8_t>(v);
        }
        case Wire::Byte:
            if (value[0] < item.min || value[0] > item.max) return std::nullopt;
            return value[0];
        case Wire::Flag:
            if (value[0] != civ::kOff && value[0] != civ::kOn) return std::nullopt;
            return value[0];
        case Wire::Attenuator:
            if (value[0] != civ::kOff && value[0] != civ::kAttenuatorOn) return std::nullopt;
            return static_cast<uint8_t>(value[0] == civ::kAttenuatorOn ? 1 : 0);
    }
    return std::nullopt;
}

RadioCommand command_for(const Item& item, uint8_t value) {
    if (item.wire == Wire::Flag || item.wire == Wire::Attenuator) return RadioCommand::with_flag(*item.set, value != 0);
    return RadioCommand::with_value(*item.set, value);
}

// Raised like the link thread; no core pinning: the bridge wakes only for a
// request or the link's news and needs no core of its own.
void raise_bridge_priority() {
    platform::name_current_thread("bridge");
    platform::write_thread_note(platform::raise_current_thread_priority());
}

}  // namespace

// ---------------------------------------------------------------- protocol

CatBridge::CatBridge(RadioModel model, Sender<RadioCommand> commands, Clock clock)
    : model_(model),
      address_(model_info(model).address),
      commands_(std::move(commands)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void CatBridge::apply(const RadioEvent& event) {
    const auto now = clock_();
    switch (event.kind) {
        case EventKind::Frequency: cache_.current().frequency.report(event.value, now, event.unsolicited); return;
        case EventKind::Mode:
            cache_.current().mode.report({event.mode, event.filter, event.on}, now, event.unsolicited);
            return;
        case EventKind::ActiveVfo: {
            if (now < cache_.selected.held_until) return;
            const Vfo reported = event.on ? Vfo::B : Vfo::A;
            if (!cache_.selected.value) {
                // The reports taken so far were of this VFO.
                auto& v = cache_.vfo[static_cast<size_t>(reported)];
                if (cache_.unplaced.frequency.value) v.frequency = cache_.unplaced.frequency;
                if (cache_.unplaced.mode.value) v.mode = cache_.unplaced.mode;
                cache_.unplaced = {};
            }
            cache_.selected.report(reported, now);
            return;
        }
        case EventKind::LinkError: link_ended(); return;
        default: break;
    }
    for (size_t i = 0; i < kItems.size(); ++i) {
        const auto& item = kItems[i];
        if (item.event != event.kind || (event.kind == EventKind::Meter && event.sub != item.meter_sub)) continue;
        uint8_t v = 0;
        if (item.wire == Wire::Flag || item.wire == Wire::Attenuator)
            v = event.kind == EventKind::Meter ? uint8_t(event.value != 0) : uint8_t(event.on);
        else
            v = static_cast<uint8_t>(event.value > 255 ? 255 : event.value);
        cache_.items[i].report(v, now);
        return;
    }
}

std::optional<std::vector<uint8_t>> CatBridge::answer(std::span<const uint8_t> frame) {
    if (frame.size() < civ::kMinFrameLength || frame[civ::kOffsetTo] != address_ ||
        frame[civ::kOffsetFrom] != civ::kControllerAddress)
        return std::nullopt;
    // The command and everything after it, up to the FD.
    const auto payload = frame.subspan(civ::kOffsetCommand, frame.size() - civ::kOffsetCommand - 1);
    if (!link_alive_) return ng();

    const uint8_t cmd = payload[0];
    const auto data = payload.subspan(1);
    switch (cmd) {
        case byte(Cmd::ReadFrequency):
        case byte(Cmd::SetFrequency): return frequency_request(cmd, std::nullopt, data);
        case byte(Cmd::ReadMode):
        case byte(Cmd::SetMode): return mode_request(cmd, data);
        case byte(Cmd::Vfo): return vfo_request(data);
        case civ_bridge::kVfoFrequency:
            if (data.empty()) return ng();
            return frequency_request(cmd, data[0], data.subspan(1));
        case civ_bridge::kVfoMode: return vfo_mode_request(data);
        case civ_bridge::kReadId: {
            if (data.size() != 1 || data[0] != civ_bridge::kReadIdSub) return ng();
            const uint8_t body[] = {cmd, civ_bridge::kReadIdSub, address_};
            return reply(body);
        }
        case byte(Cmd::Extended):
            if (!data.empty() && data[0] == byte(civ::ExtendedSub::DataMode)) return data_mode_request(data.subspan(1));
            break;
        default: break;
    }
    if (auto a = item_request(payload)) return a;
    return ng();
}

// While the radio changes VFOs, a poll may read either one and the link
// reports it as "the selected VFO": none of those reports is believed.
void CatBridge::hold_vfos(BridgeTime now, std::chrono::milliseconds hold_for) {
    cache_.selected.hold(now, hold_for);
    for (auto* v : {&cache_.vfo[0], &cache_.vfo[1], &cache_.unplaced}) {
        v->frequency.hold(now, hold_for);
        v->mode.hold(now, hold_for);
    }
}

std::vector<uint8_t> CatBridge::frequency_request(uint8_t cmd, std::optional<uint8_t> vfo,
                                                  std::span<const uint8_t> data) {
    if (vfo && *vfo != civ_bridge::kSelectedVfo && *vfo != civ_bridge::kUnselectedVfo) return ng();
    const bool other = vfo == civ_bridge::kUnselectedVfo;
    VfoCache* target = other ? cache_.other() : &cache_.current();
    const bool read = cmd == byte(Cmd::ReadFrequency) || (cmd == civ_bridge::kVfoFrequency && data.empty());
    if (read) {
        if (!data.empty() || !target || !target->frequency.value) return ng();
        std::vector<uint8_t> body{cmd};
        if (vfo) body.push_back(*vfo);
        const auto bcd = civ::encode_frequency(*target->frequency.value);
        body.insert(body.end(), bcd.begin(), bcd.end());
        return reply(body);
    }
    if (data.size() != 5 || !all_bcd(data) || !target) return ng();
    const uint64_t hz = civ::decode_frequency(data);
    const auto& m = model_info(model_);
    if (hz < m.min_hz || hz > m.max_hz) return ng();
    const auto now = clock_();
    if (other) {
        if (!queue_for_other_vfo(unselected_frequency_commands(model_, *cache_.selected.value, hz), now)) return ng();
    } else if (!queue({RadioCommand::set_frequency(hz)})) {
        return ng();
    }
    target->frequency.set(hz, now);
    return ok();
}

std::vector<uint8_t> CatBridge::mode_request(uint8_t cmd, std::span<const uint8_t> data) {
    if (cmd == byte(Cmd::ReadMode)) {
        const auto& mode = cache_.current().mode.value;
        if (!data.empty() || !mode) return ng();
        // Mode and filter only, as the radio answers: programs refuse a
        // third byte here. The data flag is read with 1A 06 or 26 00.
        const uint8_t body[] = {cmd, mode_code(mode->mode), mode->filter};
        return reply(body);
    }
    // 06 <mode> [<filter>]; without a filter the radio takes FIL1. The radio
    // leaves data mode.
    if (data.empty() || data.size() > 2) return ng();
    const auto mode = mode_from_code(data[0]);
    const uint8_t filter = data.size() == 2 ? data[1] : 1;
    if (!mode || !valid_filter(filter)) return ng();
    if (!queue({RadioCommand::set_mode(*mode, filter)})) return ng();
    cache_.current().mode.set({*mode, filter, false}, clock_());
    return ok();
}

std::vector<uint8_t> CatBridge::vfo_mode_request(std::span<const uint8_t> data) {
    if (data.empty() || (data[0] != civ_bridge::kSelectedVfo && data[0] != civ_bridge::kUnselectedVfo)) return ng();
    const uint8_t which = data[0];
    const bool other = which == civ_bridge::kUnselectedVfo;
    VfoCache* target = other ? cache_.other() : &cache_.current();
    data = data.subspan(1);
    if (data.empty()) {
        if (!target || !target->mode.value) return ng();
        const auto& m = *target->mode.value;
        const uint8_t body[] = {civ_bridge::kVfoMode, which, mode_code(m.mode), m.data ? civ::kOn : civ::kOff,
                                m.filter};
        return reply(body);
    }
    // 26 0x <mode> [<data> [<filter>]]
    if (data.size() > 3 || !target) return ng();
    const auto mode = mode_from_code(data[0]);
    const auto data_mode = data.size() >= 2 ? data_flag(data[1]) : std::optional<bool>(false);
    const uint8_t filter = data.size() == 3 ? data[2] : 1;
    if (!mode || !data_mode || !valid_filter(filter)) return ng();
    // Data mode exists in the voice modes only.
    if (*data_mode && !civ::mode_code_carries_data(mode_code(*mode))) return ng();
    const auto now = clock_();
    if (other) {
        if (!queue_for_other_vfo(
                unselected_mode_commands(model_, *cache_.selected.value, *mode, filter, *data_mode), now))
            return ng();
    } else {
        std::vector<RadioCommand> commands{RadioCommand::set_mode(*mode, filter)};
        if (data.size() >= 2) commands.push_back(RadioCommand::with_flag(CommandKind::SetDataMode, *data_mode));
        if (!queue(commands)) return ng();
    }
    target->mode.set({*mode, filter, *data_mode}, now);
    return ok();
}

std::vector<uint8_t> CatBridge::data_mode_request(std::span<const uint8_t> data) {
    const uint8_t sub = byte(civ::ExtendedSub::DataMode);
    auto& mode = cache_.current().mode;
    if (data.empty()) {
        if (!mode.value) return ng();
        const bool on = mode.value->data;
        const uint8_t body[] = {byte(Cmd::Extended), sub, on ? civ::kOn : civ::kOff,
                                on ? mode.value->filter : civ::kOff};
        return reply(body);
    }
    // 1A 06 <data> [<filter>]. The link repeats the filter of the last mode
    // it set, which is what programs send here.
    if (data.size() > 2) return ng();
    const auto on = data_flag(data[0]);
    if (!on) return ng();
    if (data.size() == 2 && data[1] > 3) return ng();
    if (!queue({RadioCommand::with_flag(CommandKind::SetDataMode, *on)})) return ng();
    if (mode.value) {
        ModeState next = *mode.value;
        next.data = *on && civ::mode_code_carries_data(mode_code(next.mode));
        mode.set(next, clock_());
    }
    return ok();
}

// 07: read the selection, select A or B, exchange them, copy the selected
// one to the other, each through the link's own VFO commands.
std::vector<uint8_t> CatBridge::vfo_request(std::span<const uint8_t> data) {
    if (data.empty()) {
        if (!cache_.selected.value) return ng();
        const uint8_t body[] = {byte(Cmd::Vfo), *cache_.selected.value == Vfo::B ? civ::kVfoB : civ::kVfoA};
        return reply(body);
    }
    if (data.size() != 1) return ng();
    const auto now = clock_();
    switch (data[0]) {
        case civ::kVfoA:
        case civ::kVfoB: {
            const Vfo next = data[0] == civ::kVfoB ? Vfo::B : Vfo::A;
            if (!queue({RadioCommand::select_vfo(next)})) return ng();
            // Without a known selection there is no telling which VFO the
            // reports so far belonged to.
            if (!cache_.selected.value) cache_.unplaced = {};
            hold_vfos(now);
            cache_.selected.set(next, now);
            return ok();
        }
        case civ::kVfoExchange:
            if (!queue({RadioCommand::plain(CommandKind::SwapVfo)})) return ng();
            std::swap(cache_.vfo[0], cache_.vfo[1]);
            cache_.unplaced = {};  // now the other, unknown, VFO's
            hold_vfos(now);
            return ok();
        case civ::kVfoEqualize:
            if (!queue({RadioCommand::plain(CommandKind::EqualizeVfo)})) return ng();
            hold_vfos(now);
            if (auto* other = cache_.other()) {
                const VfoCache& selected = cache_.current();
                if (selected.frequency.value) other->frequency.set(*selected.frequency.value, now);
                if (selected.mode.value) other->mode.set(*selected.mode.value, now);
            }
            return ok();
        default: return ng();
    }
}

std::optional<std::vector<uint8_t>> CatBridge::item_request(std::span<const uint8_t> payload) {
    for (size_t i = 0; i < kItems.size(); ++i) {
        const auto& item = kItems[i];
        const auto key = key_of(item, model_);
        if (!key || payload.size() < item.key_len ||
            !std::equal(payload.begin(), payload.begin() + item.key_len, key->begin()))
            continue;
        const auto value = payload.subspan(item.key_len);
        auto& known = cache_.items[i];
        if (value.empty()) {
            if (!known.value) return ng();  // the radio has not said yet
            std::vector<uint8_t> body(payload.begin(), payload.end());
            const auto v = encode(item.wire, *known.value);
            body.insert(body.end(), v.begin(), v.end());
            return reply(body);
        }
        if (!item.set) return ng();
        const auto v = decode(item, value);
        if (!v) return ng();
        if (!queue({command_for(item, *v)})) return ng();
        known.set(*v, clock_());
        return ok();
    }
    return std::nullopt;
}

std::vector<uint8_t> CatBridge::reply(std::span<const uint8_t> payload) const {
    return civ::build_frame_between(civ::kControllerAddress, address_, static_cast<Cmd>(payload[0]), std::nullopt,
                                    payload.subspan(1));
}

std::vector<uint8_t> CatBridge::ok() const {
    const uint8_t body[] = {byte(Cmd::Ok)};
    return reply(body);
}

std::vector<uint8_t> CatBridge::ng() const {
    const uint8_t body[] = {byte(Cmd::Ng)};
    return reply(body);
}

bool CatBridge::queue_for_other_vfo(const std::vector<RadioCommand>& commands, BridgeTime now) {
    if (!queue(commands)) return false;
    // Selected for the change (a model without 25 / 26): while the radio is
    // on the other VFO its reports are of that one.
    if (commands.size() > 1) hold_vfos(now);
    return true;
}

bool CatBridge::queue(std::initializer_list<RadioCommand> commands) {
    return queue(std::vector<RadioCommand>(commands));
}

bool CatBridge::queue(const std::vector<RadioCommand>& commands) {
    for (const auto& c : commands) {
        // The link has ended: nothing will ever reach the radio.
        if (!commands_.send(c)) {
            link_ended();
            return false;
        }
        own_.push_back(c);
    }
    return true;
}

void CatBridge::carried_out(const RadioCommand& command) {
    const auto now = clock_();
    const bool own = !own_.empty() && own_.front() == command;
    if (!own) {
        take(command, now);  // the operator's, through Velmora
        return;
    }
    own_.pop_front();
    // Already in the cache since it was acknowledged. Taking it again now
    // would move "the selected VFO" back to where it was when the command
    // was queued, while later ones are already answered for. From here on,
    // only polls written before it can still bring an older value: they are
    // held off for the settle time.
    using K = CommandKind;
    switch (command.kind) {
        case K::SelectVfo:
        case K::SwapVfo:
        case K::EqualizeVfo:
        case K::SetFrequency:
        case K::SetMode:
        case K::SetDataMode: hold_vfos(now, bridge_timing::kSettle); return;
        case K::SetUnselectedFrequency:
            if (auto* other = cache_.other()) other->frequency.hold(now, bridge_timing::kSettle);
            return;
        case K::SetUnselectedMode:
            if (auto* other = cache_.other()) other->mode.hold(now, bridge_timing::kSettle);
            return;
        default: break;
    }
    for (size_t i = 0; i < kItems.size(); ++i)
        if (kItems[i].set == command.kind) cache_.items[i].hold(now, bridge_timing::kSettle);
}

void CatBridge::take(const RadioCommand& c, BridgeTime now) {
    using K = CommandKind;
    using bridge_timing::kSettle;
    switch (c.kind) {
        case K::SelectVfo: {
            if (!cache_.selected.value) cache_.unplaced = {};
            hold_vfos(now, kSettle);
            cache_.selected.set(c.on ? Vfo::B : Vfo::A, now, kSettle);
            return;
        }
        case K::SwapVfo:
            std::swap(cache_.vfo[0], cache_.vfo[1]);
            cache_.unplaced = {};
            hold_vfos(now, kSettle);
            return;
        case K::EqualizeVfo:
            hold_vfos(now, kSettle);
            if (auto* other = cache_.other()) {
                const VfoCache& selected = cache_.current();
                if (selected.frequency.value) other->frequency.set(*selected.frequency.value, now, kSettle);
                if (selected.mode.value) other->mode.set(*selected.mode.value, now, kSettle);
            }
            return;
        case K::SetFrequency: cache_.current().frequency.set(c.value, now, kSettle); return;
        case K::SetUnselectedFrequency:
            if (auto* other = cache_.other()) other->frequency.set(c.value, now, kSettle);
            return;
        case K::SetUnselectedMode:
            if (auto* other = cache_.other()) other->mode.set({c.mode, c.filter, c.on}, now, kSettle);
            return;
        case K::SetMode: cache_.current().mode.set({c.mode, c.filter, false}, now, kSettle); return;
        case K::SetDataMode: {
            auto& mode = cache_.current().mode;
            if (!mode.value) return;
            ModeState next = *mode.value;
            next.data = c.on && civ::mode_code_carries_data(mode_code(next.mode));
            mode.set(next, now, kSettle);
            return;
        }
        default: break;
    }
    for (size_t i = 0; i < kItems.size(); ++i) {
        const auto& item = kItems[i];
        if (item.set != c.kind) continue;
        const bool flag = item.wire == Wire::Flag || item.wire == Wire::Attenuator;
        cache_.items[i].set(flag ? uint8_t(c.on) : static_cast<uint8_t>(std::min<uint64_t>(c.value, 255)),
                              now, kSettle);
        return;
    }
}

// ---------------------------------------------------------------- thread

CatBridgeSession::CatBridgeSession(BridgeInputs inputs)
    : port_(std::move(inputs.port)),
      reopen_(std::move(inputs.reopen)),
      mirror_(std::move(inputs.mirror)),
      stop_(std::move(inputs.stop)),
      bridge_(inputs.model, std::move(inputs.commands)) {
    if (wake_.valid()) mirror_.set_wakeup([wake = &wake_] { wake->signal(); });
    // Requests written while no bridge ran were meant for nobody: answered
    // now, they would reach a program that has long given up on them (or
    // that is already waiting for the answer to a later one).
    (void)port_->discard_input();
}

bool CatBridgeSession::pass() {
    // News queued before the session hooked the mirror signalled nothing.
    take_news();
    const auto now = std::chrono::steady_clock::now();
    if (!port_ && !reopen_port(now)) return false;

    const auto timeout = until_next_deadline(now);
    std::optional<platform::SerialRead> got;
    if (port_) got = port_->read_or_wake(scratch_, timeout, &wake_);
    else platform::wait_for_wake(&wake_, timeout);
    ++waits_;

    // Whatever the link reported while the request was on its way is older
    // than the request: taken before it is answered.
    take_news();
    if (got && got->is_ok()) {
        frames_.append(std::span(scratch_).first(got->value()));
        answer_frames();
    } else if (got) {
        if (!reopen_) return false;
        port_failed(got->error(), std::chrono::steady_clock::now());
    }
    return !stop_->load();
}

void CatBridgeSession::take_news() {
    // In the order the link saw them.
    while (auto news = mirror_.try_recv()) {
        if (const auto* event = std::get_if<RadioEvent>(&*news)) bridge_.apply(*event);
        else bridge_.carried_out(std::get<RadioCommand>(*news));
    }
    // The link drops its end of the mirror when its thread ends.
    if (bridge_.link_alive() && mirror_.disconnected()) bridge_.link_ended();
}

void CatBridgeSession::answer_frames() {
    while (auto frame = frames_.next_frame()) {
        // Write failures are ignored: the other program asks again.
        if (auto a = bridge_.answer(*frame)) (void)port_->write_all(*a);
    }
}

// Seen under load with a socat pair: one failed read, and a bridge that
// ended there left the other program talking to nobody while Velmora went on
// polling the radio.
void CatBridgeSession::port_failed(const platform::SerialError& error, TimePoint now) {
    std::cerr << kProxyReadErrorPrefix << error.text << kProxyReopening << std::endl;
    port_.reset();
    frames_ = civ::FrameReassembler();  // half a frame from before the error
    // At once, unless the port that failed was itself just opened again: a
    // port that opens and fails every read would otherwise be opened and
    // said failed in a loop.
    next_reopen_.reset();
    if (reopened_at_ && now - *reopened_at_ < bridge_timing::kReopenInterval)
        next_reopen_ = *reopened_at_ + bridge_timing::kReopenInterval;
    reopen_port(now);
}

bool CatBridgeSession::reopen_port(TimePoint now) {
    if (!reopen_) return false;
    if (next_reopen_ && now < *next_reopen_) return true;
    auto opened = reopen_();
    if (opened.is_ok()) {
        port_ = std::move(opened.value());
        next_reopen_.reset();
        reopened_at_ = now;
    } else {
        next_reopen_ = now + bridge_timing::kReopenInterval;
    }
    return true;
}

// The earliest instant at which the bridge has something to do without being
// woken: the next try to open the port, the next look at the stop flag.
// The holds of the cache need no wake-up: they are looked at when a report
// or a request comes.
std::chrono::microseconds CatBridgeSession::until_next_deadline(TimePoint now) const {
    using namespace bridge_timing;
    auto next = now + (bridge_.link_alive() ? kStopLook : kStopLookLinkGone);
    if (!port_ && next_reopen_) next = std::min(next, *next_reopen_);
    if (!wake_.valid()) next = std::min(next, now + kWaitWithoutWakeUp);
    return std::max(std::chrono::microseconds{0}, std::chrono::ceil<std::chrono::microseconds>(next - now));
}

void start_cat_bridge(BridgeInputs inputs) {
    // Made here, on the caller's thread: the port is cleared of stale input
    // before the starter returns.
    auto session = std::make_unique<CatBridgeSession>(std::move(inputs));
    std::thread([session = std::move(session)] {
        raise_bridge_priority();
        session->run();
    }).detach();
}

}  // namespace velmora
