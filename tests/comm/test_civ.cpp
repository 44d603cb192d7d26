// The CI-V vocabulary: encodings, frame building, reassembly, acceptance and
// the reply table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "comm/civ.hpp"
#include "comm/hex.hpp"

namespace velmora::civ {
namespace {

using testing::hex;
using testing::to_hex;

// ---------------------------------------------------------------- numbers

TEST(CivNumbers, FrequencyEncodingIsLeastSignificantByteFirst) {
    // Each case pairs a frequency in hertz with its five encoded bytes. Each byte holds two
    // decimal digits, and the lowest pair comes first. So 14'074'000, as the ten digits
    // 0014074000, gives the pairs 00, 40, 07, 14, 00, read from the units upward.
    struct Case {
        uint64_t hz;
        const char* bytes;
    };
    // Covers zero, the largest ten-digit value, and the model range edges used later.
    // 1'234'567'890 shows that the pairs are reversed in order while the digits inside each byte
    // are not.
    const Case cases[] = {
        {14'074'000, "00 40 07 14 00"},
        {0, "00 00 00 00 00"},
        {30'000, "00 00 03 00 00"},
        {74'800'000, "00 00 80 74 00"},
        {145'000'000, "00 00 00 45 01"},
        {1'300'000'000, "00 00 00 00 13"},
        {9'999'999'999, "99 99 99 99 99"},
        {1'234'567'890, "90 78 56 34 12"},
    };
    // Each case checks both directions, so encode and decode must agree on every listed value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const auto encoded = encode_frequency(c.hz);
        EXPECT_EQ(to_hex(encoded), c.bytes);
        EXPECT_EQ(decode_frequency(encoded), c.hz);
    }
}

// A level takes two bytes. The hundreds go in the first byte as a plain value and the tens and
// units go in the second as a BCD pair. So 128 becomes 01 28 and 255 becomes 02 55.
TEST(CivNumbers, LevelEncodingPutsHundredsInAPlainByte) {
    struct Case {
        uint8_t level;
        const char* bytes;
    };
    const Case cases[] = {{0, "00 00"}, {99, "00 99"}, {100, "01 00"}, {128, "01 28"}, {255, "02 55"}, {7, "00 07"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.level));
        EXPECT_EQ(to_hex(encode_level(c.level)), c.bytes);
        // Decoding the encoding must give the level back, which ties encode_level to decode_bcd.
        EXPECT_EQ(decode_bcd(encode_level(c.level)), c.level);
    }
}

// decode_bcd reads the nibbles as decimal digits, most significant first. "00 00 01 20" gives 120,
// and any total above 255 is clamped, so "02 99" (299) gives 255. Empty input gives 0.
TEST(CivNumbers, BcdReadsMostSignificantFirstAndClampsTo255) {
    struct Case {
        const char* bytes;
        int value;
    };
    const Case cases[] = {
        {"02 99", 255},       {"02 56", 255},       {"02 55", 255}, {"01 28", 128},
        {"45", 45},           {"", 0},              {"00 00 01 20", 120},
        {"99 99 99 99 99 99", 255},                 {"FF", 165},    // nibbles above 9 at face value
    };
    // "FF" gives 15 × 10 + 15 = 165, because each nibble is taken at face value and no digit check
    // is made.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decode_bcd(hex(c.bytes)), c.value);
    }
}

// A frame is FE FE, then the destination, the source, the command, an optional sub-command, the
// data, and FD. build_frame always sends from the controller (E0) to the given radio.
TEST(CivFrames, BuildFrameAddressesTheRadioFromTheController) {
    const auto data = encode_frequency(14'074'000);
    // With std::nullopt as the sub-command, no sub byte is written at all, and the data follows
    // the command directly.
    EXPECT_EQ(to_hex(build_frame(0x94, Cmd::SetFrequency, std::nullopt, data)), "FE FE 94 E0 05 00 40 07 14 00 FD");
    EXPECT_EQ(to_hex(build_frame(0xA4, Cmd::Meter, byte(MeterSub::S))), "FE FE A4 E0 15 02 FD");
    EXPECT_EQ(to_hex(build_frame(0x94, Cmd::ReadFrequency, std::nullopt)), "FE FE 94 E0 03 FD");
    // build_frame_between takes the destination first. Naming the controller first therefore
    // yields a frame shaped like a radio's reply, as the parse tests below rely on.
    EXPECT_EQ(to_hex(build_frame_between(kControllerAddress, 0x94, Cmd::Ok, std::nullopt)), "FE FE E0 94 FB FD");
}

// ---------------------------------------------------------------- reassembly

struct Cut {
    // The complete frames in the order they came out, as hex strings.
    std::vector<std::string> frames;
    // The bytes still held in the reassembler after the last read.
    std::string pending;
};

// Feeds the reads one at a time and drains every complete frame before the next read. This mimics
// bytes arriving in pieces, so a frame split across reads stays whole.
Cut cut(const std::vector<std::string>& reads) {
    FrameReassembler r;
    Cut out;
    for (const auto& read : reads) {
        r.append(hex(read));
        while (auto f = r.next_frame()) out.frames.push_back(to_hex(*f));
    }
    out.pending = to_hex(r.pending_bytes());
    return out;
}

TEST(CivReassembly, CutsFramesOutOfTheStream) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> frames;
        const char* pending;
    };
    // The cases fix the reassembler's rules. Bytes before FE FE are discarded. A frame runs from
    // the first FE FE to the next FD, with no new preamble sought inside it. An FE followed by
    // anything but FE is not a preamble. A single trailing FE is kept as a possible half preamble.
    const Case cases[] = {
        {"stray byte before a frame goes with it",
         {"12 FE FE E0 94 03 00 40 07 14 00 FD"},
         {"FE FE E0 94 03 00 40 07 14 00 FD"},
         ""},
        {"incomplete frame stays whole", {"FE FE E0 94 03 00 40"}, {}, "FE FE E0 94 03 00 40"},
        {"frame split across reads", {"FE FE E0 94 03 00", "40 07 14 00 FD"}, {"FE FE E0 94 03 00 40 07 14 00 FD"}, ""},
        {"several frames in one read, the head of the next kept",
         {"FE FE E0 94 FB FD FE FE E0 94 FA FD FE FE E0"},
         {"FE FE E0 94 FB FD", "FE FE E0 94 FA FD"},
         "FE FE E0"},
        {"no second preamble is looked for inside a frame",
         {"FE FE E0 FE FE E0 94 FB FD"},
         {"FE FE E0 FE FE E0 94 FB FD"},
         ""},
        {"end marks before any preamble are dropped", {"FD FD FE FE E0 94 FB FD"}, {"FE FE E0 94 FB FD"}, ""},
        {"noise without a preamble is dropped", {"00 11 22 33"}, {}, ""},
        {"a trailing FE may start the next frame", {"00 11 22 FE", "FE E0 94 FB FD"}, {"FE FE E0 94 FB FD"}, ""},
        {"a lone FE between frames is not a preamble",
         {"FE FE E0 94 FB FD 00 FE 00 FE FE E0 94 FA FD"},
         {"FE FE E0 94 FB FD", "FE FE E0 94 FA FD"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = cut(c.reads);
        EXPECT_EQ(got.frames, c.frames);
        EXPECT_EQ(got.pending, c.pending);
    }
}

// Checks the cap on a frame that never ends: whole up to 1024 pending bytes, trimmed once that is
// exceeded.
TEST(CivReassembly, PartialFrameIsGivenUpOnlyBeyond1024Bytes) {
    FrameReassembler r;
    // A frame head, noise without FD, and a second preamble right at the end.
    auto bytes = hex("FE FE E0 94 03 00 40");
    // Pads the 7-byte head with zero bytes to 1021 in all, none of them FD.
    bytes.resize(1021, 0x00);
    r.append(bytes);
    EXPECT_FALSE(r.next_frame());
    EXPECT_EQ(r.pending(), 1021u);

    // With these three bytes the buffer reaches exactly 1024 and is still kept intact from its
    // first preamble.
    r.append(hex("FE FE E0"));  // 1024 bytes: still whole
    EXPECT_FALSE(r.next_frame());
    ASSERT_EQ(r.pending(), 1024u);
    EXPECT_EQ(r.pending_bytes()[0], kPreamble);
    EXPECT_EQ(r.pending_bytes()[1], kPreamble);

    // One byte more passes the limit. The reassembler drops everything up to and including the
    // first FE, which brings the buffer back to 1024.
    r.append(hex("94"));  // 1025: everything up to and including the first FE goes
    EXPECT_FALSE(r.next_frame());
    ASSERT_EQ(r.pending(), 1024u);
    // The buffer now starts with the head's second FE. That FE is alone, so the next preamble is
    // the FE FE appended above.
    EXPECT_EQ(to_hex(r.pending_bytes().first(3)), "FE E0 94");

    // The preamble at the end still makes a frame once its FD arrives; the
    // abandoned head before it is dropped.
    r.append(hex("FB FD"));
    // The frame cut out is the one from the trailing preamble. The FE E0 94 … remnant ahead of it
    // is discarded, leaving nothing pending.
    auto frame = r.next_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(to_hex(*frame), "FE FE E0 94 FB FD");
    EXPECT_EQ(r.pending(), 0u);
}

TEST(CivReassembly, BufferStaysBoundedWhateverArrives) {
    struct Case {
        const char* name;
        uint8_t fill;
        size_t bound;
    };
    // Noise without preambles keeps at most a possible half preamble;
    // preamble runs without FD keep at most 1024 bytes.
    const Case cases[] = {{"noise", 0x00, 1}, {"preambles without end", 0xFE, kMaxPendingBytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReassembler r;
        // Fifty reads of kReadChunk bytes each, checked after every drain, so growth across reads
        // would show up.
        const std::vector<uint8_t> chunk(kReadChunk, c.fill);
        for (int i = 0; i < 50; ++i) {
            r.append(chunk);
            while (r.next_frame()) {
            }
            ASSERT_LE(r.pending(), c.bound);
        }
    }
    // Pairs separated by noise, the shape a wrong baud rate produces.
    FrameReassembler r;
    std::vector<uint8_t> chunk;
    while (chunk.size() < kReadChunk) chunk.insert(chunk.end(), {0xFE, 0xFE, 0x12});
    for (int i = 0; i < 50; ++i) {
        r.append(chunk);
        while (r.next_frame()) {
        }
        ASSERT_LE(r.pending(), kMaxPendingBytes);
    }
}

// ---------------------------------------------------------------- acceptance

TEST(CivAcceptance, OnlyTheSelectedRadioTalkingToUsOrEveryone) {
    struct Case {
        const char* name;
        const char* frame;
        bool accepted;
    };
    // accept takes a frame only when the source is the selected radio (0x94) and the destination
    // is the controller (E0) or the broadcast address (00). "Too short" has FD where the command
    // byte would be.
    const Case cases[] = {
        {"reply to the controller", "FE FE E0 94 FB FD", true},
        {"transceive broadcast", "FE FE 00 94 00 00 40 07 14 00 FD", true},
        {"echo of our own command", "FE FE 94 E0 05 00 40 07 14 00 FD", false},
        {"reply to another controller", "FE FE E1 94 FB FD", false},
        {"another radio", "FE FE E0 A2 FB FD", false},
        {"too short", "FE FE E0 94 FD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accept(hex(c.frame), 0x94), c.accepted);
    }
}

// ---------------------------------------------------------------- replies

std::optional<RadioEvent> parse_as(RadioModel model, const char* frame, bool data_mode = false) {
    // Each call builds a fresh parser state for the model, with the data flag preset as asked.
    // Results therefore do not depend on earlier frames.
    ParserState state(model);
    state.data_mode = data_mode;
    return parse(hex(frame), state);
}

// Builders for the expected events, to keep the table rows short.
RadioEvent value(EventKind k, uint64_t v) { return RadioEvent::with_value(k, v); }
RadioEvent flag(EventKind k, bool on) { return RadioEvent::with_flag(k, on); }

TEST(CivReplies, ReplyTable) {
    using K = EventKind;
    struct Case {
        const char* frame;
        std::optional<RadioEvent> event;
    };
    // The rows show what each command byte is taken to mean. A reply with fewer data bytes than
    // the command needs yields nothing. Mode bytes 00, 01, 03 and 05 map to LSB, USB, CW and FM,
    // while 04 and 17 yield nothing. Level, meter and span data are read with decode_bcd or as a
    // frequency. For example, 27 15 00 followed by 00 50 02 00 00 is a 25'000 Hz half span,
    // reported as the full 50'000.
    const Case cases[] = {
        // frequency, polled and transceive
        {"FE FE E0 94 03 00 40 07 14 00 FD", value(K::Frequency, 14'074'000)},
        {"FE FE 00 94 00 00 40 07 14 00 FD", value(K::Frequency, 14'074'000)},
        {"FE FE E0 94 03 00 40 07 14 FD", std::nullopt},
        // mode: 8 bytes take the data flag from the link, 9 bytes carry it
        {"FE FE E0 94 04 01 02 FD", RadioEvent::mode_event(Mode::Usb, 2, false)},
        {"FE FE E0 94 04 01 01 03 FD", RadioEvent::mode_event(Mode::Usb, 3, true)},
        {"FE FE E0 94 04 03 00 02 FD", RadioEvent::mode_event(Mode::Cw, 2, false)},
        {"FE FE 00 94 01 00 01 FD", RadioEvent::mode_event(Mode::Lsb, 1, false)},
        {"FE FE E0 94 04 05 03 FD", RadioEvent::mode_event(Mode::Fm, 3, false)},
        {"FE FE E0 94 04 04 01 FD", std::nullopt},  // RTTY
        {"FE FE E0 94 04 17 01 FD", std::nullopt},  // DV
        {"FE FE E0 94 04 01 FD", std::nullopt},
        // VFO, split, attenuator
        {"FE FE E0 94 07 00 FD", flag(K::ActiveVfo, false)},
        {"FE FE E0 94 07 01 FD", flag(K::ActiveVfo, true)},
        {"FE FE E0 94 07 D0 FD", std::nullopt},
        {"FE FE E0 94 0F 01 FD", flag(K::Split, true)},
        {"FE FE E0 94 0F 00 FD", flag(K::Split, false)},
        {"FE FE E0 94 11 20 FD", flag(K::Attenuator, true)},
        {"FE FE E0 94 11 00 FD", flag(K::Attenuator, false)},
        {"FE FE E0 94 11 FD", std::nullopt},
        // levels
        {"FE FE E0 94 14 01 01 28 FD", value(K::AfGain, 128)},
        {"FE FE E0 94 14 02 02 55 FD", value(K::RfGain, 255)},
        {"FE FE E0 94 14 03 00 00 FD", value(K::Squelch, 0)},
        {"FE FE E0 94 14 06 00 99 FD", value(K::NoiseReductionLevel, 99)},
        {"FE FE E0 94 14 0A 01 00 FD", value(K::RfPower, 100)},
        {"FE FE E0 94 14 0B 02 99 FD", value(K::MicGain, 255)},
        {"FE FE E0 94 14 0E 00 50 FD", value(K::CompLevel, 50)},
        {"FE FE E0 94 14 12 01 50 FD", value(K::NoiseBlankerLevel, 150)},
        {"FE FE E0 94 14 15 02 00 FD", value(K::MonitorLevel, 200)},
        {"FE FE E0 94 14 01 45 FD", value(K::AfGain, 45)},
        {"FE FE E0 94 14 04 01 28 FD", std::nullopt},
        {"FE FE E0 94 14 01 FD", std::nullopt},
        // meters: any sub is passed on
        {"FE FE E0 94 15 02 01 20 FD", RadioEvent::meter(0x02, 120)},
        {"FE FE E0 94 15 01 00 01 FD", RadioEvent::meter(0x01, 1)},
        {"FE FE E0 94 15 12 02 99 FD", RadioEvent::meter(0x12, 255)},
        {"FE FE E0 94 15 02 FD", std::nullopt},
        // functions
        {"FE FE E0 94 16 02 01 FD", value(K::Preamp, 1)},
        {"FE FE E0 94 16 12 03 FD", value(K::Agc, 3)},
        {"FE FE E0 94 16 22 01 FD", flag(K::NoiseBlanker, true)},
        {"FE FE E0 94 16 40 00 FD", flag(K::NoiseReduction, false)},
        {"FE FE E0 94 16 50 01 FD", std::nullopt},
        {"FE FE E0 94 16 02 FD", std::nullopt},  // no value byte: not a preamp of 0xFD
        // USB audio levels
        {"FE FE E0 94 1A 05 00 60 01 28 FD", value(K::UsbRxLevel, 128)},
        {"FE FE E0 94 1A 05 00 65 02 55 FD", value(K::UsbTxLevel, 255)},
        {"FE FE E0 94 1A 05 00 61 01 28 FD", std::nullopt},
        {"FE FE E0 94 1A 05 01 60 01 28 FD", std::nullopt},
        {"FE FE E0 94 1A 06 01 01 FD", std::nullopt},
        // transmit and tuner
        {"FE FE E0 94 1C 00 01 FD", flag(K::Transmitting, true)},
        {"FE FE E0 94 1C 00 00 FD", flag(K::Transmitting, false)},
        {"FE FE E0 94 1C 01 01 FD", flag(K::Tuner, true)},
        {"FE FE E0 94 1C 01 02 FD", flag(K::Tuner, false)},  // tuning in progress
        {"FE FE E0 94 1C 02 01 FD", std::nullopt},
        {"FE FE E0 94 1C 00 FD", std::nullopt},
        // scope span: 25 kHz and 250 kHz half spans, 7 kHz is not a span
        {"FE FE E0 94 27 15 00 00 50 02 00 00 FD", value(K::ScopeSpan, 50'000)},
        {"FE FE E0 94 27 15 00 00 00 25 00 00 FD", value(K::ScopeSpan, 500'000)},
        {"FE FE E0 94 27 15 00 00 70 00 00 00 FD", std::nullopt},
        {"FE FE E0 94 27 15 00 00 50 02 00 FD", std::nullopt},
        {"FE FE E0 94 27 10 01 FD", std::nullopt},
        // acknowledgements and the rest
        {"FE FE E0 94 FB FD", std::nullopt},
        {"FE FE E0 94 FA FD", std::nullopt},
        {"FE FE E0 94 25 00 00 40 07 14 00 FD", std::nullopt},
        {"FE FE E0 94 FD", std::nullopt},
    };
    // Every row is parsed as an IC-7300, whose address is the 0x94 used in the frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(parse_as(RadioModel::Ic7300, c.frame), c.event);
    }
}

TEST(CivReplies, ShortModeReplyTakesTheLinksDataMode) {
    // With the state's data flag set, the 8-byte reply reports data on. The 9-byte reply's own 00
    // overrides the state and reports data off.
    EXPECT_EQ(parse_as(RadioModel::Ic7300, "FE FE E0 94 04 01 02 FD", true), RadioEvent::mode_event(Mode::Usb, 2, true));
    // A 9-byte reply speaks for itself.
    EXPECT_EQ(parse_as(RadioModel::Ic7300, "FE FE E0 94 04 01 00 02 FD", true),
              RadioEvent::mode_event(Mode::Usb, 2, false));
}

// A USB audio level is read under the selected model's own menu number only;
// the IC-7300's numbers name other settings on the other radios.
TEST(CivReplies, UsbAudioLevelsAreTheSelectedModelsMenuItems) {
    using K = EventKind;
    struct Case {
        RadioModel model;
        std::array<uint8_t, 2> item;
        std::optional<EventKind> kind;
    };
    const Case cases[] = {
        {RadioModel::Ic7300, {0x00, 0x60}, K::UsbRxLevel}, {RadioModel::Ic7300, {0x00, 0x65}, K::UsbTxLevel},
        {RadioModel::Ic705, {0x01, 0x10}, K::UsbRxLevel},  {RadioModel::Ic705, {0x01, 0x16}, K::UsbTxLevel},
        {RadioModel::Ic705, {0x00, 0x65}, std::nullopt},   {RadioModel::Ic9700, {0x01, 0x06}, K::UsbRxLevel},
        {RadioModel::Ic9700, {0x01, 0x13}, K::UsbTxLevel}, {RadioModel::Ic9700, {0x00, 0x60}, std::nullopt},
        {RadioModel::Ic7100, {0x00, 0x89}, K::UsbTxLevel}, {RadioModel::Ic7100, {0x00, 0x60}, std::nullopt},
        {RadioModel::Ic7610, {0x00, 0x82}, K::UsbRxLevel}, {RadioModel::Ic7610, {0x00, 0x89}, K::UsbTxLevel},
        {RadioModel::Ic7610, {0x00, 0x65}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(model_info(c.model).short_name) + " " + to_hex(c.item));
        ParserState state(c.model);
        // The menu item followed by 01 28, a level of 128 once decoded.
        const uint8_t data[] = {c.item[0], c.item[1], 0x01, 0x28};
        // Built as a reply from the model's own address to the controller, so that only the menu
        // number differs between the cases.
        const auto frame = build_frame_between(kControllerAddress, model_info(c.model).address, Cmd::Extended,
                                               byte(ExtendedSub::Menu), data);
        const auto event = parse(frame, state);
        // A matching item must give the level under the expected kind. Any other item must give no
        // event at all.
        if (c.kind) EXPECT_EQ(event, value(*c.kind, 128));
        else EXPECT_FALSE(event.has_value());
    }
}

// The data flag follows the radio: 1A 06 read after 04 carries it, and a
// mode without a data variant ends it at once.
TEST(CivReplies, DataFlagFollowsTheRadio) {
    // One state is shared by every frame below, so each parse sees the mode, filter and data flag
    // left by the earlier ones.
    ParserState state(RadioModel::Ic7300);
    auto parse_hex = [&](const char* frame) { return parse(hex(frame), state); };

    // Nothing to attach the flag to before a mode was read.
    EXPECT_EQ(parse_hex("FE FE E0 94 1A 06 01 02 FD"), std::nullopt);
    // The 1A 06 reply gives no event, because no mode is known yet, but it still sets the state's
    // data flag.
    EXPECT_TRUE(state.data_mode);
    // The short USB report then takes that flag.
    EXPECT_EQ(parse_hex("FE FE E0 94 04 01 02 FD"), RadioEvent::mode_event(Mode::Usb, 2, true));
    // DATA switched off at the radio: the next 1A 06 says so.
    EXPECT_EQ(parse_hex("FE FE E0 94 1A 06 00 00 FD"), RadioEvent::mode_event(Mode::Usb, 2, false));
    // The off reply's filter byte 00 does not replace the remembered filter 2. A later short
    // report keeps data off.
    EXPECT_EQ(parse_hex("FE FE E0 94 04 01 02 FD"), RadioEvent::mode_event(Mode::Usb, 2, false));
    // And on again with another filter.
    EXPECT_EQ(parse_hex("FE FE E0 94 1A 06 01 03 FD"), RadioEvent::mode_event(Mode::Usb, 3, true));

    // CW at the front panel (transceive, mode and filter only): no data.
    EXPECT_EQ(parse_hex("FE FE 00 94 01 03 01 FD"), RadioEvent::mode_event(Mode::Cw, 1, false));
    // A CW report clears the state's data flag.
    EXPECT_FALSE(state.data_mode);
    // A data flag read in CW is not believed.
    EXPECT_EQ(parse_hex("FE FE E0 94 1A 06 01 01 FD"), RadioEvent::mode_event(Mode::Cw, 1, false));

    // RTTY is not shown, but it still ends data mode.
    state.data_mode = true;
    // The RTTY report yields no event but clears the flag, so the next short USB report carries
    // data off.
    EXPECT_EQ(parse_hex("FE FE E0 94 04 04 01 FD"), std::nullopt);
    EXPECT_FALSE(state.data_mode);
    EXPECT_EQ(parse_hex("FE FE E0 94 04 01 01 FD"), RadioEvent::mode_event(Mode::Usb, 1, false));
}

TEST(CivReplies, FrequencyRangeIsTheSelectedModels) {
    struct Case {
        RadioModel model;
        uint64_t hz;
        bool reported;
    };
    const Case cases[] = {
        {RadioModel::Ic7300, 29'999, false},        {RadioModel::Ic7300, 30'000, true},
        {RadioModel::Ic7300, 74'800'000, true},     {RadioModel::Ic7300, 74'800'001, false},
        {RadioModel::Ic7300, 145'000'000, false},   {RadioModel::Ic7610, 145'000'000, false},
        {RadioModel::Ic9700, 145'000'000, true},    {RadioModel::Ic705, 430'000'000, true},
        {RadioModel::Ic7100, 1'300'000'000, true},  {RadioModel::Ic9700, 1'300'000'001, false},
        {RadioModel::Ic705, 29'999, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(model_info(c.model).short_name) + " " + std::to_string(c.hz));
        ParserState state(c.model);
        // A ReadFrequency reply, from the model's address, carrying the encoded frequency.
        const auto frame = build_frame_between(kControllerAddress, model_info(c.model).address, Cmd::ReadFrequency,
                                               std::nullopt, encode_frequency(c.hz));
        const auto event = parse(frame, state);
        // A frequency is reported only inside the model's range. For the IC-7300 that is 30'000 to
        // 74'800'000 Hz, both ends included.
        EXPECT_EQ(event.has_value(), c.reported);
        if (event) {
            EXPECT_EQ(event->value, c.hz);
        }
    }
}

// ---------------------------------------------------------------- span table

TEST(CivSpan, FullSpanToHalfSpanAndBack) {
    struct Case {
        uint32_t full;
        uint32_t half;
    };
    // In every table entry the full span is twice the half span.
    const Case table[] = {{5'000, 2'500},     {10'000, 5'000},     {20'000, 10'000},   {50'000, 25'000},
                          {100'000, 50'000},  {200'000, 100'000},  {500'000, 250'000}, {1'000'000, 500'000}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(half_span_for(c.full), c.half);
        EXPECT_EQ(full_span_from_half(c.half), c.full);
    }
    // half_span_for falls back to a 5'000 Hz half span for any full span not in the table, zero
    // included.
    for (uint32_t other : {0u, 1u, 7'000u, 12'345u, 2'000'000u}) EXPECT_EQ(half_span_for(other), 5'000u) << other;
    // full_span_from_half gives nothing for any half span not in the table, even 250'001, one
    // above a listed value.
    for (uint64_t other : {0ull, 7'000ull, 2'000'000ull, 250'001ull}) EXPECT_FALSE(full_span_from_half(other)) << other;
}

}  // namespace
}  // namespace velmora::civ
