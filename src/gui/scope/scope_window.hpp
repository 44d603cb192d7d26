// The scope window: the live spectrum of the radio's sweeps, the waterfall of
// the past ones, the stream and span controls and the waterfall's colours;
// clicking, wheeling or the arrow keys over it tune the VFO.
//
// The image, the history and the arithmetic are in the scope library
// (scope/waterfall.hpp, scope/scope_view.hpp); the scope control
// (gui/control/scope_control.hpp) feeds them from the link and keeps them in
// step with the stored settings; this module draws them. The waterfall
// texture is made once per window and then changed row by row: a sweep
// costs one row on the way to the GPU.
#pragma once

#include <array>
#include <string_view>

#include "gui/app/app_state.hpp"
#include "gui/host/window_host.hpp"

namespace velmora {

inline constexpr std::string_view kWaterfallTextureName = "waterfall_texture";
inline constexpr std::string_view kSpectrumTextureName = "spectrum_texture";

// The span drop-down's entries, in the order of the comm layer's span table.
inline constexpr std::array<const char*, 8> kSpanLabels{"±2.5 kHz", "±5.0 kHz", "±10 kHz",  "±25 kHz",
                                                      "±50 kHz",  "±100 kHz", "±250 kHz", "±500 kHz"};

// The window content; runs inside the window's own frame. The host gives it
// the waterfall texture.
void scope_window(AppState& app, WindowHost& host);

}  // namespace velmora
