// Assembly of the radio's waveform divisions into sweeps, on constructed
// divisions and on a real IC-7300 capture.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comm/civ.hpp"
#include "comm/hex.hpp"

namespace velmora::civ {
namespace {

using testing::hex;

// FE FE E0 94 27 00 00 <division> 11 <points> FD
std::vector<uint8_t> division(uint8_t number, size_t points, uint8_t amplitude = 0x40) {
    std::vector<uint8_t> f = {0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, number, 0x11};
    f.insert(f.end(), points, amplitude);
    f.push_back(0xFD);
    return f;
}

// Division 01: mode, centre 7.078 MHz, half span, out-of-range flag.
std::vector<uint8_t> first_division(uint8_t mode, uint64_t half_span) {
    std::vector<uint8_t> f = {0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, 0x01, 0x11, mode};
    const auto centre = encode_frequency(7'078'000);
    const auto span = encode_frequency(half_span);
    f.insert(f.end(), centre.begin(), centre.end());
    f.insert(f.end(), span.begin(), span.end());
    f.push_back(0x00);
    f.push_back(0xFD);
    return f;
}

std::vector<RadioEvent> feed(ParserState& state, const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<RadioEvent> events;
    for (const auto& f : frames)
        if (auto e = parse(f, state)) events.push_back(std::move(*e));
    return events;
}

TEST(ScopeIntake, TenDivisionsMakeOneSweepOf475Points) {
    ParserState state(RadioModel::Ic7300);
    std::vector<std::vector<uint8_t>> frames = {first_division(kScopeModeFixed, 250'000)};
    for (uint8_t d : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10}) frames.push_back(division(d, 50, d));
    frames.push_back(division(0x11, 25, 0x11));
    const auto events = feed(state, frames);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].kind, EventKind::ScopeData);
    ASSERT_EQ(events[0].scope.size(), 475u);
    // Lowest frequency first, exactly as sent.
    EXPECT_EQ(events[0].scope.front(), 0x02);
    EXPECT_EQ(events[0].scope[50], 0x03);
    EXPECT_EQ(events[0].scope.back(), 0x11);
    EXPECT_EQ(state.scope.size(), 0u);
}

TEST(ScopeIntake, WithoutFirstDivisionsTheSweepCutsAtTheFirstTotalPast475) {
    ParserState state(RadioModel::Ic7300);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 11; ++i) frames.push_back(division(0x05, 50));
    const auto events = feed(state, frames);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].scope.size(), 500u);
    EXPECT_EQ(state.scope.size(), 50u);  // the eleventh starts the next sweep
}

