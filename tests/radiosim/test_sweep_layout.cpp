// The simulator's scope sweeps against sweeps captured from a real IC-7300:
// both are read with the same test-side decoder and must have the same
// layout, byte for byte where the layout is fixed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "radiosim/engine.hpp"
#include "sim_test_support.hpp"

using namespace velmora::radiosim;
using simtest::hex;
using simtest::split_frames;

namespace {

// The test's own reading of a waveform division, kept apart from the
// simulator's encoders.
struct Division {
    size_t length = 0;  // FE .. FD inclusive
    uint8_t to = 0, from = 0, receiver = 0, number = 0, total = 0;
    // Header division only.
    uint8_t mode = 0xFF, out_of_range = 0xFF;
    uint64_t first_hz = 0, second_hz = 0;
    // Data divisions only.
    std::vector<uint8_t> points;
};

uint64_t bcd_le(const std::vector<uint8_t>& f, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = v * 100 + (f[at + i] >> 4) * 10 + (f[at + i] & 0x0F);
    return v;
}

std::optional<Division> read_division(const std::vector<uint8_t>& f) {
    if (f.size() < 10 || f[4] != 0x27 || f[5] != 0x00) return std::nullopt;
    Division d;
    d.length = f.size();
    d.to = f[2];
    d.from = f[3];
    d.receiver = f[6];
    d.number = f[7];
    d.total = f[8];
    if (d.number == 0x01) {
        if (f.size() != 22) return d;
        d.mode = f[9];
        d.first_hz = bcd_le(f, 10, 5);
        d.second_hz = bcd_le(f, 15, 5);
        d.out_of_range = f[20];
    } else {
        d.points.assign(f.begin() + 9, f.end() - 1);
    }
    return d;
}

// Whole sweeps: a header division followed by its data divisions.
std::vector<std::vector<Division>> read_sweeps(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<std::vector<Division>> sweeps;
    std::vector<Division> current;
    for (const auto& f : frames) {
        const auto d = read_division(f);
        if (!d) continue;
        if (d->number == 0x01) current.clear();
        current.push_back(*d);
        if (d->number == 0x11 && current.front().number == 0x01) sweeps.push_back(current);
    }
    return sweeps;
}

std::vector<std::vector<uint8_t>> capture(const char* name) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/radiosim/data/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return split_frames(bytes);
}

// What every sweep of the IC-7300 family looks like on the wire.
void expect_layout(const std::vector<Division>& sweep, const std::string& who) {
    SCOPED_TRACE(who);
    ASSERT_EQ(sweep.size(), 11u);
    const uint8_t numbers[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x11};
    size_t points = 0;
    for (size_t i = 0; i < sweep.size(); ++i) {
        const auto& d = sweep[i];
        EXPECT_EQ(d.number, numbers[i]);
        EXPECT_EQ(d.total, 0x11);
        EXPECT_EQ(d.receiver, 0x00);
        EXPECT_EQ(d.to, 0xE0);
        EXPECT_EQ(d.from, 0x94);
        if (i == 0) {
            EXPECT_EQ(d.length, 22u);
        } else if (i < 10) {
            EXPECT_EQ(d.length, 60u);
            EXPECT_EQ(d.points.size(), 50u);
        } else {
            EXPECT_EQ(d.length, 35u);
            EXPECT_EQ(d.points.size(), 25u);
        }
        for (uint8_t p : d.points) EXPECT_LE(p, 160);
        points += d.points.size();
    }
    EXPECT_EQ(points, 475u);
}

}  // namespace

