// The radio's answers, frame by frame, through the in-process engine: what
// each command reads back, what it changes, and what it refuses.
#include <gtest/gtest.h>

#include "radiosim/engine.hpp"
#include "sim_test_support.hpp"

using namespace velmora::radiosim;
using simtest::hex;
using simtest::to_hex;
using namespace std::chrono_literals;

namespace {

// The result of find_model is dereferenced unchecked, so only model names it knows may be passed.
const ModelSpec& model(std::string_view name) { return kModelSpecs[*find_model(name)]; }

struct Radio {
    explicit Radio(std::string_view name = "IC-7300") : engine(model(name), 1, t0) {}
    // The replies to one request, as hex lines joined by " | ".
    std::string ask(std::string_view request, Clock::duration at = 0s) {
        // at moves the engine's clock forward from t0. Timed behaviour such as the tuner can then
        // be stepped without sleeping.
        const auto out = engine.handle(hex(request), t0 + at);
        last_power = out.power;
        std::string s;
        // With no frames the result is "", so a request that gets no reply compares equal to an
        // empty expected reply.
        for (const auto& f : out.frames) s += (s.empty() ? "" : " | ") + to_hex(f);
        return s;
    }
    Clock::time_point t0 = Clock::now();
    RadioEngine engine;
    PowerAction last_power = PowerAction::None;
};

struct Step {
    const char* request;
    const char* reply;  // "" = no answer at all
};

void run_steps(Radio& r, std::initializer_list<Step> steps) {
    // The expected reply goes through hex and back through to_hex. Both sides then have the same
    // spelling, and "" stays "".
    for (const auto& s : steps) EXPECT_EQ(r.ask(s.request), to_hex(hex(s.reply))) << "request " << s.request;
}

}  // namespace

TEST(RadiosimEngine, FrequencyAndModeOfTheSelectedVfo) {
    Radio r;
    // The set starts on 14 074 000 Hz, mode 01 with filter 01. Sets answer FB. Reads answer with
    // their own command byte followed by the value.
    run_steps(r, {
        {"FE FE 94 E0 03 FD", "FE FE E0 94 03 00 40 07 14 00 FD"},
        {"FE FE 94 E0 05 00 40 07 07 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 03 FD", "FE FE E0 94 03 00 40 07 07 00 FD"},
        {"FE FE 94 E0 04 FD", "FE FE E0 94 04 01 01 FD"},
        {"FE FE 94 E0 06 03 02 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 04 FD", "FE FE E0 94 04 03 02 FD"},
        // Without a filter the set's default, FIL1, is taken.
        {"FE FE 94 E0 06 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 04 FD", "FE FE E0 94 04 00 01 FD"},
        // 00 / 01 are the transceive forms: performed, never acknowledged.
        {"FE FE 94 E0 00 00 00 10 07 00 FD", ""},
        {"FE FE 94 E0 01 05 03 FD", ""},
        {"FE FE 94 E0 03 FD", "FE FE E0 94 03 00 00 10 07 00 FD"},
        {"FE FE 94 E0 04 FD", "FE FE E0 94 04 05 03 FD"},
    });
}

