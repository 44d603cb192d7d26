// The interface's side of the network radio server: the snapshot it
// publishes, the sets carried out through radio control (the commands the
// link gets, in order), and the server started, restarted and stopped as its
// settings say.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/control/rigctl_service.hpp"
#include "gui/view/frame_cycle.hpp"
#include "platform/net.hpp"
#include "support/temp_dir.hpp"
#include "util/channel.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct RigctlService : ::testing::Test {
    velmora::testing::TempDir dir;
    AppState app;
    Receiver<RadioCommand> commands;

    RigctlService() {
        app.data_dir = dir.path();
        init_database(app.database_path());
        auto [tx, rx] = make_channel<RadioCommand>();
        app.link.command_tx = std::move(tx);
        commands = std::move(rx);
        app.link.connected = true;
        app.link.radio_alive = true;
        app.radio.vfo.a = {14'074'000, Mode::Usb, 1, false};
        app.radio.vfo.b = {7'040'000, Mode::Cw, 2, false};
        app.radio.radio_frequency = {app.radio.vfo.a.frequency, app.radio.vfo.b.frequency};  // settled
    }
    ~RigctlService() override { stop_rigctl(app); }

    std::vector<RadioCommand> sent() {
        std::vector<RadioCommand> out;
        while (auto c = commands.try_recv()) out.push_back(*c);
        return out;
    }

    RigRequest parsed(std::string_view line) {
        const RigReply r = dispatch_line(line, rig_snapshot(app));
        EXPECT_TRUE(r.request) << line << ": " << r.text;
        return r.request.value_or(RigRequest{});
    }
    int apply(std::string_view line) { return apply_rig_request(app, parsed(line)); }
};

TEST_F(RigctlService, SnapshotIsWhatTheWindowsShow) {
    app.radio.split_active = true;
    app.radio.transmitting = true;
    app.radio.rf_power = 77;
    app.radio.s_meter = 120;
    app.radio.tuner = true;
    app.config.selected_radio = RadioModel::Ic705;
    const RigSnapshot s = rig_snapshot(app);
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.model, RadioModel::Ic705);
    EXPECT_EQ(s.vfo, app.radio.vfo);
    EXPECT_TRUE(s.split);
    EXPECT_TRUE(s.transmitting);
    EXPECT_EQ(s.levels[static_cast<size_t>(RigLevel::RfPower)], 77);
    EXPECT_EQ(s.levels[static_cast<size_t>(RigLevel::Strength)], 120);
    EXPECT_TRUE(s.funcs[static_cast<size_t>(RigFunc::Tuner)]);
    app.link.radio_alive = false;  // a link whose radio has not answered yet
    EXPECT_FALSE(rig_snapshot(app).connected);
}

TEST_F(RigctlService, FrequencyOfTheSelectedVfoGoesOutWithTheCoalescedSending) {
    EXPECT_EQ(apply("F 7074000"), rig_error::kOk);
    EXPECT_EQ(app.radio.vfo.a.frequency, 7'074'000u);
    EXPECT_TRUE(sent().empty());
    flush_frequency(app, Clock::now() + 1s);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::set_frequency(7'074'000)});
}

// The other VFO is set with the radio's own unselected-VFO commands: the
// radio's selection never moves (a flip retunes the receiver for a moment).
TEST_F(RigctlService, TheOtherVfoIsSetWithoutMovingTheSelection) {
    using K = CommandKind;
    EXPECT_EQ(apply("I 7041500"), rig_error::kOk);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::with_value(K::SetUnselectedFrequency, 7'041'500)});
    EXPECT_EQ(app.radio.vfo.b.frequency, 7'041'500u);
    EXPECT_EQ(app.radio.vfo.a.frequency, 14'074'000u);
    EXPECT_EQ(app.radio.vfo.active, Vfo::A);
    // Nothing left for the coalesced sending: VFO A's frequency did not move.
    flush_frequency(app, Clock::now() + 1s);
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(apply("X PKTLSB 1800"), rig_error::kOk);
    RadioCommand mode = RadioCommand::set_mode(Mode::Lsb, 3);
    mode.kind = K::SetUnselectedMode;
    mode.on = true;
    EXPECT_EQ(sent(), std::vector<RadioCommand>{mode});
    EXPECT_EQ(app.radio.vfo.b, (VfoSettings{7'041'500, Mode::Lsb, 3, true}));
    EXPECT_EQ(app.radio.vfo.a, (VfoSettings{14'074'000, Mode::Usb, 1, false}));

    // What the VFO already has is not sent again (programs repeat their sets).
    EXPECT_EQ(apply("X PKTLSB 0"), rig_error::kOk);
    EXPECT_EQ(apply("I 7041500"), rig_error::kOk);
    EXPECT_EQ(apply("F 14074000"), rig_error::kOk);
    EXPECT_TRUE(sent().empty());
}

