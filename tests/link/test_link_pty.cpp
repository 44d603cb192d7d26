// The link thread for real: start_link on a pseudo-terminal whose far end is
// a small scripted radio, in real time. Each case stays under ~10 s; ctest
// runs them side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <variant>
#include <set>
#include <string>
#include <vector>

#include "comm/link.hpp"
#include "link/pty_radio.hpp"
#include "support/wait_until.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::hex;
using testing::is_request;
using testing::Pty;
using testing::PtyRadio;
using testing::seconds_between;
using testing::SteadyClock;
using testing::to_hex;
using testing::wait_until;
using K = CommandKind;

// Every read request the link may send, as written after FE FE 94 E0.
const std::set<std::string> kPolls = {
    "03",    "04",    "07",    "0F",    "11",    "14 01", "14 02", "14 03",       "14 06",       "14 0A",
    "14 0B", "14 0E", "14 12", "14 15", "15 01", "15 02", "15 11", "15 12",       "15 13",       "15 14",
    "16 02", "16 12", "16 22", "16 40", "1C 00", "1C 01", "27 15", "1A 05 00 60", "1A 05 00 65",
    "1A 06",
};

std::string body(const std::vector<uint8_t>& frame) {
    const auto text = to_hex(frame);
    return text.size() > 15 ? text.substr(12, text.size() - 15) : text;
}

bool is_poll(const std::vector<uint8_t>& frame) { return kPolls.count(body(frame)) > 0; }

std::vector<uint8_t> reply(const std::string& after_header) { return hex("FE FE E0 94 " + after_header + " FD"); }

// A radio that answers the transmit-state poll, which keeps the link alive.
PtyRadio::Answer transmit_state_answer(std::shared_ptr<std::atomic<bool>> keyed = nullptr) {
    return [keyed](const std::vector<uint8_t>& f) {
        if (is_request(f, "1C 00")) return reply(keyed && keyed->load() ? "1C 00 01" : "1C 00 00");
        return std::vector<uint8_t>{};
    };
}

size_t count_heard(const PtyRadio& radio, const std::set<std::string>& bodies) {
    size_t n = 0;
    for (const auto& h : radio.heard()) n += bodies.count(body(h.frame));
    return n;
}

struct Connection {
    explicit Connection(Pty& pty, std::string proxy = {}, BridgeStarter starter = {}) {
        LinkConfig config;
        config.port_name = pty.path();
        config.baud_rate = 115200;
        config.model = RadioModel::Ic7300;
        config.proxy_port_name = std::move(proxy);
        config.stop = stop;
        config.redraw = [this] { ++redraws; };
        config.start_bridge = starter ? std::move(starter) : [](BridgeInputs) {};
        started = SteadyClock::now();
        auto link = start_link(std::move(config));
        EXPECT_TRUE(link.is_ok()) << link.error();
        if (link.is_ok()) handles.emplace(std::move(link.value()));
    }
    ~Connection() {
        if (!handles) return;
        handles->commands.send(RadioCommand::plain(K::Stop));
        stop->store(true);
        handles->thread.join();
    }

    // The next event within `timeout`, and when it came.
    std::optional<RadioEvent> next_event(std::chrono::milliseconds timeout) {
        auto e = handles->events.recv_for(timeout);
        if (e) last_event_at = SteadyClock::now();
        return e;
    }
    std::optional<RadioEvent> next_error(std::chrono::milliseconds timeout) {
        const auto deadline = SteadyClock::now() + timeout;
        while (SteadyClock::now() < deadline) {
            auto e = next_event(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()));
            if (e && e->kind == EventKind::LinkError) return e;
        }
        return std::nullopt;
    }
    void send(const RadioCommand& c) { handles->commands.send(c); }

    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> redraws{0};
    SteadyClock::time_point started;
    SteadyClock::time_point last_event_at;
    std::optional<LinkHandles> handles;
};

TEST(LinkPty, OpenFailureNamesThePort) {
    auto link = start_link(LinkConfig{"/dev/ttyUSB-velmora-missing", 115200, RadioModel::Ic7300, "",
                                      std::make_shared<std::atomic<bool>>(false), {}, {}, {}});
    ASSERT_FALSE(link.is_ok());
    EXPECT_EQ(link.error(), "Erreur d'ouverture: No such file or directory");
}

