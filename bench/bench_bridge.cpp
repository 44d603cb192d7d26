// Request-to-answer time on the virtual CAT bridge's port: the other
// program writes a request on its end of a pty pair and waits for the whole
// answer frame; the bridge is the real session thread, which a request's
// bytes wake. Goal: p99 < 15 ms.
//
// Two arrival patterns:
//  - back_to_back: the next request right after the previous answer, as a
//    program that polls in a loop does;
//  - any_phase: a pause of 0..20 ms before each request, so requests fall
//    at any moment of the bridge's wait.
// Counters: p50_ms, p99_ms, max_ms over all requests of the run.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/cat_bridge.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class BridgeOnPty {
public:
    BridgeOnPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        auto port = velmora::platform::open_serial_port(::ptsname(master_), 115200);
        if (!port.is_ok()) return;
        auto [command_tx, command_rx] = velmora::make_channel<velmora::RadioCommand>();
        auto [mirror_tx, mirror_rx] = velmora::make_channel<velmora::LinkNews>();
        commands_ = std::move(command_rx);
        mirror_ = std::move(mirror_tx);
        velmora::BridgeInputs inputs{std::move(port.value()), std::move(command_tx), std::move(mirror_rx), stop_,
                                     0x94, velmora::RadioModel::Ic7300, {}};
        // The radio has reported its frequency: reads are answered from the cache.
        mirror_.send(velmora::RadioEvent::with_value(velmora::EventKind::Frequency, 14'074'000));
        // As start_cat_bridge does, without its console line: the session
        // (which clears the port) is made before any request is written.
        auto session = std::make_unique<velmora::CatBridgeSession>(std::move(inputs));
        thread_ = std::thread([session = std::move(session)] {
            (void)velmora::platform::raise_current_thread_priority();
            session->run();
        });
        ok_ = true;
    }
    ~BridgeOnPty() {
        stop_->store(true);
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return ok_; }

    // Seconds from the write of `request` to the last byte of one answer.
    double ask(const std::vector<uint8_t>& request) {
        const auto start = Clock::now();
        if (::write(master_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return -1;
        uint8_t buf[64];
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return -1;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return -1;
            // Answers are a few bytes and end the read with their FD.
            if (buf[n - 1] == 0xFD) break;
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        while (commands_.try_recv()) {
        }
        return s;
    }

private:
    int master_ = -1;
    bool ok_ = false;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    velmora::Receiver<velmora::RadioCommand> commands_;
    velmora::Sender<velmora::LinkNews> mirror_;
    std::thread thread_;
};

void report(benchmark::State& state, std::vector<double> seconds) {
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    auto at = [&](double q) { return seconds[std::min(seconds.size() - 1, static_cast<size_t>(q * seconds.size()))]; };
    state.counters["p50_ms"] = at(0.50) * 1e3;
    state.counters["p99_ms"] = at(0.99) * 1e3;
    state.counters["max_ms"] = seconds.back() * 1e3;
}

void run(benchmark::State& state, const std::vector<uint8_t>& request, bool any_phase) {
    BridgeOnPty bridge;
    if (!bridge.ok()) {
        state.SkipWithError("no pty");
        return;
    }
    std::mt19937 rng(7300);
    std::uniform_int_distribution<int> pause_us(0, 20'000);
    std::vector<double> seconds;
    for (auto _ : state) {
        if (any_phase) std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
        const double s = bridge.ask(request);
        if (s < 0) {
            state.SkipWithError("no answer");
            return;
        }
        seconds.push_back(s);
        state.SetIterationTime(s);
    }
    report(state, std::move(seconds));
}

// 03: read frequency, answered from the cache.
const std::vector<uint8_t> kRead{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
// 1C 00 01: key the transmitter, queued on the link then acknowledged.
const std::vector<uint8_t> kSet{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};

void BM_BridgeRead_back_to_back(benchmark::State& state) { run(state, kRead, false); }
void BM_BridgeRead_any_phase(benchmark::State& state) { run(state, kRead, true); }
void BM_BridgeSet_any_phase(benchmark::State& state) { run(state, kSet, true); }

BENCHMARK(BM_BridgeRead_back_to_back)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeRead_any_phase)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeSet_any_phase)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
