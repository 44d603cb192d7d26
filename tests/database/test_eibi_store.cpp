// The schedule in memories.db: the import's transaction as a second
// connection sees it, and the frequency and name queries.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/eibi.hpp"
#include "database/stations.hpp"

namespace velmora {
namespace {

using testing::RawDb;
using testing::TempDir;

// Largest Hz value, above SQLite's signed 64-bit integer range.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

class EibiStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(init_database(db_path()).size(), 23u); }

    std::filesystem::path db_path() const { return dir / "memories.db"; }

    // The SQL is built by plain concatenation, so a test that needs a quote in the station writes
    // it doubled: "It''s" is stored as It's.
    void add(RawDb& raw, uint64_t hz, const std::string& station, const std::string& time = "0000-2400") {
        raw.must("INSERT INTO eibi (frequency, station, time, language, target) VALUES (" + std::to_string(hz) +
                 ", '" + station + "', '" + time + "', 'E', 'Eu')");
    }

    static std::vector<uint64_t> frequencies(const std::vector<EibiEntry>& entries) {
        std::vector<uint64_t> out;
        for (const auto& e : entries) out.push_back(e.frequency);
        return out;
    }
    static std::vector<std::string> stations(const std::vector<EibiEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.station);
        return out;
    }

    TempDir dir;
};

// ---------------------------------------------------------------- import

std::vector<EibiEntry> new_schedule() {
    return {{6175000, "Radio X", "0700-0800", "F", "WEu"},
            {7490500, "WBCQ", "0000-2400", "E", "NAm"},
            {9420000, "Voice of Greece", "1800-1900", "G", "Eu"}};
}

// reader is a second connection, and seen_during_commit is what it reads while the import's
// connection commits. answer is returned to SQLite's commit hook, where non-zero turns the commit
// into a rollback.
struct HookState {
    RawDb* reader = nullptr;
    std::vector<std::string> seen_during_commit;
    int answer = 0;  // non-zero turns the commit into a rollback
};

int commit_hook(void* user) {
    auto* state = static_cast<HookState*>(user);
    // The query runs from inside the writer's COMMIT, so it shows what other connections see at
    // that moment.
    state->seen_during_commit = state->reader->rows("SELECT station FROM eibi ORDER BY frequency");
    return state->answer;
}

TEST_F(EibiStoreTest, ReadersSeeTheOldTableUntilTheCommit) {
    RawDb reader(db_path());
    add(reader, 5000000, "Old One");
    add(reader, 6000000, "Old Two");

    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    HookState hook{&reader, {}, 0};
    // The hook is set on the import's own connection, so it fires only for that connection's
    // commit.
    sqlite3_commit_hook(db->get(), &commit_hook, &hook);

    const auto imported = import_schedule(*db, new_schedule());
    ASSERT_TRUE(imported.is_ok()) << imported.error();
    // The count is the number of entries given to the import.
    EXPECT_EQ(imported.value(), 3u);
    // At the commit every new row is written, yet the other connection still
    // reads the table as it was.
    EXPECT_EQ(hook.seen_during_commit, (std::vector<std::string>{"Old One", "Old Two"}));
    EXPECT_EQ(reader.rows("SELECT frequency, station, time, language, target FROM eibi ORDER BY frequency"),
              (std::vector<std::string>{"6175000|Radio X|0700-0800|F|WEu", "7490500|WBCQ|0000-2400|E|NAm",
                                        "9420000|Voice of Greece|1800-1900|G|Eu"}));
    EXPECT_FALSE(db->in_transaction());
}

TEST_F(EibiStoreTest, FailedCommitLeavesTheOldTable) {
    RawDb reader(db_path());
    add(reader, 5000000, "Old One");
    add(reader, 6000000, "Old Two");

    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    // answer 1 makes SQLite roll the commit back. The import reports this as a failed final commit
    // and leaves no open transaction.
    HookState hook{&reader, {}, 1};
    sqlite3_commit_hook(db->get(), &commit_hook, &hook);

    const auto imported = import_schedule(*db, new_schedule());
    ASSERT_FALSE(imported.is_ok());
    EXPECT_EQ(imported.error(), "Erreur lors du commit final : constraint failed");
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(reader.rows("SELECT station FROM eibi ORDER BY frequency"),
              (std::vector<std::string>{"Old One", "Old Two"}));
    // The same connection sees the old rows too: nothing was half kept.
    sqlite3_commit_hook(db->get(), nullptr, nullptr);
    // Only 5000000 comes back because 6000000 is 1 MHz away, outside the 2 kHz window.
    EXPECT_EQ(frequencies(eibi_near(db_path(), 5000000)), (std::vector<uint64_t>{5000000}));
}

