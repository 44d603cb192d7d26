/*
 * Adds, overwrites and deletes rows of the memories table. Each call opens its own connection with
 * open_database, prepares one statement, binds it and steps it once. The insert and the update
 * share bind_columns, so the placeholders ?1 to ?7 must name the columns in the same order in both
 * statements; the update adds the id as ?8. A failure to open, prepare or step comes back as a
 * Status with the database's message.
 */
#include "database/memories.hpp"

#include <limits>

#include "database/database.hpp"

namespace velmora {

namespace {

constexpr const char* kInsert =
    "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kUpdate =
    "UPDATE memories SET category = ?1, name = ?2, frequency = ?3, mode = ?4, is_data = ?5, filter = ?6, preamp = ?7 "
    "WHERE id = ?8";
constexpr const char* kDelete = "DELETE FROM memories WHERE id = ?1";

// ?1 to ?7 in the column order shared by the insert and the update.
void bind_columns(Statement& s, const MemoryRecord& m) {
    s.bind_text(1, m.category);
    s.bind_text(2, m.name);
    // The column is signed 64-bit, so the frequency is clamped rather than wrapped.
    s.bind_int64(3, storable_frequency(m.frequency));
    s.bind_text(4, mode_name(m.mode));
    // The flag is stored as the integer 0 or 1.
    s.bind_int64(5, m.is_data ? 1 : 0);
    s.bind_int64(6, m.filter);
    s.bind_int64(7, m.preamp);
}

Status run(Connection& db, Statement& s) {
    // These statements return no rows, so anything but SQLITE_DONE is a failure; the message is
    // read from the same connection right after the step.
    if (s.step() != SQLITE_DONE) return Status::fail(db.error_text());
    return Status::ok();
}

}  // namespace

int64_t storable_frequency(uint64_t hz) {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // Any value from 2^63 upward is stored as 2^63 - 1; smaller ones are kept unchanged.
    return static_cast<int64_t>(hz > kMax ? kMax : hz);
}

Status add_memory(const std::filesystem::path& database, const MemoryRecord& memory) {
    auto db = open_database(database);
    if (!db) return Status::fail(db.error());
    auto insert = db->prepare(kInsert);
    if (!insert) return Status::fail(insert.error());
    bind_columns(*insert, memory);
    return run(*db, *insert);
}

Status update_memory(const std::filesystem::path& database, int32_t id, const MemoryRecord& memory) {
    auto db = open_database(database);
    if (!db) return Status::fail(db.error());
    auto update = db->prepare(kUpdate);
    if (!update) return Status::fail(update.error());
    bind_columns(*update, memory);
    update->bind_int64(8, id);
    return run(*db, *update);
}

Status delete_memory(const std::filesystem::path& database, int32_t id) {
    auto db = open_database(database);
    if (!db) return Status::fail(db.error());
    auto remove = db->prepare(kDelete);
    if (!remove) return Status::fail(remove.error());
    remove->bind_int64(1, id);
    return run(*db, *remove);
}

}  // namespace velmora
