// What each RadioCommand puts on the wire.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "comm/commands.hpp"
#include "comm/hex.hpp"

namespace velmora {
namespace {

using testing::to_hex;
using K = CommandKind;

// Steps as "pause:bytes" strings, flushed ones marked with a trailing "!".
std::vector<std::string> wire_of(const RadioCommand& c, RadioModel model = RadioModel::Ic7300, uint8_t filter = 1) {
    // Renders each step as text. A nonzero pause becomes an "Nms:" prefix and a flushed step gets
    // a trailing "!". So a step with a 20 ms pause reads "20ms:FE FE …".
    std::vector<std::string> out;
    for (const auto& s : command_wire(c, model, filter)) {
        std::string text = s.pause_before.count() ? std::to_string(s.pause_before.count()) + "ms:" : "";
        text += to_hex(s.bytes);
        if (s.flush) text += "!";
        out.push_back(text);
    }
    return out;
}

// Builders for the commands, to keep the table rows short.
RadioCommand level(K k, uint64_t v) { return RadioCommand::with_value(k, v); }
RadioCommand flag(K k, bool on) { return RadioCommand::with_flag(k, on); }

TEST(CommandWire, EveryCommandsFrames) {
    struct Case {
        RadioCommand command;
        std::vector<std::string> wire;
    };
    // Every frame goes from E0 to the IC-7300 at 94. SetScope writes 27 10 and then, 20 ms later,
    // 27 11. SetSpan writes 27 14 00 00 and then, 25 ms later, 27 15 00 with the half span as five
    // frequency bytes: 50'000 becomes 25'000, which is 00 50 02 00 00. Power off is the only
    // flushed write. Stop writes nothing.
    const Case cases[] = {
        {RadioCommand::set_frequency(14'074'000), {"FE FE 94 E0 05 00 40 07 14 00 FD"}},
        {RadioCommand::set_mode(Mode::Cw, 2), {"FE FE 94 E0 06 03 02 FD"}},
        {flag(K::SetDataMode, false), {"FE FE 94 E0 1A 06 00 00 FD"}},
        {flag(K::SetPtt, true), {"FE FE 94 E0 1C 00 01 FD"}},
        {flag(K::SetPtt, false), {"FE FE 94 E0 1C 00 00 FD"}},
        {RadioCommand::select_vfo(Vfo::A), {"FE FE 94 E0 07 00 FD"}},
        {RadioCommand::select_vfo(Vfo::B), {"FE FE 94 E0 07 01 FD"}},
        {RadioCommand::plain(K::SwapVfo), {"FE FE 94 E0 07 B0 FD"}},
        {RadioCommand::plain(K::EqualizeVfo), {"FE FE 94 E0 07 A0 FD"}},
        {flag(K::SetSplit, true), {"FE FE 94 E0 0F 01 FD"}},
        {flag(K::SetSplit, false), {"FE FE 94 E0 0F 00 FD"}},
        {level(K::SetAfGain, 128), {"FE FE 94 E0 14 01 01 28 FD"}},
        {level(K::SetRfGain, 255), {"FE FE 94 E0 14 02 02 55 FD"}},
        {level(K::SetSquelch, 0), {"FE FE 94 E0 14 03 00 00 FD"}},
        {level(K::SetMicGain, 99), {"FE FE 94 E0 14 0B 00 99 FD"}},
        {level(K::SetRfPower, 100), {"FE FE 94 E0 14 0A 01 00 FD"}},
        {level(K::SetCompLevel, 10), {"FE FE 94 E0 14 0E 00 10 FD"}},
        {level(K::SetMonitorLevel, 200), {"FE FE 94 E0 14 15 02 00 FD"}},
        {level(K::SetNoiseBlankerLevel, 50), {"FE FE 94 E0 14 12 00 50 FD"}},
        {level(K::SetNoiseReductionLevel, 77), {"FE FE 94 E0 14 06 00 77 FD"}},
        {level(K::SetPreamp, 2), {"FE FE 94 E0 16 02 02 FD"}},
        {flag(K::SetAttenuator, true), {"FE FE 94 E0 11 20 FD"}},
        {flag(K::SetAttenuator, false), {"FE FE 94 E0 11 00 FD"}},
        {level(K::SetAgc, 3), {"FE FE 94 E0 16 12 03 FD"}},
        {flag(K::SetTuner, true), {"FE FE 94 E0 1C 01 01 FD"}},
        {flag(K::SetNoiseBlanker, true), {"FE FE 94 E0 16 22 01 FD"}},
        {flag(K::SetNoiseReduction, false), {"FE FE 94 E0 16 40 00 FD"}},
        {flag(K::SetScope, true), {"FE FE 94 E0 27 10 01 FD", "20ms:FE FE 94 E0 27 11 01 FD"}},
        {flag(K::SetScope, false), {"FE FE 94 E0 27 10 00 FD", "20ms:FE FE 94 E0 27 11 00 FD"}},
        {level(K::SetSpan, 50'000), {"FE FE 94 E0 27 14 00 00 FD", "25ms:FE FE 94 E0 27 15 00 00 50 02 00 00 FD"}},
        {level(K::SetSpan, 1'000'000),
         {"FE FE 94 E0 27 14 00 00 FD", "25ms:FE FE 94 E0 27 15 00 00 00 50 00 00 FD"}},
        // A span not in the table asks for 5 kHz a side.
        {level(K::SetSpan, 12'345), {"FE FE 94 E0 27 14 00 00 FD", "25ms:FE FE 94 E0 27 15 00 00 50 00 00 00 FD"}},
        {flag(K::SetPower, false), {"FE FE 94 E0 18 00 FD!"}},
        {level(K::SetUsbRxLevel, 128), {"FE FE 94 E0 1A 05 00 60 01 28 FD"}},
        {level(K::SetUsbTxLevel, 255), {"FE FE 94 E0 1A 05 00 65 02 55 FD"}},
        {RadioCommand::plain(K::Stop), {}},
    };
    // The trace shows the command kind as its integer value.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command.kind));
        EXPECT_EQ(wire_of(c.command), c.wire);
    }
}

TEST(CommandWire, DataModeOnRepeatsTheRememberedFilter) {
    // Data on repeats the filter passed to command_wire after 01, so filters 1 and 3 give 01 01
    // and 01 03.
    EXPECT_EQ(wire_of(flag(K::SetDataMode, true), RadioModel::Ic7300, 1), std::vector<std::string>{"FE FE 94 E0 1A 06 01 01 FD"});
    EXPECT_EQ(wire_of(flag(K::SetDataMode, true), RadioModel::Ic7300, 3), std::vector<std::string>{"FE FE 94 E0 1A 06 01 03 FD"});
}

TEST(CommandWire, PowerOnIsOneFlushedWriteBehindA150BytePreamble) {
    // Power on for the IC-9700, whose address is A2.
    const auto steps = command_wire(flag(K::SetPower, true), RadioModel::Ic9700, 1);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].pause_before, std::chrono::milliseconds(350));
    EXPECT_TRUE(steps[0].flush);
    // 150 FE bytes sent ahead of the 7-byte 18 01 frame, all in one write after a 350 ms pause.
    ASSERT_EQ(steps[0].bytes.size(), 150u + 7u);
    for (size_t i = 0; i < 150; ++i) ASSERT_EQ(steps[0].bytes[i], 0xFE) << i;
    EXPECT_EQ(to_hex(std::span(steps[0].bytes).last(7)), "FE FE A2 E0 18 01 FD");
}

TEST(CommandWire, LevelsAboveTheRangeAreSentAsFullScale) {
    // A level of 1000 is clamped to 255 and sent as 02 55.
    EXPECT_EQ(wire_of(level(K::SetAfGain, 1000)), std::vector<std::string>{"FE FE 94 E0 14 01 02 55 FD"});
}

TEST(CommandWire, SlowPollTableInOrder) {
    std::vector<std::string> frames;
    // Each poll frame carries only a command and an optional sub-command or menu item, addressed
    // to 0x94. The table order is the order the polls are sent in.
    for (const auto& p : slow_polls(RadioModel::Ic7300)) frames.push_back(to_hex(poll_frame(p, 0x94)));
    const std::vector<std::string> expected = {
        "FE FE 94 E0 03 FD",          "FE FE 94 E0 04 FD",          "FE FE 94 E0 1A 06 FD",
        "FE FE 94 E0 07 FD",
        "FE FE 94 E0 0F FD",          "FE FE 94 E0 14 01 FD",       "FE FE 94 E0 14 02 FD",
        "FE FE 94 E0 14 03 FD",       "FE FE 94 E0 14 0A FD",       "FE FE 94 E0 14 0B FD",
        "FE FE 94 E0 14 0E FD",       "FE FE 94 E0 14 15 FD",       "FE FE 94 E0 16 02 FD",
        "FE FE 94 E0 11 FD",          "FE FE 94 E0 16 12 FD",       "FE FE 94 E0 1C 01 FD",
        "FE FE 94 E0 1A 05 00 60 FD", "FE FE 94 E0 1A 05 00 65 FD", "FE FE 94 E0 16 22 FD",
        "FE FE 94 E0 16 40 FD",       "FE FE 94 E0 14 12 FD",       "FE FE 94 E0 14 06 FD",
        "FE FE 94 E0 27 15 FD",
    };
    EXPECT_EQ(frames, expected);
}

// Each model reads and writes its own USB audio menu items, and none that it
// has no established number for: another model's number is another setting.
TEST(CommandWire, UsbAudioLevelsUseEachModelsOwnMenuItems) {
    struct Case {
        RadioModel model;
        const char* address;
        // Empty for a model with no receive-level menu item.
        std::optional<std::string> rx;  // the menu item, as sent after 1A 05
        std::string tx;
    };
    const Case cases[] = {
        {RadioModel::Ic7300, "94", "00 60", "00 65"}, {RadioModel::Ic705, "A4", "01 10", "01 16"},
        {RadioModel::Ic9700, "A2", "01 06", "01 13"}, {RadioModel::Ic7100, "88", std::nullopt, "00 89"},
        {RadioModel::Ic7610, "98", "00 82", "00 89"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(model_info(c.model).short_name));
        // The prefix every USB audio menu frame for this model starts with.
        const std::string head = std::string("FE FE ") + c.address + " E0 1A 05 ";
        const auto rx_wire = wire_of(level(K::SetUsbRxLevel, 128), c.model);
        // A receive-level command for a model without that item produces no steps.
        if (c.rx) EXPECT_EQ(rx_wire, std::vector<std::string>{head + *c.rx + " 01 28 FD"});
        else EXPECT_TRUE(rx_wire.empty());
        EXPECT_EQ(wire_of(level(K::SetUsbTxLevel, 255), c.model), std::vector<std::string>{head + c.tx + " 02 55 FD"});

        std::vector<std::string> menu_polls;
        const auto table = slow_polls(c.model);
        for (const auto& p : table) {
            // rfind with position 0 is a prefix test, which keeps only the menu polls.
            const auto frame = to_hex(poll_frame(p, model_info(c.model).address));
            if (frame.rfind(head, 0) == 0) menu_polls.push_back(frame);
        }
        std::vector<std::string> expected;
        if (c.rx) expected.push_back(head + *c.rx + " FD");
        expected.push_back(head + c.tx + " FD");
        EXPECT_EQ(menu_polls, expected);
        // The model's table is kSlowPolls with one entry dropped when the model has no
        // receive-level item.
        EXPECT_EQ(table.size(), kSlowPolls.size() - (c.rx ? 0 : 1));
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The VFO not selected, without selecting it, where the model has 25 / 26;
// the IC-7100 is selected for the change and back.
TEST(UnselectedVfo, OneCommandWhereTheModelHasItTheSelectionAndBackOnTheIc7100) {
    using K = CommandKind;
    const auto freq = RadioCommand::with_value(K::SetUnselectedFrequency, 14'076'000);
    RadioCommand mode = RadioCommand::set_mode(Mode::Usb, 1);
    // The mode command is reused under the unselected kind. Its on field carries the data flag.
    mode.kind = K::SetUnselectedMode;
    mode.on = true;
    // On these four models each change is a single command, whatever VFO is selected.
    for (RadioModel m : {RadioModel::Ic7300, RadioModel::Ic705, RadioModel::Ic9700, RadioModel::Ic7610}) {
        EXPECT_EQ(unselected_frequency_commands(m, Vfo::A, 14'076'000), std::vector<RadioCommand>{freq});
        EXPECT_EQ(unselected_mode_commands(m, Vfo::B, Mode::Usb, 1, true), std::vector<RadioCommand>{mode});
    }
    // The VFO argument names the one now selected. The IC-7100 selects A, sets the frequency, and
    // selects B again.
    EXPECT_EQ(unselected_frequency_commands(RadioModel::Ic7100, Vfo::B, 7'030'000),
              (std::vector<RadioCommand>{RadioCommand::select_vfo(Vfo::A), RadioCommand::set_frequency(7'030'000),
                                         RadioCommand::select_vfo(Vfo::B)}));

    // Returns the bytes only when the command is a single step. A multi-step result becomes empty
    // and fails the comparison.
    const auto bytes = [](const RadioCommand& c, RadioModel m) {
        const auto steps = command_wire(c, m, 1);
        return steps.size() == 1 ? steps[0].bytes : std::vector<uint8_t>{};
    };
    // 25 01 followed by 14'076'000 as five frequency bytes.
    EXPECT_EQ(bytes(freq, RadioModel::Ic7300),
              (std::vector<uint8_t>{0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0x00, 0x60, 0x07, 0x14, 0x00, 0xFD}));
    // 26 01, then USB (01), the data flag (01) and filter 1.
    EXPECT_EQ(bytes(mode, RadioModel::Ic705),
              (std::vector<uint8_t>{0xFE, 0xFE, 0xA4, 0xE0, 0x26, 0x01, 0x01, 0x01, 0x01, 0xFD}));
    mode.on = false;
    mode.filter = 3;
    mode.mode = Mode::Lsb;
    // LSB (00) with data off (00) and filter 3, sent to the IC-9700 at A2.
    EXPECT_EQ(bytes(mode, RadioModel::Ic9700),
              (std::vector<uint8_t>{0xFE, 0xFE, 0xA2, 0xE0, 0x26, 0x01, 0x00, 0x00, 0x03, 0xFD}));
}

}  // namespace
}  // namespace velmora
