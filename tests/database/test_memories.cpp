// The memories manager's writes: what reaches the table, byte for byte, and
// what a failed or pointless write leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/memories.hpp"

namespace velmora {
namespace {

using testing::RawDb;
using testing::TempDir;

// Each test gets its own temporary directory and a fresh database; SetUp requires the 23 rows that
// init_database returns before any test body runs.
class MemoriesTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(init_database(path).size(), 23u); }
    // Reads one row's stored columns, which the tests compare against pipe-joined text, so each
    // column's exact stored value is checked.
    std::string row(int32_t id) {
        return RawDb(path).one("SELECT category, name, frequency, mode, is_data, filter, preamp FROM memories WHERE id = " +
                               std::to_string(id));
    }
    std::vector<std::string> all() { return RawDb(path).rows("SELECT * FROM memories ORDER BY id"); }

    TempDir dir;
    // Declared after dir, so dir is already built when this initialiser uses it.
    std::filesystem::path path = dir / "memories.db";
};

TEST_F(MemoriesTable, AddStoresTextsUntrimmedAndEveryColumn) {
    const MemoryRecord m{0, " Ma catégorie ", "  Balise 'test'; DROP TABLE memories", 7'074'100, Mode::Usb, true, 2, 1};
    ASSERT_TRUE(add_memory(path, m).is_ok());
    // The new row gets id 24 because initialisation left 23 rows; the leading and trailing spaces
    // and the quote and semicolon come back unchanged.
    EXPECT_EQ(row(24), " Ma catégorie |  Balise 'test'; DROP TABLE memories|7074100|USB|1|2|1");
    EXPECT_EQ(load_memories(path).size(), 24u);
}

TEST_F(MemoriesTable, UpdateRewritesOneRowAndAMissingRowChangesNothing) {
    const MemoryRecord m{0, "Cat", "Nom", 14'074'000, Mode::Lsb, false, 3, 2};
    ASSERT_TRUE(update_memory(path, 4, m).is_ok());
    EXPECT_EQ(row(4), "Cat|Nom|14074000|LSB|0|3|2");

    const auto before = all();
    // Row 5 is deleted first so the next update targets an id that no longer exists.
    ASSERT_TRUE(delete_memory(path, 5).is_ok());
    const auto after_delete = all();
    EXPECT_EQ(after_delete.size(), before.size() - 1);
    // Saving modifications of the memory deleted in the meantime.
    EXPECT_TRUE(update_memory(path, 5, m).is_ok());
    EXPECT_EQ(all(), after_delete);
    EXPECT_TRUE(delete_memory(path, 5).is_ok());
    EXPECT_EQ(all(), after_delete);
}

// A frequency beyond SQLite's signed integers would wrap to a negative value
// and the memory would drop out of the list read back.
TEST_F(MemoriesTable, FrequencyBeyondTheSignedRangeIsStoredAsTheLargestAndStaysListed) {
    MemoryRecord m{0, "Cat", "Très haut", std::numeric_limits<uint64_t>::max(), Mode::Fm, false, 1, 0};
    ASSERT_TRUE(add_memory(path, m).is_ok());
    // 18446744073709551615 does not fit a signed 64-bit column, so the stored value is
    // 9223372036854775807, the signed maximum.
    EXPECT_EQ(row(24), "Cat|Très haut|9223372036854775807|FM|0|1|0");
    const auto list = load_memories(path);
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(list.front().frequency, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

TEST_F(MemoriesTable, FailuresAreReportedAndLeaveTheFileAlone) {
    // A 4096-byte file of 'x' is not a database: all three writes must fail and leave every byte
    // as it was.
    testing::write_bytes(dir / "not-a-db", std::string(4096, 'x'));
    EXPECT_FALSE(add_memory(dir / "not-a-db", {}).is_ok());
    EXPECT_FALSE(update_memory(dir / "not-a-db", 1, {}).is_ok());
    EXPECT_FALSE(delete_memory(dir / "not-a-db", 1).is_ok());
    EXPECT_EQ(testing::read_bytes(dir / "not-a-db"), std::string(4096, 'x'));

    // The trigger aborts every insert, which makes a real database refuse the write; the trigger's
    // own message must come back as the error.
    RawDb(path).must("CREATE TRIGGER refuse BEFORE INSERT ON memories BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const auto before = all();
    const Status refused = add_memory(path, {0, "Cat", "Nom", 1, Mode::Am, false, 1, 0});
    EXPECT_FALSE(refused.is_ok());
    EXPECT_EQ(refused.error(), "refused");
    EXPECT_EQ(all(), before);
}

// Field report: adding a memory to a read-only memories.db looked like it
// worked. The write fails with SQLite's words, for the window to show.
TEST_F(MemoriesTable, WritesToAReadOnlyFileFailWithTheDatabaseError) {
    const auto before = all();
    const std::string failure = testing::as_unprivileged_user(dir.path(), [&]() -> std::string {
        if (!testing::make_read_only(path)) return "the file is still writable";
        const MemoryRecord m{0, "Cat", "Nom", 7'074'000, Mode::Usb, false, 1, 0};
        // Both calls run before the loop starts, and each must fail with SQLite's read-only error
        // text.
        for (const Status& s : {add_memory(path, m), update_memory(path, 4, m)})
            if (s.is_ok() || s.error() != "attempt to write a readonly database")
                return "write gave: " + (s.is_ok() ? std::string("success") : s.error());
        return "";
    });
#ifdef _WIN32
    if (failure == "the file is still writable")
        GTEST_SKIP() << "the read-only attribute does not refuse this process's writes (Wine run as root)";
#endif
    EXPECT_EQ(failure, "");
    // Write permission is restored before the table is read back, and that read must match the
    // rows from before the read-only writes.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(all(), before);
}

}  // namespace
}  // namespace velmora
