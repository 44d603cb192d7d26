#include "database/settings.hpp"

#include <optional>
#include <string_view>

namespace velmora {

namespace {

constexpr const char* kSelectSettings = "SELECT key, value FROM settings";
constexpr const char* kUpsertSetting =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Leaves the connection outside any transaction. A failing statement may have
// ended the transaction itself (RAISE(ROLLBACK), some I/O errors); ROLLBACK is
// then not sent, as it would only fail.
void roll_back(Connection& db) {
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
}

// Every row whose key and value are both texts, until the statement ends or
// fails; returns the last step's result code.
int collect_settings(Statement& select, SettingsMap& out) {
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        const auto key = select.text(0);
        const auto value = select.text(1);
        if (key && value) out.insert_or_assign(std::string(*key), std::string(*value));
    }
    return rc;
}

bool in_write_ahead_journal(Connection& db) {
    auto mode = db.prepare("PRAGMA journal_mode");
    return mode && mode->step() == SQLITE_ROW && mode->text(0) == std::optional<std::string_view>("wal");
}

}  // namespace

Result<SettingsMap> read_settings(const std::filesystem::path& path) {
    auto db = open_database(path);
    if (!db) return Result<SettingsMap>::fail(db.error());
    auto select = db->prepare(kSelectSettings);
    if (!select) return Result<SettingsMap>::fail(select.error());
    SettingsMap out;
    if (collect_settings(*select, out) != SQLITE_DONE) return Result<SettingsMap>::fail(db->error_text());
    return out;
}

SettingsMap load_settings(const std::filesystem::path& path) {
    SettingsMap out;
    auto db = open_database(path);
    if (!db) return out;
    auto select = db->prepare(kSelectSettings);
    if (!select) return out;
    (void)collect_settings(*select, out);  // a step error keeps what was read
    return out;
}

Status save_settings(const SettingsPairs& pairs, const std::filesystem::path& path) {
    auto db = open_database(path);
    if (!db) return Status::fail(db.error());
    // Durability rule for the settings: in the write-ahead journal, NORMAL
    // leaves out the sync at commit. A save survives a crash of the program
    // (the journal is in the system's cache the moment the commit returns);
    // a power cut can at worst undo the last few setting changes, never
    // corrupt the file. Saves run at every step of a dragged slider, so the
    // two syncs of a full commit would stall the interface. Memories, the
    // schedule and CSV imports keep the full sync of open_database. Outside
    // the journal (a file system without shared memory) NORMAL could corrupt
    // the file at a power cut: the full sync then stays.
    if (in_write_ahead_journal(*db)) (void)db->exec("PRAGMA synchronous = NORMAL;");

    if (auto begun = db->exec("BEGIN DEFERRED"); !begun) return begun;

    auto upsert = db->prepare(kUpsertSetting);
    if (!upsert) {
        roll_back(*db);
        return Status::fail(upsert.error());
    }
    for (const auto& [key, value] : pairs) {
        upsert->reset();
        upsert->bind_text(1, key);
        upsert->bind_text(2, value);
        if (upsert->step() != SQLITE_DONE) {
            Status failure = Status::fail(db->error_text());
            upsert->finalize();
            roll_back(*db);
            return failure;
        }
    }
    upsert->finalize();

    Status committed = db->exec("COMMIT");
    roll_back(*db);
    return committed;
}

}  // namespace velmora