TEST(ScopeIntake, FirstDivisionReportsTheSpanOnlyInCentreModes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::optional<uint64_t> span;
    };
    const Case cases[] = {
        {"centre, 25 kHz half span", first_division(kScopeModeCentre, 25'000), 50'000},
        {"scroll-centre", first_division(kScopeModeScrollCentre, 250'000), 500'000},
        {"fixed", first_division(kScopeModeFixed, 25'000), std::nullopt},
        {"scroll-fixed", first_division(kScopeModeScrollFixed, 25'000), std::nullopt},
        {"span not in the table", first_division(kScopeModeCentre, 7'000), std::nullopt},
        {"header cut short", hex("FE FE E0 94 27 00 00 01 11 00 00 80 07 07 00 00 00 25 00 00 FD"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParserState state(RadioModel::Ic7300);
        const auto event = parse(c.frame, state);
        ASSERT_EQ(event.has_value(), c.span.has_value());
        if (event) {
            EXPECT_EQ(*event, RadioEvent::with_value(EventKind::ScopeSpan, *c.span));
        }
    }
}

TEST(ScopeIntake, OddDivisions) {
    ParserState state(RadioModel::Ic7300);
    // Nine bytes: a division number and no room for data.
    EXPECT_FALSE(parse(hex("FE FE E0 94 27 00 00 05 FD"), state));
    EXPECT_FALSE(parse(hex("FE FE E0 94 27 00 00 05 11 FD"), state));
    EXPECT_EQ(state.scope.size(), 0u);
    // Division numbers are taken as raw bytes: 0x0A..0x0F count, 0x00 and 0x12 do not.
    EXPECT_FALSE(parse(division(0x0A, 10), state));
    EXPECT_EQ(state.scope.size(), 10u);
    EXPECT_FALSE(parse(division(0x00, 10), state));
    EXPECT_FALSE(parse(division(0x12, 10), state));
    EXPECT_EQ(state.scope.size(), 10u);
}

TEST(ScopeIntake, FirstDivisionMidSweepThrowsThePartialSweepAway) {
    ParserState state(RadioModel::Ic7300);
    std::vector<std::vector<uint8_t>> frames = {division(0x02, 50), division(0x03, 50), first_division(kScopeModeFixed, 0)};
    for (int i = 0; i < 9; ++i) frames.push_back(division(0x04, 50, 0x22));
    frames.push_back(division(0x11, 25, 0x22));
    const auto events = feed(state, frames);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].scope, ScopeFrame(475, 0x22));
}

TEST(ScopeIntake, PointsInsideAFirstDivisionAreNeverTaken) {
    ParserState state(RadioModel::Ic7300);
    // A radio that packs a whole sweep after the header of division 01.
    auto whole = first_division(kScopeModeCentre, 250'000);
    whole.insert(whole.end() - 1, 475, 0x30);
    const auto event = parse(whole, state);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, EventKind::ScopeSpan);
    EXPECT_EQ(state.scope.size(), 0u);
}

// ---------------------------------------------------------------- real capture

std::string data_path(const std::string& name) { return std::string(VELMORA_SOURCE_DIR) + "/tests/data/civ/" + name; }

std::vector<uint8_t> read_binary(const std::string& name) {
    std::ifstream in(data_path(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The published text, one line per read as it came off the port.
// The published text, one read per line. Besides its '#' comments it holds
// the publisher's own remarks on lines of their own ("True", "..."), and
// capture 2 stops in the middle of a byte: that lone last digit is dropped.
// Any other line that is not hex bytes fails the test (in hex()).
std::vector<std::vector<uint8_t>> read_lines(const std::string& name) {
    std::ifstream in(data_path(name));
    EXPECT_TRUE(in) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (line.empty() || line[0] == '#' || line == "True" || line == "...") continue;
        lines.push_back(line);
    }
    if (!lines.empty()) {
        std::string& last = lines.back();
        if (const size_t space = last.rfind(' '); space != std::string::npos && last.size() - space == 2)
            last.erase(space);
    }
    std::vector<std::vector<uint8_t>> reads;
    for (const std::string& line : lines) reads.push_back(hex(line));
    return reads;
}

struct Intake {
    std::vector<RadioEvent> events;
    size_t rejected = 0;
};

Intake take_in(const std::vector<std::vector<uint8_t>>& reads) {
    FrameReassembler frames;
    ParserState state(RadioModel::Ic7300);
    Intake out;
    for (const auto& read : reads) {
        frames.append(read);
        while (auto f = frames.next_frame()) {
            if (!accept(*f, 0x94)) {
                ++out.rejected;
                continue;
            }
            if (auto e = parse(*f, state)) out.events.push_back(std::move(*e));
        }
    }
    return out;
}

std::vector<std::vector<uint8_t>> in_chunks(const std::vector<uint8_t>& bytes, size_t size) {
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t i = 0; i < bytes.size(); i += size)
        chunks.emplace_back(bytes.begin() + i, bytes.begin() + std::min(bytes.size(), i + size));
    return chunks;
}

TEST(ScopeCapture, RealSweepsAre475PointsAndHalfSpan250kHz) {
    struct Case {
        const char* name;
        size_t sweeps;
        size_t spans;
        size_t echoes;
    };
    // Capture 1: three division 01 and two complete sweeps; capture 2 opens
    // in the middle of a sweep (its divisions 04..11 add up to 375 points,
    // which the first division 01 throws away).
    const Case cases[] = {{"ic7300-scope-capture-1", 2, 3, 4}, {"ic7300-scope-capture-2", 6, 7, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = read_binary(std::string(c.name) + ".frames.bin");
        const auto whole = take_in({bytes});
        size_t sweeps = 0, spans = 0;
        for (const auto& e : whole.events) {
            if (e.kind == EventKind::ScopeData) {
                ++sweeps;
                EXPECT_EQ(e.scope.size(), 475u);
                for (uint8_t a : e.scope) EXPECT_LE(a, 0x81);
            } else {
                ASSERT_EQ(e.kind, EventKind::ScopeSpan);
                EXPECT_EQ(e.value, 500'000u);
                ++spans;
            }
        }
        EXPECT_EQ(sweeps, c.sweeps);
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(whole.rejected, c.echoes);  // the bus echo of every controller frame

        // However the port happens to cut the stream, the same events come out.
        for (size_t chunk : {1u, 7u, 64u, 1024u}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(take_in(in_chunks(bytes, chunk)).events, whole.events);
        }
        // As published, read by read: division 01 often follows division 11
        // in the same read, and capture 2 wraps frames across lines.
        EXPECT_EQ(take_in(read_lines(std::string(c.name) + ".txt")).events, whole.events);
    }
}

TEST(ScopeCapture, FirstSweepHoldsTheRadiosBytesInOrder) {
    const auto events = take_in({read_binary("ic7300-scope-capture-1.frames.bin")}).events;
    ASSERT_GE(events.size(), 2u);
    ASSERT_EQ(events[1].kind, EventKind::ScopeData);
    const auto& sweep = events[1].scope;
    EXPECT_EQ(testing::to_hex(std::span(sweep).first(4)), "34 2B 3A 31");  // division 02 starts the sweep
    EXPECT_EQ(testing::to_hex(std::span(sweep).last(3)), "3B 2E 33");      // ... and division 11 ends it
}

}  // namespace
}  // namespace velmora::civ
