// The receive monitor on the private sound server of scripts/session.sh
// (source it and call start_test_session first; without it every benchmark
// reports an error and measures nothing).
//
//  - latency: capture-to-playback time through the bridge: one capture
//    buffer (a sample waits at most that long before its callback runs), the
//    time it then spends in the queue (polled every 7 ms for ~3 s) and one
//    playback buffer. The server's own path (the null sinks' monitors and
//    remapped sources) is left out: on this test server it lags by
//    irregular, much larger amounts that belong to no real sound card.
//    Goal: under 60 ms. Counters: latency_mean_ms, latency_max_ms and parts.
//  - cpu: the process's CPU time over 3 s of a running bridge (the null
//    sink's monitor delivers silence at full rate: the same work per sample
//    as sound). Goal: under 2 % of one core. Counter: cpu_percent.
//  - stop_full_queue: the time stop_rx_monitor takes while the queue is
//    full and the capture callback is held back (capture at 44.1 kHz stereo,
//    playback at 8 kHz mono). Goal: under 100 ms. Counters: mean_ms,
//    max_ms for the whole stop; release_mean_ms, release_max_ms for its
//    first step (the queue closed, the held-back callback returned, both
//    streams paused); the rest is SDL closing its two device threads.
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "../tests/audio_server/sound_probe.hpp"
#include "audio/audio_bridge.hpp"
#include "audio/audio_system.hpp"

namespace {

using namespace std::chrono_literals;
using namespace velmora;
using namespace velmora::testing;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool session_or_skip(benchmark::State& state) {
    const std::string missing = session_missing();
    if (missing.empty()) return true;
    state.SkipWithError(("no test sound server: " + missing).c_str());
    return false;
}

AudioDeviceSettings monitor_to(const char* playback) {
    AudioDeviceSettings devices;
    devices.audio_input_device = kRadioIn;
    devices.audio_monitor_device = playback;
    return devices;
}

void BM_BridgeLatency(benchmark::State& state) {
    if (!session_or_skip(state)) return;
    auto system = AudioSystem::open();
    std::ostringstream quiet;
    AudioBridges bridges;
    if (auto s = start_rx_monitor(bridges, monitor_to(kSpeakersOut), AudioConsole{&quiet, &quiet}); !s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    // Past the null sinks' start-up blocks.
    const auto settle_deadline = Clock::now() + 10s;
    while (rx_monitor_status(bridges).played < 88200 && Clock::now() < settle_deadline) std::this_thread::sleep_for(10ms);

    const BridgeStatus first = rx_monitor_status(bridges);
    const double capture_ms = 1000.0 * first.capture.buffer_frames / first.capture.rate;
    const double playback_ms = 1000.0 * first.playback.buffer_frames / first.playback.rate;
    const double samples_per_ms = first.capture.rate * first.capture.channels / 1000.0;
    double queue_sum = 0;
    double queue_max = 0;
    int polls = 0;
    for (auto _ : state) {
        // A GUI frame's worth of polling; the queue is read at a random phase of the callbacks.
        const double queue_ms = static_cast<double>(rx_monitor_status(bridges).queued) / samples_per_ms;
        state.SetIterationTime((capture_ms + queue_ms + playback_ms) / 1000.0);
        queue_sum += queue_ms;
        queue_max = std::max(queue_max, queue_ms);
        ++polls;
        std::this_thread::sleep_for(7ms);
    }
    const BridgeStatus last = rx_monitor_status(bridges);
    stop_rx_monitor(bridges, AudioConsole{&quiet, &quiet});
    state.counters["capture_buffer_ms"] = capture_ms;
    state.counters["playback_buffer_ms"] = playback_ms;
    state.counters["queue_mean_ms"] = queue_sum / polls;
    state.counters["queue_max_ms"] = queue_max;
    state.counters["latency_mean_ms"] = capture_ms + queue_sum / polls + playback_ms;
    state.counters["latency_max_ms"] = capture_ms + queue_max + playback_ms;
    state.counters["silence_per_s"] =
        static_cast<double>(last.silence - first.silence) / (polls * 0.007);  // rough: underruns after settling
}
BENCHMARK(BM_BridgeLatency)->Iterations(400)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BridgeCpu(benchmark::State& state) {
    if (!session_or_skip(state)) return;
    auto system = AudioSystem::open();
    std::ostringstream quiet;
    AudioBridges bridges;
    if (auto s = start_rx_monitor(bridges, monitor_to(kSpeakersOut), AudioConsole{&quiet, &quiet}); !s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    // Past the null sinks' start-up blocks.
    const auto settle_deadline = Clock::now() + 10s;
    while (rx_monitor_status(bridges).played < 88200 && Clock::now() < settle_deadline) std::this_thread::sleep_for(10ms);

    double cpu_percent = 0;
    for (auto _ : state) {
        const BridgeStatus before = rx_monitor_status(bridges);
        const double cpu0 = process_cpu_seconds();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(3s);
        const double cpu = process_cpu_seconds() - cpu0;
        const double wall = ms_between(t0, Clock::now()) / 1000.0;
        const BridgeStatus after = rx_monitor_status(bridges);
        cpu_percent = 100.0 * cpu / wall;
        state.counters["samples_per_s"] = static_cast<double>(after.captured - before.captured) / wall;
    }
    state.counters["cpu_percent"] = cpu_percent;
    stop_rx_monitor(bridges, AudioConsole{&quiet, &quiet});
}
BENCHMARK(BM_BridgeCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StopWithFullQueue(benchmark::State& state) {
    if (!session_or_skip(state)) return;
    auto system = AudioSystem::open();
    std::ostringstream quiet;
    double total = 0;
    double worst = 0;
    double release_total = 0;
    double release_worst = 0;
    int stops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AudioBridges bridges;
        if (auto s = start_rx_monitor(bridges, monitor_to(kSlowOut), AudioConsole{&quiet, &quiet}); !s) {
            state.SkipWithError(s.error().c_str());
            break;
        }
        const auto deadline = Clock::now() + 15s;
        while (rx_monitor_status(bridges).waits == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        if (rx_monitor_status(bridges).waits == 0) {
            state.SkipWithError("the queue never filled");
            break;
        }
        std::this_thread::sleep_for(100ms);  // well inside a held-back wait
        state.ResumeTiming();
        const auto t0 = Clock::now();
        bridges.rx_monitor->pause();  // what stop_rx_monitor does first
        const auto t1 = Clock::now();
        stop_rx_monitor(bridges, AudioConsole{&quiet, &quiet});
        const double took = ms_between(t0, Clock::now());
        release_total += ms_between(t0, t1);
        release_worst = std::max(release_worst, ms_between(t0, t1));
        total += took;
        worst = std::max(worst, took);
        ++stops;
    }
    if (stops) {
        state.counters["mean_ms"] = total / stops;
        state.counters["max_ms"] = worst;
        state.counters["release_mean_ms"] = release_total / stops;
        state.counters["release_max_ms"] = release_worst;
    }
}
BENCHMARK(BM_StopWithFullQueue)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
