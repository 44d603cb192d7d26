// The bridge's sample conversions: the 32767 divisor on both 16-bit forms,
// clamping and truncation on playback, the silence of each format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/sample_convert.hpp"

namespace velmora {
namespace {

TEST(CaptureConversion, SixteenBitFormsDivideBy32767) {
    struct S16Case { int16_t in; float out; };
    for (const auto& c : {S16Case{0, 0.0f}, S16Case{32767, 1.0f}, S16Case{-32767, -1.0f}, S16Case{-32768, -32768.0f / 32767.0f},
                          S16Case{16384, 16384.0f / 32767.0f}})
        EXPECT_FLOAT_EQ(capture_s16(c.in), c.out) << c.in;

    struct U16Case { uint16_t in; float out; };
    for (const auto& c : {U16Case{32767, 0.0f}, U16Case{0, -1.0f}, U16Case{65535, 1.0000305f}, U16Case{32768, 1.0f / 32767.0f}})
        EXPECT_FLOAT_EQ(capture_u16(c.in), c.out) << c.in;

    EXPECT_FLOAT_EQ(capture_f32(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(capture_f32(-3.0f), -3.0f);  // a float device's value passes untouched
}

TEST(PlaybackConversion, SignedClampedAndTruncatedTowardZero) {
    struct Case { float in; int16_t out; };
    const Case cases[] = {
        {1.5f, 32767}, {-2.0f, -32768}, {1.0f, 32767}, {-1.0f, -32767}, {0.0f, 0},
        {0.5f, 16383},    // 16383.5
        {-0.5f, -16383},  // -16383.5, toward zero
        {-1.0000305f, -32768},
        {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32768},
        {std::nanf(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(playback_s16(c.in), c.out) << c.in;
}

TEST(PlaybackConversion, UnsignedClampedAndTruncated) {
    struct Case { float in; uint16_t out; };
    const Case cases[] = {
        {1.5f, 65535}, {-2.0f, 0}, {0.0f, 32767}, {1.0f, 65534}, {-1.0f, 0},
        {0.5f, 49150},  // 49150.5
        {std::nanf(""), 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(playback_u16(c.in), c.out) << c.in;
    EXPECT_FLOAT_EQ(playback_f32(1.5f), 1.5f);
}

TEST(PlaybackConversion, SilenceOfEachFormat) {
    EXPECT_EQ(kSilenceS16, 0);
    EXPECT_EQ(kSilenceU16, 32767);
    EXPECT_EQ(kSilenceF32, 0.0f);
    // Silence is what zero converts to, so an empty queue sounds like a quiet one.
    EXPECT_EQ(playback_s16(0.0f), kSilenceS16);
    EXPECT_EQ(playback_u16(0.0f), kSilenceU16);
}

TEST(PlaybackConversion, SixteenBitRoundTripThroughTheQueueIsWithinOneStep) {
    // Capture then playback in the same format: the level is kept.
    int worst_signed = 0;
    for (int s = -32768; s <= 32767; ++s) {
        const int back = playback_s16(capture_s16(static_cast<int16_t>(s)));
        worst_signed = std::max(worst_signed, std::abs(back - s));
    }
    EXPECT_LE(worst_signed, 1);
    int worst_unsigned = 0;
    for (int s = 0; s <= 65535; ++s) {
        const int back = playback_u16(capture_u16(static_cast<uint16_t>(s)));
        worst_unsigned = std::max(worst_unsigned, std::abs(back - s));
    }
    EXPECT_LE(worst_unsigned, 1);
}

}  // namespace
}  // namespace velmora
