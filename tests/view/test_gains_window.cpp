// The gains window's sliders driven with the pointer: values, commands (sent
// while connected even before the radio answers), saving, and closing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "util/channel.hpp"
#include "database/database.hpp"
#include "support/fake_live_link.hpp"
#include "support/temp_dir.hpp"
#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "gui/view/gains_window.hpp"
#include "test_vfo_harness.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;

TEST(GainsRules, Percentages) {
    EXPECT_EQ(level_percent(0), 0);
    EXPECT_EQ(level_percent(128), 50);
    EXPECT_EQ(level_percent(255), 100);
    EXPECT_EQ(level_percent(1), 0);
    EXPECT_EQ(level_percent(2), 1);
}

TEST(GainsRules, TrackPositionToLevel) {
    EXPECT_EQ(level_at(100, 100, 200), 0);
    EXPECT_EQ(level_at(300, 100, 200), 255);
    EXPECT_EQ(level_at(200, 100, 200), 128);  // 127.5 rounds up
    EXPECT_EQ(level_at(-500, 100, 200), 0);   // dragged past the left end
    EXPECT_EQ(level_at(5000, 100, 200), 255); // and past the right end
    EXPECT_EQ(level_at(150, 100, 0), 0);      // a collapsed track
}

// The handle is 8 points wide around the value's x, its grip line in its
// middle, and stands at most 2 points past either end of the track.
TEST(GainsRules, HandleCentredOnTheValueAndAtMostTwoPointsPastTheEnds) {
    constexpr float kLeft = 10, kWidth = 300;
    struct Case {
        uint8_t value;
        float left;
    };
    const Case cases[] = {
        {0, kLeft - 2},                       // pushed in: the value's x - 4 would be 4 points out
        {1, kLeft - 2},                       // x = 11.2: still pushed in
        {3, kLeft + 3 / 255.0f * kWidth - 4},  // x - 4 is within 2 points: centred on x
        {128, kLeft + 128 / 255.0f * kWidth - 4},
        {255, kLeft + kWidth + 2 - 8},        // pushed in at the right end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        const SliderHandle h = slider_handle(c.value, kLeft, kWidth);
        EXPECT_NEAR(h.left, c.left, 1e-4);
        EXPECT_NEAR(h.right - h.left, 8, 1e-4);
        EXPECT_NEAR(h.grip, (h.left + h.right) / 2, 1e-4);
        EXPECT_GE(h.left, kLeft - 2 - 1e-4);
        EXPECT_LE(h.right, kLeft + kWidth + 2 + 1e-4);
    }
}

TEST(GainsRules, SliderTableOrderAndColours) {
    ASSERT_EQ(kLevelSliders.size(), 11u);
    EXPECT_STREQ(kLevelSliders.front().label_key, "slider_af_gain");
    EXPECT_STREQ(kLevelSliders.back().label_key, "slider_usb_tx_modulation");
    int red = 0;
    for (const auto& s : kLevelSliders) {
        if (s.color == IM_COL32(183, 28, 28, 255)) {
            ++red;
            EXPECT_TRUE(s.command == CommandKind::SetRfPower || s.command == CommandKind::SetUsbTxLevel);
        } else {
            EXPECT_EQ(s.color, IM_COL32(13, 71, 161, 255));
        }
    }
    EXPECT_EQ(red, 2);
}

// A fresh data directory with a new memories.db: the window saves the
// settings there.
struct ScratchDirectory {
    velmora::testing::TempDir dir;
    ScratchDirectory() { init_database(dir / "memories.db"); }
};

struct GainsWindow : ::testing::Test {
    ScratchDirectory scratch;
    AppState app;
    OperatingHarness ui{ImVec2(320, 540)};
    testing::FakeLiveLink link{app};
    OperatingHarness::Content content = [this] { gains_window(app); };

    GainsWindow() {
        app.data_dir = scratch.dir.path();
        app.desktop.show[idx(WindowId::Gains)] = true;
        ui.frame(content);
    }

    ImRect track(const char* key) {
        const auto r = ui.rect_of(ui.id_of({key}), content);
        EXPECT_TRUE(r.has_value()) << key;
        return r.value_or(ImRect());
    }

