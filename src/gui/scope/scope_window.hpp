// The scope window: the live spectrum of the radio's sweeps, the waterfall of
// the past ones, the stream and span controls and the waterfall's colours;
// clicking, wheeling or the arrow keys over it tune the VFO.
//
// The image, the history and the arithmetic are in the scope library
// (scope/waterfall.hpp, scope/scope_view.hpp); this module feeds them from
// the link, keeps them in step with the stored settings, and draws them. The
// waterfall texture is made once per window and then changed row by row:
// a sweep costs one row on the way to the GPU.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/radio_types.hpp"
#include "gui/app/app_state.hpp"
#include "gui/host/window_host.hpp"

namespace velmora {

inline constexpr std::string_view kWaterfallTextureName = "waterfall_texture";

// The span drop-down's entries, in the order of the comm layer's span table.
inline constexpr std::array<const char*, 8> kSpanLabels{"±2.5 kHz", "±5.0 kHz", "±10 kHz",  "±25 kHz",
                                                      "±50 kHz",  "±100 kHz", "±250 kHz", "±500 kHz"};

// Start-up, once the settings are read: the waterfall at the stored size (a
// stored width of 0 reads as 475, a height of 0 as 100, and the settings
// fields take the values in use), then the newest rows of
// data_dir / waterfall_history.bin, no more than the image's height, and the
// writer that saves that file. A missing or unreadable file leaves the
// waterfall empty, silently.
void start_scope(AppState& app);

// The waterfall takes the stored colour settings and height when they
// differ from its own (the window's controls edit the stored fields; a
// settings import may change them too) and repaints. True when it repainted.
bool follow_waterfall_settings(ScopeState& scope);

// One sweep from the link: folded into the spectrum, the history and the
// image (the stored width follows the sweeps' length). False for an empty
// sweep, which changes nothing. The event drain then asks for a frame of the
// scope window alone, when it is shown.
bool take_scope_sweep(AppState& app, const ScopeFrame& sweep);

// ---------------------------------------------------------------- the controls' actions
// The stream button: flips the switch, notes the local change and sends
// SetScope while connected.
void toggle_scope_stream(AppState& app);
// The span drop-down: a span other than the current one is stored, noted as
// a local change (the radio's echo of the old span is then dropped) and sent
// while connected.
void choose_scope_span(AppState& app, uint32_t span_hz);
// A click at `fraction` of the spectrum's or the waterfall's width.
void tune_scope_at(AppState& app, float fraction);
// The whole window's wheel: one step of the span's resolution (100 Hz up to
// 50 kHz of span, 1 kHz above), up for a positive delta.
void tune_scope_fine(AppState& app, bool up);

// The window content; runs inside the window's own frame. The host gives it
// the waterfall texture.
void scope_window(AppState& app, WindowHost& host);

}  // namespace velmora
