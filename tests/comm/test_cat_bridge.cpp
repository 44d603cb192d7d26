// The virtual CAT bridge's answers: what the other program reads, which
// sets reach the link's queue, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "comm/cat_bridge.hpp"
#include "comm/hex.hpp"

namespace velmora {
namespace {

using testing::hex;
using testing::to_hex;

constexpr const char* kOk = "FE FE E0 94 FB FD";
constexpr const char* kNg = "FE FE E0 94 FA FD";

// A bridge for one model with the far end of its command channel.
class Harness {
public:
    explicit Harness(RadioModel model = RadioModel::Ic7300) {
        auto [tx, rx] = make_channel<RadioCommand>();
        commands = std::move(rx);
        bridge.emplace(model, std::move(tx), [this] { return now; });
    }

    // The answer as text; "" when there is none.
    std::string ask(const std::string& frame) {
        const auto bytes = hex(frame);
        const auto a = bridge->answer(bytes);
        return a ? to_hex(*a) : "";
    }

    std::vector<RadioCommand> queued() {
        std::vector<RadioCommand> out;
        while (auto c = commands.try_recv()) out.push_back(*c);
        return out;
    }

    Receiver<RadioCommand> commands;
    BridgeTime now = BridgeTime{} + std::chrono::hours(1);
    std::optional<CatBridge> bridge;
};

class BridgeTest : public ::testing::Test {
protected:
    std::string ask(const std::string& frame) { return h_.ask(frame); }
    std::vector<RadioCommand> queued() { return h_.queued(); }

