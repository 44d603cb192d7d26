// Sweep intake, the ring image and what the GUI is told to upload and draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "scope/scope_test_support.hpp"
#include "scope/waterfall.hpp"

namespace velmora {
namespace {

using testing::flat_sweep;
using testing::ramp_sweep;

// The row a sweep paints, straight from the palette.
std::vector<ScopeColour> painted(const WaterfallState& state, const ScopeFrame& sweep) {
    // Maps each raw byte through waterfall_colour under the colour settings the state holds at the
    // moment of the call, so a test that changes the palette, threshold or contrast first gets the
    // row those new settings would paint.
    std::vector<ScopeColour> row;
    for (uint8_t a : sweep) row.push_back(waterfall_colour(state, a));
    return row;
}

std::vector<ScopeColour> black_row(size_t width) { return std::vector<ScopeColour>(width, kOpaqueBlack); }

// Row r counts from the newest sweep (0), wherever the ring has put that sweep in the pixel
// buffer; the view is copied into a vector so EXPECT_EQ can compare and print it.
std::vector<ScopeColour> logical_row(const WaterfallState& state, size_t r) {
    const auto row = waterfall_row(state, r);
    return {row.begin(), row.end()};
}

// The GPU's copy of the texture, kept the way the window keeps it: created
// from the whole image when it has none or its size differs, otherwise fed
// only the pending runs.
struct FakeTexture {
    // Zero until the first upload, so the first call always sees a size mismatch and takes the
    // whole image.
    size_t width = 0, height = 0;
    std::vector<ScopeColour> pixels;
    // Counts only rows copied through runs, not whole-image creations, so the random test can
    // check how many rows each incremental upload carried.
    size_t rows_uploaded = 0;

    void upload(WaterfallState& state) {
        const WaterfallUpload up = pending_waterfall_upload(state);
        // One check covers both the first creation and a width change after a sweep of another
        // width; the pending runs are ignored in that case because the whole image is taken.
        if (width != state.waterfall_width || height != state.waterfall_height) {
            width = state.waterfall_width;
            height = state.waterfall_height;
            pixels = state.waterfall_pixels;  // created from the whole image
            mark_waterfall_uploaded(state);
            return;
        }
        for (size_t i = 0; i < up.run_count; ++i) {
            const auto src = waterfall_run_pixels(state, up.runs[i]);
            // Each run's pixels must be contiguous in the buffer, exactly count rows of width;
            // ASSERT_EQ in a void method returns early, leaving the state unmarked.
            ASSERT_EQ(src.size(), up.runs[i].count * width);
            // A run's first is a texture row, so the copy starts at first × width: run {4, 1} at
            // width 475 overwrites pixels 1900 to 2374.
            std::copy(src.begin(), src.end(), pixels.begin() + static_cast<ptrdiff_t>(up.runs[i].first * width));
            rows_uploaded += up.runs[i].count;
        }
        // Marking after the copy clears the pending rows, so the next upload carries only sweeps
        // that arrive later.
        mark_waterfall_uploaded(state);
    }

