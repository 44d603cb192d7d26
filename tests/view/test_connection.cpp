// Connection control without a radio: the disconnect order, the reconnection
// budget and timer, a port that cannot be opened, the status texts and the
// layout rescue.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/view/connection.hpp"
#include "gui/view/desktop.hpp"
#include "platform/platform.hpp"
#include "support/recording_redraw.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

using velmora::testing::RecordingRedraw;

// Every test gets its own data directory and memories.db.
class ConnectionTest : public ::testing::Test {
protected:
    // Each test starts from a fresh data directory holding a new database, with redraw requests
    // recorded so tests can check the delays asked for. The port is set to a path that cannot
    // exist in that empty directory, so every real connection attempt ends in an open failure.
    void SetUp() override {
        app_.data_dir = dir_.path();
        init_database(app_.database_path());
        redraw_ = std::make_shared<RecordingRedraw>();
        app_.redraw = redraw_;
        app_.config.port_name = (dir_ / "no-such-radio").string();
    }

    // A link stand-in: the command channel's receiving end stays with the test.
    Receiver<RadioCommand> fake_link() {
        // The test keeps the command receiver, to read what was queued, and the event sender,
        // which is held in event_tx_ so the link's event channel stays open until a test drops it.
        // The link is then marked connected with a live radio.
        auto [tx, rx] = make_channel<RadioCommand>();
        auto [etx, erx] = make_channel<RadioEvent>();
        app_.link.command_tx = std::move(tx);
        app_.link.event_rx = std::move(erx);
        // Replacing event_tx_ with a default Sender drops this sending end. The shutdown test uses
        // that as the sign that the link has closed its port.
        event_tx_ = std::move(etx);
        app_.link.connected = true;
        app_.link.radio_alive = true;
        return std::move(rx);
    }

    // Reads with try_recv until the channel is empty, so the result holds only what was already
    // queued, in queue order, and the call never blocks.
    static std::vector<RadioCommand> drain(Receiver<RadioCommand>& rx) {
        std::vector<RadioCommand> out;
        while (auto c = rx.try_recv()) out.push_back(*c);
        return out;
    }

    AppState app_;
    std::shared_ptr<RecordingRedraw> redraw_;
    Sender<RadioEvent> event_tx_;
    velmora::testing::TempDir dir_;
};

// With transmitting set, the expected order is SetPtt off, then Stop. The pause of at least 80 ms
// shows that disconnect waits after queueing rather than returning at once.
TEST_F(ConnectionTest, DisconnectWhileTransmittingUnkeysBeforeStop) {
    auto rx = fake_link();
    app_.radio.transmitting = true;
    // The shared flag is copied before disconnect runs, so the test reads the same flag a link
    // thread would have been given, whatever disconnect later does to app_.link.
    const auto flag = app_.link.stop_flag;
    const auto start = std::chrono::steady_clock::now();
    disconnect(app_);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms) << "the link gets its time to write";
    EXPECT_EQ(drain(rx), (std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetPtt, false),
                                                    RadioCommand::plain(CommandKind::Stop)}));
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(app_.link.connected);
    EXPECT_FALSE(app_.link.radio_alive);
    EXPECT_FALSE(app_.radio.transmitting);
    EXPECT_FALSE(app_.link.command_tx.has_value());
    EXPECT_FALSE(app_.link.event_rx.has_value());
}

// The program ends: Shutdown whatever `transmitting` says (the bridge or the
// keyer may have keyed the radio), the stop flag, and a wait that ends as
// soon as the link has closed its port (its event sender gone).
TEST_F(ConnectionTest, ShutdownAsksTheLinkToLeaveTheRadioSafeAndWaitsForIt) {
    // The thread stands in for the link. It waits for the stop flag, lingers 50 ms, then drops the
    // event sender. So shutdown_connection should take at least 50 ms and end well before
    // kShutdownLimit.
    auto rx = fake_link();
    const auto flag = app_.link.stop_flag;
    std::thread link([&] {
        // The link thread: takes its commands, then closes.
        while (!flag->load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        event_tx_ = Sender<RadioEvent>();
    });
    const auto start = std::chrono::steady_clock::now();
    shutdown_connection(app_);
    const auto took = std::chrono::steady_clock::now() - start;
    link.join();
    // The 50 ms floor proves that shutdown_connection waited for the event sender to go, rather
    // than returning once the stop flag was set.
    EXPECT_GE(took, 50ms);
    EXPECT_LT(took, kShutdownLimit);
    EXPECT_EQ(drain(rx), (std::vector<RadioCommand>{RadioCommand::plain(CommandKind::Shutdown)}));
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(app_.link.connected);
    EXPECT_FALSE(app_.link.command_tx.has_value());
    // A link that never answers does not hold the program.
    fake_link();
    const auto stuck = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    shutdown_connection(app_);
    ::testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - stuck, kShutdownLimit + 200ms);
    EXPECT_FALSE(app_.link.connected);
}

// Another program (or another Velmora) holds the radio's port.
TEST_F(ConnectionTest, APortHeldByAnotherProgramStaysOfflineWithTheSystemsReason) {
#ifdef _WIN32
    GTEST_SKIP() << "the port is a pseudo-terminal, which only Linux offers here";
#else
    // posix_openpt, grantpt and unlockpt make the pseudo-terminal's slave openable, and ptsname
    // gives its path. The slave is opened once through the platform call, then press_connect tries
    // it a second time and is expected to be refused as busy.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    app_.config.port_name = ::ptsname(master);
    auto holder = platform::open_serial_port(app_.config.port_name, 115200);
    ASSERT_TRUE(holder.is_ok()) << holder.error();
    ::testing::internal::CaptureStderr();
    press_connect(app_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Erreur : Erreur d'ouverture: Device or resource busy\n");
    EXPECT_FALSE(app_.link.connected);
    // An rfind from position 0 that returns 0 is a starts-with check. The same check is used by
    // the other status and stderr assertions below.
    EXPECT_EQ(link_status(app_).text.rfind("OFFLINE (", 0), 0u);
    ::close(master);
#endif
}

// With transmitting left false, no SetPtt is expected before Stop.
TEST_F(ConnectionTest, DisconnectWhileReceivingOnlyStops) {
    auto rx = fake_link();
    disconnect(app_);
    EXPECT_EQ(drain(rx), (std::vector<RadioCommand>{RadioCommand::plain(CommandKind::Stop)}));
}

// A budget of 2 drops to 1, and the reconnection is scheduled between 1.5 s and 2 s after the
// error. With a budget of 0 the link still ends, but no time is set.
TEST_F(ConnectionTest, LinkErrorSpendsTheBudgetThenEndsTheLink) {
    fake_link();
    app_.link.reconnect_budget = 2;
    const auto before = Clock::now();
    handle_link_error(app_, "Liaison série perdue : Input/output error");
    EXPECT_EQ(app_.link.reconnect_budget, 1u);
    EXPECT_FALSE(app_.link.connected);
    ASSERT_TRUE(app_.link.reconnect_at.has_value());
    EXPECT_GE(*app_.link.reconnect_at - before, 1500ms);
    EXPECT_LT(*app_.link.reconnect_at - before, 1500ms + 500ms);

    // Clearing the timer first ensures the final assertion sees only what the second error sets.
    app_.link.reconnect_at.reset();
    fake_link();
    app_.link.reconnect_budget = 0;
    handle_link_error(app_, "Liaison CAT perdue");
    EXPECT_FALSE(app_.link.connected);
    EXPECT_FALSE(app_.link.reconnect_at.has_value()) << "no budget: no reconnection";
}

// The timer is an hour away, so each poll asks for one redraw in 100 ms and does not connect. Two
// polls give two entries.
TEST_F(ConnectionTest, PendingReconnectionAsksForRedrawsUntilDue) {
    app_.link.reconnect_budget = 1;
    app_.link.reconnect_at = Clock::now() + 1h;
    poll_reconnect(app_);
    poll_reconnect(app_);
    EXPECT_EQ(redraw_->delays, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
    EXPECT_TRUE(app_.link.reconnect_at.has_value());
    EXPECT_FALSE(app_.link.connected);
}

// The timer is due and the port is missing. The attempt fails, the budget goes from 1 to 0, the
// timer is cleared and no redraw is requested.
TEST_F(ConnectionTest, FailedAutomaticReconnectionClearsTheBudget) {
    app_.link.reconnect_budget = 1;
    app_.link.reconnect_at = Clock::now() - 1ms;
    ::testing::internal::CaptureStderr();
    poll_reconnect(app_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Échec reconnexion automatique : Erreur d'ouverture: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(app_.link.reconnect_budget, 0u);
    EXPECT_FALSE(app_.link.reconnect_at.has_value());
    EXPECT_FALSE(app_.link.connected);
    EXPECT_TRUE(redraw_->delays.empty());
}

// The operator connected while the timer ran: the timer must not open a
// second link on the same port.
TEST_F(ConnectionTest, DueReconnectionLeavesAnExistingLinkAlone) {
    // The timer is cleared without spending the budget or printing anything. A command sent
    // through command_tx still reaches the original receiver, which shows the channels were not
    // replaced.
    auto rx = fake_link();
    app_.link.reconnect_budget = 1;
    app_.link.reconnect_at = Clock::now() - 1ms;
    ::testing::internal::CaptureStderr();
    poll_reconnect(app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(app_.link.reconnect_at.has_value());
    EXPECT_EQ(app_.link.reconnect_budget, 1u);
    ASSERT_TRUE(app_.link.command_tx.has_value());
    app_.link.command_tx->send(RadioCommand::plain(CommandKind::SwapVfo));
    EXPECT_EQ(drain(rx).size(), 1u) << "still the same link";
}

// The manual connection fails, yet the pending timer is still removed.
TEST_F(ConnectionTest, ConnectingByHandCancelsAPendingReconnection) {
    app_.link.reconnect_at = Clock::now() + 1s;
    ::testing::internal::CaptureStderr();
    press_connect(app_);  // fails: no such port
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(app_.link.reconnect_at.has_value());
}

TEST_F(ConnectionTest, MisspelledPortStaysOfflineWithTheSerialError) {
    app_.desktop.show[idx(WindowId::Config)] = true;
    ::testing::internal::CaptureStderr();
    press_connect(app_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Erreur : Erreur d'ouverture: ", 0), 0u) << err;
    // The message must be longer than the bare prefix plus the newline, so the system's error text
    // after the colon is not empty.
    EXPECT_GT(err.size(), std::string("Erreur : Erreur d'ouverture: \n").size()) << "the serial error follows";
    EXPECT_FALSE(app_.link.connected);
    EXPECT_FALSE(app_.link.command_tx.has_value());
    // The Config window was shown beforehand and must stay shown after the failed connection.
    EXPECT_TRUE(app_.shown(WindowId::Config)) << "nothing else changes";
    EXPECT_EQ(link_status(app_).text.rfind("OFFLINE (", 0), 0u);
    // The connect button saves all settings even when the port is wrong.
    EXPECT_EQ(load_settings(app_.database_path()).at("port_name"), app_.config.port_name);
}

TEST_F(ConnectionTest, PowerOnWithoutPortReportsAndDoesNotConnect) {
    ::testing::internal::CaptureStderr();
    press_power_on(app_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Erreur : Erreur d'ouverture: ", 0), 0u) << err;
    EXPECT_FALSE(app_.link.connected);
}

// Here the link exists but radio_alive is false. Power on reuses the link, queues only SetPower
// on, and sets the reconnection budget to 2.
TEST_F(ConnectionTest, PowerButtonsQueueTheirCommands) {
    auto rx = fake_link();
    app_.link.radio_alive = false;
    press_power_on(app_);  // connected, radio silent
    EXPECT_EQ(app_.link.reconnect_budget, 2u);
    EXPECT_EQ(drain(rx), (std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetPower, true)}));

    app_.link.radio_alive = true;
    const auto start = std::chrono::steady_clock::now();
    press_power_off(app_);
    // The 380 ms floor matches a 300 ms wait after SetPower off plus the 80 ms pause that
    // disconnect needs, as in the first test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms + 80ms);
    EXPECT_EQ(drain(rx), (std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetPower, false),
                                                    RadioCommand::plain(CommandKind::Stop)}));
    EXPECT_FALSE(app_.link.connected);
}

// Three states are checked: offline in light grey, linked with a silent radio in orange, and a
// live radio in green with the model, port and baud rate.
TEST_F(ConnectionTest, StatusTextsAndColours) {
    app_.config.port_name = "/dev/ttyUSB0";
    // Translations are put straight into the translator, so the texts do not depend on any
    // language file.
    app_.translator.active_language = "fr";
    app_.translator.translations["fr"]["status_disconnected"] = "Déconnecté";
    app_.translator.translations["fr"]["status_connected"] = "Connecté";
    LinkStatusView s = link_status(app_);
    EXPECT_EQ(s.text, "OFFLINE (Déconnecté /dev/ttyUSB0)");
    EXPECT_EQ(s.color, IM_COL32(220, 220, 220, 255));
    EXPECT_FALSE(s.lamp_green);

    app_.link.connected = true;
    s = link_status(app_);
    EXPECT_EQ(s.text, "ONLINE (/dev/ttyUSB0 Connecté - Radio OFF)");
    EXPECT_EQ(s.color, IM_COL32(255, 145, 0, 255));
    EXPECT_FALSE(s.lamp_green);

    app_.link.radio_alive = true;
    app_.config.selected_radio = RadioModel::Ic7100;
    app_.config.baud_rate = 19200;
    s = link_status(app_);
    EXPECT_EQ(s.text, "ONLINE (Icom IC-7100 : /dev/ttyUSB0 @ 19200 bauds)");
    EXPECT_EQ(s.color, IM_COL32(0, 255, 0, 255));
    EXPECT_TRUE(s.lamp_green);
}

TEST_F(ConnectionTest, PanicRescuesTheLayoutAndSavesIt) {
    // Every geometry is set to junk values, marked as applied, and every window is hidden, so each
    // reset that follows is visible.
    for (auto& g : app_.desktop.geometry) g = {1, 2, 3, 4};
    app_.desktop.geometry_applied.fill(true);
    app_.desktop.show.fill(false);
    press_panic(app_);  // while disconnected
    for (WindowId w : {WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Scope, WindowId::Keyer,
                       WindowId::Clock, WindowId::Menu, WindowId::MemManager})
        EXPECT_TRUE(app_.shown(w)) << floating_window(w).id;
    for (WindowId w : {WindowId::Config, WindowId::Wiki, WindowId::Csv, WindowId::Gains})
        EXPECT_FALSE(app_.shown(w)) << floating_window(w).id;
    EXPECT_TRUE(app_.keyer.open);
    // Only width and y are compared against each window's default geometry. The applied flag must
    // be cleared so the host is given the geometry again.
    for (WindowId w : kGeometryOrder) {
        const WindowGeometry& d = floating_window(w).default_geometry;
        EXPECT_EQ(app_.desktop.geometry[idx(w)].width, d.width) << floating_window(w).id;
        EXPECT_EQ(app_.desktop.geometry[idx(w)].y, d.y) << floating_window(w).id;
        EXPECT_FALSE(app_.desktop.geometry_applied[idx(w)]) << floating_window(w).id;
    }
    // The next frame hands the host the rescued place and size.
    const NativeWindowOptions o = window_options(app_, WindowId::Scope);
    ASSERT_TRUE(o.position.has_value());
    EXPECT_EQ(o.position->y, 550);

    // The settings are read back from the database, which shows that press_panic also stored the
    // rescued layout and visibility.
    const SettingsMap saved = load_settings(app_.database_path());
    EXPECT_EQ(saved.at("scope_window_y"), "550");
    EXPECT_EQ(saved.at("show_keyer_window"), "1");
    EXPECT_EQ(saved.at("show_menu_window"), "1");
}

}  // namespace
}  // namespace velmora
