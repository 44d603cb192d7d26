// The scope's data side at the stream's pace (about 19 sweeps a second).
//
// SweepIntake: one 475-point sweep folded into a full 100-row waterfall
// (apply_scope_sweep), then what the window does before drawing: collect the
// changed texture rows and copy them out as an upload would. Goal: under
// 50 us a sweep. Counter: rows_per_sweep (must stay 1).
//
// RebuildWaterfall: the full repaint after a palette, threshold or contrast
// change: 100 rows, a new colour table each time.
//
// HistoryRoundTrip: save and load of a full waterfall_history.bin (47 500
// bytes), as the settings save and start-up do.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "scope/spectrum_image.hpp"
#include "scope/waterfall.hpp"
#include "scope/waterfall_history.hpp"

namespace velmora {
namespace {

constexpr size_t kPoints = 475;

// Noise floor around 30 with a few carriers, different in every sweep.
std::vector<ScopeFrame> sweeps(size_t count) {
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(30.0f, 6.0f);
    std::vector<ScopeFrame> out(count, ScopeFrame(kPoints));
    for (auto& s : out) {
        for (auto& a : s) a = static_cast<uint8_t>(std::clamp(noise(rng), 0.0f, 255.0f));
        for (size_t c : {60u, 200u, 201u, 340u}) s[c] = static_cast<uint8_t>(120 + rng() % 40);
    }
    return out;
}

WaterfallState full_waterfall(const std::vector<ScopeFrame>& input) {
    WaterfallState state = make_waterfall({});
    for (size_t i = 0; i < state.waterfall_height; ++i) apply_scope_sweep(state, input[i % input.size()]);
    mark_waterfall_uploaded(state);
    return state;
}

void SweepIntake(benchmark::State& bench) {
    const auto input = sweeps(64);
    WaterfallState state = full_waterfall(input);
    std::vector<ScopeColour> texture(state.waterfall_pixels.size());  // stands for the GPU copy
    size_t i = 0;
    size_t rows = 0;
    for (auto _ : bench) {
        apply_scope_sweep(state, input[i++ % input.size()]);
        const WaterfallUpload up = pending_waterfall_upload(state);
        for (size_t r = 0; r < up.run_count; ++r) {
            const auto pixels = waterfall_run_pixels(state, up.runs[r]);
            std::memcpy(texture.data() + up.runs[r].first * state.waterfall_width, pixels.data(),
                        pixels.size_bytes());
            rows += up.runs[r].count;
        }
        mark_waterfall_uploaded(state);
        benchmark::DoNotOptimize(texture.data());
    }
    bench.counters["rows_per_sweep"] =
        benchmark::Counter(static_cast<double>(rows) / static_cast<double>(bench.iterations()));
}
BENCHMARK(SweepIntake);

// The spectrum's image for one sweep at the scope window's default size
// (the trace's share of a streaming frame's CPU).
void SpectrumImage(benchmark::State& bench) {
    const auto input = sweeps(64);
    SpectrumPalette palette;
    for (unsigned m = 0; m < 256; ++m) {
        palette.line[m] = {static_cast<uint8_t>(m), 200, 40, 255};
        palette.fill[m] = {static_cast<uint8_t>(m), 90, 30, 110};
    }
    SpectrumArea area;
    area.width = 588;
    area.height = 80;
    area.bottom = 80;
    area.trace_width = 588;
    area.trace_height = 80;
    std::vector<ScopeColour> pixels;
    size_t i = 0;
    for (auto _ : bench) {
        render_spectrum_image(input[i++ % input.size()], area, palette, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(SpectrumImage)->Unit(benchmark::kMicrosecond);

void RebuildWaterfall(benchmark::State& bench) {
    WaterfallState state = full_waterfall(sweeps(100));
    float threshold = 20.0f;
    for (auto _ : bench) {
        threshold = threshold > 40.0f ? 20.0f : threshold + 0.5f;  // a slider being dragged
        state.waterfall_threshold = threshold;
        rebuild_waterfall(state);
        benchmark::DoNotOptimize(state.waterfall_pixels.data());
    }
}
BENCHMARK(RebuildWaterfall)->Unit(benchmark::kMicrosecond);

void HistoryRoundTrip(benchmark::State& bench) {
    std::string dir = (std::filesystem::temp_directory_path() / "velmora-bench-scope-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        bench.SkipWithError("no temporary directory");
        return;
    }
    const auto path = std::filesystem::path(dir) / kWaterfallHistoryFile;
    const WaterfallState full = full_waterfall(sweeps(100));
    for (auto _ : bench) {
        if (!save_waterfall_history(full.waterfall_rows, path).is_ok()) {
            bench.SkipWithError("save failed");
            break;
        }
        WaterfallState loaded = make_waterfall({});
        if (!load_waterfall_history(loaded, path).is_ok() || loaded.waterfall_rows.size() != 100) {
            bench.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(loaded.waterfall_pixels.data());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(HistoryRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora
