// Real station software through the virtual CAT bridge: Hamlib's rigctl, set
// to the simulated radio's model, on one end of a socat pty pair; the bridge
// on the other end, started by Velmora's link, which holds the simulated
// radio's port. What rigctl sets must reach the radio, and come back to
// rigctl once the link has polled the radio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/cat_bridge.hpp"
#include "comm/link.hpp"
#include "radiosim/models.hpp"
#include "radiosim/simulator.hpp"
#include "support/civ_station.hpp"
#include "support/wait_until.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Threads of this process, to see a detached thread end.
size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

using testing::SocatPair;

struct RigctlRun {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string log;                 // everything, for failure messages

    // rigctl reports a failed command on standard output and still exits 0.
    bool has(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    bool ok() const { return status == 0 && !has("error") && !has("rejected") && !has("timed out"); }
};

struct ModelCase {
    RadioModel model;
    int hamlib_model;
    uint64_t hz;              // what rigctl sets
    const char* hamlib_mode;  // and the mode, as rigctl names it
    Mode mode;
    bool data;
};

const ModelCase kIc7300Case{RadioModel::Ic7300, 3073, 7'074'000, "PKTUSB", Mode::Usb, true};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << model_info(c.model).short_name; }

class BridgeWithRigctl : public ::testing::TestWithParam<ModelCase> {
protected:
    // Fixtures whose station software is the test itself need no rigctl.
    virtual bool needs_rigctl() const { return true; }

    void SetUp() override {
        if (needs_rigctl() && !on_path("rigctl")) GTEST_SKIP() << "rigctl (libhamlib-utils) is not installed";
        if (!on_path("socat")) GTEST_SKIP() << "socat is not installed";
        char pattern[] = "/tmp/velmora-bridge-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;

        const auto& info = model_info(GetParam().model);
        radiosim::SimConfig sim_config;
        sim_config.model = std::string(info.short_name);
        sim_config.link_path = (dir_ / "radio").string();
        sim_.emplace(sim_config);
        ASSERT_TRUE(sim_->start().is_ok());

        pair_.emplace(dir_ / "proxy", dir_ / "station");
        ASSERT_TRUE(pair_->ready());

        threads_before_link_ = thread_count();
        LinkConfig config;
        config.port_name = sim_config.link_path;
        config.model = GetParam().model;
        config.proxy_port_name = " " + (dir_ / "proxy").string() + " ";
        config.stop = stop_;
        config.start_bridge = start_cat_bridge;
        auto link = start_link(std::move(config));
        ASSERT_TRUE(link.is_ok()) << link.error();
        link_.emplace(std::move(link.value()));
        // The radio answers: the link is up.
        ASSERT_TRUE(wait_event([](const RadioEvent& e) { return e.kind != EventKind::LinkError; }, 3s));
        // The bridge answers only what the radio has reported: station
        // software opened this early would be refused frequency, mode, VFO
        // and split until the first reports are in.
        ASSERT_TRUE(wait_event([](const RadioEvent& e) { return e.kind == EventKind::Split; }, 5s));
        // Velmora's state push sets both VFOs at connection; the bridge
        // learns the unselected one from it.
        vfo_b_hz_ = GetParam().hz + 1'000;
        for (const auto& c : {RadioCommand::select_vfo(Vfo::B), RadioCommand::set_frequency(vfo_b_hz_),
                              RadioCommand::set_mode(Mode::Usb, 1), RadioCommand::with_flag(CommandKind::SetDataMode, false),
                              RadioCommand::select_vfo(Vfo::A)})
            link_->commands.send(c);
        ASSERT_TRUE(radio_reaches([this](const radiosim::RadioState& s) {
            return s.vfo[1].hz == vfo_b_hz_ && s.selected == 0;
        }));
    }

