// The broadcast schedule on the paths that cost time: the import of a whole
// season's file on the download thread (decoding, reading and the one
// transaction; goal < 150 ms), and the two queries the GUI thread runs
// whenever the frequency moves (goal < 2 ms each), on a real file in the
// temporary directory filled with a full season.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_dir.hpp"
#include "database/database.hpp"
#include "database/eibi.hpp"

namespace velmora {
namespace {

constexpr size_t kSeasonLines = 9400;

// A season's file as the site publishes it: Latin-1, CR LF, a header, about
// 9 400 lines of about 55 bytes (520 kB), frequencies spread over the short
// waves with most of them in the broadcast bands.
std::string season_file() {
    static const char* kStations[] = {"Radio France Internationale", "Voice of Greece", "R\xE9publique Radio",
                                      "Radio Espa\xF1" "a Exterior", "WBCQ", "Radio Taiwan Int.", "BBC",
                                      "Deutsche Welle", "China Radio Int.", "Radio Rom\xE2nia Int."};
    static const char* kTimes[] = {"0000-2400", "0700-0800", "2200-0200", "1800-1900", "1130-1157"};
    static const char* kBands[] = {"5900", "6175", "7300", "9420", "9650", "11600", "11995", "13650", "15300", "17700"};
    std::string file =
        "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;\r\n";
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (size_t i = 0; i < kSeasonLines; ++i) {
        const uint32_t r = next();
        std::string khz = (r % 8 == 0) ? std::to_string(150 + next() % 29850)
                                       : std::to_string(std::stoi(kBands[r % 10]) + static_cast<int>(next() % 400));
        if (r % 13 == 0) khz += ".5";
        file += khz + ";" + kTimes[next() % 5] + ";Mo-Fr;F;" + kStations[next() % 10] + ";F;WEu;Nauen;1;;\r\n";
    }
    return file;
}

void BM_ImportSeason(benchmark::State& state) {
    BenchDir dir;
    init_database(dir.db());
    const std::string file = season_file();
    uint32_t count = 0;
    for (auto _ : state) {
        const std::string text = decode_schedule_body(file);
        auto db = open_database(dir.db());
        if (!db) {
            state.SkipWithError(db.error().c_str());
            break;
        }
        const auto imported = import_schedule(*db, text);
        if (!imported) {
            state.SkipWithError(imported.error().c_str());
            break;
        }
        count = imported.value();
    }
    state.counters["lines"] = static_cast<double>(count);
    state.counters["kB"] = static_cast<double>(file.size()) / 1000.0;
}
BENCHMARK(BM_ImportSeason)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The database of a full season, made once for the query benchmarks.
const BenchDir& season_database() {
    static const BenchDir dir;
    static const bool filled = [] {
        init_database(dir.db());
        auto db = open_database(dir.db());
        if (db) (void)import_schedule(*db, decode_schedule_body(season_file()));
        return true;
    }();
    (void)filled;
    return dir;
}

void BM_SearchBlank(benchmark::State& state) {
    const auto& dir = season_database();
    size_t found = 0;
    for (auto _ : state) {
        found = search_eibi(dir.db(), "", 9420000).size();
        benchmark::DoNotOptimize(found);
    }
    if (found != 50) state.SkipWithError("expected fifty entries");
}
BENCHMARK(BM_SearchBlank)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SearchNumber(benchmark::State& state) {
    const auto& dir = season_database();
    size_t found = 0;
    for (auto _ : state) {
        found = search_eibi(dir.db(), "9420", 0).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchNumber)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A name search reads every row: the slowest of the three kinds.
void BM_SearchName(benchmark::State& state) {
    const auto& dir = season_database();
    size_t found = 0;
    for (auto _ : state) {
        found = search_eibi(dir.db(), "greece", 0).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EibiNear(benchmark::State& state) {
    const auto& dir = season_database();
    size_t found = 0;
    for (auto _ : state) {
        found = eibi_near(dir.db(), 9420000).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_EibiNear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velmora
