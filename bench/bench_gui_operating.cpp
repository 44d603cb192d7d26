// CPU per frame of the operating windows' content (VFO, reception and
// metering, gains) in a headless ImGui context: layout, widgets and draw
// lists, without any rendering. The whole-process figures (latency, CPU
// with the radio answering) come from gui_operating_latency.py.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "gui/app/app_state.hpp"
#include "gui/app/theme.hpp"
#include "gui/host/fonts.hpp"
#include "gui/view/gains_window.hpp"
#include "gui/view/mid_window.hpp"
#include "gui/view/vfo_window.hpp"

namespace velmora {
namespace {

// An ImGui context with no platform or renderer backend, which lays out widgets and builds draw
// lists but never draws them.
class Headless {
public:
    Headless() {
        build_builtin_fonts(atlas_);
        // No renderer ever reads this id, because draw data is only counted.
        atlas_.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        ctx_ = ImGui::CreateContext(&atlas_);
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        // A null ini name keeps ImGui from reading or writing window settings between runs.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(460, 560);
        io.DeltaTime = 1.0f / 60.0f;
        io.FontDefault = default_font();
        // At -FLT_MAX the mouse counts as absent, so no widget is hovered or clicked and each
        // frame lays out the same way.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    ~Headless() { ImGui::DestroyContext(ctx_); }

    // Runs one whole NewFrame-to-Render cycle with the content in a window that fills the display,
    // and returns the draw data's vertex count as the benchmark's counter.
    template <class F>
    int frame(F&& content) {
        // Made current on every call, since another benchmark's context may have been current
        // since the constructor.
        ImGui::SetCurrentContext(ctx_);
        ImGui::NewFrame();
        apply_theme(Theme::Dark);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        content();
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData()->TotalVtxCount;
    }

private:
    ImFontAtlas atlas_;
    ImGuiContext* ctx_ = nullptr;
};

// Dynamic profile: the windows' frame pacing never waits, so only the
// content's own work is measured.
AppState& bench_state() {
    // A single static state that every benchmark shares, so a change one makes lasts into the next
    // unless it is undone.
    static AppState app = [] {
        AppState a;
        a.desktop.performance_profile = PerformanceProfile::Dynamic;
        a.link.connected = false;
        return a;
    }();
    return app;
}

void BM_VfoWindowFrame(benchmark::State& state) {
    Headless ui;
    AppState& app = bench_state();
    int vertices = 0;
    for (auto _ : state) {
        // Steps the frequency by 10 Hz through 100 values (iteration 37 gives 14 074 370), so the
        // digits differ from frame to frame.
        app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000 + 10 * (state.iterations() % 100);
        vertices = ui.frame([&] { vfo_window(app); });
    }
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_VfoWindowFrame);

void BM_MidWindowFrame(benchmark::State& state) {
    Headless ui;
    AppState& app = bench_state();
    app.radio.transmitting = state.range(0) != 0;
    int vertices = 0;
    for (auto _ : state) {
        // Cycles 0 to 240, and every meter gets the same reading.
        app.radio.s_meter = static_cast<uint8_t>(state.iterations() % 241);
        app.radio.po_meter = app.radio.swr_meter = app.radio.alc_meter = app.radio.comp_meter = app.radio.s_meter;
        vertices = ui.frame([&] { mid_window(app); });
    }
    // Undone because bench_state() is shared by the other benchmarks.
    app.radio.transmitting = false;
    state.counters["vertices"] = vertices;
}
// Runs the window once receiving (0) and once transmitting (1).
BENCHMARK(BM_MidWindowFrame)->Arg(0)->Arg(1)->ArgName("transmitting");

void BM_GainsWindowFrame(benchmark::State& state) {
    Headless ui;
    AppState& app = bench_state();
    int vertices = 0;
    for (auto _ : state) vertices = ui.frame([&] { gains_window(app); });
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_GainsWindowFrame);

}  // namespace
}  // namespace velmora
