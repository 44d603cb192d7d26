/*
 * Simulates a CI-V radio's command handling. handle() takes one received frame, checks that it is
 * addressed to this model and is not the model's own echo, then looks up the command byte in
 * kCommands and calls the matching on_* handler. Each handler reads or changes the RadioState in
 * state_ and appends reply frames (a data reply, OK or NG) to an Outcome. Time comes in as a `now`
 * argument: refresh() uses it to end an ATU tune, and the meters and scope sweep turn it, through
 * seconds(), into band-model time. Front-panel calls change the same state from outside the bus;
 * dial and set_mode_local return broadcast frames when transceive is on. state_json renders
 * everything as one JSON object.
 */
#include "radiosim/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora::radiosim {

namespace {

// Linear search of kLevelItems for the entry with this sub-command byte. Its position is also its
// index into state_.levels, which the constructor fills in the same order. A sub that is not in
// the table gives nullopt, which on_level answers with NG.
std::optional<size_t> level_index(uint8_t sub) {
    for (size_t i = 0; i < kLevelItems.size(); ++i)
        if (kLevelItems[i].sub == sub) return i;
    return std::nullopt;
}

// Filters are numbered 1 to 3, so 0 and anything above 3 fail. Callers use filter - 1 as an index
// into the widths table, and this check keeps that index within 0..2.
bool valid_filter(uint8_t f) { return f >= 1 && f <= 3; }

// Text form of the tuner state for state_json. The trailing return runs only for a value outside
// the three enumerators.
const char* tuner_text(TunerState t) {
    switch (t) {
        case TunerState::Off: return "off";
        case TunerState::On: return "on";
        case TunerState::Tuning: return "tuning";
    }
    return "off";
}

// How long an ATU tune keeps 1C 01 reading 02.
constexpr auto kTuneTime = std::chrono::milliseconds(1500);

}  // namespace

// Maps a mode byte to the filter-width table it uses. Normal and reversed CW share one group, as
// do the two RTTY modes, and LSB and USB share Ssb. Every other mode, including an unknown byte,
// falls into Fm.
WidthGroup width_group(uint8_t mode) {
    switch (mode) {
        case kModeCw:
        case kModeCwR: return WidthGroup::Cw;
        case kModeRtty:
        case kModeRttyR: return WidthGroup::Rtty;
        case kModeAm: return WidthGroup::Am;
        case kModeLsb:
        case kModeUsb: return WidthGroup::Ssb;
        default: return WidthGroup::Fm;
    }
}

// SSB and CW: 50 Hz steps to 500 Hz (00..09), then 100 Hz steps to 3600 Hz
// (10..40); RTTY the same up to 2700 Hz (31); AM 200 Hz steps to 10 kHz
// (00..49). FM widths are fixed.
std::optional<unsigned> width_of_index(WidthGroup g, unsigned index) {
    // Worked values: index 9 gives 10*50 = 500 Hz, index 10 gives 6*100 = 600 Hz, and index 40
    // gives 36*100 = 3600 Hz. RTTY stops at 31, which gives 27*100 = 2700 Hz. AM index 49 gives
    // 50*200 = 10000 Hz. Fm gives nullopt for every index.
    switch (g) {
        case WidthGroup::Ssb:
        case WidthGroup::Cw:
        case WidthGroup::Rtty: {
            const unsigned last = g == WidthGroup::Rtty ? 31 : 40;
            if (index > last) return std::nullopt;
            return index <= 9 ? (index + 1) * 50 : (index - 4) * 100;
        }
        case WidthGroup::Am:
            if (index > 49) return std::nullopt;
            return (index + 1) * 200;
        default: return std::nullopt;
    }
}

// Reverse lookup that tries every index from 0 to 49, the largest any group uses, and returns the
// first whose width equals hz. Example: Ssb with 600 Hz gives 10. The result is nullopt for Fm,
// and for any width that is not on the group's step grid.
std::optional<unsigned> index_of_width(WidthGroup g, unsigned hz) {
    for (unsigned i = 0; i <= 49; ++i)
        if (width_of_index(g, i) == hz) return i;
    return std::nullopt;
}

// Only LSB, USB, AM and FM can carry the data flag. set_mode_of, 1A 06 and set_data_local all
// refuse data mode in any other mode.
bool mode_allows_data(uint8_t mode) {
    return mode == kModeLsb || mode == kModeUsb || mode == kModeAm || mode == kModeFm;
}

