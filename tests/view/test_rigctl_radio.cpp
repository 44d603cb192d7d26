// Station software through the network radio server: Hamlib's own client
// (rigctl -m 2, the "NET rigctl" radio) against the server, the interface's
// side applying its sets, and the simulated radio behind the link. What the
// client reads must be what the interface shows, and what it sets must reach
// the radio.
//
// The interface side runs the frame cycle's link and inbox steps in a loop,
// as the program's frames do. Skipped where rigctl is not installed
// (package libhamlib-utils).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/control/rigctl_service.hpp"
#include "gui/view/connection.hpp"
#include "radiosim/simulator.hpp"
#include "support/civ_station.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace velmora {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string find_rigctl() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / "rigctl").c_str(), X_OK) == 0) return (fs::path(dir) / "rigctl");
    return {};
}

struct RigctlRun {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string errors;              // standard error, for failure messages

    std::string all() const {
        std::string s;
        for (const auto& l : lines) s += l + " | ";
        return s + errors;
    }
};

// Runs rigctl with `args`, both outputs captured, for at most `limit`.
RigctlRun run_rigctl(const std::string& rigctl, const std::vector<std::string>& args,
                     std::chrono::milliseconds limit = 30s) {
    RigctlRun r;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    if (::pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> argv_s{rigctl};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, rigctl.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return r;
    }
    std::string text;
    const auto end = SteadyClock::now() + limit;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);  // our own child, by its id
            break;
        }
        pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        if (p[0].revents) {
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) out_open = false;
            else text.append(buf, static_cast<size_t>(n));
        }
        if (p[1].revents) {
            const ssize_t n = ::read(err[0], buf, sizeof buf);
            if (n <= 0) err_open = false;
            else r.errors.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) r.lines.push_back(line);
    return r;
}

// A plain client of the server: one command line at a time, its answer lines.
class PollingClient {
public:
    explicit PollingClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~PollingClient() { ::close(fd_); }
    // The next `n` answer lines to `line`; fewer if the server is silent for 2 s.
    std::vector<std::string> ask(const std::string& line, size_t n) {
        const std::string text = line + "\n";
        if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return {};
        std::vector<std::string> out;
        while (out.size() < n) {
            const size_t e = buffer_.find('\n');
            if (e != std::string::npos) {
                out.push_back(buffer_.substr(0, e));
                buffer_.erase(0, e + 1);
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            char b[1024];
            const ssize_t got = ::recv(fd_, b, sizeof b, 0);
            if (got <= 0) break;
            buffer_.append(b, static_cast<size_t>(got));
        }
        return out;
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string buffer_;
};

class RigctlRadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigctl_ = find_rigctl();
        if (rigctl_.empty()) GTEST_SKIP() << "rigctl (libhamlib-utils) is not installed";
        app_.data_dir = dir_.path();
        init_database(app_.database_path());
        app_.rigctl.settings = {true, "127.0.0.1", 0};  // any free port
        enable_rigctl(app_);
        ASSERT_TRUE(app_.rigctl.server) << app_.rigctl.error;
        port_ = app_.rigctl.server->port();
    }
    void TearDown() override {
        stop_rigctl(app_);
        if (app_.link.connected) disconnect(app_);
        if (sim_) sim_->stop();
    }

    void connect_radio() {
        radiosim::SimConfig config;
        config.model = "IC-7300";
        config.link_path = (dir_ / "ic7300").string();
        sim_ = std::make_unique<radiosim::RadioSimulator>(config);
        const Status started = sim_->start();
        ASSERT_TRUE(started.is_ok()) << started.error();
        app_.config.port_name = config.link_path;
        press_connect(app_);
        ASSERT_TRUE(app_.link.connected);
        ASSERT_TRUE(frames_until([&] { return app_.link.radio_alive; }, 10s)) << "the radio never answered";
        // The state push of the first contact has reached the radio.
        ASSERT_TRUE(frames_until([&] { return sim_->state().current().hz == app_.radio.vfo.selected().frequency; }, 5s));
    }

