// CSV backups of the three tables of memories.db: each export writes one
// semicolon-separated file, each import reads one back. Settings are merged
// into the table line by line; memories and the schedule are replaced in one
// transaction, all or nothing.
//
// Every operation takes the backup file and the database file as explicit
// paths and returns what the window needs: the outcome for its status line,
// and for the imports what the running program must take over (the settings
// it applies at once, the rebuilt memory list). They may run on any thread
// (the window runs them on a worker of their own) and report their progress
// through an optional callback.
//
// File formats (UTF-8, LF line ends, a header line that the imports skip
// whatever it holds):
//   settings  key;value
//   memories  category;name;frequency;mode;is_data;filter;preamp
//   schedule  frequency;station;time;language;target
// Texts pass through quote_csv_field, numbers are written bare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/database.hpp"
#include "database/records.hpp"
#include "database/settings.hpp"
#include "util/result.hpp"

namespace velmora {

// The three tables that have a backup file.
enum class CsvTable : uint8_t { Settings, Memories, Eibi };

// The backup file names the window starts with, inside the data directory.
inline constexpr const char* kSettingsCsvFile = "settings_backup.csv";
inline constexpr const char* kMemoriesCsvFile = "memories_backup.csv";
inline constexpr const char* kEibiCsvFile = "eibi_backup.csv";

// Translation keys of the status line.
inline constexpr std::string_view kStatusError = "status_error";
inline constexpr std::string_view kStatusSettingsExported = "status_settings_exported";
inline constexpr std::string_view kStatusSettingsImported = "status_settings_imported";
inline constexpr std::string_view kStatusMemoriesExported = "status_memories_exported";
inline constexpr std::string_view kStatusMemoriesRestored = "status_memories_restored";
inline constexpr std::string_view kStatusEibiExported = "status_eibi_exported";
inline constexpr std::string_view kStatusEibiImported = "status_eibi_imported";
// After an import's success text, followed by the count.
inline constexpr std::string_view kStatusSkippedLines = "status_csv_skipped_lines";

// Translation keys of the failures that are Velmora's own. The others carry
// the operating system's or SQLite's message, shown as it comes.
inline constexpr std::string_view kErrorNotUtf8 = "status_csv_not_utf8";  // detail: the first bad byte's offset
inline constexpr std::string_view kErrorBackupIsDatabase = "status_csv_backup_is_database";
inline constexpr std::string_view kErrorNotADatabase = "status_not_a_database";  // open_database's kNotADatabaseError
inline constexpr std::string_view kErrorStopped = "status_csv_stopped";

struct CsvOutcome {
    // A failure holds the operating system's message for a file error, the
    // database's message for a database error, or, with an error key, the
    // detail that follows the key's text (possibly empty).
    Status status = Status::ok();
    // Translation key of a failure of our own; empty for the others.
    std::string_view error_key;
    // Translation key of the status line on success.
    std::string_view success_key;
    // Exports: records written. Imports: records that reached the table's
    // insert or upsert (header and short lines not counted).
    size_t records = 0;
    // Imports: lines of the file after the header that brought no row (too
    // few fields, an unusable frequency, a record refused on its own); blank
    // lines are not counted.
    size_t skipped_lines = 0;
};

// The status line: the translation of the success key, followed on an import
// that skipped lines by the translation of status_csv_skipped_lines and
// their count; or the translation of status_error, ": " and the error (the
// translation of its key and the detail after it, or the message alone).
std::string csv_status_line(const CsvOutcome& outcome, const std::function<std::string_view(std::string_view)>& tr);

// How a long operation tells how far it is, on the thread that runs it, once
// per record: `done` of `total` (imports count the file's bytes, exports the
// records). Answering false asks an import to stop: memories and schedule
// imports roll back, the settings import keeps the lines written so far; the
// outcome is then kErrorStopped. Exports always run to the end, so that a
// backup file is never left cut short on request.
using CsvProgress = std::function<bool(size_t done, size_t total)>;

// The file's whole text, or why it cannot be imported: the operating
// system's message for a missing or unreadable file, kErrorNotUtf8 with the
// first bad byte's offset for bytes that are not UTF-8.
struct CsvText {
    std::optional<std::string> text;
    CsvOutcome failure;  // when there is no text
};
CsvText read_csv_text(const std::filesystem::path& file);

// ---------------------------------------------------------------- one line of an import

// A memory as the import stores it: the mode is kept as the text found (the
// memory list reads a text that is no mode name as AM), the data flag as the
// integer found.
struct MemoryCsvRow {
    std::string category;
    std::string name;
    uint64_t frequency = 0;
    std::string mode;
    int32_t is_data = 0;
    uint8_t filter = 1;
    uint8_t preamp = 0;