    void TearDown() override {
        stop_->store(true);
        if (link_) {
            link_->commands.send(RadioCommand::plain(CommandKind::Stop));
            link_->thread.join();
        }
        // The bridge thread is detached and ends within a pass of the flag.
        if (link_) {
            EXPECT_TRUE(testing::wait_until([&] { return thread_count() == threads_before_link_; }, 3s))
                << "the bridge thread did not end";
        }
        pair_.reset();
        if (sim_) sim_->stop();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    RigctlRun rigctl(const std::string& commands) {
        const auto err = dir_ / "rigctl.err";
        const std::string line = "timeout 30 rigctl -m " + std::to_string(GetParam().hamlib_model) + " -r " +
                                 (dir_ / "station").string() + " -s 115200 " + commands + " 2>" + err.string();
        RigctlRun run;
        FILE* out = ::popen(line.c_str(), "r");
        if (!out) return run;
        char buf[256];
        std::string text;
        while (std::fgets(buf, sizeof buf, out)) text += buf;
        run.status = ::pclose(out);
        std::stringstream lines(text);
        for (std::string l; std::getline(lines, l);) run.lines.push_back(l);
        std::ifstream log(err);
        run.log = "rigctl " + commands + "\nstdout:\n" + text + "stderr:\n" +
                  std::string(std::istreambuf_iterator<char>(log), {});
        return run;
    }

    // Drains the link's events until one satisfies `pred`.
    bool wait_event(const std::function<bool(const RadioEvent&)>& pred, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            auto e = link_->events.recv_for(20ms);
            if (e && pred(*e)) return true;
        }
        return false;
    }

    // Until the radio's own state satisfies `pred`.
    bool radio_reaches(const std::function<bool(const radiosim::RadioState&)>& pred) {
        return testing::wait_until([&] { return pred(sim_->state()); }, 2s);
    }

    fs::path dir_;
    std::optional<radiosim::RadioSimulator> sim_;
    std::optional<SocatPair> pair_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<LinkHandles> link_;
    size_t threads_before_link_ = 0;
    uint64_t vfo_b_hz_ = 0;
};

TEST_P(BridgeWithRigctl, ReadsAndSetsFrequencyModeSplitAndPtt) {
    const auto& c = GetParam();

    // What the radio reports reaches rigctl: the operator turns the dial,
    // the radio's transceive broadcast becomes a Frequency event.
    const uint64_t dialled = c.hz + 10'000;
    ASSERT_TRUE(sim_->dial(dialled).is_ok());
    ASSERT_TRUE(
        wait_event([&](const RadioEvent& e) { return e.kind == EventKind::Frequency && e.value == dialled; }, 3s));
    auto run = rigctl("f s");
    ASSERT_TRUE(run.ok()) << run.log;
    ASSERT_GE(run.lines.size(), 2u) << run.log;
    EXPECT_EQ(run.lines[0], std::to_string(dialled)) << run.log;
    EXPECT_EQ(run.lines[1], "0") << run.log;  // split off

    // Frequency and mode set by rigctl reach the radio.
    run = rigctl("F " + std::to_string(c.hz) + " M " + c.hamlib_mode + " 0");
    ASSERT_TRUE(run.ok()) << run.log;
    EXPECT_TRUE(radio_reaches([&](const radiosim::RadioState& s) {
        return s.current().hz == c.hz && s.current().mode == mode_code(c.mode) && s.current().data == c.data;
    })) << run.log;

    // Once the link has polled the radio, rigctl reads them back.
    ASSERT_TRUE(
        wait_event([&](const RadioEvent& e) { return e.kind == EventKind::Frequency && e.value == c.hz; }, 15s));
    ASSERT_TRUE(wait_event(
        [&](const RadioEvent& e) { return e.kind == EventKind::Mode && e.mode == c.mode && e.on == c.data; }, 15s));
    run = rigctl("f m");
    ASSERT_TRUE(run.ok()) << run.log;
    ASSERT_GE(run.lines.size(), 2u) << run.log;
    EXPECT_EQ(run.lines[0], std::to_string(c.hz)) << run.log;
    EXPECT_EQ(run.lines[1], c.hamlib_mode) << run.log;

    // PTT: keyed and unkeyed through the link.
    run = rigctl("T 1");
    ASSERT_TRUE(run.ok()) << run.log;
    EXPECT_TRUE(radio_reaches([](const radiosim::RadioState& s) { return s.transmitting; })) << run.log;
    ASSERT_TRUE(wait_event([](const RadioEvent& e) { return e.kind == EventKind::Transmitting && e.on; }, 3s));
    run = rigctl("t");
    ASSERT_TRUE(run.ok()) << run.log;
    ASSERT_GE(run.lines.size(), 1u) << run.log;
    EXPECT_EQ(run.lines[0], "1") << run.log;
    run = rigctl("T 0");
    ASSERT_TRUE(run.ok()) << run.log;
    EXPECT_TRUE(radio_reaches([](const radiosim::RadioState& s) { return !s.transmitting; })) << run.log;

    // rigctl's probes for the selected VFO never moved the radio off VFO A.
    EXPECT_EQ(sim_->state().selected, 0);
    EXPECT_FALSE(sim_->state().split);
}