// The IC-7100 has no unselected-VFO commands: its other VFO is selected for
// the change, and the selected VFO's mode is stated again for the link.
TEST_F(RigctlService, OnTheIc7100TheOtherVfoIsSelectedForTheChangeAndBack) {
    app.config.selected_radio = RadioModel::Ic7100;
    EXPECT_EQ(apply("I 7041500"), rig_error::kOk);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::select_vfo(Vfo::B), RadioCommand::set_frequency(7'041'500),
                                                 RadioCommand::select_vfo(Vfo::A)}));
    EXPECT_EQ(apply("X PKTLSB 1800"), rig_error::kOk);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{
                          RadioCommand::select_vfo(Vfo::B), RadioCommand::set_mode(Mode::Lsb, 3),
                          RadioCommand::with_flag(CommandKind::SetDataMode, true), RadioCommand::select_vfo(Vfo::A),
                          RadioCommand::set_mode(Mode::Usb, 1), RadioCommand::with_flag(CommandKind::SetDataMode, false)}));
    EXPECT_EQ(app.radio.vfo.active, Vfo::A);
}

// A client selects VFO B, sets it and selects A back, faster than a frame:
// whatever X is (new, VFO A's frequency, VFO B's own), VFO B ends on X on the
// radio, and only what changes is sent.
TEST_F(RigctlService, VfoBSetBetweenTwoSelectionsReachesTheRadio) {
    struct Case {
        const char* name;
        uint64_t x;
        bool b_changes;
    };
    const uint64_t a = 14'074'000, b = 7'040'000;
    for (const Case& c : {Case{"new", 14'076'000, true}, Case{"VFO A's", a, true}, Case{"VFO B's", b, false}}) {
        app.radio.vfo.a.frequency = a;
        app.radio.vfo.b.frequency = b;
        app.radio.vfo.active = Vfo::A;
        app.radio.radio_frequency = {a, b};
        const std::string f = "F " + std::to_string(c.x);
        EXPECT_EQ(apply("V VFOB"), rig_error::kOk) << c.name;
        EXPECT_EQ(apply(f), rig_error::kOk) << c.name;
        EXPECT_EQ(apply("V VFOA"), rig_error::kOk) << c.name;
        flush_frequency(app, Clock::now() + 1s);
        std::vector<RadioCommand> expected{RadioCommand::select_vfo(Vfo::B)};
        if (c.b_changes) expected.push_back(RadioCommand::set_frequency(c.x));
        expected.push_back(RadioCommand::select_vfo(Vfo::A));
        EXPECT_EQ(sent(), expected) << c.name;
        EXPECT_EQ(app.radio.vfo.b.frequency, c.x) << c.name;
        EXPECT_EQ(app.radio.radio_frequency_of(Vfo::B), c.x) << c.name;
        EXPECT_EQ(app.radio.vfo.a.frequency, a) << c.name;
    }
    // After a set the radio never carried out (the link's queue was lost),
    // the same set again is not taken as done.
    app.radio.vfo.b.frequency = 14'076'000;
    app.radio.radio_frequency = {a, 7'030'000};
    EXPECT_EQ(apply("I 14076000"), rig_error::kOk);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::with_value(CommandKind::SetUnselectedFrequency, 14'076'000)});
}

TEST_F(RigctlService, ModeOfTheSelectedVfoWithDataAndFilter) {
    EXPECT_EQ(apply("M PKTUSB 2400"), rig_error::kOk);
    EXPECT_EQ(app.radio.vfo.a, (VfoSettings{14'074'000, Mode::Usb, 2, true}));
    const std::vector<RadioCommand> c = sent();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], RadioCommand::set_mode(Mode::Usb, 2));
    EXPECT_EQ(c.back(), RadioCommand::with_flag(CommandKind::SetDataMode, true));
    // No width: the filter stays.
    EXPECT_EQ(apply("M LSB 0"), rig_error::kOk);
    EXPECT_EQ(app.radio.vfo.a, (VfoSettings{14'074'000, Mode::Lsb, 2, false}));
}