TEST(RadiosimEngine, RefusesWhatTheRadioWouldRefuse) {
    Radio r;
    // Every refusal is the same FA frame sent back to the asker. The range checks include both
    // band edges.
    run_steps(r, {
        {"FE FE 94 E0 05 99 99 02 00 00 FD", "FE FE E0 94 FA FD"},  // 29 999 Hz: below the range
        {"FE FE 94 E0 05 01 00 80 74 00 FD", "FE FE E0 94 FA FD"},  // 74 800 001 Hz: above it
        {"FE FE 94 E0 05 00 00 03 00 00 FD", "FE FE E0 94 FB FD"},  // 30 000 Hz: the edge is in
        {"FE FE 94 E0 05 00 00 80 74 00 FD", "FE FE E0 94 FB FD"},  // 74 800 000 Hz too
        {"FE FE 94 E0 05 0A 40 07 14 00 FD", "FE FE E0 94 FA FD"},  // not BCD
        {"FE FE 94 E0 05 00 40 07 14 FD", "FE FE E0 94 FA FD"},     // four bytes
        {"FE FE 94 E0 06 17 FD", "FE FE E0 94 FA FD"},              // DV: not on an IC-7300
        {"FE FE 94 E0 06 01 04 FD", "FE FE E0 94 FA FD"},           // FIL4
        {"FE FE 94 E0 03 00 FD", "FE FE E0 94 FA FD"},              // a read with data
        {"FE FE 94 E0 14 01 02 56 FD", "FE FE E0 94 FA FD"},        // level 256
        {"FE FE 94 E0 14 01 01 FD", "FE FE E0 94 FA FD"},           // level of one byte
        {"FE FE 94 E0 14 07 FD", "FE FE E0 94 FA FD"},              // a level not kept
        {"FE FE 94 E0 11 10 FD", "FE FE E0 94 FA FD"},              // 10 dB: no such step
        {"FE FE 94 E0 16 12 00 FD", "FE FE E0 94 FA FD"},           // AGC 0
        {"FE FE 94 E0 16 02 03 FD", "FE FE E0 94 FA FD"},           // AMP3
        {"FE FE 94 E0 1A 05 00 61 FD", "FE FE E0 94 FA FD"},        // another menu item
        {"FE FE 94 E0 27 15 00 00 00 07 00 00 FD", "FE FE E0 94 FA FD"},  // 7 kHz half span
        {"FE FE 94 E0 7F FD", "FE FE E0 94 FA FD"},                 // unknown command
        {"FE FE 94 E0 FD", "FE FE E0 94 FA FD"},                    // no command at all
    });
}

TEST(RadiosimEngine, AnswersItsOwnAddressAndTheBroadcastAddressOnly) {
    Radio r;
    // Only frames addressed to the set or to 00 are answered. The set's own reply seen again on
    // the bus is ignored.
    EXPECT_EQ(r.ask("FE FE A4 E0 03 FD"), "");  // for an IC-705 on the same bus
    EXPECT_EQ(r.ask("FE FE E0 94 03 00 40 07 14 00 FD"), "");  // its own frame seen again
    // A broadcast request is answered from the set's own address 94, and the ID reply carries 94
    // as its data.
    EXPECT_EQ(r.ask("FE FE 00 E0 19 00 FD"), to_hex(hex("FE FE E0 94 19 00 94 FD")));
    // A second controller gets its answers at its own address.
    EXPECT_EQ(r.ask("FE FE 94 E1 03 FD"), to_hex(hex("FE FE E1 94 03 00 40 07 14 00 FD")));
}

TEST(RadiosimEngine, VfoSelectSwapAndEqualize) {
    Radio r;
    // 07 reads the selected VFO and 07 01 selects B, so the following 05 lands on B. B0 exchanges
    // A and B, A0 copies A into B, and C0 is refused.
    run_steps(r, {
        {"FE FE 94 E0 07 FD", "FE FE E0 94 07 00 FD"},
        {"FE FE 94 E0 07 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 07 FD", "FE FE E0 94 07 01 FD"},
        {"FE FE 94 E0 05 00 00 50 03 00 FD", "FE FE E0 94 FB FD"},  // B = 3.5 MHz
        {"FE FE 94 E0 07 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 03 FD", "FE FE E0 94 03 00 40 07 14 00 FD"},  // A untouched
        {"FE FE 94 E0 07 B0 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 03 FD", "FE FE E0 94 03 00 00 50 03 00 FD"},  // A and B exchanged
        {"FE FE 94 E0 25 01 FD", "FE FE E0 94 25 01 00 40 07 14 00 FD"},
        {"FE FE 94 E0 07 A0 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 25 01 FD", "FE FE E0 94 25 01 00 00 50 03 00 FD"},  // B = A
        {"FE FE 94 E0 07 C0 FD", "FE FE E0 94 FA FD"},
    });
}

