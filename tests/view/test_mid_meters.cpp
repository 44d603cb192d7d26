// Meter texts, colours and bar segments of the reception and metering window.
#include <gtest/gtest.h>

#include "gui/view/mid_window.hpp"

namespace velmora {
namespace {

// Each case pairs a raw reading with its text and its lit segment count. 12 still reads S0 but
// lights one segment, and 13 is the first S1. 120 is the first value past S9, and lighting reaches
// 12 segments at S9 and all 24 from 241 up.
TEST(MeterTexts, SMeter) {
    const struct {
        uint8_t raw;
        const char* text;
        int lit;
    } cases[] = {
        {0, "S0", 0},       {12, "S0", 1},         {13, "S1", 1},          {117, "S9", 12},
        {119, "S9", 12},    {120, "S9 +0dB", 12},  {121, "S9 +0dB", 12},   {122, "S9 +1dB", 12},
        {241, "S9 +60dB", 24}, {255, "S9 +67dB", 24},
    };
    for (const auto& c : cases) {
        // The raw value is printed with a failure so that the failing row is named.
        EXPECT_EQ(s_meter_text(c.raw), c.text) << int(c.raw);
        EXPECT_EQ(lit_segments(c.raw, kSMeterFullScale), c.lit) << int(c.raw);
    }
}

TEST(MeterTexts, TransmitMeters) {
    EXPECT_EQ(po_text(0), "0W");
    EXPECT_EQ(po_text(213), "100W");
    EXPECT_EQ(po_text(255), "100W");  // capped, while the bar is simply full
    EXPECT_EQ(po_text(107), "50W");
    // Like the S-meter, the output bar has 24 segments, all lit at 255.
    EXPECT_EQ(lit_segments(255, kPoFullScale), 24);

    EXPECT_EQ(swr_text(0), "1.0");
    EXPECT_EQ(swr_text(6), "1.1");
    EXPECT_EQ(swr_text(60), "2.0");
    EXPECT_EQ(swr_text(120), "3.0");
    // Any SWR reading above 120 shows as the open-ended ">3.0" instead of a number.
    EXPECT_EQ(swr_text(121), ">3.0");
    EXPECT_EQ(swr_text(255), ">3.0");

    EXPECT_EQ(alc_text(0), "0%");
    EXPECT_EQ(alc_text(60), "50%");
    EXPECT_EQ(alc_text(200), "100%");

    EXPECT_EQ(comp_text(105), "13dB");  // 12.75 rounds up
    EXPECT_EQ(comp_text(210), "25dB");  // 25.5 capped
    EXPECT_EQ(comp_text(255), "25dB");
}

TEST(MeterColours, SMeterGoesFromGreenThroughYellowToRed) {
    // The colour runs from green at 0 to red at 241 and stays red at 255, the same value the fully
    // lit segment count uses.
    EXPECT_EQ(s_meter_color(0), IM_COL32(0, 230, 118, 255));
    EXPECT_EQ(s_meter_color(241), IM_COL32(255, 0, 40, 255));
    EXPECT_EQ(s_meter_color(255), IM_COL32(255, 0, 40, 255));
    // Half scale (c = 0.5 exactly is not reachable; 121 is just above it).
    const ImU32 mid = s_meter_color(121);
    EXPECT_EQ(mid & 0xFF, 255u);                 // red
    // The second byte of the packed colour is green. A value of at least 210 there, with full red,
    // keeps the midpoint yellow rather than orange.
    EXPECT_GE((mid >> 8) & 0xFF, 210u);          // still yellow
}

TEST(MeterSegments, ZonesAndLitState) {
    // The cases sit at zone edges: segments up to 13 are green, 14 to 19 yellow, and 20 to 23 red.
    // An unlit segment takes a dark shade of its own zone colour rather than one common grey.
    EXPECT_EQ(segment_color(0, true), IM_COL32(0, 230, 118, 255));
    EXPECT_EQ(segment_color(13, false), IM_COL32(10, 45, 25, 255));
    EXPECT_EQ(segment_color(14, true), IM_COL32(255, 215, 0, 255));
    EXPECT_EQ(segment_color(19, false), IM_COL32(55, 45, 10, 255));
    EXPECT_EQ(segment_color(20, true), IM_COL32(255, 40, 40, 255));
    EXPECT_EQ(segment_color(23, false), IM_COL32(55, 15, 15, 255));
}

}  // namespace
}  // namespace velmora
