#include "scope/waterfall.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

struct Stop {
    float at;
    uint8_t r, g, b;
};

// A palette drawn from colour stops. `k[i]` scales the position inside
// segment i (from stops[i] to stops[i + 1]) to 0..1. It is written out
// rather than derived from the stop spacing because the two middle Rainbow
// segments use 3.33, not 1 / 0.3, and the colours depend on it.
struct StopPalette {
    std::array<Stop, 6> stops;
    std::array<float, 5> k;
    size_t segments;
};

constexpr StopPalette kRainbow{{{{0.0f, 0, 0, 0}, {0.2f, 0, 0, 64}, {0.5f, 0, 200, 164}, {0.8f, 255, 255, 0}, {1.0f, 255, 0, 0}}},
                               {5.0f, 3.33f, 3.33f, 5.0f},
                               4};
constexpr StopPalette kViridis{
    {{{0.0f, 68, 1, 84}, {0.25f, 59, 82, 139}, {0.5f, 33, 145, 140}, {0.75f, 94, 201, 98}, {1.0f, 253, 231, 37}}},
    {4.0f, 4.0f, 4.0f, 4.0f},
    4};
constexpr StopPalette kMagma{{{{0.0f, 0, 0, 4},
                               {0.2f, 28, 16, 68},
                               {0.4f, 87, 22, 116},
                               {0.6f, 148, 41, 112},
                               {0.8f, 221, 85, 70},
                               {1.0f, 252, 253, 191}}},
                             {5.0f, 5.0f, 5.0f, 5.0f, 5.0f},
                             5};
constexpr StopPalette kInferno{{{{0.0f, 0, 0, 4},
                                 {0.2f, 31, 11, 72},
                                 {0.4f, 87, 16, 110},
                                 {0.6f, 143, 37, 98},
                                 {0.8f, 221, 80, 41},
                                 {1.0f, 252, 255, 164}}},
                               {5.0f, 5.0f, 5.0f, 5.0f, 5.0f},
                               5};
constexpr StopPalette kPlasma{{{{0.0f, 13, 8, 135},
                                {0.2f, 84, 2, 163},
                                {0.4f, 141, 12, 163},
                                {0.6f, 190, 52, 133},
                                {0.8f, 240, 114, 82},
                                {1.0f, 240, 249, 33}}},
                              {5.0f, 5.0f, 5.0f, 5.0f, 5.0f},
                              5};

// Rainbow's segment from 0.5 to 0.8 adds the truncated green step to 200
// instead of interpolating the channel as a whole.
constexpr size_t kRainbowGreenSegment = 2;

// Every channel is a float clamped to 0..255 and truncated.
uint8_t channel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

float lerp_channel(uint8_t from, uint8_t to, float t) {
    return static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t;
}

ScopeColour stop_colour(const StopPalette& p, float level, bool rainbow) {
    // A segment holds from its lower stop (inclusive) to its upper stop
    // (exclusive); the last one also takes 1.0.
    size_t i = 0;
    while (i + 1 < p.segments && level >= p.stops[i + 1].at) ++i;
    const Stop& lo = p.stops[i];
    const Stop& hi = p.stops[i + 1];
    const float t = (level - lo.at) * p.k[i];
    const float green = rainbow && i == kRainbowGreenSegment ? 200.0f + std::trunc(55.0f * t) : lerp_channel(lo.g, hi.g, t);
    return {channel(lerp_channel(lo.r, hi.r, t)), channel(green), channel(lerp_channel(lo.b, hi.b, t)), 255};
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The colour table follows the colour settings; remade only when they moved.
const std::array<ScopeColour, 256>& colours_for(WaterfallState& state) {
    auto& t = state.colour_table;
    const uint8_t palette = static_cast<uint8_t>(palette_from_stored(state.waterfall_palette));
    if (!t.valid || !same_bits(t.threshold, state.waterfall_threshold) ||
        !same_bits(t.contrast, state.waterfall_contrast) || t.palette != palette) {
        const auto p = static_cast<WaterfallPalette>(palette);
        for (size_t a = 0; a < t.colours.size(); ++a)
            t.colours[a] = palette_colour(
                p, waterfall_level(static_cast<uint8_t>(a), state.waterfall_threshold, state.waterfall_contrast));
        t.threshold = state.waterfall_threshold;
        t.contrast = state.waterfall_contrast;
        t.palette = palette;
        t.valid = true;
    }
    return t.colours;
}

void paint_row(ScopeColour* row, std::span<const uint8_t> amplitudes, const std::array<ScopeColour, 256>& colours) {
    for (size_t i = 0; i < amplitudes.size(); ++i) row[i] = colours[amplitudes[i]];
}

// A width or height of 0 has no row to paint; the image then takes its
// default size. So does a size whose byte count would not fit in memory's
// address range, which only a hand-edited setting can produce.
bool size_fits(size_t width, size_t height) {
    return width > 0 && height > 0 && height <= std::numeric_limits<size_t>::max() / sizeof(ScopeColour) / width;
}

// A new image: all opaque black, ring at its origin, all of it to upload.
void restart_image(WaterfallState& state, size_t width) {
    if (state.waterfall_height == 0) state.waterfall_height = kDefaultWaterfallHeight;
    state.waterfall_width = width;
    state.waterfall_pixels.assign(width * state.waterfall_height, kOpaqueBlack);
    state.waterfall_newest_row = 0;
    state.waterfall_dirty_rows = state.waterfall_height;
}

}  // namespace

