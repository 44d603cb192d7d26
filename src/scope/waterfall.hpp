// The data side of the spectrum scope: each sweep folded into the smoothed
// spectrum line, the waterfall history and the waterfall image, and the seven
// palettes that colour the image under the operator's noise threshold and
// contrast. No GUI here: the scope window draws `scope_spectrum` and shows
// the image as a texture, uploading only the rows this module reports dirty.
//
// The image is a ring of rows, not a scrolled picture. A sweep paints one
// row of `waterfall_pixels` and moves `waterfall_newest_row` up by one
// (wrapping from row 0 to the last row), so the texture changes by exactly
// one row per sweep and nothing is ever moved in memory or on the GPU.
// The logical waterfall, newest sweep at the top, is then
//
//   texture rows newest .. height-1   drawn in the upper part of the view,
//   texture rows 0 .. newest-1        drawn below them,
//
// which `waterfall_bands` gives as at most two quads (texture v range and
// view y range, both as fractions). The GUI must therefore
//   1. (re)create the texture, width x height RGBA8, whenever it has none or
//      its size differs from `waterfall_width` x `waterfall_height`, and then
//      upload the whole image;
//   2. otherwise upload the runs of `pending_waterfall_upload` as
//      sub-rectangles (each run is contiguous in `waterfall_pixels`);
//   3. call `mark_waterfall_uploaded`;
//   4. draw the bands of `waterfall_bands`, with clamp-to-edge wrapping so
//      that linear filtering never blends the newest row into the oldest at
//      the view's top and bottom edges. (At the seam between the two bands
//      the filter still reaches half a texel into the neighbouring texture
//      row: a sub-pixel line when the image is stretched, left as it is.)
// Everything runs on the GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/radio_types.hpp"

namespace velmora {

// One pixel as the texture takes it: bytes R, G, B, A in memory order.
struct ScopeColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(ScopeColour, ScopeColour) = default;
};
static_assert(sizeof(ScopeColour) == 4, "pixels are uploaded as packed RGBA8");

inline constexpr ScopeColour kOpaqueBlack{0, 0, 0, 255};

// Amplitude bytes as the radio delivers them reach full scale at 160.
inline constexpr float kScopeFullScale = 160.0f;

enum class WaterfallPalette : uint8_t { Rainbow = 0, Viridis, Ice, Magma, Inferno, Plasma, Grayscale };

inline constexpr size_t kWaterfallPaletteCount = 7;

// Translation keys naming the palettes, in the order of their numbers.
inline constexpr std::array<std::string_view, kWaterfallPaletteCount> kWaterfallPaletteKeys{
    "palette_rainbow", "palette_viridis", "palette_ice",     "palette_magma",
    "palette_inferno", "palette_plasma",  "palette_grayscale"};

// A stored value above 6 (a hand-edited setting) draws as Grayscale.
constexpr WaterfallPalette palette_from_stored(uint8_t stored) {
    return stored < kWaterfallPaletteCount ? static_cast<WaterfallPalette>(stored) : WaterfallPalette::Grayscale;
}

// The level 0..1 of an amplitude: (amplitude - threshold) x contrast / 160
// in 32-bit floats, clamped. A level that is not a number (a threshold or
// contrast of NaN or infinity read from a hand-edited setting) reads as 0.
float waterfall_level(uint8_t amplitude, float threshold, float contrast);

// The colour of a level 0..1 in one palette; alpha is always 255.
ScopeColour palette_colour(WaterfallPalette palette, float level);

// Newest first: index 0 is the latest sweep. Every row has the width of the
// image it belongs to.
using WaterfallHistory = std::vector<ScopeFrame>;

// The waterfall settings as stored (scope_waterfall_offset, _gain, _palette,
// _width, _height).
struct WaterfallSettings {
    float offset = 25.0f;
    float gain = 1.0f;
    uint8_t palette = 0;
    uint64_t width = 475;
    uint64_t height = 100;
};

inline constexpr size_t kDefaultWaterfallWidth = 475;
inline constexpr size_t kDefaultWaterfallHeight = 100;

// The colours of all 256 amplitudes under one set of colour settings, so a
// sweep costs one table look-up per point. Keyed by the settings it was made
// from; `apply_scope_sweep` and `rebuild_waterfall` remake it when they
// differ, so the GUI may edit the settings fields directly.
struct WaterfallColourTable {
    std::array<ScopeColour, 256> colours{};
    float threshold = 0.0f;
    float contrast = 0.0f;
    uint8_t palette = 0;
    bool valid = false;
};

