// Amplitude levels and the seven waterfall palettes. The expected colours
// are worked out by hand from the stops, with every channel truncated: the
// float steps (and Rainbow's 3.33 factor) leave some segment ends one below
// their stop, and operators' screenshots show exactly those values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "scope/waterfall.hpp"

namespace velmora {
namespace {

std::string show(ScopeColour c) {
    // Appended one by one: GCC 12 flags chains of operator+ with a false -Wrestrict.
    std::string text = "(";
    for (const int v : {int(c.r), int(c.g), int(c.b)}) text.append(std::to_string(v)).append(", ");
    text.append(std::to_string(int(c.a))).append(")");
    return text;
}

float level_bits(uint32_t bits) { return std::bit_cast<float>(bits); }
const float kJustUnderOne = std::nextafter(1.0f, 0.0f);

TEST(WaterfallLevel, ThresholdAndContrastScaleAmplitudeAgainstFullScale) {
    struct Case {
        uint8_t amplitude;
        float threshold, contrast, level;
    };
    const Case cases[] = {
        {160, 0.0f, 1.0f, 1.0f},       // full scale
        {25, 25.0f, 1.0f, 0.0f},       // at the threshold
        {10, 25.0f, 1.0f, 0.0f},       // below it: clamped, not negative
        {255, 0.0f, 1.0f, 1.0f},       // above full scale: clamped
        {80, 0.0f, 1.0f, 0.5f},
        {160, 150.0f, 0.5f, 0.03125f},  // highest threshold, lowest contrast
        {32, 0.0f, 5.0f, 1.0f},         // highest contrast reaches the top at 32
        {31, 0.0f, 5.0f, 0.96875f},
        {0, 0.0f, 5.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waterfall_level(c.amplitude, c.threshold, c.contrast), c.level)
            << "amplitude " << int(c.amplitude) << " threshold " << c.threshold << " contrast " << c.contrast;
}

TEST(WaterfallLevel, SettingsThatAreNotNumbersGiveTheBottomOfThePalette) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(waterfall_level(100, nan, 1.0f), 0.0f);
    EXPECT_EQ(waterfall_level(100, 0.0f, nan), 0.0f);
    EXPECT_EQ(waterfall_level(25, 25.0f, inf), 0.0f);  // 0 x infinity
    EXPECT_EQ(waterfall_level(100, 0.0f, inf), 1.0f);
    EXPECT_EQ(palette_colour(WaterfallPalette::Rainbow, nan), (ScopeColour{0, 0, 0, 255}));
}

TEST(WaterfallPalettes, ColoursAtTheStopsAndInsideSegments) {
    struct Case {
        WaterfallPalette palette;
        float level;
        ScopeColour colour;
        const char* why;
    };
    using P = WaterfallPalette;
    const Case cases[] = {
        {P::Rainbow, 0.0f, {0, 0, 0, 255}, "bottom"},
        {P::Rainbow, 0.2f, {0, 0, 64, 255}, "second stop"},
        {P::Rainbow, 0.5f, {0, 200, 164, 255}, "third stop"},
        {P::Rainbow, 0.8f, {255, 255, 0, 255}, "fourth stop"},
        {P::Rainbow, 1.0f, {255, 0, 0, 255}, "top"},
        // 0.15 x 3.33 = 0.4995, not 0.5 as 1 / 0.3 would give: 99.9 and 113.95.
        {P::Rainbow, 0.35f, {0, 99, 113, 255}, "3.33, not 1 / 0.3"},
        // 55 t = 0.99999237: green is 200 + 0 although 200 + 55 t rounds to 201.
        {P::Rainbow, level_bits(0x3f0165d3), {4, 200, 161, 255}, "green as 200 + truncated 55 t"},
        {P::Rainbow, std::nextafter(0.5f, 0.0f), {0, 199, 163, 255}, "end of the 0.2 segment"},
        {P::Viridis, 0.0f, {68, 1, 84, 255}, "bottom"},
        {P::Viridis, 0.5f, {33, 145, 140, 255}, "middle stop"},
        {P::Viridis, 0.625f, {63, 173, 119, 255}, "halfway between 0.5 and 0.75"},
        {P::Viridis, 1.0f, {253, 231, 37, 255}, "top: t = 0.25 x 4 is exact"},
        {P::Viridis, kJustUnderOne, {252, 231, 37, 255}, "just under the top"},
        {P::Magma, 0.6f, {148, 41, 112, 255}, "stop 0.6"},
        {P::Magma, 0.8f, {221, 85, 70, 255}, "stop 0.8"},
        {P::Magma, kJustUnderOne, {251, 252, 190, 255}, "one below the top stop"},
        {P::Magma, 1.0f, {252, 252, 191, 255}, "top: 168 t falls just short of 168"},
        {P::Inferno, 0.0f, {0, 0, 4, 255}, "bottom"},
        {P::Inferno, 0.4f, {87, 16, 110, 255}, "stop 0.4"},
        {P::Inferno, 1.0f, {252, 254, 164, 255}, "top: green one below its stop"},
        {P::Plasma, 0.0f, {13, 8, 135, 255}, "bottom"},
        {P::Plasma, 0.2f, {84, 2, 163, 255}, "stop 0.2"},
        {P::Plasma, 1.0f, {240, 248, 33, 255}, "top: green one below its stop"},
        {P::Ice, 0.0f, {0, 0, 50, 255}, "bottom"},
        {P::Ice, 0.5f, {45, 120, 152, 255}, "180 b^2, 240 b, 50 + 205 b"},
        {P::Ice, 1.0f, {180, 240, 255, 255}, "top"},
        {P::Grayscale, 0.5f, {127, 127, 127, 255}, "127.5 truncated"},
        {P::Grayscale, 1.0f, {255, 255, 255, 255}, "top"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(palette_colour(c.palette, c.level)), show(c.colour))
            << "palette " << int(c.palette) << " at " << c.level << ": " << c.why;
}

TEST(WaterfallPalettes, MagmaRunsContinuouslyThroughItsStops) {
    // Just under a stop the lower segment ends within one of the stop's
    // colour; at the stop the upper segment starts exactly on it.
    for (float stop : {0.2f, 0.4f, 0.6f, 0.8f}) {
        const ScopeColour below = palette_colour(WaterfallPalette::Magma, std::nextafter(stop, 0.0f));
        const ScopeColour at = palette_colour(WaterfallPalette::Magma, stop);
        EXPECT_LE(std::abs(int(below.r) - int(at.r)), 1) << stop;
        EXPECT_LE(std::abs(int(below.g) - int(at.g)), 1) << stop;
        EXPECT_LE(std::abs(int(below.b) - int(at.b)), 1) << stop;
    }
}

TEST(WaterfallColour, UsesTheStateSettingsAndReadsUnknownPalettesAsGrayscale) {
    WaterfallState state = make_waterfall({.offset = 0.0f, .gain = 1.0f, .palette = 6});
    EXPECT_EQ(show(waterfall_colour(state, 80)), show({127, 127, 127, 255}));
    EXPECT_EQ(show(waterfall_colour(state, 160)), show({255, 255, 255, 255}));

    state.waterfall_palette = 9;
    EXPECT_EQ(palette_from_stored(9), WaterfallPalette::Grayscale);
    EXPECT_EQ(show(waterfall_colour(state, 80)), show({127, 127, 127, 255}));

    state.waterfall_palette = 0;
    EXPECT_EQ(show(waterfall_colour(state, 80)), show({0, 200, 164, 255}));  // Rainbow at 0.5
    state.waterfall_threshold = 150.0f;
    state.waterfall_contrast = 0.5f;
    // 0.03125 in the first Rainbow segment: blue 64 x 0.15625 = 10.
    EXPECT_EQ(show(waterfall_colour(state, 160)), show({0, 0, 10, 255}));
    EXPECT_EQ(show(waterfall_colour(state, 149)), show({0, 0, 0, 255}));
}

TEST(WaterfallPalettes, EveryPaletteHasItsTranslationKeyAndIsOpaque) {
    EXPECT_EQ(kWaterfallPaletteKeys[0], "palette_rainbow");
    EXPECT_EQ(kWaterfallPaletteKeys[6], "palette_grayscale");
    for (uint8_t p = 0; p < kWaterfallPaletteCount; ++p)
        for (int i = 0; i <= 100; ++i)
            ASSERT_EQ(palette_colour(static_cast<WaterfallPalette>(p), static_cast<float>(i) / 100.0f).a, 255);
}

}  // namespace
}  // namespace velmora
