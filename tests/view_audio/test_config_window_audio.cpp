// The configuration window's audio controls on the private sound server of
// scripts/session.sh: the monitoring box starts and stops the receive
// monitor in the frame it is clicked, and a new device restarts a running
// monitor on that device.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_bridge.hpp"
#include "audio/audio_system.hpp"
#include "audio_server/sound_probe.hpp"
#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "gui/view/config_window.hpp"
#include "support/temp_dir.hpp"
#include "view/test_vfo_harness.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;

struct ConfigWindowAudio : ::testing::Test {
    velmora::testing::TempDir dir;
    AppState app;
    OperatingHarness ui{ImVec2(533, 1000)};
    OperatingHarness::Content content = [this] { config_window(app); };

    void SetUp() override {
        if (const std::string why = velmora::testing::session_missing(); !why.empty()) GTEST_SKIP() << why;
        app.data_dir = dir.path();
        init_database(app.database_path());
        app.audio.list_devices = [] { return list_sound_devices(); };
        app.audio.bridges_enabled = true;
        app.audio.input_device = velmora::testing::kRadioIn;
        app.audio.monitor_device = velmora::testing::kSpeakersOut;
        ui.frame(content);
    }

    // The entry `label` of the open combo box, clicked.
    bool choose(const char* combo, const std::string& label) {
        if (!ui.click(ui.id_of({combo}), content)) return false;
        ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
        if (list == nullptr || !list->Active) return false;
        ImGuiContext& g = *ui.context();
        const ImGuiID id = ImHashStr(label.c_str(), 0, list->ID);
        for (int attempt = 0; attempt < 2; ++attempt) {
            g.NavWindow = list;
            g.NavId = id;
            g.NavLayer = ImGuiNavLayer_Main;
            ui.frame(content);
            if (g.NavId == id && g.NavIdIsAlive) {
                const ImVec2 p = ImGui::WindowRectRelToAbs(list, list->NavRectRel[ImGuiNavLayer_Main]).GetCenter();
                g.NavId = 0;
                ui.click_at(p, content);
                return true;
            }
        }
        g.NavId = 0;
        return false;
    }
};

// No frame cycle runs here: whatever starts or stops, the window did it.
TEST_F(ConfigWindowAudio, TheMonitoringBoxStartsAndStopsTheMonitorAtOnce) {
    ASSERT_FALSE(app.audio.bridges.rx_monitor);
    ASSERT_TRUE(ui.click(ui.id_of({"chk_enable_rx_monitoring"}), content));
    EXPECT_TRUE(app.audio.rx_monitor);
    EXPECT_TRUE(rx_monitor_status(app.audio.bridges).running);
    EXPECT_EQ(load_settings(app.database_path()).at("rx_audio_monitor"), "1");

    ASSERT_TRUE(ui.click(ui.id_of({"chk_enable_rx_monitoring"}), content));
    EXPECT_FALSE(app.audio.bridges.rx_monitor);
    EXPECT_EQ(load_settings(app.database_path()).at("rx_audio_monitor"), "0");
}

TEST_F(ConfigWindowAudio, ANewSpeakerDeviceRestartsTheRunningMonitorOnIt) {
    ASSERT_TRUE(ui.click(ui.id_of({"chk_enable_rx_monitoring"}), content));
    ASSERT_TRUE(rx_monitor_status(app.audio.bridges).running);
    EXPECT_NE(rx_monitor_status(app.audio.bridges).playback.rate, 8000);

    ASSERT_TRUE(choose("##audio_monitor_device", velmora::testing::kSlowOut));
    EXPECT_EQ(app.audio.monitor_device, velmora::testing::kSlowOut);
    const BridgeStatus status = rx_monitor_status(app.audio.bridges);
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.playback.rate, 8000);  // the slow line's own rate
    EXPECT_EQ(status.playback.channels, 1);
    stop_rx_monitor(app.audio.bridges);
}

}  // namespace
}  // namespace velmora
