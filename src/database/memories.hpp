// Writing the memories table: the memories manager's add, modify and delete.
// Each operation opens its own connection on the given file and closes it
// before returning; reading the list back is init_database's (database.hpp).
#pragma once

#include <cstdint>
#include <filesystem>

#include "database/records.hpp"
#include "util/result.hpp"

namespace velmora {

// SQLite keeps signed 64-bit integers: a frequency above that is stored as
// the largest one, so that the row stays readable (a value wrapped to a
// negative number would make the memory vanish from the list).
int64_t storable_frequency(uint64_t hz);

// Inserts `memory` (its id is ignored: the table gives one). Category and
// name are stored exactly as given, untrimmed.
Status add_memory(const std::filesystem::path& database, const MemoryRecord& memory);

// Overwrites every column of the memory `id` with `memory`'s values (its own
// id is ignored). No row of that id (deleted in the meantime) is no error:
// nothing changes.
Status update_memory(const std::filesystem::path& database, int32_t id, const MemoryRecord& memory);

// Removes the memory `id`; a missing row is no error.
Status delete_memory(const std::filesystem::path& database, int32_t id);

}  // namespace velmora
