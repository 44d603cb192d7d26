#include "comm/cat_bridge.hpp"

#include <algorithm>
#include <iostream>
#include <thread>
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
    std::optional<uint8_t> initial{};  // known before any report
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
    return {{byte(Cmd::Extended), byte(civ::ExtendedSub::Menu)}, 4, e, 0, Wire::Level, c, 0, 255, std::nullopt, e};
}

// Frequency and mode, which have several request forms, are handled apart.
//
// VFO selection (07 00/01/B0/A0) is answered but never carried out: station
// programs find the selected VFO by changing a frequency and reading it
// back, and since the cache only moves when the link next polls the radio,
// that probe would conclude "the other VFO" and select it for real. Power
// (18) and the scope (27) belong to Velmora's own connection control.
constexpr std::array<Item, kBridgeItemCount> kItems{{
    {{byte(Cmd::Transmit), byte(civ::TransmitSub::Ptt)}, 2, EventKind::Transmitting, 0, Wire::Flag,
     CommandKind::SetPtt, 0, 255, uint8_t{0}},
    {{byte(Cmd::Split)}, 1, EventKind::Split, 0, Wire::Flag, CommandKind::SetSplit, 0, 255, uint8_t{0}},
    {{byte(Cmd::Vfo)}, 1, EventKind::ActiveVfo, 0, Wire::Flag, std::nullopt, 0, 255, uint8_t{civ::kVfoA}},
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

// Windows' THREAD_PRIORITY_HIGHEST, like the link thread; no core pinning:
// the bridge answers at a 10 ms pace and needs no core of its own.
void raise_bridge_priority() {
    if (auto s = platform::raise_current_thread_priority(); s.is_ok())
        std::cout << "Windows Priority: Priorite du thread elevee en HIGHEST." << std::endl;
    else
        std::cerr << "Windows Priority: Echec de l'elevation HIGHEST. Erreur: " << s.error() << std::endl;
}

}  // namespace

// ---------------------------------------------------------------- protocol

CatBridge::CatBridge(RadioModel model, Sender<RadioCommand> commands)
    : model_(model), address_(model_info(model).address), commands_(std::move(commands)) {
    for (size_t i = 0; i < kItems.size(); ++i) cache_.items[i] = kItems[i].initial;
}

void CatBridge::apply(const RadioEvent& event) {
    switch (event.kind) {
        case EventKind::Frequency:
            cache_.frequency = event.value;
            cache_.frequency_bcd = civ::encode_frequency(event.value);
            return;
        case EventKind::Mode:
            cache_.mode = event.mode;
            cache_.filter = event.filter;
            cache_.data_mode = event.on;
            return;
        case EventKind::LinkError: link_ended(); return;
        default: break;
    }
    for (size_t i = 0; i < kItems.size(); ++i) {
        const auto& item = kItems[i];
        if (item.event != event.kind || (event.kind == EventKind::Meter && event.sub != item.meter_sub)) continue;
        if (item.wire == Wire::Flag || item.wire == Wire::Attenuator)
            cache_.items[i] = event.kind == EventKind::Meter ? uint8_t(event.value != 0) : uint8_t(event.on);
        else
            cache_.items[i] = static_cast<uint8_t>(event.value > 255 ? 255 : event.value);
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

std::vector<uint8_t> CatBridge::frequency_request(uint8_t cmd, std::optional<uint8_t> vfo,
                                                  std::span<const uint8_t> data) {
    // Only the selected VFO: the link never reports the other one, and
    // exchanges and copies change it without a word.
    if (vfo && *vfo != civ_bridge::kSelectedVfo) return ng();
    const bool read = cmd == byte(Cmd::ReadFrequency) || (cmd == civ_bridge::kVfoFrequency && data.empty());
    if (read) {
        if (!data.empty()) return ng();
        std::vector<uint8_t> body{cmd};
        if (vfo) body.push_back(*vfo);
        body.insert(body.end(), cache_.frequency_bcd.begin(), cache_.frequency_bcd.end());
        return reply(body);
    }
    if (data.size() != 5 || !all_bcd(data)) return ng();
    const uint64_t hz = civ::decode_frequency(data);
    const auto& m = model_info(model_);
    if (hz < m.min_hz || hz > m.max_hz) return ng();
    return queue({RadioCommand::set_frequency(hz)});
}

std::vector<uint8_t> CatBridge::mode_request(uint8_t cmd, std::span<const uint8_t> data) {
    if (cmd == byte(Cmd::ReadMode)) {
        if (!data.empty()) return ng();
        // Mode and filter only, as the radio answers: programs refuse a
        // third byte here. The data flag is read with 1A 06 or 26 00.
        const uint8_t body[] = {cmd, mode_code(cache_.mode), cache_.filter};
        return reply(body);
    }
    // 06 <mode> [<filter>]; without a filter the radio takes FIL1.
    if (data.empty() || data.size() > 2) return ng();
    const auto mode = mode_from_code(data[0]);
    const uint8_t filter = data.size() == 2 ? data[1] : 1;
    if (!mode || !valid_filter(filter)) return ng();
    return queue({RadioCommand::set_mode(*mode, filter)});
}

std::vector<uint8_t> CatBridge::vfo_mode_request(std::span<const uint8_t> data) {
    if (data.empty() || data[0] != civ_bridge::kSelectedVfo) return ng();
    data = data.subspan(1);
    if (data.empty()) {
        const uint8_t body[] = {civ_bridge::kVfoMode, civ_bridge::kSelectedVfo, mode_code(cache_.mode),
                                cache_.data_mode ? civ::kOn : civ::kOff, cache_.filter};
        return reply(body);
    }
    // 26 00 <mode> [<data> [<filter>]]
    if (data.size() > 3) return ng();
    const auto mode = mode_from_code(data[0]);
    const auto data_mode = data.size() >= 2 ? data_flag(data[1]) : std::optional<bool>(false);
    const uint8_t filter = data.size() == 3 ? data[2] : 1;
    if (!mode || !data_mode || !valid_filter(filter)) return ng();
    if (data.size() == 1) return queue({RadioCommand::set_mode(*mode, filter)});
    return queue(
        {RadioCommand::set_mode(*mode, filter), RadioCommand::with_flag(CommandKind::SetDataMode, *data_mode)});
}

std::vector<uint8_t> CatBridge::data_mode_request(std::span<const uint8_t> data) {
    const uint8_t sub = byte(civ::ExtendedSub::DataMode);
    if (data.empty()) {
        const uint8_t body[] = {byte(Cmd::Extended), sub, cache_.data_mode ? civ::kOn : civ::kOff,
                                cache_.data_mode ? cache_.filter : civ::kOff};
        return reply(body);
    }
    // 1A 06 <data> [<filter>]. The link repeats the filter of the last mode
    // it set, which is what programs send here.
    if (data.size() > 2) return ng();
    const auto on = data_flag(data[0]);
    if (!on) return ng();
    if (data.size() == 2 && data[1] > 3) return ng();
    return queue({RadioCommand::with_flag(CommandKind::SetDataMode, *on)});
}

std::optional<std::vector<uint8_t>> CatBridge::item_request(std::span<const uint8_t> payload) {
    for (size_t i = 0; i < kItems.size(); ++i) {
        const auto& item = kItems[i];
        const auto key = key_of(item, model_);
        if (!key || payload.size() < item.key_len ||
            !std::equal(payload.begin(), payload.begin() + item.key_len, key->begin()))
            continue;
        const auto value = payload.subspan(item.key_len);
        if (value.empty()) {
            if (!cache_.items[i]) return ng();  // the radio has not said yet
            std::vector<uint8_t> body(payload.begin(), payload.end());
            const auto v = encode(item.wire, *cache_.items[i]);
            body.insert(body.end(), v.begin(), v.end());
            return reply(body);
        }
        if (!item.set) return ng();
        const auto v = decode(item, value);
        if (!v) return ng();
        return queue({command_for(item, *v)});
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

std::vector<uint8_t> CatBridge::queue(std::initializer_list<RadioCommand> commands) {
    for (const auto& c : commands) {
        // The link has ended: nothing will ever reach the radio.
        if (!commands_.send(c)) {
            link_ended();
            return ng();
        }
    }
    return ok();
}

// ---------------------------------------------------------------- thread

CatBridgeSession::CatBridgeSession(BridgeInputs inputs)
    : port_(std::move(inputs.port)),
      mirror_(std::move(inputs.mirror)),
      stop_(std::move(inputs.stop)),
      bridge_(inputs.model, std::move(inputs.commands)) {}

bool CatBridgeSession::pass() {
    while (auto event = mirror_.try_recv()) bridge_.apply(*event);
    // The link drops its end of the mirror when its thread ends.
    if (bridge_.link_alive() && mirror_.disconnected()) bridge_.link_ended();

    platform::SerialError error;
    auto got = port_->read(scratch_, bridge_timing::kReadTimeout, &error);
    if (got.is_ok()) {
        frames_.append(std::span(scratch_).first(got.value()));
        while (auto frame = frames_.next_frame()) {
            // Write failures are ignored: the other program asks again.
            if (auto a = bridge_.answer(*frame)) (void)port_->write_all(*a);
        }
    } else if (error.kind != platform::SerialErrorKind::Timeout) {
        return false;
    }

    std::this_thread::sleep_for(bridge_timing::kPassSleep);
    return !stop_->load();
}

void start_cat_bridge(BridgeInputs inputs) {
    std::thread([inputs = std::move(inputs)]() mutable {
        raise_bridge_priority();
        CatBridgeSession session(std::move(inputs));
        session.run();
    }).detach();
}

}  // namespace velmora
