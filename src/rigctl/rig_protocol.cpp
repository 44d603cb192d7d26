#include "rigctl/rig_protocol.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <span>
#include <vector>

namespace velmora {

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

// ---------------------------------------------------------------- commands

struct Command {
    char short_name;  // 0: long form only
    std::string_view long_name;
    size_t args;      // arguments it takes
};

constexpr std::array<Command, 25> kCommands{{
    {'f', "get_freq", 0},
    {'F', "set_freq", 1},
    {'m', "get_mode", 0},
    {'M', "set_mode", 2},
    {'v', "get_vfo", 0},
    {'V', "set_vfo", 1},
    {'t', "get_ptt", 0},
    {'T', "set_ptt", 1},
    {'s', "get_split_vfo", 0},
    {'S', "set_split_vfo", 2},
    {'i', "get_split_freq", 0},
    {'I', "set_split_freq", 1},
    {'x', "get_split_mode", 0},
    {'X', "set_split_mode", 2},
    {'l', "get_level", 1},
    {'L', "set_level", 2},
    {'u', "get_func", 1},
    {'U', "set_func", 2},
    {'q', "quit", 0},
    {'Q', "quit", 0},
    {0, "chk_vfo", 0},
    {0, "dump_state", 0},
    {0, "get_powerstat", 0},
    {0, "get_vfo_info", 1},
    {0, "get_lock_mode", 0},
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

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Builds one answer in the plain or the extended form.
class Answer {
public:
    Answer(const Command& command, std::span<const std::string_view> args, char separator)
        : separator_(separator) {
        if (separator_ == 0) return;
        header_ = std::string(command.long_name) + ":";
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
        else r.text = header_ + separator_ + body_ + "RPRT 0\n";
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

// ---------------------------------------------------------------- capabilities

// Hamlib 4.5's dump_state, as its network client reads it on opening.
std::string dump_state(const RigSnapshot& rig) {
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

// ---------------------------------------------------------------- dispatch

RigReply mode_request(const Answer& a, const RigSnapshot& rig, Vfo vfo, std::string_view name,
                      std::string_view passband) {
    if (name == "?") return a.fail(rig_error::kInvalid);
    const auto mode = parse_hamlib_mode(name);
    const auto width = parse_int(passband);
    if (!mode || !width || *width < -1) return a.fail(rig_error::kInvalid);
    if (!rig.connected) return a.fail(rig_error::kIo);
    RigRequest r;
    r.kind = RigRequestKind::SetMode;
    r.vfo = vfo;
    r.mode = mode->mode;
    r.data = mode->data;
    // 0 (the mode's normal) and -1 (no change) keep the VFO's filter.
    r.filter = *width > 0 ? filter_for_passband(mode->mode, static_cast<uint32_t>(std::min<int64_t>(*width, 1'000'000)))
                          : 0;
    return a.pending(r);
}

RigReply frequency_request(const Answer& a, const RigSnapshot& rig, Vfo vfo, std::string_view text) {
    const auto hz = parse_hz(text);
    if (!hz) return a.fail(rig_error::kInvalid);
    if (!rig.connected) return a.fail(rig_error::kIo);
    const ModelInfo& info = model_info(rig.model);
    if (*hz < info.min_hz || *hz > info.max_hz) return a.fail(rig_error::kInvalid);
    RigRequest r;
    r.kind = RigRequestKind::SetFrequency;
    r.vfo = vfo;
    r.hz = *hz;
    return a.pending(r);
}

void mode_values(Answer& a, const VfoSettings& v, std::string_view mode_label, std::string_view width_label) {
    a.value(mode_label, hamlib_mode_name(v.mode, v.data));
    a.value(width_label, std::to_string(passband_of(v.mode, v.filter)));
}

RigReply run(const Command& c, std::span<const std::string_view> args, char sep, const RigSnapshot& rig) {
    Answer a(c, args, sep);
    const std::string_view name = c.long_name;

    // The handshake and the lists answer whatever the link's state.
    if (name == "chk_vfo") {
        RigReply r;
        r.text = sep != 0 ? "ChkVFO: 0\n" : "0\n";  // no VFO argument on the commands
        return r;
    }
    if (name == "dump_state") {
        RigReply r;
        r.text = dump_state(rig);
        if (sep != 0) r.text = "dump_state:\n" + r.text + "RPRT 0\n";
        return r;
    }
    // Clients ask before each set whether the radio's panel is locked; no
    // lock is offered, so it never is.
    if (name == "get_lock_mode") {
        a.value("Locked", "0");
        return a.read();
    }
    // The program that answers is on. Whether a radio is behind it, each
    // command says with its own answer (the communication error): a client
    // told "off" would stop asking, and not notice the radio coming back.
    if (name == "get_powerstat") {
        a.value("Power Status", "1");
        return a.read();
    }
    if (name == "quit") {
        RigReply r;
        r.text = "RPRT 0\n";
        r.close = true;
        return r;
    }
    if (!args.empty() && args[0] == "?") {
        std::string list;
        if (name == "get_level" || name == "set_level") {
            for (const auto& l : kLevels)
                if (name == "get_level" || l.settable) (list += l.name) += ' ';
        } else if (name == "get_func" || name == "set_func") {
            for (const auto& f : kFuncs) (list += f.name) += ' ';
        } else if (name == "set_mode" || name == "set_split_mode") {
            list = "AM CW USB LSB FM PKTLSB PKTUSB PKTFM ";
        } else if (name == "set_vfo") {
            list = "VFOA VFOB currVFO ";
        } else {
            return a.fail(rig_error::kInvalid);
        }
        a.value("", list);
        if (sep == 0) {
            RigReply r = a.read();
            r.text += "RPRT 0\n";
            return r;
        }
        return a.read();
    }

    // Names and numbers are checked before the link's state: a malformed
    // command is invalid whether or not a radio listens.
    const LevelName* level = nullptr;
    const FuncName* func = nullptr;
    if (name == "get_level" || name == "set_level") {
        level = find_level(args[0]);
        if (!level) return a.fail(listed(kOtherHamlibLevels, args[0]) ? rig_error::kNotAvailable : rig_error::kInvalid);
    }
    if (name == "get_func" || name == "set_func") {
        func = find_func(args[0]);
        if (!func) return a.fail(listed(kOtherHamlibFuncs, args[0]) ? rig_error::kNotAvailable : rig_error::kInvalid);
    }

    const Vfo active = rig.vfo.active;
    const Vfo tx = split_tx_vfo(rig);

    if (name == "set_freq") return frequency_request(a, rig, active, args[0]);
    if (name == "set_split_freq") return frequency_request(a, rig, tx, args[0]);
    if (name == "set_mode") return mode_request(a, rig, active, args[0], args[1]);
    if (name == "set_split_mode") return mode_request(a, rig, tx, args[0], args[1]);
    if (name == "set_vfo") {
        const auto vfo = parse_vfo(args[0], rig);
        if (!vfo) return a.fail(rig_error::kInvalid);
        if (!rig.connected) return a.fail(rig_error::kIo);
        RigRequest r;
        r.kind = RigRequestKind::SelectVfo;
        r.vfo = *vfo;
        return a.pending(r);
    }
    if (name == "set_ptt") {
        const auto ptt = parse_int(args[0]);
        if (!ptt || *ptt < 0 || *ptt > 3) return a.fail(rig_error::kInvalid);
        if (!rig.connected) return a.fail(rig_error::kIo);
        RigRequest r;
        r.kind = RigRequestKind::SetPtt;
        r.on = *ptt != 0;  // on, on by the microphone, on by the data port: keyed
        return a.pending(r);
    }
    if (name == "set_split_vfo") {
        const auto on = parse_int(args[0]);
        // "TX" names the VFO that will transmit: with split being turned on,
        // the one not selected (rigctld's reading; scripts send "S 1 TX").
        const auto tx = args[1] == "TX" && on == 1 ? std::optional<Vfo>(DualVfo::other(active)) : parse_vfo(args[1], rig);
        if (!on || (*on != 0 && *on != 1) || !tx) return a.fail(rig_error::kInvalid);
        // The radio transmits in split on the VFO it does not receive on.
        if (*on == 1 && *tx == active) return a.fail(rig_error::kInvalid);
        if (!rig.connected) return a.fail(rig_error::kIo);
        RigRequest r;
        r.kind = RigRequestKind::SetSplit;
        r.on = *on == 1;
        r.vfo = *tx;
        return a.pending(r);
    }
    if (name == "set_level") {
        if (!level->settable) return a.fail(rig_error::kInvalid);
        const auto v = parse_level(args[1]);
        if (!v || *v < 0 || *v > 1) return a.fail(rig_error::kInvalid);
        if (!rig.connected) return a.fail(rig_error::kIo);
        RigRequest r;
        r.kind = RigRequestKind::SetLevel;
        r.level = level->level;
        r.value = static_cast<uint8_t>(std::lround(*v * 255));
        return a.pending(r);
    }
    if (name == "set_func") {
        const auto on = parse_int(args[1]);
        if (!on || (*on != 0 && *on != 1)) return a.fail(rig_error::kInvalid);
        if (!rig.connected) return a.fail(rig_error::kIo);
        RigRequest r;
        r.kind = RigRequestKind::SetFunc;
        r.func = func->func;
        r.on = *on == 1;
        return a.pending(r);
    }

    std::optional<Vfo> info_vfo;
    if (name == "get_vfo_info") {
        info_vfo = parse_vfo(args[0], rig);
        if (!info_vfo) return a.fail(rig_error::kInvalid);
    }

    // Reads: only what a radio on the link stands behind.
    if (!rig.connected) return a.fail(rig_error::kIo);
    if (name == "get_freq") {
        a.value("Frequency", std::to_string(rig.vfo.selected().frequency));
    } else if (name == "get_mode") {
        mode_values(a, rig.vfo.selected(), "Mode", "Passband");
    } else if (name == "get_vfo") {
        a.value("VFO", vfo_name(active));
    } else if (name == "get_ptt") {
        a.value("PTT", rig.transmitting ? "1" : "0");
    } else if (name == "get_split_vfo") {
        a.value("Split", rig.split ? "1" : "0");
        a.value("TX VFO", vfo_name(rig.split ? tx : active));
    } else if (name == "get_split_freq") {
        a.value("TX Frequency", std::to_string(rig.vfo.of(tx).frequency));
    } else if (name == "get_split_mode") {
        mode_values(a, rig.vfo.of(tx), "TX Mode", "TX Passband");
    } else if (name == "get_level") {
        const uint8_t raw = rig.levels[static_cast<size_t>(level->level)];
        const double v = meter_value(level->level, raw);
        a.value("", level->level == RigLevel::Strength ? std::to_string(static_cast<int>(v)) : format_float(v));
    } else if (name == "get_func") {
        a.value("", rig.funcs[static_cast<size_t>(func->func)] ? "1" : "0");
    } else if (name == "get_vfo_info") {
        const VfoSettings& v = rig.vfo.of(*info_vfo);
        a.value("Freq", std::to_string(v.frequency));
        mode_values(a, v, "Mode", "Width");
        a.value("Split", rig.split ? "1" : "0");
        a.value("SatMode", "0");
    } else {
        return a.fail(rig_error::kNotImplemented);
    }
    return a.read();
}

}  // namespace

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
    if (first[0] == '+' || first[0] == ';' || first[0] == '|' || first[0] == ',') {
        separator = first[0] == '+' ? '\n' : first[0];
        first.remove_prefix(1);
        if (first.empty()) {
            // "+ f": the prefix alone, the command in the next word.
            words.erase(words.begin());
            if (words.empty()) {
                RigReply r;
                r.text = "RPRT " + std::to_string(rig_error::kInvalid) + "\n";
                return r;
            }
            first = words[0];
        }
    }
    const Command* command = find_command(first);
    RigReply reply;
    if (!command) {
        reply.text = "RPRT " + std::to_string(rig_error::kNotImplemented) + "\n";
        return reply;
    }
    const std::span<const std::string_view> args(words.data() + 1, words.size() - 1);
    // One command a line, with exactly its arguments ("?" lists a set's names).
    const bool listing = args.size() == 1 && args[0] == "?";
    if (args.size() != command->args && !listing) return Answer(*command, args, separator).fail(rig_error::kInvalid);
    return run(*command, args, separator, rig);
}

namespace {

constexpr bool is_prefix(char c) { return c == '+' || c == ';' || c == '|' || c == ','; }

struct Split {
    std::vector<std::string> commands;
    bool all_short_without_arguments = true;
};

// rigctld reads a line as a stream of commands: a short command is its one
// character, whatever follows it, then as many words as it takes arguments
// ("fm", "f m", "F 7074000 m"); a long one (\name) runs to the next blank.
Split split_line(std::string_view line) {
    Split out;
    const std::vector<std::string_view> words = split_words(line);
    std::deque<std::string_view> pending(words.begin(), words.end());
    while (!pending.empty()) {
        std::string_view token = pending.front();
        pending.pop_front();
        std::string text;
        if (is_prefix(token[0])) {
            text += token[0];
            token.remove_prefix(1);
            if (token.empty()) {
                // The prefix alone, its command in the next word.
                if (pending.empty()) {
                    out.commands.push_back(text);
                    out.all_short_without_arguments = false;
                    break;
                }
                token = pending.front();
                pending.pop_front();
            }
        }
        size_t args = 0;
        const bool long_form = token[0] == '\\';
        const Command* c = find_command(long_form ? token : token.substr(0, 1));
        if (!c) {
            // Unknown: answered once, and the rest of the line is not read
            // as commands (a line of noise gets one answer, not one a byte).
            text += token;
            out.commands.push_back(std::move(text));
            out.all_short_without_arguments = false;
            break;
        }
        args = c->args;
        if (long_form) {
            text += token;
            out.all_short_without_arguments = false;
        } else {
            text += token[0];
            token.remove_prefix(1);
            if (args > 0) out.all_short_without_arguments = false;
            if (!token.empty()) {
                // What follows the character: its first argument, or the
                // next command.
                if (args > 0) {
                    (text += ' ') += token;
                    --args;
                } else {
                    pending.push_front(token);
                }
            }
        }
        // "?" alone lists the names a set takes.
        if (args > 0 && !pending.empty() && pending.front() == "?") args = 1;
        for (; args > 0 && !pending.empty(); --args) {
            (text += ' ') += pending.front();
            pending.pop_front();
        }
        out.commands.push_back(std::move(text));
    }
    return out;
}

}  // namespace

std::vector<std::string> split_commands(std::string_view line) { return split_line(line).commands; }

std::vector<std::string> ready_commands(std::string_view partial) {
    if (partial.empty() || partial.find_first_not_of(" \t\r") == std::string_view::npos) return {};
    if (is_prefix(partial.back())) return {};
    Split split = split_line(partial);
    if (!split.all_short_without_arguments) return {};
    return std::move(split.commands);
}

std::string finish_reply(const RigReply& reply, int code) {
    std::string text;
    if (reply.separator != 0) {
        text = reply.header;
        text += reply.separator;
    }
    text += "RPRT ";
    text += std::to_string(code);
    text += '\n';
    return text;
}

std::string overlong_line_reply() { return "RPRT " + std::to_string(rig_error::kInvalid) + "\n"; }

std::string busy_reply() { return "RPRT " + std::to_string(rig_error::kBusy) + "\n"; }

// ---------------------------------------------------------------- lines

void RigLineBuffer::append(std::string_view bytes) {
    // Drop what was already taken before growing, so that the buffer holds
    // at most one partial line and what arrived with it.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    while (discarding_ && !bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) return;
        bytes.remove_prefix(end + 1);
        discarding_ = false;
    }
    buffer_.append(bytes);
}

std::optional<std::string> RigLineBuffer::take_ready() {
    if (discarding_) return std::nullopt;
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    if (held.find('\n') != std::string_view::npos || ready_commands(held).empty()) return std::nullopt;
    std::string text(held);
    buffer_.clear();
    start_ = 0;
    return text;
}

std::optional<RigLineBuffer::Line> RigLineBuffer::next() {
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    const size_t end = held.find('\n');
    if (end == std::string_view::npos) {
        // Room for a full line and its "\r": still waiting for the end.
        if (held.size() <= kMaxLine + 1) return std::nullopt;
        // Too long: said once; the rest of it, up to its end, goes.
        buffer_.clear();
        start_ = 0;
        discarding_ = true;
        return Line{{}, true};
    }
    std::string_view text = held.substr(0, end);
    start_ += end + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > kMaxLine) return Line{{}, true};
    return Line{std::string(text), false};
}

}  // namespace velmora