    // What the view shows in row y of a view as tall as the texture: the
    // band covering the row's centre, sampled at the matching texture row.
    std::vector<ScopeColour> view_row(const WaterfallState& state, size_t y) const {
        const WaterfallBands bands = waterfall_bands(state);
        // The centre of view row y in the 0 to 1 range; for height 6 and y 0 it is 0.5 / 6 ≈
        // 0.083.
        const float centre = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        for (size_t i = 0; i < bands.count; ++i) {
            const WaterfallBand& b = bands.bands[i];
            if (centre < b.view_top || centre >= b.view_bottom) continue;
            // Linear map from the band's view range to its texture range: for a band over view [0,
            // 1/3) and texture [2/3, 1), centre 0.083 gives v = 2/3 + 0.25 × 1/3 = 0.75, texture
            // row 0.75 × 6 = 4.
            const float v = b.tex_top + (centre - b.view_top) / (b.view_bottom - b.view_top) * (b.tex_bottom - b.tex_top);
            // The clamp keeps a v of exactly 1.0, at a band's bottom edge, from indexing one row
            // past the texture.
            const size_t row = std::min(height - 1, static_cast<size_t>(v * static_cast<float>(height)));
            return {pixels.begin() + static_cast<ptrdiff_t>(row * width),
                    pixels.begin() + static_cast<ptrdiff_t>((row + 1) * width)};
        }
        // An empty row when no band covers the centre, which fails the caller's comparison.
        return {};
    }
};

TEST(WaterfallStart, StoredSizesOfZeroReadAsTheDefaults) {
    const WaterfallState a = make_waterfall({.width = 0, .height = 0});
    EXPECT_EQ(a.waterfall_width, 475u);
    EXPECT_EQ(a.waterfall_height, 100u);

    const WaterfallState b = make_waterfall({.width = 300, .height = 40});
    EXPECT_EQ(b.waterfall_width, 300u);
    EXPECT_EQ(b.waterfall_height, 40u);
    EXPECT_EQ(b.waterfall_pixels.size(), 300u * 40u);
    EXPECT_TRUE(std::all_of(b.waterfall_pixels.begin(), b.waterfall_pixels.end(), [](ScopeColour p) { return p == kOpaqueBlack; }));
    // The smoothed spectrum starts at zero, one byte per column of the image.
    EXPECT_EQ(b.scope_spectrum, std::vector<uint8_t>(300, 0));
    EXPECT_TRUE(b.waterfall_rows.empty());
    // Nothing to show before a history is loaded or a sweep arrives.
    EXPECT_FALSE(waterfall_dirty(b));
    EXPECT_EQ(pending_waterfall_upload(b).run_count, 0u);

    // A size whose byte count wraps around would allocate a sliver and
    // paint far past it.
    const WaterfallState c = make_waterfall({.width = uint64_t{1} << 32, .height = uint64_t{1} << 32});
    EXPECT_EQ(c.waterfall_width, 475u);
    EXPECT_EQ(c.waterfall_height, 100u);
    EXPECT_EQ(c.waterfall_pixels.size(), 475u * 100u);
}

TEST(WaterfallSweep, SpectrumIsARunningAverageWeightingTheNewSweepOneQuarter) {
    WaterfallState state = make_waterfall({});
    const ScopeFrame full = flat_sweep(475, 160);
    // Each step is (3 × old + 160 + 2) / 4: from 0 it gives 162 / 4 = 40, then 282 / 4 = 70, 372 /
    // 4 = 93, 441 / 4 = 110.
    for (uint8_t expected : {40, 70, 93, 110}) {
        ASSERT_TRUE(apply_scope_sweep(state, full));
        EXPECT_EQ(state.scope_spectrum, std::vector<uint8_t>(475, expected));
    }
    // Rounded, not truncated: (3 x 110 + 0 + 2) / 4 = 83.
    apply_scope_sweep(state, flat_sweep(475, 0));
    EXPECT_EQ(state.scope_spectrum[0], 83);
    // The extremes stay in a byte: (3 x 255 + 255 + 2) / 4 = 255.
    state.scope_spectrum.assign(475, 255);
    apply_scope_sweep(state, flat_sweep(475, 255));
    EXPECT_EQ(state.scope_spectrum, std::vector<uint8_t>(475, 255));
}

TEST(WaterfallSweep, HistoryAndImageTakeTheRawSweepNotTheSmoothedOne) {
    // The colour settings are fixed here so that painted and the image are compared under the same
    // mapping.
    WaterfallState state = make_waterfall({.offset = 0.0f, .gain = 1.0f, .palette = 6});
    const ScopeFrame sweep = ramp_sweep(475, 7);
    apply_scope_sweep(state, sweep);
    ASSERT_EQ(state.waterfall_rows.size(), 1u);
    EXPECT_EQ(state.waterfall_rows[0], sweep);
    EXPECT_EQ(logical_row(state, 0), painted(state, sweep));
    // After one sweep each spectrum byte is (0 + raw + 2) / 4, a quarter of the raw value, so it
    // differs from the stored row.
    EXPECT_NE(state.scope_spectrum, sweep);  // smoothed against the zeros
}

TEST(WaterfallSweep, EmptySweepChangesNothing) {
    WaterfallState state = make_waterfall({});
    apply_scope_sweep(state, ramp_sweep(475, 1));
    // Cleared first, so the dirty check below reflects only the empty sweep.
    mark_waterfall_uploaded(state);
    const auto before_pixels = state.waterfall_pixels;
    const auto before_spectrum = state.scope_spectrum;
    // An empty sweep returns false and leaves the image, spectrum, history and pending uploads as
    // they were.
    EXPECT_FALSE(apply_scope_sweep(state, {}));
    EXPECT_EQ(state.waterfall_pixels, before_pixels);
    EXPECT_EQ(state.scope_spectrum, before_spectrum);
    EXPECT_EQ(state.waterfall_rows.size(), 1u);
    EXPECT_FALSE(waterfall_dirty(state));
}

TEST(WaterfallSweep, NewestRowOnTopOlderRowsBelowTheRestBlack) {
    WaterfallState state = make_waterfall({.height = 5});
    const ScopeFrame a = ramp_sweep(475, 1), b = ramp_sweep(475, 2), c = ramp_sweep(475, 3);
    for (const auto& s : {a, b, c}) apply_scope_sweep(state, s);
    EXPECT_EQ(logical_row(state, 0), painted(state, c));
    EXPECT_EQ(logical_row(state, 1), painted(state, b));
    EXPECT_EQ(logical_row(state, 2), painted(state, a));
    EXPECT_EQ(logical_row(state, 3), black_row(475));
    EXPECT_EQ(logical_row(state, 4), black_row(475));
    // The history vector is kept newest first, the same order as the logical rows.
    EXPECT_EQ(state.waterfall_rows, (WaterfallHistory{c, b, a}));
}

TEST(WaterfallSweep, HistoryStopsGrowingAtTheImageHeight) {
    WaterfallState state = make_waterfall({.height = 4});
    // Ten sweeps into a four-row image keep only sweeps 9, 8, 7 and 6, newest first.
    for (unsigned i = 0; i < 10; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    ASSERT_EQ(state.waterfall_rows.size(), 4u);
    for (unsigned r = 0; r < 4; ++r) {
        EXPECT_EQ(state.waterfall_rows[r], ramp_sweep(475, 9 - r)) << r;
        EXPECT_EQ(logical_row(state, r), painted(state, ramp_sweep(475, 9 - r))) << r;
    }
}

// A history longer than the image (the window's height lowered by a
// settings import) is cut to it: a sweep's cost does not grow with it.
TEST(WaterfallSweep, LongerHistoryIsCutToTheImageByTheNextSweep) {
    WaterfallState state = make_waterfall({.height = 3});
    // Rows pushed directly bypass the trimming that a sweep does, leaving six rows against a
    // height of three.
    for (unsigned i = 0; i < 6; ++i) state.waterfall_rows.push_back(ramp_sweep(475, 100 + i));
    apply_scope_sweep(state, ramp_sweep(475, 1));
    EXPECT_EQ(state.waterfall_rows,
              (WaterfallHistory{ramp_sweep(475, 1), ramp_sweep(475, 100), ramp_sweep(475, 101)}));
}

TEST(WaterfallSweep, SweepOfAnotherWidthRestartsImageAndHistory) {
    WaterfallState state = make_waterfall({.height = 4});
    FakeTexture gpu;
    for (unsigned i = 0; i < 3; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    // The texture now exists at width 475, so the wider sweep must force a whole upload rather
    // than runs.
    gpu.upload(state);

    const ScopeFrame wide = ramp_sweep(500, 9);
    ASSERT_TRUE(apply_scope_sweep(state, wide));
    EXPECT_EQ(state.waterfall_width, 500u);
    EXPECT_EQ(state.waterfall_pixels.size(), 500u * 4u);
    EXPECT_EQ(state.waterfall_rows, WaterfallHistory{wide});
    // A sweep of another width has no earlier spectrum of its own width to be averaged with.
    EXPECT_EQ(state.scope_spectrum, wide);  // replaced, not averaged with 475 points
    EXPECT_EQ(logical_row(state, 0), painted(state, wide));
    for (size_t r = 1; r < 4; ++r) EXPECT_EQ(logical_row(state, r), black_row(500)) << r;

    const WaterfallUpload up = pending_waterfall_upload(state);
    EXPECT_TRUE(up.whole);
    // FakeTexture sees the new width and recreates its copy from the whole image.
    gpu.upload(state);
    EXPECT_EQ(gpu.pixels, state.waterfall_pixels);
}

TEST(WaterfallSweep, SingleRowImageIsOverwrittenInPlace) {
    WaterfallState state = make_waterfall({.height = 1});
    FakeTexture gpu;
    for (unsigned i = 0; i < 3; ++i) {
        const ScopeFrame s = ramp_sweep(475, i);
        apply_scope_sweep(state, s);
        // With one row the ring cannot move: the newest row stays at texture row 0 and every sweep
        // reports the run {0, 1}.
        EXPECT_EQ(state.waterfall_newest_row, 0u);
        EXPECT_EQ(state.waterfall_rows, WaterfallHistory{s});
        EXPECT_EQ(logical_row(state, 0), painted(state, s));
        const WaterfallUpload up = pending_waterfall_upload(state);
        ASSERT_EQ(up.run_count, 1u);
        EXPECT_EQ(up.runs[0], (WaterfallRowRun{0, 1}));
        gpu.upload(state);
        EXPECT_EQ(gpu.pixels, state.waterfall_pixels);
    }
    EXPECT_EQ(waterfall_bands(state).count, 1u);
}

TEST(WaterfallUploads, OneRowPerSweepAndTwoRunsWhenTheRingWraps) {
    WaterfallState state = make_waterfall({.height = 6});
    FakeTexture gpu;
    apply_scope_sweep(state, ramp_sweep(475, 0));
    // The creation ignores runs, so rows_uploaded stays zero.
    gpu.upload(state);  // creates the texture from the whole image

    // The first sweep went to the last texture row; the ring moves upwards.
    apply_scope_sweep(state, ramp_sweep(475, 1));
    WaterfallUpload up = pending_waterfall_upload(state);
    ASSERT_EQ(up.run_count, 1u);
    EXPECT_FALSE(up.whole);
    // In a six-row ring the first sweep landed on texture row 5, so the second lands on row 4.
    EXPECT_EQ(up.runs[0], (WaterfallRowRun{4, 1}));
    EXPECT_EQ(waterfall_run_pixels(state, up.runs[0]).size(), 475u);
    gpu.upload(state);

    // Three sweeps without an upload: texture rows 1, 2, 3.
    for (unsigned i = 2; i < 5; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    up = pending_waterfall_upload(state);
    ASSERT_EQ(up.run_count, 1u);
    // Sweeps 2, 3 and 4 land on rows 3, 2 and 1, reported as one run starting at the lowest row.
    EXPECT_EQ(up.runs[0], (WaterfallRowRun{1, 3}));
    gpu.upload(state);

    // Past row 0 the ring wraps to the last row again.
    apply_scope_sweep(state, ramp_sweep(475, 5));  // row 0
    gpu.upload(state);
    apply_scope_sweep(state, ramp_sweep(475, 6));  // row 5
    apply_scope_sweep(state, ramp_sweep(475, 7));  // row 4
    up = pending_waterfall_upload(state);
    ASSERT_EQ(up.run_count, 1u);
    // Only rows 5 and 4 changed since the last upload; row 0 was already sent.
    EXPECT_EQ(up.runs[0], (WaterfallRowRun{4, 2}));
    gpu.upload(state);

    // Rows 3, 2, 1, 0, 5 changed: the run wraps.
    for (unsigned i = 8; i < 13; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    up = pending_waterfall_upload(state);
    ASSERT_EQ(up.run_count, 2u);
    EXPECT_EQ(up.runs[0], (WaterfallRowRun{5, 1}));
    // Rows 3, 2, 1, 0 and 5 cannot form one contiguous span, so they come as {5, 1} and {0, 4}.
    EXPECT_EQ(up.runs[1], (WaterfallRowRun{0, 4}));
    gpu.upload(state);
    EXPECT_EQ(gpu.pixels, state.waterfall_pixels);

    // A whole ring's worth or more is one whole upload.
    for (unsigned i = 0; i < 9; ++i) apply_scope_sweep(state, ramp_sweep(475, 20 + i));
    up = pending_waterfall_upload(state);
    EXPECT_TRUE(up.whole);
    ASSERT_EQ(up.run_count, 1u);
    EXPECT_EQ(up.runs[0], (WaterfallRowRun{0, 6}));
}

TEST(WaterfallUploads, TextureFedOnlyPendingRunsAlwaysMatchesAndDrawsNewestFirst) {
    // Any mix of sweeps and uploads, with the window drawn at any moment:
    // the GPU copy equals the image after every upload, only changed rows
    // travel, and the bands show history row r in view row r.
    std::mt19937 rng(13);
    // Height 1 keeps the ring still, 2 and 7 wrap often, 100 is the default.
    for (size_t height : {1u, 2u, 7u, 100u}) {
        WaterfallState state = make_waterfall({.height = height});
        FakeTexture gpu;
        unsigned seed = 0;
        size_t sweeps_since_first_upload = 0;
        bool texture_exists = false;
        for (int round = 0; round < 60; ++round) {
            // Rounds take 0 to height + 2 sweeps, so some add nothing, some wrap the ring and some
            // exceed it.
            const size_t n = std::uniform_int_distribution<size_t>(0, height + 2)(rng);
            for (size_t i = 0; i < n; ++i) apply_scope_sweep(state, ramp_sweep(475, seed++));
            // Counts only sweeps after the texture exists, so the final check proves the
            // incremental path ran.
            if (texture_exists) sweeps_since_first_upload += n;
            // A clean state would upload nothing, so such rounds are skipped.
            if (!waterfall_dirty(state)) continue;
            const size_t before = gpu.rows_uploaded;
            gpu.upload(state);
            if (texture_exists) {
                // A round of n sweeps carries n rows, or the whole ring once when n reaches the
                // height.
                EXPECT_EQ(gpu.rows_uploaded - before, std::min(n, height)) << "height " << height;
            }
            texture_exists = true;
            ASSERT_EQ(gpu.pixels, state.waterfall_pixels) << "height " << height << " round " << round;
            for (size_t r = 0; r < height; ++r) {
                const auto expected =
                    r < state.waterfall_rows.size() ? painted(state, state.waterfall_rows[r]) : black_row(475);
                ASSERT_EQ(gpu.view_row(state, r), expected) << "height " << height << " view row " << r;
            }
        }
        EXPECT_GT(sweeps_since_first_upload, 0u);
    }
}

TEST(WaterfallRebuild, RepaintsFromHistoryUnderNewColoursAndBlacksOutOtherWidths) {
    WaterfallState state = make_waterfall({.height = 5});
    for (unsigned i = 0; i < 3; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    // A 400-wide row in a 475-wide image cannot be painted, so the rebuild must leave its place
    // black.
    state.waterfall_rows[1] = ramp_sweep(400, 1);  // a row that cannot be painted
    // Cleared first, so the whole upload checked below comes from the rebuild alone.
    mark_waterfall_uploaded(state);

    state.waterfall_palette = 3;
    state.waterfall_threshold = 10.0f;
    state.waterfall_contrast = 2.5f;
    rebuild_waterfall(state);
    // painted now uses palette 3, threshold 10 and contrast 2.5, so equality proves the rebuild
    // repainted under the new settings.
    EXPECT_EQ(logical_row(state, 0), painted(state, ramp_sweep(475, 2)));
    EXPECT_EQ(logical_row(state, 1), black_row(475));
    EXPECT_EQ(logical_row(state, 2), painted(state, ramp_sweep(475, 0)));
    // Only three history rows exist, so row 3 has nothing to paint.
    EXPECT_EQ(logical_row(state, 3), black_row(475));
    EXPECT_TRUE(pending_waterfall_upload(state).whole);
    // The rebuild lays rows out from texture row 0, so one band covers the whole view.
    EXPECT_EQ(state.waterfall_newest_row, 0u);
    EXPECT_EQ(waterfall_bands(state).count, 1u);
}

TEST(WaterfallRebuild, SweepsFollowColourSettingsChangedWithoutARebuild) {
    WaterfallState state = make_waterfall({});
    apply_scope_sweep(state, ramp_sweep(475, 0));
    state.waterfall_palette = 2;  // Ice
    state.waterfall_contrast = 4.0f;
    const ScopeFrame s = ramp_sweep(475, 50);
    apply_scope_sweep(state, s);
    // The next sweep's row is painted with the settings the state holds at that moment, without
    // any rebuild.
    EXPECT_EQ(logical_row(state, 0), painted(state, s));
}

TEST(WaterfallRebuild, EmptyHistoryGivesAnAllBlackImageMarkedForUpload) {
    WaterfallState state = make_waterfall({.width = 10, .height = 3});
    rebuild_waterfall(state);
    // 10 × 3 = 30 black pixels.
    EXPECT_EQ(state.waterfall_pixels, std::vector<ScopeColour>(30, kOpaqueBlack));
    // Even with nothing in the history, the rebuild marks the image for a whole upload.
    EXPECT_TRUE(waterfall_dirty(state));
    EXPECT_TRUE(pending_waterfall_upload(state).whole);
}

TEST(WaterfallSweep, SteadyStreamReusesItsBuffers) {
    WaterfallState state = make_waterfall({.height = 8});
    // The ring is filled to its height first, so the later sweeps add no row and grow no
    // container.
    for (unsigned i = 0; i < 8; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    const ScopeColour* pixels = state.waterfall_pixels.data();
    const uint8_t* spectrum = state.scope_spectrum.data();
    std::set<const uint8_t*> row_buffers;
    // Records each row buffer's address; after 32 more sweeps, four turns of the ring, the same
    // set must remain, so a sweep reuses the dropped row's buffer.
    for (const auto& row : state.waterfall_rows) row_buffers.insert(row.data());
    const auto* rows_data = state.waterfall_rows.data();

    for (unsigned i = 8; i < 40; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    EXPECT_EQ(state.waterfall_pixels.data(), pixels);
    EXPECT_EQ(state.scope_spectrum.data(), spectrum);
    EXPECT_EQ(state.waterfall_rows.data(), rows_data);
    std::set<const uint8_t*> after;
    for (const auto& row : state.waterfall_rows) after.insert(row.data());
    EXPECT_EQ(after, row_buffers);
}

}  // namespace
}  // namespace velmora
