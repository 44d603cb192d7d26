// CSV backups as their worker runs them: the schedule import of a full EiBi
// season (10 000 records, one transaction), its export, and the record
// reader alone over the same text. No target is set for them; the figures
// show how long the operator waits for the status line's result (the
// interface goes on meanwhile), and how long an import holds the database's
// write lock, during which the program's other writes wait.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_dir.hpp"
#include "database/csv.hpp"
#include "database/csv_backup.hpp"
#include "database/database.hpp"

namespace velmora {
namespace {

// A schedule shaped like the downloaded one: short codes, station names of a
// few words, now and then one that needs quoting.
std::string schedule_text(int records) {
    std::string text = "frequency;station;time;language;target\n";
    for (int i = 0; i < records; ++i) {
        text += std::to_string(2300000 + (i * 7919) % 24000000);
        text += i % 50 == 0 ? ";\"Radio \"\"Libertad\"\"; Onda Corta\";" : ";Radio Nacional Internacional;";
        text += "0700-0800;F;WEu\n";
    }
    return text;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.string().c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void BM_EibiImport10000(benchmark::State& state) {
    BenchDir dir;
    const auto db = dir / "memories.db";
    const auto csv = dir / "eibi_backup.csv";
    (void)init_database(db);
    write_file(csv, schedule_text(10000));
    for (auto _ : state) {
        const CsvOutcome outcome = import_eibi_csv(csv, db);
        if (!outcome.status.is_ok() || outcome.records != 10000) state.SkipWithError("import failed");
    }
}
BENCHMARK(BM_EibiImport10000)->Unit(benchmark::kMillisecond);

void BM_EibiExport10000(benchmark::State& state) {
    BenchDir dir;
    const auto db = dir / "memories.db";
    const auto csv = dir / "eibi_backup.csv";
    (void)init_database(db);
    write_file(csv, schedule_text(10000));
    if (!import_eibi_csv(csv, db).status.is_ok()) state.SkipWithError("import failed");
    const auto out = dir / "export.csv";
    for (auto _ : state) {
        const CsvOutcome outcome = export_eibi_csv(out, db);
        if (!outcome.status.is_ok() || outcome.records != 10000) state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_EibiExport10000)->Unit(benchmark::kMillisecond);

void BM_ReadAndSplit10000(benchmark::State& state) {
    const std::string text = schedule_text(10000);
    for (auto _ : state) {
        size_t fields = 0;
        CsvRecordReader reader(text, 5);
        while (auto record = reader.next()) fields += split_csv_line(record->text).size();
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadAndSplit10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