TEST_P(BridgeWithRigctl, AFrequencyOutsideTheModelIsRefusedAndNeverReachesTheRadio) {
    const auto& info = model_info(GetParam().model);
    const uint64_t refused = info.max_hz + 1'000'000;
    const uint64_t taken = sim_->state().current().hz + 1'000;
    sim_->clear_received();
    auto run = rigctl("F " + std::to_string(refused));
    // Sent, and refused by the bridge (FA), not by rigctl itself.
    EXPECT_TRUE(run.has("Command rejected by the rig")) << run.log;
    // A frequency the radio takes, set the same way after it: once that one
    // is on the radio, whatever the bridge had passed on before it would
    // have reached the radio too.
    run = rigctl("F " + std::to_string(taken));
    ASSERT_TRUE(run.ok()) << run.log;
    ASSERT_TRUE(radio_reaches([&](const radiosim::RadioState& s) { return s.current().hz == taken; }));
    const std::string refused_bcd = testing::bcd_frequency(refused);
    for (const auto& f : sim_->received())
        EXPECT_EQ(testing::to_hex(f.bytes).find(refused_bcd), std::string::npos) << testing::to_hex(f.bytes);
}

// The cases whose yardstick is one radio: the IC-7300 alone.
class Ic7300BridgeWithRigctl : public BridgeWithRigctl {};

// WSJT-X's "Split Operation: Rig" as Hamlib performs it for the IC-7300: the
// split frequency and mode go to the other VFO, the receive VFO stays, and
// split stays on.
TEST_P(Ic7300BridgeWithRigctl, SplitOperationThroughTheOtherVfo) {
    ASSERT_TRUE(sim_->dial(7'074'000).is_ok());
    ASSERT_TRUE(wait_event([](const RadioEvent& e) { return e.kind == EventKind::Frequency && e.value == 7'074'000; }, 3s));
    auto run = rigctl("S 1 VFOB I 7075000 i X USB 2400 x V VFOA V VFOB");
    ASSERT_TRUE(run.ok()) << run.log;
    // i, then x (mode and passband), in order. The passband of the other
    // VFO is not known to the bridge (no 1A 03): the filter is checked on
    // the radio below.
    std::vector<std::string> values;
    for (const auto& l : run.lines)
        if (!l.empty()) values.push_back(l);
    ASSERT_GE(values.size(), 2u) << run.log;
    EXPECT_EQ(values[0], "7075000") << run.log;
    EXPECT_EQ(values[1], "USB") << run.log;
    // The radio: split on, VFO B on 7.075 MHz USB, A still on 7.074 MHz, and
    // V VFOB left B selected. (Hamlib 4.5.4 sends no mode for X when the
    // other VFO already has it.)
    EXPECT_TRUE(radio_reaches([](const radiosim::RadioState& s) {
        return s.split && s.vfo[1].hz == 7'075'000 && s.vfo[1].mode == radiosim::kModeUsb && s.vfo[0].hz == 7'074'000 &&
               s.selected == 1;
    })) << run.log << sim_->state_json();
}

// One connection to rigctld, extended protocol: every answer ends with a
// "RPRT n" line.
class RigctldClient {
public:
    explicit RigctldClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RigctldClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

    // The answer's lines up to and including "RPRT n"; empty on a broken
    // connection or after 10 s.
    std::vector<std::string> ask(const std::string& command) {
        const std::string line = "+" + command + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                lines.push_back(pending_.substr(0, nl));
                pending_.erase(0, nl + 1);
                if (lines.back().rfind("RPRT", 0) == 0) return lines;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return {};
            pending_.append(buf, static_cast<size_t>(n));
        }
        return {};
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string pending_;
};

// The value after "Name: " in an extended answer.
std::optional<std::string> field(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& l : lines)
        if (l.rfind(name + ": ", 0) == 0) return l.substr(name.size() + 2);
    return std::nullopt;
}

