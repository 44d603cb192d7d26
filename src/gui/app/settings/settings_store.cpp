#include "gui/app/settings/settings_store.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "gui/app/windows.hpp"
#include "audio/sound_cards.hpp"
#include "database/eibi.hpp"
#include "database/stations.hpp"
#include "platform/platform.hpp"
#include "scope/waterfall_history.hpp"
#include "util/text.hpp"

namespace velmora {

// ---------------------------------------------------------------- text forms

std::string format_setting_float(float value) {
    // Shortest round-trip digits in fixed notation: no exponent even for very
    // large or small magnitudes. 64 characters hold any finite float this way
    // (39 integer digits at most, or "0." and 45 fraction digits).
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buf.data(), end);
}

std::optional<float> parse_setting_float(std::string_view text) {
    // from_chars reads the C locale's grammar whatever the process locale is,
    // but without the leading '+' that strtof takes.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

Mode parse_setting_mode(std::string_view text) {
    if (text == "LSB") return Mode::Lsb;
    if (text == "AM") return Mode::Am;
    if (text == "CW") return Mode::Cw;
    if (text == "FM") return Mode::Fm;
    return Mode::Usb;
}

RadioModel parse_setting_model(std::string_view text) {
    return model_from_short_name(text).value_or(RadioModel::Ic7300);
}

namespace {
constexpr std::array<std::pair<Theme, std::string_view>, 4> kThemeNames{{
    {Theme::Dark, "Dark"},
    {Theme::MediumDark, "MediumDark"},
    {Theme::Colorful, "Colorful"},
    {Theme::Light, "Light"},
}};
}  // namespace

std::string_view theme_setting_name(Theme theme) {
    for (const auto& [t, name] : kThemeNames)
        if (t == theme) return name;
    return "Dark";
}

Theme parse_setting_theme(std::string_view text) {
    for (const auto& [t, name] : kThemeNames)
        if (name == text) return t;
    return Theme::Dark;
}

std::string_view profile_setting_name(PerformanceProfile profile) {
    return profile == PerformanceProfile::Dynamic ? "Dynamic" : "Standard";
}

PerformanceProfile parse_setting_profile(std::string_view text) {
    return text == "Dynamic" ? PerformanceProfile::Dynamic : PerformanceProfile::Standard;
}

// ---------------------------------------------------------------- key table

namespace {

// One row of the key table. `read` gets the stored text, or null when the
// key is absent; rows are read in table order, so a default may depend on a
// field that an earlier row has already set.
struct SettingKey {
    std::string key;
    std::function<std::string(const AppState&)> write;
    std::function<void(AppState&, const std::string*, std::string_view default_port)> read;
};

// Accessors are generic lambdas returning a reference to the field, so that
// one serves the const snapshot and the mutable read alike.
template <class Access>
SettingKey text_key(std::string key, Access access, std::string fallback) {
    return {std::move(key), [access](const AppState& a) { return std::string(access(a)); },
            [access, fallback](AppState& a, const std::string* v, std::string_view) { access(a) = v ? *v : fallback; }};
}

template <class Access>
SettingKey bool_key(std::string key, Access access, bool fallback) {
    return {std::move(key), [access](const AppState& a) { return format_setting_bool(access(a)); },
            [access, fallback](AppState& a, const std::string* v, std::string_view) {
                access(a) = v ? parse_setting_bool(*v) : fallback;
            }};
}

template <class T, class Access>
SettingKey uint_key(std::string key, Access access, T fallback) {
    return {std::move(key), [access](const AppState& a) { return std::to_string(access(a)); },
            [access, fallback](AppState& a, const std::string* v, std::string_view) {
                access(a) = v ? parse_setting_uint<T>(*v).value_or(fallback) : fallback;
            }};
}

template <class Access>
SettingKey float_key(std::string key, Access access, float fallback) {
    return {std::move(key), [access](const AppState& a) { return format_setting_float(access(a)); },
            [access, fallback](AppState& a, const std::string* v, std::string_view) {
                access(a) = v ? parse_setting_float(*v).value_or(fallback) : fallback;
            }};
}

// The keyer's seconds: a stored value that is negative or above a day is as
// unusable as one that does not parse (a damaged table, an edit by hand).
template <class Access>
SettingKey keyer_seconds_key(std::string key, Access access, float fallback) {
    return {std::move(key), [access](const AppState& a) { return format_setting_float(access(a)); },
            [access, fallback](AppState& a, const std::string* v, std::string_view) {
                access(a) = v ? keyer_seconds_or(parse_setting_float(*v).value_or(fallback), fallback) : fallback;
            }};
}

// Text keys whose stored text counts only when it is not blank.
template <class Access>
SettingKey address_key(std::string key, Access access, std::string fallback) {
    return {std::move(key), [access](const AppState& a) { return std::string(access(a)); },
            [access, fallback](AppState& a, const std::string* v, std::string_view) {
                access(a) = v && !trim_whitespace(*v).empty() ? std::string(trim_whitespace(*v)) : fallback;
            }};
}

// Integer keys whose default is another field's value as already read.
template <class T, class Access, class FallbackOf>
SettingKey uint_key_after(std::string key, Access access, FallbackOf fallback_of) {
    return {std::move(key), [access](const AppState& a) { return std::to_string(access(a)); },
            [access, fallback_of](AppState& a, const std::string* v, std::string_view) {
                const T fallback = fallback_of(a);
                access(a) = v ? parse_setting_uint<T>(*v).value_or(fallback) : fallback;
            }};
}

// A window's stored show flag: the desktop's flag (a window with a flag of its
// own follows it there), by default as at first start.
SettingKey show_flag_key(WindowId w) {
    const FloatingWindow& fw = floating_window(w);
    return bool_key(fw.show_key, [w](auto& a) -> auto& { return a.desktop.show[idx(w)]; }, fw.shown_at_first_start);
}

std::vector<SettingKey> build_key_table() {
    std::vector<SettingKey> t;
    t.reserve(206);

    t.push_back({"selected_radio", [](const AppState& a) { return std::string(model_info(a.config.selected_radio).short_name); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.config.selected_radio = v ? parse_setting_model(*v) : RadioModel::Ic7300;
                 }});
    t.push_back({"selected_theme", [](const AppState& a) { return std::string(theme_setting_name(a.desktop.theme)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.desktop.theme = v ? parse_setting_theme(*v) : Theme::Dark;
                 }});
    t.push_back({"performance_profile",
                 [](const AppState& a) { return std::string(profile_setting_name(a.desktop.performance_profile)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.desktop.performance_profile = v ? parse_setting_profile(*v) : PerformanceProfile::Standard;
                 }});
    // Applied to the translator by the start-up code, not here.
    t.push_back({kLanguageKey, [](const AppState& a) { return a.translator.active_language; },
                 [](AppState&, const std::string*, std::string_view) {}});
    t.push_back({kPortNameKey, [](const AppState& a) { return a.config.port_name; },
                 [](AppState& a, const std::string* v, std::string_view default_port) {
                     a.config.port_name = v ? *v : std::string(default_port);
                 }});
    // Absent, the model's factory CI-V rate; an unreadable stored rate falls
    // back to 115200 whatever the model.
    t.push_back({kBaudRateKey, [](const AppState& a) { return std::to_string(a.config.baud_rate); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     if (!v) a.config.baud_rate = model_info(a.config.selected_radio).default_baud_rate;
                     else a.config.baud_rate = parse_setting_uint<uint32_t>(*v).value_or(115200);
                 }});
    t.push_back(text_key("audio_input_device", [](auto& a) -> auto& { return a.audio.input_device; }, ""));
    t.push_back(text_key("audio_output_device", [](auto& a) -> auto& { return a.audio.output_device; }, ""));
    t.push_back(text_key("audio_monitor_device", [](auto& a) -> auto& { return a.audio.monitor_device; }, ""));
    t.push_back(text_key("audio_mic_device", [](auto& a) -> auto& { return a.audio.mic_device; }, ""));
    t.push_back(bool_key("rx_audio_monitor", [](auto& a) -> auto& { return a.audio.rx_monitor; }, false));

    // Written from the selected VFO. Read into both VFOs, as the defaults of
    // the per-VFO keys below; the selected VFO is known once every key is read.
    t.push_back({kFrequencyKey, [](const AppState& a) { return std::to_string(a.radio.vfo.selected().frequency); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     const uint64_t hz = v ? parse_setting_uint<uint64_t>(*v).value_or(14'074'000) : 14'074'000;
                     a.radio.vfo.a.frequency = a.radio.vfo.b.frequency = hz;
                 }});
    t.push_back({"mode", [](const AppState& a) { return std::string(mode_name(a.radio.vfo.selected().mode)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.radio.vfo.a.mode = a.radio.vfo.b.mode = v ? parse_setting_mode(*v) : Mode::Usb;
                 }});
    t.push_back({"filter", [](const AppState& a) { return std::to_string(a.radio.vfo.selected().filter); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.radio.vfo.a.filter = a.radio.vfo.b.filter = v ? parse_setting_uint<uint8_t>(*v).value_or(1) : 1;
                 }});
    t.push_back({"is_data_mode", [](const AppState& a) { return format_setting_bool(a.radio.vfo.selected().data); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.radio.vfo.a.data = a.radio.vfo.b.data = v && parse_setting_bool(*v);
                 }});
    t.push_back(uint_key<uint64_t>("vfo_step", [](auto& a) -> auto& { return a.radio.tuning_step; }, 10));

    t.push_back(uint_key<uint8_t>("af_gain", [](auto& a) -> auto& { return a.radio.af_gain; }, 60));
    t.push_back(uint_key<uint8_t>("rf_gain", [](auto& a) -> auto& { return a.radio.rf_gain; }, 255));
    t.push_back(uint_key<uint8_t>("squelch", [](auto& a) -> auto& { return a.radio.squelch; }, 0));
    t.push_back(uint_key<uint8_t>("mic_gain", [](auto& a) -> auto& { return a.radio.mic_gain; }, 128));
    t.push_back(uint_key<uint8_t>("rf_power", [](auto& a) -> auto& { return a.radio.rf_power; }, 255));
    t.push_back(uint_key<uint8_t>("comp_level", [](auto& a) -> auto& { return a.radio.comp_level; }, 128));
    t.push_back(uint_key<uint8_t>("monitor_level", [](auto& a) -> auto& { return a.radio.monitor_level; }, 128));
    t.push_back(uint_key<uint8_t>("preamp", [](auto& a) -> auto& { return a.radio.preamp; }, 0));
    t.push_back(bool_key("attenuator", [](auto& a) -> auto& { return a.radio.attenuator; }, false));
    t.push_back(uint_key<uint8_t>("agc", [](auto& a) -> auto& { return a.radio.agc; }, 2));
    t.push_back(bool_key("tuner", [](auto& a) -> auto& { return a.radio.tuner; }, false));
    t.push_back(bool_key("noise_blanker", [](auto& a) -> auto& { return a.radio.noise_blanker; }, false));
    t.push_back(bool_key("noise_reduction", [](auto& a) -> auto& { return a.radio.noise_reduction; }, false));
    t.push_back(uint_key<uint8_t>("noise_blanker_level", [](auto& a) -> auto& { return a.radio.noise_blanker_level; }, 128));
    t.push_back(uint_key<uint8_t>("noise_reduction_level", [](auto& a) -> auto& { return a.radio.noise_reduction_level; }, 128));

    t.push_back(show_flag_key(WindowId::Scope));
    // The stream is only asked for again when its window is open.
    t.push_back({"scope_enabled", [](const AppState& a) { return format_setting_bool(a.scope.streaming); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.scope.streaming = v && parse_setting_bool(*v) && a.desktop.show[idx(WindowId::Scope)];
                 }});
    t.push_back(uint_key<uint32_t>("scope_span", [](auto& a) -> auto& { return a.scope.span; }, 50'000));
    t.push_back(float_key("scope_waterfall_offset", [](auto& a) -> auto& { return a.scope.waterfall_offset; }, 25));
    t.push_back(float_key("scope_waterfall_gain", [](auto& a) -> auto& { return a.scope.waterfall_gain; }, 1));
    t.push_back(uint_key<uint8_t>("scope_waterfall_palette", [](auto& a) -> auto& { return a.scope.waterfall_palette; }, 0));
    t.push_back(uint_key<uint64_t>("scope_waterfall_width", [](auto& a) -> auto& { return a.scope.waterfall_width; }, 475));
    t.push_back(uint_key<uint64_t>("scope_waterfall_height", [](auto& a) -> auto& { return a.scope.waterfall_height; }, 100));

    // The other stored show flags, in the order of the windows' geometry keys
    // (then any without stored geometry); a flag placed above (the scope's,
    // read before scope_enabled) keeps its place.
    const auto add_show_flag = [&t](WindowId w) {
        const char* key = floating_window(w).show_key;
        if (key == nullptr) return;
        if (std::none_of(t.begin(), t.end(), [key](const SettingKey& k) { return k.key == key; }))
            t.push_back(show_flag_key(w));
    };
    for (const WindowId w : kGeometryOrder) add_show_flag(w);
    for (const FloatingWindow& fw : kFloatingWindows) add_show_flag(fw.window);

    // Sizes of every window, then positions; each value read on its own, so
    // an unreadable width leaves a stored height in force.
    for (const WindowId w : kGeometryOrder) {
        const WindowGeometry& d = floating_window(w).default_geometry;
        t.push_back(float_key(geometry_key(w, "width"), [w](auto& a) -> auto& { return a.desktop.geometry[idx(w)].width; }, d.width));
        t.push_back(float_key(geometry_key(w, "height"), [w](auto& a) -> auto& { return a.desktop.geometry[idx(w)].height; }, d.height));
    }
    for (const WindowId w : kGeometryOrder) {
        const WindowGeometry& d = floating_window(w).default_geometry;
        t.push_back(float_key(geometry_key(w, "x"), [w](auto& a) -> auto& { return a.desktop.geometry[idx(w)].x; }, d.x));
        t.push_back(float_key(geometry_key(w, "y"), [w](auto& a) -> auto& { return a.desktop.geometry[idx(w)].y; }, d.y));
    }

    t.push_back(bool_key(kTxLockKey, [](auto& a) -> auto& { return a.radio.tx_lock; }, false));
    t.push_back(uint_key<uint8_t>("usb_rx_level", [](auto& a) -> auto& { return a.radio.usb_rx_level; }, 128));
    t.push_back(uint_key<uint8_t>("usb_tx_level", [](auto& a) -> auto& { return a.radio.usb_tx_level; }, 128));
    t.push_back({"active_vfo", [](const AppState& a) { return std::string(a.radio.vfo.active == Vfo::B ? "1" : "0"); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     const uint8_t n = v ? parse_setting_uint<uint8_t>(*v).value_or(0) : 0;
                     a.radio.vfo.active = n == 0 ? Vfo::A : Vfo::B;
                 }});
    t.push_back(bool_key("split_active", [](auto& a) -> auto& { return a.radio.split_active; }, false));

    // Each per-VFO key defaults to the value of its key without suffix.
    for (const Vfo which : {Vfo::A, Vfo::B}) {
        const std::string suffix = which == Vfo::A ? "_a" : "_b";
        t.push_back(uint_key_after<uint64_t>("frequency" + suffix,
                                             [which](auto& a) -> auto& { return a.radio.vfo.of(which).frequency; },
                                             [which](const AppState& a) { return a.radio.vfo.of(which).frequency; }));
    }
    // A present but unrecognised mode text is USB, not the default.
    for (const Vfo which : {Vfo::A, Vfo::B}) {
        t.push_back({std::string("mode") + (which == Vfo::A ? "_a" : "_b"),
                     [which](const AppState& a) { return std::string(mode_name(a.radio.vfo.of(which).mode)); },
                     [which](AppState& a, const std::string* v, std::string_view) {
                         if (v) a.radio.vfo.of(which).mode = parse_setting_mode(*v);
                     }});
    }
    for (const Vfo which : {Vfo::A, Vfo::B}) {
        t.push_back(uint_key_after<uint8_t>(std::string("filter") + (which == Vfo::A ? "_a" : "_b"),
                                            [which](auto& a) -> auto& { return a.radio.vfo.of(which).filter; },
                                            [which](const AppState& a) { return a.radio.vfo.of(which).filter; }));
    }
    for (const Vfo which : {Vfo::A, Vfo::B}) {
        t.push_back({std::string("is_data_mode") + (which == Vfo::A ? "_a" : "_b"),
                     [which](const AppState& a) { return format_setting_bool(a.radio.vfo.of(which).data); },
                     [which](AppState& a, const std::string* v, std::string_view) {
                         if (v) a.radio.vfo.of(which).data = parse_setting_bool(*v);
                     }});
    }

    for (size_t i = 0; i < kKeyerSlotCount; ++i) {
        const std::string n = std::to_string(i);
        t.push_back(text_key("keyer_label_" + n, [i](auto& a) -> auto& { return a.keyer.slots[i].label; },
                             default_slot_label(i)));
        t.push_back(keyer_seconds_key("keyer_duration_" + n, [i](auto& a) -> auto& { return a.keyer.slots[i].tx_duration; },
                                      kDefaultTxDuration));
        t.push_back(keyer_seconds_key("keyer_interval_" + n, [i](auto& a) -> auto& { return a.keyer.slots[i].rx_interval; },
                                      kDefaultRxInterval));
        t.push_back(bool_key("keyer_datamode_" + n, [i](auto& a) -> auto& { return a.keyer.slots[i].data_mode; }, true));
        t.push_back(text_key("keyer_mp3path_" + n, [i](auto& a) -> auto& { return a.keyer.slots[i].audio_path; }, ""));
    }
    t.push_back(text_key("keyer_chosen_device", [](auto& a) -> auto& { return a.keyer.chosen_device; },
                         std::string(kAutomaticSelection)));
    t.push_back(text_key("proxy_port_name", [](auto& a) -> auto& { return a.config.proxy_port_name; }, ""));
    // The two addresses the bands panel reaches out to; a blank stored text
    // would leave nothing to reach, so it reads as the default.
    t.push_back(address_key("eibi_base_url", [](auto& a) -> auto& { return a.stations.eibi_base_url; },
                            std::string(kEibiDefaultBaseUrl)));
    t.push_back(address_key("web_search_host", [](auto& a) -> auto& { return a.stations.web_search_host; },
                            std::string(kDefaultWebSearchHost)));
    // The network radio server: on, on the loopback address, at rigctld's port.
    t.push_back(bool_key("rigctl_enabled", [](auto& a) -> auto& { return a.rigctl.settings.enabled; }, true));
    t.push_back(address_key("rigctl_address", [](auto& a) -> auto& { return a.rigctl.settings.address; },
                            "127.0.0.1"));
    t.push_back(uint_key<uint16_t>("rigctl_port", [](auto& a) -> auto& { return a.rigctl.settings.port; },
                                   uint16_t{4532}));
    t.push_back(bool_key("rigctl_unkey_on_leave", [](auto& a) -> auto& { return a.rigctl.unkey_on_leave; }, true));
    return t;
}

const std::vector<SettingKey>& key_table() {
    static const std::vector<SettingKey> table = build_key_table();
    return table;
}

}  // namespace

// ---------------------------------------------------------------- the store

std::string default_port_name() {
    const auto ports = platform::list_serial_ports();
    return ports.empty() ? std::string(platform::kDefaultSerialPort) : ports.front();
}

void apply_settings(AppState& app, const SettingsMap& settings, std::string_view default_port) {
    for (const SettingKey& k : key_table()) {
        const auto it = settings.find(k.key);
        k.read(app, it == settings.end() ? nullptr : &it->second, default_port);
    }
}

SettingsPairs settings_snapshot(const AppState& app) {
    SettingsPairs pairs;
    pairs.reserve(key_table().size());
    for (const SettingKey& k : key_table()) pairs.emplace_back(k.key, k.write(app));
    return pairs;
}

void save_all_settings(AppState& app) {
    // An import holds the database's write lock for its whole transaction: a
    // save now would wait out the busy time-out on this thread (frames
    // stopped, perhaps while transmitting) and then be lost. The end of the
    // import makes it.
    if (app.csv.job && app.csv.job->import) {
        app.csv.settings_save_waiting = true;
        return;
    }
    // The history file has no width of its own: it is written only once the
    // width it was cut at is stored.
    if (!save_settings(settings_snapshot(app), app.database_path())) return;
    if (app.scope.history_writer) (void)app.scope.history_writer->save(app.scope.waterfall.waterfall_rows);
}

void apply_stored_language(Translator& translator, const SettingsMap& settings) {
    if (auto it = settings.find(kLanguageKey); it != settings.end()) translator.active_language = it->second;
}

Status save_renderer_choice(std::string_view choice, const std::filesystem::path& db) {
    if (choice != kModernRenderer && choice != kClassicRenderer)
        return Status::fail("unknown renderer \"" + std::string(choice) + "\"");
    return save_settings({{kRendererKey, std::string(choice)}}, db);
}

}  // namespace velmora
