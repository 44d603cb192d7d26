#include "scope/spectrum_image.hpp"

#include <algorithm>
#include <cmath>

#include "scope/scope_view.hpp"

namespace velmora {

namespace {

// Half the solid core and the soft edge of the line, in pixels: a 1.5-point
// line is a 0.5-point core with a one-point ramp to transparent each side.
constexpr float kLineHalfCore = 0.25f;
constexpr float kLineEdge = 1.0f;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // straight, 0..255 channels, alpha 0..1
};

Rgba scaled(ScopeColour c, float alpha_factor) {
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), c.a / 255.0f * alpha_factor};
}

// Rounded to the nearest byte (a library lround per channel was a third of
// the image's cost).
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// `src` over the pixel, both straight alpha.
void blend_over(ScopeColour& dst, const Rgba& src) {
    if (src.a <= 0) return;
    const float da = dst.a / 255.0f;
    const float out_a = src.a + da * (1 - src.a);
    if (out_a <= 0) return;
    const float inv = 1.0f / out_a;
    const float take = src.a * inv, keep = da * (1 - src.a) * inv;
    dst = {to_byte(src.r * take + dst.r * keep), to_byte(src.g * take + dst.g * keep), to_byte(src.b * take + dst.b * keep),
           to_byte(out_a * 255)};
}

unsigned segment_mean(std::span<const uint8_t> spectrum, size_t i) {
    return (static_cast<unsigned>(spectrum[i]) + spectrum[i + 1]) / 2;
}

}  // namespace

void render_spectrum_image(std::span<const uint8_t> spectrum, const SpectrumArea& area, const SpectrumPalette& palette,
                           std::vector<ScopeColour>& pixels) {
    const int width = std::max(area.width, 0);
    const int height = std::max(area.height, 0);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), ScopeColour{0, 0, 0, 0});
    const size_t n = spectrum.size();
    if (n < 2 || width == 0 || height == 0 || !(area.trace_width > 0)) return;

    std::vector<float> xs(n), ys(n);
    for (size_t i = 0; i < n; ++i) {
        const ScopePoint p = scope_trace_point(i, n, spectrum[i], area.left, area.bottom, area.trace_width,
                                               area.trace_height);
        xs[i] = p.x;
        ys[i] = p.y;
    }
    const float step = xs[1] - xs[0];
    auto at = [&](int x, int y) -> ScopeColour& { return pixels[static_cast<size_t>(y) * width + x]; };

    // The fill: each pixel whose centre lies between the trace and the
    // bottom edge, fading linearly to transparent at the bottom.
    for (int x = 0; x < width; ++x) {
        const float cx = static_cast<float>(x) + 0.5f;
        if (cx < xs[0] || cx >= xs[n - 1]) continue;
        const auto s = std::min(static_cast<size_t>((cx - xs[0]) / step), n - 2);
        const float t = (cx - xs[s]) / step;
        const float trace_y = ys[s] + (ys[s + 1] - ys[s]) * t;
        const float depth = area.bottom - trace_y;
        if (!(depth > 0)) continue;
        const ScopeColour top = palette.fill[segment_mean(spectrum, s)];
        const int first = std::max(0, static_cast<int>(std::ceil(trace_y - 0.5f)));
        const int last = std::min(height - 1, static_cast<int>(std::ceil(area.bottom - 0.5f)) - 1);
        const float step_down = 1.0f / depth;
        float weight = (area.bottom - (static_cast<float>(first) + 0.5f)) * step_down;
        const float r = top.r, g = top.g, b = top.b, a = top.a;
        for (int y = first; y <= last; ++y, weight -= step_down) {
            if (weight <= 0) break;
            const float w = std::min(weight, 1.0f);
            at(x, y) = {to_byte(r * w), to_byte(g * w), to_byte(b * w), to_byte(a * w)};
        }
    }

    // The line, segment by segment, each over what is already there. The
    // line runs through the pixel centres of its points (half a pixel in
    // from their corners) and stops at its ends.
    constexpr float kReach = kLineHalfCore + kLineEdge;
    for (size_t s = 0; s + 1 < n; ++s) {
        const float x0 = xs[s] + 0.5f, y0 = ys[s] + 0.5f;
        const float dx = xs[s + 1] - xs[s], dy = ys[s + 1] - ys[s];
        const float length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0)) continue;
        const float ux = dx / length, uy = dy / length;
        const ScopeColour colour = palette.line[segment_mean(spectrum, s)];
        const int left = std::max(0, static_cast<int>(std::floor(std::min(x0, x0 + dx) - kReach)));
        const int right = std::min(width - 1, static_cast<int>(std::ceil(std::max(x0, x0 + dx) + kReach)));
        const int top = std::max(0, static_cast<int>(std::floor(std::min(y0, y0 + dy) - kReach)));
        const int bottom = std::min(height - 1, static_cast<int>(std::ceil(std::max(y0, y0 + dy) + kReach)));
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const float px = static_cast<float>(x) + 0.5f - x0, py = static_cast<float>(y) + 0.5f - y0;
                const float along = px * ux + py * uy;
                if (along < 0 || along > length) continue;
                const float across = std::fabs(px * uy - py * ux);
                const float coverage = std::clamp(kReach - across, 0.0f, 1.0f);
                if (coverage > 0) blend_over(at(x, y), scaled(colour, coverage));
            }
        }
    }
}

}  // namespace velmora
