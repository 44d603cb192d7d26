// The VFO window driven through its real widgets in a headless frame runner:
// which state each control changes and which commands it queues.
#include <gtest/gtest.h>

#include <vector>

#include "util/channel.hpp"
#include "gui/app/app_state.hpp"
#include "gui/view/vfo_window.hpp"
#include "support/fake_live_link.hpp"
#include "test_vfo_harness.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;

// The members are built in declaration order, so app exists before the FakeLiveLink bound to it
// and before the content that draws vfo_window from it.
struct VfoWindow : ::testing::Test {
    AppState app;
    OperatingHarness ui;
    testing::FakeLiveLink link{app};
    OperatingHarness::Content content = [this] { vfo_window(app); };

    // The first frame creates the harness window, so that id_of can seed identifiers with that
    // window's ID.
    VfoWindow() { ui.frame(content); }

    // Without this, a VFO change would first queue a pending set_frequency, as the rules tests
    // show. The expected command lists would then no longer match.
    void go_live() {
        link.go_live();
        // The state push has told the radio both frequencies.
        app.radio.radio_frequency = {app.radio.vfo.a.frequency, app.radio.vfo.b.frequency};
    }

    // The label is hashed directly under the harness window. The assertion stops the test when the
    // widget is not laid out.
    void click(const char* label) { ASSERT_TRUE(ui.click(ui.id_of({label}), content)) << label; }
};

// In "14.074.000", digit 2 is the 100 kHz place and digit 7 is the 1 Hz place. A click sets the
// step to that place value.
TEST_F(VfoWindow, ClickingTheThirdDigitChoosesOneHundredKilohertz) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    app.radio.tuning_step = 10;
    ASSERT_TRUE(ui.click(ui.id_of({"readout", 2, "digit"}), content));
    EXPECT_EQ(app.radio.tuning_step, 100'000u);
    ASSERT_TRUE(ui.click(ui.id_of({"readout", 7, "digit"}), content));
    EXPECT_EQ(app.radio.tuning_step, 1u);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'000u);  // choosing a step does not tune
}

// A mode click queues set_mode with the current filter (2). Because data mode is on, it then
// queues the data-mode flag.
TEST_F(VfoWindow, ModeButtonSendsModeWithTheFilterThenTheDataMode) {
    go_live();
    app.radio.vfo.selected().filter = app.radio.vfo.a.filter = 2;
    app.radio.vfo.selected().data = app.radio.vfo.a.data = true;
    click("LSB");
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Lsb);
    EXPECT_EQ(app.radio.vfo.a.mode, Mode::Lsb);
    EXPECT_EQ(link.queued(), (std::vector<RadioCommand>{RadioCommand::set_mode(Mode::Lsb, 2),
                                                   RadioCommand::with_flag(CommandKind::SetDataMode, true)}));
    click("FM");
    click("CW");
    click("AM");
    click("USB");
    // The earlier queued() call already took the first pair. These four clicks therefore queue
    // eight commands, one mode and one data flag each, with the modes at even indices.
    const auto sent = link.queued();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0].mode, Mode::Fm);
    EXPECT_EQ(sent[2].mode, Mode::Cw);
    EXPECT_EQ(sent[4].mode, Mode::Am);
    EXPECT_EQ(sent[6], RadioCommand::set_mode(Mode::Usb, 2));
}

