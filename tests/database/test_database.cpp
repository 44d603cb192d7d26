/*
 * Checks, against real SQLite files in a fresh temporary folder, how init_database creates,
 * migrates and seeds the memories table, how load_memories decodes and orders rows, and how
 * open_database and column_exists behave. Each test either prepares a file through RawDb, which
 * reaches the file directly and not through the code under test, or inspects the result with it
 * afterwards. The default list is compared row by row through expect_defaults. A SQLite
 * auto-extension installs a progress handler on every connection, so the row count inside
 * init_database can be made to fail while other statements still run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.hpp"
#include "database/db_test_support.hpp"

namespace velmora {
namespace {

using testing::RawDb;
using testing::TempDir;

// The headings as code points, so that the stored bytes are checked against
// an encoding written independently of the seeding code.
const std::string kUrgence = "\U0001F534 URGENCE & S\u00C9CURIT\u00C9 HF";
// Each heading's first code point sorts it, byte for byte, into the order the list query returns:
// signals, then aviation, then radio, then emergency last, although emergency rows are inserted
// first.
const std::string kHoraires = "\u23F0 SIGNAUX HORAIRES";
const std::string kAviation = "\u2708\uFE0F AVIATION & VOLMET";
const std::string kRadio = "\U0001F4FB RADIODIFFUSION (SWL)";

// One expected default row; is_data and filter are left out because expect_defaults checks them as
// false and 1 for every row.
struct Expected {
    int id;  // insertion position, hence AUTOINCREMENT id on a fresh file
    std::string category;
    std::string name;
    uint64_t frequency;
    Mode mode;
    uint8_t preamp;
};

// The 23 default memories in the order the list query returns them.
std::vector<Expected> expected_defaults() {
    // Within each heading the rows rise by frequency, so the ids jump around: the signals block
    // runs 8, 9, 5, 7, 4, 10, 6.
    return {
        {8, kHoraires, "CHU Canada (Standard)", 3330000, Mode::Am, 0},
        {9, kHoraires, "RWM Moscou Russie", 4996000, Mode::Am, 0},
        {5, kHoraires, "WWV Colorado USA (Alternatif)", 5000000, Mode::Am, 0},
        {7, kHoraires, "CHU Canada (Heure Fran\u00E7aise HF)", 7850000, Mode::Am, 0},
        {4, kHoraires, "WWV Colorado USA (Standard)", 10000000, Mode::Am, 0},
        {10, kHoraires, "RWM Moscou Russie (DX)", 14996000, Mode::Am, 0},
        {6, kHoraires, "WWV Colorado USA (DX)", 15000000, Mode::Am, 0},
        {15, kAviation, "Aviation Civile Vol transatlantique", 3476000, Mode::Usb, 0},
        {13, kAviation, "RAF Militaire Volmet Royaume-Uni", 5450000, Mode::Usb, 0},
        {11, kAviation, "Shannon Volmet Irlande (M\u00E9t\u00E9o Atlantique)", 5505000, Mode::Usb, 0},
        {14, kAviation, "Gander Volmet Canada", 6604000, Mode::Usb, 0},
        {12, kAviation, "Shannon Volmet (DX)", 8957000, Mode::Usb, 0},
        {17, kRadio, "Radio Caroline UK (Bateau Pirate)", 3985000, Mode::Am, 0},
        {22, kRadio, "The Mighty KBC (Musique r\u00E9tro/Ondes courtes)", 5960000, Mode::Am, 0},
        {21, kRadio, "Radio Slovaquie Internationale", 6005000, Mode::Am, 0},
        {16, kRadio, "Channel 292 Allemagne (Musique/DX)", 6070000, Mode::Am, 0},
        {23, kRadio, "Voice of America (Grandes ondes/SW)", 9900000, Mode::Am, 0},
        {18, kRadio, "Radio Taiwan International (FR)", 11995000, Mode::Am, 0},
        {19, kRadio, "Radio Chine Internationale (Europe)", 13645000, Mode::Am, 0},
        {20, kRadio, "RFI Afrique (Ondes courtes)", 15300000, Mode::Am, 0},
        {1, kUrgence, "D\u00E9tresse Marine (Fr\u00E9q d'appel mondiale)", 2182000, Mode::Usb, 1},
        {3, kUrgence, "Secours Inter-Marine National", 4125000, Mode::Usb, 1},
        {2, kUrgence, "ASN / GMDSS d'urgence mondiale", 8414500, Mode::Usb, 1},
    };
}

// id_offset shifts every expected id, for a table seeded a second time: with 23, the first row's
// expected id 8 becomes 31.
void expect_defaults(const std::vector<MemoryRecord>& got, int id_offset = 0) {
    const auto want = expected_defaults();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " " + want[i].name);
        EXPECT_EQ(got[i].id, want[i].id + id_offset);
        EXPECT_EQ(got[i].category, want[i].category);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].frequency, want[i].frequency);
        EXPECT_EQ(got[i].mode, want[i].mode);
        EXPECT_EQ(got[i].preamp, want[i].preamp);
        EXPECT_FALSE(got[i].is_data);
        EXPECT_EQ(got[i].filter, 1);
    }
}

// dir is declared before db_path, so the folder exists when the path is built from it; swapping
// the two members would build the path from an unconstructed TempDir.
class DatabaseTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path db_path = dir / "memories.db";
};

TEST_F(DatabaseTest, MissingFileIsCreatedWithSchemaAndDefaultMemories) {
    ASSERT_FALSE(std::filesystem::exists(db_path));
    const auto memories = init_database(db_path);
    ASSERT_TRUE(std::filesystem::exists(db_path));
    expect_defaults(memories);

    RawDb raw(db_path);
    // Names starting with sqlite_ are skipped so SQLite's internal tables, such as the
    // AUTOINCREMENT counter table, do not enter the comparison.
    EXPECT_EQ(raw.rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"table|eibi", "index|idx_eibi_freq", "table|memories", "table|settings"}));
    // Each column is rendered as name:type:notnull:default, with "-" where no default is declared,
    // so types, constraints and defaults are all checked in declaration order.
    EXPECT_EQ(raw.rows("SELECT name || ':' || type || ':' || \"notnull\" || ':' || ifnull(dflt_value, '-') FROM pragma_table_info('memories')"),
              (std::vector<std::string>{"id:INTEGER:0:-", "category:TEXT:1:-", "name:TEXT:1:-", "frequency:INTEGER:1:-",
                                        "mode:TEXT:1:-", "is_data:INTEGER:0:0", "filter:INTEGER:0:1", "preamp:INTEGER:0:0"}));
    // The write-ahead journal mode is stored in the file, so a new connection still reports it.
    EXPECT_EQ(raw.one("PRAGMA journal_mode"), "wal");
    // The aviation heading keeps its variation selector in the file itself.
    EXPECT_EQ(raw.one("SELECT hex(category) FROM memories WHERE id = 11"), "E29C88EFB88F204156494154494F4E202620564F4C4D4554");
    // Every seeded row relies on the column defaults of 0 for is_data and 1 for filter.
    EXPECT_EQ(raw.one("SELECT count(*) FROM memories WHERE is_data = 0 AND filter = 1"), "23");
}

// A five-column table, as an older schema would have it, with ids 7 and 42 chosen so that keeping
// them shows no row was rewritten.
TEST_F(DatabaseTest, FiveColumnTableGainsTheNewColumnsAndKeepsItsRows) {
    {
        RawDb raw(db_path);
        raw.must("CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT NULL, "
                 "frequency INTEGER NOT NULL, mode TEXT NOT NULL);"
                 "INSERT INTO memories VALUES (7, 'Club', 'Relais local', 145600000, 'FM');"
                 "INSERT INTO memories VALUES (42, 'Club', 'Net du dimanche', 3650000, 'LSB');");
    }
    const auto memories = init_database(db_path);
    ASSERT_EQ(memories.size(), 2u);  // not empty, so not seeded
    // Both rows share the category, so frequency orders them: 3650000 comes before 145600000,
    // putting id 42 first.
    EXPECT_EQ(memories[0], (MemoryRecord{42, "Club", "Net du dimanche", 3650000, Mode::Lsb, false, 1, 0}));
    EXPECT_EQ(memories[1], (MemoryRecord{7, "Club", "Relais local", 145600000, Mode::Fm, false, 1, 0}));

    RawDb raw(db_path);
    // The added columns take their declared defaults on the existing rows: 0, 1 and 0.
    EXPECT_EQ(raw.rows("SELECT id, is_data, filter, preamp FROM memories ORDER BY id"),
              (std::vector<std::string>{"7|0|1|0", "42|0|1|0"}));
}

TEST_F(DatabaseTest, PartlyMigratedTableGainsOnlyTheMissingColumns) {
    {
        RawDb raw(db_path);
        raw.must("CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT NULL, "
                 "frequency INTEGER NOT NULL, mode TEXT NOT NULL, is_data INTEGER DEFAULT 0);"
                 "INSERT INTO memories VALUES (3, 'Club', 'FT8', 14074000, 'USB', 1);");
    }
    // is_data already exists here, so adding it again would fail; its stored 1 must come back as
    // true.
    const auto memories = init_database(db_path);
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0], (MemoryRecord{3, "Club", "FT8", 14074000, Mode::Usb, true, 1, 0}));
    RawDb raw(db_path);
    // filter and preamp are appended after the existing columns, in that order.
    EXPECT_EQ(raw.one("SELECT group_concat(name, ',') FROM pragma_table_info('memories')"),
              "id,category,name,frequency,mode,is_data,filter,preamp");
}

TEST_F(DatabaseTest, SecondStartInsertsNothing) {
    expect_defaults(init_database(db_path));
    expect_defaults(init_database(db_path));
    RawDb raw(db_path);
    // A count of 23 with a highest id of 23 shows that the second start added no rows.
    EXPECT_EQ(raw.one("SELECT count(*) || ' ' || max(id) FROM memories"), "23 23");
}

TEST_F(DatabaseTest, EmptiedTableIsSeededAgain) {
    expect_defaults(init_database(db_path));
    // The temporary RawDb closes before init_database reopens the file.
    RawDb(db_path).must("DELETE FROM memories");
    // AUTOINCREMENT never reuses ids: the second seeding continues after 23.
    expect_defaults(init_database(db_path), 23);
}

// Test seam: interrupts the row count of init_database while it runs (the
// statement itself prepares fine), as a lock or an I/O error would.
int interrupt_the_count(void* db) {
    // Walks every statement prepared on the connection and interrupts only when the count
    // statement is running; a nonzero return makes SQLite abort that statement's step, while
    // schema and list statements pass.
    for (sqlite3_stmt* s = sqlite3_next_stmt(static_cast<sqlite3*>(db), nullptr); s;
         s = sqlite3_next_stmt(static_cast<sqlite3*>(db), s))
        if (const char* sql = sqlite3_sql(s); sql && sqlite3_stmt_busy(s) && std::string_view(sql) == "SELECT COUNT(*) FROM memories")
            return 1;
    return 0;
}
// Runs for each connection opened while registered, so the handler reaches the connection
// init_database opens on its own; returning SQLITE_OK lets the open succeed.
int install_count_interrupt(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 1, interrupt_the_count, db);
    return SQLITE_OK;
}

// A count that fails says nothing about the table: seeding then could add the
// 23 defaults to the operator's own list, so nothing is inserted.
TEST_F(DatabaseTest, FailedCountSeedsNothing) {
    // Seeds the file, then leaves only row 1, so a wrongly seeded table would show 24 rows.
    init_database(db_path);
    RawDb(db_path).must("DELETE FROM memories WHERE id > 1");
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_count_interrupt));
    const auto memories = init_database(db_path);
    // Unregistered right away so RawDb and later init_database calls count normally.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(install_count_interrupt));
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0].id, 1);

    RawDb(db_path).must("DELETE FROM memories");
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_count_interrupt));
    // With the count failing on an empty table, nothing is seeded and the list comes back empty.
    EXPECT_TRUE(init_database(db_path).empty());
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(install_count_interrupt));
    EXPECT_EQ(init_database(db_path).size(), 23u);  // counted again: seeded
}

TEST_F(DatabaseTest, LoadMemoriesDecodesEachColumnByItsRule) {
    init_database(db_path);
    {
        RawDb raw(db_path);
        // Clears the defaults so only the crafted rows below are loaded.
        raw.must("DELETE FROM memories");
        // Each row's name says what it tests; category orders them.
        raw.must(R"sql(
            INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES
              ('a01', 'lsb', 1, 'LSB', 0, 1, 0),
              ('a02', 'usb', 1, 'USB', 0, 1, 0),
              ('a03', 'am', 1, 'AM', 0, 1, 0),
              ('a04', 'cw', 1, 'CW', 0, 1, 0),
              ('a05', 'fm', 1, 'FM', 0, 1, 0),
              ('a06', 'lower-case mode', 1, 'usb', 0, 1, 0),
              ('a07', 'empty mode', 1, '', 0, 1, 0),
              ('a08', 'other mode name', 1, 'RTTY', 0, 1, 0),
              ('a09', 'blob mode', 1, X'555342', 0, 1, 0),
              ('a10', 'mode with trailing space', 1, 'CW ', 0, 1, 0),
              ('b01', 'is_data 1', 1, 'USB', 1, 1, 0),
              ('b02', 'is_data 2', 1, 'USB', 2, 1, 0),
              ('b03', 'is_data NULL', 1, 'USB', NULL, 1, 0),
              ('b04', 'is_data text', 1, 'USB', 'yes', 1, 0),
              ('b05', 'is_data 1.5', 1, 'USB', 1.5, 1, 0),
              ('c01', 'filter 300', 1, 'USB', 0, 300, 0),
              ('c02', 'filter NULL', 1, 'USB', 0, NULL, 0),
              ('c03', 'filter 3', 1, 'USB', 0, 3, 0),
              ('c04', 'filter 0', 1, 'USB', 0, 0, 0),
              ('c05', 'filter -1', 1, 'USB', 0, -1, 0),
              ('c06', 'filter text', 1, 'USB', 0, 'two', 0),
              ('d01', 'preamp -1', 1, 'USB', 0, 1, -1),
              ('d02', 'preamp 2', 1, 'USB', 0, 1, 2),
              ('d03', 'preamp 256', 1, 'USB', 0, 1, 256),
              ('d04', 'preamp 255', 1, 'USB', 0, 1, 255),
              ('d05', 'preamp NULL', 1, 'USB', 0, 1, NULL),
              ('e01', 'negative frequency', -1, 'USB', 0, 1, 0),
              ('e02', 'text frequency', '7 MHz', 'USB', 0, 1, 0),
              ('e03', 'fractional frequency', 7000000.5, 'USB', 0, 1, 0),
              ('e04', 'zero frequency', 0, 'USB', 0, 1, 0),
              ('e05', 'largest frequency', 9223372036854775807, 'USB', 0, 1, 0),
              (X'653036', 'blob category', 1, 'USB', 0, 1, 0),
              ('e07', X'6E616D65', 1, 'USB', 0, 1, 0);
            INSERT INTO memories (id, category, name, frequency, mode) VALUES
              (2147483647, 'f01', 'largest id', 1, 'USB'),
              (2147483648, 'f02', 'id above 32 bits', 1, 'USB');
        )sql");
    }
    const auto memories = load_memories(db_path);
    std::map<std::string, MemoryRecord> by_name;
    std::vector<std::string> order;
    // Names are unique across the crafted rows, so keying by name loses none.
    for (const auto& m : memories) {
        by_name[m.name] = m;
        order.push_back(m.category);
    }
    // Categories carry prefixes a01 to f02, so a list ordered by category yields them in ascending
    // string order.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // The decoded values each crafted row must yield.
    struct Case {
        const char* name;
        Mode mode;
        bool is_data;
        uint8_t filter;
        uint8_t preamp;
    };
    // Mode decodes only from the exact upper-case names; any other text, a blob, or a trailing
    // space falls back to Am. is_data is true only for integer 1. filter keeps 0 and 3, but 300,
    // -1, NULL and text become 1. preamp keeps 0 to 255, and -1, 256 and NULL become 0.
    const Case cases[] = {
        {"lsb", Mode::Lsb, false, 1, 0},
        {"usb", Mode::Usb, false, 1, 0},
        {"am", Mode::Am, false, 1, 0},
        {"cw", Mode::Cw, false, 1, 0},
        {"fm", Mode::Fm, false, 1, 0},
        {"lower-case mode", Mode::Am, false, 1, 0},
        {"empty mode", Mode::Am, false, 1, 0},
        {"other mode name", Mode::Am, false, 1, 0},
        {"blob mode", Mode::Am, false, 1, 0},
        {"mode with trailing space", Mode::Am, false, 1, 0},
        {"is_data 1", Mode::Usb, true, 1, 0},
        {"is_data 2", Mode::Usb, false, 1, 0},
        {"is_data NULL", Mode::Usb, false, 1, 0},
        {"is_data text", Mode::Usb, false, 1, 0},
        {"is_data 1.5", Mode::Usb, false, 1, 0},
        {"filter 300", Mode::Usb, false, 1, 0},
        {"filter NULL", Mode::Usb, false, 1, 0},
        {"filter 3", Mode::Usb, false, 3, 0},
        {"filter 0", Mode::Usb, false, 0, 0},
        {"filter -1", Mode::Usb, false, 1, 0},
        {"filter text", Mode::Usb, false, 1, 0},
        {"preamp -1", Mode::Usb, false, 1, 0},
        {"preamp 2", Mode::Usb, false, 1, 2},
        {"preamp 256", Mode::Usb, false, 1, 0},
        {"preamp 255", Mode::Usb, false, 1, 255},
        {"preamp NULL", Mode::Usb, false, 1, 0},
        {"zero frequency", Mode::Usb, false, 1, 0},
        {"largest frequency", Mode::Usb, false, 1, 0},
        {"largest id", Mode::Usb, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = by_name.find(c.name);
        ASSERT_NE(it, by_name.end());
        EXPECT_EQ(it->second.mode, c.mode);
        EXPECT_EQ(it->second.is_data, c.is_data);
        EXPECT_EQ(it->second.filter, c.filter);
        EXPECT_EQ(it->second.preamp, c.preamp);
    }
    // The largest signed 64-bit value is kept whole in the unsigned frequency.
    EXPECT_EQ(by_name["largest frequency"].frequency, 9223372036854775807ull);
    // The id 2147483647 fits a 32-bit signed int and is kept; one more is left out.
    EXPECT_EQ(by_name["largest id"].id, 2147483647);

    // Left out: unreadable id, category, name or frequency.
    for (const char* skipped : {"negative frequency", "text frequency", "fractional frequency", "blob category",
                                "name", "id above 32 bits"})
        EXPECT_EQ(by_name.count(skipped), 0u) << skipped;
    // The count matches the cases exactly, so the six left-out rows are the only ones dropped.
    EXPECT_EQ(memories.size(), std::size(cases));
}

TEST_F(DatabaseTest, ColumnExistsComparesNamesExactly) {
    init_database(db_path);
    // open_database returns a result type; dereferencing it is only done after is_ok is checked.
    auto db = open_database(db_path);
    ASSERT_TRUE(db.is_ok()) << db.error();
    EXPECT_TRUE(column_exists(*db, "is_data"));
    EXPECT_TRUE(column_exists(*db, "preamp"));
    // Matching is case-sensitive and exact: neither a different case nor a prefix counts.
    EXPECT_FALSE(column_exists(*db, "IS_DATA"));
    EXPECT_FALSE(column_exists(*db, "is_dat"));
    EXPECT_FALSE(column_exists(*db, ""));

    TempDir other;
    auto empty = open_database(other / "memories.db");
    ASSERT_TRUE(empty.is_ok());
    // In a file with no memories table, column_exists answers false and does not report an error.
    EXPECT_FALSE(column_exists(*empty, "id"));  // no memories table at all
}

TEST_F(DatabaseTest, UnopenablePathGivesEmptyListsAndNoFile) {
    // One path is a folder, the other sits inside a folder that does not exist; both must fail to
    // open.
    for (const auto& bad : {dir.path(), dir / "missing-folder" / "memories.db"}) {
        SCOPED_TRACE(bad.string());
        EXPECT_FALSE(open_database(bad).is_ok());
        EXPECT_TRUE(init_database(bad).empty());
        EXPECT_TRUE(load_memories(bad).empty());
    }
    // Opening must not create the missing folder along the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

TEST_F(DatabaseTest, EveryOpenAsksForTheWriteAheadJournal) {
    {
        RawDb raw(db_path);
        // The file starts with the rollback journal; the table write makes the journal setting
        // take effect on disk.
        raw.must("PRAGMA journal_mode = DELETE; CREATE TABLE t (x);");
        EXPECT_EQ(raw.one("PRAGMA journal_mode"), "delete");
    }
    ASSERT_TRUE(open_database(db_path).is_ok());
    // A connection opened afterwards sees wal, so the mode set by open_database persisted in the
    // file.
    EXPECT_EQ(RawDb(db_path).one("PRAGMA journal_mode"), "wal");
}

}  // namespace
}  // namespace velmora