// Dispatch table that handle() searches in order. Each command byte maps to a member function
// taking (sender, body after the command byte, now, outcome). The array size must equal the entry
// count. A byte that is not listed gets NG, and if two entries shared a byte, only the first would
// run.
const std::array<RadioEngine::CommandEntry, 19> RadioEngine::kCommands{{
    {civ::cmd::kTransceiveFreq, &RadioEngine::on_transceive_freq},
    {civ::cmd::kTransceiveMode, &RadioEngine::on_transceive_mode},
    {civ::cmd::kReadFreq, &RadioEngine::on_read_freq},
    {civ::cmd::kReadMode, &RadioEngine::on_read_mode},
    {civ::cmd::kSetFreq, &RadioEngine::on_set_freq},
    {civ::cmd::kSetMode, &RadioEngine::on_set_mode},
    {civ::cmd::kVfo, &RadioEngine::on_vfo},
    {civ::cmd::kSplit, &RadioEngine::on_split},
    {civ::cmd::kAttenuator, &RadioEngine::on_attenuator},
    {civ::cmd::kLevel, &RadioEngine::on_level},
    {civ::cmd::kMeter, &RadioEngine::on_meter},
    {civ::cmd::kSwitch, &RadioEngine::on_switch},
    {civ::cmd::kPower, &RadioEngine::on_power},
    {civ::cmd::kReadId, &RadioEngine::on_read_id},
    {civ::cmd::kExtended, &RadioEngine::on_extended},
    {civ::cmd::kTxControl, &RadioEngine::on_tx_control},
    {civ::cmd::kVfoFreq, &RadioEngine::on_vfo_freq},
    {civ::cmd::kVfoMode, &RadioEngine::on_vfo_mode},
    {civ::cmd::kScope, &RadioEngine::on_scope},
}};

// Both VFOs start at the model's start frequency in USB with filter 1, and each level starts at
// its table value. rng_ is seeded with the seed XORed with a constant, so it does not start from
// the same value given to band_. One seed therefore reproduces both the band and the meter noise.
RadioEngine::RadioEngine(const ModelSpec& model, uint64_t seed, Clock::time_point epoch)
    : model_(model), band_(seed), rng_(seed ^ 0x5DEECE66Dull), epoch_(epoch) {
    for (auto& v : state_.vfo) {
        v.hz = model_.start_hz;
        v.mode = kModeUsb;
        v.filter = 1;
    }
    for (size_t i = 0; i < kLevelItems.size(); ++i) state_.levels[i] = kLevelItems[i].initial;
}

// Seconds since the epoch passed to the constructor, as a double; the band model takes this time
// rather than a clock point.
double RadioEngine::seconds(Clock::time_point now) const {
    return std::chrono::duration<double>(now - epoch_).count();
}

// Collects the receiver settings the band model needs: the attenuator counts as on for any nonzero
// byte, then the preamp step, then the level item with sub 0x02 as RF gain. level_index's result
// is dereferenced directly, so kLevelItems must contain 0x02.
FrontEnd RadioEngine::front_end() const {
    FrontEnd fe;
    fe.attenuator = state_.attenuator != 0;
    fe.preamp = state_.preamp;
    fe.rf_gain = state_.levels[*level_index(0x02)];
    return fe;
}

// Every reply is sent from this model's address to the given one; make_frame adds the framing
// around the payload.
Bytes RadioEngine::reply(uint8_t to, std::span<const uint8_t> payload) const {
    return make_frame(to, model_.address, payload);
}

// Overload that lets handlers write a payload as a brace list; the list's storage is wrapped as a
// span for the duration of the make_frame call.
Bytes RadioEngine::reply(uint8_t to, std::initializer_list<uint8_t> payload) const {
    return make_frame(to, model_.address, std::span<const uint8_t>(payload.begin(), payload.size()));
}

// OK and NG are one-byte replies that carry no command echo.
void RadioEngine::ok(uint8_t to, Outcome& out) const { out.frames.push_back(reply(to, {civ::kOk})); }
void RadioEngine::ng(uint8_t to, Outcome& out) const { out.frames.push_back(reply(to, {civ::kNg})); }

// An ATU tune ends lazily, with nothing on a timer. Tuning becomes On only when a later frame
// arrives at or after tune_end, so a read before then still reports tuning.
void RadioEngine::refresh(Clock::time_point now) {
    if (state_.tuner == TunerState::Tuning && now >= state_.tune_end) state_.tuner = TunerState::On;
}

Outcome RadioEngine::handle(std::span<const uint8_t> frame, Clock::time_point now) {
    Outcome out;
    // frame[2] and frame[3] are read before view_frame parses anything, so the size check has to
    // come first. A frame too short to hold a sender is dropped with no reply.
    if (frame.size() < 5) return out;
    const uint8_t to = frame[2], from = frame[3];
    // Frames for another address are ignored, as are frames that claim this model's own address as
    // sender, such as its own echo on the shared bus. Broadcast frames are handled like direct
    // ones.
    if ((to != model_.address && to != civ::kBroadcast) || from == model_.address) return out;
    const auto view = view_frame(frame);
    if (!view) {
        ng(from, out);  // FE FE us them FD: no command at all
        return out;
    }
    // Expires a finished tune before any handler reads or changes the tuner state.
    refresh(now);
    // The first table entry whose command byte matches handles the frame, and its replies are the
    // whole outcome.
    for (const auto& entry : kCommands) {
        if (entry.command == view->command) {
            (this->*entry.handler)(from, view->body, now, out);
            return out;
        }
    }
    // Command byte not in kCommands.
    ng(from, out);
    return out;
}

// A wake-up is a well-formed power frame whose only body byte is kPowerOn. It must be addressed to
// this model (a broadcast does not count here, unlike in handle()), come from another station, and
// follow at least min_preamble extra preamble bytes.
bool RadioEngine::is_wake_up(const RxFrame& frame, size_t min_preamble) const {
    const auto v = view_frame(frame.bytes);
    return v && frame.extra_preamble >= min_preamble && v->to == model_.address && v->from != model_.address &&
           v->command == civ::cmd::kPower && v->body.size() == 1 && v->body[0] == civ::kPowerOn;
}

