#include "comm/civ.hpp"

#include <algorithm>
#include <cstring>

namespace velmora::civ {

namespace {

constexpr size_t kNotFound = static_cast<size_t>(-1);

uint32_t bcd_pair(uint8_t b) { return static_cast<uint32_t>(b >> 4) * 10 + (b & 0x0F); }

uint8_t to_bcd(uint32_t two_digits) { return static_cast<uint8_t>(((two_digits / 10) << 4) | (two_digits % 10)); }

// Least significant byte first, as frequencies and spans travel.
uint64_t decode_bcd_lsb_first(std::span<const uint8_t> bytes) {
    uint64_t value = 0;
    uint64_t scale = 1;
    for (uint8_t b : bytes) {
        value += bcd_pair(b) * scale;
        scale *= 100;
    }
    return value;
}

// First position of an FE FE pair at or after `from`.
size_t find_pair(std::span<const uint8_t> v, size_t from) {
    while (from + 1 < v.size()) {
        const void* hit = std::memchr(v.data() + from, kPreamble, v.size() - from - 1);
        if (hit == nullptr) return kNotFound;
        const size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - v.data());
        if (v[p + 1] == kPreamble) return p;
        from = p + 2;  // v[p + 1] is not FE, so no pair can start there either
    }
    return kNotFound;
}

size_t find_end(std::span<const uint8_t> v, size_t from) {
    if (from >= v.size()) return kNotFound;
    const void* hit = std::memchr(v.data() + from, kEndOfMessage, v.size() - from);
    return hit == nullptr ? kNotFound : static_cast<size_t>(static_cast<const uint8_t*>(hit) - v.data());
}

RadioEvent level_event(EventKind kind, uint8_t value) { return RadioEvent::with_value(kind, value); }

std::optional<EventKind> level_kind(uint8_t sub) {
    switch (static_cast<LevelSub>(sub)) {
        case LevelSub::AfGain: return EventKind::AfGain;
        case LevelSub::RfGain: return EventKind::RfGain;
        case LevelSub::Squelch: return EventKind::Squelch;
        case LevelSub::NoiseReductionLevel: return EventKind::NoiseReductionLevel;
        case LevelSub::RfPower: return EventKind::RfPower;
        case LevelSub::MicGain: return EventKind::MicGain;
        case LevelSub::CompLevel: return EventKind::CompLevel;
        case LevelSub::NoiseBlankerLevel: return EventKind::NoiseBlankerLevel;
        case LevelSub::MonitorLevel: return EventKind::MonitorLevel;
    }
    return std::nullopt;
}

// The BCD value between the byte at `first` and the FD.
uint8_t value_from(std::span<const uint8_t> frame, size_t first) {
    return decode_bcd(frame.subspan(first, frame.size() - 1 - first));
}

std::optional<RadioEvent> parse_frequency(std::span<const uint8_t> f, const ParserState& state) {
    if (f.size() < 11) return std::nullopt;
    const uint64_t hz = decode_frequency(f.subspan(5, 5));
    const ModelInfo& info = model_info(state.model);
    if (hz < info.min_hz || hz > info.max_hz) return std::nullopt;
    return RadioEvent::with_value(EventKind::Frequency, hz);
}

std::optional<RadioEvent> parse_mode(std::span<const uint8_t> f, ParserState& state) {
    if (f.size() < 8) return std::nullopt;
    // Entering CW or RTTY ends data mode on the radio, whether or not the
    // mode is one Velmora shows.
    if (!mode_code_carries_data(f[5])) state.data_mode = false;
    const auto mode = mode_from_code(f[5]);
    if (!mode) return std::nullopt;
    // Most radios send mode and filter only; the data flag then is the last
    // one known (set by Velmora or read with 1A 06).
    const bool data = f.size() == 8 ? state.data_mode : f[6] == kOn && mode_code_carries_data(f[5]);
    const uint8_t filter = f.size() == 8 ? f[6] : f[7];
    state.data_mode = data;
    state.mode = mode;
    state.filter = filter;
    return RadioEvent::mode_event(*mode, filter, data);
}

// 1A 06 <data> <filter>: the data flag of the current mode. Passed on as the
// whole mode, so that the flag lands on the VFO the mode belongs to.
std::optional<RadioEvent> parse_data_mode(std::span<const uint8_t> f, ParserState& state) {
    if (f.size() < 9) return std::nullopt;
    bool on = f[6] == kOn;
    if (state.mode && !mode_code_carries_data(mode_code(*state.mode))) on = false;
    state.data_mode = on;
    if (on && f[7] >= 1 && f[7] <= 3) state.filter = f[7];
    if (!state.mode) return std::nullopt;  // no mode read yet: the flag waits for it
    return RadioEvent::mode_event(*state.mode, state.filter, on);
}

std::optional<RadioEvent> parse_function(std::span<const uint8_t> f) {
    // 8 bytes at least: with 7 the "value" would be the FD itself.
    if (f.size() < 8) return std::nullopt;
    switch (static_cast<FunctionSub>(f[5])) {
        case FunctionSub::Preamp: return RadioEvent::with_value(EventKind::Preamp, f[6]);
        case FunctionSub::Agc: return RadioEvent::with_value(EventKind::Agc, f[6]);
        case FunctionSub::NoiseBlanker: return RadioEvent::with_flag(EventKind::NoiseBlanker, f[6] == kOn);
        case FunctionSub::NoiseReduction: return RadioEvent::with_flag(EventKind::NoiseReduction, f[6] == kOn);
    }
    return std::nullopt;
}

std::optional<RadioEvent> parse_extended(std::span<const uint8_t> f, ParserState& state) {
    if (f.size() >= 7 && f[5] == byte(ExtendedSub::DataMode)) return parse_data_mode(f, state);
    if (f.size() < 11 || f[5] != byte(ExtendedSub::Menu)) return std::nullopt;
    // Only the model's own numbers: the same number is another setting on
    // another model.
    const ModelInfo& info = model_info(state.model);
    const MenuItem item{f[6], f[7]};
    if (item == info.usb_rx_level_item) return level_event(EventKind::UsbRxLevel, value_from(f, 8));
    if (item == info.usb_tx_level_item) return level_event(EventKind::UsbTxLevel, value_from(f, 8));
    return std::nullopt;
}

std::optional<RadioEvent> parse_transmit(std::span<const uint8_t> f) {
    if (f.size() < 8) return std::nullopt;  // as for 16: byte 6 must be data
    switch (static_cast<TransmitSub>(f[5])) {
        case TransmitSub::Ptt: return RadioEvent::with_flag(EventKind::Transmitting, f[6] == kOn);
        // 02 (tuning in progress) reads as off.
        case TransmitSub::Tuner: return RadioEvent::with_flag(EventKind::Tuner, f[6] == kOn);
    }
    return std::nullopt;
}

std::optional<RadioEvent> span_event(std::span<const uint8_t> three_bcd_bytes) {
    // The three bytes run from hundreds of Hz up to tens of MHz.
    const auto full = full_span_from_half(decode_bcd_lsb_first(three_bcd_bytes) * 100);
    if (!full) return std::nullopt;
    return RadioEvent::with_value(EventKind::ScopeSpan, *full);
}

std::optional<RadioEvent> parse_scope(std::span<const uint8_t> f, ParserState& state) {
    if (f[5] == byte(ScopeSub::Waveform)) {
        if (f.size() < 9) return std::nullopt;
        return state.scope.take_division(f);
    }
    if (f[5] == byte(ScopeSub::Span)) {
        // FE FE E0 rr 27 15 00 <5-byte half span> FD; bytes 7 and 11 are not read.
        if (f.size() < 13) return std::nullopt;
        return span_event(f.subspan(8, 3));
    }
    return std::nullopt;
}

}  // namespace