TEST_F(EibiStoreTest, WriterHoldingTheFileStopsTheImportBeforeAnyChange) {
    RawDb writer(db_path());
    add(writer, 5000000, "Old One");
    // BEGIN IMMEDIATE plus a pending write keeps the write lock on the file until the COMMIT
    // below.
    writer.must("BEGIN IMMEDIATE");
    writer.must("INSERT INTO settings (key, value) VALUES ('held', '1')");

    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    const auto started = std::chrono::steady_clock::now();
    const auto imported = import_schedule(*db, new_schedule());
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(imported.is_ok());
    // The failure comes when the transaction starts, before the old rows are deleted.
    EXPECT_EQ(imported.error(), "Erreur de transaction SQLite : database is locked");
    // One busy wait in all, not one per statement.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::seconds(15));
    writer.must("COMMIT");
    EXPECT_EQ(writer.rows("SELECT station FROM eibi"), std::vector<std::string>{"Old One"});
}

TEST_F(EibiStoreTest, WriterThatLetsGoWithinTheBusyWaitIsWaitedFor) {
    RawDb writer(db_path());
    writer.must("BEGIN IMMEDIATE");
    std::thread release([&writer] {
        // 300 ms falls well inside the busy wait, so the import waits for the commit and then
        // succeeds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer.must("COMMIT");
    });
    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    const auto imported = import_schedule(*db, new_schedule());
    release.join();
    ASSERT_TRUE(imported.is_ok()) << imported.error();
    EXPECT_EQ(imported.value(), 3u);
}

TEST_F(EibiStoreTest, RefusedRowsAreCountedAndTheRestIsKept) {
    RawDb raw(db_path());
    // The trigger aborts the WBCQ insert only. The test shows a refused row is skipped and the
    // import goes on.
    raw.must("CREATE TRIGGER refuse_wbcq BEFORE INSERT ON eibi WHEN NEW.station = 'WBCQ' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto entries = new_schedule();
    // Above SQLite's integer range: cannot be stored.
    entries.push_back({kMax, "Infinite", "0000-2400", "E", "Eu"});
    entries.push_back({static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), "Largest", "0000-2400", "E", "Eu"});

    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    const auto imported = import_schedule(*db, entries);
    ASSERT_TRUE(imported.is_ok()) << imported.error();
    // The returned 5 counts every entry given, including the two that were not stored. Only 3 rows
    // reach the table.
    EXPECT_EQ(imported.value(), 5u);
    EXPECT_EQ(raw.rows("SELECT station FROM eibi ORDER BY frequency"),
              (std::vector<std::string>{"Radio X", "Voice of Greece", "Largest"}));
}

// A failure that is not the row's own would refuse every row in turn: the
// import stops at the first one and the old table stays whole.
TEST_F(EibiStoreTest, WriteFailureMidwayRollsBackWithTheDatabaseError) {
    RawDb raw(db_path());
    add(raw, 5000000, "Old One");
    std::vector<EibiEntry> entries;
    // 2000 rows with long names need many more pages than the 4 extra allowed below, so the write
    // fails partway through.
    for (uint64_t i = 0; i < 2000; ++i)
        entries.push_back({5'900'000 + i * 100, "Station with a long name to fill pages " + std::to_string(i),
                           "0000-2400", "E", "Eu"});

    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    // The disk "fills" a few pages beyond what the file holds now.
    const std::string pages = RawDb(db_path()).one("PRAGMA page_count");
    // Caps the connection at 4 pages above the file's current size, so SQLite reports the database
    // as full.
    ASSERT_TRUE(db->exec(("PRAGMA max_page_count = " + std::to_string(std::stoi(pages) + 4)).c_str()));

    // The file name in ImportOptions appears in the error text.
    const auto imported = import_schedule(*db, entries, ImportOptions{"sked-a26.csv", {}});
    ASSERT_FALSE(imported.is_ok());
    EXPECT_EQ(imported.error(), "Erreur d'écriture SQLite (sked-a26.csv) : database or disk is full");
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(raw.rows("SELECT station FROM eibi"), std::vector<std::string>{"Old One"});
}

