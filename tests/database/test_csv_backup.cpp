// The three backups against real files and a real memories.db: what the
// exports write, what the imports store, and that a failing import leaves the
// table it was to replace as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/settings.hpp"

namespace velmora {
namespace {

using testing::RawDb;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Texts that every part of the format has to carry through a round trip.
const std::vector<std::string> kAwkward = {
    "semi;colon", "say \"hi\"", "two\nlines", "cr\ronly", "crlf\r\nend", "\"", ";", "\n", "trailing cr\r",
    "", " spaced ", "\U0001F4FB émission", "\"quoted start", "end\"", "a\"\"b;c\nd\re",
};

// Wraps a text as an SQL string literal by doubling each single quote, so "it's" becomes 'it''s'.
// Semicolons, double quotes, CR and LF pass through unchanged, so the kAwkward texts can be
// inserted through RawDb without touching the library.
std::string sql_text(std::string_view s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Translator handed to csv_status_line. Only kStatusError becomes "Erreur"; every other key comes
// back as it is, so expected status lines show raw keys such as "status_csv_stopped" after the
// translated error prefix.
std::string_view fake_tr(std::string_view key) {
    if (key == kStatusError) return "Erreur";
    return key;
}

// Each test gets a fresh TempDir holding memories.db, built by init_database before the body runs.
// Helpers read tables through their own RawDb, so they see only what the library has committed.
class CsvBackupTest : public ::testing::Test {
public:  // the tables of cases below reach the paths through a fixture reference
    // init_database must hand back 23 entries, the same count the memories table holds later in
    // the locked-database test. An ASSERT failing here stops the test before its body runs.
    void SetUp() override { ASSERT_EQ(init_database(db).size(), 23u); }

    // Ordered by id, so rows appear in insertion order, and an import that replaces the table
    // shows its rows in file order. Columns are joined by '|' as RawDb::rows renders them.
    std::vector<std::string> memory_rows() {
        return RawDb(db).rows("SELECT category, name, frequency, mode, is_data, filter, preamp FROM memories ORDER BY id");
    }
    std::vector<std::string> eibi_rows() {
        return RawDb(db).rows("SELECT frequency, station, time, language, target FROM eibi ORDER BY id");
    }
    // Ordered by key, so the comparison does not depend on the order in which the import wrote the
    // pairs.
    std::vector<std::string> settings_rows() { return RawDb(db).rows("SELECT key, value FROM settings ORDER BY key"); }
    // Everything a failed import must leave as it was.
    std::vector<std::string> all_rows() {
        // Memories rows come first, then eibi and settings rows with a prefix, so a row that moved
        // from one table to another would not compare equal.
        auto out = memory_rows();
        for (auto& r : eibi_rows()) out.push_back("eibi " + r);
        for (auto& r : settings_rows()) out.push_back("settings " + r);
        return out;
    }

    // Inserts straight into eibi, bypassing the library, so the schedule tests start from rows the
    // import did not write. The three optional fields default to a full-day time, "F" and "Eu".
    void add_eibi(uint64_t frequency, std::string_view station, std::string_view time = "0000-2400",
                  std::string_view language = "F", std::string_view target = "Eu") {
        RawDb(db).must("INSERT INTO eibi (frequency, station, time, language, target) VALUES (" + std::to_string(frequency) +
                       ", " + sql_text(station) + ", " + sql_text(time) + ", " + sql_text(language) + ", " +
                       sql_text(target) + ")");
    }

    // Declared before the paths below, because members are initialised in declaration order and
    // each path is built from dir.
    TempDir dir;
    std::filesystem::path db = dir / "memories.db";
    // The three backups sit next to the database, under the names the library itself uses.
    std::filesystem::path settings_csv = dir / kSettingsCsvFile;
    std::filesystem::path memories_csv = dir / kMemoriesCsvFile;
    std::filesystem::path eibi_csv = dir / kEibiCsvFile;
};

// ---------------------------------------------------------------- round trips

TEST_F(CsvBackupTest, SettingsComeBackUnchanged) {
    // Each awkward text is used once inside a key and once as the value of "value_i", taken three
    // places further on. The texts are all distinct, so the 15 texts give 30 distinct keys.
    SettingsPairs pairs;
    for (size_t i = 0; i < kAwkward.size(); ++i) {
        pairs.emplace_back("key " + kAwkward[i], kAwkward[i]);
        pairs.emplace_back("value_" + std::to_string(i), kAwkward[(i + 3) % kAwkward.size()]);
    }
    ASSERT_TRUE(save_settings(pairs, db).is_ok());
    // Read back through the library, so records and the final equality are measured against every
    // stored setting, not only the pairs written above.
    const SettingsMap before = load_settings(db);

    const CsvOutcome exported = export_settings_csv(settings_csv, db);
    ASSERT_TRUE(exported.status.is_ok()) << exported.status.error();
    EXPECT_EQ(exported.success_key, kStatusSettingsExported);
    EXPECT_EQ(exported.records, before.size());

    // Emptied behind the library's back, so every pair must come back from the file alone.
    RawDb(db).must("DELETE FROM settings");
    const SettingsCsvImport imported = import_settings_csv(settings_csv, db);
    ASSERT_TRUE(imported.outcome.status.is_ok()) << imported.outcome.status.error();
    EXPECT_EQ(imported.outcome.success_key, kStatusSettingsImported);
    EXPECT_EQ(imported.outcome.records, before.size());
    EXPECT_EQ(load_settings(db), before);
}

TEST_F(CsvBackupTest, MemoriesComeBackUnchanged) {
    // One raw connection serves the whole test. The default rows are removed first, so before
    // holds exactly the 15 rows inserted below.
    RawDb raw(db);
    raw.must("DELETE FROM memories");
    // Row i takes its name from kAwkward[i] and its category from (i*5)%15, which only ever gives
    // 0, 5 or 10. Its mode is one of five names chosen by i%5, with is_data i%2, filter 1 to 3 and
    // preamp 0 to 2. Frequencies run 1000000 to 1000014.
    for (size_t i = 0; i < kAwkward.size(); ++i)
        raw.must("INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (" +
                 sql_text(kAwkward[(i * 5) % kAwkward.size()]) + ", " + sql_text(kAwkward[i]) + ", " +
                 std::to_string(1000000 + i) + ", " + sql_text(std::vector<std::string>{"LSB", "USB", "AM", "CW", "FM"}[i % 5]) +
                 ", " + std::to_string(i % 2) + ", " + std::to_string(1 + i % 3) + ", " + std::to_string(i % 3) + ")");
    std::vector<MemoryRecord> before = load_memories(db);
    ASSERT_EQ(before.size(), kAwkward.size());

    const CsvOutcome exported = export_memories_csv(memories_csv, db);
    ASSERT_TRUE(exported.status.is_ok()) << exported.status.error();
    EXPECT_EQ(exported.success_key, kStatusMemoriesExported);
    EXPECT_EQ(exported.records, before.size());

    // The import replaces whatever the table holds meanwhile.
    raw.must("DELETE FROM memories WHERE frequency < 1000005");
    // The delete above removes frequencies 1000000 to 1000004, the first five rows. The row added
    // here appears only after the export, so a replacing import must drop it and bring those five
    // back.
    raw.must("INSERT INTO memories (category, name, frequency, mode) VALUES ('other', 'other', 1, 'AM')");
    const MemoriesCsvImport imported = import_memories_csv(memories_csv, db);
    ASSERT_TRUE(imported.outcome.status.is_ok()) << imported.outcome.status.error();
    EXPECT_EQ(imported.outcome.success_key, kStatusMemoriesRestored);
    EXPECT_EQ(imported.outcome.records, before.size());

    // Comparing against a fresh load shows that the list handed back by the import is what the
    // table now holds.
    std::vector<MemoryRecord> after = load_memories(db);
    ASSERT_TRUE(imported.memory_list.has_value());
    EXPECT_EQ(*imported.memory_list, after);
    // Vectors compare element by element, so once ids are set aside, the order load_memories gives
    // must also match the order before the export.
    for (auto* list : {&before, &after})
        for (auto& m : *list) m.id = 0;  // rows are new
    EXPECT_EQ(after, before);
}

// Station, time, language and target each take a different rotation of kAwkward. Frequencies step
// by 5000 from 6000000, so no two rows are alike.
TEST_F(CsvBackupTest, ScheduleComesBackUnchanged) {
    for (size_t i = 0; i < kAwkward.size(); ++i)
        add_eibi(6000000 + i * 5000, kAwkward[i], kAwkward[(i + 1) % kAwkward.size()], kAwkward[(i + 2) % kAwkward.size()],
                 kAwkward[(i + 3) % kAwkward.size()]);
    const auto before = eibi_rows();

    const CsvOutcome exported = export_eibi_csv(eibi_csv, db);
    ASSERT_TRUE(exported.status.is_ok()) << exported.status.error();
    EXPECT_EQ(exported.success_key, kStatusEibiExported);
    EXPECT_EQ(exported.records, kAwkward.size());

    // Removes the row whose station is ";" (index 6) and adds a foreign one. Equality with before,
    // ordered by id, then shows that the import replaced the whole table in file order.
    RawDb(db).must("DELETE FROM eibi WHERE station = ';'");
    add_eibi(1, "not in the file");
    const CsvOutcome imported = import_eibi_csv(eibi_csv, db);
    ASSERT_TRUE(imported.status.is_ok()) << imported.status.error();
    EXPECT_EQ(imported.success_key, kStatusEibiImported);
    EXPECT_EQ(imported.records, kAwkward.size());
    EXPECT_EQ(eibi_rows(), before);
}

TEST_F(CsvBackupTest, ExportsWriteHeaderAndRecordsAsTheFormatSays) {
    RawDb raw(db);
    raw.must("DELETE FROM memories");
    // The expected file lists A first, then B 1800000 before B 7074000, whatever the insertion
    // order. "x;y" gets quotes because of its semicolon.
    raw.must("INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES"
             " ('B', 'x;y', 7074000, 'USB', 1, 2, 1), ('A', 'z', 3500000, 'cw', 0, 1, 0), ('B', 'w', 1800000, 'CW', 0, 3, 2)");
    ASSERT_TRUE(export_memories_csv(memories_csv, db).status.is_ok());
    // By category then frequency; a mode the list reads as AM is written AM.
    EXPECT_EQ(read_bytes(memories_csv),
              "category;name;frequency;mode;is_data;filter;preamp\n"
              "A;z;3500000;AM;0;1;0\n"
              "B;w;1800000;CW;0;3;2\n"
              "B;\"x;y\";7074000;USB;1;2;1\n");

    // "a;b" is quoted for its semicolon and "x\ny" for its LF. The value "q" in quotes is wrapped
    // in quotes, with each inner quote doubled.
    ASSERT_TRUE(save_settings({{"a;b", "x\ny"}, {"plain", "\"q\""}}, db).is_ok());
    ASSERT_TRUE(export_settings_csv(settings_csv, db).status.is_ok());
    EXPECT_EQ(read_bytes(settings_csv), "key;value\n\"a;b\";\"x\ny\"\nplain;\"\"\"q\"\"\"\n");

    // The quotes in the station are doubled inside a quoted field. The plain time, language and
    // target are written bare.
    add_eibi(6175000, "Radio \"X\"", "0700-0800", "F", "WEu");
    ASSERT_TRUE(export_eibi_csv(eibi_csv, db).status.is_ok());
    EXPECT_EQ(read_bytes(eibi_csv), "frequency;station;time;language;target\n6175000;\"Radio \"\"X\"\"\";0700-0800;F;WEu\n");
}

// ---------------------------------------------------------------- import rules

TEST_F(CsvBackupTest, SettingsImportMergesLineByLine) {
    // Three keys are stored before the import. The file's first line is taken as the header even
    // though it reads like a pair, so the port_name it carries is never stored.
    ASSERT_TRUE(save_settings({{"mode", "CW"}, {"tx_lock", "1"}, {"port_name", "COM3"}}, db).is_ok());
    write_bytes(settings_csv,
                "port_name;first line is the header\n"
                "frequency;-5\n"
                "single_field_line\n"
                "port_name;/dev/ttyUSB1;ignored\n"
                "\n"
                "baud_rate;fast\n");
    // Three records are counted: frequency, port_name (its third field ignored) and baud_rate. The
    // unparsable "fast" and "-5" are stored as text all the same, while mode and tx_lock, which
    // are absent from the file, survive the merge.
    const SettingsCsvImport imported = import_settings_csv(settings_csv, db);
    ASSERT_TRUE(imported.outcome.status.is_ok()) << imported.outcome.status.error();
    EXPECT_EQ(imported.outcome.records, 3u);
    EXPECT_EQ(imported.outcome.skipped_lines, 1u) << "the single field; a blank line is no skipped record";
    EXPECT_EQ(settings_rows(), (std::vector<std::string>{"baud_rate|fast", "frequency|-5", "mode|CW",
                                                         "port_name|/dev/ttyUSB1", "tx_lock|1"}));
    ASSERT_TRUE(imported.apply.has_value());
    // apply is built from the merged table, not only the file. tx_lock true comes from the stored
    // "1", "fast" gives no baud rate, and "-5" wraps to the top of the uint64 range.
    EXPECT_EQ(*imported.apply, (RuntimeSettings{"/dev/ttyUSB1", std::nullopt, std::numeric_limits<uint64_t>::max() - 4, true}));
}

TEST_F(CsvBackupTest, MemoriesImportBuildsRowsFromTheFieldsAsTheyStand) {
    // Line by line: the header is lost. Four fields take the fallbacks. "-3" is kept as is_data
    // while "x" falls back to filter 1. The overflowing frequency becomes 0, with "+3" and "+1"
    // read and "extra" ignored. The uint64 maximum is skipped. The 3-field line is skipped. " 5"
    // is not digits, so its frequency is 0.
    write_bytes(memories_csv,
                "Cat;Lost because it is the first line;1000;USB\n"
                "Cat;Four fields;7074000;usb\n"
                "Cat;Filter not a number;3500000;LSB;-3;x;2\n"
                "Cat;Overflow;99999999999999999999;AM;1;+3;+1;extra\n"
                "Cat;Too big to store;18446744073709551615;AM\n"
                "short;line;5\n"
                " Cat ;spaced; 5;FM\n");
    const MemoriesCsvImport imported = import_memories_csv(memories_csv, db);
    ASSERT_TRUE(imported.outcome.status.is_ok()) << imported.outcome.status.error();
    EXPECT_EQ(imported.outcome.records, 4u);
    // "Too big to store" parses as the uint64 maximum, which lies beyond SQLite's signed 64-bit
    // INTEGER, so that record is skipped rather than stored as 0.
    EXPECT_EQ(imported.outcome.skipped_lines, 2u) << "too big to store, and the short line";
    EXPECT_EQ(memory_rows(), (std::vector<std::string>{
                                 "Cat|Four fields|7074000|usb|0|1|0",
                                 "Cat|Filter not a number|3500000|LSB|-3|1|2",
                                 "Cat|Overflow|0|AM|1|3|1",
                                 " Cat |spaced|0|FM|0|1|0",
                             }));
    ASSERT_TRUE(imported.memory_list.has_value());
    ASSERT_EQ(imported.memory_list->size(), 4u);  // not empty: no defaults
    // The front and back fit an ordering by category then frequency. " Cat " sorts before "Cat"
    // because a space precedes 'C', and among the "Cat" rows 7074000 is the highest.
    EXPECT_EQ(imported.memory_list->front().category, " Cat ");
    const MemoryRecord& four = imported.memory_list->back();
    EXPECT_EQ(four.name, "Four fields");
    EXPECT_EQ(four.mode, Mode::Am);  // "usb" is no mode name
}

TEST_F(CsvBackupTest, HeaderOnlyMemoriesFileRestoresTheDefaults) {
    RawDb(db).must("DELETE FROM memories; INSERT INTO memories (category, name, frequency, mode) VALUES ('mine', 'mine', 1, 'AM')");
    // The three texts are a header only, an empty file, and a lone line that is taken as the
    // header. Each gives zero records, and the defaults then replace the row "mine" each time.
    for (const std::string text : {"category;name;frequency;mode;is_data;filter;preamp\n", "", "only;a;record;line;0;1;0"}) {
        write_bytes(memories_csv, text);
        const MemoriesCsvImport imported = import_memories_csv(memories_csv, db);
        ASSERT_TRUE(imported.outcome.status.is_ok()) << imported.outcome.status.error();
        EXPECT_EQ(imported.outcome.records, 0u);
        ASSERT_TRUE(imported.memory_list.has_value());
        EXPECT_EQ(imported.memory_list->size(), 23u) << text;
        EXPECT_EQ(RawDb(db).one("SELECT COUNT(*) FROM memories WHERE category = 'mine'"), "0");
    }
}

// The first line is the header. "6175.5" and "abc" are stored as frequency 0, the four-field line
// is skipped, and "+7490000" is read with its sixth field ignored. CR LF endings leave no CR in
// any target. The row "old" is replaced.
TEST_F(CsvBackupTest, ScheduleImportTakesIntegerHertzOnly) {
    add_eibi(9420000, "old");
    write_bytes(eibi_csv,
                "6000000;First line;0000-2400;E;Af\r\n"
                "6175.5;Radio X;0700-0800;F;WEu\r\n"
                "6175000;Four;fields;only\r\n"
                "+7490000;Radio Y;2200-0200;E;NAm;ignored\r\n"
                "abc;Radio Z;;;\r\n");
    const CsvOutcome imported = import_eibi_csv(eibi_csv, db);
    ASSERT_TRUE(imported.status.is_ok()) << imported.status.error();
    EXPECT_EQ(imported.records, 3u);
    EXPECT_EQ(imported.skipped_lines, 1u);
    EXPECT_EQ(eibi_rows(), (std::vector<std::string>{"0|Radio X|0700-0800|F|WEu", "7490000|Radio Y|2200-0200|E|NAm",
                                                     "0|Radio Z|||"}));
}

// Two stray quotes far apart used to merge every record between them into
// one name. Each of their lines is now read alone (and, too short once its
// quote swallows the rest of the line, skipped); a name written with a line
// break still comes back whole.
TEST_F(CsvBackupTest, StrayQuotesCostOnlyTheirOwnLines) {
    // "Stray \"quote;7000000;USB;0;1;0" splits into {"C", "Stray quote;7000000;USB;0;1;0"}: two
    // fields, short of the four a memory needs, so it is skipped. The same holds for the line
    // "quote\" two", which gives the 2 skipped lines.
    std::string text = "category;name;frequency;mode;is_data;filter;preamp\n"
                       "C;Stray \"quote;7000000;USB;0;1;0\n";
    for (int i = 1; i <= 5; ++i) text += "C;good " + std::to_string(i) + ";" + std::to_string(7000000 + i) + ";USB;0;1;0\n";
    text += "C;quote\" two;14000000;USB;0;1;0\n"
            "C;\"two\nlines\";7100000;CW;0;2;0\n";
    write_bytes(memories_csv, text);

    const MemoriesCsvImport imported = import_memories_csv(memories_csv, db);
    ASSERT_TRUE(imported.outcome.status.is_ok()) << imported.outcome.status.error();
    EXPECT_EQ(memory_rows(), (std::vector<std::string>{"C|good 1|7000001|USB|0|1|0", "C|good 2|7000002|USB|0|1|0",
                                                       "C|good 3|7000003|USB|0|1|0", "C|good 4|7000004|USB|0|1|0",
                                                       "C|good 5|7000005|USB|0|1|0", "C|two\nlines|7100000|CW|0|2|0"}));
    EXPECT_EQ(imported.outcome.skipped_lines, 2u);
    // With fake_tr, a success carrying skipped lines reads as the success key, then the
    // skipped-lines key, then the count.
    EXPECT_EQ(csv_status_line(imported.outcome, fake_tr), "status_memories_restored status_csv_skipped_lines 2");
}

// Progress goes forward to the whole file; a stop asked for half-way leaves
// a replaced table as it was, and keeps the settings lines already merged.
TEST_F(CsvBackupTest, ProgressReachesTheEndAndAStopRollsBack) {
    // A header plus 50 records. The import reports once per record, and done counts bytes, so the
    // last call is the file's size twice.
    std::string memories = "h\n";
    for (int i = 0; i < 50; ++i) memories += "C;m" + std::to_string(i) + ";" + std::to_string(7000000 + i) + ";CW;0;1;0\n";
    write_bytes(memories_csv, memories);
    std::vector<std::pair<size_t, size_t>> calls;
    const MemoriesCsvImport whole = import_memories_csv(memories_csv, db, [&](size_t done, size_t total) {
        calls.emplace_back(done, total);
        return true;
    });
    ASSERT_TRUE(whole.outcome.status.is_ok());
    ASSERT_EQ(calls.size(), 50u);
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls.back(), (std::pair<size_t, size_t>{memories.size(), memories.size()}));

    calls.clear();
    const CsvOutcome exported = export_memories_csv(dir / "out.csv", db, [&](size_t done, size_t total) {
        calls.emplace_back(done, total);
        return false;  // exports run to their end all the same
    });
    ASSERT_TRUE(exported.status.is_ok());
    // Export progress counts records, not bytes, so its last call is (50, 50).
    EXPECT_EQ(calls.back(), (std::pair<size_t, size_t>{50, 50}));

    const auto before = all_rows();
    int seen = 0;
    // Returns true for the first ten calls and false on the eleventh. seen is captured by
    // reference, so it must be reset before the lambda is reused.
    const auto stop_at_ten = [&seen](size_t, size_t) { return ++seen <= 10; };
    const MemoriesCsvImport stopped = import_memories_csv(memories_csv, db, stop_at_ten);
    EXPECT_EQ(csv_status_line(stopped.outcome, fake_tr), "Erreur: status_csv_stopped");
    EXPECT_FALSE(stopped.memory_list.has_value());
    seen = 0;
    std::string schedule = "h\n";
    for (int i = 0; i < 20; ++i) schedule += std::to_string(6000000 + i) + ";s;t;l;g\n";
    write_bytes(eibi_csv, schedule);
    EXPECT_EQ(import_eibi_csv(eibi_csv, db, stop_at_ten).error_key, kErrorStopped);
    // Both stopped imports leave memories and eibi as they stood after the complete import above.
    EXPECT_EQ(all_rows(), before);

    seen = 0;
    write_bytes(settings_csv, "h\na;1\nb;2\nc;3\n");
    // Lines a and b are merged before the stop on the third call. The settings import keeps them
    // instead of rolling them back, and still returns apply.
    const auto stop_at_two = [&seen](size_t, size_t) { return ++seen <= 2; };
    const SettingsCsvImport settings = import_settings_csv(settings_csv, db, stop_at_two);
    EXPECT_EQ(settings.outcome.error_key, kErrorStopped);
    EXPECT_EQ(settings_rows(), (std::vector<std::string>{"a|1", "b|2"}));
    EXPECT_TRUE(settings.apply.has_value()) << "the lines written are followed";
}

// ---------------------------------------------------------------- failures

// The three exports with their progress left out.
using ExportRun = std::function<CsvOutcome(const std::filesystem::path&, const std::filesystem::path&)>;
// Each entry wraps an export in a std::function taking only the file and the database, so the
// progress argument takes its default.
const std::vector<std::pair<const char*, ExportRun>> kExports = {
    {"settings", [](const auto& file, const auto& database) { return export_settings_csv(file, database); }},
    {"memories", [](const auto& file, const auto& database) { return export_memories_csv(file, database); }},
    {"eibi", [](const auto& file, const auto& database) { return export_eibi_csv(file, database); }},
};

// run takes the fixture by reference because the case tables below use lambdas that capture
// nothing and still need the fixture's paths.
struct ImportKind {
    const char* name;
    std::function<CsvOutcome(CsvBackupTest&, const std::filesystem::path&)> run;
};

TEST_F(CsvBackupTest, UnreadableFilesChangeNothingAndSayWhy) {
    ASSERT_TRUE(save_settings({{"frequency", "7074000"}}, db).is_ok());
    add_eibi(6175000, "Radio X");
    const auto before = all_rows();

    const std::vector<ImportKind> kinds = {
        {"settings",
         [](CsvBackupTest& t, const std::filesystem::path& f) {
             auto r = import_settings_csv(f, t.db);
             EXPECT_FALSE(r.apply.has_value());
             return r.outcome;
         }},
        {"memories",
         [](CsvBackupTest& t, const std::filesystem::path& f) {
             auto r = import_memories_csv(f, t.db);
             EXPECT_FALSE(r.memory_list.has_value());
             return r.outcome;
         }},
        {"eibi", [](CsvBackupTest& t, const std::filesystem::path& f) { return import_eibi_csv(f, t.db); }},
    };
    const auto not_utf8 = dir / "latin1.csv";
    // A valid header and records, with one Latin-1 byte in the third line.
    write_bytes(not_utf8, "key;value\nfrequency;1;x;x;x;x;x\nmode;CW;caf\xE9;x;x;x;x\n");
    const struct {
        std::filesystem::path file;
        std::string status;
    } cases[] = {
        {dir / "missing.csv", "Erreur: No such file or directory"},
        {dir.path(), "Erreur: Is a directory"},
        {not_utf8, "Erreur: status_csv_not_utf8 43"},
    };
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            const CsvOutcome outcome = kind.run(*this, c.file);
            EXPECT_FALSE(outcome.status.is_ok()) << kind.name << " " << c.file;
            EXPECT_EQ(csv_status_line(outcome, fake_tr), c.status) << kind.name << " " << c.file;
            // The rows are unchanged even for settings, whose second line is valid. The UTF-8
            // check therefore runs over the whole file before any line is merged.
            EXPECT_EQ(all_rows(), before) << kind.name << " " << c.file;
        }
    }
}

