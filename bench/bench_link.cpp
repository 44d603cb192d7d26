// Command-to-wire latency with an idle queue: the time from queuing a
// RadioCommand on the GUI side to its frame arriving at the far end of the
// serial line (a pty), through the real link thread. A command sent to an
// idle link wakes its thread at once (its wait includes the command
// channel's wake-up), so the goal, a p99 under 25 ms, has a wide margin.
// Reported as the p50 and p99 counters, in ms.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/link.hpp"

namespace velmora {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        path = ::ptsname(master);
        keepalive = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty() {
        ::close(master);
        ::close(keepalive);
    }
    int master = -1;
    int keepalive = -1;
    std::string path;
};

// Reads the far end until a frame whose command byte is `cmd` arrives,
// answering the transmit-state polls on the way so that the link stays up.
// Returns when that frame arrived, or nothing after `timeout`.
std::optional<SteadyClock::time_point> wait_for_command(int fd, uint8_t cmd, std::vector<uint8_t>& pending,
                                                         std::chrono::milliseconds timeout) {
    static const std::vector<uint8_t> kTransmitStatePoll = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD};
    static const std::vector<uint8_t> kReceiving = {0xFE, 0xFE, 0xE0, 0x94, 0x1C, 0x00, 0x00, 0xFD};
    const auto deadline = SteadyClock::now() + timeout;
    uint8_t buf[1024];
    while (SteadyClock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 1) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) continue;
        const auto now = SteadyClock::now();
        pending.insert(pending.end(), buf, buf + n);
        std::optional<SteadyClock::time_point> seen;
        for (auto end = std::find(pending.begin(), pending.end(), 0xFD); end != pending.end();
             end = std::find(pending.begin(), pending.end(), 0xFD)) {
            std::vector<uint8_t> frame(pending.begin(), end + 1);
            pending.erase(pending.begin(), end + 1);
            if (frame == kTransmitStatePoll) (void)!::write(fd, kReceiving.data(), kReceiving.size());
            if (frame.size() > 4 && frame[4] == cmd) seen = now;
        }
        if (seen) return seen;
    }
    return std::nullopt;
}

void BM_CommandToWire(benchmark::State& state) {
    Pty pty;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    LinkConfig config;
    config.port_name = pty.path;
    config.stop = stop;
    config.start_bridge = [](BridgeInputs) {};
    auto link = start_link(std::move(config));
    if (!link.is_ok()) {
        state.SkipWithError(link.error().c_str());
        return;
    }
    std::vector<uint8_t> pending;
    std::vector<double> latencies;
    // Let the thread settle, then start from an idle queue every time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint8_t level = 0;
    for (auto _ : state) {
        wait_for_command(pty.master, 0xFF, pending, std::chrono::milliseconds(25));  // idle: polls only
        const auto queued = SteadyClock::now();
        link->commands.send(RadioCommand::with_value(CommandKind::SetAfGain, level++));
        const auto arrived = wait_for_command(pty.master, 0x14, pending, std::chrono::milliseconds(500));
        if (!arrived) {
            state.SkipWithError("command never reached the wire");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(*arrived - queued).count();
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    link->commands.send(RadioCommand::plain(CommandKind::Stop));
    stop->store(true);
    link->thread.join();
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_CommandToWire)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