TEST_F(EibiStoreTest, StopRequestRollsTheImportBack) {
    RawDb raw(db_path());
    add(raw, 5000000, "Old One");
    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    std::stop_source stop;
    // The stop is requested before the call, so the import rolls back, returns the cancel text,
    // and leaves the old row.
    stop.request_stop();
    const auto imported = import_schedule(*db, new_schedule(), ImportOptions{"sked-a26.csv", stop.get_token()});
    ASSERT_FALSE(imported.is_ok());
    EXPECT_EQ(imported.error(), "Téléchargement annulé (sked-a26.csv)");
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(raw.rows("SELECT station FROM eibi"), std::vector<std::string>{"Old One"});
}

TEST_F(EibiStoreTest, EmptyScheduleEmptiesTheTable) {
    RawDb raw(db_path());
    add(raw, 5000000, "Old One");
    auto db = open_database(db_path());
    ASSERT_TRUE(db.is_ok()) << db.error();
    // The text form of the import: empty text reads as zero entries, yet the old rows are still
    // deleted and the import succeeds.
    const auto imported = import_schedule(*db, std::string_view());
    ASSERT_TRUE(imported.is_ok()) << imported.error();
    EXPECT_EQ(imported.value(), 0u);
    EXPECT_EQ(raw.one("SELECT COUNT(*) FROM eibi"), "0");
}

// ---------------------------------------------------------------- queries

TEST_F(EibiStoreTest, BlankSearchGivesAtMostFiftyWithinOneHundredKilohertz) {
    RawDb raw(db_path());
    add(raw, 9319999, "Below");
    // 101 stations from 9320000 to 9520000 in 2000 Hz steps, plus one just outside each end of the
    // ±100 kHz window.
    for (uint64_t hz = 9320000; hz <= 9520000; hz += 2000) add(raw, hz, "Station " + std::to_string(hz));
    add(raw, 9520001, "Above");

    for (const char* blank : {"", " ", " \t\r\n"}) {
        SCOPED_TRACE(std::string("text '") + blank + "'");
        // Blank text (empty or white space only) lists stations within 100 kHz of the given
        // frequency. They are ordered by frequency and the first fifty are kept, from 9320000 to
        // 9418000.
        const auto found = search_eibi(db_path(), blank, 9420000);
        ASSERT_EQ(found.size(), 50u);
        EXPECT_EQ(found.front().frequency, 9320000u);
        EXPECT_EQ(found.back().frequency, 9320000u + 49 * 2000);
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                                   [](const EibiEntry& a, const EibiEntry& b) { return a.frequency < b.frequency; }));
    }
    // Fewer than fifty: all of them, both ends included.
    const auto top = search_eibi(db_path(), "", 9520000 + 100000);
    EXPECT_EQ(top.front().frequency, 9520000u);
    EXPECT_EQ(top.back().frequency, 9520001u);
    EXPECT_EQ(top.size(), 2u);
}

TEST_F(EibiStoreTest, NumberSearchesTenKilohertzAroundIt) {
    RawDb raw(db_path());
    for (const uint64_t hz : {9409999u, 9410000u, 9420000u, 9430000u, 9430001u})
        add(raw, hz, "At " + std::to_string(hz));
    add(raw, 6175000, "Radio 9420 FM");

    // The frequency given is ignored when the text is a number.
    EXPECT_EQ(frequencies(search_eibi(db_path(), "9420", 6175000)),
              (std::vector<uint64_t>{9410000, 9420000, 9430000}));
    EXPECT_EQ(frequencies(search_eibi(db_path(), "9420.001", 0)), (std::vector<uint64_t>{9420000, 9430000, 9430001}));
    EXPECT_EQ(frequencies(search_eibi(db_path(), "+9.42e3", 0)), (std::vector<uint64_t>{9410000, 9420000, 9430000}));
    // With a blank the text is no number: the station names are searched.
    EXPECT_EQ(stations(search_eibi(db_path(), "9420 ", 9420000)), std::vector<std::string>{"Radio 9420 FM"});
    EXPECT_EQ(stations(search_eibi(db_path(), " 9420", 9420000)),
              (std::vector<std::string>{"Radio 9420 FM", "At 9420000"}));
}