// Power-off stops transmitting and finishes any tune in progress as On. All other settings stay as
// they are, so they are still there after power-on.
void RadioEngine::power_off() {
    state_.powered = false;
    state_.transmitting = false;
    if (state_.tuner == TunerState::Tuning) state_.tuner = TunerState::On;
}

// Power-on clears transmit and stops scope waveform output. A client must turn scope output back
// on before sweeps go to it again.
void RadioEngine::power_on() {
    state_.powered = true;
    state_.transmitting = false;
    state_.scope_output = false;
}

// ---------------------------------------------------------------- frequency and mode

void RadioEngine::on_transceive_freq(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    // 00 is the no-acknowledge form of 05: the radio takes it silently.
    const auto hz = decode_frequency(body);
    // Same checks as 05, and a bad frequency is still NG, but a good one adds no reply frame.
    if (!hz || !in_range(*hz)) return ng(from, out);
    state_.current().hz = *hz;
}

// Like 06 but silent on success. No data byte is accepted, so a second body byte is taken as the
// filter.
void RadioEngine::on_transceive_mode(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty() || body.size() > 2 || !set_mode_of(state_.current(), body[0], body.subspan(1), false))
        return ng(from, out);
}

// Any body at all is NG. The reply is the command byte followed by the five bytes from
// encode_frequency.
void RadioEngine::on_read_freq(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (!body.empty()) return ng(from, out);
    const auto f = encode_frequency(state_.current().hz);
    out.frames.push_back(reply(from, {civ::cmd::kReadFreq, f[0], f[1], f[2], f[3], f[4]}));
}

void RadioEngine::on_read_mode(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (!body.empty()) return ng(from, out);
    // Mode and filter only, data mode or not: the data flag is read with 1A 06.
    const auto& v = state_.current();
    // Reads the operating VFO, the one chosen by 07, not a VFO addressed by 25/26.
    out.frames.push_back(reply(from, {civ::cmd::kReadMode, v.mode, v.filter}));
}

void RadioEngine::on_set_freq(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    // decode_frequency decides which body lengths are accepted; in_range then bounds the value by
    // the model's limits.
    const auto hz = decode_frequency(body);
    if (!hz || !in_range(*hz)) return ng(from, out);
    state_.current().hz = *hz;
    ok(from, out);
}

// Shared by 01, 06 and 26; rest is the bytes after the mode byte. With with_data (26 only), the
// first byte is a data flag, 0 or 1, and at most one filter byte may follow. Examples: with data,
// rest {01, 02} gives data on and filter 2, and rest {02} fails. Without data, rest {02} gives
// filter 2 and data off. v is written only after every check passes, so a failure leaves the VFO
// untouched.
bool RadioEngine::set_mode_of(VfoState& v, uint8_t mode, std::span<const uint8_t> rest, bool with_data) {
    if (!model_has_mode(model_, mode)) return false;
    bool data = false;
    if (with_data && !rest.empty()) {
        if (rest[0] > 1) return false;
        data = rest[0] == 1;
        rest = rest.subspan(1);
        if (data && !mode_allows_data(mode)) return false;
    }
    uint8_t filter = 1;  // the set's default filter when none is named
    if (!rest.empty()) {
        if (rest.size() != 1 || !valid_filter(rest[0])) return false;
        filter = rest[0];
    }
    v.mode = mode;
    v.filter = filter;
    v.data = data;  // 01 / 06 select the plain mode: data mode goes off
    return true;
}

// 06 <mode> [filter]. Leaving out the filter resets it to 1, and data mode is always cleared.
void RadioEngine::on_set_mode(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty() || body.size() > 2 || !set_mode_of(state_.current(), body[0], body.subspan(1), false))
        return ng(from, out);
    ok(from, out);
}

// With no body, 07 reports the selection as 0 or 1 (state_.selected), not as the A/B codes.
// Exchange swaps the whole VfoState (frequency, mode, filter, data) while the selection stays put.
void RadioEngine::on_vfo(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty()) {
        out.frames.push_back(reply(from, {civ::cmd::kVfo, static_cast<uint8_t>(state_.selected)}));
        return;
    }
    if (body.size() != 1) return ng(from, out);
    switch (body[0]) {
        case civ::vfo::kA: state_.selected = 0; break;
        case civ::vfo::kB: state_.selected = 1; break;
        case civ::vfo::kExchange: std::swap(state_.vfo[0], state_.vfo[1]); break;
        case civ::vfo::kEqualize:
            // The operating VFO is copied to the other one (A = B with A shown).
            state_.vfo[static_cast<size_t>(1 - state_.selected)] = state_.current();
            break;
        default: return ng(from, out);
    }
    ok(from, out);
}

// Split is a bare switch: a body byte of 0 or 1 only.
void RadioEngine::on_split(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty()) {
        out.frames.push_back(reply(from, {civ::cmd::kSplit, static_cast<uint8_t>(state_.split ? 1 : 0)}));
        return;
    }
    if (body.size() != 1 || body[0] > 1) return ng(from, out);
    state_.split = body[0] == 1;
    ok(from, out);
}

