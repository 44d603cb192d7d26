// The audio bridges on the private sound server of scripts/session.sh
// (source it and call start_test_session first; without it every benchmark
// reports an error and measures nothing).
//
//  - latency: capture-to-playback time through a bridge: one capture
//    buffer (a sample waits at most that long before its callback runs), the
//    time it then spends in the queue (its depth at the pace the playback
//    takes samples, polled every 7 ms) and one playback buffer. The server's
//    own path (the null sinks' monitors and remapped sources) is left out:
//    on this test server it lags by irregular, much larger amounts that
//    belong to no real sound card. Bridges: 0 the receive monitor (radio to
//    speakers), 1 the transmit bridge (microphone to radio), 2 the receive
//    monitor into the slow line (playback eleven times slower than capture).
//    Goal, over 10 minutes: median under 80 ms, never above 150 ms once the
//    bridge has run for a second. Counters: latency_median_ms, latency_max_ms,
//    latency_p99_ms, latency_mean_ms; silence_per_s (playback underruns),
//    skipped_per_min and dropped_per_min (the depth control at work).
//    The 10-second runs are the quick check:
//    --benchmark_filter='BridgeLatency/.*/seconds:10/'
//  - cpu: the process's CPU time over 3 s of a running bridge (the null
//    sink's monitor delivers silence at full rate: the same work per sample
//    as sound). Goal: under 2 % of one core. Counter: cpu_percent.
//  - stop_slow_playback: the time stop_rx_monitor takes while the playback
//    side is far behind (capture at 44.1 kHz stereo, playback at 8 kHz
//    mono). Goal: under 100 ms. Counters: mean_ms, max_ms for the whole
//    stop; release_mean_ms, release_max_ms for its first step (the queue
//    closed, both streams paused); the rest is SDL closing its two device
//    threads.
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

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

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    const auto at = static_cast<std::ptrdiff_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + at, v.end());
    return v[static_cast<size_t>(at)];
}

void BM_BridgeLatency(benchmark::State& state) {
    if (!session_or_skip(state)) return;
    const auto bridge = state.range(0);
    const auto seconds = std::chrono::seconds(state.range(1));
    auto system = AudioSystem::open();
    std::ostringstream quiet;
    const AudioConsole console{&quiet, &quiet};
    AudioBridges bridges;
    AudioDeviceSettings devices = monitor_to(bridge == 2 ? kSlowOut : kSpeakersOut);
    devices.audio_mic_device = kSpeakersIn;
    devices.audio_output_device = kRadioOut;
    const bool tx = bridge == 1;
    const auto status = [&] { return tx ? tx_bridge_status(bridges) : rx_monitor_status(bridges); };
    if (auto s = tx ? start_tx_bridge(bridges, devices, console) : start_rx_monitor(bridges, devices, console); !s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    // The null sinks' monitors start delivering a second or more after the
    // streams open: the bridge runs from its first captured sample.
    const auto start_deadline = Clock::now() + 15s;
    while (status().captured == 0 && Clock::now() < start_deadline) std::this_thread::sleep_for(5ms);
    const auto running_since = Clock::now();

    BridgeStatus first = status();
    const double capture_ms = 1000.0 * first.capture.buffer_frames / first.capture.rate;
    const double playback_ms = 1000.0 * first.playback.buffer_frames / first.playback.rate;
    const double samples_per_ms = first.playback.rate * first.playback.channels / 1000.0;
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(seconds / 7ms) + 16);
    bool counting = false;
    for (auto _ : state) {
        const auto end = running_since + seconds;
        while (Clock::now() < end) {
            // A GUI frame's worth of polling; the queue is read at a random phase of the callbacks.
            const BridgeStatus now = status();
            if (!counting && Clock::now() - running_since >= 1s) {
                counting = true;
                first = now;
            }
            if (counting) latencies.push_back(capture_ms + static_cast<double>(now.queued) / samples_per_ms + playback_ms);
            std::this_thread::sleep_for(7ms);
        }
        state.SetIterationTime(percentile(latencies, 0.5) / 1000.0);
    }
    const BridgeStatus last = status();
    const double minutes = std::chrono::duration<double>(Clock::now() - running_since - 1s).count() / 60.0;
    if (tx) stop_tx_bridge(bridges, console);
    else stop_rx_monitor(bridges, console);
    double sum = 0;
    for (double l : latencies) sum += l;
    state.counters["capture_buffer_ms"] = capture_ms;
    state.counters["playback_buffer_ms"] = playback_ms;
    state.counters["latency_median_ms"] = percentile(latencies, 0.5);
    state.counters["latency_p99_ms"] = percentile(latencies, 0.99);
    state.counters["latency_max_ms"] = percentile(latencies, 1.0);
    state.counters["latency_mean_ms"] = latencies.empty() ? 0 : sum / static_cast<double>(latencies.size());
    state.counters["silence_per_s"] = static_cast<double>(last.silence - first.silence) / (minutes * 60.0);
    state.counters["skipped_per_min"] = static_cast<double>(last.skipped - first.skipped) / minutes;
    state.counters["dropped_per_min"] = static_cast<double>(last.dropped - first.dropped) / minutes;
}
BENCHMARK(BM_BridgeLatency)
    ->ArgNames({"bridge", "seconds"})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Args({2, 10})
    ->Args({0, 600})
    ->Args({1, 600})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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

void BM_StopWithSlowPlayback(benchmark::State& state) {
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
        while (rx_monitor_status(bridges).dropped == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        if (rx_monitor_status(bridges).dropped == 0) {
            state.SkipWithError("the playback side never fell behind");
            break;
        }
        std::this_thread::sleep_for(100ms);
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
BENCHMARK(BM_StopWithSlowPlayback)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
