/*
 * Pure scope arithmetic, with no shared state between the functions. A pointer fraction becomes a
 * frequency rounded to the span's resolution, and frequencies and spans become label texts. A
 * segment's mean amplitude picks its colour, and the fill is derived from that colour in linear
 * light. Trace points and label edges are placed in the drawing area.
 */
#include "scope/scope_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora {

namespace {

// The sRGB decode curve: a byte scaled to 0..1, then linear light.
float srgb_to_linear(uint8_t c) {
    const float s = static_cast<float>(c) / 255.0f;
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

// Inverse of srgb_to_linear, rounded to the nearest byte by adding 0.5 before truncating; NaN or
// negative values give 0.
uint8_t linear_to_srgb(float l) {
    const float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    const float v = s * 255.0f + 0.5f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Truncates rather than rounds, so segment colours match scope_segment_colour's float stops
// exactly.
uint8_t truncated_channel(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

uint64_t scope_frequency_at(float fraction, uint32_t span_hz, uint64_t current_hz) {
    const float offset = static_cast<float>(span_hz) * (fraction - 0.5f);
    const double resolution = static_cast<double>(scope_resolution(span_hz));
    // Example: fraction 0.75, span 10000, current 14074000 gives offset 2500, resolution 100 and
    // 14076500.
    const double hz = std::round((static_cast<double>(offset) + static_cast<double>(current_hz)) / resolution) * resolution;
    if (!(hz > 0.0)) return 0;  // NaN too
    constexpr double kTop = 9223372036854775808.0;  // 2^63, the first double past the signed range
    if (hz >= kTop) return static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<uint64_t>(hz);
}

std::string scope_frequency_text(uint64_t hz, uint32_t span_hz) {
    char text[48];
    // Four decimals of MHz is 100 Hz, the narrow resolution; three is 1000 Hz.
    std::snprintf(text, sizeof text, span_hz <= kScopeNarrowSpan ? "%.4f MHz" : "%.3f MHz",
                  static_cast<double>(hz) / 1'000'000.0);
    return text;
}

std::string scope_span_text(uint32_t span_hz) {
    // Half the span in kHz is span / 2000: at most four decimals, printed
    // exactly from integers.
    std::string text = "±" + std::to_string(span_hz / 2000);
    // Example: 5000 gives 2, then 1000 x 5 = 5000, printed "5000", trimmed to "5": "±2.5 kHz".
    unsigned tenths_of_millis = (span_hz % 2000) * 5;  // 0..9995, in units of 0.0001 kHz
    if (tenths_of_millis != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04u", tenths_of_millis);
        std::string fraction = digits;
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text + " kHz";
}

ScopeColour scope_segment_colour(uint8_t a, uint8_t b) {
    const unsigned mean = (static_cast<unsigned>(a) + b) / 2;
    // 0.15 of full scale maps to 0 and about 0.65 to 1; the first half runs from (0,220,80) to
    // yellow, the second to (255,30,0).
    float v = (static_cast<float>(mean) / kScopeFullScale - 0.15f) / 0.49999997f;
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    if (v < 0.5f) {
        const float t = 2.0f * v;
        return {truncated_channel(255.0f * t), truncated_channel(220.0f + 15.0f * t), truncated_channel(80.0f - 80.0f * t),
                255};
    }
    const float t = 2.0f * (v - 0.5f);
    return {255, truncated_channel(235.0f - 205.0f * t), 0, 255};
}

ScopeColour scope_fill_colour(ScopeColour segment) {
    constexpr float kAlpha = 40.0f / 255.0f;
    return {linear_to_srgb(srgb_to_linear(segment.r) * kAlpha), linear_to_srgb(srgb_to_linear(segment.g) * kAlpha),
            linear_to_srgb(srgb_to_linear(segment.b) * kAlpha), 40};
}

ScopePoint scope_trace_point(size_t i, size_t n, uint8_t amplitude, float left, float bottom, float width,
                             float height) {
    // n == 0 would divide by zero, so every point then sits at `left`.
    const float step = n == 0 ? 0.0f : width / static_cast<float>(n);
    const float level = std::min(1.0f, static_cast<float>(amplitude) / kScopeFullScale);
    return {left + static_cast<float>(i) * step, bottom - level * height};
}

float scope_label_left(float marker_x, float fraction, float label_width) {
    // In the right quarter the label flips to the marker's left so it stays inside the window.
    return fraction > 0.75f ? marker_x - 6.0f - label_width : marker_x + 6.0f;
}

}  // namespace velmora