// With no skipped lines, the status line on success is the translated key alone, with no suffix.
TEST_F(CsvBackupTest, StatusLineOnSuccessIsTheTranslatedKey) {
    write_bytes(eibi_csv, "frequency;station;time;language;target\n");
    const CsvOutcome outcome = import_eibi_csv(eibi_csv, db);
    EXPECT_EQ(csv_status_line(outcome, [](std::string_view key) -> std::string_view {
                  return key == kStatusEibiImported ? "Grille EiBi importée" : "?";
              }),
              "Grille EiBi importée");
}

// A replacing import that fails before its commit leaves the old rows, and
// never the old rows beside new ones.
TEST_F(CsvBackupTest, ReplacingImportsFailingBeforeTheCommitKeepTheTable) {
    // Each trigger template has {t} replaced by the kind's name, which is also its table, and
    // {col} by the name or station column. Every trigger is dropped after its run, so cases do not
    // stack.
    add_eibi(6175000, "Radio X");
    write_bytes(memories_csv, "h\nC;one;1000;AM\nC;boom;2000;AM\nC;three;3000;AM\n");
    write_bytes(eibi_csv, "h\n1000;one;t;l;g\n2000;boom;t;l;g\n3000;three;t;l;g\n");
    const std::vector<ImportKind> kinds = {
        {"memories", [](CsvBackupTest& t, const std::filesystem::path&) { return import_memories_csv(t.memories_csv, t.db).outcome; }},
        {"eibi", [](CsvBackupTest& t, const std::filesystem::path&) { return import_eibi_csv(t.eibi_csv, t.db); }},
    };
    const struct {
        const char* what;
        std::string trigger;
        std::string error;
    } failures[] = {
        {"the DELETE refused", "BEFORE DELETE ON {t} BEGIN SELECT RAISE(ABORT, 'kept'); END", "kept"},
        // The trigger ends the transaction itself: the third record would
        // otherwise be committed on its own beside the old rows.
        {"an insert rolling back the transaction",
         "BEFORE INSERT ON {t} WHEN NEW.{col} = 'boom' BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END", "rolled back"},
    };
    for (const auto& kind : kinds) {
        const std::string table = kind.name;
        for (const auto& f : failures) {
            std::string trigger = f.trigger;
            // Every template contains "{t}". The 3 is the length of that placeholder, and the 5
            // below is the length of "{col}".
            trigger.replace(trigger.find("{t}"), 3, table);
            if (auto at = trigger.find("{col}"); at != std::string::npos)
                trigger.replace(at, 5, table == "memories" ? "name" : "station");
            RawDb(db).must("CREATE TRIGGER fail_import " + trigger);
            const auto before = all_rows();
            // The run lambdas ignore this path argument and use the fixture's own CSV files.
            const CsvOutcome outcome = kind.run(*this, {});
            EXPECT_EQ(outcome.status.error(), f.error) << kind.name << ": " << f.what;
            EXPECT_EQ(all_rows(), before) << kind.name << ": " << f.what;
            RawDb(db).must("DROP TRIGGER fail_import");
        }
    }
}