    Harness h_;
};

// ---------------------------------------------------------------- reads

// The USB audio levels under the selected model's own menu numbers: another
// model's number is another setting, never answered for this one.
TEST(BridgeMenus, UsbAudioLevelsAreTheModelsOwnMenuItems) {
    Harness h(RadioModel::Ic705);
    h.bridge->apply(RadioEvent::with_value(EventKind::UsbTxLevel, 50));
    EXPECT_EQ(h.ask("FE FE A4 E0 1A 05 01 16 FD"), "FE FE E0 A4 1A 05 01 16 00 50 FD");
    EXPECT_EQ(h.ask("FE FE A4 E0 1A 05 01 16 01 00 FD"), "FE FE E0 A4 FB FD");
    EXPECT_EQ(h.queued(), std::vector<RadioCommand>{RadioCommand::with_value(CommandKind::SetUsbTxLevel, 100)});
    EXPECT_EQ(h.ask("FE FE A4 E0 1A 05 00 65 FD"), "FE FE E0 A4 FA FD");
    EXPECT_EQ(h.ask("FE FE A4 E0 1A 05 00 65 01 00 FD"), "FE FE E0 A4 FA FD");
    EXPECT_TRUE(h.queued().empty());

    // No established number, no item.
    Harness ic7100(RadioModel::Ic7100);
    ic7100.bridge->apply(RadioEvent::with_value(EventKind::UsbRxLevel, 50));
    EXPECT_EQ(ic7100.ask("FE FE 88 E0 1A 05 00 60 FD"), "FE FE E0 88 FA FD");
}


struct ReadCase {
    const char* name;
    std::vector<RadioEvent> events;
    const char* request;
    const char* answer;
};

TEST_F(BridgeTest, ReadsAreAnsweredFromTheRadiosReportsInItsOwnFormat) {
    const ReadCase cases[] = {
        // Before any report nothing is known, and nothing is made up: a
        // silent radio must not seem to sit on 14.074 MHz USB.
        {"frequency at start", {}, "FE FE 94 E0 03 FD", kNg},
        {"mode at start", {}, "FE FE 94 E0 04 FD", kNg},
        {"selected VFO frequency at start", {}, "FE FE 94 E0 25 00 FD", kNg},
        {"selected VFO mode at start", {}, "FE FE 94 E0 26 00 FD", kNg},
        {"data mode at start", {}, "FE FE 94 E0 1A 06 FD", kNg},
        {"transmit state at start", {}, "FE FE 94 E0 1C 00 FD", kNg},
        {"split at start", {}, "FE FE 94 E0 0F FD", kNg},
        {"VFO at start", {}, "FE FE 94 E0 07 FD", kNg},
        {"read ID", {}, "FE FE 94 E0 19 00 FD", "FE FE E0 94 19 00 94 FD"},
        {"selected VFO frequency",
         {RadioEvent::with_value(EventKind::Frequency, 14'074'000)},
         "FE FE 94 E0 25 00 FD",
         "FE FE E0 94 25 00 00 40 07 14 00 FD"},
        {"selected VFO mode",
         {RadioEvent::mode_event(Mode::Usb, 1, false)},
         "FE FE 94 E0 26 00 FD",
         "FE FE E0 94 26 00 01 00 01 FD"},
        {"data mode off", {RadioEvent::mode_event(Mode::Usb, 1, false)}, "FE FE 94 E0 1A 06 FD",
         "FE FE E0 94 1A 06 00 00 FD"},
        {"receiving", {RadioEvent::with_flag(EventKind::Transmitting, false)}, "FE FE 94 E0 1C 00 FD",
         "FE FE E0 94 1C 00 00 FD"},
        {"reported frequency",
         {RadioEvent::with_value(EventKind::Frequency, 7'074'000)},
         "FE FE 94 E0 03 FD",
         "FE FE E0 94 03 00 40 07 07 00 FD"},
        {"last frequency wins",
         {RadioEvent::with_value(EventKind::Frequency, 7'074'000),
          RadioEvent::with_value(EventKind::Frequency, 50'313'000)},
         "FE FE 94 E0 25 00 FD",
         "FE FE E0 94 25 00 00 30 31 50 00 FD"},
        // The radio's 04 reply never carries the data flag: programs reject
        // a third byte there. The flag is read with 26 00 and 1A 06.
        {"mode in data mode",
         {RadioEvent::mode_event(Mode::Lsb, 2, true)},
         "FE FE 94 E0 04 FD",
         "FE FE E0 94 04 00 02 FD"},
        {"data byte in 26 00 after a data-mode report",
         {RadioEvent::mode_event(Mode::Lsb, 2, true)},
         "FE FE 94 E0 26 00 FD",
         "FE FE E0 94 26 00 00 01 02 FD"},
        {"data byte in 1A 06 after a data-mode report",
         {RadioEvent::mode_event(Mode::Usb, 3, true)},
         "FE FE 94 E0 1A 06 FD",
         "FE FE E0 94 1A 06 01 03 FD"},
        {"data mode off again",
         {RadioEvent::mode_event(Mode::Usb, 3, true), RadioEvent::mode_event(Mode::Cw, 1, false)},
         "FE FE 94 E0 26 00 FD",
         "FE FE E0 94 26 00 03 00 01 FD"},
        {"transmitting", {RadioEvent::with_flag(EventKind::Transmitting, true)}, "FE FE 94 E0 1C 00 FD",
         "FE FE E0 94 1C 00 01 FD"},
        {"split on", {RadioEvent::with_flag(EventKind::Split, true)}, "FE FE 94 E0 0F FD", "FE FE E0 94 0F 01 FD"},
        {"VFO B selected", {RadioEvent::with_flag(EventKind::ActiveVfo, true)}, "FE FE 94 E0 07 FD",
         "FE FE E0 94 07 01 FD"},
        {"VFO A selected", {RadioEvent::with_flag(EventKind::ActiveVfo, false)}, "FE FE 94 E0 07 FD",
         "FE FE E0 94 07 00 FD"},
        // Reports taken before the selection was known belong to the VFO
        // the radio then names.
        {"frequency placed on the VFO reported next",
         {RadioEvent::with_value(EventKind::Frequency, 7'074'000), RadioEvent::with_flag(EventKind::ActiveVfo, true)},
         "FE FE 94 E0 03 FD",
         "FE FE E0 94 03 00 40 07 07 00 FD"},
        {"RF power", {RadioEvent::with_value(EventKind::RfPower, 128)}, "FE FE 94 E0 14 0A FD",
         "FE FE E0 94 14 0A 01 28 FD"},
        {"AF gain", {RadioEvent::with_value(EventKind::AfGain, 255)}, "FE FE 94 E0 14 01 FD",
         "FE FE E0 94 14 01 02 55 FD"},
        {"S meter", {RadioEvent::meter(0x02, 120)}, "FE FE 94 E0 15 02 FD", "FE FE E0 94 15 02 01 20 FD"},
        {"squelch status: one byte", {RadioEvent::meter(0x01, 1)}, "FE FE 94 E0 15 01 FD",
         "FE FE E0 94 15 01 01 FD"},
        {"SWR meter", {RadioEvent::meter(0x12, 48)}, "FE FE 94 E0 15 12 FD", "FE FE E0 94 15 12 00 48 FD"},
        {"attenuator", {RadioEvent::with_flag(EventKind::Attenuator, true)}, "FE FE 94 E0 11 FD",
         "FE FE E0 94 11 20 FD"},
        {"preamp", {RadioEvent::with_value(EventKind::Preamp, 2)}, "FE FE 94 E0 16 02 FD", "FE FE E0 94 16 02 02 FD"},
        {"AGC", {RadioEvent::with_value(EventKind::Agc, 3)}, "FE FE 94 E0 16 12 FD", "FE FE E0 94 16 12 03 FD"},
        {"noise reduction", {RadioEvent::with_flag(EventKind::NoiseReduction, true)}, "FE FE 94 E0 16 40 FD",
         "FE FE E0 94 16 40 01 FD"},
        {"tuner", {RadioEvent::with_flag(EventKind::Tuner, true)}, "FE FE 94 E0 1C 01 FD", "FE FE E0 94 1C 01 01 FD"},
        {"USB modulation level", {RadioEvent::with_value(EventKind::UsbTxLevel, 50)}, "FE FE 94 E0 1A 05 00 65 FD",
         "FE FE E0 94 1A 05 00 65 00 50 FD"},
        // Nothing reported yet: the bridge has no value to give.
        {"level not yet reported", {}, "FE FE 94 E0 14 01 FD", kNg},
        {"meter not yet reported", {RadioEvent::meter(0x02, 10)}, "FE FE 94 E0 15 11 FD", kNg},
        {"other USB level not yet reported", {RadioEvent::with_value(EventKind::UsbTxLevel, 50)},
         "FE FE 94 E0 1A 05 00 60 FD", kNg},
        // The link only ever reports the selected VFO.
        {"unselected VFO frequency",
         {RadioEvent::with_flag(EventKind::ActiveVfo, false), RadioEvent::with_value(EventKind::Frequency, 7'074'000)},
         "FE FE 94 E0 25 01 FD",
         kNg},
        {"unselected VFO mode",
         {RadioEvent::with_flag(EventKind::ActiveVfo, false), RadioEvent::mode_event(Mode::Usb, 1, false)},
         "FE FE 94 E0 26 01 FD",
         kNg},
        {"events that are no reading of an item change nothing",
         {RadioEvent::scope_data(ScopeFrame(475, 10)), RadioEvent::with_value(EventKind::ScopeSpan, 50'000)},
         "FE FE 94 E0 03 FD",
         kNg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        for (const auto& e : c.events) fresh.bridge->apply(e);
        EXPECT_EQ(fresh.ask(c.request), c.answer);
        EXPECT_TRUE(fresh.queued().empty());
    }
}

// ---------------------------------------------------------------- sets

struct SetCase {
    const char* request;
    bool accepted;
    std::vector<RadioCommand> commands;
};

RadioCommand flag(CommandKind k, bool on) { return RadioCommand::with_flag(k, on); }
RadioCommand value(CommandKind k, uint64_t v) { return RadioCommand::with_value(k, v); }

TEST_F(BridgeTest, SetsThatMapOntoRadioCommandsAreQueuedThenAcknowledged) {
    const SetCase cases[] = {
        {"FE FE 94 E0 05 00 40 07 07 00 FD", true, {RadioCommand::set_frequency(7'074'000)}},
        {"FE FE 94 E0 25 00 00 00 10 21 00 FD", true, {RadioCommand::set_frequency(21'100'000)}},
        {"FE FE 94 E0 05 00 00 03 00 00 FD", true, {RadioCommand::set_frequency(30'000)}},
        {"FE FE 94 E0 05 00 00 80 74 00 FD", true, {RadioCommand::set_frequency(74'800'000)}},
        {"FE FE 94 E0 06 03 02 FD", true, {RadioCommand::set_mode(Mode::Cw, 2)}},
        {"FE FE 94 E0 06 05 03 FD", true, {RadioCommand::set_mode(Mode::Fm, 3)}},
        // Without a filter the radio takes FIL1.
        {"FE FE 94 E0 06 01 FD", true, {RadioCommand::set_mode(Mode::Usb, 1)}},
        {"FE FE 94 E0 26 00 01 01 02 FD", true,
         {RadioCommand::set_mode(Mode::Usb, 2), flag(CommandKind::SetDataMode, true)}},
        {"FE FE 94 E0 26 00 00 00 01 FD", true,
         {RadioCommand::set_mode(Mode::Lsb, 1), flag(CommandKind::SetDataMode, false)}},
        {"FE FE 94 E0 26 00 02 01 FD", true,
         {RadioCommand::set_mode(Mode::Am, 1), flag(CommandKind::SetDataMode, true)}},
        {"FE FE 94 E0 26 00 05 FD", true, {RadioCommand::set_mode(Mode::Fm, 1)}},
        {"FE FE 94 E0 1A 06 01 01 FD", true, {flag(CommandKind::SetDataMode, true)}},
        {"FE FE 94 E0 1A 06 00 00 FD", true, {flag(CommandKind::SetDataMode, false)}},
        {"FE FE 94 E0 1A 06 01 FD", true, {flag(CommandKind::SetDataMode, true)}},
        {"FE FE 94 E0 1C 00 01 FD", true, {flag(CommandKind::SetPtt, true)}},
        {"FE FE 94 E0 1C 00 00 FD", true, {flag(CommandKind::SetPtt, false)}},
        {"FE FE 94 E0 0F 01 FD", true, {flag(CommandKind::SetSplit, true)}},
        {"FE FE 94 E0 0F 00 FD", true, {flag(CommandKind::SetSplit, false)}},
        {"FE FE 94 E0 14 0A 01 28 FD", true, {value(CommandKind::SetRfPower, 128)}},
        {"FE FE 94 E0 14 01 02 55 FD", true, {value(CommandKind::SetAfGain, 255)}},
        {"FE FE 94 E0 14 03 00 00 FD", true, {value(CommandKind::SetSquelch, 0)}},
        {"FE FE 94 E0 14 12 00 99 FD", true, {value(CommandKind::SetNoiseBlankerLevel, 99)}},
        {"FE FE 94 E0 16 02 01 FD", true, {value(CommandKind::SetPreamp, 1)}},
        {"FE FE 94 E0 16 12 03 FD", true, {value(CommandKind::SetAgc, 3)}},
        {"FE FE 94 E0 16 22 01 FD", true, {flag(CommandKind::SetNoiseBlanker, true)}},
        {"FE FE 94 E0 16 40 00 FD", true, {flag(CommandKind::SetNoiseReduction, false)}},
        {"FE FE 94 E0 11 20 FD", true, {flag(CommandKind::SetAttenuator, true)}},
        {"FE FE 94 E0 11 00 FD", true, {flag(CommandKind::SetAttenuator, false)}},
        {"FE FE 94 E0 1C 01 01 FD", true, {flag(CommandKind::SetTuner, true)}},
        {"FE FE 94 E0 1A 05 00 60 01 00 FD", true, {value(CommandKind::SetUsbRxLevel, 100)}},
        {"FE FE 94 E0 1A 05 00 65 00 07 FD", true, {value(CommandKind::SetUsbTxLevel, 7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request), kOk);
        EXPECT_EQ(queued(), c.commands);
    }
}

TEST_F(BridgeTest, RefusedSetsAreAnsweredNgAndQueueNothing) {
    const char* const cases[] = {
        // Frequency outside the IC-7300's 30 kHz .. 74.8 MHz.
        "FE FE 94 E0 05 00 00 00 45 01 FD",  // 145 MHz
        "FE FE 94 E0 25 00 00 00 00 45 01 FD",
        "FE FE 94 E0 05 99 99 02 00 00 FD",  // 29 999 Hz
        "FE FE 94 E0 05 01 00 80 74 00 FD",  // 74 800 001 Hz
        "FE FE 94 E0 05 00 00 00 00 00 FD",
        // Malformed frequencies: a digit that is no decimal digit, 4 or 6 bytes.
        "FE FE 94 E0 05 0A 40 07 07 00 FD",
        "FE FE 94 E0 05 00 40 07 07 FD",
        "FE FE 94 E0 05 00 40 07 07 00 00 FD",
        "FE FE 94 E0 25 00 00 40 07 FD",
        // Unknown mode codes (RTTY, CW-R, DV), filters and data bytes.
        "FE FE 94 E0 06 04 01 FD",
        "FE FE 94 E0 06 07 FD",
        "FE FE 94 E0 06 17 01 FD",
        "FE FE 94 E0 06 01 00 FD",
        "FE FE 94 E0 06 01 04 FD",
        "FE FE 94 E0 06 FD",
        "FE FE 94 E0 06 01 01 01 FD",
        "FE FE 94 E0 26 00 04 00 01 FD",
        "FE FE 94 E0 26 00 01 02 01 FD",  // D2: Velmora knows data mode on/off only
        "FE FE 94 E0 26 00 01 00 04 FD",
        "FE FE 94 E0 26 00 01 00 01 00 FD",
        "FE FE 94 E0 1A 06 02 01 FD",
        "FE FE 94 E0 1A 06 01 04 FD",
        // Malformed values of the other items.
        "FE FE 94 E0 1C 00 02 FD",
        "FE FE 94 E0 1C 00 01 01 FD",
        "FE FE 94 E0 0F 02 FD",
        "FE FE 94 E0 14 01 02 56 FD",  // 256
        "FE FE 94 E0 14 01 03 00 FD",
        "FE FE 94 E0 14 01 00 9A FD",
        "FE FE 94 E0 14 01 01 FD",
        "FE FE 94 E0 16 02 03 FD",
        "FE FE 94 E0 16 12 00 FD",
        "FE FE 94 E0 11 10 FD",
        "FE FE 94 E0 1C 01 02 FD",  // start a tune: not a RadioCommand
        // Read forms with stray data.
        "FE FE 94 E0 03 00 FD",
        "FE FE 94 E0 04 01 FD",
    };
    for (const char* request : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(ask(request), kNg);
        EXPECT_TRUE(queued().empty());
    }
}

TEST_F(BridgeTest, CommandsTheBridgeDoesNotCarryOutAreAnsweredNg) {
    const char* const cases[] = {
        "FE FE 94 E0 07 D0 FD",                 // main band
        "FE FE 94 E0 07 00 00 FD",
        // The unselected VFO while nobody knows which one is selected.
        "FE FE 94 E0 25 01 00 40 07 07 00 FD",
        "FE FE 94 E0 26 01 01 00 01 FD",
        "FE FE 94 E0 18 00 FD",  // power belongs to Velmora's connection control
        "FE FE 94 E0 18 01 FD",
        "FE FE 94 E0 18 FD",
        "FE FE 94 E0 27 11 01 FD",  // and so does the scope
        "FE FE 94 E0 27 15 FD",
        "FE FE 94 E0 15 02 00 10 FD",  // meters are read-only
        "FE FE 94 E0 1A 03 FD",        // filter width
        "FE FE 94 E0 1A 05 00 71 FD",  // another menu item
        "FE FE 94 E0 16 5A FD",        // satellite mode
        "FE FE 94 E0 14 FD",
        "FE FE 94 E0 19 01 FD",
        "FE FE 94 E0 00 00 40 07 07 00 FD",  // transceive frame sent to the radio
        "FE FE 94 E0 FB FD",
        "FE FE 94 E0 FE FE 94 E0 03 FD",  // a frame runs from the first FE FE to the first FD
    };
    for (const char* request : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(ask(request), kNg);
        EXPECT_TRUE(queued().empty());
    }
}

// ---------------------------------------------------------------- controller check

TEST_F(BridgeTest, OnlyFramesFromTheControllerToTheRadioAreAnswered) {
    const char* const cases[] = {
        "FE FE 94 E1 03 FD",              // another controller
        "FE FE 94 E1 1C 00 01 FD",        // which must not key the transmitter
        "FE FE A4 E0 03 FD",              // another radio
        "FE FE 00 E0 03 FD",              // broadcast
        "FE FE E0 94 03 00 40 07 14 00 FD",  // a radio's answer
        "FE FE E0 94 FB FD",
        "FE FE 94 E0 FD",                 // five bytes
        "FE FE FD",
    };
    for (const char* request : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(ask(request), "");
        EXPECT_TRUE(queued().empty());
    }
}

// A read right after an acknowledged set returns the new value; a report
// of the old value from a poll answered before the command reached the radio
// does not undo it, and the radio's later reports win again.
TEST_F(BridgeTest, ASetIsReadBackAtOnceAndTheRadiosLaterReportsWin) {
    h_.bridge->apply(RadioEvent::with_flag(EventKind::ActiveVfo, false));
    h_.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 14'074'000));
    h_.bridge->apply(RadioEvent::mode_event(Mode::Usb, 1, false));
    h_.bridge->apply(RadioEvent::with_flag(EventKind::Transmitting, false));

    EXPECT_EQ(ask("FE FE 94 E0 05 00 40 07 07 00 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 40 07 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 06 00 02 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 04 FD"), "FE FE E0 94 04 00 02 FD");
    EXPECT_EQ(ask("FE FE 94 E0 1A 06 01 02 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 26 00 FD"), "FE FE E0 94 26 00 00 01 02 FD");
    EXPECT_EQ(ask("FE FE 94 E0 1C 00 01 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 1C 00 FD"), "FE FE E0 94 1C 00 01 FD");
    EXPECT_EQ(ask("FE FE 94 E0 0F 01 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 0F FD"), "FE FE E0 94 0F 01 FD");
    EXPECT_EQ(ask("FE FE 94 E0 14 0A 00 50 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 14 0A FD"), "FE FE E0 94 14 0A 00 50 FD");
    EXPECT_EQ(queued().size(), 6u);

    // Stale reports, answered before the sets reached the radio.
    h_.now += bridge_timing::kSetHold - std::chrono::milliseconds(1);
    h_.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 14'074'000));
    h_.bridge->apply(RadioEvent::mode_event(Mode::Usb, 1, false));
    h_.bridge->apply(RadioEvent::with_flag(EventKind::Transmitting, false));
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 40 07 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 04 FD"), "FE FE E0 94 04 00 02 FD");
    EXPECT_EQ(ask("FE FE 94 E0 1C 00 FD"), "FE FE E0 94 1C 00 01 FD");

    // Later, the radio is the authority again (the operator turned the dial).
    h_.now += std::chrono::milliseconds(2);
    h_.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 7'100'000));
    h_.bridge->apply(RadioEvent::with_flag(EventKind::Transmitting, false));
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 00 10 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 1C 00 FD"), "FE FE E0 94 1C 00 00 FD");
}

// VFO selection, exchange and copy go to the link as its VFO commands; the
// cache follows each VFO, and the unselected one is read with 25 01 / 26 01.
TEST_F(BridgeTest, VfosAreSelectedExchangedAndCopiedThroughTheLink) {
    using K = CommandKind;
    h_.bridge->apply(RadioEvent::with_flag(EventKind::ActiveVfo, false));
    h_.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 14'074'000));
    h_.bridge->apply(RadioEvent::mode_event(Mode::Usb, 1, true));