bool mode_code_carries_data(uint8_t code) {
    constexpr uint8_t kRtty = 0x04, kCwReverse = 0x07, kRttyReverse = 0x08;
    return code != mode_code(Mode::Cw) && code != kRtty && code != kCwReverse && code != kRttyReverse;
}

// ---------------------------------------------------------------- numbers

std::array<uint8_t, 5> encode_frequency(uint64_t hz) {
    std::array<uint8_t, 5> out{};
    for (auto& b : out) {
        b = to_bcd(static_cast<uint32_t>(hz % 100));
        hz /= 100;
    }
    return out;
}

uint64_t decode_frequency(std::span<const uint8_t> bytes) {
    return decode_bcd_lsb_first(bytes.first(std::min<size_t>(bytes.size(), 5)));
}

std::array<uint8_t, 2> encode_level(uint8_t level) {
    return {static_cast<uint8_t>(level / 100), to_bcd(level % 100)};
}

uint8_t decode_bcd(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (uint8_t b : bytes) {
        value = value * 100 + bcd_pair(b);
        if (value > 255) return 255;  // it can only grow from here
    }
    return static_cast<uint8_t>(value);
}

// ---------------------------------------------------------------- scope span

uint32_t half_span_for(uint32_t full_span_hz) {
    if (std::find(kFullSpans.begin(), kFullSpans.end(), full_span_hz) == kFullSpans.end()) return 5'000;
    return full_span_hz / 2;
}

std::optional<uint32_t> full_span_from_half(uint64_t half_span_hz) {
    for (uint32_t full : kFullSpans)
        if (full / 2 == half_span_hz) return full;
    return std::nullopt;
}

// ---------------------------------------------------------------- building

std::vector<uint8_t> build_frame_between(uint8_t to, uint8_t from, Cmd cmd, std::optional<uint8_t> sub,
                                         std::span<const uint8_t> data) {
    std::vector<uint8_t> out(kOffsetSub + (sub ? 1 : 0) + data.size() + 1);
    out[0] = kPreamble;
    out[1] = kPreamble;
    out[kOffsetTo] = to;
    out[kOffsetFrom] = from;
    out[kOffsetCommand] = byte(cmd);
    size_t at = kOffsetSub;
    if (sub) out[at++] = *sub;
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    out.back() = kEndOfMessage;
    return out;
}

