// Connection control against the simulated radio on a pty: power on with
// automatic reconnection while the radio boots, a radio that never answers,
// a pulled cable, and unkeying at disconnect.
//
// The GUI side runs the frame cycle's link steps (reconnection timer, event
// drain with link-error handling) in a loop, as the frames of the program do.
// These tests wait for the link's real timers (5 s power-on grace, 2.5 s
// watchdog, 1.5 s reconnection delay): each takes several seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "database/database.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/view/connection.hpp"
#include "radiosim/simulator.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// What the GUI saw, frame by frame: every time a link came up or went down.
struct LinkLog {
    std::vector<SteadyClock::time_point> ups, downs;
    bool was_connected = false;

    void observe(const AppState& app) {
        if (app.link.connected != was_connected) (app.link.connected ? ups : downs).push_back(SteadyClock::now());
        was_connected = app.link.connected;
    }
};

class ConnectionRadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.data_dir = dir_.path();
        init_database(app_.database_path());
    }
    void TearDown() override {
        if (app_.link.connected) disconnect(app_);
        if (sim_) sim_->stop();
    }

    void start_radio(std::chrono::milliseconds boot_time = 3000ms) {
        radiosim::SimConfig config;
        config.model = "IC-7300";
        config.link_path = (dir_ / "ic7300").string();
        config.boot_time = boot_time;
        sim_ = std::make_unique<radiosim::RadioSimulator>(config);
        const Status started = sim_->start();
        ASSERT_TRUE(started.is_ok()) << started.error();
        app_.config.port_name = config.link_path;
    }

    // The link steps of the frame cycle, every 5 ms, until `done` or `timeout`.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = SteadyClock::now() + timeout;
        while (SteadyClock::now() < deadline) {
            poll_reconnect(app_);
            const DrainResult drained = drain_events(app_);
            if (drained.link_error) handle_link_error(app_, *drained.link_error);
            log_.observe(app_);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // A frame from the controller whose command part starts with `prefix`.
    bool received(std::initializer_list<uint8_t> prefix) const {
        for (const auto& f : sim_->received()) {
            if (f.bytes.size() < prefix.size() + 5 || f.bytes[3] != 0xE0) continue;  // FE FE to from ... FD
            if (std::equal(prefix.begin(), prefix.end(), f.bytes.begin() + 4)) return true;
        }
        return false;
    }

    AppState app_;
    LinkLog log_;
    std::unique_ptr<radiosim::RadioSimulator> sim_;
    velmora::testing::TempDir dir_;
};

// Power on from the bar: the radio's port vanishes while it boots, the link
// is lost once the grace period is over, Velmora reconnects 1.5 s later, the
// radio answers, the state push runs and the budget returns to 0. A cable
// pulled afterwards ends the link for good.
TEST_F(ConnectionRadioTest, PowerOnReconnectsWhileTheRadioBootsThenACablePullEndsTheLink) {
    start_radio(1000ms);
    sim_->power_button(false);
    press_power_on(app_);
    log_.observe(app_);
    ASSERT_TRUE(app_.link.connected);
    EXPECT_EQ(app_.link.reconnect_budget, 2u);

    ASSERT_TRUE(frames_until([&] { return app_.link.radio_alive; }, 20s)) << "the radio never came back";
    EXPECT_TRUE(received({0x18, 0x01})) << "the wake-up reached the radio";
    ASSERT_EQ(log_.downs.size(), 1u) << "one lost link while booting";
    ASSERT_EQ(log_.ups.size(), 2u) << "the power-on connection and one automatic reconnection";
    const auto gap = log_.ups[1] - log_.downs[0];
    EXPECT_GE(gap, 1500ms);
    EXPECT_LT(gap, 2500ms);
    EXPECT_EQ(app_.link.reconnect_budget, 0u) << "the radio answered";
    EXPECT_TRUE(frames_until([&] { return received({0x05}); }, 3s)) << "the state push reached the radio";

    sim_->unplug();
    ASSERT_TRUE(frames_until([&] { return !app_.link.connected; }, 5s));
    EXPECT_FALSE(app_.link.reconnect_at.has_value());
    EXPECT_FALSE(frames_until([&] { return app_.link.connected; }, 2500ms)) << "no automatic reconnection left";
    EXPECT_EQ(log_.ups.size(), 2u);
}

// A radio that never answers after power on: two automatic reconnections,
// each 1.5 s after the link was lost, then the bar stays at OFFLINE.
TEST_F(ConnectionRadioTest, RadioThatNeverAnswersGetsTwoReconnectionsThenStaysOffline) {
    start_radio();
    sim_->set_silent(true);
    press_power_on(app_);
    log_.observe(app_);
    ASSERT_TRUE(app_.link.connected);

    ASSERT_TRUE(frames_until([&] { return log_.downs.size() == 3; }, 30s));
    EXPECT_FALSE(frames_until([&] { return app_.link.connected; }, 2500ms)) << "no third reconnection";
    EXPECT_EQ(log_.ups.size(), 3u);
    for (size_t i = 1; i < log_.ups.size(); ++i) {
        const auto gap = log_.ups[i] - log_.downs[i - 1];
        EXPECT_GE(gap, 1500ms) << "reconnection " << i;
        EXPECT_LT(gap, 2500ms) << "reconnection " << i;
    }
    EXPECT_FALSE(app_.link.radio_alive);
    EXPECT_EQ(app_.link.reconnect_budget, 0u);
    EXPECT_FALSE(app_.link.reconnect_at.has_value());
    EXPECT_EQ(link_status(app_).text.rfind("OFFLINE", 0), 0u);
}

TEST_F(ConnectionRadioTest, DisconnectWhileTransmittingUnkeysTheRadio) {
    start_radio();
    press_connect(app_);
    ASSERT_TRUE(app_.link.connected);
    ASSERT_TRUE(frames_until([&] { return app_.link.radio_alive; }, 5s));
    app_.radio.transmitting = true;
    ASSERT_TRUE(send_to_radio(app_, RadioCommand::with_flag(CommandKind::SetPtt, true), SendGuard::RadioAnswered));
    ASSERT_TRUE(frames_until([&] { return sim_->state().transmitting; }, 3s)) << "the radio keyed";

    sim_->clear_received();
    press_disconnect(app_);
    EXPECT_FALSE(app_.link.connected);
    EXPECT_FALSE(app_.radio.transmitting);
    EXPECT_TRUE(sim_->wait_for_frame(
        [](const radiosim::ReceivedFrame& f) {
            return f.bytes.size() == 8 && f.bytes[4] == 0x1C && f.bytes[5] == 0x00 && f.bytes[6] == 0x00;
        },
        1s))
        << "PTT off went out before the link ended";
    EXPECT_FALSE(sim_->state().transmitting);
}

TEST_F(ConnectionRadioTest, ReconnectionFailsWhileThePortIsAbsent) {
    start_radio();
    press_connect(app_);
    ASSERT_TRUE(frames_until([&] { return app_.link.radio_alive; }, 5s));
    app_.link.reconnect_budget = 2;  // as after a power-on
    sim_->unplug();
    ::testing::internal::CaptureStderr();
    const bool back = frames_until([&] { return log_.downs.size() == 1 && !app_.link.reconnect_at; }, 8s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(back);
    EXPECT_NE(err.find("Échec reconnexion automatique : Erreur d'ouverture: "), std::string::npos) << err;
    EXPECT_FALSE(app_.link.connected);
    EXPECT_EQ(app_.link.reconnect_budget, 0u);
}

}  // namespace
}  // namespace velmora