    friend bool operator==(const MemoryCsvRow&, const MemoryCsvRow&) = default;
};

// Nothing for fewer than 2 fields; fields after the value are ignored.
std::optional<std::pair<std::string, std::string>> settings_pair_from_fields(std::vector<std::string> fields);

// Nothing for fewer than 4 fields. Frequency: unsigned 64-bit, else 0; data
// flag: signed 32-bit, else or absent 0; filter: unsigned 8-bit, else or
// absent 1; preamp: unsigned 8-bit, else or absent 0. Texts as they stand.
std::optional<MemoryCsvRow> memory_row_from_fields(std::vector<std::string> fields);

// Nothing for fewer than 5 fields. Frequency in Hz: unsigned 64-bit, else 0
// (6175.5 is not an integer); station, time, language, target as they stand.
std::optional<EibiEntry> eibi_row_from_fields(std::vector<std::string> fields);

// ---------------------------------------------------------------- settings

// What a settings import hands to the running program at once, each only when
// the key is stored (every other key waits for the next start).
struct RuntimeSettings {
    std::optional<std::string> port_name;
    std::optional<uint32_t> baud_rate;  // absent also when the text is no unsigned 32-bit number
    // The stored text read as a signed 64-bit number and taken as unsigned
    // (-5 gives 2^64 - 5): the caller tunes to it, clamped to the radio's range.
    std::optional<uint64_t> frequency;
    std::optional<bool> tx_lock;  // true exactly for "1"

    friend bool operator==(const RuntimeSettings&, const RuntimeSettings&) = default;
};

RuntimeSettings runtime_settings_from(const SettingsMap& settings);

struct SettingsCsvImport {
    CsvOutcome outcome;
    // Read back from the table after the import; absent when nothing may have
    // been written (the file or the database could not be read).
    std::optional<RuntimeSettings> apply;
};

// Writes the header and one record per stored pair. A table that cannot be
// read is an error and leaves the file as it was. The three exports create or
// truncate the file only once the table is readable, never when it is the
// database file itself; a failed write leaves what was written so far.
CsvOutcome export_settings_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                               const CsvProgress& progress = {});

// Upserts each record's first two fields, each line committed by itself: the
// lines before a failure stay written. A line refused on its own (a
// constraint) is skipped; any other database failure stops the import with
// its message, since every further line would wait out the busy timeout and
// fail the same way.
SettingsCsvImport import_settings_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                                      const CsvProgress& progress = {});

// ---------------------------------------------------------------- memories

struct MemoriesCsvImport {
    CsvOutcome outcome;
    // After a successful import: init_database's list (the 23 default
    // memories when the file held no record). Absent on failure.
    std::optional<std::vector<MemoryRecord>> memory_list;
};

// Writes the memory list as the memory manager reads it (by category, then
// frequency). A table that cannot be read is an error and leaves the file as
// it was.
CsvOutcome export_memories_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                               const CsvProgress& progress = {});

// Replaces every memory by the file's records in one transaction, then runs
// init_database. A record refused on its own (a constraint) is left out, and
// so is one whose frequency is beyond SQLite's signed 64-bit integers; any
// other failure before the commit, the DELETE's included, rolls back and
// leaves the table as it was.
MemoriesCsvImport import_memories_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                                      const CsvProgress& progress = {});

// ---------------------------------------------------------------- schedule

// Writes the schedule rows in the table's own order; a row that cannot be
// read is left out.
CsvOutcome export_eibi_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                           const CsvProgress& progress = {});

// Replaces the schedule by the file's records in one transaction, on the
// same rules as the memories import.
CsvOutcome import_eibi_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                           const CsvProgress& progress = {});

}  // namespace velmora