float waterfall_level(uint8_t amplitude, float threshold, float contrast) {
    const float b = (static_cast<float>(amplitude) - threshold) * contrast / kScopeFullScale;
    return b > 0.0f ? (b < 1.0f ? b : 1.0f) : 0.0f;  // NaN fails b > 0 and reads as 0
}

ScopeColour palette_colour(WaterfallPalette palette, float level) {
    const float b = level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f;
    switch (palette) {
        case WaterfallPalette::Rainbow: return stop_colour(kRainbow, b, true);
        case WaterfallPalette::Viridis: return stop_colour(kViridis, b, false);
        case WaterfallPalette::Ice:
            return {channel(180.0f * (b * b)), channel(240.0f * b), channel(50.0f + 205.0f * b), 255};
        case WaterfallPalette::Magma: return stop_colour(kMagma, b, false);
        case WaterfallPalette::Inferno: return stop_colour(kInferno, b, false);
        case WaterfallPalette::Plasma: return stop_colour(kPlasma, b, false);
        case WaterfallPalette::Grayscale: break;
    }
    const uint8_t grey = channel(255.0f * b);
    return {grey, grey, grey, 255};
}

WaterfallState make_waterfall(const WaterfallSettings& settings) {
    WaterfallState state;
    state.waterfall_threshold = settings.offset;
    state.waterfall_contrast = settings.gain;
    state.waterfall_palette = settings.palette;
    size_t width = settings.width == 0 ? kDefaultWaterfallWidth : static_cast<size_t>(settings.width);
    size_t height = settings.height == 0 ? kDefaultWaterfallHeight : static_cast<size_t>(settings.height);
    if (!size_fits(width, height)) {
        width = kDefaultWaterfallWidth;
        height = kDefaultWaterfallHeight;
    }
    state.waterfall_width = width;
    state.waterfall_height = height;
    state.waterfall_pixels.assign(width * height, kOpaqueBlack);
    state.scope_spectrum.assign(width, 0);
    state.waterfall_rows.reserve(height);
    // Nothing to upload until a history is loaded or a sweep arrives: the
    // waterfall view stays absent until then.
    state.waterfall_dirty_rows = 0;
    return state;
}

bool apply_scope_sweep(WaterfallState& state, std::span<const uint8_t> sweep) {
    const size_t n = sweep.size();
    if (n == 0) return false;

    // Rows of another width can never be painted: a sweep of a new length
    // discards them and restarts the image.
    if (n != state.waterfall_width || state.waterfall_height == 0 ||
        state.waterfall_pixels.size() != n * state.waterfall_height) {
        restart_image(state, n);
        state.waterfall_rows.clear();
    }
    const size_t height = state.waterfall_height;

    auto& spectrum = state.scope_spectrum;
    if (spectrum.size() == n) {
        uint8_t* s = spectrum.data();
        const uint8_t* in = sweep.data();
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>((3u * s[i] + in[i] + 2u) >> 2);
    } else {
        spectrum.assign(sweep.begin(), sweep.end());
    }

    // Once the history is full the oldest row's buffer is recycled as the
    // newest, so a steady stream allocates nothing. Rows beyond the image
    // (a history built elsewhere) are dropped first: the cost of a sweep
    // must not grow with them.
    auto& rows = state.waterfall_rows;
    if (rows.size() > height) rows.resize(height);
    if (rows.size() >= height) {
        std::rotate(rows.begin(), rows.end() - 1, rows.end());
        rows.front().assign(sweep.begin(), sweep.end());
    } else {
        rows.insert(rows.begin(), ScopeFrame(sweep.begin(), sweep.end()));
    }

    // The ring moves up one row; with a single row it stays on row 0.
    state.waterfall_newest_row = state.waterfall_newest_row == 0 ? height - 1 : state.waterfall_newest_row - 1;
    paint_row(state.waterfall_pixels.data() + state.waterfall_newest_row * n, sweep, colours_for(state));

    state.waterfall_dirty_rows = std::min(state.waterfall_dirty_rows + 1, height);
    return true;
}