    // The other VFO has never been seen.
    EXPECT_EQ(ask("FE FE 94 E0 25 01 FD"), kNg);
    // Select B: what the radio then reports is B's.
    EXPECT_EQ(ask("FE FE 94 E0 07 01 FD"), kOk);
    EXPECT_EQ(queued(), std::vector<RadioCommand>{RadioCommand::select_vfo(Vfo::B)});
    EXPECT_EQ(ask("FE FE 94 E0 07 FD"), "FE FE E0 94 07 01 FD");
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), kNg);
    EXPECT_EQ(ask("FE FE 94 E0 25 01 FD"), "FE FE E0 94 25 01 00 40 07 14 00 FD");
    h_.now += bridge_timing::kSetHold;
    h_.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 7'074'000));
    h_.bridge->apply(RadioEvent::mode_event(Mode::Lsb, 2, false));
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 40 07 07 00 FD");

    // Back on A, both are known.
    EXPECT_EQ(ask("FE FE 94 E0 07 00 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 25 00 FD"), "FE FE E0 94 25 00 00 40 07 14 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 25 01 FD"), "FE FE E0 94 25 01 00 40 07 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 26 01 FD"), "FE FE E0 94 26 01 00 00 02 FD");

    // Exchange.
    EXPECT_EQ(ask("FE FE 94 E0 07 B0 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 40 07 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 25 01 FD"), "FE FE E0 94 25 01 00 40 07 14 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 07 FD"), "FE FE E0 94 07 00 FD");
    // Copy the selected VFO to the other.
    EXPECT_EQ(ask("FE FE 94 E0 07 A0 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 25 01 FD"), "FE FE E0 94 25 01 00 40 07 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 26 01 FD"), "FE FE E0 94 26 01 00 00 02 FD");
    std::vector<RadioCommand> expected{RadioCommand::select_vfo(Vfo::A), RadioCommand::plain(K::SwapVfo),
                                       RadioCommand::plain(K::EqualizeVfo)};
    EXPECT_EQ(queued(), expected);

    // Setting the unselected VFO goes to the radio as the same 25 01 / 26 01:
    // the radio's selection never moves, so receive and transmit stay put.
    EXPECT_EQ(ask("FE FE 94 E0 25 01 00 50 07 07 00 FD"), kOk);
    EXPECT_EQ(ask("FE FE 94 E0 26 01 01 01 02 FD"), kOk);
    RadioCommand other_mode = RadioCommand::set_mode(Mode::Usb, 2);
    other_mode.kind = K::SetUnselectedMode;
    other_mode.on = true;
    expected = {RadioCommand::with_value(K::SetUnselectedFrequency, 7'075'000), other_mode};
    EXPECT_EQ(queued(), expected);
    EXPECT_EQ(ask("FE FE 94 E0 25 01 FD"), "FE FE E0 94 25 01 00 50 07 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 26 01 FD"), "FE FE E0 94 26 01 01 01 02 FD");
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 40 07 07 00 FD");
    // While the radio changed VFOs a poll may have read B as "the selected
    // VFO": such a report does not land on A.
    h_.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 7'075'000));
    h_.bridge->apply(RadioEvent::with_flag(EventKind::ActiveVfo, true));
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), "FE FE E0 94 03 00 40 07 07 00 FD");
    EXPECT_EQ(ask("FE FE 94 E0 07 FD"), "FE FE E0 94 07 00 FD");
}