    // The frame cycle's steps that concern the link and the server.
    void frame() {
        flush_frequency(app_);
        poll_reconnect(app_);
        const DrainResult drained = drain_events(app_);
        if (drained.link_error) handle_link_error(app_, *drained.link_error);
        app_.inbox->drain(app_);
        serve_rigctl(app_);
    }

    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = SteadyClock::now() + timeout;
        while (SteadyClock::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // rigctl -m 2 against the server with `commands`, frames running meanwhile.
    RigctlRun rigctl(const std::vector<std::string>& commands) {
        std::vector<std::string> args{"-m", "2", "-r", "127.0.0.1:" + std::to_string(port_)};
        args.insert(args.end(), commands.begin(), commands.end());
        std::atomic<bool> done = false;
        RigctlRun result;
        std::thread client([&] {
            result = run_rigctl(rigctl_, args);
            done = true;
        });
        frames_until([&] { return done.load(); }, 40s);
        client.join();
        return result;
    }

    // `job` on a thread of its own, frames running meanwhile (at most 20 s).
    void while_frames(const std::function<void()>& job) {
        std::atomic<bool> done = false;
        std::thread worker([&] {
            job();
            done = true;
        });
        frames_until([&] { return done.load(); }, 20s);
        worker.join();
    }

    // `lines` to the server through `client`: each line as soon as the one
    // before is answered, or all in one write. The answer lines, one a line.
    std::vector<std::string> exchange(PollingClient& client, const std::vector<std::string>& lines, bool one_write) {
        std::vector<std::string> answers;
        while_frames([&] {
            if (one_write) {
                std::string text;
                for (const auto& l : lines) text += (text.empty() ? "" : "\n") + l;
                answers = client.ask(text, lines.size());
                return;
            }
            for (const auto& l : lines) {
                const auto a = client.ask(l, 1);
                answers.insert(answers.end(), a.begin(), a.end());
            }
        });
        return answers;
    }

    // The radio settles on what was sent: the link's commands take a moment.
    bool radio_until(const std::function<bool(const radiosim::RadioState&)>& done) {
        return frames_until([&] { return done(sim_->state()); }, 5s);
    }

    // After the earlier set of a VFO B case: the radio holds a on VFO A and b
    // on VFO B with VFO A selected; a set through the unselected-VFO command
    // (not one write of the three lines) never selected VFO B on the way.
    void expect_vfo_b_reset(uint64_t a, uint64_t b, bool one_write) {
        ASSERT_TRUE(radio_until([&](const radiosim::RadioState& s) {
            return s.vfo[1].hz == b && s.vfo[0].hz == a && s.selected == 0;
        })) << sim_->state_json();
        if (one_write) return;
        for (const auto& f : sim_->received())
            EXPECT_FALSE(f.bytes.size() == 7 && f.bytes[4] == 0x07 && f.bytes[5] == 0x01) << "VFO B was selected";
    }

    std::string rigctl_;
    uint16_t port_ = 0;
    AppState app_;
    std::unique_ptr<radiosim::RadioSimulator> sim_;
    velmora::testing::TempDir dir_;
};

TEST_F(RigctlRadioTest, EveryCommandAgainstTheRadio) {
    connect_radio();
    const auto r = rigctl({"F", "7074000", "f", "M", "PKTUSB", "2400", "m", "t", "s", "i", "x", "v"});
    EXPECT_EQ(r.status, 0) << r.all();
    const std::vector<std::string> want{"7074000", "PKTUSB", "2400", "0", "0", "VFOA", "14074000", "USB", "3000",
                                        "VFOA"};
    EXPECT_EQ(r.lines, want) << r.all();
    EXPECT_TRUE(radio_until([](const radiosim::RadioState& s) {
        return s.current().hz == 7'074'000 && s.current().mode == radiosim::kModeUsb && s.current().data &&
               s.current().filter == 2;
    })) << sim_->state_json();

    // Levels and switches: set, read back, and on the radio.
    const auto levels = rigctl({"L", "AF", "0.25", "l", "AF", "L", "RFPOWER", "0.5", "l", "RFPOWER", "U", "NB", "1",
                                "u", "NB", "U", "NR", "1", "u", "NR", "l", "STRENGTH", "l", "SWR"});
    EXPECT_EQ(levels.status, 0) << levels.all();
    ASSERT_EQ(levels.lines.size(), 6u) << levels.all();
    EXPECT_EQ(levels.lines[0], "0.250980");  // 64 / 255
    EXPECT_EQ(levels.lines[1], "0.501961");  // 128 / 255
    EXPECT_EQ(levels.lines[2], "1");
    EXPECT_EQ(levels.lines[3], "1");
    EXPECT_TRUE(radio_until([](const radiosim::RadioState& s) {
        return s.levels[0] == 64 && s.levels[4] == 128 && s.noise_blanker && s.noise_reduction;
    })) << sim_->state_json();

    // Transmit and back.
    const auto ptt = rigctl({"T", "1", "t"});
    EXPECT_EQ(ptt.lines, std::vector<std::string>{"1"}) << ptt.all();
    EXPECT_TRUE(radio_until([](const radiosim::RadioState& s) { return s.transmitting; }));
    const auto rx = rigctl({"T", "0", "t"});
    EXPECT_EQ(rx.lines, std::vector<std::string>{"0"}) << rx.all();
    EXPECT_TRUE(radio_until([](const radiosim::RadioState& s) { return !s.transmitting; }));

    // Selecting VFO B and back.
    const auto vfo = rigctl({"V", "VFOB", "v", "V", "VFOA", "v"});
    EXPECT_EQ(vfo.lines, (std::vector<std::string>{"VFOB", "VFOA"})) << vfo.all();
    EXPECT_TRUE(radio_until([](const radiosim::RadioState& s) { return s.selected == 0; }));
}

TEST_F(RigctlRadioTest, SplitOnVfoBLeavesVfoAUntouched) {
    connect_radio();
    ASSERT_TRUE(rigctl({"F", "14074000", "M", "PKTUSB", "0"}).status == 0);
    ASSERT_TRUE(radio_until([](const radiosim::RadioState& s) { return s.vfo[0].data; }));
    const auto r = rigctl({"S", "1", "VFOB", "I", "14076500", "X", "CW", "500", "s", "i", "x", "f", "m"});
    EXPECT_EQ(r.status, 0) << r.all();
    const std::vector<std::string> want{"1", "VFOB", "14076500", "CW", "500", "14074000", "PKTUSB", "3000"};
    EXPECT_EQ(r.lines, want) << r.all();
    EXPECT_TRUE(radio_until([](const radiosim::RadioState& s) {
        return s.split && s.vfo[1].hz == 14'076'500 && s.vfo[1].mode == radiosim::kModeCw && s.vfo[1].filter == 2 &&
               s.selected == 0;
    })) << sim_->state_json();
    const auto s = sim_->state();
    EXPECT_EQ(s.vfo[0].hz, 14'074'000u);
    EXPECT_EQ(s.vfo[0].mode, radiosim::kModeUsb);
    EXPECT_TRUE(s.vfo[0].data);
    EXPECT_EQ(app_.radio.vfo.a.frequency, 14'074'000u);
    EXPECT_EQ(app_.radio.vfo.active, Vfo::A);
}

TEST_F(RigctlRadioTest, TwoClientsOnePollingOneSetting) {
    connect_radio();
    std::atomic<bool> stop = false;
    std::atomic<int> polls = 0;
    std::atomic<int> bad = 0;
    std::string last_bad;
    std::thread poller([&] {
        PollingClient c(port_);
        if (!c.ok()) {
            ++bad;
            return;
        }
        while (!stop) {
            const auto f = c.ask("f", 1);
            const auto m = c.ask("m", 2);
            const auto t = c.ask("t", 1);
            const auto s = c.ask("s", 2);
            const bool good = f.size() == 1 && !f[0].empty() && f[0].find_first_not_of("0123456789") == std::string::npos &&
                              m.size() == 2 && t.size() == 1 && s.size() == 2;
            if (!good) {
                ++bad;
                last_bad = f.empty() ? "(nothing)" : f[0];
            }
            ++polls;
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto r = rigctl({"F", "7074000", "f", "F", "10136000", "f", "M", "USB", "0", "m", "F", "14074000", "f"});
    stop = true;
    // Keep the frames going until the poller has left.
    std::atomic<bool> joined = false;
    std::thread joiner([&] {
        poller.join();
        joined = true;
    });
    frames_until([&] { return joined.load(); }, 5s);
    joiner.join();
    EXPECT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(r.lines, (std::vector<std::string>{"7074000", "10136000", "USB", "3000", "14074000"})) << r.all();
    EXPECT_GT(polls.load(), 0);
    EXPECT_EQ(bad.load(), 0) << last_bad;
}

// Loggers and digital-mode programs set VFO B by selecting it, setting the
// frequency and selecting A again, with no pause between the lines (or all
// three in one write). Every line was acknowledged while the radio kept its
// old VFO B: the frequency waited for the coalesced sending, which by then
// followed VFO A again.
TEST_F(RigctlRadioTest, VfoBSetBetweenTwoSelectionsReachesTheRadio) {
    constexpr uint64_t kA = 14'074'000, kB = 7'040'000;
    app_.radio.vfo.b.frequency = kB;  // the state push gives the radio two different VFOs
    connect_radio();
    ASSERT_TRUE(radio_until([&](const radiosim::RadioState& s) {
        return s.vfo[0].hz == kA && s.vfo[1].hz == kB && s.selected == 0;
    })) << sim_->state_json();
    PollingClient client(port_);
    ASSERT_TRUE(client.ok());

    const auto triple = [](uint64_t hz) {
        return std::vector<std::string>{"V VFOB", "F " + std::to_string(hz), "V VFOA"};
    };
    // Before each case VFO B is set to kB: with "I" (the unselected VFO, no
    // selection) before the lines sent one by one, with the same three lines
    // before the single writes.
    for (const auto& c : testing::vfo_b_cases(kA, kB, 7'041'500)) {
        SCOPED_TRACE(std::string(c.name) + (c.one_write ? ", one write" : ", line by line"));
        sim_->clear_received();
        const auto earlier = c.one_write ? exchange(client, triple(kB), true) : exchange(client, {"I 7040000"}, false);
        EXPECT_EQ(earlier, std::vector<std::string>(c.one_write ? 3 : 1, "RPRT 0"));
        // The IC-7300 sets its unselected VFO directly (25 01).
        expect_vfo_b_reset(kA, kB, c.one_write);
        if (HasFatalFailure()) return;

        const auto answers = exchange(client, triple(c.x), c.one_write);
        EXPECT_EQ(answers, std::vector<std::string>(3, "RPRT 0"));
        EXPECT_TRUE(radio_until([&](const radiosim::RadioState& s) {
            return s.vfo[1].hz == c.x && s.vfo[0].hz == kA && s.selected == 0;
        })) << sim_->state_json();
        EXPECT_EQ(app_.radio.vfo.b.frequency, c.x);
        EXPECT_EQ(app_.radio.vfo.a.frequency, kA);
        EXPECT_EQ(app_.radio.vfo.active, Vfo::A);
    }
}

// The same program on the virtual serial port while the interface runs: the
// bridge's sets reach the radio, and the interface, told of each command
// carried out, sends nothing that undoes them.
TEST_F(RigctlRadioTest, VfoBSetBetweenTwoSelectionsOnTheVirtualPortReachesTheRadio) {
    if (::access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
    testing::SocatPair pair(dir_ / "proxy", dir_ / "station");
    ASSERT_TRUE(pair.ready());
    app_.config.proxy_port_name = (dir_ / "proxy").string();
    constexpr uint64_t kA = 14'074'000, kB = 7'040'000;
    app_.radio.vfo.b.frequency = kB;
    connect_radio();
    ASSERT_TRUE(radio_until([&](const radiosim::RadioState& s) {
        return s.vfo[0].hz == kA && s.vfo[1].hz == kB && s.selected == 0;
    })) << sim_->state_json();
    auto port = platform::open_serial_port((dir_ / "station").string(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    testing::CivStation station(std::move(port.value()), 0x94);

    const auto triple = [](uint64_t hz) {
        return std::vector<std::string>{"07 01", "05 " + testing::bcd_frequency(hz), "07 00"};
    };
    const auto exchange = [&](const std::vector<std::string>& bodies, bool one_write) {
        std::vector<std::string> replies;
        while_frames([&] { replies = station.exchange(bodies, one_write); });
        return replies;
    };
    // Before each case VFO B is set to kB: through 25 01 (the unselected VFO)
    // before the requests sent one by one, with the same three requests
    // before the single writes.
    for (const auto& c : testing::vfo_b_cases(kA, kB, 7'041'500)) {
        SCOPED_TRACE(std::string(c.name) + (c.one_write ? ", one write" : ", request by request"));
        sim_->clear_received();
        const auto earlier = c.one_write ? exchange(triple(kB), true) : exchange({"25 01 " + testing::bcd_frequency(kB)}, false);
        EXPECT_EQ(earlier, std::vector<std::string>(c.one_write ? 3 : 1, station.ok_reply()));
        // The IC-7300 sets its unselected VFO directly (25 01).
        expect_vfo_b_reset(kA, kB, c.one_write);
        if (HasFatalFailure()) return;

        const auto replies = exchange(triple(c.x), c.one_write);
        EXPECT_EQ(replies, std::vector<std::string>(3, station.ok_reply()));
        EXPECT_TRUE(radio_until([&](const radiosim::RadioState& s) {
            return s.vfo[1].hz == c.x && s.vfo[0].hz == kA && s.selected == 0;
        })) << sim_->state_json();
        // Frames on until the link has sent the radio something more (its
        // polls): nothing the interface sent meanwhile moved the VFOs back.
        sim_->clear_received();
        EXPECT_TRUE(frames_until([&] { return sim_->received().size() >= 3; }, 5s));
        EXPECT_EQ(app_.radio.vfo.a.frequency, kA);
        EXPECT_EQ(app_.radio.vfo.active, Vfo::A);
        const auto s = sim_->state();
        EXPECT_EQ(s.vfo[1].hz, c.x) << sim_->state_json();
        EXPECT_EQ(s.vfo[0].hz, kA) << sim_->state_json();
    }
}

TEST_F(RigctlRadioTest, WithoutRadioTheClientOpensAndReadsFailWithACommunicationError) {
    PollingClient c(port_);
    ASSERT_TRUE(c.ok());
    std::vector<std::string> f, set;
    std::thread asker([&] {
        f = c.ask("f", 1);
        set = c.ask("F 7074000", 1);
    });
    frames_until([&] { return !set.empty(); }, 5s);
    asker.join();
    EXPECT_EQ(f, std::vector<std::string>{"RPRT -6"});
    EXPECT_EQ(set, std::vector<std::string>{"RPRT -6"});

    // Hamlib's client opens (the handshake answers) and gets no value: it
    // takes the communication error for a link to retry, and says nothing.
    const auto r = rigctl({"f", "m"});
    EXPECT_EQ(r.status, 0) << r.all();
    EXPECT_TRUE(r.lines.empty()) << r.all();
}

}  // namespace
}  // namespace velmora