TEST_F(EibiStoreTest, NameSearchTakesWildcardsLiterallyAndIgnoresAsciiCase) {
    RawDb raw(db_path());
    add(raw, 1000000, "100% Radio");
    add(raw, 2000000, "1000 Radio");
    add(raw, 3000000, "R_dio Libre");
    add(raw, 4000000, "RADIO Libre");
    add(raw, 5000000, "Back\\slash");
    add(raw, 6000000, "\u00C9cole");
    add(raw, 7000000, "It''s");

    // '%', '_', '\' and the quote are matched as plain characters. Only ASCII letters ignore case,
    // so "radio" finds "RADIO Libre" but "école" does not find "École".
    EXPECT_EQ(stations(search_eibi(db_path(), "100%", 0)), std::vector<std::string>{"100% Radio"});
    EXPECT_EQ(stations(search_eibi(db_path(), "%", 0)), std::vector<std::string>{"100% Radio"});
    EXPECT_EQ(stations(search_eibi(db_path(), "R_dio", 0)), std::vector<std::string>{"R_dio Libre"});
    EXPECT_EQ(stations(search_eibi(db_path(), "_", 0)), std::vector<std::string>{"R_dio Libre"});
    EXPECT_EQ(stations(search_eibi(db_path(), "\\", 0)), std::vector<std::string>{"Back\\slash"});
    EXPECT_EQ(stations(search_eibi(db_path(), "'", 0)), std::vector<std::string>{"It's"});
    EXPECT_EQ(stations(search_eibi(db_path(), "radio", 0)),
              (std::vector<std::string>{"100% Radio", "1000 Radio", "RADIO Libre"}));
    // Only ASCII letters fold.
    EXPECT_EQ(stations(search_eibi(db_path(), "\u00C9cole", 0)), std::vector<std::string>{"\u00C9cole"});
    EXPECT_TRUE(search_eibi(db_path(), "\u00E9cole", 0).empty());
    // The SQL-looking text matches no name and leaves all seven rows in place.
    EXPECT_TRUE(search_eibi(db_path(), "'; DROP TABLE eibi; --", 0).empty());
    EXPECT_EQ(raw.one("SELECT COUNT(*) FROM eibi"), "7");
}

TEST_F(EibiStoreTest, NameSearchStopsAtFifty) {
    RawDb raw(db_path());
    raw.must("BEGIN");
    // 80 matching names. The search stops at the fifty lowest frequencies, ending at 5000049.
    for (int i = 0; i < 80; ++i) add(raw, 5000000 + static_cast<uint64_t>(i), "Radio " + std::to_string(i));
    raw.must("COMMIT");
    const auto found = search_eibi(db_path(), "Radio", 0);
    ASSERT_EQ(found.size(), 50u);
    EXPECT_EQ(found.front().frequency, 5000000u);
    EXPECT_EQ(found.back().frequency, 5000049u);
}

