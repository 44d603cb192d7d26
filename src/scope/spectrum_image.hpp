// The spectrum trace (the fill under it and its line) rendered on the CPU
// into an image the size of the drawing area, drawn as one textured quad.
//
// A sweep of 475 points drawn as per-segment quads and anti-aliased lines
// is a thousand triangles a little over one pixel wide: a software
// rasteriser (the GL of a machine without a GPU, a virtual machine, a
// remote desktop) shades every 4x4 block they touch once per triangle, ten
// times the area's own pixels, on every sweep. The image reproduces the
// same geometry and colours: the fill of each segment from its colour at
// the trace down to transparent at the bottom, the line 1.5 points thick
// with a one-point soft edge, each segment over the previous one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "scope/waterfall.hpp"

namespace velmora {

// Straight-alpha colours per integer mean amplitude of a segment (see
// scope_segment_colour): the line, and the fill at the trace.
struct SpectrumPalette {
    std::array<ScopeColour, 256> line{};
    std::array<ScopeColour, 256> fill{};
};

// The area, in pixels of the image: the trace's points lie at
// scope_trace_point(i, n, a, left, bottom, trace_width, trace_height), the
// image covers [0, width) x [0, height).
struct SpectrumArea {
    int width = 0;
    int height = 0;
    float left = 0;
    float bottom = 0;
    float trace_width = 0;
    float trace_height = 0;
};

// Fills `pixels` (resized to width x height, straight alpha, row-major from
// the top) with the trace of `spectrum`; transparent where nothing is drawn
// and entirely so for fewer than two points.
void render_spectrum_image(std::span<const uint8_t> spectrum, const SpectrumArea& area, const SpectrumPalette& palette,
                           std::vector<ScopeColour>& pixels);

}  // namespace velmora