std::vector<uint8_t> build_frame(uint8_t radio_address, Cmd cmd, std::optional<uint8_t> sub,
                                 std::span<const uint8_t> data) {
    return build_frame_between(radio_address, kControllerAddress, cmd, sub, data);
}

// ---------------------------------------------------------------- reassembly

void FrameReassembler::append(std::span<const uint8_t> bytes) {
    if (head_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::optional<std::span<const uint8_t>> FrameReassembler::next_frame() {
    const std::span<const uint8_t> all(bytes_);
    while (pending() >= 2) {
        const auto view = all.subspan(head_);
        size_t start = find_pair(view, 0);
        if (start != kNotFound) {
            const size_t end = find_end(view, start + 2);
            if (end != kNotFound) {
                head_ += end + 1;
                return view.subspan(start, end - start + 1);
            }
            // Incomplete. Nothing after this pair holds an FD either, so give
            // up preambles until what is left fits.
            size_t consumed = 0;
            while (start != kNotFound && view.size() - consumed > kMaxPendingBytes) {
                consumed = start + 1;
                start = find_pair(view, consumed);
            }
            head_ += consumed;
            if (start != kNotFound) return std::nullopt;
        }
        // No pair at all: only a trailing FE can still become the start of a frame.
        const bool keep_last = bytes_.back() == kPreamble;
        clear();
        if (keep_last) bytes_.push_back(kPreamble);
        return std::nullopt;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- acceptance

bool accept(std::span<const uint8_t> frame, uint8_t radio_address) {
    return frame.size() >= kMinFrameLength &&
           (frame[kOffsetTo] == kControllerAddress || frame[kOffsetTo] == kBroadcastAddress) &&
           frame[kOffsetFrom] == radio_address;
}

// ---------------------------------------------------------------- scope sweeps

std::optional<RadioEvent> ScopeAccumulator::take_division(std::span<const uint8_t> f) {
    constexpr size_t kDivision = 7;
    constexpr size_t kFirstData = 9;
    if (f.size() < 9) return std::nullopt;
    const uint8_t division = f[kDivision];
    if (division == kFirstDivision) {
        // A new sweep: whatever was collected belongs to a broken one.
        bytes_.clear();
        // Header: 9 mode, 10..14 centre or lower edge, 15..19 half span or
        // upper edge, 20 out-of-range flag. Only a centre mode carries a span.
        if (f.size() >= 22 && (f[9] == kScopeModeCentre || f[9] == kScopeModeScrollCentre))
            return span_event(f.subspan(16, 3));
        return std::nullopt;
    }
    if (division < kFirstDataDivision || division > kLastDataDivision) return std::nullopt;
    if (f.size() > kFirstData + 1) bytes_.insert(bytes_.end(), f.begin() + kFirstData, f.end() - 1);
    if (bytes_.size() < kSweepPoints) return std::nullopt;
    RadioEvent e = RadioEvent::scope_data(ScopeFrame(bytes_.begin(), bytes_.end()));
    bytes_.clear();
    return e;
}

// ---------------------------------------------------------------- replies

std::optional<RadioEvent> parse(std::span<const uint8_t> f, ParserState& state) {
    if (f.size() < kMinFrameLength) return std::nullopt;
    const auto unsolicited = [](std::optional<RadioEvent> e) {
        if (e) e->unsolicited = true;
        return e;
    };
    switch (static_cast<Cmd>(f[kOffsetCommand])) {
        case Cmd::ReadFrequency: return parse_frequency(f, state);
        case Cmd::TransceiveFrequency: return unsolicited(parse_frequency(f, state));
        case Cmd::ReadMode: return parse_mode(f, state);
        case Cmd::TransceiveMode: return unsolicited(parse_mode(f, state));
        case Cmd::Vfo:
            if (f.size() < 7) return std::nullopt;
            if (f[5] == kVfoA) return RadioEvent::with_flag(EventKind::ActiveVfo, false);
            if (f[5] == kVfoB) return RadioEvent::with_flag(EventKind::ActiveVfo, true);
            return std::nullopt;
        case Cmd::Split:
            if (f.size() < 7) return std::nullopt;
            return RadioEvent::with_flag(EventKind::Split, f[5] == kOn);
        case Cmd::Attenuator:
            if (f.size() < 7) return std::nullopt;
            return RadioEvent::with_flag(EventKind::Attenuator, f[5] == kAttenuatorOn);
        case Cmd::Level: {
            if (f.size() < 8) return std::nullopt;
            const auto kind = level_kind(f[5]);
            if (!kind) return std::nullopt;
            return level_event(*kind, value_from(f, 6));
        }
        case Cmd::Meter:
            if (f.size() < 8) return std::nullopt;
            return RadioEvent::meter(f[5], value_from(f, 6));
        case Cmd::Function: return parse_function(f);
        case Cmd::Extended: return parse_extended(f, state);
        case Cmd::Transmit: return parse_transmit(f);
        case Cmd::Scope: return parse_scope(f, state);
        default: return std::nullopt;
    }
}

}  // namespace velmora::civ
