// How far a write reaches the disk: the settings snapshot is not synced at
// commit (it runs at every step of a dragged slider) yet survives the death
// of the program; memories keep a synced commit; no connection syncs the
// file at its close.
#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <string>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "db_test_support.hpp"

namespace velmora {
namespace {

using testing::TempDir;

// ---------------------------------------------------------------- a sync counter
// A pass-through of the default file layer that counts the syncs SQLite asks
// for, registered as the default for the duration of a test.
std::atomic<int> g_syncs{0};
sqlite3_vfs* g_real_vfs = nullptr;

struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real;
};
sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real; }

int c_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int c_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xRead(real_of(f), b, n, o); }
int c_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xWrite(real_of(f), b, n, o); }
int c_truncate(sqlite3_file* f, sqlite3_int64 s) { return real_of(f)->pMethods->xTruncate(real_of(f), s); }
int c_sync(sqlite3_file* f, int flags) {
    ++g_syncs;
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int c_size(sqlite3_file* f, sqlite3_int64* s) { return real_of(f)->pMethods->xFileSize(real_of(f), s); }
int c_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int c_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int c_check(sqlite3_file* f, int* r) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), r); }
int c_control(sqlite3_file* f, int op, void* a) { return real_of(f)->pMethods->xFileControl(real_of(f), op, a); }
int c_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int c_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int c_shm_map(sqlite3_file* f, int i, int s, int e, void volatile** p) {
    return real_of(f)->pMethods->xShmMap(real_of(f), i, s, e, p);
}
int c_shm_lock(sqlite3_file* f, int o, int n, int fl) { return real_of(f)->pMethods->xShmLock(real_of(f), o, n, fl); }
void c_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int c_shm_unmap(sqlite3_file* f, int d) { return real_of(f)->pMethods->xShmUnmap(real_of(f), d); }
int c_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real_of(f)->pMethods->xFetch(real_of(f), o, n, p); }
int c_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); }

const sqlite3_io_methods kCountingMethods = {
    3,        c_close,  c_read,   c_write,    c_truncate,    c_sync,        c_size,   c_lock,   c_unlock, c_check,
    c_control, c_sector, c_device, c_shm_map, c_shm_lock, c_shm_barrier, c_shm_unmap, c_fetch, c_unfetch,
};

int c_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* file = reinterpret_cast<CountingFile*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    const int rc = g_real_vfs->xOpen(g_real_vfs, name, file->real, flags, out_flags);
    // The real file's methods are v3 on every Unix build; without them the
    // open failed and SQLite calls nothing on the file.
    file->base.pMethods = file->real->pMethods != nullptr ? &kCountingMethods : nullptr;
    return rc;
}

class SyncCounter {
public:
    SyncCounter() {
        g_real_vfs = sqlite3_vfs_find(nullptr);
        vfs_ = *g_real_vfs;
        vfs_.zName = "velmora-sync-counter";
        vfs_.szOsFile = static_cast<int>(sizeof(CountingFile)) + g_real_vfs->szOsFile;
        vfs_.xOpen = c_open;
        vfs_.pNext = nullptr;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SyncCounter() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(g_real_vfs, 1);
    }
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;

    // Syncs asked for while `action` runs.
    template <class F>
    int during(F&& action) {
        g_syncs = 0;
        action();
        return g_syncs.load();
    }

private:
    sqlite3_vfs vfs_{};
};

SettingsPairs snapshot_like(int generation) {
    SettingsPairs pairs;
    for (int i = 0; i < 204; ++i)
        pairs.emplace_back("key_" + std::to_string(i), std::to_string(generation * 1000 + i));
    return pairs;
}

struct SettingsDurability : ::testing::Test {
    TempDir dir;
    std::filesystem::path db = dir / kDatabaseFile;
    void SetUp() override { ASSERT_FALSE(init_database(db).empty()); }
};

// ---------------------------------------------------------------- the rule

TEST_F(SettingsDurability, SettingsSaveAndClosesDoNotSyncWhileMemoriesDo) {
    SyncCounter counter;
    ASSERT_TRUE(save_settings(snapshot_like(1), db));  // the first save creates the journal
    EXPECT_EQ(counter.during([&] { ASSERT_TRUE(save_settings(snapshot_like(2), db)); }), 0)
        << "a settings save waits for the disk";
    EXPECT_EQ(counter.during([&] { (void)load_settings(db); }), 0) << "a read syncs at its close";

    // A memory written by the operator is on the disk when the call returns.
    const int memory_syncs = counter.during([&] {
        auto conn = open_database(db);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec("INSERT INTO memories (category, name, frequency, mode) VALUES ('A', 'B', 7074000, 'USB')"));
    });
    EXPECT_GE(memory_syncs, 1);
}

TEST_F(SettingsDurability, EveryOtherConnectionCommitsWithTheFullSync) {
    auto conn = open_database(db);
    ASSERT_TRUE(conn);
    auto sync = conn->prepare("PRAGMA synchronous");
    ASSERT_TRUE(sync);
    ASSERT_EQ(sync->step(), SQLITE_ROW);
    EXPECT_EQ(sync->integer(0), 2) << "FULL";
}

// The process is killed the moment a save has returned: the next start reads
// what was saved (from the journal, which was never checkpointed).
TEST_F(SettingsDurability, SaveSurvivesTheProgramKilledRightAfterIt) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a forked child killed in the middle of its run (Linux only)";
#else
    ASSERT_TRUE(save_settings(snapshot_like(1), db));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        const bool saved = static_cast<bool>(save_settings(snapshot_like(2), db));
        const char byte = saved ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        for (;;) pause();  // killed here, without any exit handler running
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(byte, 'y') << "the child's save failed";

    const SettingsMap read = load_settings(db);
    for (const auto& [key, value] : snapshot_like(2)) {
        const auto it = read.find(key);
        ASSERT_NE(it, read.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
#endif
}

// Many saves in a row: the journal is checkpointed by SQLite itself and
// stays bounded; every value is the last one saved.
TEST_F(SettingsDurability, JournalIsCheckpointedAutomaticallyAndStaysBounded) {
    for (int g = 0; g < 400; ++g) ASSERT_TRUE(save_settings(snapshot_like(g), db));
    auto wal = db;
    wal += "-wal";
    std::error_code ec;
    const auto size = std::filesystem::file_size(wal, ec);
    if (!ec) {
        EXPECT_LE(size, 1100u * 4096u + 4096u) << "the journal grows without a checkpoint";
    }
    EXPECT_EQ(load_settings(db).at("key_7"), std::to_string(399 * 1000 + 7));
}

}  // namespace
}  // namespace velmora
