// The scope's state as the interface runs it: the waterfall made at start-up
// from the stored settings and the history file, the sweeps from the link
// folded into it, and the operator's actions of the scope window (stream,
// span, tuning by click or wheel). No drawing here: the scope window
// (gui/scope/scope_window.hpp) shows what these leave in app.scope.
#pragma once

#include <cstdint>

#include "base/radio_types.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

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

}  // namespace velmora
