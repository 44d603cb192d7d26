// The commands of the protocol: one row of kCommands each, with its handler,
// and the dispatch of one command to its row. The names and numbers they
// read, the answers' two forms and dump_state are here too; cutting bytes
// into lines and commands is in rig_lines.cpp.
#include "rigctl/rig_protocol.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "rigctl/rig_words.hpp"

namespace velmora {

using rigctl_detail::is_extended_prefix;
using rigctl_detail::split_words;

namespace {

// ---------------------------------------------------------------- names

struct LevelName {
    RigLevel level;
    std::string_view name;
    int bit;  // its bit in Hamlib's level masks
    bool settable;
};

constexpr std::array<LevelName, kRigLevelCount> kLevels{{
    {RigLevel::Af, "AF", 3, true},
    {RigLevel::Rf, "RF", 4, true},
    {RigLevel::Sql, "SQL", 5, true},
    {RigLevel::RfPower, "RFPOWER", 12, true},
    {RigLevel::MicGain, "MICGAIN", 13, true},
    {RigLevel::Comp, "COMP", 16, true},
    {RigLevel::Nb, "NB", 38, true},
    {RigLevel::Nr, "NR", 8, true},
    {RigLevel::MonitorGain, "MONITOR_GAIN", 37, true},
    {RigLevel::Strength, "STRENGTH", 30, false},
    {RigLevel::Swr, "SWR", 28, false},
    {RigLevel::Alc, "ALC", 29, false},
    {RigLevel::RfPowerMeter, "RFPOWER_METER", 32, false},
    {RigLevel::CompMeter, "COMP_METER", 33, false},
}};

// Levels Hamlib knows that this radio interface does not offer: "not
// available" rather than "invalid".
constexpr std::array<std::string_view, 36> kOtherHamlibLevels{
    "PREAMP",     "ATT",        "VOXDELAY",    "IF",         "APF",         "PBT_IN",          "PBT_OUT",
    "CWPITCH",    "KEYSPD",     "NOTCHF",      "AGC",        "BKINDL",      "BAL",             "METER",
    "VOXGAIN",    "ANTIVOX",    "SLOPE_LOW",   "SLOPE_HIGH", "BKIN_DLYMS",  "RAWSTR",          "VD_METER",
    "ID_METER",   "NOTCHF_RAW", "RFPOWER_METER_WATTS",       "SPECTRUM_MODE", "SPECTRUM_SPAN", "SPECTRUM_EDGE_LOW",
    "SPECTRUM_EDGE_HIGH",       "SPECTRUM_SPEED",            "SPECTRUM_REF",  "SPECTRUM_AVG",  "SPECTRUM_ATT",
    "TEMP_METER", "BAND_SELECT", "USB_AF",     "AGC_TIME"};

struct FuncName {
    RigFunc func;
    std::string_view name;
    int bit;
};

constexpr std::array<FuncName, kRigFuncCount> kFuncs{{
    {RigFunc::Nb, "NB", 1},
    {RigFunc::Nr, "NR", 9},
    {RigFunc::Tuner, "TUNER", 30},
}};

constexpr std::array<std::string_view, 29> kOtherHamlibFuncs{
    "FAGC", "COMP", "VOX",  "TONE",    "TSQL",  "SBKIN", "FBKIN",  "ANF",        "AIP",      "APF",
    "MON",  "MN",   "RF",   "ARO",     "LOCK",  "MUTE",  "VSC",    "REV",        "SQL",      "ABM",
    "BC",   "MBC",  "RIT",  "AFC",     "SATMODE", "SCOPE", "RESUME", "TBURST",   "XIT"};

const LevelName* find_level(std::string_view name) {
    for (const auto& l : kLevels)
        if (l.name == name) return &l;
    return nullptr;
}

const FuncName* find_func(std::string_view name) {
    for (const auto& f : kFuncs)
        if (f.name == name) return &f;
    return nullptr;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Hamlib's mode bits, for the capabilities.
constexpr uint64_t kModeAm = 1u << 0, kModeCw = 1u << 1, kModeUsb = 1u << 2, kModeLsb = 1u << 3, kModeFm = 1u << 5,
                   kModePktLsb = 1u << 10, kModePktUsb = 1u << 11, kModePktFm = 1u << 12;
constexpr uint64_t kAllModes = kModeAm | kModeCw | kModeUsb | kModeLsb | kModeFm | kModePktLsb | kModePktUsb | kModePktFm;

uint64_t mode_bits(Mode m) {
    switch (m) {
        case Mode::Lsb: return kModeLsb | kModePktLsb;
        case Mode::Usb: return kModeUsb | kModePktUsb;
        case Mode::Am: return kModeAm;
        case Mode::Cw: return kModeCw;
        case Mode::Fm: return kModeFm | kModePktFm;
    }
    return 0;
}

std::optional<Vfo> parse_vfo(std::string_view name, const RigSnapshot& rig) {
    if (name == "VFOA" || name == "Main" || name == "MainA") return Vfo::A;
    if (name == "VFOB" || name == "Sub" || name == "MainB") return Vfo::B;
    if (name == "currVFO" || name == "VFO" || name == "RX") return rig.vfo.active;
    // The transmitting VFO: the other one in split.
    if (name == "TX") return rig.split ? split_tx_vfo(rig) : rig.vfo.active;
    return std::nullopt;
}

std::string_view vfo_name(Vfo v) { return v == Vfo::B ? "VFOB" : "VFOA"; }

// ---------------------------------------------------------------- numbers

// A frequency: a decimal number of Hz, fractions dropped (clients send
// "7074000.000000"), no sign, no exponent.
std::optional<uint64_t> parse_hz(std::string_view text) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    if (whole.empty() || whole.size() > 12) return std::nullopt;
    if (dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    uint64_t hz = 0;
    const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), hz);
    if (ec != std::errc() || end != whole.data() + whole.size()) return std::nullopt;
    return hz;
}

std::optional<int64_t> parse_int(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t v = 0;
    const char* begin = text.data();
    if (*begin == '+') ++begin;
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A level value: a plain decimal number (no exponent, no inf, no nan).
std::optional<double> parse_level(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    bool digit = false;
    bool dot = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.' && !dot) dot = true;
        else if (!((c == '-' || c == '+') && i == 0)) return std::nullopt;
    }
    if (!digit) return std::nullopt;
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

std::string format_float(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// ---------------------------------------------------------------- meters

double meter_value(RigLevel level, uint8_t raw) {
    switch (level) {
        case RigLevel::Strength:
            // dB relative to S9: S0..S9 over 0..120 in 6 dB units, then 2 steps a dB.
            return raw < 120 ? std::lround(raw * 54.0 / 120.0) - 54 : (raw - 120) / 2;
        case RigLevel::Swr: return 1.0 + 2.0 * raw / 120.0;
        case RigLevel::Alc: return std::min(1.0, raw / 120.0);
        case RigLevel::RfPowerMeter: return std::min(1.0, raw * 0.46948355 / 100.0);
        case RigLevel::CompMeter: return raw / 210.0 * 25.5;
        default: return raw / 255.0;
    }
}

// ---------------------------------------------------------------- answers

std::string status_line(int code) { return "RPRT " + std::to_string(code) + "\n"; }

// An answer that is only a status, in the plain form.
RigReply status_reply(int code) {
    RigReply r;
    r.text = status_line(code);
    return r;
}

// Builds one answer in the plain or the extended form.
class Answer {
public:
    Answer(std::string_view command, std::span<const std::string_view> args, char separator) : separator_(separator) {
        if (separator_ == 0) return;
        header_ = std::string(command) + ":";
        for (std::string_view a : args) {
            header_ += ' ';
            header_ += a;
        }
    }

    // One value: "Label: value" in the extended form, the bare value otherwise.
    void value(std::string_view label, std::string_view text) {
        if (separator_ == 0) {
            body_ += text;
            body_ += '\n';
            return;
        }
        if (!label.empty()) {
            body_ += label;
            body_ += ": ";
        }
        body_ += text;
        body_ += separator_;
    }

    // A read's answer: the values, and in the extended form the status.
    RigReply read() const {
        RigReply r;
        if (separator_ == 0) r.text = body_;
        else r.text = header_ + separator_ + body_ + status_line(rig_error::kOk);
        return r;
    }

    RigReply fail(int code) const {
        RigReply r;
        r.header = header_;
        r.separator = separator_;
        r.text = finish_reply(r, code);
        return r;
    }

    RigReply pending(const RigRequest& request) const {
        RigReply r;
        r.request = request;
        r.header = header_;
        r.separator = separator_;
        return r;
    }

private:
    char separator_;
    std::string header_;
    std::string body_;
};

// One command being answered: its arguments (as many as its row takes), the
// state it is answered against, and its answer.
struct Call {
    std::span<const std::string_view> args;
    char separator;
    const RigSnapshot& rig;
    Answer answer;

    RigReply fail(int code) const { return answer.fail(code); }
    // A read's answer: only what a radio on the link stands behind.
    RigReply read() const { return rig.connected ? answer.read() : answer.fail(rig_error::kIo); }
    // A set for the interface to apply, once its arguments are checked: a
    // malformed command is invalid whether or not a radio listens.
    RigReply apply(const RigRequest& request) const {
        return rig.connected ? answer.pending(request) : answer.fail(rig_error::kIo);
    }
};

// ---------------------------------------------------------------- capabilities

// Hamlib 4.5's dump_state, as its network client reads it on opening.
std::string dump_state_text(const RigSnapshot& rig) {
    const ModelInfo& info = model_info(rig.model);
    char line[160];
    std::string out;
    out += "1\n";  // protocol version
    out += "2\n";  // model: the network radio
    out += "0\n";  // ITU region
    std::snprintf(line, sizeof line, "%llu.000000 %llu.000000 0x%llx -1 -1 0x3 0x1\n",
                  static_cast<unsigned long long>(info.min_hz), static_cast<unsigned long long>(info.max_hz),
                  static_cast<unsigned long long>(kAllModes));
    out += line;
    out += "0 0 0 0 0 0 0\n";
    const uint64_t tx_modes = kAllModes;
    std::snprintf(line, sizeof line, "%llu.000000 %llu.000000 0x%llx 1000 100000 0x3 0x1\n",
                  static_cast<unsigned long long>(info.min_hz), static_cast<unsigned long long>(info.max_hz),
                  static_cast<unsigned long long>(tx_modes));
    out += line;
    out += "0 0 0 0 0 0 0\n";
    for (int step : {1, 10, 100, 1000}) {
        std::snprintf(line, sizeof line, "0x%llx %d\n", static_cast<unsigned long long>(kAllModes), step);
        out += line;
    }
    out += "0 0\n";
    for (Mode m : {Mode::Usb, Mode::Cw, Mode::Am, Mode::Fm}) {
        for (uint8_t f = 1; f <= 3; ++f) {
            std::snprintf(line, sizeof line, "0x%llx %u\n", static_cast<unsigned long long>(mode_bits(m)),
                          passband_of(m, f));
            out += line;
        }
    }
    out += "0 0\n";
    out += "0\n0\n0\n0\n";  // max RIT, max XIT, max IF shift, announces
    out += "\n\n";          // preamps, attenuators: none offered
    uint64_t funcs = 0;
    for (const auto& f : kFuncs) funcs |= uint64_t{1} << f.bit;
    uint64_t get_levels = 0;
    uint64_t set_levels = 0;
    for (const auto& l : kLevels) {
        get_levels |= uint64_t{1} << l.bit;
        if (l.settable) set_levels |= uint64_t{1} << l.bit;
    }
    for (uint64_t mask : {funcs, funcs, get_levels, set_levels, uint64_t{0}, uint64_t{0}}) {
        std::snprintf(line, sizeof line, "0x%llx\n", static_cast<unsigned long long>(mask));
        out += line;
    }
    out += "vfo_ops=0x0\n";
    out += "ptt_type=0x1\n";
    out += "targetable_vfo=0x0\n";
    out += "has_set_vfo=1\nhas_get_vfo=1\nhas_set_freq=1\nhas_get_freq=1\n";
    out += "has_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\nhas_mW2power=0\n";
    out += "timeout=0\n";
    out += "rig_model=2\n";
    out += "done\n";
    return out;
}

// ---------------------------------------------------------------- handshake
// A client's opening and its goodbye: answered whatever the link's state,
// and a "?" after them is not a question.

RigReply chk_vfo(Call& c) {
    RigReply r;
    r.text = c.separator != 0 ? "ChkVFO: 0\n" : "0\n";  // no VFO argument on the commands
    return r;
}

RigReply dump_state(Call& c) {
    RigReply r;
    r.text = dump_state_text(c.rig);
    if (c.separator != 0) r.text = "dump_state:\n" + r.text + status_line(rig_error::kOk);
    return r;
}

// Clients ask before each set whether the radio's panel is locked; no lock
// is offered, so it never is.
RigReply get_lock_mode(Call& c) {
    c.answer.value("Locked", "0");
    return c.answer.read();
}

// The program that answers is on. Whether a radio is behind it, each command
// says with its own answer (the communication error): a client told "off"
// would stop asking, and not notice the radio coming back.
RigReply get_powerstat(Call& c) {
    c.answer.value("Power Status", "1");
    return c.answer.read();
}

RigReply quit(Call&) {
    RigReply r;
    r.text = status_line(rig_error::kOk);
    r.close = true;
    return r;
}

// ---------------------------------------------------------------- reads

void mode_values(Answer& a, const VfoSettings& v, std::string_view mode_label, std::string_view width_label) {
    a.value(mode_label, hamlib_mode_name(v.mode, v.data));
    a.value(width_label, std::to_string(passband_of(v.mode, v.filter)));
}

// A level or switch name this interface does not offer: "not available" when
// Hamlib knows it, invalid otherwise.
template <size_t N>
int unknown_name(const std::array<std::string_view, N>& others, std::string_view name) {
    return listed(others, name) ? rig_error::kNotAvailable : rig_error::kInvalid;
}

RigReply get_freq(Call& c) {
    c.answer.value("Frequency", std::to_string(c.rig.vfo.selected().frequency));
    return c.read();
}

RigReply get_mode(Call& c) {
    mode_values(c.answer, c.rig.vfo.selected(), "Mode", "Passband");
    return c.read();
}

RigReply get_vfo(Call& c) {
    c.answer.value("VFO", vfo_name(c.rig.vfo.active));
    return c.read();
}

RigReply get_ptt(Call& c) {
    c.answer.value("PTT", c.rig.transmitting ? "1" : "0");
    return c.read();
}

RigReply get_split_vfo(Call& c) {
    c.answer.value("Split", c.rig.split ? "1" : "0");
    c.answer.value("TX VFO", vfo_name(c.rig.split ? split_tx_vfo(c.rig) : c.rig.vfo.active));
    return c.read();
}

RigReply get_split_freq(Call& c) {
    c.answer.value("TX Frequency", std::to_string(c.rig.vfo.of(split_tx_vfo(c.rig)).frequency));
    return c.read();
}

RigReply get_split_mode(Call& c) {
    mode_values(c.answer, c.rig.vfo.of(split_tx_vfo(c.rig)), "TX Mode", "TX Passband");
    return c.read();
}

RigReply get_level(Call& c) {
    const LevelName* level = find_level(c.args[0]);
    if (!level) return c.fail(unknown_name(kOtherHamlibLevels, c.args[0]));
    const double v = meter_value(level->level, c.rig.levels[static_cast<size_t>(level->level)]);
    c.answer.value("", level->level == RigLevel::Strength ? std::to_string(static_cast<int>(v)) : format_float(v));
    return c.read();
}

RigReply get_func(Call& c) {
    const FuncName* func = find_func(c.args[0]);
    if (!func) return c.fail(unknown_name(kOtherHamlibFuncs, c.args[0]));
    c.answer.value("", c.rig.funcs[static_cast<size_t>(func->func)] ? "1" : "0");
    return c.read();
}

RigReply get_vfo_info(Call& c) {
    const auto vfo = parse_vfo(c.args[0], c.rig);
    if (!vfo) return c.fail(rig_error::kInvalid);
    const VfoSettings& v = c.rig.vfo.of(*vfo);
    c.answer.value("Freq", std::to_string(v.frequency));
    mode_values(c.answer, v, "Mode", "Width");
    c.answer.value("Split", c.rig.split ? "1" : "0");
    c.answer.value("SatMode", "0");
    return c.read();
}

// ---------------------------------------------------------------- sets

RigReply frequency_request(const Call& c, Vfo vfo) {
    const auto hz = parse_hz(c.args[0]);
    if (!hz) return c.fail(rig_error::kInvalid);
    // Offline, the communication error comes first (apply says it).
    const ModelInfo& info = model_info(c.rig.model);
    if (c.rig.connected && (*hz < info.min_hz || *hz > info.max_hz)) return c.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SetFrequency;
    r.vfo = vfo;
    r.hz = *hz;
    return c.apply(r);
}

RigReply mode_request(const Call& c, Vfo vfo) {
    const auto mode = parse_hamlib_mode(c.args[0]);
    const auto width = parse_int(c.args[1]);
    if (!mode || !width || *width < -1) return c.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SetMode;
    r.vfo = vfo;
    r.mode = mode->mode;
    r.data = mode->data;
    // 0 (the mode's normal) and -1 (no change) keep the VFO's filter.
    r.filter = *width > 0 ? filter_for_passband(mode->mode, static_cast<uint32_t>(std::min<int64_t>(*width, 1'000'000)))
                          : 0;
    return c.apply(r);
}

RigReply set_freq(Call& c) { return frequency_request(c, c.rig.vfo.active); }
RigReply set_split_freq(Call& c) { return frequency_request(c, split_tx_vfo(c.rig)); }
RigReply set_mode(Call& c) { return mode_request(c, c.rig.vfo.active); }
RigReply set_split_mode(Call& c) { return mode_request(c, split_tx_vfo(c.rig)); }

RigReply set_vfo(Call& c) {
    const auto vfo = parse_vfo(c.args[0], c.rig);
    if (!vfo) return c.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SelectVfo;
    r.vfo = *vfo;
    return c.apply(r);
}

RigReply set_ptt(Call& c) {
    const auto ptt = parse_int(c.args[0]);
    if (!ptt || *ptt < 0 || *ptt > 3) return c.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SetPtt;
    r.on = *ptt != 0;  // on, on by the microphone, on by the data port: keyed
    return c.apply(r);
}

RigReply set_split_vfo(Call& c) {
    const Vfo active = c.rig.vfo.active;
    const auto on = parse_int(c.args[0]);
    // "TX" names the VFO that will transmit: with split being turned on, the
    // one not selected (rigctld's reading; scripts send "S 1 TX").
    const auto tx = c.args[1] == "TX" && on == 1 ? std::optional<Vfo>(DualVfo::other(active)) : parse_vfo(c.args[1], c.rig);
    if (!on || (*on != 0 && *on != 1) || !tx) return c.fail(rig_error::kInvalid);
    // The radio transmits in split on the VFO it does not receive on.
    if (*on == 1 && *tx == active) return c.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SetSplit;
    r.on = *on == 1;
    r.vfo = *tx;
    return c.apply(r);
}

RigReply set_level(Call& c) {
    const LevelName* level = find_level(c.args[0]);
    if (!level) return c.fail(unknown_name(kOtherHamlibLevels, c.args[0]));
    if (!level->settable) return c.fail(rig_error::kInvalid);
    const auto v = parse_level(c.args[1]);
    if (!v || *v < 0 || *v > 1) return c.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SetLevel;
    r.level = level->level;
    r.value = static_cast<uint8_t>(std::lround(*v * 255));
    return c.apply(r);
}

RigReply set_func(Call& c) {
    const FuncName* func = find_func(c.args[0]);
    if (!func) return c.fail(unknown_name(kOtherHamlibFuncs, c.args[0]));
    const auto on = parse_int(c.args[1]);
    if (!on || (*on != 0 && *on != 1)) return c.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SetFunc;
    r.func = func->func;
    r.on = *on == 1;
    return c.apply(r);
}

// ---------------------------------------------------------------- "?" lists
// What "?" in place of a command's first argument lists: the names it takes.

std::string level_names() {
    std::string list;
    for (const auto& l : kLevels) (list += l.name) += ' ';
    return list;
}

std::string settable_level_names() {
    std::string list;
    for (const auto& l : kLevels)
        if (l.settable) (list += l.name) += ' ';
    return list;
}

std::string func_names() {
    std::string list;
    for (const auto& f : kFuncs) (list += f.name) += ' ';
    return list;
}

std::string mode_names() { return "AM CW USB LSB FM PKTLSB PKTUSB PKTFM "; }

std::string vfo_names() { return "VFOA VFOB currVFO "; }

// ---------------------------------------------------------------- commands

using Handler = RigReply (*)(Call&);
using NameList = std::string (*)();

// One network command: a new one is a row here and its handler above.
struct Command {
    char short_name;  // 0: long form only
    std::string_view long_name;
    size_t args;  // arguments it takes
    Handler run;
    NameList names = nullptr;  // what "?" lists; none: "?" is invalid
    bool handshake = false;    // answered whatever the link's state, "?" included
};
constexpr NameList kNoNames = nullptr;
constexpr bool kHandshake = true;

constexpr std::array<Command, 25> kCommands{{
    {'f', "get_freq", 0, get_freq},
    {'F', "set_freq", 1, set_freq},
    {'m', "get_mode", 0, get_mode},
    {'M', "set_mode", 2, set_mode, mode_names},
    {'v', "get_vfo", 0, get_vfo},
    {'V', "set_vfo", 1, set_vfo, vfo_names},
    {'t', "get_ptt", 0, get_ptt},
    {'T', "set_ptt", 1, set_ptt},
    {'s', "get_split_vfo", 0, get_split_vfo},
    {'S', "set_split_vfo", 2, set_split_vfo},
    {'i', "get_split_freq", 0, get_split_freq},
    {'I', "set_split_freq", 1, set_split_freq},
    {'x', "get_split_mode", 0, get_split_mode},
    {'X', "set_split_mode", 2, set_split_mode, mode_names},
    {'l', "get_level", 1, get_level, level_names},
    {'L', "set_level", 2, set_level, settable_level_names},
    {'u', "get_func", 1, get_func, func_names},
    {'U', "set_func", 2, set_func, func_names},
    {'q', "quit", 0, quit, kNoNames, kHandshake},
    {'Q', "quit", 0, quit, kNoNames, kHandshake},
    {0, "chk_vfo", 0, chk_vfo, kNoNames, kHandshake},
    {0, "dump_state", 0, dump_state, kNoNames, kHandshake},
    {0, "get_powerstat", 0, get_powerstat, kNoNames, kHandshake},
    {0, "get_vfo_info", 1, get_vfo_info},
    {0, "get_lock_mode", 0, get_lock_mode, kNoNames, kHandshake},
}};

const Command* find_command(std::string_view token) {
    if (token.size() >= 2 && token[0] == '\\') {
        const std::string_view name = token.substr(1);
        for (const auto& c : kCommands)
            if (c.long_name == name) return &c;
        return nullptr;
    }
    if (token.size() != 1) return nullptr;
    for (const auto& c : kCommands)
        if (c.short_name != 0 && c.short_name == token[0]) return &c;
    return nullptr;
}

// The answer to "?": the names the command takes, and in the plain form a
// status after them.
RigReply list_names(Call& c, NameList names) {
    if (!names) return c.fail(rig_error::kInvalid);
    c.answer.value("", names());
    RigReply r = c.answer.read();
    if (c.separator == 0) r.text += status_line(rig_error::kOk);
    return r;
}

}  // namespace

std::optional<size_t> rigctl_detail::command_arguments(std::string_view token) {
    const Command* c = find_command(token);
    if (!c) return std::nullopt;
    return c->args;
}

// ---------------------------------------------------------------- public

Vfo split_tx_vfo(const RigSnapshot& rig) {
    if (rig.split && rig.split_tx) return *rig.split_tx;
    return DualVfo::other(rig.vfo.active);
}

uint32_t passband_of(Mode mode, uint8_t filter) {
    static constexpr std::array<uint32_t, 3> kSsb{3000, 2400, 1800};
    static constexpr std::array<uint32_t, 3> kCw{1200, 500, 250};
    static constexpr std::array<uint32_t, 3> kAm{9000, 6000, 3000};
    static constexpr std::array<uint32_t, 3> kFm{15000, 10000, 7000};
    const size_t i = std::clamp<size_t>(filter, 1, 3) - 1;
    switch (mode) {
        case Mode::Lsb:
        case Mode::Usb: return kSsb[i];
        case Mode::Cw: return kCw[i];
        case Mode::Am: return kAm[i];
        case Mode::Fm: return kFm[i];
    }
    return kSsb[i];
}

uint8_t filter_for_passband(Mode mode, uint32_t hz) {
    uint8_t best = 1;
    uint32_t best_distance = UINT32_MAX;
    for (uint8_t f = 1; f <= 3; ++f) {
        const uint32_t w = passband_of(mode, f);
        const uint32_t distance = w > hz ? w - hz : hz - w;
        if (distance < best_distance) {
            best = f;
            best_distance = distance;
        }
    }
    return best;
}

std::string_view hamlib_mode_name(Mode mode, bool data) {
    switch (mode) {
        case Mode::Lsb: return data ? "PKTLSB" : "LSB";
        case Mode::Usb: return data ? "PKTUSB" : "USB";
        case Mode::Am: return data ? "PKTAM" : "AM";
        case Mode::Cw: return "CW";
        case Mode::Fm: return data ? "PKTFM" : "FM";
    }
    return "USB";
}

std::optional<HamlibMode> parse_hamlib_mode(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, HamlibMode>, 9> kNames{{
        {"LSB", {Mode::Lsb, false}},
        {"USB", {Mode::Usb, false}},
        {"AM", {Mode::Am, false}},
        {"CW", {Mode::Cw, false}},
        {"FM", {Mode::Fm, false}},
        {"PKTLSB", {Mode::Lsb, true}},
        {"PKTUSB", {Mode::Usb, true}},
        {"PKTAM", {Mode::Am, true}},
        {"PKTFM", {Mode::Fm, true}},
    }};
    for (const auto& [n, m] : kNames)
        if (n == name) return m;
    return std::nullopt;
}

RigReply dispatch_line(std::string_view line, const RigSnapshot& rig) {
    std::vector<std::string_view> words = split_words(line);
    if (words.empty()) return {};  // blank lines are ignored
    char separator = 0;
    std::string_view first = words[0];
    if (is_extended_prefix(first[0])) {
        separator = first[0] == '+' ? '\n' : first[0];
        first.remove_prefix(1);
        if (first.empty()) {
            // "+ f": the prefix alone, the command in the next word.
            words.erase(words.begin());
            if (words.empty()) return status_reply(rig_error::kInvalid);
            first = words[0];
        }
    }
    const Command* command = find_command(first);
    if (!command) return status_reply(rig_error::kNotImplemented);
    const std::span<const std::string_view> args(words.data() + 1, words.size() - 1);
    Call call{args, separator, rig, Answer(command->long_name, args, separator)};
    // One command a line, with exactly its arguments ("?" lists a set's names).
    const bool listing = args.size() == 1 && args[0] == "?";
    if (args.size() != command->args && !listing) return call.fail(rig_error::kInvalid);
    if (!command->handshake && !args.empty() && args[0] == "?") return list_names(call, command->names);
    return command->run(call);
}

std::string finish_reply(const RigReply& reply, int code) {
    std::string text;
    if (reply.separator != 0) {
        text = reply.header;
        text += reply.separator;
    }
    return text + status_line(code);
}

std::string overlong_line_reply() { return status_line(rig_error::kInvalid); }

std::string busy_reply() { return status_line(rig_error::kBusy); }

}  // namespace velmora
