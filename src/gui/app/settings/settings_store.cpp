#include "gui/app/settings/settings_store.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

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

// Integer keys whose default is another field's value as already read.
template <class T, class Access, class FallbackOf>
SettingKey uint_key_after(std::string key, Access access, FallbackOf fallback_of) {
    return {std::move(key), [access](const AppState& a) { return std::to_string(access(a)); },
            [access, fallback_of](AppState& a, const std::string* v, std::string_view) {
                const T fallback = fallback_of(a);
                access(a) = v ? parse_setting_uint<T>(*v).value_or(fallback) : fallback;
            }};
}

std::vector<SettingKey> build_key_table() {
    std::vector<SettingKey> t;
    t.reserve(204);

    t.push_back({"selected_radio", [](const AppState& a) { return std::string(model_info(a.selected_radio).short_name); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.selected_radio = v ? parse_setting_model(*v) : RadioModel::Ic7300;
                 }});
    t.push_back({"selected_theme", [](const AppState& a) { return std::string(theme_setting_name(a.selected_theme)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.selected_theme = v ? parse_setting_theme(*v) : Theme::Dark;
                 }});
    t.push_back({"performance_profile",
                 [](const AppState& a) { return std::string(profile_setting_name(a.performance_profile)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.performance_profile = v ? parse_setting_profile(*v) : PerformanceProfile::Standard;
                 }});
    // Applied to the translator by the start-up code, not here.
    t.push_back({"active_language", [](const AppState& a) { return a.translator.active_language; },
                 [](AppState&, const std::string*, std::string_view) {}});
    t.push_back({"port_name", [](const AppState& a) { return a.port_name; },
                 [](AppState& a, const std::string* v, std::string_view default_port) {
                     a.port_name = v ? *v : std::string(default_port);
                 }});
    // The IC-7100's factory CI-V rate is 19200; an unreadable stored rate
    // falls back to 115200 whatever the model.
    t.push_back({"baud_rate", [](const AppState& a) { return std::to_string(a.baud_rate); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     if (!v) a.baud_rate = a.selected_radio == RadioModel::Ic7100 ? 19200 : 115200;
                     else a.baud_rate = parse_setting_uint<uint32_t>(*v).value_or(115200);
                 }});
    t.push_back(text_key("audio_input_device", [](auto& a) -> auto& { return a.audio_input_device; }, ""));
    t.push_back(text_key("audio_output_device", [](auto& a) -> auto& { return a.audio_output_device; }, ""));
    t.push_back(text_key("audio_monitor_device", [](auto& a) -> auto& { return a.audio_monitor_device; }, ""));
    t.push_back(text_key("audio_mic_device", [](auto& a) -> auto& { return a.audio_mic_device; }, ""));
    t.push_back(bool_key("rx_audio_monitor", [](auto& a) -> auto& { return a.rx_audio_monitor; }, false));

    // Written from the current values; read into them only as the defaults of
    // the per-VFO keys below, the current values being taken from the active
    // VFO once every key is read.
    t.push_back(uint_key<uint64_t>("frequency", [](auto& a) -> auto& { return a.current_frequency; }, 14'074'000));
    t.push_back({"mode", [](const AppState& a) { return std::string(mode_name(a.current_mode)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.current_mode = v ? parse_setting_mode(*v) : Mode::Usb;
                 }});
    t.push_back(uint_key<uint8_t>("filter", [](auto& a) -> auto& { return a.current_filter; }, 1));
    t.push_back(bool_key("is_data_mode", [](auto& a) -> auto& { return a.current_data_mode; }, false));
    t.push_back(uint_key<uint64_t>("vfo_step", [](auto& a) -> auto& { return a.tuning_step; }, 10));

    t.push_back(uint_key<uint8_t>("af_gain", [](auto& a) -> auto& { return a.af_gain; }, 60));
    t.push_back(uint_key<uint8_t>("rf_gain", [](auto& a) -> auto& { return a.rf_gain; }, 255));
    t.push_back(uint_key<uint8_t>("squelch", [](auto& a) -> auto& { return a.squelch; }, 0));
    t.push_back(uint_key<uint8_t>("mic_gain", [](auto& a) -> auto& { return a.mic_gain; }, 128));
    t.push_back(uint_key<uint8_t>("rf_power", [](auto& a) -> auto& { return a.rf_power; }, 255));
    t.push_back(uint_key<uint8_t>("comp_level", [](auto& a) -> auto& { return a.comp_level; }, 128));
    t.push_back(uint_key<uint8_t>("monitor_level", [](auto& a) -> auto& { return a.monitor_level; }, 128));
    t.push_back(uint_key<uint8_t>("preamp", [](auto& a) -> auto& { return a.preamp; }, 0));
    t.push_back(bool_key("attenuator", [](auto& a) -> auto& { return a.attenuator; }, false));
    t.push_back(uint_key<uint8_t>("agc", [](auto& a) -> auto& { return a.agc; }, 2));
    t.push_back(bool_key("tuner", [](auto& a) -> auto& { return a.tuner; }, false));
    t.push_back(bool_key("noise_blanker", [](auto& a) -> auto& { return a.noise_blanker; }, false));
    t.push_back(bool_key("noise_reduction", [](auto& a) -> auto& { return a.noise_reduction; }, false));
    t.push_back(uint_key<uint8_t>("noise_blanker_level", [](auto& a) -> auto& { return a.noise_blanker_level; }, 128));
    t.push_back(uint_key<uint8_t>("noise_reduction_level", [](auto& a) -> auto& { return a.noise_reduction_level; }, 128));

    t.push_back(bool_key("scope_show_window", [](auto& a) -> auto& { return a.show[idx(WindowId::Scope)]; }, false));
    // The stream is only asked for again when its window is open.
    t.push_back({"scope_enabled", [](const AppState& a) { return format_setting_bool(a.scope_streaming); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.scope_streaming = v && parse_setting_bool(*v) && a.show[idx(WindowId::Scope)];
                 }});
    t.push_back(uint_key<uint32_t>("scope_span", [](auto& a) -> auto& { return a.scope_span; }, 50'000));
    t.push_back(float_key("scope_waterfall_offset", [](auto& a) -> auto& { return a.scope_waterfall_offset; }, 25));
    t.push_back(float_key("scope_waterfall_gain", [](auto& a) -> auto& { return a.scope_waterfall_gain; }, 1));
    t.push_back(uint_key<uint8_t>("scope_waterfall_palette", [](auto& a) -> auto& { return a.scope_waterfall_palette; }, 0));
    t.push_back(uint_key<uint64_t>("scope_waterfall_width", [](auto& a) -> auto& { return a.scope_waterfall_width; }, 475));
    t.push_back(uint_key<uint64_t>("scope_waterfall_height", [](auto& a) -> auto& { return a.scope_waterfall_height; }, 100));

    constexpr std::array<std::pair<const char*, WindowId>, 6> kShowKeys{{
        {"show_vfo_window", WindowId::Vfo},
        {"show_mid_window", WindowId::Mid},
        {"show_right_window", WindowId::Right},
        {"show_keyer_window", WindowId::Keyer},
        {"show_clock_window", WindowId::Clock},
        {"show_menu_window", WindowId::Menu},
    }};
    for (const auto& [key, w] : kShowKeys) {
        const bool shown_by_default = w == WindowId::Vfo || w == WindowId::Mid || w == WindowId::Right;
        t.push_back(bool_key(key, [w = w](auto& a) -> auto& { return a.show[idx(w)]; }, shown_by_default));
    }

    // Sizes of every window, then positions; each value read on its own, so
    // an unreadable width leaves a stored height in force.
    for (const GeometryDefault& d : kGeometryDefaults) {
        const std::string prefix = std::string(d.name) + "_window_";
        const auto w = d.window;
        t.push_back(float_key(prefix + "width", [w](auto& a) -> auto& { return a.geometry[idx(w)].width; }, d.geometry.width));
        t.push_back(float_key(prefix + "height", [w](auto& a) -> auto& { return a.geometry[idx(w)].height; }, d.geometry.height));
    }
    for (const GeometryDefault& d : kGeometryDefaults) {
        const std::string prefix = std::string(d.name) + "_window_";
        const auto w = d.window;
        t.push_back(float_key(prefix + "x", [w](auto& a) -> auto& { return a.geometry[idx(w)].x; }, d.geometry.x));
        t.push_back(float_key(prefix + "y", [w](auto& a) -> auto& { return a.geometry[idx(w)].y; }, d.geometry.y));
    }

    t.push_back(bool_key("tx_lock", [](auto& a) -> auto& { return a.tx_lock; }, false));
    t.push_back(uint_key<uint8_t>("usb_rx_level", [](auto& a) -> auto& { return a.usb_rx_level; }, 128));
    t.push_back(uint_key<uint8_t>("usb_tx_level", [](auto& a) -> auto& { return a.usb_tx_level; }, 128));
    t.push_back({"active_vfo", [](const AppState& a) { return std::string(a.active_vfo == Vfo::B ? "1" : "0"); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     const uint8_t n = v ? parse_setting_uint<uint8_t>(*v).value_or(0) : 0;
                     a.active_vfo = n == 0 ? Vfo::A : Vfo::B;
                 }});
    t.push_back(bool_key("split_active", [](auto& a) -> auto& { return a.split_active; }, false));

    t.push_back(uint_key_after<uint64_t>("frequency_a", [](auto& a) -> auto& { return a.frequency_a; },
                                         [](const AppState& a) { return a.current_frequency; }));
    t.push_back(uint_key_after<uint64_t>("frequency_b", [](auto& a) -> auto& { return a.frequency_b; },
                                         [](const AppState& a) { return a.current_frequency; }));
    // A present but unrecognised mode text is USB, not the default.
    t.push_back({"mode_a", [](const AppState& a) { return std::string(mode_name(a.mode_a)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.mode_a = v ? parse_setting_mode(*v) : a.current_mode;
                 }});
    t.push_back({"mode_b", [](const AppState& a) { return std::string(mode_name(a.mode_b)); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.mode_b = v ? parse_setting_mode(*v) : a.current_mode;
                 }});
    t.push_back(uint_key_after<uint8_t>("filter_a", [](auto& a) -> auto& { return a.filter_a; },
                                        [](const AppState& a) { return a.current_filter; }));
    t.push_back(uint_key_after<uint8_t>("filter_b", [](auto& a) -> auto& { return a.filter_b; },
                                        [](const AppState& a) { return a.current_filter; }));
    t.push_back({"is_data_mode_a", [](const AppState& a) { return format_setting_bool(a.is_data_mode_a); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.is_data_mode_a = v ? parse_setting_bool(*v) : a.current_data_mode;
                 }});
    t.push_back({"is_data_mode_b", [](const AppState& a) { return format_setting_bool(a.is_data_mode_b); },
                 [](AppState& a, const std::string* v, std::string_view) {
                     a.is_data_mode_b = v ? parse_setting_bool(*v) : a.current_data_mode;
                 }});

    for (size_t i = 0; i < kKeyerSlotCount; ++i) {
        const std::string n = std::to_string(i);
        t.push_back(text_key("keyer_label_" + n, [i](auto& a) -> auto& { return a.keyer_slots[i].label; },
                             "Slot Mémoire #" + std::to_string(i + 1)));
        t.push_back(float_key("keyer_duration_" + n, [i](auto& a) -> auto& { return a.keyer_slots[i].duration_s; }, 5));
        t.push_back(float_key("keyer_interval_" + n, [i](auto& a) -> auto& { return a.keyer_slots[i].interval_s; }, 10));
        t.push_back(bool_key("keyer_datamode_" + n, [i](auto& a) -> auto& { return a.keyer_slots[i].data_mode; }, true));
        t.push_back(text_key("keyer_mp3path_" + n, [i](auto& a) -> auto& { return a.keyer_slots[i].mp3_path; }, ""));
    }
    t.push_back(text_key("keyer_chosen_device", [](auto& a) -> auto& { return a.keyer_chosen_device; },
                         "Sélection automatique"));
    t.push_back(text_key("proxy_port_name", [](auto& a) -> auto& { return a.proxy_port_name; }, ""));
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
    return ports.empty() ? std::string("/dev/ttyUSB0") : ports.front();
}

void apply_settings(AppState& app, const SettingsMap& settings, std::string_view default_port) {
    for (const SettingKey& k : key_table()) {
        const auto it = settings.find(k.key);
        k.read(app, it == settings.end() ? nullptr : &it->second, default_port);
    }
    const bool on_b = app.active_vfo == Vfo::B;
    app.current_frequency = on_b ? app.frequency_b : app.frequency_a;
    app.current_mode = on_b ? app.mode_b : app.mode_a;
    app.current_filter = on_b ? app.filter_b : app.filter_a;
    app.current_data_mode = on_b ? app.is_data_mode_b : app.is_data_mode_a;
}

SettingsPairs settings_snapshot(const AppState& app) {
    SettingsPairs pairs;
    pairs.reserve(key_table().size());
    for (const SettingKey& k : key_table()) pairs.emplace_back(k.key, k.write(app));
    return pairs;
}

void save_all_settings(AppState& app, const std::filesystem::path& db) {
    (void)save_settings(settings_snapshot(app), db);
}

Status save_renderer_choice(std::string_view choice, const std::filesystem::path& db) {
    if (choice != "Modern" && choice != "Classic")
        return Status::fail("unknown renderer \"" + std::string(choice) + "\"");
    return save_settings({{kRendererKey, std::string(choice)}}, db);
}

}  // namespace velmora