// The IC-7100 has no 25 / 26 on its own port: its other VFO is selected for
// the change and the selection goes back.
TEST(BridgeUnselectedVfo, WithoutTheRadiosOwnCommandsTheVfoIsSelectedForTheChange) {
    using K = CommandKind;
    Harness h(RadioModel::Ic7100);
    h.bridge->apply(RadioEvent::with_flag(EventKind::ActiveVfo, false));
    h.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 14'074'000));
    EXPECT_EQ(h.ask("FE FE 88 E0 25 01 00 50 07 07 00 FD"), "FE FE E0 88 FB FD");
    EXPECT_EQ(h.ask("FE FE 88 E0 26 01 01 00 02 FD"), "FE FE E0 88 FB FD");
    const std::vector<RadioCommand> expected{
        RadioCommand::select_vfo(Vfo::B),          RadioCommand::set_frequency(7'075'000),
        RadioCommand::select_vfo(Vfo::A),          RadioCommand::select_vfo(Vfo::B),
        RadioCommand::set_mode(Mode::Usb, 2),      RadioCommand::with_flag(K::SetDataMode, false),
        RadioCommand::select_vfo(Vfo::A)};
    EXPECT_EQ(h.queued(), expected);
    EXPECT_EQ(h.ask("FE FE 88 E0 25 01 FD"), "FE FE E0 88 25 01 00 50 07 07 00 FD");
}

