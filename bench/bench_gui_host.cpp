// The window host's costs: building the shared font atlas (start-up), and
// the CPU time of one window frame (new frame, content, render, present)
// with each renderer. Needs a display (run under Xvfb); without one the host
// benchmarks report an error and the font one still runs.
//
//   DISPLAY=:n bench_gui_host --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "gui/host/fonts.hpp"
#include "gui/host/sdl_host.hpp"

namespace {

using namespace velmora;

void BM_FontAtlasBuild(benchmark::State& state) {
    FontReport report;
    for (auto _ : state) {
        ImFontAtlas atlas;
        report = build_fonts(atlas);
        benchmark::DoNotOptimize(atlas.TexPixelsRGBA32);
    }
    state.counters["atlas_w"] = report.atlas_width;
    state.counters["atlas_h"] = report.atlas_height;
    state.counters["emoji"] = report.emoji_count;
    state.counters["lookup_ms"] = report.lookup_ms;
    state.counters["decode_ms"] = report.emoji_decode_ms;
    state.counters["pack_ms"] = report.pack_ms;
}
BENCHMARK(BM_FontAtlasBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

// Some text and widgets, about what a small operating window shows.
void content(int window) {
    ImGui::Text("Fenêtre %d", window);
    for (int i = 0; i < 12; ++i) ImGui::Text("Ligne %02d : 14.074.000 Hz  USB  FIL1  📻", i);
    static float level = 0.5f;
    ImGui::SliderFloat("Niveau", &level, 0, 1);
    ImGui::Button("Connecter");
}

void BM_WindowFrame(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    const auto renderer = state.range(0) == 0 ? RendererChoice::OpenGL : RendererChoice::Gpu;
    NativeWindowOptions root;
    root.title = "bench";
    root.position = ImVec2(0, 0);
    root.inner_size = ImVec2(900, 45);
    auto host = create_sdl_host(renderer, root);
    if (!host) {
        state.SkipWithError(host.error().c_str());
        return;
    }
    WindowHost& h = **host;
    constexpr int kFloating = 3;
    auto cycle = [&] {
        h.begin_cycle();
        h.begin_root();
        content(0);
        for (int i = 0; i < kFloating; ++i) {
            NativeWindowOptions o;
            o.title = "bench " + std::to_string(i);
            o.inner_size = ImVec2(300, 420);
            if (h.begin_window("w" + std::to_string(i), o)) {
                content(i + 1);
                h.end_window();
            }
        }
        h.end_root();
        h.end_cycle();
    };
    for (int i = 0; i < 5; ++i) cycle();  // windows created and drawn once
    for (auto _ : state) cycle();
    state.counters["windows"] = 1 + kFloating;
    state.counters["per_window_frame_us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (1 + kFloating), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(renderer == RendererChoice::OpenGL ? "Classic (OpenGL 3)" : "Modern (SDL_Renderer)");
}
BENCHMARK(BM_WindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(2.0);

}  // namespace