TEST_F(RigctlService, VfoSplitPttLevelsAndSwitches) {
    EXPECT_EQ(apply("V VFOB"), rig_error::kOk);
    EXPECT_EQ(app.radio.vfo.active, Vfo::B);
    EXPECT_EQ(apply("V VFOA"), rig_error::kOk);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::select_vfo(Vfo::B), RadioCommand::select_vfo(Vfo::A)}));

    EXPECT_EQ(apply("S 1 VFOB"), rig_error::kOk);
    EXPECT_TRUE(app.radio.split_active);
    EXPECT_EQ(rig_snapshot(app).split_tx, Vfo::B);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetSplit, true)});
    EXPECT_EQ(apply("S 1 VFOB"), rig_error::kOk);  // already on: nothing to send
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(apply("T 1"), rig_error::kOk);
    EXPECT_TRUE(app.radio.transmitting);
    EXPECT_EQ(apply("T 0"), rig_error::kOk);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetPtt, true),
                                                 RadioCommand::with_flag(CommandKind::SetPtt, false)}));

    EXPECT_EQ(apply("L MICGAIN 0.5"), rig_error::kOk);
    EXPECT_EQ(app.radio.mic_gain, 128);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::with_value(CommandKind::SetMicGain, 128)});
    EXPECT_EQ(load_settings(app.database_path()).at("mic_gain"), "128");  // kept as the slider keeps it

    EXPECT_EQ(apply("U NR 1"), rig_error::kOk);
    EXPECT_TRUE(app.radio.noise_reduction);
    EXPECT_EQ(apply("U NR 1"), rig_error::kOk);
    EXPECT_EQ(sent(), std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetNoiseReduction, true)});
}

TEST_F(RigctlService, RefusedWhenTheRadioIsGoneOrTheValueNoLongerFits) {
    const RigRequest f = parsed("F 50313000");
    const RigRequest ptt = parsed("T 1");
    // The model changed between the question and its turn: out of range.
    app.config.selected_radio = RadioModel::Ic7300;
    RigRequest high = f;
    high.hz = 144'000'000;
    EXPECT_EQ(apply_rig_request(app, high), rig_error::kInvalid);
    // The link went meanwhile.
    app.link.radio_alive = false;
    EXPECT_EQ(apply_rig_request(app, f), rig_error::kIo);
    EXPECT_EQ(apply_rig_request(app, ptt), rig_error::kIo);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_TRUE(sent().empty());
}

// Sends a whole line on the client's socket (small: it goes at once).
bool send_line(const platform::Socket& s, const std::string& line) {
    const std::string text = line + "\n";
    const platform::SocketTransfer t = platform::send_some(s, text);
    return t.status == platform::SocketIo::Done && t.bytes == text.size();
}

// Waits up to `timeout` for bytes (or the end) on the client's socket.
void wait_for_bytes(const platform::Socket& s, std::chrono::milliseconds timeout) {
    static const auto wake = platform::SocketWake::create();
    if (!wake.is_ok()) return;
    platform::SocketPoll poll;
    poll.add(s, {.read = true});
    poll.wait(wake.value(), timeout);
}

// What the socket holds now appended to `got`; false at the end or on a
// failure.
bool receive_into(const platform::Socket& s, std::string& got) {
    char b[512];
    const platform::SocketTransfer t = platform::receive_some(s, b);
    if (t.status == platform::SocketIo::Done) got.append(b, t.bytes);
    return t.status == platform::SocketIo::Done || t.status == platform::SocketIo::WouldBlock;
}

// A client of the server, read with a deadline.
std::string ask(const platform::Socket& fd, const std::string& line, AppState& app) {
    if (!send_line(fd, line)) return "<send failed>";
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (got.empty() || got.back() != '\n') {
        if (std::chrono::steady_clock::now() > end) return got + "<timeout>";
        // The frames' inbox step, as the program runs it.
        app.inbox->drain(app);
        serve_rigctl(app);
        wait_for_bytes(fd, 5ms);
        if (!receive_into(fd, got)) return got + "<closed>";
    }
    return got;
}

