// The spectrum scope at the line's limit: the simulated IC-7300 streams its
// sweeps at 115200 baud (597 bytes a sweep, at most 19.3 a second) through a
// pty to the real link thread for a whole run (argument: seconds, default
// 60). Every sweep the radio sent must come out of the event channel as one
// ScopeData of 475 points; the only sweep allowed to go missing is the one
// on the line when the scope is switched off, which the radio drops.
//
// Meanwhile the link thread's own CPU time is taken from
// /proc/self/task/<tid>/stat (utime + stime) over the streaming window; the
// goal is under 5 % of one core. The link and the simulator do not name
// their threads, so each is found as the one task that appeared in the
// process when it was started: the simulator's I/O thread after
// RadioSimulator::start(), the link thread after start_link(). No other
// thread is started in between (no proxy port, so no bridge; no control
// socket in the simulator).
//
// Counters: sweeps_sent (the simulator's own count), sweeps_received,
// in_flight_at_off (0 or 1: the sweep dropped at switch-off), lost (what is
// missing beyond it; negative when more arrived than were sent: both are
// faults), bad_size (ScopeData not of 475 points),
// sweeps_per_s (steady rate between the first and the last sweep received),
// link_cpu_percent, and for reference sim_cpu_percent and
// bench_cpu_percent (this thread draining the events).
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "comm/link.hpp"
#include "radiosim/simulator.hpp"

namespace velmora {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kSweepPoints = 475;

std::set<pid_t> process_threads() {
    std::set<pid_t> tids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
        tids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return tids;
}

// The one task in `after` that is not in `before`; nothing when there is not
// exactly one, so that a stray thread cannot be billed to the wrong owner.
std::optional<pid_t> new_thread(const std::set<pid_t>& before, const std::set<pid_t>& after) {
    std::optional<pid_t> found;
    for (pid_t t : after) {
        if (before.count(t)) continue;
        if (found) return std::nullopt;
        found = t;
    }
    return found;
}

// utime + stime of one thread, in clock ticks. The command name in field 2
// may hold spaces and parentheses, so the fields are counted from the last ')'.
std::optional<unsigned long long> thread_cpu_ticks(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string skip;
    for (int field = 3; field < 14; ++field) fields >> skip;  // state .. cmajflt
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return std::nullopt;
    return utime + stime;
}

double cpu_percent(unsigned long long ticks, double seconds) {
    return seconds > 0 ? 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds
                       : 0.0;
}

struct Tally {
    uint64_t received = 0;
    uint64_t bad_size = 0;
    std::optional<SteadyClock::time_point> first, last;
    std::string link_error;