// RAISE(ABORT) fails only the one INSERT without ending the transaction. The import then leaves
// out that record and commits the rest, unlike the RAISE(ROLLBACK) case above.
TEST_F(CsvBackupTest, ARecordRefusedOnItsOwnIsLeftOut) {
    RawDb(db).must("CREATE TRIGGER refuse BEFORE INSERT ON eibi WHEN NEW.station = 'boom' BEGIN SELECT RAISE(ABORT, 'no'); END;"
                   "CREATE TRIGGER refuse_setting BEFORE INSERT ON settings WHEN NEW.key = 'boom' BEGIN SELECT RAISE(ABORT, 'no'); END");
    write_bytes(eibi_csv, "h\n1000;one;t;l;g\n2000;boom;t;l;g\n3000;three;t;l;g\n");
    const CsvOutcome eibi = import_eibi_csv(eibi_csv, db);
    ASSERT_TRUE(eibi.status.is_ok()) << eibi.status.error();
    EXPECT_EQ(eibi_rows(), (std::vector<std::string>{"1000|one|t|l|g", "3000|three|t|l|g"}));

    write_bytes(settings_csv, "h\na;1\nboom;2\nc;3\n");
    const SettingsCsvImport settings = import_settings_csv(settings_csv, db);
    ASSERT_TRUE(settings.outcome.status.is_ok()) << settings.outcome.status.error();
    EXPECT_EQ(settings_rows(), (std::vector<std::string>{"a|1", "c|3"}));
}

