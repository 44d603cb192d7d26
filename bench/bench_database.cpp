// memories.db on the paths the GUI thread waits for: a full settings save (run
// on every slider step while the operator drags), the settings read and the
// start-up initialisation of an existing file. Goals: save < 5 ms, read < 2 ms,
// init < 5 ms (medians), on a real file in the temporary directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench_dir.hpp"
#include "database/database.hpp"
#include "database/settings.hpp"

namespace velmora {
namespace {

// 204 pairs shaped like the settings snapshot: the same key names and value
// lengths (the settings store itself lives in the GUI library).
SettingsPairs realistic_pairs(int generation) {
    SettingsPairs p;
    // Taking the generation modulo 200 keeps this value to at most three digits, and any two
    // consecutive generations still differ, so every timed save carries changed values; generation
    // 205 gives "5".
    const std::string g = std::to_string(generation % 200);
    for (const char* k : {"selected_radio", "selected_theme", "performance_profile", "active_language", "port_name",
                          "baud_rate", "audio_input_device", "audio_output_device", "audio_monitor_device",
                          "audio_mic_device", "rx_audio_monitor"})
        p.emplace_back(k, std::string("Haut-parleurs (USB Audio CODEC) ") + k);
    // These 34 keys take the generation value; with the 11 device keys above, the 44 window keys,
    // the 13 below, the 100 keyer keys and the last 2, the list comes to 204 pairs.
    for (const char* k : {"frequency", "mode", "filter", "is_data_mode", "vfo_step", "af_gain", "rf_gain", "squelch",
                          "mic_gain", "rf_power", "comp_level", "monitor_level", "preamp", "attenuator", "agc", "tuner",
                          "noise_blanker", "noise_reduction", "noise_blanker_level", "noise_reduction_level",
                          "scope_show_window", "scope_enabled", "scope_span", "scope_waterfall_offset",
                          "scope_waterfall_gain", "scope_waterfall_palette", "scope_waterfall_width",
                          "scope_waterfall_height", "show_vfo_window", "show_mid_window", "show_right_window",
                          "show_keyer_window", "show_clock_window", "show_menu_window"})
        p.emplace_back(k, g);  // the dragged slider changes values every save
    // Eleven window names times four suffixes give 44 pairs.
    const char* windows[] = {"vfo", "mid", "right", "scope", "keyer", "clock", "menu", "mem", "config", "wiki", "csv"};
    for (const char* suffix : {"_window_width", "_window_height", "_window_x", "_window_y"})
        for (const char* w : windows) p.emplace_back(std::string(w) + suffix, "548.5");
    for (const char* k : {"tx_lock", "usb_rx_level", "usb_tx_level", "active_vfo", "split_active", "frequency_a",
                          "frequency_b", "mode_a", "mode_b", "filter_a", "filter_b", "is_data_mode_a", "is_data_mode_b"})
        p.emplace_back(k, "14074000");
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        // Accented text keeps multibyte UTF-8 in some values.
        p.emplace_back("keyer_label_" + n, "Slot Mémoire #" + std::to_string(i + 1));
        p.emplace_back("keyer_duration_" + n, "5");
        p.emplace_back("keyer_interval_" + n, "10");
        p.emplace_back("keyer_datamode_" + n, "1");
        p.emplace_back("keyer_mp3path_" + n, "samples/balise_" + n + ".mp3");
    }
    p.emplace_back("keyer_chosen_device", "Sélection automatique");
    p.emplace_back("proxy_port_name", "/dev/pts/7");
    return p;
}

void BM_SaveAllSettings(benchmark::State& state) {
    BenchDir dir;
    init_database(dir.db());
    int generation = 0;
    (void)save_settings(realistic_pairs(generation++), dir.db());
    for (auto _ : state) {
        state.PauseTiming();
        // The snapshot is built outside the timed region, so only save_settings is measured, and
        // each iteration saves the next generation.
        const SettingsPairs pairs = realistic_pairs(generation++);
        state.ResumeTiming();
        const Status saved = save_settings(pairs, dir.db());
        // A failed save marks the run as an error instead of timing a failure.
        if (!saved) state.SkipWithError(saved.error().c_str());
    }
    // Fixed count matching the pairs realistic_pairs builds.
    state.counters["pairs"] = 204;
}
// Five repetitions reported as aggregates give the median that the goals are stated against.
BENCHMARK(BM_SaveAllSettings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadSettings(benchmark::State& state) {
    BenchDir dir;
    init_database(dir.db());
    (void)save_settings(realistic_pairs(0), dir.db());
    (void)save_settings({{"graphics_renderer", "Classic"}}, dir.db());
    size_t rows = 0;
    for (auto _ : state) {
        const SettingsMap map = load_settings(dir.db());
        rows = map.size();
        benchmark::DoNotOptimize(rows);
    }
    // Checks only the last iteration's count; any other number skips the result.
    if (rows != 205) state.SkipWithError(("settings table not read: " + std::to_string(rows)).c_str());
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_InitExistingDatabase(benchmark::State& state) {
    BenchDir dir;
    // The untimed call creates the file, so each timed call initialises a database that already
    // exists.
    init_database(dir.db());
    size_t rows = 0;
    for (auto _ : state) {
        rows = init_database(dir.db()).size();
        benchmark::DoNotOptimize(rows);
    }
    // The check expects the last call to return 23 entries; any other count skips the result.
    if (rows != 23) state.SkipWithError("memories not read");
}
BENCHMARK(BM_InitExistingDatabase)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velmora
