// The scope window's arithmetic: frequencies under the pointer, texts, and
// the trace's colours and points.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "scope/scope_view.hpp"

namespace velmora {
namespace {

TEST(ScopeFrequencyAt, SpanIsCentredOnTheCurrentFrequency) {
    struct Case {
        float fraction;
        uint32_t span;
        uint64_t current, expected;
    };
    const Case cases[] = {
        {0.0f, 50'000, 14'074'000, 14'049'000},  // left edge
        {0.5f, 50'000, 14'074'000, 14'074'000},  // centre unchanged
        {1.0f, 50'000, 14'074'000, 14'099'000},  // right edge
        {0.25f, 5'000, 7'074'020, 7'072'800},    // 7 072 770 to the nearest 100 Hz
        {0.5f, 50'000, 14'074'049, 14'074'000},  // the centre snaps to 100 Hz
        {0.5f, 50'000, 14'074'050, 14'074'100},  // halves round away from zero
        {0.0f, 1'000'000, 14'074'000, 13'574'000},
        {0.5f, 1'000'000, 14'074'500, 14'075'000},
        {0.0f, 50'000, 10'000, 0},               // below zero reads as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope_frequency_at(c.fraction, c.span, c.current), c.expected)
            << "f " << c.fraction << " span " << c.span << " at " << c.current;
}

TEST(ScopeFrequencyAt, WideSpansGiveWholeKilohertz) {
    for (int i = 0; i <= 1000; ++i) {
        const float f = static_cast<float>(i) / 1000.0f;
        for (uint32_t span : {100'000u, 200'000u, 500'000u, 1'000'000u})
            ASSERT_EQ(scope_frequency_at(f, span, 14'074'321) % 1000, 0u) << f << " " << span;
        ASSERT_EQ(scope_frequency_at(f, 50'000, 14'074'321) % 100, 0u) << f;
    }
}

TEST(ScopeFrequencyAt, OffsetIsASingleFloatProductSumAndRoundingDoubles) {
    // At this fraction the float product is exactly -24950, so the sum is
    // 14 049 050 and rounds up; the exact product, -24950.0014, rounds down,
    // and so does rounding half to even.
    const float f = std::bit_cast<float>(0x3a831180u);
    EXPECT_EQ(scope_frequency_at(f, 50'000, 14'074'000), 14'049'100u);
}

TEST(ScopeFrequencyAt, ResultsOutsideTheIntegersAreSaturated) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(scope_frequency_at(nan, 50'000, 14'074'000), 0u);
    EXPECT_EQ(scope_frequency_at(0.5f, 50'000, std::numeric_limits<uint64_t>::max()),
              static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

TEST(ScopeResolution, FinerUpTo50Kilohertz) {
    EXPECT_EQ(scope_resolution(5'000), 100u);
    EXPECT_EQ(scope_resolution(50'000), 100u);
    EXPECT_EQ(scope_resolution(100'000), 1000u);
    EXPECT_EQ(scope_resolution(1'000'000), 1000u);
}

TEST(ScopeTexts, FrequencyLabelHasFourDecimalsUpTo50KilohertzThenThree) {
    EXPECT_EQ(scope_frequency_text(14'049'000, 50'000), "14.0490 MHz");
    EXPECT_EQ(scope_frequency_text(14'074'100, 5'000), "14.0741 MHz");
    EXPECT_EQ(scope_frequency_text(13'574'000, 1'000'000), "13.574 MHz");
    EXPECT_EQ(scope_frequency_text(scope_frequency_at(0.3f, 1'000'000, 14'074'000), 1'000'000), "13.874 MHz");
    EXPECT_EQ(scope_frequency_text(144'300'000, 100'000), "144.300 MHz");
}

TEST(ScopeTexts, SpanClosedFormIsTheHalfSpanWithoutTrailingZeros) {
    struct Case {
        uint32_t span;
        const char* text;
    };
    for (const auto& c : {Case{5'000, "±2.5 kHz"}, Case{10'000, "±5 kHz"}, Case{20'000, "±10 kHz"},
                          Case{50'000, "±25 kHz"}, Case{100'000, "±50 kHz"}, Case{200'000, "±100 kHz"},
                          Case{500'000, "±250 kHz"}, Case{1'000'000, "±500 kHz"}, Case{1'001, "±0.5005 kHz"},
                          Case{2'500, "±1.25 kHz"}, Case{0, "±0 kHz"}})
        EXPECT_EQ(scope_span_text(c.span), c.text) << c.span;
}

TEST(ScopeTrace, SegmentColourRunsFromGreenYellowThroughOrangeToRed) {
    struct Case {
        uint8_t a, b;
        ScopeColour colour;
    };
    const Case cases[] = {
        {0, 0, {0, 220, 80, 255}},        // quiet: green-yellow
        {24, 24, {0, 220, 80, 255}},      // 24 / 160 = 0.15, still the bottom
        {40, 40, {102, 226, 48, 255}},    // v = 0.2, t = 0.4 of the first half
        {56, 56, {204, 232, 16, 255}},    // t = 0.8 of the first half
        {39, 40, {95, 225, 50, 255}},     // integer mean 39, not 39.5 (98, 225, 49)
        {64, 64, {255, 234, 0, 255}},     // the turn: 0.25 / 0.49999997 is just past 0.5
        {80, 80, {255, 152, 0, 255}},     // t = 0.4 of the second half, one below 153
        {104, 104, {255, 30, 0, 255}},    // top of the scale already at 0.65
        {0, 255, {255, 30, 0, 255}},      // mean 127
        {255, 255, {255, 30, 0, 255}},    // clamped
    };
    for (const auto& c : cases) {
        const ScopeColour got = scope_segment_colour(c.a, c.b);
        EXPECT_EQ(got, c.colour) << int(c.a) << "," << int(c.b) << " gave " << int(got.r) << " " << int(got.g) << " "
                                 << int(got.b);
    }
}

TEST(ScopeTrace, FillIsTheSegmentColourAtAlpha40InLinearLight) {
    EXPECT_EQ(scope_fill_colour({0, 0, 0, 255}), (ScopeColour{0, 0, 0, 40}));
    // White: 40/255 of linear 1.0 is 0.157, which is 110.3 in sRGB, far
    // more than the 40 a product of the sRGB bytes would give.
    EXPECT_EQ(scope_fill_colour({255, 255, 255, 255}), (ScopeColour{110, 110, 110, 40}));
    EXPECT_EQ(scope_fill_colour({255, 30, 0, 255}), (ScopeColour{110, 7, 0, 40}));
    EXPECT_EQ(scope_fill_colour({0, 220, 80, 255}), (ScopeColour{0, 94, 29, 40}));
}

TEST(ScopeTrace, PointsSpreadOverTheWidthAndClampAtFullScale) {
    struct Case {
        size_t i, n;
        uint8_t a;
        float x, y;
    };
    const Case cases[] = {
        {0, 475, 0, 10.0f, 100.0f},
        {0, 4, 80, 10.0f, 60.0f},
        {2, 4, 160, 110.0f, 20.0f},
        {3, 4, 255, 160.0f, 20.0f},
    };
    for (const auto& c : cases) {
        const ScopePoint p = scope_trace_point(c.i, c.n, c.a, 10.0f, 100.0f, 200.0f, 80.0f);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.i;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.i;
    }
}

TEST(ScopeTrace, LabelFlipsToTheLeftOfTheMarkerPastThreeQuarters) {
    EXPECT_FLOAT_EQ(scope_label_left(100.0f, 0.5f, 70.0f), 106.0f);
    EXPECT_FLOAT_EQ(scope_label_left(100.0f, 0.75f, 70.0f), 106.0f);
    EXPECT_FLOAT_EQ(scope_label_left(100.0f, 0.76f, 70.0f), 24.0f);
}

}  // namespace
}  // namespace velmora