TEST_F(VfoWindow, VfoOperationsChangeStateAndSendTheirCommands) {
    go_live();
    app.radio.vfo.a.frequency = app.radio.vfo.selected().frequency = 14'074'000;
    app.radio.vfo.b.frequency = 7'074'000;
    app.radio.vfo.b.mode = Mode::Lsb;

    // A / B swaps which VFO is active, so the selected view now shows B's 7'074'000 and LSB.
    click("A / B");
    EXPECT_EQ(app.radio.vfo.active, Vfo::B);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'074'000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Lsb);

    click("A = B");  // B is active: A takes B's settings
    EXPECT_EQ(app.radio.vfo.a.frequency, 7'074'000u);
    EXPECT_EQ(app.radio.vfo.a.mode, Mode::Lsb);

    // SPLIT and DATA (D) act on the active VFO B only. A's data flag stays off.
    click("SPLIT");
    EXPECT_TRUE(app.radio.split_active);
    click("DATA (D)");
    EXPECT_TRUE(app.radio.vfo.selected().data);
    EXPECT_TRUE(app.radio.vfo.b.data);
    EXPECT_FALSE(app.radio.vfo.a.data);

    EXPECT_EQ(link.queued(), (std::vector<RadioCommand>{
                            RadioCommand::plain(CommandKind::SwapVfo),
                            RadioCommand::plain(CommandKind::EqualizeVfo),
                            RadioCommand::with_flag(CommandKind::SetSplit, true),
                            RadioCommand::with_flag(CommandKind::SetDataMode, true),
                        }));
}

TEST_F(VfoWindow, ActivateButtonSelectsTheOtherPanelsVfo) {
    go_live();
    app.radio.vfo.b.frequency = 21'074'000;
    // The Activate button is scoped under "vfo_b". Its label is translated, so the identifier is
    // built from app.tr.
    ASSERT_TRUE(ui.click(ui.id_of({"vfo_b", app.tr("btn_activate")}), content));
    EXPECT_EQ(app.radio.vfo.active, Vfo::B);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 21'074'000u);
    EXPECT_EQ(link.queued(), std::vector<RadioCommand>{RadioCommand::select_vfo(Vfo::B)});
    // The active panel shows a label instead of the button.
    EXPECT_FALSE(ui.locate(ui.id_of({"vfo_b", app.tr("btn_activate")}), content).has_value());
}

// The transmit button's label follows the transmit state. Only the two PTT commands are queued, so
// the lock toggles local state alone.
TEST_F(VfoWindow, TransmitButtonAndLock) {
    go_live();
    click(app.tr("status_rx_active"));
    EXPECT_TRUE(app.radio.transmitting);
    click(app.tr("status_tx_active"));
    EXPECT_FALSE(app.radio.transmitting);
    click(app.tr("lbl_lock_off"));
    EXPECT_TRUE(app.radio.tx_lock);
    click(app.tr("lbl_lock_on"));
    EXPECT_FALSE(app.radio.tx_lock);
    EXPECT_EQ(link.queued(), (std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetPtt, true),
                                                   RadioCommand::with_flag(CommandKind::SetPtt, false)}));
}

// While disconnected, every control still changes the local state. The wheel and Up each tune by
// the default 10 Hz step, from 14'074'000 to 14'074'010 and then to 14'074'020.
TEST_F(VfoWindow, WhileDisconnectedControlsChangeTheDisplayAndQueueNothing) {
    app.link.connected = false;
    app.link.radio_alive = false;
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    click("CW");
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Cw);
    click("DATA (D)");
    EXPECT_TRUE(app.radio.vfo.selected().data);
    click("SPLIT");
    EXPECT_TRUE(app.radio.split_active);
    click("A = B");
    EXPECT_EQ(app.radio.vfo.b.mode, Mode::Cw);
    click("A / B");
    EXPECT_EQ(app.radio.vfo.active, Vfo::B);
    click(app.tr("lbl_lock_off"));
    EXPECT_TRUE(app.radio.tx_lock);
    ui.move_to(ImVec2(200, 300));
    ui.wheel(1);
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'010u);
    ui.tap(ImGuiKey_UpArrow, content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'020u);
    EXPECT_TRUE(link.queued().empty());

    // Connected but the radio has not answered yet: still nothing.
    app.link.connected = true;
    // While connected but not answered, SPLIT does not even change the local flag.
    click("SPLIT");
    EXPECT_FALSE(app.radio.split_active);
    EXPECT_TRUE(link.queued().empty());
}

// A transmit state set while no radio listens would be pushed to the radio
// at the next connection and key it unattended.
TEST_F(VfoWindow, TransmitCannotBeKeyedBeforeTheRadioAnswers) {
    // Before the radio answers, the button shows the standby label. Clicking it leaves transmit
    // off, whether the link is disconnected or only connected.
    click(app.tr("status_rx_standby"));
    EXPECT_FALSE(app.radio.transmitting);
    app.link.connected = true;
    click(app.tr("status_rx_standby"));
    EXPECT_FALSE(app.radio.transmitting);
    // A stale transmit state can always be cleared.
    app.radio.transmitting = true;
    click(app.tr("status_tx_active"));
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_TRUE(link.queued().empty());
}