TEST(RadiosimSweep, CapturedSweepsShowTheLayoutTheDecoderExpects) {
    // The decoder itself, checked on the radio's own bytes first.
    for (const char* name : {"ic7300-scope-capture-1.frames.bin", "ic7300-scope-capture-2.frames.bin"}) {
        const auto sweeps = read_sweeps(capture(name));
        ASSERT_FALSE(sweeps.empty()) << name;
        for (const auto& s : sweeps) {
            expect_layout(s, name);
            EXPECT_EQ(s[0].mode, 0x00);           // centre
            EXPECT_EQ(s[0].first_hz, 7'078'000u);  // 00 80 07 07 00
            EXPECT_EQ(s[0].second_hz, 250'000u);   // 00 00 25 00 00
            EXPECT_EQ(s[0].out_of_range, 0x00);
        }
    }
}

TEST(RadiosimSweep, SimulatedSweepHasTheCapturedLayout) {
    const auto& ic7300 = kModelSpecs[*find_model("IC-7300")];
    const auto t0 = Clock::now();
    RadioEngine radio(ic7300, 42, t0);
    // As the capture: centre 7.078 MHz, half span 250 kHz.
    ASSERT_TRUE(radio.dial(7'078'000));
    radio.handle(hex("FE FE 94 E0 27 15 00 00 00 25 00 00 FD"), t0);
    radio.handle(hex("FE FE 94 E0 27 11 01 FD"), t0);

    const auto sim = read_sweeps(radio.build_sweep(t0));
    ASSERT_EQ(sim.size(), 1u);
    const auto real = read_sweeps(capture("ic7300-scope-capture-1.frames.bin"));
    ASSERT_FALSE(real.empty());
    expect_layout(sim[0], "simulated");
    // Header fields at the same offsets with the same values.
    EXPECT_EQ(sim[0][0].mode, real[0][0].mode);
    EXPECT_EQ(sim[0][0].first_hz, real[0][0].first_hz);
    EXPECT_EQ(sim[0][0].second_hz, real[0][0].second_hz);
    EXPECT_EQ(sim[0][0].out_of_range, real[0][0].out_of_range);
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(sim[0][i].length, real[0][i].length) << "division " << i + 1;
}

TEST(RadiosimSweep, AmplitudesLookLikeABandAroundTheDial) {
    const auto& ic7300 = kModelSpecs[*find_model("IC-7300")];
    const auto t0 = Clock::now();
    RadioEngine radio(ic7300, 7, t0);
    ASSERT_TRUE(radio.dial(14'100'000));
    radio.handle(hex("FE FE 94 E0 27 15 00 00 00 25 00 00 FD"), t0);  // 500 kHz wide: many stations

    auto points_of = [](const std::vector<std::vector<Division>>& sweeps) {
        std::vector<uint8_t> out;
        for (const auto& d : sweeps.at(0)) out.insert(out.end(), d.points.begin(), d.points.end());
        return out;
    };
    const auto points = points_of(read_sweeps(radio.build_sweep(t0)));
    ASSERT_EQ(points.size(), 475u);
    std::vector<uint8_t> sorted = points;
    std::sort(sorted.begin(), sorted.end());
    const unsigned median = sorted[sorted.size() / 2];
    // A noise floor like the captured one (around 0x38), and stations well above it.
    EXPECT_GE(median, 0x28u);
    EXPECT_LE(median, 0x48u);
    EXPECT_GT(sorted.back(), median + 30);
    EXPECT_LE(sorted.back(), 160u);

    // Two sweeps are never the same: the noise moves.
    const auto again = points_of(read_sweeps(radio.build_sweep(t0 + std::chrono::milliseconds(60))));
    EXPECT_NE(points, again);
}

TEST(RadiosimSweep, HeaderFollowsTheDialAndFlagsSpansPastTheRange) {
    const auto& ic7300 = kModelSpecs[*find_model("IC-7300")];
    const auto t0 = Clock::now();
    RadioEngine radio(ic7300, 1, t0);
    radio.handle(hex("FE FE 94 E0 27 15 00 00 00 25 00 00 FD"), t0);
    ASSERT_TRUE(radio.dial(100'000));  // 100 kHz - 250 kHz is below the range
    auto s = read_sweeps(radio.build_sweep(t0)).at(0);
    EXPECT_EQ(s[0].first_hz, 100'000u);
    EXPECT_EQ(s[0].out_of_range, 0x01);
    ASSERT_TRUE(radio.dial(3'650'000));
    s = read_sweeps(radio.build_sweep(t0)).at(0);
    EXPECT_EQ(s[0].first_hz, 3'650'000u);
    EXPECT_EQ(s[0].out_of_range, 0x00);

    // Fixed mode: the header carries the lower and upper edges instead.
    radio.handle(hex("FE FE 94 E0 27 14 00 01 FD"), t0);
    s = read_sweeps(radio.build_sweep(t0)).at(0);
    EXPECT_EQ(s[0].mode, 0x01);
    EXPECT_EQ(s[0].first_hz, 3'400'000u);
    EXPECT_EQ(s[0].second_hz, 3'900'000u);
}
