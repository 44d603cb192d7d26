// The operator's memories.db is never lost: a file that is not a database, or
// one the process may not write, is left exactly as it was, and the program
// runs on (defaults for what cannot be read).
#include <gtest/gtest.h>

#include <string>

#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/settings.hpp"

namespace velmora {
namespace {

using testing::as_unprivileged_user;
using testing::RawDb;
using testing::TempDir;

struct ForeignFile {
    const char* what;
    std::string bytes;
};

std::vector<ForeignFile> foreign_files() {
    std::string noise(5000, '\0');
    uint32_t x = 12345;
    for (auto& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::string old_header = "SQLite format 2\0 and then some text that goes on for a while";
    std::string truncated_header("SQLite form", 11);
    return {
        {"random bytes", noise},
        {"one byte", "x"},
        {"one newline", "\n"},
        {"a short text", "hello"},
        {"a CSV export", "key;value\nfrequency;14074000\n"},
        {"a page of zeros", std::string(4096, '\0')},
        {"another format's header", old_header},
        {"a truncated header", truncated_header},
    };
}

TEST(ForeignFileTest, NotADatabaseIsLeftByteForByte) {
    for (const auto& f : foreign_files()) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        const auto path = dir / "memories.db";
        testing::write_bytes(path, f.bytes);

        EXPECT_FALSE(open_database(path).is_ok());
        EXPECT_TRUE(init_database(path).empty());
        EXPECT_TRUE(load_memories(path).empty());
        EXPECT_TRUE(load_settings(path).empty());
        EXPECT_FALSE(save_settings({{"frequency", "7074000"}}, path).is_ok());

        const std::string after = testing::read_bytes(path);
        EXPECT_TRUE(after == f.bytes) << "the file changed: " << f.bytes.size() << " bytes before, " << after.size()
                                      << " after";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"memories.db"});  // no journal or WAL beside it
    }
}

// An empty file is what SQLite itself leaves when it creates a database and
// nothing was written yet: it is initialised like a missing one.
TEST(ForeignFileTest, EmptyFileIsTakenForANewDatabase) {
    TempDir dir;
    const auto path = dir / "memories.db";
    testing::write_bytes(path, "");
    EXPECT_EQ(init_database(path).size(), 23u);
    EXPECT_TRUE(save_settings({{"frequency", "7074000"}}, path).is_ok());
    EXPECT_EQ(load_settings(path).at("frequency"), "7074000");
}

// A read-only memories.db is read, never written, and leaves nothing beside it
// that would break writing once the operator makes it writable again.
TEST(ForeignFileTest, ReadOnlyFileIsReadAndLeftIntact) {
    TempDir dir;
    const auto path = dir / "memories.db";
    const auto memories = init_database(path);
    ASSERT_EQ(memories.size(), 23u);
    ASSERT_TRUE(save_settings({{"frequency", "7074000"}, {"mode", "LSB"}}, path).is_ok());
    const std::string bytes = testing::read_bytes(path);
    // The journal stays beside the file between operations (no checkpoint at
    // close): the settings are in it, not yet in the file.
    const std::vector<std::string> entries = dir.entries();
    ASSERT_EQ(entries, (std::vector<std::string>{"memories.db", "memories.db-shm", "memories.db-wal"}));

    const std::string failure = as_unprivileged_user(dir.path(), [&]() -> std::string {
        if (!testing::make_read_only(path)) return "the file is still writable";

        if (init_database(path) != memories) return "memories not read from the read-only file";
        if (load_settings(path) != SettingsMap{{"frequency", "7074000"}, {"mode", "LSB"}})
            return "settings not read from the read-only file";
        const Status saved = save_settings({{"frequency", "3650000"}}, path);
        if (saved.is_ok()) return "a save into a read-only file reported success";
        if (testing::read_bytes(path) != bytes) return "the read-only file changed";
        if (dir.entries() != entries) return "side files were created or removed";

        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        const Status later = save_settings({{"frequency", "3650000"}}, path);
        if (!later.is_ok()) return "writing fails once the file is writable again: " + later.error();
        if (load_settings(path).at("frequency") != "3650000") return "the later save was not stored";
        return "";
    });
#ifdef _WIN32
    if (failure == "the file is still writable")
        GTEST_SKIP() << "the read-only attribute does not refuse this process's writes (Wine run as root)";
#endif
    EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace velmora