    // Presses on the track at fraction `from` of its width, drags to the
    // x position `to_x` and releases.
    void drag(const char* key, float from, float to_x) {
        const ImRect r = track(key);
        const float y = r.GetCenter().y;
        ui.move_to(ImVec2(r.Min.x + from * r.GetWidth(), y));
        ui.frame(content);
        ui.press();
        ui.frame(content);
        ui.move_to(ImVec2(to_x, y));
        ui.frame(content);
        ui.release();
        ui.frame(content);
    }
};

TEST_F(GainsWindow, DraggingPastEitherEndGivesTheLimits) {
    const ImRect r = track("slider_af_gain");
    drag("slider_af_gain", 0.5f, r.Max.x + 80);
    EXPECT_EQ(app.radio.af_gain, 255);
    drag("slider_af_gain", 0.5f, r.Min.x - 80);
    EXPECT_EQ(app.radio.af_gain, 0);
}

TEST_F(GainsWindow, PressingTheMiddleOfTheTrackGivesHalf) {
    const ImRect r = track("slider_rf_power");
    ui.click_at(ImVec2(r.Min.x + r.GetWidth() / 2, r.GetCenter().y), content);
    EXPECT_EQ(app.radio.rf_power, 128);
}

// Levels are sent as soon as a link is open, even while the radio is still
// silent: nothing waits for the first answer.
TEST_F(GainsWindow, ConnectedButSilentRadioStillGetsTheLevel) {
    app.link.connected = true;
    app.link.radio_alive = false;
    const auto before = app.radio.last_local_change;
    const ImRect r = track("slider_usb_tx_modulation");
    drag("slider_usb_tx_modulation", 0.5f, r.Max.x + 10);
    EXPECT_EQ(app.radio.usb_tx_level, 255);
    EXPECT_GT(app.radio.last_local_change, before);
    const auto sent = link.queued();
    ASSERT_FALSE(sent.empty());
    for (const auto& c : sent) EXPECT_EQ(c.kind, CommandKind::SetUsbTxLevel);
    EXPECT_EQ(sent.back(), RadioCommand::with_value(CommandKind::SetUsbTxLevel, 255));
}

// Disconnected, the value still changes and is saved; the state push of the
// next connection carries it to the radio.
TEST_F(GainsWindow, DisconnectedChangesAndSavesTheValueAndQueuesNothing) {
    app.link.connected = false;
    const ImRect r = track("slider_squelch");
    drag("slider_squelch", 0.0f, r.Max.x + 10);
    EXPECT_EQ(app.radio.squelch, 255);
    EXPECT_TRUE(link.queued().empty());
    const SettingsMap saved = load_settings(app.database_path());
    ASSERT_TRUE(saved.count("squelch"));
    EXPECT_EQ(saved.at("squelch"), "255");
}

TEST_F(GainsWindow, NothingIsSavedWithoutAChange) {
    ui.frames(3, content);
    EXPECT_TRUE(load_settings(app.database_path()).empty());
}

TEST_F(GainsWindow, EachSliderDrivesItsOwnFieldAndCommand) {
    app.link.connected = true;
    for (const LevelSlider& s : kLevelSliders) {
        app.radio.*s.field = 0;
        const ImRect r = track(s.label_key);
        drag(s.label_key, 0.0f, r.Max.x + 10);
        EXPECT_EQ(app.radio.*s.field, 255) << s.label_key;
        const auto sent = link.queued();
        ASSERT_FALSE(sent.empty()) << s.label_key;
        EXPECT_EQ(sent.back(), RadioCommand::with_value(s.command, 255)) << s.label_key;
    }
}

TEST_F(GainsWindow, HoldingStillSendsNothingMore) {
    app.link.connected = true;
    const ImRect r = track("slider_monitor");
    ui.move_to(ImVec2(r.Min.x + r.GetWidth() * 0.25f, r.GetCenter().y));
    ui.frame(content);
    ui.press();
    ui.frames(5, content);  // pressed, pointer still
    ui.release();
    ui.frame(content);
    EXPECT_EQ(link.queued().size(), 1u);
}

TEST_F(GainsWindow, CloseButtonHidesTheWindow) {
    ASSERT_TRUE(ui.click(ui.id_of({app.tr("btn_close")}), content));
    EXPECT_FALSE(app.shown(WindowId::Gains));
}

}  // namespace
}  // namespace velmora