// Every frame with any wheel movement takes exactly one step in its direction. So 3.5 gives +1'000
// Hz, and -0.2 and -1 each give -1'000 Hz. knob_angle moves 0.15 per step, giving 0.15 - 0.3 =
// -0.15.
TEST_F(VfoWindow, WheelTakesOneStepPerFrameWhateverTheDelta) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    app.radio.tuning_step = 1'000;
    ui.move_to(ImVec2(200, 300));
    // This frame brings the pointer over the window before the wheel is turned.
    ui.frame(content);
    ui.wheel(3.5f);
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'075'000u);
    EXPECT_FLOAT_EQ(app.radio.knob_angle, 0.15f);
    ui.wheel(-0.2f);
    ui.frame(content);
    ui.wheel(-1);
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'073'000u);
    EXPECT_FLOAT_EQ(app.radio.knob_angle, -0.15f);
    ui.frame(content);  // no scrolling, no step
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'073'000u);
}

// Starting at a step of 10 Hz, Up gives 14'074'010. Left raises the step to 100, so Down gives
// 14'073'910. Two Rights then go 100 → 10 → 1.
TEST_F(VfoWindow, ArrowKeysTuneAndChangeTheStep) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    app.radio.tuning_step = 10;
    ui.tap(ImGuiKey_UpArrow, content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'010u);
    ui.tap(ImGuiKey_LeftArrow, content);
    EXPECT_EQ(app.radio.tuning_step, 100u);
    ui.tap(ImGuiKey_DownArrow, content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'073'910u);
    ui.tap(ImGuiKey_RightArrow, content);
    ui.tap(ImGuiKey_RightArrow, content);
    EXPECT_EQ(app.radio.tuning_step, 1u);
}

TEST_F(VfoWindow, ArrowKeysBelongToAFocusedTextField) {
    char text[32] = "";
    // The field is drawn in the same harness window as the VFO controls, so id_of finds it by its
    // label alone.
    OperatingHarness::Content with_field = [&] {
        ImGui::InputText("##name", text, sizeof text);
        vfo_window(app);
    };
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    ui.frame(with_field);
    // Clicking the field gives it keyboard focus. The arrows must then reach the text and not the
    // tuning.
    ASSERT_TRUE(ui.click(ui.id_of({"##name"}), with_field));
    ui.tap(ImGuiKey_UpArrow, with_field);
    ui.tap(ImGuiKey_LeftArrow, with_field);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'000u);
    EXPECT_EQ(app.radio.tuning_step, 10u);
}

// The drag goes through the same arithmetic as knob_drag. Twelve pixels to the right give two 100
// Hz steps with a residue of 2.
TEST_F(VfoWindow, DraggingTheKnobTunesFiveFramePointsPerStep) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    app.radio.tuning_step = 100;
    const auto knob = ui.locate(ui.id_of({"knob"}), content);
    ASSERT_TRUE(knob.has_value());
    ui.move_to(*knob);
    ui.frame(content);
    ui.press();
    ui.frame(content);
    ui.move_to(ImVec2(knob->x + 12, knob->y));
    ui.frame(content);
    ui.release();
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'200u);
    EXPECT_FLOAT_EQ(app.radio.knob_residue, 2);
}

// The point (100, 100) lies inside the VFO window, while move_away puts the pointer far off screen
// at -FLT_MAX.
TEST_F(VfoWindow, HoverStateIsRecordedAtTheEndOfTheFrame) {
    ui.move_to(ImVec2(100, 100));
    ui.frame(content);
    EXPECT_TRUE(app.radio.pointer_over_vfo);
    ui.move_away();
    ui.frame(content);
    EXPECT_FALSE(app.radio.pointer_over_vfo);
}

}  // namespace
}  // namespace velmora
