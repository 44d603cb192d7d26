// The virtual CAT bridge's thread while nothing happens: a virtual port that
// nobody writes to and a link that reports nothing. Counted from the
// system's own books (voluntary and involuntary context switches of the
// bridge thread, /proc/self/task/<tid>/status), so that every return from
// a wait counts, whatever the thread waits in. Goal: a thread that sleeps
// until a request or the link's news comes, not one that looks around on a
// fixed period (a few looks a second at the stop flag are all it may take).
//
// Counter: wakeups_per_s over a 3 s window, after the thread has settled.
#include <sys/types.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "comm/cat_bridge.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both kinds of switch of one thread of this process; -1 when unreadable.
long long context_switches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long long total = -1;
    for (std::string line; std::getline(status, line);) {
        for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.rfind(key, 0) != 0) continue;
            total = (total < 0 ? 0 : total) + std::stoll(line.substr(std::string(key).size()));
        }
    }
    return total;
}

void BM_BridgeIdleWakeups(benchmark::State& state) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    auto port = velmora::platform::open_serial_port(::ptsname(master), 115200);
    if (!port.is_ok()) {
        ::close(master);
        state.SkipWithError(port.error().c_str());
        return;
    }
    auto [command_tx, command_rx] = velmora::make_channel<velmora::RadioCommand>();
    auto [mirror_tx, mirror_rx] = velmora::make_channel<velmora::LinkNews>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    velmora::BridgeInputs inputs{std::move(port.value()), std::move(command_tx), std::move(mirror_rx), stop,
                                 0x94, velmora::RadioModel::Ic7300, {}};
    auto session = std::make_unique<velmora::CatBridgeSession>(std::move(inputs));
    std::atomic<pid_t> tid{0};
    std::thread thread([&tid, session = std::move(session)] {
        tid = ::gettid();
        session->run();
    });
    while (tid == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);

    double per_second = 0;
    for (auto _ : state) {
        const long long before = context_switches(tid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(3s);
        const long long after = context_switches(tid);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (before < 0 || after < 0) {
            state.SkipWithError("no /proc/self/task/<tid>/status");
            break;
        }
        per_second = static_cast<double>(after - before) / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["wakeups_per_s"] = per_second;

    stop->store(true);
    mirror_tx = velmora::Sender<velmora::LinkNews>();  // as the link's end would go
    thread.join();
    ::close(master);
}
BENCHMARK(BM_BridgeIdleWakeups)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