// Another connection holds the write lock past the 5 s busy wait.
TEST_F(CsvBackupTest, ImportsMeetingALockedDatabaseChangeNothing) {
    ASSERT_TRUE(save_settings({{"frequency", "7074000"}}, db).is_ok());
    const auto before = all_rows();
    write_bytes(memories_csv, "h\nC;one;1000;AM\n");
    write_bytes(settings_csv, "h\nfrequency;3500000\nmode;CW\n");

    // BEGIN IMMEDIATE takes the write lock on this second connection and holds it until the
    // ROLLBACK below. Each import therefore waits out its busy timeout and fails with SQLite's
    // "database is locked".
    RawDb other(db);
    other.must("BEGIN IMMEDIATE");
    const MemoriesCsvImport memories = import_memories_csv(memories_csv, db);
    EXPECT_EQ(memories.outcome.status.error(), "database is locked");
    EXPECT_FALSE(memories.memory_list.has_value());
    const SettingsCsvImport settings = import_settings_csv(settings_csv, db);
    EXPECT_EQ(settings.outcome.status.error(), "database is locked");
    EXPECT_FALSE(settings.apply.has_value());  // nothing written, nothing to apply
    // The lock holder still counts 23 memories, so neither import wrote anything, even
    // uncommitted.
    EXPECT_EQ(other.rows("SELECT COUNT(*) FROM memories"), std::vector<std::string>{"23"});
    other.must("ROLLBACK");
    EXPECT_EQ(all_rows(), before);
}

