// The settings store: every persisted field of AppState as a text value in
// the settings table, with its text form and its default.
//
// The key table lives in settings_store.cpp as one ordered list: the order in
// which the snapshot writes the pairs is also the order in which they are read
// back, and every dependency between keys points backwards in it (the model
// before the baud rate, frequency/mode/filter/is_data_mode before their _a/_b
// counterparts, scope_show_window before scope_enabled).
//
// Settings are saved by the operations that change them, and once more when
// the program ends normally (with the layout of the shown windows).
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "base/radio_types.hpp"
#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "util/result.hpp"

namespace velmora {

// ---------------------------------------------------------------- text forms
// Booleans: "1" and "0"; only the exact text "1" reads as true.
inline std::string format_setting_bool(bool value) { return value ? "1" : "0"; }
inline bool parse_setting_bool(std::string_view text) { return text == "1"; }

// Unsigned integers: written in plain decimal. Read: an optional '+', then one
// or more digits and nothing else, within the width of T ("007" is 7; "-5",
// " 5", "" and a value above the width are invalid).
template <class T>
std::optional<T> parse_setting_uint(std::string_view text) {
    static_assert(std::is_unsigned_v<T>);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// 32-bit floats: the shortest decimal text that reads back to the same value,
// never with an exponent ("280", "212.5", "-1920", "0.1").
std::string format_setting_float(float value);
// Optional sign, digits, point, exponent; independent of the process locale.
// Whitespace, a decimal comma, infinities and NaN are invalid: a window size
// that is not a finite number must never reach the window system.
std::optional<float> parse_setting_float(std::string_view text);

// "LSB", "AM", "CW", "FM"; anything else, "USB" included, is USB.
Mode parse_setting_mode(std::string_view text);
// A model's short name ("IC-7300" ...); anything else is the IC-7300.
RadioModel parse_setting_model(std::string_view text);

std::string_view theme_setting_name(Theme theme);
// "Dark", "MediumDark", "Colorful", "Light"; anything else is Dark.
Theme parse_setting_theme(std::string_view text);

std::string_view profile_setting_name(PerformanceProfile profile);
// "Dynamic"; anything else is Standard.
PerformanceProfile parse_setting_profile(std::string_view text);

// ---------------------------------------------------------------- the store
// The serial port the link uses when none is stored: the first port found on
// the machine, or platform::kDefaultSerialPort when there is none.
std::string default_port_name();

// Sets every persisted field of `app` from `settings`, a missing or invalid
// text taking its key's default; `default_port` is the default of port_name.
// Then the current frequency, mode, filter and data flag are taken from the
// active VFO. active_language is not read here: the start-up code applies it
// (apply_stored_language) to the translator that it moves into the record
// afterwards.
void apply_settings(AppState& app, const SettingsMap& settings, std::string_view default_port);

// The stored active_language, when there is one, replaces the language read
// from languages.json.
inline constexpr const char* kLanguageKey = "active_language";
void apply_stored_language(Translator& translator, const SettingsMap& settings);

// The 206 pairs of the key table, in its order, from the record's fields.
SettingsPairs settings_snapshot(const AppState& app);

// Snapshot and save in one transaction into the record's database, then the
// waterfall history, when it changed, to the scope's history writer (cut at
// the width just stored; written off this thread). A failure leaves the
// previous values stored and is not reported; the history is not handed
// over when the settings were not saved.
void save_all_settings(AppState& app);

// The renderer for the next start, "Modern" or "Classic", saved on its own
// (it is not part of the snapshot). Any other text is refused unsaved.
inline constexpr const char* kRendererKey = "graphics_renderer";
inline constexpr const char* kModernRenderer = "Modern";
inline constexpr const char* kClassicRenderer = "Classic";
Status save_renderer_choice(std::string_view choice, const std::filesystem::path& db);

}  // namespace velmora