TEST_F(EibiStoreTest, NearbyWindowIsTwoKilohertzWithoutLimitAndSaturates) {
    RawDb raw(db_path());
    for (const uint64_t hz : {0u, 1u, 3000u, 3001u}) add(raw, hz, "Low " + std::to_string(hz));
    // The window is 2000 Hz either side. Around 1000 it runs from 0 to 3000, and around 0 it stops
    // at 0 instead of wrapping.
    EXPECT_EQ(frequencies(eibi_near(db_path(), 1000)), (std::vector<uint64_t>{0, 1, 3000}));
    EXPECT_EQ(frequencies(eibi_near(db_path(), 0)), (std::vector<uint64_t>{0, 1}));

    raw.must("BEGIN");
    // 70 stations 50 Hz apart, from 6174000 to 6177450, all within 2000 Hz of 6175700.
    for (int i = 0; i < 70; ++i) add(raw, 6174000 + static_cast<uint64_t>(i) * 50, "Busy " + std::to_string(i));
    raw.must("COMMIT");
    EXPECT_EQ(eibi_near(db_path(), 6175700).size(), 70u);  // no limit of fifty here

    const auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    add(raw, largest, "Top");
    // The largest storable value is found both at itself and 1500 Hz above it.
    EXPECT_EQ(stations(eibi_near(db_path(), largest)), std::vector<std::string>{"Top"});
    EXPECT_EQ(stations(eibi_near(db_path(), largest + 1500)), std::vector<std::string>{"Top"});
    // At kMax the whole window lies above any storable frequency, so nothing is found. "inf" reads
    // as kMax in the same way.
    EXPECT_TRUE(eibi_near(db_path(), kMax).empty());
    EXPECT_TRUE(search_eibi(db_path(), "inf", 0).empty());
    // A blank search centred 50 kHz above the largest storable value still reaches it within the
    // 100 kHz window.
    EXPECT_EQ(stations(search_eibi(db_path(), "", largest + 50000)), std::vector<std::string>{"Top"});
    EXPECT_TRUE(search_eibi(db_path(), "", kMax).empty());
}

TEST_F(EibiStoreTest, RowsThatDoNotDecodeAreLeftOut) {
    RawDb raw(db_path());
    add(raw, 6175000, "Good");
    const std::string insert = "INSERT INTO eibi (frequency, station, time, language, target) VALUES ";
    // A negative frequency, a blob time and a real-valued frequency are each left out when rows
    // are read, without dropping the good row.
    raw.must(insert + "(-6175000, 'Negative', 't', 'l', 'g')");
    raw.must(insert + "(6175500, 'Blob', x'00', 'l', 'g')");
    raw.must(insert + "(6176000.5, 'Real', 't', 'l', 'g')");
    EXPECT_EQ(stations(eibi_near(db_path(), 6175000)), std::vector<std::string>{"Good"});
    EXPECT_EQ(stations(search_eibi(db_path(), "", 6175000)), std::vector<std::string>{"Good"});
}

TEST_F(EibiStoreTest, UnreadableDatabaseGivesEmptyLists) {
    const auto other = dir / "not-a-db.db";
    // A file that is not a database gives empty lists from every query, and its bytes stay as they
    // were.
    testing::write_bytes(other, "this is not a database, but the operator's file");
    EXPECT_TRUE(search_eibi(other, "", 6175000).empty());
    EXPECT_TRUE(search_eibi(other, "Radio", 6175000).empty());
    EXPECT_TRUE(eibi_near(other, 6175000).empty());
    EXPECT_EQ(testing::read_bytes(other), "this is not a database, but the operator's file");
    // A database without the schedule table.
    RawDb empty(dir / "empty.db");
    empty.must("CREATE TABLE t (x)");
    // A database with no eibi table also gives an empty list.
    EXPECT_TRUE(eibi_near(dir / "empty.db", 6175000).empty());
}

TEST_F(EibiStoreTest, LookupsFollowTheFrequency) {
    RawDb raw(db_path());
    add(raw, 6175000, "Radio X");
    add(raw, 6176500, "Radio Y");
    add(raw, 6250000, "Radio Z");
    // eibi_results follows the search rules: blank text lists within 100 kHz, so Radio Z, 75 kHz
    // away, is in. probable_stations keeps only stations within 2 kHz of the frequency.
    const auto at = lookup_stations(db_path(), "", 6175000);
    EXPECT_EQ(stations(at.eibi_results), (std::vector<std::string>{"Radio X", "Radio Y", "Radio Z"}));
    EXPECT_EQ(stations(at.probable_stations), (std::vector<std::string>{"Radio X", "Radio Y"}));
    // The text "z" turns eibi_results into a name search. probable_stations still follows 6178000,
    // where Radio Y is 1500 Hz away and Radio X is 3000 Hz away.
    const auto named = lookup_stations(db_path(), "z", 6178000);
    EXPECT_EQ(stations(named.eibi_results), std::vector<std::string>{"Radio Z"});
    EXPECT_EQ(stations(named.probable_stations), std::vector<std::string>{"Radio Y"});
}

}  // namespace
}  // namespace velmora