TEST(RadiosimEngine, SplitAttenuatorLevelsAndSwitchesReadBackWhatWasSet) {
    Radio r;
    // Each set is read back unchanged. Where no set was made, the read shows the default: 00 for
    // split and attenuator, 02 for 16 12, 01 28 (128) for menu item 00 60. Setting item 00 65
    // leaves 00 60 at 128.
    run_steps(r, {
        {"FE FE 94 E0 0F FD", "FE FE E0 94 0F 00 FD"},
        {"FE FE 94 E0 0F 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 0F FD", "FE FE E0 94 0F 01 FD"},
        {"FE FE 94 E0 11 FD", "FE FE E0 94 11 00 FD"},
        {"FE FE 94 E0 11 20 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 11 FD", "FE FE E0 94 11 20 FD"},
        {"FE FE 94 E0 16 02 02 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 16 02 FD", "FE FE E0 94 16 02 02 FD"},
        {"FE FE 94 E0 16 12 FD", "FE FE E0 94 16 12 02 FD"},
        {"FE FE 94 E0 16 12 03 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 16 12 FD", "FE FE E0 94 16 12 03 FD"},
        {"FE FE 94 E0 16 22 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 16 22 FD", "FE FE E0 94 16 22 01 FD"},
        {"FE FE 94 E0 16 40 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 16 40 FD", "FE FE E0 94 16 40 01 FD"},
        {"FE FE 94 E0 1A 05 00 60 FD", "FE FE E0 94 1A 05 00 60 01 28 FD"},
        {"FE FE 94 E0 1A 05 00 65 02 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 05 00 65 FD", "FE FE E0 94 1A 05 00 65 02 00 FD"},
        {"FE FE 94 E0 1A 05 00 60 FD", "FE FE E0 94 1A 05 00 60 01 28 FD"},
    });
    // Every kept level, set and read back in the same two-byte form.
    for (uint8_t sub : {0x01, 0x02, 0x03, 0x06, 0x0A, 0x0B, 0x0E, 0x12, 0x15}) {
        char set[64], get[32], want[64];
        // All nine kept levels take 255 as 02 55 and read it back in the same two bytes. This
        // fills every one before 0A is lowered below.
        std::snprintf(set, sizeof set, "FE FE 94 E0 14 %02X 02 55 FD", sub);
        std::snprintf(get, sizeof get, "FE FE 94 E0 14 %02X FD", sub);
        std::snprintf(want, sizeof want, "FE FE E0 94 14 %02X 02 55 FD", sub);
        EXPECT_EQ(r.ask(set), "FE FE E0 94 FB FD") << set;
        EXPECT_EQ(r.ask(get), to_hex(hex(want))) << get;
    }
    // 0A, at 255 from the loop, goes down to zero and reads back 00 00. Setting lower works as
    // well as higher.
    EXPECT_EQ(r.ask("FE FE 94 E0 14 0A 00 00 FD"), "FE FE E0 94 FB FD");
    EXPECT_EQ(r.ask("FE FE 94 E0 14 0A FD"), "FE FE E0 94 14 0A 00 00 FD");
}

