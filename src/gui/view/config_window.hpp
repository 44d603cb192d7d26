// The configuration window: radio model, serial port and speed, frame
// pacing, language, renderer, the sound-card routing of the audio bridges
// and the virtual CAT port. Everything is saved as soon as it changes; while
// the link is connected the whole content is shown but inert.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/app/app_state.hpp"

namespace velmora {

inline constexpr std::array<uint32_t, 6> kBaudRates{4800, 9600, 19200, 38400, 57600, 115200};

// The speed a model's USB port runs at out of the box (its ModelInfo row).
uint32_t default_baud_rate(RadioModel model);

// The languages offered, in order, with their display names; a code not in
// the list shows as the first.
struct LanguageChoice {
    const char* code;
    const char* name;
};
inline constexpr std::array<LanguageChoice, 5> kLanguageChoices{{
    {"fr", "Français"}, {"en", "English"}, {"de", "Deutsch"}, {"it", "Italiano"}, {"ru", "Русский"}}};
const char* language_display_name(std::string_view code);

// How a detected port is listed: a stable name with the device it points to.
std::string port_choice_label(const platform::SerialPortChoice& port);

// The window content; runs inside the window's own frame.
void config_window(AppState& app);

}  // namespace velmora
