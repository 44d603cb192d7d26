// The simulator's own wire encodings and frame cutter.
#include <gtest/gtest.h>

#include "radiosim/civ.hpp"
#include "sim_test_support.hpp"

using namespace velmora::radiosim;
using simtest::hex;

// Frequencies travel as ten decimal digits, two per byte, lowest pair first. 14 074 000 is 00 14
// 07 40 00 from the top and is sent reversed as 00 40 07 14 00. 1 296 123 456 becomes 56 34 12 96
// 12.
TEST(RadiosimCiv, FrequencyEncodingRoundTrips) {
    struct Case {
        uint64_t hz;
        const char* bytes;
    };
    for (const auto& c : {Case{14'074'000, "00 40 07 14 00"}, Case{30'000, "00 00 03 00 00"},
                          Case{74'800'000, "00 00 80 74 00"}, Case{1'296'123'456, "56 34 12 96 12"},
                          Case{0, "00 00 00 00 00"}}) {
        const auto enc = encode_frequency(c.hz);
        EXPECT_EQ(Bytes(enc.begin(), enc.end()), hex(c.bytes)) << c.hz;
        EXPECT_EQ(decode_frequency(hex(c.bytes)), c.hz) << c.bytes;
    }
}

TEST(RadiosimCiv, DecodingRefusesNonDecimalNibblesAndWrongLengths) {
    // Each line fails for one reason only: a nibble above 9, four bytes instead of five, a level
    // byte with F, one level byte instead of two, and a high nibble of A.
    EXPECT_FALSE(decode_frequency(hex("00 4A 07 14 00")));
    EXPECT_FALSE(decode_frequency(hex("00 40 07 14")));
    EXPECT_FALSE(decode_level(hex("01 2F")));
    EXPECT_FALSE(decode_level(hex("01")));
    EXPECT_FALSE(decode_bcd_byte(0xA0));
}

TEST(RadiosimCiv, LevelEncodingIsFourDigitsMostSignificantFirst) {
    struct Case {
        unsigned value;
        const char* bytes;
    };
    // A level is written as four decimal digits over two bytes, high byte first. 241 is 0241,
    // giving 02 41, and 128 gives 01 28.
    for (const auto& c : {Case{0, "00 00"}, Case{99, "00 99"}, Case{100, "01 00"}, Case{128, "01 28"},
                          Case{255, "02 55"}, Case{241, "02 41"}}) {
        const auto enc = encode_level(c.value);
        EXPECT_EQ(Bytes(enc.begin(), enc.end()), hex(c.bytes)) << c.value;
        EXPECT_EQ(decode_level(hex(c.bytes)), c.value);
    }
}

TEST(RadiosimCiv, ReaderCutsFramesAndDropsBytesBetweenThem) {
    FrameReader r;
    // The 12 34 ahead of the first frame and the 77 between the frames are dropped. The second
    // frame waits incomplete until its FD arrives in the next feed.
    r.feed(hex("12 34 FE FE 94 E0 03 FD 77 FE FE 94 E0 04"));
    auto f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bytes, hex("FE FE 94 E0 03 FD"));
    EXPECT_EQ(f->extra_preamble, 0u);
    EXPECT_FALSE(r.next());  // the second frame has no FD yet
    r.feed(hex("FD"));
    f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bytes, hex("FE FE 94 E0 04 FD"));
    EXPECT_FALSE(r.next());
    // Once both frames are taken, no bytes are left held.
    EXPECT_EQ(r.pending(), 0u);
}

TEST(RadiosimCiv, ReaderCountsAWakeUpPreambleEvenAcrossReads) {
    FrameReader r;
    // 150 FE, the frame's own two among them at the end, as a controller
    // sends them ahead of 18 01; split over three reads.
    r.feed(Bytes(100, 0xFE));
    EXPECT_FALSE(r.next());
    r.feed(Bytes(50, 0xFE));
    EXPECT_FALSE(r.next());
    r.feed(hex("FE FE 94 E0 18 01 FD"));
    const auto f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bytes, hex("FE FE 94 E0 18 01 FD"));
    // The count covers only the FE bytes before the frame's own two. It is kept even though they
    // came in three separate feeds.
    EXPECT_EQ(f->extra_preamble, 150u);
}

TEST(RadiosimCiv, ReaderStaysBoundedWithoutAnEnd) {
    FrameReader r;
    r.feed(hex("FE FE 94 E0 05"));
    // A frame that never ends is followed by more than kMaxPending bytes of junk. The reader must
    // drop bytes rather than grow.
    r.feed(Bytes(FrameReader::kMaxPending + 10, 0x11));
    EXPECT_FALSE(r.next());
    EXPECT_LE(r.pending(), FrameReader::kMaxPending);
    // A good frame after the junk still comes through.
    r.feed(hex("FE FE 94 E0 03 FD"));
    const auto f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bytes, hex("FE FE 94 E0 03 FD"));

    // A stream of nothing but FE looks like an endless preamble. It must stay bounded too.
    FrameReader only_fe;
    only_fe.feed(Bytes(3 * FrameReader::kMaxPending, 0xFE));
    EXPECT_FALSE(only_fe.next());
    EXPECT_LE(only_fe.pending(), FrameReader::kMaxPending);
}

TEST(RadiosimCiv, ViewNeedsACommand) {
    // Without a command byte between the addresses and FD there is nothing to view.
    EXPECT_FALSE(view_frame(hex("FE FE 94 E0 FD")));
    // The view points into this buffer, so the buffer must outlive v.
    const Bytes frame = hex("FE FE 94 E0 14 01 FD");  // the view points into it
    const auto v = view_frame(frame);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->to, 0x94);
    EXPECT_EQ(v->from, 0xE0);
    EXPECT_EQ(v->command, 0x14);
    EXPECT_EQ(Bytes(v->body.begin(), v->body.end()), hex("01"));
}