// A digital-mode program polls f m t s once a second through rigctld while
// a logger sets frequency and mode: no read ever returns a value older than
// the last set acknowledged before it.
TEST_P(Ic7300BridgeWithRigctl, PollsThroughRigctldNeverReadAValueOlderThanTheLastAcknowledgedSet) {
    if (!on_path("rigctld")) GTEST_SKIP() << "rigctld is not installed";
    const int port = 20000 + ::getpid() % 20000;
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        const std::string device = (dir_ / "station").string();
        const std::string tcp = std::to_string(port);
        ::execlp("rigctld", "rigctld", "-m", "3073", "-r", device.c_str(), "-s", "115200", "-T", "127.0.0.1", "-t",
                 tcp.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{daemon};
    std::unique_ptr<RigctldClient> poller, setter;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        poller = std::make_unique<RigctldClient>(port);
        setter = std::make_unique<RigctldClient>(port);
        if (poller->ok() && setter->ok()) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(poller->ok() && setter->ok()) << "rigctld did not come up";

    std::mutex mutex;
    std::vector<size_t> sets;  // plan entries acknowledged, in order
    std::atomic<bool> done{false};
    std::vector<std::string> failures;
    const std::vector<std::pair<uint64_t, std::string>> plan = {
        {7'074'000, "USB"}, {14'074'000, "PKTUSB"}, {10'136'000, "USB"}, {3'573'000, "LSB"},
        {7'040'000, "CW"},  {21'074'000, "PKTUSB"}, {18'100'000, "USB"}, {28'074'000, "PKTUSB"},
    };
    std::thread polling([&] {
        while (!done) {
            // The sets acknowledged before this poll: the read may show the
            // last of them or one that came after, never an older one.
            size_t acknowledged = 0;
            {
                std::lock_guard lock(mutex);
                acknowledged = sets.size();
            }
            const auto f = poller->ask("f");
            const auto m = poller->ask("m");
            const auto t = poller->ask("t");
            const auto sp = poller->ask("s");
            for (const auto* a : {&f, &m, &t, &sp})
                if (a->empty() || a->back() != "RPRT 0") failures.push_back("poll failed: " + (a->empty() ? "" : a->back()));
            if (acknowledged > 0) {
                bool hz_ok = false, mode_ok = false;
                for (size_t i = acknowledged - 1; i < plan.size(); ++i) {
                    hz_ok |= field(f, "Frequency") == std::to_string(plan[i].first);
                    mode_ok |= field(m, "Mode") == plan[i].second;
                }
                if (!hz_ok)
                    failures.push_back("read " + field(f, "Frequency").value_or("?") + " after " +
                                       std::to_string(plan[acknowledged - 1].first) + " was set");
                if (!mode_ok)
                    failures.push_back("read " + field(m, "Mode").value_or("?") + " after " +
                                       plan[acknowledged - 1].second + " was set");
            }
            std::this_thread::sleep_for(1s);
        }
    });
    for (const auto& [hz, mode] : plan) {
        const auto fa = setter->ask("F " + std::to_string(hz));
        const auto ma = setter->ask("M " + mode + " 0");
        ASSERT_FALSE(fa.empty());
        ASSERT_FALSE(ma.empty());
        ASSERT_EQ(fa.back(), "RPRT 0");
        ASSERT_EQ(ma.back(), "RPRT 0");
        {
            std::lock_guard lock(mutex);
            sets.push_back(sets.size());
        }
        std::this_thread::sleep_for(1200ms);
    }
    done = true;
    polling.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << (failures.empty() ? "" : failures.front());
    // And the radio followed.
    EXPECT_TRUE(radio_reaches([](const radiosim::RadioState& s) { return s.current().hz == 28'074'000; }));
}

// Station software writing its own CI-V on the virtual port.
class BridgeCivClient : public BridgeWithRigctl {
protected:
    bool needs_rigctl() const override { return false; }

    testing::CivStation open_station() {
        auto opened = platform::open_serial_port((dir_ / "station").string(), 115200);
        EXPECT_TRUE(opened.is_ok()) << opened.error();
        return testing::CivStation(opened.is_ok() ? std::move(opened.value()) : nullptr,
                                   model_info(GetParam().model).address);
    }
};

// A program that sets VFO B by selecting it, setting the frequency and
// selecting A again, with no pause between the requests (or all three in one
// write): every one was acknowledged while the radio kept its old VFO B.
TEST_P(BridgeCivClient, VfoBSetBetweenTwoSelectionsReachesTheRadio) {
    const auto& info = model_info(GetParam().model);
    auto station = open_station();
    if (HasFailure()) return;
    const uint64_t a = sim_->state().vfo[0].hz, b = vfo_b_hz_;
    ASSERT_NE(a, b);
    // The bridge has learnt the selection from the link's commands.
    const std::string vfo_a_reply = station.request("07 00");
    const auto selected_a = [&] {
        const auto r = station.exchange({"07"}, false);
        return r.size() == 1 && r[0].substr(12) == vfo_a_reply.substr(12);
    };
    testing::wait_until(selected_a, 3s, 20ms);
    const auto triple = [](uint64_t hz) {
        return std::vector<std::string>{"07 01", "05 " + testing::bcd_frequency(hz), "07 00"};
    };

    // Before each case VFO B is set to b: through 25 01 (the unselected VFO)
    // before the requests sent one by one, with the same three requests
    // before the single writes.
    for (const auto& c : testing::vfo_b_cases(a, b, b + 1'500)) {
        SCOPED_TRACE(std::string(c.name) + (c.one_write ? ", one write" : ", request by request"));
        sim_->clear_received();
        const auto earlier =
            c.one_write ? station.exchange(triple(b), true) : station.exchange({"25 01 " + testing::bcd_frequency(b)}, false);
        EXPECT_EQ(earlier, std::vector<std::string>(c.one_write ? 3 : 1, station.ok_reply()));
        ASSERT_TRUE(radio_reaches([&](const radiosim::RadioState& s) {
            return s.vfo[1].hz == b && s.vfo[0].hz == a && s.selected == 0;
        })) << sim_->state_json();
        if (!c.one_write && info.unselected_vfo_commands) {
            // Set where it is, the radio never left VFO A for it.
            for (const auto& f : sim_->received())
                EXPECT_FALSE(f.bytes.size() == 7 && f.bytes[4] == 0x07 && f.bytes[5] == 0x01)
                    << "VFO B was selected: " << testing::to_hex(f.bytes);
        }

        const auto replies = station.exchange(triple(c.x), c.one_write);
        EXPECT_EQ(replies, std::vector<std::string>(3, station.ok_reply()));
        EXPECT_TRUE(radio_reaches([&](const radiosim::RadioState& s) {
            return s.vfo[1].hz == c.x && s.vfo[0].hz == a && s.selected == 0;
        })) << sim_->state_json() << [&] { std::string t; for (const auto& f : sim_->received()) t += "\n" + std::to_string(std::chrono::duration<double>(f.at.time_since_epoch()).count()) + " " + testing::to_hex(f.bytes); return t; }();
    }
}

INSTANTIATE_TEST_SUITE_P(
    FiveModels, BridgeWithRigctl,
    ::testing::Values(kIc7300Case,
                      ModelCase{RadioModel::Ic705, 3085, 50'313'000, "CW", Mode::Cw, false},
                      ModelCase{RadioModel::Ic9700, 3081, 432'065'000, "FM", Mode::Fm, false},
                      ModelCase{RadioModel::Ic7100, 3070, 145'500'000, "LSB", Mode::Lsb, false},
                      ModelCase{RadioModel::Ic7610, 3078, 3'573'000, "AM", Mode::Am, false}),
    [](const auto& info) {
        std::string name(model_info(info.param.model).short_name);
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

INSTANTIATE_TEST_SUITE_P(
    Yardstick, Ic7300BridgeWithRigctl, ::testing::Values(kIc7300Case),
    [](const auto& info) {
        std::string name(model_info(info.param.model).short_name);
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// The IC-7300 sets its other VFO where it is; the IC-7100 is selected for it.
INSTANTIATE_TEST_SUITE_P(
    SelectedAndUnselected, BridgeCivClient,
    ::testing::Values(kIc7300Case, ModelCase{RadioModel::Ic7100, 3070, 145'500'000, "LSB", Mode::Lsb, false}),
    [](const auto& info) {
        std::string name(model_info(info.param.model).short_name);
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

}  // namespace
}  // namespace velmora
