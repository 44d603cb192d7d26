#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "database/db_test_support.hpp"
#include "database/settings.hpp"

namespace velmora {
namespace {

using testing::RawDb;
using testing::TempDir;

// 204 pairs shaped like a full save: short keys, short values, some UTF-8.
SettingsPairs many_pairs(const std::string& value_suffix = "") {
    SettingsPairs pairs;
    for (int i = 0; i < 204; ++i)
        pairs.emplace_back("key_" + std::to_string(i), "valeur é " + std::to_string(i * 7) + value_suffix);
    return pairs;
}

class SettingsTableTest : public ::testing::Test {
protected:
    void SetUp() override { init_database(path); }

    std::vector<std::string> dump() { return RawDb(path).rows("SELECT key, value FROM settings ORDER BY key"); }

    TempDir dir;
    std::filesystem::path path = dir / "memories.db";
};

TEST_F(SettingsTableTest, SavedPairsReadBackAsTheyWereWritten) {
    const SettingsPairs pairs = {
        {"selected_radio", "IC-7300"},
        {"keyer_chosen_device", "S\u00E9lection automatique"},
        {"proxy_port_name", ""},
        {"label", "\U0001F4FB \"quoted\" ; semi;colons\nnew line"},
        {"frequency", "14074000"},
        {"frequency", "7074000"},  // a later pair for the same key wins
    };
    ASSERT_TRUE(save_settings(pairs, path).is_ok());
    const SettingsMap map = load_settings(path);
    EXPECT_EQ(map, (SettingsMap{{"selected_radio", "IC-7300"},
                                {"keyer_chosen_device", "S\u00E9lection automatique"},
                                {"proxy_port_name", ""},
                                {"label", "\U0001F4FB \"quoted\" ; semi;colons\nnew line"},
                                {"frequency", "7074000"}}));
    EXPECT_EQ(RawDb(path).one("SELECT typeof(value) FROM settings WHERE key = 'frequency'"), "text");
}

TEST_F(SettingsTableTest, RowsThatAreNotTwoTextsAreSkipped) {
    RawDb(path).must("INSERT INTO settings VALUES ('good', 'yes'), ('blob_value', X'00FF'), (X'6B6579', 'blob key'),"
                     " ('number', 12), ('empty', '')");
    // The column's text affinity stores 12 as the text "12".
    EXPECT_EQ(load_settings(path), (SettingsMap{{"good", "yes"}, {"number", "12"}, {"empty", ""}}));
}

TEST_F(SettingsTableTest, UnreadableTableGivesAnEmptyMap) {
    TempDir other;
    EXPECT_TRUE(load_settings(other / "memories.db").empty());  // new file, no table
    EXPECT_TRUE(load_settings(other.path()).empty());            // a directory
    EXPECT_FALSE(save_settings({{"a", "b"}}, other.path()).is_ok());
}

TEST_F(SettingsTableTest, SavingTheSameValuesTwiceLeavesTheTableUnchanged) {
    ASSERT_TRUE(save_settings(many_pairs(), path).is_ok());
    const auto first = dump();
    ASSERT_EQ(first.size(), 204u);
    ASSERT_TRUE(save_settings(many_pairs(), path).is_ok());
    EXPECT_EQ(dump(), first);
}

TEST_F(SettingsTableTest, EmptyListIsAnEmptyTransaction) {
    ASSERT_TRUE(save_settings(many_pairs(), path).is_ok());
    const auto before = dump();
    EXPECT_TRUE(save_settings({}, path).is_ok());
    EXPECT_EQ(dump(), before);
}

// A pair refused by the database rolls back every pair of the list, whether
// the refusal leaves the transaction open (ABORT, FAIL) or ends it (ROLLBACK).
TEST_F(SettingsTableTest, FailingPairStoresNoneOfTheList) {
    for (const std::string raise : {"ABORT", "FAIL", "ROLLBACK"}) {
        SCOPED_TRACE(raise);
        ASSERT_TRUE(save_settings(many_pairs(), path).is_ok());
        const auto before = dump();
        {
            RawDb raw(path);
            for (const char* event : {"INSERT", "UPDATE"})
                raw.must(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                         " ON settings WHEN NEW.key = 'key_150' BEGIN SELECT RAISE(" + raise + ", 'refused'); END;");
        }
        auto pairs = many_pairs(" changed");
        pairs.emplace_back("brand_new", "x");
        const Status saved = save_settings(pairs, path);
        EXPECT_FALSE(saved.is_ok());
        EXPECT_EQ(saved.error(), "refused");
        EXPECT_EQ(dump(), before);

        RawDb(path).must("DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE;");
        EXPECT_TRUE(save_settings(pairs, path).is_ok());  // nothing was left half-open
        EXPECT_EQ(load_settings(path).at("key_150"), "valeur é 1050 changed");
    }
}

// Test seam: every connection opened while installed gets an authorizer that
// refuses one transaction verb, which is how a BEGIN or a COMMIT can be made
// to fail on an otherwise healthy file.
std::string g_refused_verb;

int refuse_verb(void*, int action, const char* verb, const char*, const char*, const char*) {
    return action == SQLITE_TRANSACTION && verb && g_refused_verb == verb ? SQLITE_DENY : SQLITE_OK;
}
int install_refusal(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_set_authorizer(db, refuse_verb, nullptr);
    return SQLITE_OK;
}

class RefusedVerb {
public:
    explicit RefusedVerb(std::string verb) {
        g_refused_verb = std::move(verb);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_refusal));
    }
    ~RefusedVerb() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(install_refusal)); }
};