// Both a text file and a directory serve as the database. The earlier backup's bytes must survive,
// so a failing export never truncates its target.
TEST_F(CsvBackupTest, ExportsOfAnUnreadableDatabaseLeaveTheBackupAlone) {
    const auto not_a_db = dir / "notes.txt";
    write_bytes(not_a_db, "these are notes, not a database\n");
    for (const auto& [name, run] : kExports) {
        const auto backup = dir / (std::string(name) + ".csv");
        write_bytes(backup, "a previous good backup\n");
        for (const auto& database : {not_a_db, dir.path()}) {
            const CsvOutcome outcome = run(backup, database);
            EXPECT_FALSE(outcome.status.is_ok()) << name << " " << database;
            EXPECT_EQ(read_bytes(backup), "a previous good backup\n") << name << " " << database;
        }
        // The foreign file is refused in words of our own, translated.
        EXPECT_EQ(csv_status_line(run(backup, not_a_db), fake_tr), "Erreur: status_not_a_database") << name;
        // A target whose directory does not exist fails on the file, even when the database is
        // sound.
        const CsvOutcome nowhere = run(dir / "no such dir" / "x.csv", db);
        EXPECT_EQ(nowhere.status.error(), "No such file or directory") << name;
    }
}

TEST_F(CsvBackupTest, AnExportNeverOverwritesTheDatabaseItself) {
    add_eibi(6175000, "Radio X");
    const std::string bytes = read_bytes(db);
    for (const auto& [name, run] : kExports) {
        // The second target reaches the same file through a "." component, so the refusal must
        // compare resolved paths, not path strings.
        for (const auto& target : {db, dir.path() / "." / "memories.db"}) {
            const CsvOutcome outcome = run(target, db);
            EXPECT_EQ(csv_status_line(outcome, fake_tr), "Erreur: status_csv_backup_is_database") << name << " " << target;
        }
    }
    EXPECT_EQ(read_bytes(db), bytes);
    EXPECT_EQ(load_memories(db).size(), 23u);
}

// The three rows between the good ones have a negative frequency, a text frequency and a blob
// station. Only "good" and "last" are written, and records counts those 2.
TEST_F(CsvBackupTest, ScheduleExportLeavesOutRowsThatCannotBeRead) {
    add_eibi(6175000, "good");
    RawDb(db).must("INSERT INTO eibi (frequency, station, time, language, target) VALUES"
                   " (-1, 'negative', 't', 'l', 'g'), ('6175 kHz', 'text frequency', 't', 'l', 'g'),"
                   " (7000000, X'00FF', 't', 'l', 'g'), (7100000, 'last', 't', 'l', 'g')");
    const CsvOutcome outcome = export_eibi_csv(eibi_csv, db);
    ASSERT_TRUE(outcome.status.is_ok()) << outcome.status.error();
    EXPECT_EQ(outcome.records, 2u);
    EXPECT_EQ(read_bytes(eibi_csv),
              "frequency;station;time;language;target\n6175000;good;0000-2400;F;Eu\n7100000;last;t;l;g\n");
}

}  // namespace
}  // namespace velmora
