/*
 * Builds the scope's waterfall at start-up from the stored settings and the history file, keeps it
 * in step with the settings the window edits, folds the link's sweeps into it, and turns the scope
 * window's controls into local changes sent to the radio. start_scope makes the waterfall and the
 * history writer that the other functions then work on. After each change the size fields in
 * app.scope are written back from the waterfall, so the settings hold the values actually in use.
 */
#include "gui/control/scope_control.hpp"

#include <bit>
#include <limits>
#include <memory>

#include "comm/messages.hpp"
#include "gui/control/radio_control.hpp"
#include "scope/scope_view.hpp"
#include "scope/waterfall_history.hpp"
#include "util/saturating.hpp"

namespace velmora {

namespace {

// Compares bit patterns, not values: a NaN setting compares unequal to itself under `!=` and would
// repaint every frame. With this test 0.0 and -0.0 count as different.
bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

// ---------------------------------------------------------------- state

void start_scope(AppState& app) {
    ScopeState& scope = app.scope;
    scope.waterfall = make_waterfall({scope.waterfall_offset, scope.waterfall_gain, scope.waterfall_palette,
                                      scope.waterfall_width, scope.waterfall_height});
    // make_waterfall may replace a stored 0 with its default, and the settings take that value
    // back.
    scope.waterfall_width = scope.waterfall.waterfall_width;
    scope.waterfall_height = scope.waterfall.waterfall_height;
    scope.waterfall_painted = false;
    scope.history_writer = std::make_unique<WaterfallHistoryWriter>(app.data_dir / kWaterfallHistoryFile);
    // A failed load is not reported: the waterfall stays empty.
    const auto loaded = load_waterfall_history(scope.waterfall, scope.history_writer->path());
    // A file that holds exactly the history needs no rewrite until a sweep
    // changes it; a longer one is cut down by the next save.
    if (loaded.is_ok() && loaded.value().whole_file) scope.history_writer->mark_stored(scope.waterfall.waterfall_rows);
}

bool follow_waterfall_settings(ScopeState& scope) {
    WaterfallState& wf = scope.waterfall;
    bool repaint = false;
    if (!same_bits(wf.waterfall_threshold, scope.waterfall_offset)) {
        wf.waterfall_threshold = scope.waterfall_offset;
        repaint = true;
    }
    if (!same_bits(wf.waterfall_contrast, scope.waterfall_gain)) {
        wf.waterfall_contrast = scope.waterfall_gain;
        repaint = true;
    }
    if (wf.waterfall_palette != scope.waterfall_palette) {
        wf.waterfall_palette = scope.waterfall_palette;
        repaint = true;
    }
    // A stored 0 means the default height. A 64-bit setting too large for size_t (on a 32-bit
    // build) falls back to the default rather than being truncated.
    const uint64_t height = scope.waterfall_height == 0 ? kDefaultWaterfallHeight : scope.waterfall_height;
    if (height != wf.waterfall_height) {
        wf.waterfall_height = height > std::numeric_limits<size_t>::max() ? kDefaultWaterfallHeight
                                                                            : static_cast<size_t>(height);
        repaint = true;
    }
    if (!repaint) return false;
    // One rebuild covers any number of changed fields.
    rebuild_waterfall(wf);
    // A height the image cannot take (a hand-edited setting) came back as the
    // default: the stored field says so, or it would be retried every frame.
    scope.waterfall_height = wf.waterfall_height;
    return true;
}

bool take_scope_sweep(AppState& app, const ScopeFrame& sweep) {
    // Settings are followed first so the sweep is painted with the current colours and height;
    // whether that repainted does not matter here.
    follow_waterfall_settings(app.scope);
    if (!apply_scope_sweep(app.scope.waterfall, sweep)) return false;
    // The sweep's length may have changed the waterfall's width; the stored field follows it.
    app.scope.waterfall_width = app.scope.waterfall.waterfall_width;
    return true;
}

// ---------------------------------------------------------------- actions

void toggle_scope_stream(AppState& app) {
    // The switch flips locally and is noted before the send, so the window shows the new state at
    // once. SendGuard::Connected limits the send to a live connection.
    app.scope.streaming = !app.scope.streaming;
    note_local_change(app);
    send_to_radio(app, RadioCommand::with_flag(CommandKind::SetScope, app.scope.streaming), SendGuard::Connected);
}

void choose_scope_span(AppState& app, uint32_t span_hz) {
    // Choosing the current span again sends nothing and notes no change.
    if (span_hz == app.scope.span) return;
    app.scope.span = span_hz;
    note_local_change(app);
    send_to_radio(app, RadioCommand::with_value(CommandKind::SetSpan, span_hz), SendGuard::Connected);
}

void tune_scope_at(AppState& app, float fraction) {
    // scope_frequency_at turns the fraction into a frequency from the span and the selected VFO's
    // frequency, and set_frequency_local applies it like any operator tuning.
    set_frequency_local(app, scope_frequency_at(fraction, app.scope.span, app.radio.vfo.selected().frequency));
}

void tune_scope_fine(AppState& app, bool up) {
    const uint64_t step = scope_resolution(app.scope.span);
    const uint64_t hz = app.radio.vfo.selected().frequency;
    // Saturating arithmetic keeps a step down from, say, 50 Hz with a 100 Hz step from wrapping to
    // the top of the uint64 range.
    set_frequency_local(app, up ? saturating_add(hz, step) : saturating_sub(hz, step));
}

}  // namespace velmora
