// The reception and metering window driven through its real buttons: the
// switches' state and commands, the meter set by transmit state, and the
// gains-window toggle.
#include <gtest/gtest.h>

#include <vector>

#include "util/channel.hpp"
#include "gui/app/app_state.hpp"
#include "gui/view/mid_window.hpp"
#include "support/fake_live_link.hpp"
#include "test_vfo_harness.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;

// Members are built in declaration order. The app is built first, so the fake link and the content
// lambda, which capture it, see a constructed state.
struct MidWindow : ::testing::Test {
    AppState app;
    OperatingHarness ui{ImVec2(280, 545)};
    testing::FakeLiveLink link{app};
    OperatingHarness::Content content = [this] { mid_window(app); };

    MidWindow() {
        // The link goes live before the first frame, so the window is drawn, and the clicks are
        // sent, as though a radio answers.
        link.go_live();
        ui.frame(content);
    }

    // Buttons of a labelled row live under the row label's identifier.
    void click_in_row(const char* row_key, const char* text) {
        ASSERT_TRUE(ui.click(ui.id_of({app.tr(row_key), text}), content)) << row_key << " " << text;
    }
    // The same as click_in_row, but for a standalone button addressed by its own text rather than
    // under a row label.
    void click(const char* text) { ASSERT_TRUE(ui.click(ui.id_of({text}), content)) << text; }
};

// The radio drops its data mode with a mode command: the filter change must
// restate it, or a digital-mode operator loses data mode by changing filter.
TEST_F(MidWindow, SecondFilterInUsbDataModeSendsModeThenDataMode) {
    // The selected copy and VFO A are separate records, so both are set alike, and both are
    // checked after the click.
    app.radio.vfo.selected().mode = app.radio.vfo.a.mode = Mode::Usb;
    app.radio.vfo.selected().data = app.radio.vfo.a.data = true;
    click_in_row("lbl_filter", "FIL2");
    EXPECT_EQ(app.radio.vfo.selected().filter, 2);
    EXPECT_EQ(app.radio.vfo.a.filter, 2);
    // The order is part of the check: the mode command carries the new filter (2) and comes first,
    // and the data-mode flag follows so that it lands after the mode has reset it.
    EXPECT_EQ(link.queued(), (std::vector<RadioCommand>{RadioCommand::set_mode(Mode::Usb, 2),
                                                   RadioCommand::with_flag(CommandKind::SetDataMode, true)}));
}

// The switch rows stand 6 to 8 points apart.
TEST_F(MidWindow, RowsAreSixToEightPointsApart) {
    // The rectangles are gathered top to bottom: the first button of each labelled row, then the
    // two standalone toggles, so neighbouring entries are neighbouring rows.
    std::vector<ImRect> rows;
    for (const auto& path : std::vector<std::vector<const char*>>{{app.tr("lbl_filter"), "FIL1"},
                                                                 {app.tr("lbl_pamp"), "OFF"},
                                                                 {app.tr("lbl_agc"), "FAST"},
                                                                 {app.tr("btn_nb")},
                                                                 {app.tr("btn_att")}}) {
        // Two-element paths are buttons under a row label and one-element paths are standalone
        // buttons, matching how click_in_row and click address them.
        const ImGuiID id = path.size() == 2 ? ui.id_of({path[0], path[1]}) : ui.id_of({path[0]});
        const auto r = ui.rect_of(id, content);
        ASSERT_TRUE(r.has_value()) << path.back();
        rows.push_back(*r);
    }
    for (size_t i = 1; i < rows.size(); ++i) {
        // The gap runs from the previous row's bottom edge to this row's top edge, so overlapping
        // rows would give a negative value and fail the lower bound.
        const float gap = rows[i].Min.y - rows[i - 1].Max.y;
        EXPECT_GE(gap, 6) << "row " << i;
        EXPECT_LE(gap, 8) << "row " << i;
    }
}

TEST_F(MidWindow, FilterGoesToTheActiveVfo) {
    app.radio.vfo.active = Vfo::B;
    // With VFO B active, only vfo.b takes the filter, and vfo.a keeps filter 1.
    click_in_row("lbl_filter", "FIL3");
    EXPECT_EQ(app.radio.vfo.b.filter, 3);
    EXPECT_EQ(app.radio.vfo.a.filter, 1);
}