// ---------------------------------------------------------------- link gone

TEST_F(BridgeTest, OnceTheLinkIsGoneEverythingIsRefused) {
    h_.commands = Receiver<RadioCommand>();  // the link thread ended
    EXPECT_EQ(ask("FE FE 94 E0 1C 00 01 FD"), kNg);
    EXPECT_FALSE(h_.bridge->link_alive());
    // Its reports are no longer news of the radio.
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), kNg);
    EXPECT_EQ(ask("FE FE 94 E1 03 FD"), "");
}

TEST_F(BridgeTest, ALinkErrorOnTheMirrorEndsTheAnswers) {
    h_.bridge->apply(RadioEvent::link_error("Liaison série perdue : Input/output error"));
    EXPECT_EQ(ask("FE FE 94 E0 03 FD"), kNg);
    EXPECT_EQ(ask("FE FE 94 E0 05 00 40 07 07 00 FD"), kNg);
    EXPECT_TRUE(queued().empty());
}

// ---------------------------------------------------------------- models

struct ModelCase {
    RadioModel model;
    bool takes_145_mhz;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << model_info(c.model).short_name; }

class BridgeModelTest : public ::testing::TestWithParam<ModelCase> {
protected:
    std::string ask(const std::string& frame) { return h_.ask(frame); }
    std::vector<RadioCommand> queued() { return h_.queued(); }

