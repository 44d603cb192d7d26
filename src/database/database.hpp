// memories.db: where it lives, how a connection is opened, the schema with its
// migrations, the default memories and the reading of the memory list.
//
// There is no long-lived connection: every operation opens its own, uses it on
// the calling thread and closes it before returning. The write-ahead journal
// and the 5 s busy wait let the GUI thread and the schedule download use the
// file at the same time.
//
// The operator's file is never deleted, truncated or rewritten wholesale. A
// file that is not a database is left alone byte for byte (every operation
// then fails and callers run on their defaults); a file the process may not
// write is read without creating journal side files, which would otherwise be
// left behind read-only and break every later write once the file becomes
// writable again.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "database/records.hpp"
#include "database/sqlite.hpp"
#include "util/result.hpp"

namespace velmora {

// The file's name in the data directory.
inline constexpr const char* kDatabaseFile = "memories.db";

// How long a statement that meets another writer's lock keeps retrying.
inline constexpr int kBusyTimeoutMs = 5000;

// The error of open_database for a file that is plainly not a database, in
// the program's own words: the threads that report it (the schedule download)
// have no translator. The CSV window shows its translation instead
// (status_not_a_database). SQLite's own messages come as SQLite words them.
inline constexpr const char* kNotADatabaseError = "le fichier n'est pas une base de données";

// Opens `path` read-write, creating it when missing; busy wait 5000 ms; asks
// for the write-ahead journal (outcome ignored). An error only when the file
// cannot be opened (SQLite's message), or when it exists and is plainly not a
// database (kNotADatabaseError; the file is then not touched at all).
Result<Connection> open_database(const std::filesystem::path& path);

// Schema, migrations and, when the memories table is empty, the 23 default
// memories; then the memory list as load_memories returns it. Empty when the
// file cannot be opened or the table cannot be counted.
std::vector<MemoryRecord> init_database(const std::filesystem::path& path);

// Every readable row of memories, by category (bytes) then frequency. Rows
// whose id, category, name or frequency cannot be read are left out.
std::vector<MemoryRecord> load_memories(const std::filesystem::path& path);

// The same list for callers that must tell an empty table from a database
// that cannot be read: the open, prepare or step error instead of a partial
// or empty list. Undecodable rows are still left out.
Result<std::vector<MemoryRecord>> read_memories(const std::filesystem::path& path);

// Whether the memories table has a column of exactly this name; false when
// the table description cannot be read.
bool column_exists(Connection& db, std::string_view column);

}  // namespace velmora