// Noise reduction is clicked twice, so it ends off, yet both its on and its off command are
// queued. Every command appears in click order, and AMP2 and SLOW map to preamp 2 and AGC 3.
TEST_F(MidWindow, PreampAgcAndToggles) {
    click_in_row("lbl_pamp", "AMP2");
    click_in_row("lbl_agc", "SLOW");
    click(app.tr("btn_nb"));
    click(app.tr("btn_nr"));
    click(app.tr("btn_att"));
    click(app.tr("btn_tuner"));
    click(app.tr("btn_nr"));
    EXPECT_EQ(app.radio.preamp, 2);
    EXPECT_EQ(app.radio.agc, 3);
    EXPECT_TRUE(app.radio.noise_blanker);
    EXPECT_FALSE(app.radio.noise_reduction);
    EXPECT_TRUE(app.radio.attenuator);
    EXPECT_TRUE(app.radio.tuner);
    EXPECT_EQ(link.queued(), (std::vector<RadioCommand>{
                            RadioCommand::with_value(CommandKind::SetPreamp, 2),
                            RadioCommand::with_value(CommandKind::SetAgc, 3),
                            RadioCommand::with_flag(CommandKind::SetNoiseBlanker, true),
                            RadioCommand::with_flag(CommandKind::SetNoiseReduction, true),
                            RadioCommand::with_flag(CommandKind::SetAttenuator, true),
                            RadioCommand::with_flag(CommandKind::SetTuner, true),
                            RadioCommand::with_flag(CommandKind::SetNoiseReduction, false),
                        }));
}

TEST_F(MidWindow, SwitchesChangeStateButQueueNothingUntilTheRadioAnswers) {
    // The loop runs once disconnected and once connected, both times with a radio that has not
    // answered. Local state and the change time move each pass, but nothing may be queued in
    // either case.
    for (bool connected : {false, true}) {
        app.link.connected = connected;
        app.link.radio_alive = false;
        const auto before = app.radio.last_local_change;
        click_in_row("lbl_pamp", connected ? "AMP1" : "AMP2");
        click(app.tr("btn_att"));
        click_in_row("lbl_filter", "FIL3");
        EXPECT_GT(app.radio.last_local_change, before);
    }
    // The preamp is 1 because the connected pass, which runs last, clicks AMP1. The attenuator is
    // clicked once per pass.
    EXPECT_EQ(app.radio.preamp, 1);
    EXPECT_FALSE(app.radio.attenuator);  // toggled twice
    EXPECT_EQ(app.radio.vfo.selected().filter, 3);
    EXPECT_TRUE(link.queued().empty());
}

TEST_F(MidWindow, MeterSetFollowsTransmitStateFrameByFrame) {
    app.radio.s_meter = 117;
    app.radio.po_meter = 213;
    app.radio.swr_meter = 60;
    app.radio.alc_meter = 60;
    app.radio.comp_meter = 105;
    // Not transmitting, only the receive meter shows. The raw 117 reads "S9", as in the meter text
    // table.
    auto meters = visible_meters(app);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].label, app.trv("lbl_audio_in"));
    EXPECT_EQ(meters[0].value, "S9");

    app.radio.transmitting = true;
    // Transmitting switches to four meters in a fixed order: output, SWR, ALC, compression. Each
    // value runs through its text function: 213 gives 100W, 60 gives 2.0, 60 gives 50%, and 105
    // gives 13dB.
    meters = visible_meters(app);
    ASSERT_EQ(meters.size(), 4u);
    EXPECT_EQ(meters[0].label, app.trv("lbl_audio_out"));
    EXPECT_EQ(meters[0].value, "100W");
    EXPECT_EQ(meters[1].label, "SWR");
    EXPECT_EQ(meters[1].value, "2.0");
    EXPECT_EQ(meters[2].label, "ALC");
    EXPECT_EQ(meters[2].value, "50%");
    EXPECT_EQ(meters[3].label, "Compression");
    EXPECT_EQ(meters[3].value, "13dB");
    EXPECT_EQ(meters[3].full_scale, kCompFullScale);
    ui.frames(2, content);  // both sets draw without trouble
}

// The settings button only toggles the gains window locally, so two clicks bring it back to hidden
// and send the radio nothing.
TEST_F(MidWindow, SettingsToggleShowsAndHidesTheGainsWindow) {
    ASSERT_FALSE(app.shown(WindowId::Gains));
    click(app.tr("menu_settings"));
    EXPECT_TRUE(app.shown(WindowId::Gains));
    click(app.tr("menu_settings"));
    EXPECT_FALSE(app.shown(WindowId::Gains));
    EXPECT_TRUE(link.queued().empty());
}

}  // namespace
}  // namespace velmora
