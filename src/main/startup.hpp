// The start-up decisions taken before the first window: the renderer and the
// locale (the stored language is the settings store's apply_stored_language).
#pragma once

#include <span>
#include <string>

#include "database/settings.hpp"
#include "gui/host/window_host.hpp"

namespace velmora {

// OpenGL unless an argument (the program path included) is exactly
// "--directx" or "--modern"; the stored graphics_renderer then decides:
// "Modern" for the GPU renderer, "Classic" for OpenGL even against a switch,
// anything else leaves the choice as it is.
RendererChoice choose_renderer(std::span<const std::string> args, const SettingsMap& settings);

// Character classification from the environment (UTF-8 text in file names,
// clipboard and input methods), "C.UTF-8" when the environment names no
// usable locale. Only LC_CTYPE: numbers keep the "C" form that the settings
// store and the CSV files read and write.
void set_text_locale();

// The native options of the main bar.
NativeWindowOptions main_window_options();

}  // namespace velmora