void rebuild_waterfall(WaterfallState& state) {
    if (!size_fits(state.waterfall_width, state.waterfall_height)) {
        if (state.waterfall_width == 0) state.waterfall_width = kDefaultWaterfallWidth;
        if (!size_fits(state.waterfall_width, state.waterfall_height)) state.waterfall_height = kDefaultWaterfallHeight;
    }
    const size_t width = state.waterfall_width;
    const size_t height = state.waterfall_height;
    if (state.waterfall_pixels.size() != width * height) state.waterfall_pixels.assign(width * height, kOpaqueBlack);
    const auto& colours = colours_for(state);
    state.waterfall_newest_row = 0;
    for (size_t r = 0; r < height; ++r) {
        ScopeColour* row = state.waterfall_pixels.data() + r * width;
        if (r < state.waterfall_rows.size() && state.waterfall_rows[r].size() == width)
            paint_row(row, state.waterfall_rows[r], colours);
        else
            std::fill(row, row + width, kOpaqueBlack);
    }
    state.waterfall_dirty_rows = height;
}

ScopeColour waterfall_colour(const WaterfallState& state, uint8_t amplitude) {
    return palette_colour(palette_from_stored(state.waterfall_palette),
                          waterfall_level(amplitude, state.waterfall_threshold, state.waterfall_contrast));
}

WaterfallUpload pending_waterfall_upload(const WaterfallState& state) {
    WaterfallUpload up;
    const size_t height = state.waterfall_height;
    const size_t dirty = state.waterfall_dirty_rows;
    if (dirty == 0 || height == 0) return up;
    if (dirty >= height) {
        up.runs[0] = {0, height};
        up.run_count = 1;
        up.whole = true;
        return up;
    }
    // The changed rows are the newest ones, downwards from the newest
    // texture row, wrapping past the last one.
    const size_t first = state.waterfall_newest_row;
    const size_t end = first + dirty;
    if (end <= height) {
        up.runs[0] = {first, dirty};
        up.run_count = 1;
    } else {
        up.runs[0] = {first, height - first};
        up.runs[1] = {0, end - height};
        up.run_count = 2;
    }
    return up;
}

std::span<const ScopeColour> waterfall_row(const WaterfallState& state, size_t logical_row) {
    const size_t height = state.waterfall_height;
    if (logical_row >= height) return {};
    return waterfall_run_pixels(state, {(state.waterfall_newest_row + logical_row) % height, 1});
}

std::span<const ScopeColour> waterfall_run_pixels(const WaterfallState& state, WaterfallRowRun run) {
    const size_t width = state.waterfall_width;
    if (run.first > state.waterfall_height || run.count > state.waterfall_height - run.first ||
        state.waterfall_pixels.size() != width * state.waterfall_height)
        return {};
    return {state.waterfall_pixels.data() + run.first * width, run.count * width};
}

WaterfallBands waterfall_bands(const WaterfallState& state) {
    WaterfallBands out;
    const size_t height = state.waterfall_height;
    const size_t newest = state.waterfall_newest_row;
    if (height == 0 || newest == 0 || newest >= height) {
        out.bands[0] = {};
        out.count = 1;
        return out;
    }
    const float h = static_cast<float>(height);
    const float split_tex = static_cast<float>(newest) / h;               // where the newest row sits
    const float split_view = static_cast<float>(height - newest) / h;  // where the wrap shows
    out.bands[0] = {split_tex, 1.0f, 0.0f, split_view};
    out.bands[1] = {0.0f, split_tex, split_view, 1.0f};
    out.count = 2;
    return out;
}

}  // namespace velmora