platform::Socket connect_to(uint16_t port) {
    auto s = platform::connect_tcp(0x7F000001, port);
    if (!s.is_ok()) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << s.error();
        return {};
    }
    return std::move(s.value());
}

TEST_F(RigctlService, ASetThroughTheServerIsAnsweredOnceAppliedAndReadBack) {
    app.rigctl.settings = {true, "127.0.0.1", 0};
    enable_rigctl(app);
    ASSERT_TRUE(app.rigctl.server) << app.rigctl.error;
    const platform::Socket fd = connect_to(app.rigctl.server->port());
    ASSERT_TRUE(fd);
    EXPECT_EQ(ask(fd, "f", app), "14074000\n");
    EXPECT_EQ(ask(fd, "F 10136000", app), "RPRT 0\n");
    EXPECT_EQ(app.radio.vfo.a.frequency, 10'136'000u);
    EXPECT_EQ(ask(fd, "f", app), "10136000\n");
    // A change made at the window is read at once too.
    app.radio.vfo.a.mode = Mode::Am;
    serve_rigctl(app);
    EXPECT_EQ(ask(fd, "m", app), "AM\n9000\n");
}

// Readings the host takes in between frames (a meter with its window closed
// draws nothing, so no frame follows) are what clients read.
TEST_F(RigctlService, ReadingsTakenInBetweenFramesAreServed) {
    app.rigctl.settings = {true, "127.0.0.1", 0};
    enable_rigctl(app);
    ASSERT_TRUE(app.rigctl.server) << app.rigctl.error;
    auto [events, events_rx] = make_channel<RadioEvent>();
    app.link.event_rx = std::move(events_rx);
    app.radio.last_local_change = {};  // no change of ours holds the readings back
    const platform::Socket fd = connect_to(app.rigctl.server->port());
    ASSERT_TRUE(fd);
    // Only the between-frames intake runs: no inbox, no frame.
    const auto read_back = [&](const std::string& line) {
        if (!send_line(fd, line)) return std::string("<send failed>");
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::count(got.begin(), got.end(), '\n') < 1 && std::chrono::steady_clock::now() < end) {
            wait_for_bytes(fd, 50ms);
            if (!receive_into(fd, got)) break;
        }
        return got;
    };
    ASSERT_TRUE(events.send(RadioEvent::with_value(EventKind::Frequency, 14'200'000)));
    ASSERT_TRUE(events.send(RadioEvent::with_flag(EventKind::Transmitting, true)));
    take_in_link_events(app);
    EXPECT_EQ(read_back("f"), "14200000\n");
    EXPECT_EQ(read_back("t"), "1\n");
}

TEST_F(RigctlService, ServerFollowsItsSettings) {
    // Not before the program allows it: frames in tests leave ports alone.
    serve_rigctl(app);
    EXPECT_FALSE(app.rigctl.server);

    app.rigctl.settings = {true, "127.0.0.1", 0};
    enable_rigctl(app);
    ASSERT_TRUE(app.rigctl.server);
    const RigServer* first = app.rigctl.server.get();
    serve_rigctl(app);
    EXPECT_EQ(app.rigctl.server.get(), first) << "unchanged settings keep the server";

    // A port taken by another server: one error, kept, not retried each frame.
    RigServerOptions busy;
    busy.port = 0;
    auto holder = RigServer::start(busy, {});
    ASSERT_TRUE(holder);
    app.rigctl.settings.port = (*holder)->port();
    serve_rigctl(app);
    EXPECT_FALSE(app.rigctl.server);
    EXPECT_NE(app.rigctl.error.find(std::to_string((*holder)->port())), std::string::npos) << app.rigctl.error;
    serve_rigctl(app);
    EXPECT_FALSE(app.rigctl.server);

    app.rigctl.settings.port = 0;
    serve_rigctl(app);
    ASSERT_TRUE(app.rigctl.server);
    EXPECT_TRUE(app.rigctl.error.empty());

    app.rigctl.settings.enabled = false;
    serve_rigctl(app);
    EXPECT_FALSE(app.rigctl.server);
    EXPECT_TRUE(app.rigctl.error.empty());
}

}  // namespace
}  // namespace velmora
