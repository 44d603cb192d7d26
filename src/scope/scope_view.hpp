// The arithmetic of the scope window that needs no GUI: where a pointer
// position falls in frequency, the texts built from frequencies and spans,
// and the colours and positions of the spectrum trace. The window itself
// (widgets, drawing calls, input) lives with the GUI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scope/waterfall.hpp"

namespace velmora {

// Spans up to this width are tuned and labelled in finer steps.
inline constexpr uint32_t kScopeNarrowSpan = 50'000;

// The tuning resolution of a span: 100 Hz up to 50 kHz, 1000 Hz above. Both
// the click frequency is rounded to it and the whole-window wheel steps by it.
constexpr uint64_t scope_resolution(uint32_t span_hz) { return span_hz <= kScopeNarrowSpan ? 100 : 1000; }

// The frequency under a fraction of the scope's width (0 = left edge), the
// span centred on `current_hz`: round((span x (f - 0.5) + current) / R) x R.
// The product is a 32-bit float, the sum and rounding (half away from zero)
// are doubles, as the operator's clicks have always landed. A result that is
// not a number or below 0 gives 0; one above the largest signed 64-bit value
// gives that value. The caller still clamps to the radio's range.
uint64_t scope_frequency_at(float fraction, uint32_t span_hz, uint64_t current_hz);

// "14.0740 MHz" up to 50 kHz of span, "14.074 MHz" above.
std::string scope_frequency_text(uint64_t hz, uint32_t span_hz);

// The span drop-down's closed form: "±", the half span in kHz without
// trailing zeros, " kHz": 5000 gives "±2.5 kHz", 10000 "±5 kHz".
std::string scope_span_text(uint32_t span_hz);

// The colour of the trace segment between two neighbouring points, from
// their integer mean: green-yellow for quiet signals through orange to red.
ScopeColour scope_segment_colour(uint8_t a, uint8_t b);

// The fill under a segment at its top edge: the segment colour at alpha 40
// applied in linear light, as premultiplied bytes (each channel converted
// from sRGB to linear, times 40/255, converted back and rounded; alpha 40).
// A renderer that blends straight alpha divides the channels by 40/255.
ScopeColour scope_fill_colour(ScopeColour segment);

// Point i of n of the trace in an area whose left edge is `left`, bottom
// edge `bottom`: x = left + i x (width / n), y = bottom - min(1, a / 160) x
// height.
struct ScopePoint {
    float x = 0, y = 0;
};
ScopePoint scope_trace_point(size_t i, size_t n, uint8_t amplitude, float left, float bottom, float width,
                             float height);

// The left edge of the frequency label: 6 points right of the marker, or,
// past three quarters of the width, its right edge 6 points left of it.
float scope_label_left(float marker_x, float fraction, float label_width);

}  // namespace velmora