// Accepts only 00 or kAttenuatorOn. A read echoes the stored byte as it is.
void RadioEngine::on_attenuator(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty()) {
        out.frames.push_back(reply(from, {civ::cmd::kAttenuator, state_.attenuator}));
        return;
    }
    if (body.size() != 1 || (body[0] != 0x00 && body[0] != civ::kAttenuatorOn)) return ng(from, out);
    state_.attenuator = body[0];
    ok(from, out);
}

// ---------------------------------------------------------------- levels, meters, switches

void RadioEngine::on_level(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    // 14 <sub> reads a level and 14 <sub> <level bytes> sets it. Values above 255 are refused,
    // which keeps every level in 0..255, the range the meter formulas divide by.
    if (body.empty()) return ng(from, out);
    const auto idx = level_index(body[0]);
    if (!idx) return ng(from, out);
    if (body.size() == 1) {
        const auto l = encode_level(state_.levels[*idx]);
        out.frames.push_back(reply(from, {civ::cmd::kLevel, body[0], l[0], l[1]}));
        return;
    }
    const auto value = decode_level(body.subspan(1));
    if (!value || *value > 255) return ng(from, out);
    state_.levels[*idx] = *value;
    ok(from, out);
}

// Passband edges in Hz for the operating VFO, used for the S meter. below() clamps at 0 so a low
// dial cannot wrap around. Examples: USB at 14,200,000 gives 14,200,300..14,202,700; LSB at
// 7,100,000 gives 7,097,300..7,099,700. FM and any other unlisted mode take ±6 kHz. The filter
// width setting is not used here.
std::pair<uint64_t, uint64_t> RadioEngine::passband() const {
    const auto& v = state_.current();
    const uint64_t f = v.hz;
    auto below = [&](uint64_t d) { return f > d ? f - d : 0; };
    switch (v.mode) {
        case kModeUsb: return {f + 300, f + 2'700};
        case kModeLsb: return {below(2'700), below(300)};
        case kModeCw:
        case kModeCwR: return {below(250), f + 250};
        case kModeRtty:
        case kModeRttyR: return {below(600), f + 600};
        case kModeAm: return {below(3'000), f + 3'000};
        case kModeWfm: return {below(100'000), f + 100'000};
        default: return {below(6'000), f + 6'000};
    }
}

// Meter reading on the encode_level scale. In LSB, USB or AM, each call draws one value from rng_
// for speech, whatever the sub. Example in CW, where speech is 1.0: power level 255 gives a power
// meter of 213, and level 128 gives lround(213*128/255) = 107.
unsigned RadioEngine::meter_value(uint8_t sub, Clock::time_point now) {
    const auto& v = state_.current();
    const bool tx = state_.transmitting;
    const unsigned power = state_.levels[*level_index(0x0A)];
    const bool voice = v.mode == kModeUsb || v.mode == kModeLsb || v.mode == kModeAm;
    // Speech makes the transmit meters dance; a carrier holds them still.
    const double speech = voice ? 0.35 + 0.65 * rng_.uniform() : 1.0;
    switch (sub) {
        case civ::meter::kSMeter: {
            // The S meter reads 0 while transmitting and a fixed value when steady_meters_ is set.
            // Otherwise the band model measures the passband.
            if (tx) return 0;
            if (steady_meters_) return kSteadySMeter;
            const auto [lo, hi] = passband();
            return band_.s_meter(lo, hi, seconds(now), front_end(), rng_);
        }
        case civ::meter::kPower:  // 0213 = 100 %
            return tx ? static_cast<unsigned>(std::lround(213.0 * power / 255.0 * speech)) : 0;
        case civ::meter::kSwr:  // 0000 = 1.0, 0048 = 1.5: a fair antenna
            return tx ? static_cast<unsigned>(26 + rng_.uniform() * 6) : 0;
        case civ::meter::kAlc:
            // ALC scales from a base of 90 in voice modes and 12 otherwise, so the base value is
            // what a carrier shows.
            return tx ? static_cast<unsigned>(std::lround((voice ? 90.0 : 12.0) * speech)) : 0;
        case civ::meter::kComp: {
            // Compression shows only when transmitting in a voice mode, scaled by the level item
            // with sub 0x0E.
            if (!tx || !voice) return 0;
            const unsigned comp = state_.levels[*level_index(0x0E)];
            return static_cast<unsigned>(std::lround(130.0 * comp / 255.0 * speech));
        }
        case civ::meter::kVd:  // 13.8 V; it sags a little under load
            return tx ? 150 : 157;
        case civ::meter::kId:  // 0097 = 10 A
            // Example in CW at power 255: 60 + 110 = 170 while transmitting. The receive reading
            // is a fixed 9.
            return tx ? static_cast<unsigned>(std::lround(60 + 110.0 * power / 255.0 * speech)) : 9;
        default: return 0;
    }
}

// 15 <sub> with exactly one body byte. Squelch status answers a single 0/1 byte instead of a
// two-byte level.
void RadioEngine::on_meter(uint8_t from, std::span<const uint8_t> body, Clock::time_point now, Outcome& out) {
    if (body.size() != 1) return ng(from, out);
    const uint8_t sub = body[0];
    if (sub == civ::meter::kSquelchStatus) {
        // Open with the squelch at zero, or when the signal beats the threshold.
        const unsigned sql = state_.levels[*level_index(0x03)];
        bool open = !state_.transmitting;
        // With the squelch above zero, this calls meter_value. The squelch read therefore consults
        // the band model and can draw from rng_, just as an S-meter read would.
        if (open && sql > 0) open = meter_value(civ::meter::kSMeter, now) > sql;
        out.frames.push_back(reply(from, {civ::cmd::kMeter, sub, static_cast<uint8_t>(open ? 1 : 0)}));
        return;
    }
    switch (sub) {
        case civ::meter::kSMeter:
        case civ::meter::kPower:
        case civ::meter::kSwr:
        case civ::meter::kAlc:
        case civ::meter::kComp:
        case civ::meter::kVd:
        case civ::meter::kId: {
            const auto l = encode_level(meter_value(sub, now));
            out.frames.push_back(reply(from, {civ::cmd::kMeter, sub, l[0], l[1]}));
            return;
        }
        default: return ng(from, out);
    }
}

// 16 <sub> [value]. Each switch has its own range: preamp 0..2, AGC 1..3, and noise blanker and
// noise reduction 0..1. Example: an AGC value of 00 is below min 1 and gets NG. A read answers the
// current value as one byte.
void RadioEngine::on_switch(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty() || body.size() > 2) return ng(from, out);
    const uint8_t sub = body[0];
    uint8_t current = 0, max = 1, min = 0;
    switch (sub) {
        case civ::sw::kPreamp: current = state_.preamp; max = 2; break;
        case civ::sw::kAgc: current = state_.agc; min = 1; max = 3; break;
        case civ::sw::kNoiseBlanker: current = state_.noise_blanker ? 1 : 0; break;
        case civ::sw::kNoiseReduction: current = state_.noise_reduction ? 1 : 0; break;
        default: return ng(from, out);
    }
    if (body.size() == 1) {
        out.frames.push_back(reply(from, {civ::cmd::kSwitch, sub, current}));
        return;
    }
    const uint8_t value = body[1];
    if (value < min || value > max) return ng(from, out);
    switch (sub) {
        case civ::sw::kPreamp: state_.preamp = value; break;
        case civ::sw::kAgc: state_.agc = value; break;
        case civ::sw::kNoiseBlanker: state_.noise_blanker = value == 1; break;
        case civ::sw::kNoiseReduction: state_.noise_reduction = value == 1; break;
        // Not reached, because the first switch already rejected unknown subs.
        default: break;
    }
    ok(from, out);
}

// ---------------------------------------------------------------- power, identity, menus

void RadioEngine::on_power(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    // Accepts any body byte up to kPowerOn and replies OK. It does not change state_.powered: for
    // power-off it only marks out.power with PowerOff, and power-on gets a plain OK.
    if (body.size() != 1 || body[0] > civ::kPowerOn) return ng(from, out);
    ok(from, out);
    if (body[0] == civ::kPowerOff) out.power = PowerAction::PowerOff;
}

// 19 00 answers with this model's address as its identity.
void RadioEngine::on_read_id(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.size() != 1 || body[0] != 0x00) return ng(from, out);
    out.frames.push_back(reply(from, {civ::cmd::kReadId, 0x00, model_.address}));
}

void RadioEngine::on_extended(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty()) return ng(from, out);
    if (body[0] == civ::ext::kMenu) {
        // Only the two USB audio items are kept: 1A 05 <item> [level], with
        // this model's own item numbers.
        if (body.size() < 3) return ng(from, out);
        // Big-endian menu number from body[1] and body[1+1], matched against this model's two USB
        // audio items. A model marks an absent item with kNoMenuItem, and a request for that
        // number gets NG even if it matched. If both items had the same number, usb_mod_item's
        // level would be used.
        const uint16_t number = static_cast<uint16_t>(body[1] << 8 | body[2]);
        unsigned* item = nullptr;
        if (number == model_.usb_af_output_item) item = &state_.usb_rx_level;
        if (number == model_.usb_mod_item) item = &state_.usb_tx_level;
        if (number == kNoMenuItem || item == nullptr) return ng(from, out);
        if (body.size() == 3) {
            const auto l = encode_level(*item);
            out.frames.push_back(reply(from, {civ::cmd::kExtended, civ::ext::kMenu, body[1], body[2], l[0], l[1]}));
            return;
        }
        const auto value = decode_level(body.subspan(3));
        if (!value || *value > 255) return ng(from, out);
        *item = *value;
        return ok(from, out);
    }
    if (body[0] == civ::ext::kFilterWidth) {
        auto& v = state_.current();
        const auto g = width_group(v.mode);
        // Reference into widths by group and filter - 1; filter stays 1..3, so the index is 0..2.
        // Each group keeps one width per filter, and a set writes through this reference.
        unsigned& width = state_.widths[static_cast<size_t>(g)][v.filter - 1u];
        if (body.size() == 1) {
            const auto idx = index_of_width(g, width);
            if (!idx) return ng(from, out);  // FM: no adjustable width
            out.frames.push_back(
                reply(from, {civ::cmd::kExtended, civ::ext::kFilterWidth, encode_bcd_byte(*idx)}));
            return;
        }
        // A set needs exactly one BCD byte. Example: in SSB with filter 2, a byte decoding to 12
        // sets (12-4)*100 = 800 Hz. A byte that is not BCD, or an index past the group's last, is
        // NG, and so is any set in FM.
        const auto idx = body.size() == 2 ? decode_bcd_byte(body[1]) : std::nullopt;
        const auto hz = idx ? width_of_index(g, *idx) : std::nullopt;
        if (!hz) return ng(from, out);
        width = *hz;
        return ok(from, out);
    }
    if (body[0] == civ::ext::kDataMode) {
        auto& v = state_.current();
        if (body.size() == 1) {
            // The reply carries the data flag, then the filter if data is on or 0 if it is off.
            out.frames.push_back(reply(from, {civ::cmd::kExtended, civ::ext::kDataMode,
                                              static_cast<uint8_t>(v.data ? 1 : 0),
                                              static_cast<uint8_t>(v.data ? v.filter : 0)}));
            return;
        }
        if (body.size() != 3) return ng(from, out);
        // 00 00 turns data off in any mode and leaves the filter as it was. 01 <filter> turns data
        // on and also selects that filter.
        if (body[1] == 0x00 && body[2] == 0x00) {
            v.data = false;
            return ok(from, out);
        }
        if (body[1] == 0x01 && valid_filter(body[2]) && mode_allows_data(v.mode)) {
            v.data = true;
            v.filter = body[2];
            return ok(from, out);
        }
        return ng(from, out);
    }
    ng(from, out);
}

// ---------------------------------------------------------------- transmit and tuner

void RadioEngine::on_tx_control(uint8_t from, std::span<const uint8_t> body, Clock::time_point now, Outcome& out) {
    // 1C <sub> [value]: PTT and tuner, each read or set.
    if (body.empty() || body.size() > 2) return ng(from, out);
    if (body[0] == civ::tx::kPtt) {
        if (body.size() == 1) {
            out.frames.push_back(
                reply(from, {civ::cmd::kTxControl, civ::tx::kPtt, static_cast<uint8_t>(state_.transmitting)}));
            return;
        }
        if (body[1] > 1) return ng(from, out);
        state_.transmitting = body[1] == 1;
        return ok(from, out);
    }
    if (body[0] == civ::tx::kTuner) {
        if (body.size() == 1) {
            out.frames.push_back(
                reply(from, {civ::cmd::kTxControl, civ::tx::kTuner, static_cast<uint8_t>(state_.tuner)}));
            return;
        }
        // 00 switches the tuner off and 01 switches it on. kTunerTuning starts a tune that
        // refresh() ends after kTuneTime; any other byte is NG.
        switch (body[1]) {
            case 0x00: state_.tuner = TunerState::Off; break;
            case 0x01: state_.tuner = TunerState::On; break;
            case civ::tx::kTunerTuning:
                state_.tuner = TunerState::Tuning;
                state_.tune_end = now + kTuneTime;
                break;
            default: return ng(from, out);
        }
        return ok(from, out);
    }
    ng(from, out);
}

// ---------------------------------------------------------------- 25 / 26: per-VFO access

void RadioEngine::on_vfo_freq(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    // Needs the model's has_vfo_commands flag; without it, every 25 frame is NG. The first body
    // byte must be 00 or 01.
    if (!model_.has_vfo_commands || body.empty() || body[0] > 1) return ng(from, out);
    // 00 = the selected VFO, 01 = the other one.
    auto& v = state_.vfo[static_cast<size_t>(body[0] == 0 ? state_.selected : 1 - state_.selected)];
    if (body.size() == 1) {
        const auto f = encode_frequency(v.hz);
        out.frames.push_back(reply(from, {civ::cmd::kVfoFreq, body[0], f[0], f[1], f[2], f[3], f[4]}));
        return;
    }
    const auto hz = decode_frequency(body.subspan(1));
    if (!hz || !in_range(*hz)) return ng(from, out);
    v.hz = *hz;
    ok(from, out);
}

// 26 <vfo> reads back mode, data flag and filter. 26 <vfo> <mode> [data [filter]] sets them. The
// work is done on a copy, so a failed set leaves the VFO unchanged.
void RadioEngine::on_vfo_mode(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (!model_.has_vfo_commands || body.empty() || body[0] > 1) return ng(from, out);
    auto& v = state_.vfo[static_cast<size_t>(body[0] == 0 ? state_.selected : 1 - state_.selected)];
    if (body.size() == 1) {
        out.frames.push_back(
            reply(from, {civ::cmd::kVfoMode, body[0], v.mode, static_cast<uint8_t>(v.data ? 1 : 0), v.filter}));
        return;
    }
    if (body.size() > 4) return ng(from, out);
    VfoState next = v;
    if (!set_mode_of(next, body[1], body.subspan(2), true)) return ng(from, out);
    // Example: 26 01 <mode> 01 is four body bytes with no filter, so data turns on and the VFO
    // keeps its filter instead of set_mode_of's default of 1.
    if (body.size() < 4) next.filter = v.filter;  // no filter named: it stays
    v = next;
    ok(from, out);
}

// ---------------------------------------------------------------- scope

std::pair<uint64_t, uint64_t> RadioEngine::scope_edges() const {
    // Fixed modes use the stored edges. Other modes centre on the dial: 7,100,000 with a half span
    // of 25,000 gives 7,075,000..7,125,000, with the low edge clamped at 0.
    if (state_.scope_mode == civ::scope::kModeFixed || state_.scope_mode == civ::scope::kModeScrollFixed)
        return {state_.fixed_lo_hz, state_.fixed_hi_hz};
    const uint64_t c = state_.current().hz, h = state_.half_span_hz;
    return {c > h ? c - h : 0, c + h};
}

void RadioEngine::on_scope(uint8_t from, std::span<const uint8_t> body, Clock::time_point, Outcome& out) {
    if (body.empty()) return ng(from, out);
    const uint8_t sub = body[0];
    const auto rest = body.subspan(1);
    switch (sub) {
        case civ::scope::kDisplay:
        case civ::scope::kOutput: {
            bool& flag = sub == civ::scope::kDisplay ? state_.scope_display : state_.scope_output;
            if (rest.empty()) {
                out.frames.push_back(reply(from, {civ::cmd::kScope, sub, static_cast<uint8_t>(flag ? 1 : 0)}));
                return;
            }
            if (rest.size() != 1 || rest[0] > 1) return ng(from, out);
            flag = rest[0] == 1;
            if (sub == civ::scope::kOutput && flag) state_.scope_to = from;
            return ok(from, out);
        }
        case civ::scope::kMode: {
            // 27 14 <main/sub> [mode]; this set has the main scope only.
            if (rest.empty() || rest[0] != 0x00 || rest.size() > 2) return ng(from, out);
            if (rest.size() == 1) {
                out.frames.push_back(reply(from, {civ::cmd::kScope, sub, 0x00, state_.scope_mode}));
                return;
            }
            if (rest[1] > civ::scope::kModeScrollFixed) return ng(from, out);
            // fixed_hi_hz == 0 means the fixed edges were never set. scope_mode is assigned only
            // afterwards, so scope_edges still returns the centred span here. The edges are
            // rounded outwards to whole kHz: 7,075,500 becomes 7,075,000 and 7,125,500 becomes
            // 7,126,000.
            if ((rest[1] == civ::scope::kModeFixed || rest[1] == civ::scope::kModeScrollFixed) &&
                state_.fixed_hi_hz == 0) {
                // Fixed edges default to the span around the dial, on whole kHz.
                const auto [lo, hi] = scope_edges();
                state_.fixed_lo_hz = lo / 1000 * 1000;
                state_.fixed_hi_hz = (hi + 999) / 1000 * 1000;
            }
            state_.scope_mode = rest[1];
            return ok(from, out);
        }
        case civ::scope::kSpan: {
            // Read: 27 15 or 27 15 00; set: 27 15 00 <5-byte half span>.
            if (rest.size() > 1 && rest[0] != 0x00) return ng(from, out);
            if (rest.size() <= 1) {
                if (!rest.empty() && rest[0] != 0x00) return ng(from, out);
                const auto h = encode_frequency(state_.half_span_hz);
                out.frames.push_back(reply(from, {civ::cmd::kScope, sub, 0x00, h[0], h[1], h[2], h[3], h[4]}));
                return;
            }
            const auto half = decode_frequency(rest.subspan(1));
            // The half span must decode and be one of the values in kHalfSpans. Anything else is
            // NG.
            if (!half || std::find(kHalfSpans.begin(), kHalfSpans.end(), *half) == kHalfSpans.end())
                return ng(from, out);
            state_.half_span_hz = static_cast<uint32_t>(*half);
            return ok(from, out);
        }
        default: return ng(from, out);
    }
}

// The first frame is a header: division 01 of kDivisionCount, the scope mode, two frequencies and
// an out-of-range flag. In fixed modes the frequencies are the low and high edges; otherwise they
// are the dial and the half span. The flag is set when either edge lies outside the model's
// limits. Frames go to scope_to, the station that last turned output on.
std::vector<Bytes> RadioEngine::build_sweep(Clock::time_point now) {
    std::vector<Bytes> frames;
    const auto [lo, hi] = scope_edges();
    const bool fixed = state_.scope_mode == civ::scope::kModeFixed || state_.scope_mode == civ::scope::kModeScrollFixed;
    const auto first = encode_frequency(fixed ? lo : state_.current().hz);
    const auto second = encode_frequency(fixed ? hi : state_.half_span_hz);
    const uint8_t out_of_range = (lo < model_.min_hz || hi > model_.max_hz) ? 1 : 0;

    Bytes payload{civ::cmd::kScope, civ::scope::kWaveform, 0x00, 0x01, kDivisionCount, state_.scope_mode};
    payload.insert(payload.end(), first.begin(), first.end());
    payload.insert(payload.end(), second.begin(), second.end());
    payload.push_back(out_of_range);
    frames.push_back(reply(state_.scope_to, payload));

    std::array<uint8_t, kSweepPoints> points{};
    // While transmitting, the sweep gets the dial frequency, and 0 otherwise.
    band_.sweep(lo, hi, seconds(now), front_end(), state_.transmitting ? state_.current().hz : 0, points, rng_);
    // The points are split into frames numbered in BCD from 2, each holding at most
    // kDivisionPoints; the last one may be shorter.
    for (unsigned division = 2, offset = 0; offset < kSweepPoints; ++division) {
        const size_t n = std::min(kDivisionPoints, kSweepPoints - offset);
        payload = {civ::cmd::kScope, civ::scope::kWaveform, 0x00, encode_bcd_byte(division), kDivisionCount};
        payload.insert(payload.end(), points.begin() + offset, points.begin() + offset + n);
        frames.push_back(reply(state_.scope_to, payload));
        offset += static_cast<unsigned>(n);
    }
    return frames;
}

// ---------------------------------------------------------------- front panel

Result<std::vector<Bytes>> RadioEngine::dial(uint64_t hz) {
    // Front-panel tuning. A frequency outside the model's limits fails with an error naming them.
    // On success, if transceive is on, one broadcast 00 frame is returned for the caller to send;
    // otherwise the list is empty.
    if (!in_range(hz))
        return Result<std::vector<Bytes>>::fail("frequency outside " + std::to_string(model_.min_hz) + ".." +
                                                 std::to_string(model_.max_hz) + " Hz");
    state_.current().hz = hz;
    std::vector<Bytes> out;
    if (state_.transceive) {
        const auto f = encode_frequency(hz);
        out.push_back(reply(civ::kBroadcast, {civ::cmd::kTransceiveFreq, f[0], f[1], f[2], f[3], f[4]}));
    }
    return out;
}

// Front-panel mode change with the same checks as 06, but returning error text. It clears data
// mode and, if transceive is on, returns a broadcast frame with the mode and filter.
Result<std::vector<Bytes>> RadioEngine::set_mode_local(uint8_t mode, uint8_t filter) {
    if (!model_has_mode(model_, mode))
        return Result<std::vector<Bytes>>::fail("mode " + std::string(mode_text(mode)) + " not on this radio");
    if (!valid_filter(filter)) return Result<std::vector<Bytes>>::fail("filter must be 1, 2 or 3");
    auto& v = state_.current();
    v.mode = mode;
    v.filter = filter;
    v.data = false;
    std::vector<Bytes> out;
    if (state_.transceive) out.push_back(reply(civ::kBroadcast, {civ::cmd::kTransceiveMode, mode, filter}));
    return out;
}

// Turning data off always succeeds and leaves the filter as it was. Turning it on needs a
// data-capable mode and a valid filter. Nothing is broadcast in either case.
Status RadioEngine::set_data_local(bool on, uint8_t filter) {
    auto& v = state_.current();
    if (!on) {
        v.data = false;
        return Status::ok();
    }
    if (!mode_allows_data(v.mode)) return Status::fail("no data mode in " + std::string(mode_text(v.mode)));
    if (!valid_filter(filter)) return Status::fail("filter must be 1, 2 or 3");
    v.data = true;
    v.filter = filter;
    return Status::ok();
}

// Front-panel PTT: sets the flag directly with no reply frame or broadcast.
void RadioEngine::set_ptt_local(bool on) { state_.transmitting = on; }

// Builds the JSON by hand. add() puts a comma before every key except the first, which it detects
// by j holding more than "{". Values go in as they are given, so strings must pass through
// quoted(), which only wraps them in double quotes. Level items appear under their table names, in
// table order.
std::string RadioEngine::state_json() const {
    std::string j = "{";
    auto add = [&](std::string_view key, const std::string& value) {
        if (j.size() > 1) j += ",";
        j += "\"";
        j += key;
        j += "\":";
        j += value;
    };
    auto quoted = [](std::string_view s) {
        std::string q(1, '"');
        q += s;
        q += '"';
        return q;
    };
    auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    auto vfo = [&](const VfoState& v) {
        // Width stored for this VFO's group and filter; the filter must be 1..3 for the index to
        // hold.
        const unsigned width = state_.widths[static_cast<size_t>(width_group(v.mode))][v.filter - 1u];
        return "{\"hz\":" + std::to_string(v.hz) + ",\"mode\":" + quoted(mode_text(v.mode)) +
               ",\"filter\":" + std::to_string(v.filter) + ",\"width\":" + std::to_string(width) +
               ",\"data\":" + boolean(v.data) + "}";
    };
    // The CI-V address is shown as two uppercase hex digits; the buffer has room for that and the
    // terminator.
    char addr[8];
    std::snprintf(addr, sizeof addr, "%02X", model_.address);
    add("model", quoted(model_.name));
    add("address", quoted(addr));
    add("powered", boolean(state_.powered));
    add("vfo", quoted(state_.selected == 0 ? "A" : "B"));
    add("vfo_a", vfo(state_.vfo[0]));
    add("vfo_b", vfo(state_.vfo[1]));
    add("split", boolean(state_.split));
    add("attenuator", boolean(state_.attenuator != 0));
    for (size_t i = 0; i < kLevelItems.size(); ++i) add(kLevelItems[i].name, std::to_string(state_.levels[i]));
    add("preamp", std::to_string(state_.preamp));
    add("agc", std::to_string(state_.agc));
    add("noise_blanker", boolean(state_.noise_blanker));
    add("noise_reduction", boolean(state_.noise_reduction));
    add("usb_rx_level", std::to_string(state_.usb_rx_level));
    add("usb_tx_level", std::to_string(state_.usb_tx_level));
    add("transmitting", boolean(state_.transmitting));
    add("tuner", quoted(tuner_text(state_.tuner)));
    add("scope_display", boolean(state_.scope_display));
    add("scope_output", boolean(state_.scope_output));
    add("scope_mode", std::to_string(state_.scope_mode));
    add("scope_half_span", std::to_string(state_.half_span_hz));
    add("transceive", boolean(state_.transceive));
    j += "}";
    return j;
}

}  // namespace velmora::radiosim