TEST_F(SettingsTableTest, TransactionThatCannotBeginOrCommitChangesNothing) {
    for (const char* verb : {"BEGIN", "COMMIT"}) {
        SCOPED_TRACE(verb);
        ASSERT_TRUE(save_settings(many_pairs(), path).is_ok());
        const auto before = dump();
        {
            RefusedVerb refusal(verb);
            const Status saved = save_settings(many_pairs(" changed"), path);
            EXPECT_FALSE(saved.is_ok());
            EXPECT_EQ(saved.error(), "not authorized");
        }
        EXPECT_EQ(dump(), before);
        // The refused COMMIT was followed by a ROLLBACK: no transaction was left
        // open to hold the write lock, so the next save goes through at once.
        EXPECT_TRUE(save_settings(many_pairs(" later"), path).is_ok());
        EXPECT_EQ(load_settings(path).at("key_0"), "valeur é 0 later");
    }
}

TEST_F(SettingsTableTest, ReadsSeeTheCommittedValuesWhileAnotherWriterHoldsTheLock) {
    ASSERT_TRUE(save_settings({{"frequency", "14074000"}}, path).is_ok());
    RawDb writer(path);
    writer.must("BEGIN IMMEDIATE; UPDATE settings SET value = '7074000' WHERE key = 'frequency';");
    EXPECT_EQ(load_settings(path), (SettingsMap{{"frequency", "14074000"}}));
    EXPECT_EQ(init_database(path).size(), 23u);  // start-up is not blocked by an import either
    writer.must("COMMIT");
    EXPECT_EQ(load_settings(path).at("frequency"), "7074000");
}

// Another connection, on another thread, holds the write lock (as the
// schedule import does) and lets it go after about a second.
TEST_F(SettingsTableTest, SaveWaitsForAShortLockAndThenSucceeds) {
    std::promise<void> locked;
    std::thread holder([&] {
        RawDb raw(path);
        raw.must("BEGIN IMMEDIATE; INSERT INTO settings VALUES ('held_by_import', '1');");
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        raw.must("COMMIT");
    });
    locked.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    const Status saved = save_settings(many_pairs(), path);
    const auto waited = std::chrono::steady_clock::now() - start;
    holder.join();

    EXPECT_TRUE(saved.is_ok()) << saved.error();
    EXPECT_GE(waited, std::chrono::milliseconds(500));  // it did meet the lock
    const auto map = load_settings(path);
    EXPECT_EQ(map.size(), 205u);
    EXPECT_EQ(map.count("held_by_import"), 1u);
}

// The only slow test: the lock outlives the 5 s busy wait.
TEST_F(SettingsTableTest, SaveFailsWithNothingWrittenWhenTheLockOutlastsTheBusyWait) {
    ASSERT_TRUE(save_settings(many_pairs(), path).is_ok());
    const auto before = dump();

    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&, released = release.get_future()] {
        RawDb raw(path);
        raw.must("BEGIN IMMEDIATE");
        locked.set_value();
        released.wait();
        raw.must("ROLLBACK");
    });
    locked.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    const Status saved = save_settings(many_pairs(" changed"), path);
    const auto waited = std::chrono::steady_clock::now() - start;
    release.set_value();
    holder.join();

    EXPECT_FALSE(saved.is_ok());
    EXPECT_EQ(saved.error(), "database is locked");
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace velmora