struct WaterfallState {
    // Colour settings, edited by the scope window; call `rebuild_waterfall`
    // after a change.
    float waterfall_threshold = 25.0f;  // scope_waterfall_offset
    float waterfall_contrast = 1.0f;    // scope_waterfall_gain
    uint8_t waterfall_palette = 0;      // the stored value, see palette_from_stored

    // Points per sweep and image rows, never 0.
    size_t waterfall_width = kDefaultWaterfallWidth;
    size_t waterfall_height = kDefaultWaterfallHeight;

    // Smoothed amplitudes, one per point: the spectrum trace.
    std::vector<uint8_t> scope_spectrum;

    // Raw past sweeps, newest first, at most `waterfall_height` rows (a
    // longer one is cut to that by the next sweep).
    WaterfallHistory waterfall_rows;

    // The image, `waterfall_width` x `waterfall_height`, row-major, as a ring
    // (see the top of this file): logical row r (0 = newest) is texture row
    // (waterfall_newest_row + r) % waterfall_height.
    std::vector<ScopeColour> waterfall_pixels;
    size_t waterfall_newest_row = 0;

    // Logical rows 0 .. n-1 changed since the last upload; n at or above
    // `waterfall_height` means the whole image.
    size_t waterfall_dirty_rows = 0;

    WaterfallColourTable colour_table;
};

// The state at start-up: a black image of the stored size (a stored width or
// height of 0 reads as the default 475 or 100), a spectrum of zeros, an empty
// history, nothing to upload yet.
WaterfallState make_waterfall(const WaterfallSettings& settings);

// Folds one sweep in: a sweep of another length than the image restarts the
// image (black, at the new width) and empties the history; the spectrum is
// smoothed as (3 x old + new + 2) / 4 per point (replaced when its length
// differs); a copy of the sweep becomes history row 0 (the oldest row is
// dropped once the history holds `waterfall_height` rows, and any beyond
// them); the newest image row is painted from the raw sweep. Returns false only for an
// empty sweep, which changes nothing; true means the scope window (and only
// it) needs a redraw. Allocates nothing once the history is full and the
// width is stable.
bool apply_scope_sweep(WaterfallState& state, std::span<const uint8_t> sweep);

// Repaints the whole image from the history: logical row r from history row
// r when that exists and has the image's width, opaque black otherwise. For
// a change of palette, threshold or contrast, and after loading the history.
void rebuild_waterfall(WaterfallState& state);

// The colour of one amplitude under the state's palette, threshold and
// contrast.
ScopeColour waterfall_colour(const WaterfallState& state, uint8_t amplitude);

// True when some of the image has not been uploaded yet.
inline bool waterfall_dirty(const WaterfallState& state) { return state.waterfall_dirty_rows > 0; }

// A run of consecutive texture rows.
struct WaterfallRowRun {
    size_t first = 0;
    size_t count = 0;
    friend bool operator==(const WaterfallRowRun&, const WaterfallRowRun&) = default;
};

// The texture rows to upload: none, one run, or two when the changed rows
// wrap past the last texture row. `whole` is set when the run covers the
// image (after a restart at a new width, a rebuild or `height` sweeps or more
// since the last upload); it is then the single run 0 .. height.
struct WaterfallUpload {
    std::array<WaterfallRowRun, 2> runs{};
    size_t run_count = 0;
    bool whole = false;
};
WaterfallUpload pending_waterfall_upload(const WaterfallState& state);

// Logical row r of the image (0 = newest sweep), as the view shows it.
std::span<const ScopeColour> waterfall_row(const WaterfallState& state, size_t logical_row);

// The pixels of a run of texture rows, contiguous, row-major.
std::span<const ScopeColour> waterfall_run_pixels(const WaterfallState& state, WaterfallRowRun run);

// Called by the GUI once the pending rows are on the GPU.
inline void mark_waterfall_uploaded(WaterfallState& state) { state.waterfall_dirty_rows = 0; }

// One quad of the waterfall view: texture rows [tex_top, tex_bottom) of the
// texture's height shown over [view_top, view_bottom) of the view's height,
// all as fractions 0..1.
struct WaterfallBand {
    float tex_top = 0, tex_bottom = 1;
    float view_top = 0, view_bottom = 1;
};
struct WaterfallBands {
    std::array<WaterfallBand, 2> bands{};
    size_t count = 0;
};
// The one or two quads that show the ring with the newest sweep at the top.
WaterfallBands waterfall_bands(const WaterfallState& state);

}  // namespace velmora