    void take(const RadioEvent& e) {
        if (e.kind == EventKind::LinkError && link_error.empty()) link_error = e.text;
        if (e.kind != EventKind::ScopeData) return;
        const auto now = SteadyClock::now();
        ++received;
        if (e.scope.size() != kSweepPoints) ++bad_size;
        if (!first) first = now;
        last = now;
    }
};

void BM_ScopeStreamAtLineLimit(benchmark::State& state) {
    const auto duration = std::chrono::seconds(state.range(0));
    pthread_setname_np(pthread_self(), "scope-bench");
    const pid_t bench_tid = static_cast<pid_t>(::syscall(SYS_gettid));

    radiosim::SimConfig sim_config;
    sim_config.model = "IC-7300";
    sim_config.link_path = "/tmp/velmora-scopebench-" + std::to_string(::getpid());
    sim_config.baud = 115'200;
    radiosim::RadioSimulator sim(sim_config);

    const auto before_sim = process_threads();
    if (auto s = sim.start(); !s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    const auto sim_tid = new_thread(before_sim, process_threads());

    auto stop = std::make_shared<std::atomic<bool>>(false);
    LinkConfig link_config;
    link_config.port_name = sim_config.link_path;
    link_config.baud_rate = 115'200;
    link_config.model = RadioModel::Ic7300;
    link_config.stop = stop;
    link_config.start_bridge = [](BridgeInputs) {};
    const auto before_link = process_threads();
    auto link = start_link(std::move(link_config));
    if (!link.is_ok()) {
        sim.stop();
        state.SkipWithError(link.error().c_str());
        return;
    }
    const auto link_tid = new_thread(before_link, process_threads());

    const auto shut_down = [&] {
        link->commands.send(RadioCommand::plain(CommandKind::Stop));
        stop->store(true);
        link->thread.join();
        sim.stop();
    };
    if (!sim_tid || !link_tid) {
        shut_down();
        state.SkipWithError("cannot tell the link thread from the simulator's");
        return;
    }

    Tally tally;
    unsigned long long link_ticks = 0, sim_ticks = 0, bench_ticks = 0;
    double window_s = 0;
    for (auto _ : state) {
        // The window opens with the request: the link's settle time and the
        // two scope frames are part of streaming as the operator sees it.
        const auto link0 = thread_cpu_ticks(*link_tid).value_or(0);
        const auto sim0 = thread_cpu_ticks(*sim_tid).value_or(0);
        const auto bench0 = thread_cpu_ticks(bench_tid).value_or(0);
        const auto start = SteadyClock::now();
        link->commands.send(RadioCommand::with_flag(CommandKind::SetScope, true));
        const auto deadline = start + duration;
        while (SteadyClock::now() < deadline && tally.link_error.empty()) {
            if (auto e = link->events.recv_for(milliseconds(50))) tally.take(*e);
        }
        window_s = std::chrono::duration<double>(SteadyClock::now() - start).count();
        link_ticks = thread_cpu_ticks(*link_tid).value_or(0) - link0;
        sim_ticks = thread_cpu_ticks(*sim_tid).value_or(0) - sim0;
        bench_ticks = thread_cpu_ticks(bench_tid).value_or(0) - bench0;

        // Off, then wait until the radio has stopped and the channel has
        // gone quiet, so that every sweep that reached the link is counted.
        link->commands.send(RadioCommand::with_flag(CommandKind::SetScope, false));
        const auto off_deadline = SteadyClock::now() + milliseconds(2000);
        while (SteadyClock::now() < off_deadline &&
               sim.with_engine([](radiosim::RadioEngine& e) { return e.streaming(); }))
            std::this_thread::sleep_for(milliseconds(5));
        auto quiet_since = SteadyClock::now();
        while (SteadyClock::now() - quiet_since < milliseconds(300)) {
            if (auto e = link->events.recv_for(milliseconds(20))) {
                if (e->kind == EventKind::ScopeData) quiet_since = SteadyClock::now();
                tally.take(*e);
            }
        }
    }
    const uint64_t sent = sim.sweeps_sent();
    shut_down();

    if (!tally.link_error.empty()) state.SkipWithError(("link lost: " + tally.link_error).c_str());
    // The radio counts a sweep when it makes it, while the previous one's
    // last division is still on the line; so at switch-off one sweep is
    // always counted and never completed.
    const int64_t missing = static_cast<int64_t>(sent) - static_cast<int64_t>(tally.received);
    const int64_t in_flight = std::clamp<int64_t>(missing, 0, 1);
    const int64_t lost = missing - in_flight;
    state.counters["sweeps_sent"] = static_cast<double>(sent);
    state.counters["sweeps_received"] = static_cast<double>(tally.received);
    state.counters["in_flight_at_off"] = static_cast<double>(in_flight);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["bad_size"] = static_cast<double>(tally.bad_size);
    double rate = 0;
    if (tally.received > 1 && tally.first && tally.last && *tally.last > *tally.first)
        rate = static_cast<double>(tally.received - 1) /
               std::chrono::duration<double>(*tally.last - *tally.first).count();
    state.counters["sweeps_per_s"] = rate;
    state.counters["link_cpu_percent"] = cpu_percent(link_ticks, window_s);
    state.counters["sim_cpu_percent"] = cpu_percent(sim_ticks, window_s);
    state.counters["bench_cpu_percent"] = cpu_percent(bench_ticks, window_s);
    if (lost != 0 || tally.bad_size > 0) {
        char why[160];
        std::snprintf(why, sizeof why, "sweeps: %llu sent, %llu received, %llu not of %zu points",
                      static_cast<unsigned long long>(sent), static_cast<unsigned long long>(tally.received),
                      static_cast<unsigned long long>(tally.bad_size), kSweepPoints);
        state.SetLabel(why);
    }
}
BENCHMARK(BM_ScopeStreamAtLineLimit)->Arg(60)->ArgName("seconds")->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);

}  // namespace
}  // namespace velmora