    Harness h_{GetParam().model};
};

std::string frame_to(uint8_t address, const std::string& body) {
    char head[32];
    std::snprintf(head, sizeof head, "FE FE %02X E0 ", address);
    return head + body + " FD";
}

std::string frame_from(uint8_t address, const std::string& body) {
    char head[32];
    std::snprintf(head, sizeof head, "FE FE E0 %02X ", address);
    return head + body + " FD";
}

TEST_P(BridgeModelTest, AnswersAsTheSelectedModelWithinItsRange) {
    const auto& m = model_info(GetParam().model);
    h_.bridge->apply(RadioEvent::with_value(EventKind::Frequency, 14'074'000));
    EXPECT_EQ(ask(frame_to(m.address, "03")), frame_from(m.address, "03 00 40 07 14 00"));
    EXPECT_EQ(ask(frame_to(m.address, "19 00")), frame_from(m.address, "19 00 " + to_hex(std::vector{m.address})));
    // Another model's address is another radio.
    const uint8_t other = m.address == 0x94 ? 0xA2 : 0x94;
    EXPECT_EQ(ask(frame_to(other, "03")), "");

    EXPECT_EQ(ask(frame_to(m.address, "05 00 00 00 45 01")),
              frame_from(m.address, GetParam().takes_145_mhz ? "FB" : "FA"));
    EXPECT_EQ(ask(frame_to(m.address, "05 00 00 00 00 13")),  // 1.3 GHz
              frame_from(m.address, m.max_hz >= 1'300'000'000 ? "FB" : "FA"));
    EXPECT_EQ(ask(frame_to(m.address, "05 10 00 00 00 13")), frame_from(m.address, "FA"));  // 1.3 GHz + 10 Hz
    std::vector<RadioCommand> expected;
    if (GetParam().takes_145_mhz) {
        expected.push_back(RadioCommand::set_frequency(145'000'000));
        expected.push_back(RadioCommand::set_frequency(1'300'000'000));
    }
    EXPECT_EQ(queued(), expected);
}

INSTANTIATE_TEST_SUITE_P(FiveModels, BridgeModelTest,
                         ::testing::Values(ModelCase{RadioModel::Ic7300, false}, ModelCase{RadioModel::Ic705, true},
                                           ModelCase{RadioModel::Ic9700, true}, ModelCase{RadioModel::Ic7100, true},
                                           ModelCase{RadioModel::Ic7610, false}),
                         [](const auto& info) {
                             std::string name(model_info(info.param.model).short_name);
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace velmora