// Each set numbers its menu its own way; the USB audio items answer under
// the set's numbers and an IC-7300 number means nothing to the others.
TEST(RadiosimEngine, UsbAudioLevelsUnderEachSetsOwnMenuNumbers) {
    struct Case {
        const char* model;
        const char* addr;
        const char* af;   // USB AF output item, or nullptr when not modelled
        const char* mod;  // USB MOD item
    };
    const Case cases[] = {
        {"IC-7300", "94", "00 60", "00 65"}, {"IC-705", "A4", "01 10", "01 16"}, {"IC-9700", "A2", "01 06", "01 13"},
        {"IC-7100", "88", nullptr, "00 89"}, {"IC-7610", "98", "00 82", "00 89"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Radio r(c.model);
        const std::string to = std::string("FE FE ") + c.addr + " E0 1A 05 ";
        const std::string from = std::string("FE FE E0 ") + c.addr + " ";
        auto ask = [&](const std::string& rest) { return r.ask(to + rest + " FD"); };
        // 02 00 is 200 in level digits, stored in usb_tx_level. The AF check uses 00 50, which is
        // 50.
        EXPECT_EQ(ask(std::string(c.mod) + " 02 00"), from + "FB FD");
        EXPECT_EQ(ask(c.mod), from + "1A 05 " + c.mod + " 02 00 FD");
        EXPECT_EQ(r.engine.state().usb_tx_level, 200u);
        // The IC-7100 row has no AF item, so only its MOD item is tried.
        if (c.af) {
            EXPECT_EQ(ask(std::string(c.af) + " 00 50"), from + "FB FD");
            EXPECT_EQ(ask(c.af), from + "1A 05 " + c.af + " 00 50 FD");
            EXPECT_EQ(r.engine.state().usb_rx_level, 50u);
        }
        if (std::string(c.model) != "IC-7300") {
            // The IC-7300's numbers are refused on every other set, including those where the
            // number is free.
            EXPECT_EQ(ask("00 65 01 00"), from + "FA FD");
            EXPECT_EQ(ask("00 60"), from + "FA FD");
        }
    }
}

TEST(RadiosimEngine, DataModeTravelsWith1A06And26ButNotWith04) {
    Radio r;
    // 26 answers mode, data flag and filter: 26 00 01 01 02 is mode 01, data 01, filter 02. A set
    // through 26 shows up in 1A 06 and 04, but 04 never carries the data flag.
    run_steps(r, {
        {"FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 00 00 FD"},
        {"FE FE 94 E0 1A 06 01 02 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 01 02 FD"},
        // The 04 reply keeps its eight bytes in data mode, as on the real set.
        {"FE FE 94 E0 04 FD", "FE FE E0 94 04 01 02 FD"},
        {"FE FE 94 E0 26 00 FD", "FE FE E0 94 26 00 01 01 02 FD"},
        // Selecting a mode with 06 leaves data mode.
        {"FE FE 94 E0 06 01 02 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 00 00 FD"},
        {"FE FE 94 E0 26 00 00 01 03 FD", "FE FE E0 94 FB FD"},  // LSB-D FIL3 in one go
        {"FE FE 94 E0 1A 06 FD", "FE FE E0 94 1A 06 01 03 FD"},
        {"FE FE 94 E0 04 FD", "FE FE E0 94 04 00 03 FD"},
        {"FE FE 94 E0 1A 06 00 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 06 03 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 01 01 FD", "FE FE E0 94 FA FD"},  // no data mode in CW
        {"FE FE 94 E0 26 00 03 01 01 FD", "FE FE E0 94 FA FD"},
        {"FE FE 94 E0 1A 06 02 01 FD", "FE FE E0 94 FA FD"},
    });
}

TEST(RadiosimEngine, PerVfoAccessWith25And26) {
    Radio r;
    run_steps(r, {
        {"FE FE 94 E0 25 00 00 00 10 07 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 25 01 00 00 50 03 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 03 FD", "FE FE E0 94 03 00 00 10 07 00 FD"},
        {"FE FE 94 E0 25 01 FD", "FE FE E0 94 25 01 00 00 50 03 00 FD"},
        {"FE FE 94 E0 26 01 00 00 03 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 26 01 FD", "FE FE E0 94 26 01 00 00 03 FD"},
        {"FE FE 94 E0 04 FD", "FE FE E0 94 04 01 01 FD"},  // the selected VFO kept USB
        // With B selected, 25 00 is B and 25 01 is A.
        {"FE FE 94 E0 07 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 25 00 FD", "FE FE E0 94 25 00 00 00 50 03 00 FD"},
        {"FE FE 94 E0 25 01 FD", "FE FE E0 94 25 01 00 00 10 07 00 FD"},
        {"FE FE 94 E0 25 02 FD", "FE FE E0 94 FA FD"},
        {"FE FE 94 E0 25 00 00 00 00 80 00 FD", "FE FE E0 94 FA FD"},  // 80 MHz on an HF set
    });

    // The IC-7100 refuses both per-VFO commands but still tunes to 145 MHz through 05. Its range
    // runs to 1 300 000 000 Hz.
    Radio old("IC-7100");  // the IC-7100 predates 25 and 26
    EXPECT_EQ(old.ask("FE FE 88 E0 25 00 FD"), "FE FE E0 88 FA FD");
    EXPECT_EQ(old.ask("FE FE 88 E0 26 00 FD"), "FE FE E0 88 FA FD");
    EXPECT_EQ(old.ask("FE FE 88 E0 05 00 00 00 45 01 FD"), "FE FE E0 88 FB FD");  // 145 MHz
    EXPECT_EQ(old.ask("FE FE 88 E0 03 FD"), "FE FE E0 88 03 00 00 00 45 01 FD");
}

TEST(RadiosimEngine, EveryModelAnswersAtItsAddressWithinItsRange) {
    struct Case {
        const char* name;
        uint8_t address;
        uint64_t max_hz;
    };
    for (const auto& c : {Case{"IC-7300", 0x94, 74'800'000}, Case{"IC-705", 0xA4, 1'300'000'000},
                          Case{"IC-9700", 0xA2, 1'300'000'000}, Case{"IC-7100", 0x88, 1'300'000'000},
                          Case{"IC-7610", 0x98, 74'800'000}}) {
        Radio r(c.name);
        char id[32], want[32];
        std::snprintf(id, sizeof id, "FE FE %02X E0 19 00 FD", c.address);
        std::snprintf(want, sizeof want, "FE FE E0 %02X 19 00 %02X FD", c.address, c.address);
        EXPECT_EQ(r.ask(id), to_hex(hex(want))) << c.name;
        // dial checks the same range as 05, inclusive at both ends: each set's top and 30 000 Hz
        // are accepted, and one hertz past either is refused.
        EXPECT_TRUE(r.engine.dial(c.max_hz)) << c.name;
        EXPECT_FALSE(r.engine.dial(c.max_hz + 1)) << c.name;
        EXPECT_TRUE(r.engine.dial(30'000)) << c.name;
        EXPECT_FALSE(r.engine.dial(29'999)) << c.name;
    }
}

TEST(RadiosimEngine, TransmitMetersMoveOnlyWhileTransmitting) {
    Radio r;
    for (const char* m : {"11", "12", "13", "14"}) {
        const std::string req = std::string("FE FE 94 E0 15 ") + m + " FD";
        EXPECT_EQ(r.ask(req), to_hex(hex(std::string("FE FE E0 94 15 ") + m + " 00 00 FD"))) << m;
    }
    // 1C 00 reads and sets transmit. Before it is set, all four transmit meters read 00 00.
    EXPECT_EQ(r.ask("FE FE 94 E0 1C 00 FD"), "FE FE E0 94 1C 00 00 FD");
    EXPECT_EQ(r.ask("FE FE 94 E0 1C 00 01 FD"), "FE FE E0 94 FB FD");
    EXPECT_EQ(r.ask("FE FE 94 E0 1C 00 FD"), "FE FE E0 94 1C 00 01 FD");
    unsigned po = 0, swr = 0, alc = 0, comp = 0;
    // Meter values move between reads, so the highest of 20 readings is kept. One reading alone
    // could fall low.
    for (int i = 0; i < 20; ++i) {
        auto read = [&](const char* sub) {
            const auto out = r.engine.handle(hex(std::string("FE FE 94 E0 15 ") + sub + " FD"), r.t0);
            EXPECT_EQ(out.frames.size(), 1u);
            const auto& f = out.frames.at(0);
            EXPECT_EQ(f.size(), 9u);
            // A meter reply is FE FE E0 94 15 sub hi lo FD, nine bytes, with the level at offsets
            // 6 and 7.
            return *decode_level(std::span<const uint8_t>(f).subspan(6, 2));
        };
        po = std::max(po, read("11"));
        swr = std::max(swr, read("12"));
        alc = std::max(alc, read("13"));
        comp = std::max(comp, read("14"));
    }
    EXPECT_GT(po, 100u);
    EXPECT_LE(po, 213u);
    EXPECT_GT(swr, 0u);
    EXPECT_LT(swr, 48u);  // better than 1.5:1
    EXPECT_GT(alc, 0u);
    EXPECT_GT(comp, 0u);
    // The S-meter reads nothing while transmitting.
    EXPECT_EQ(r.ask("FE FE 94 E0 15 02 FD"), "FE FE E0 94 15 02 00 00 FD");
}

TEST(RadiosimEngine, SMeterFollowsTheBandAndItsStations) {
    Radio r;
    // Find a strong station and tune to it: the meter must rise well above
    // the noise read on an empty stretch of band, and the squelch open.
    BandModel band(1);
    const auto stations = band.stations(14'000'000, 14'350'000);
    ASSERT_FALSE(stations.empty());
    const auto strongest = *std::max_element(stations.begin(), stations.end(), [](const auto& a, const auto& b) {
        return a.strength_db < b.strength_db;
    });
    auto peak_over = [&](uint64_t hz, uint8_t mode) {
        EXPECT_TRUE(r.engine.dial(hz));
        // The mode is written straight into the state, bypassing any command, so both peaks are
        // taken in the same mode.
        r.engine.state().current().mode = mode;
        unsigned peak = 0;
        for (int i = 0; i < 100; ++i) {  // 10 s of polls at 100 ms: keying and fading pass by
            const auto out = r.engine.handle(hex("FE FE 94 E0 15 02 FD"), r.t0 + i * 100ms);
            peak = std::max(peak, *decode_level(std::span<const uint8_t>(out.frames.at(0)).subspan(6, 2)));
        }
        return peak;
    };
    const unsigned on_station = peak_over(strongest.hz, kModeCw);
    EXPECT_GT(on_station, 60u) << "station at " << strongest.hz << " Hz, " << strongest.strength_db << " dB";
    EXPECT_LE(on_station, 241u);

    // An empty cell: no station within a few kHz.
    uint64_t empty = 0;
    // Steps through the band a cell at a time. It keeps the first frequency with no listed station
    // within 9 kHz on either side.
    for (uint64_t f = 14'000'000; f < 14'350'000 && !empty; f += BandModel::kCellHz)
        if (band.stations(f - 9'000, f + 9'000).empty()) empty = f;
    ASSERT_NE(empty, 0u);
    const unsigned noise = peak_over(empty, kModeCw);
    EXPECT_LT(noise, 40u);
    // The station must beat the noise by more than 20, not merely differ from it.
    EXPECT_LT(noise + 20, on_station);

    // Squelch: closed on the noise with the threshold above it, open at zero.
    EXPECT_EQ(r.ask("FE FE 94 E0 15 01 FD"), "FE FE E0 94 15 01 01 FD");
    EXPECT_EQ(r.ask("FE FE 94 E0 14 03 01 50 FD"), "FE FE E0 94 FB FD");
    EXPECT_EQ(r.ask("FE FE 94 E0 15 01 FD"), "FE FE E0 94 15 01 00 FD");
}

TEST(RadiosimEngine, TunerReportsTuningBrieflyThenOn) {
    Radio r;
    // All steps run at t0. 1C 01 02 starts tuning, and the status reads 02 until the time passes.
    // At 1 s it still reads 02, at 2 s it reads 01. A value of 03 is refused.
    run_steps(r, {
        {"FE FE 94 E0 1C 01 FD", "FE FE E0 94 1C 01 00 FD"},
        {"FE FE 94 E0 1C 01 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1C 01 FD", "FE FE E0 94 1C 01 01 FD"},
        {"FE FE 94 E0 1C 01 02 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1C 01 FD", "FE FE E0 94 1C 01 02 FD"},
    });
    EXPECT_EQ(r.ask("FE FE 94 E0 1C 01 FD", 1s), "FE FE E0 94 1C 01 02 FD");
    EXPECT_EQ(r.ask("FE FE 94 E0 1C 01 FD", 2s), "FE FE E0 94 1C 01 01 FD");
    EXPECT_EQ(r.ask("FE FE 94 E0 1C 01 03 FD", 2s), "FE FE E0 94 FA FD");
}

TEST(RadiosimEngine, ScopeSwitchesModeAndSpan) {
    Radio r;
    // The reads here give 01 for 27 10 and 00 for 27 11 until 27 11 01 is set, and a default half
    // span under 27 15. Values for 27 14 are checked in range: 00 04 is refused.
    run_steps(r, {
        {"FE FE 94 E0 27 10 FD", "FE FE E0 94 27 10 01 FD"},
        {"FE FE 94 E0 27 11 FD", "FE FE E0 94 27 11 00 FD"},
        {"FE FE 94 E0 27 11 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 27 11 FD", "FE FE E0 94 27 11 01 FD"},
        {"FE FE 94 E0 27 14 00 FD", "FE FE E0 94 27 14 00 00 FD"},
        {"FE FE 94 E0 27 14 00 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 27 14 00 04 FD", "FE FE E0 94 FA FD"},
        {"FE FE 94 E0 27 15 FD", "FE FE E0 94 27 15 00 00 50 02 00 00 FD"},
        {"FE FE 94 E0 27 15 00 00 00 25 00 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 27 15 00 FD", "FE FE E0 94 27 15 00 00 00 25 00 00 FD"},
    });
    // The scope was turned on by 27 11 01 above, so the engine now reports streaming.
    EXPECT_TRUE(r.engine.streaming());
    // Every span of the set is accepted.
    for (uint32_t half : kHalfSpans) {
        const auto h = encode_frequency(half);
        Bytes req = hex("FE FE 94 E0 27 15 00");
        req.insert(req.end(), h.begin(), h.end());
        req.push_back(0xFD);
        EXPECT_EQ(r.engine.handle(req, r.t0).frames.at(0), hex("FE FE E0 94 FB FD")) << half;
        EXPECT_EQ(r.engine.state().half_span_hz, half);
    }
}

TEST(RadiosimEngine, PowerOffIsAcknowledgedThenAsked) {
    Radio r;
    EXPECT_EQ(r.ask("FE FE 94 E0 18 00 FD"), "FE FE E0 94 FB FD");
    // The FB comes first, and the power action is what tells the caller to switch off.
    EXPECT_EQ(r.last_power, PowerAction::PowerOff);

    RxFrame wake{hex("FE FE 94 E0 18 01 FD"), 150};
    // A wake-up needs 18 01 at the set's own address and enough extra preamble against the given
    // 58. 150 FE pass and 10 do not. A different command or address fails even with 150.
    EXPECT_TRUE(r.engine.is_wake_up(wake, 58));
    wake.extra_preamble = 10;
    EXPECT_FALSE(r.engine.is_wake_up(wake, 58));
    EXPECT_FALSE(r.engine.is_wake_up(RxFrame{hex("FE FE 94 E0 03 FD"), 150}, 58));
    EXPECT_FALSE(r.engine.is_wake_up(RxFrame{hex("FE FE A4 E0 18 01 FD"), 150}, 58));
}

TEST(RadiosimEngine, FrontPanelChangesBroadcastWhileCivChangesDoNot) {
    Radio r;
    // A change from the front panel comes back as frames to send: a 00 transceive frame from 94 to
    // broadcast address 00, with the new frequency.
    auto d = r.engine.dial(7'074'000);
    ASSERT_TRUE(d);
    ASSERT_EQ(d.value().size(), 1u);
    EXPECT_EQ(d.value()[0], hex("FE FE 00 94 00 00 40 07 07 00 FD"));
    auto m = r.engine.set_mode_local(kModeLsb, 2);
    ASSERT_TRUE(m);
    ASSERT_EQ(m.value().size(), 1u);
    // Mode 00 with filter 02 goes out as 01 00 02, the transceive mode form.
    EXPECT_EQ(m.value()[0], hex("FE FE 00 94 01 00 02 FD"));
    // DV and 80 MHz are out of reach for this set, so both local changes fail and nothing is sent.
    EXPECT_FALSE(r.engine.set_mode_local(kModeDv, 1));
    EXPECT_FALSE(r.engine.dial(80'000'000));

    // A controller's own change brings its FB and nothing for the bus.
    EXPECT_EQ(r.ask("FE FE 94 E0 05 00 00 10 07 00 FD"), "FE FE E0 94 FB FD");

    // With transceive off, dialing still succeeds but gives no frames for the bus.
    r.engine.state().transceive = false;
    d = r.engine.dial(7'100'000);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d.value().empty());
}

TEST(RadiosimEngine, FilterWidthIsKeptPerModeGroupAndFilter) {
    Radio r;
    run_steps(r, {
        {"FE FE 94 E0 1A 03 FD", "FE FE E0 94 1A 03 34 FD"},     // USB FIL1: 3000 Hz
        {"FE FE 94 E0 1A 03 28 FD", "FE FE E0 94 FB FD"},        // 2400 Hz
        {"FE FE 94 E0 1A 03 FD", "FE FE E0 94 1A 03 28 FD"},
        {"FE FE 94 E0 06 03 02 FD", "FE FE E0 94 FB FD"},        // CW FIL2: 500 Hz
        {"FE FE 94 E0 1A 03 FD", "FE FE E0 94 1A 03 09 FD"},
        {"FE FE 94 E0 1A 03 41 FD", "FE FE E0 94 FA FD"},        // past 3600 Hz
        {"FE FE 94 E0 06 05 01 FD", "FE FE E0 94 FB FD"},        // FM: fixed widths
        {"FE FE 94 E0 1A 03 FD", "FE FE E0 94 FA FD"},
        {"FE FE 94 E0 06 01 01 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 03 FD", "FE FE E0 94 1A 03 28 FD"},     // USB FIL1 remembered
    });
    EXPECT_EQ(width_of_index(WidthGroup::Ssb, 0), 50u);
    EXPECT_EQ(width_of_index(WidthGroup::Ssb, 9), 500u);
    EXPECT_EQ(width_of_index(WidthGroup::Ssb, 10), 600u);
    EXPECT_EQ(width_of_index(WidthGroup::Ssb, 40), 3600u);
    EXPECT_EQ(width_of_index(WidthGroup::Am, 49), 10'000u);
    // The RTTY group has no index 32, so width_of_index returns nothing for it.
    EXPECT_FALSE(width_of_index(WidthGroup::Rtty, 32));
}