TEST(LinkPty, StartClearsTheStopFlag) {
    Pty pty;
    Connection c(pty);
    EXPECT_FALSE(c.stop->load());
}

TEST(LinkPty, QueuedStatePushGoesOutInOrderAtLeast20msApart) {
    Pty pty;
    PtyRadio radio(pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    Connection c(pty);
    // The 30 commands of a state push, in the order the GUI queues them.
    const std::vector<RadioCommand> push = {
        RadioCommand::select_vfo(Vfo::A), RadioCommand::set_frequency(14'074'000),
        RadioCommand::set_mode(Mode::Usb, 1), RadioCommand::with_flag(K::SetDataMode, false),
        RadioCommand::select_vfo(Vfo::B), RadioCommand::set_frequency(7'100'000),
        RadioCommand::set_mode(Mode::Lsb, 2), RadioCommand::with_flag(K::SetDataMode, true),
        RadioCommand::select_vfo(Vfo::A), RadioCommand::with_flag(K::SetSplit, false),
        RadioCommand::with_value(K::SetAfGain, 60), RadioCommand::with_value(K::SetRfGain, 255),
        RadioCommand::with_value(K::SetSquelch, 0), RadioCommand::with_value(K::SetMicGain, 128),
        RadioCommand::with_value(K::SetRfPower, 255), RadioCommand::with_value(K::SetCompLevel, 128),
        RadioCommand::with_value(K::SetMonitorLevel, 128), RadioCommand::with_value(K::SetPreamp, 0),
        RadioCommand::with_flag(K::SetAttenuator, false), RadioCommand::with_value(K::SetAgc, 2),
        RadioCommand::with_flag(K::SetTuner, false), RadioCommand::with_flag(K::SetNoiseBlanker, false),
        RadioCommand::with_flag(K::SetNoiseReduction, false), RadioCommand::with_value(K::SetNoiseBlankerLevel, 128),
        RadioCommand::with_value(K::SetNoiseReductionLevel, 128), RadioCommand::with_flag(K::SetScope, false),
        RadioCommand::with_value(K::SetSpan, 50'000), RadioCommand::with_value(K::SetUsbRxLevel, 128),
        RadioCommand::with_value(K::SetUsbTxLevel, 128), RadioCommand::with_flag(K::SetPtt, false),
    };
    ASSERT_EQ(push.size(), 30u);
    for (const auto& cmd : push) c.send(cmd);

    const std::vector<std::string> expected = {
        "07 00", "05 00 40 07 14 00", "06 01 01", "1A 06 00 00",
        "07 01", "05 00 00 10 07 00", "06 00 02", "1A 06 01 02",
        "07 00", "0F 00",
        "14 01 00 60", "14 02 02 55", "14 03 00 00", "14 0B 01 28", "14 0A 02 55", "14 0E 01 28", "14 15 01 28",
        "16 02 00", "11 00", "16 12 02", "1C 01 00", "16 22 00", "16 40 00", "14 12 01 28", "14 06 01 28",
        "27 10 00", "27 11 00", "27 14 00 00", "27 15 00 00 50 02 00 00",
        "1A 05 00 60 01 28", "1A 05 00 65 01 28", "1C 00 00",
    };
    std::vector<std::string> sent;
    std::vector<SteadyClock::time_point> at;
    wait_until([&] {
        sent.clear();
        at.clear();
        for (const auto& h : radio.heard())
            if (!is_poll(h.frame)) {
                sent.push_back(body(h.frame));
                at.push_back(h.at);
            }
        return sent.size() >= expected.size();
    });
    EXPECT_EQ(sent, expected);
    // The far end's receive instants jitter with the machine's load (two
    // frames may even arrive in one read), so the spacing is judged on the
    // whole push, which cannot be quicker than 29 spacings plus the scope
    // and span pauses; each single gap is exact in the simulated-time tests.
    ASSERT_EQ(at.size(), expected.size());
    EXPECT_GE(seconds_between(at.front(), at.back()), 29 * 0.020 + 0.045 - 0.010);
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(seconds_between(at[i - 1], at[i]));
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 0.019);
}

TEST(LinkPty, NoRadioMeansLinkErrorAbout2500msAfterConnect) {
    Pty pty;
    Connection c(pty);
    auto e = c.next_error(6s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, kRadioSilentText);
    const double after = seconds_between(c.started, c.last_event_at);
    EXPECT_GE(after, 2.5);
    EXPECT_LE(after, 3.5);
    // The thread has ended: its end of the event channel is gone.
    c.handles->thread.join();
    EXPECT_TRUE(c.handles->events.disconnected());
    EXPECT_EQ(c.redraws.load(), 1);  // asked right after the event was queued
}

TEST(LinkPty, AfterPowerOnNoPollFor5sAndASilentRadioIsLostAt7500ms) {
    Pty pty;
    PtyRadio radio(pty);
    radio.start();
    Connection c(pty);
    ASSERT_TRUE(wait_until([&] { return !radio.heard().empty(); })) << "the link polls the radio";
    const auto power_on = SteadyClock::now();
    c.send(RadioCommand::with_flag(K::SetPower, true));
    auto e = c.next_error(10s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, kRadioSilentText);
    const double lost_after = seconds_between(power_on, c.last_event_at);
    EXPECT_GE(lost_after, 7.4);
    EXPECT_LE(lost_after, 8.5);

    const auto heard = radio.heard();
    size_t wake = 0;
    while (wake < heard.size() && heard[wake].frame.size() < 150) ++wake;
    ASSERT_LT(wake, heard.size());
    EXPECT_EQ(heard[wake].frame.size(), 157u);
    EXPECT_EQ(to_hex(std::span(heard[wake].frame).last(7)), "FE FE 94 E0 18 01 FD");
    EXPECT_GE(seconds_between(power_on, heard[wake].at), 0.33);
    for (size_t i = wake + 1; i < heard.size(); ++i)
        EXPECT_GE(seconds_between(power_on, heard[i].at), 4.9) << to_hex(heard[i].frame);
}

TEST(LinkPty, TransmitPollsOnlyTransmitMetersAndBackOnReceive) {
    Pty pty;
    PtyRadio radio(pty);
    auto keyed = std::make_shared<std::atomic<bool>>(true);
    radio.set_answer(transmit_state_answer(keyed));
    radio.start();
    Connection c(pty);
    c.send(RadioCommand::with_flag(K::SetPtt, true));
    ASSERT_TRUE(wait_until([&] { return count_heard(radio, {"15 11", "15 12", "15 13", "15 14"}) >= 8; }));
    const size_t transmit_end = radio.heard().size();
    keyed->store(false);
    const auto heard_since_receive = [&](const std::set<std::string>& bodies) {
        return wait_until([&] {
            const auto heard = radio.heard();
            for (size_t i = transmit_end; i < heard.size(); ++i)
                if (bodies.count(body(heard[i].frame))) return true;
            return false;
        });
    };
    EXPECT_TRUE(heard_since_receive({"15 01", "15 02"}));
    EXPECT_TRUE(heard_since_receive({"03", "04", "07"}));

    const auto heard = radio.heard();
    const std::set<std::string> transmit_polls = {"15 11", "15 12", "15 13", "15 14", "1C 00"};
    size_t meters = 0;
    for (size_t i = 0; i < transmit_end; ++i) {
        const auto b = body(heard[i].frame);
        if (b == "1C 00 01") continue;  // the command itself
        EXPECT_TRUE(transmit_polls.count(b)) << b;
        meters += b.rfind("15 1", 0) == 0;
    }
    EXPECT_GE(meters, 8u);
}

TEST(LinkPty, StreamingSlowsThePolls) {
    Pty pty;
    PtyRadio radio(pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    Connection c(pty);
    c.send(RadioCommand::with_flag(K::SetScope, true));
    ASSERT_TRUE(wait_until([&] { return count_heard(radio, {"15 01", "15 02"}) >= 8; }));
    std::vector<SteadyClock::time_point> s_meter, meters, transmit_state;
    for (const auto& h : radio.heard()) {
        const auto b = body(h.frame);
        if (b == "15 02") s_meter.push_back(h.at);
        if (b == "15 01" || b == "15 02") meters.push_back(h.at);
        if (b == "1C 00") transmit_state.push_back(h.at);
    }
    ASSERT_GE(meters.size(), 8u);
    // Judged over the whole run, as the far end's receive instants jitter
    // with the load; the exact intervals are checked in simulated time.
    const auto no_quicker_than = [](const std::vector<SteadyClock::time_point>& t, double every) {
        if (t.size() < 2) return;
        EXPECT_GE(seconds_between(t.front(), t.back()), double(t.size() - 1) * every - 0.05) << every;
        std::vector<double> gaps;
        for (size_t i = 1; i < t.size(); ++i) gaps.push_back(seconds_between(t[i - 1], t[i]));
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        EXPECT_GE(gaps[gaps.size() / 2], every - 0.04) << every;
    };
    no_quicker_than(meters, 0.250);
    no_quicker_than(s_meter, 0.500);
    no_quicker_than(transmit_state, 0.400);
}

TEST(LinkPty, StopFlagEndsTheThreadWithinAPass) {
    Pty pty;
    PtyRadio radio(pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    Connection c(pty);
    ASSERT_TRUE(wait_until([&] { return !radio.heard().empty(); })) << "the link polls the radio";
    const auto set = SteadyClock::now();
    c.stop->store(true);
    c.handles->thread.join();
    EXPECT_LT(seconds_between(set, SteadyClock::now()), 0.2);  // a pass is a few ms; the margin is for busy machines
    EXPECT_TRUE(c.handles->events.disconnected() || c.handles->events.try_recv().has_value());
}

std::set<pid_t> process_threads() {
    std::set<pid_t> tids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
        tids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return tids;
}

// How often a thread gave the processor up of its own accord: each block in
// poll or a sleep that had to wait counts one.
std::optional<long> voluntary_switches(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return std::nullopt;
}

// Connected to a radio that answers, with nothing to send: the link thread
// sleeps until its next poll timer or the radio's reply, not on a period.
// (Reading with a 1 ms timeout and sleeping 1-2 ms made it ~600 a second.)
TEST(LinkPty, TheLinkThreadWakesForItsTimersAndTheRadioOnly) {
    Pty pty;
    PtyRadio radio(pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    const auto before = process_threads();
    Connection c(pty);
    std::vector<pid_t> started;
    for (pid_t t : process_threads())
        if (!before.count(t)) started.push_back(t);
    ASSERT_EQ(started.size(), 1u) << "the link thread alone started";
    ASSERT_TRUE(wait_until([&] { return count_heard(radio, {"1C 00"}) >= 2; }));
    const auto from = voluntary_switches(started[0]);
    const size_t polls_from = count_heard(radio, {"1C 00"});
    // Ten transmit-state polls: two seconds of the link's own schedule.
    ASSERT_TRUE(wait_until([&] { return count_heard(radio, {"1C 00"}) >= polls_from + 10; }));
    const auto to = voluntary_switches(started[0]);
    ASSERT_TRUE(from && to);
    // About 13 poll instants and 5 replies a second; a reply may come in
    // two reads. Well under 100 a second either way.
    EXPECT_LT(*to - *from, 200) << "wake-ups in 2 s";
    // Twelve "receiving" replies, one of them news.
    EXPECT_EQ(c.handles->events.try_recv(), std::optional<RadioEvent>(RadioEvent::with_flag(EventKind::Transmitting, false)));
    EXPECT_FALSE(c.handles->events.try_recv().has_value());
    EXPECT_EQ(c.redraws.load(), 1);
}

TEST(LinkPty, FramesOfOthersAndGarbageAreDropped) {
    Pty pty;
    PtyRadio radio(pty);
    std::atomic<bool> answered{false};
    radio.set_answer([&](const std::vector<uint8_t>& f) {
        // Every request draws noise and traffic that is not ours; the first
        // frequency poll also gets one real answer.
        auto out = hex("00 12 FE 34 FE FE E1 94 03 00 40 07 14 00 FD FE FE E0 A2 03 00 40 07 14 00 FD FD FD");
        if (is_request(f, "03") && !answered.exchange(true)) {
            const auto real = reply("03 00 40 07 14 00");
            out.insert(out.end(), real.begin(), real.end());
        }
        return out;
    });
    radio.start();
    Connection c(pty);
    auto first = c.next_event(3s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, RadioEvent::with_value(EventKind::Frequency, 14'074'000));
    const auto real_answer = c.last_event_at;
    // Nothing else counts as the radio: lost 2.5 s after its one answer.
    auto e = c.next_event(5s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EventKind::LinkError);
    EXPECT_GE(seconds_between(real_answer, c.last_event_at), 2.4);
}

TEST(LinkPty, PulledCableIsASerialLinkError) {
    Pty pty;
    PtyRadio radio(pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    Connection c(pty);
    ASSERT_TRUE(wait_until([&] { return !radio.heard().empty(); })) << "the link polls the radio";
    radio.stop();
    pty.pull_cable();
    const auto pulled = SteadyClock::now();
    auto e = c.next_error(3s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text.rfind("Liaison série perdue : ", 0), 0u) << e->text;
    EXPECT_GT(e->text.size(), std::string("Liaison série perdue : ").size());
    EXPECT_LT(seconds_between(pulled, c.last_event_at), 0.5);
}

TEST(LinkPty, ProxyPortStartsTheBridgeWithAMirrorOfEveryEvent) {
    Pty pty, proxy;
    PtyRadio radio(pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    std::mutex mutex;
    std::optional<BridgeInputs> bridge;
    Connection c(pty, "  " + proxy.path() + "\t", [&](BridgeInputs in) {
        std::lock_guard lock(mutex);
        bridge.emplace(std::move(in));
    });
    // The radio said "receiving" each time it was asked: the bridge gets
    // every event, the GUI only what is news to it.
    size_t gui = 0, mirrored = 0;
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        if (!bridge) return false;
        while (c.handles->events.try_recv()) ++gui;
        while (auto news = bridge->mirror.try_recv()) mirrored += std::holds_alternative<RadioEvent>(*news);
        return mirrored >= 2;
    })) << "the bridge saw " << mirrored << " events";
    while (c.handles->events.try_recv()) ++gui;
    EXPECT_EQ(gui, 1u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(bridge->radio_address, 0x94);
    EXPECT_EQ(bridge->stop, c.stop);
    ASSERT_TRUE(bridge->port);
    // The bridge's port is the proxy pty.
    ASSERT_TRUE(bridge->port->write_all(hex("FE FE E0 94 FB FD")).is_ok());
    uint8_t buf[16];
    EXPECT_EQ(::read(proxy.master(), buf, sizeof buf), 6);
    // The bridge's commands join the operator's queue.
    EXPECT_TRUE(bridge->commands.send(RadioCommand::with_value(K::SetAfGain, 7)));
}

TEST(LinkPty, ProxyThatWillNotOpenLeavesTheLinkRunning) {
    Pty pty;
    PtyRadio radio(pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    bool started = false;
    ::testing::internal::CaptureStderr();
    Connection c(pty, "/dev/ttyVIRT-velmora-missing", [&](BridgeInputs) { started = true; });
    ASSERT_TRUE(wait_until([&] { return count_heard(radio, {"1C 00"}) >= 1; }));
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_NE(err.find("Erreur d'ouverture du port proxy virtuel: No such file or directory"), std::string::npos);
    auto e = c.next_event(1s);
    ASSERT_TRUE(e);
    EXPECT_NE(e->kind, EventKind::LinkError);
}

TEST(LinkPty, TheRadioPortAndTheVirtualPortAreVelmorasAloneWhileConnected) {
    Pty radio_pty, proxy_pty;
    PtyRadio radio(radio_pty);
    radio.set_answer(transmit_state_answer());
    radio.start();
    std::mutex mutex;
    std::optional<BridgeInputs> bridge;  // holds the virtual port open, as a bridge would
    Connection c(radio_pty, proxy_pty.path(), [&](BridgeInputs in) {
        std::lock_guard lock(mutex);
        bridge.emplace(std::move(in));
    });
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return bridge.has_value();
    }));

    // A second Velmora (or the radio's port picked by mistake in another
    // program that locks its ports) is refused with the system's reason.
    auto second = start_link(LinkConfig{radio_pty.path(), 115200, RadioModel::Ic7300, "",
                                        std::make_shared<std::atomic<bool>>(false), {}, [](BridgeInputs) {}, {}});
    ASSERT_FALSE(second.is_ok());
    EXPECT_EQ(second.error(), "Erreur d'ouverture: Device or resource busy");
    auto proxy_again = platform::open_serial_port(proxy_pty.path(), 115200);
    ASSERT_FALSE(proxy_again.is_ok());
    EXPECT_EQ(proxy_again.error(), "Device or resource busy");

    // The first link never noticed.
    auto e = c.next_event(1s);
    ASSERT_TRUE(e);
    EXPECT_NE(e->kind, EventKind::LinkError);
}

}  // namespace
}  // namespace velmora
