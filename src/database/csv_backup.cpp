#include "database/csv_backup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "database/csv.hpp"
#include "database/database.hpp"
#include "platform/file.hpp"
#include "util/utf8.hpp"

namespace velmora {

namespace {

constexpr const char* kSettingsHeader = "key;value\n";
constexpr const char* kMemoriesHeader = "category;name;frequency;mode;is_data;filter;preamp\n";
constexpr const char* kEibiHeader = "frequency;station;time;language;target\n";

// Fields per record as the exports write them: the reader takes a record
// that spans lines only with this count.
constexpr size_t kSettingsFields = 2;
constexpr size_t kMemoriesFields = 7;
constexpr size_t kEibiFields = 5;

std::string os_error(int error) { return std::generic_category().message(error); }

// A failure of our own: the key's text, then the detail.
CsvOutcome failed_own(std::string_view key, std::string detail = {}) {
    CsvOutcome out;
    out.status = Status::fail(std::move(detail));
    out.error_key = key;
    return out;
}

// A failure with the system's or SQLite's message. Two errors of our own
// arrive here too and get their keys: open_database's refusal of a foreign
// file, and the export writer's refusal of the database as the backup.
CsvOutcome failed(std::string text) {
    if (text == kNotADatabaseError) return failed_own(kErrorNotADatabase);
    if (text == kErrorBackupIsDatabase) return failed_own(kErrorBackupIsDatabase);
    CsvOutcome out;
    out.status = Status::fail(std::move(text));
    return out;
}

// Whether a progress callback, where there is one, lets the work go on.
bool go_on(const CsvProgress& progress, size_t done, size_t total) { return !progress || progress(done, total); }

// A record that brought no row: its lines count as skipped, unless it is a
// blank line.
size_t lines_of(const CsvRecord& record) { return record.text.empty() ? 0 : record.lines; }

CsvOutcome succeeded(std::string_view key, size_t records) {
    CsvOutcome out;
    out.success_key = key;
    out.records = records;
    return out;
}

// An export file, created or truncated on open. Every write goes through the
// C library's buffer; the close reports a failure of the last flush, which is
// where a full disk usually shows.
class CsvFileWriter {
public:
    // The file name is typed by the operator: a slip that names memories.db
    // itself would truncate the database that is being backed up.
    static Result<CsvFileWriter> create(const std::filesystem::path& file, const std::filesystem::path& database) {
        std::error_code ec;
        if (std::filesystem::equivalent(file, database, ec))
            return Result<CsvFileWriter>::fail(std::string(kErrorBackupIsDatabase));
        errno = 0;
        std::FILE* f = platform::open_c_file(file, "wb");
        if (!f) return Result<CsvFileWriter>::fail(os_error(errno ? errno : EIO));
        return CsvFileWriter(f);
    }

    CsvFileWriter(CsvFileWriter&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    CsvFileWriter& operator=(CsvFileWriter&&) = delete;
    CsvFileWriter(const CsvFileWriter&) = delete;
    CsvFileWriter& operator=(const CsvFileWriter&) = delete;
    ~CsvFileWriter() {
        if (file_) std::fclose(file_);
    }

    Status write(std::string_view text) {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return Status::fail(os_error(errno ? errno : EIO));
        return Status::ok();
    }

    Status close() {
        errno = 0;
        const int rc = std::fclose(std::exchange(file_, nullptr));
        if (rc != 0) return Status::fail(os_error(errno ? errno : EIO));
        return Status::ok();
    }

private:
    explicit CsvFileWriter(std::FILE* file) : file_(file) {}
    std::FILE* file_ = nullptr;
};

// Leaves the connection outside any transaction. A failing statement may have
// ended the transaction itself (RAISE(ROLLBACK), a full disk); ROLLBACK is
// then not sent, as it would only fail.
void roll_back(Connection& db) {
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
}

// A failed write that concerns the record alone (a constraint, a text too
// long to store) costs only that record. Anything else says the database
// itself is in trouble (locked, full, read-only): going on would make every
// further record wait out the busy timeout and fail the same way, and, inside
// a replacing transaction, commit a table that is missing its rows.
bool record_only_failure(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG;
}

// SQLite integers are signed 64-bit: a frequency above that cannot be stored
// as a number, so its record is left out like a failed insert.
std::optional<int64_t> storable(uint64_t frequency) {
    if (frequency > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(frequency);
}

// Replaces every row of a table by the file's records inside one deferred
// transaction. `bind` fills the insert from one record's fields and answers
// false for a record that is not to be stored. Nothing is changed unless the
// commit succeeds.
template <class Bind>
CsvOutcome replace_table(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                         const char* delete_sql, std::string_view insert_sql, size_t fields, std::string_view success_key,
                         const CsvProgress& progress, Bind bind) {
    CsvText file = read_csv_text(csv_file);
    if (!file.text) return file.failure;
    const std::string& text = *file.text;

    auto db = open_database(database);
    if (!db) return failed(db.error());
    if (auto begun = db->exec("BEGIN DEFERRED"); !begun) return failed(begun.error());

    // Without the DELETE the commit would add the file's rows to the old ones.
    if (auto emptied = db->exec(delete_sql); !emptied) {
        roll_back(*db);
        return failed(emptied.error());
    }
    auto insert = db->prepare(insert_sql);
    if (!insert) {
        roll_back(*db);
        return failed(insert.error());
    }

    size_t records = 0;
    size_t skipped = 0;
    CsvRecordReader reader(text, fields);
    (void)reader.next();  // the header, whatever it holds
    while (auto record = reader.next()) {
        if (!go_on(progress, reader.position(), text.size())) {
            insert->finalize();
            roll_back(*db);
            return failed_own(kErrorStopped);
        }
        insert->reset();
        if (!bind(split_csv_line(record->text), *insert)) {
            skipped += lines_of(*record);
            continue;
        }
        ++records;
        const int rc = insert->step();
        if (rc == SQLITE_DONE) continue;
        // A record's failure may have ended the transaction (a trigger's
        // RAISE(ROLLBACK)): the DELETE is undone and later rows would be
        // committed one by one beside the old ones.
        if (record_only_failure(rc) && db->in_transaction()) {
            skipped += lines_of(*record);
            continue;
        }
        CsvOutcome failure = failed(db->error_text());
        insert->finalize();
        roll_back(*db);
        return failure;
    }
    insert->finalize();

    if (auto committed = db->exec("COMMIT"); !committed) {
        roll_back(*db);
        return failed(committed.error());
    }
    CsvOutcome out = succeeded(success_key, records);
    out.skipped_lines = skipped;
    return out;
}

}  // namespace

std::string csv_status_line(const CsvOutcome& outcome, const std::function<std::string_view(std::string_view)>& tr) {
    if (outcome.status.is_ok()) {
        std::string line(tr(outcome.success_key));
        if (outcome.skipped_lines > 0) {
            line += ' ';
            line += tr(kStatusSkippedLines);
            line += ' ';
            line += std::to_string(outcome.skipped_lines);
        }
        return line;
    }
    std::string line(tr(kStatusError));
    line += ": ";
    if (!outcome.error_key.empty()) {
        line += tr(outcome.error_key);
        if (!outcome.status.error().empty()) line += ' ';
    }
    line += outcome.status.error();
    return line;
}

CsvText read_csv_text(const std::filesystem::path& file) {
    CsvText out;
    errno = 0;
    std::FILE* f = platform::open_c_file(file, "rb");
    if (!f) {
        out.failure = failed(os_error(errno ? errno : EIO));
        return out;
    }
    std::string text;
    char buffer[64 * 1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    const int error = std::ferror(f) ? (errno ? errno : EIO) : 0;  // a directory fails here (EISDIR)
    std::fclose(f);
    if (error) {
        out.failure = failed(os_error(error));
        return out;
    }

    for (size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        if (!step.valid) {
            out.failure = failed_own(kErrorNotUtf8, std::to_string(i));
            return out;
        }
        i += step.length;
    }
    out.text = std::move(text);
    return out;
}

std::optional<std::pair<std::string, std::string>> settings_pair_from_fields(std::vector<std::string> fields) {
    if (fields.size() < 2) return std::nullopt;
    return std::pair{std::move(fields[0]), std::move(fields[1])};
}

std::optional<MemoryCsvRow> memory_row_from_fields(std::vector<std::string> fields) {
    if (fields.size() < 4) return std::nullopt;
    MemoryCsvRow row;
    row.category = std::move(fields[0]);
    row.name = std::move(fields[1]);
    row.frequency = parse_csv_u64(fields[2]).value_or(0);
    row.mode = std::move(fields[3]);
    if (fields.size() > 4) row.is_data = parse_csv_i32(fields[4]).value_or(0);
    if (fields.size() > 5) row.filter = parse_csv_u8(fields[5]).value_or(1);
    if (fields.size() > 6) row.preamp = parse_csv_u8(fields[6]).value_or(0);
    return row;
}

std::optional<EibiEntry> eibi_row_from_fields(std::vector<std::string> fields) {
    if (fields.size() < 5) return std::nullopt;
    EibiEntry row;
    row.frequency = parse_csv_u64(fields[0]).value_or(0);
    row.station = std::move(fields[1]);
    row.time = std::move(fields[2]);
    row.language = std::move(fields[3]);
    row.target = std::move(fields[4]);
    return row;
}

// ---------------------------------------------------------------- settings

RuntimeSettings runtime_settings_from(const SettingsMap& settings) {
    RuntimeSettings out;
    if (auto it = settings.find(kPortNameKey); it != settings.end()) out.port_name = it->second;
    if (auto it = settings.find(kBaudRateKey); it != settings.end()) out.baud_rate = parse_csv_u32(it->second);
    if (auto it = settings.find(kFrequencyKey); it != settings.end())
        if (auto value = parse_csv_i64(it->second)) out.frequency = static_cast<uint64_t>(*value);
    if (auto it = settings.find(kTxLockKey); it != settings.end()) out.tx_lock = it->second == "1";
    return out;
}

CsvOutcome export_settings_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                               const CsvProgress& progress) {
    // An unreadable store must not empty a good backup and call it a success.
    auto settings = read_settings(database);
    if (!settings) return failed(settings.error());

    auto file = CsvFileWriter::create(csv_file, database);
    if (!file) return failed(file.error());
    if (auto written = file->write(kSettingsHeader); !written) return failed(written.error());
    size_t records = 0;
    for (const auto& [key, value] : *settings) {
        const std::string line = quote_csv_field(key) + ';' + quote_csv_field(value) + '\n';
        if (auto written = file->write(line); !written) return failed(written.error());
        (void)go_on(progress, ++records, settings->size());
    }
    if (auto closed = file->close(); !closed) return failed(closed.error());
    return succeeded(kStatusSettingsExported, records);
}

SettingsCsvImport import_settings_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                                      const CsvProgress& progress) {
    SettingsCsvImport out;
    CsvText file = read_csv_text(csv_file);
    if (!file.text) {
        out.outcome = file.failure;
        return out;
    }
    const std::string& text = *file.text;
    auto db = open_database(database);
    if (!db) {
        out.outcome = failed(db.error());
        return out;
    }
    auto upsert = db->prepare(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!upsert) {
        out.outcome = failed(upsert.error());
        return out;
    }

    // No enclosing transaction: each line is committed by itself, so a merge
    // stopped by a failure keeps the lines before it.
    size_t records = 0;
    size_t skipped = 0;
    CsvRecordReader reader(text, kSettingsFields);
    (void)reader.next();  // the header, whatever it holds
    while (auto record = reader.next()) {
        if (!go_on(progress, reader.position(), text.size())) {
            out.outcome = failed_own(kErrorStopped);
            break;
        }
        auto pair = settings_pair_from_fields(split_csv_line(record->text));
        if (!pair) {
            skipped += lines_of(*record);
            continue;
        }
        upsert->reset();
        upsert->bind_text(1, pair->first);
        upsert->bind_text(2, pair->second);
        const int rc = upsert->step();
        if (rc != SQLITE_DONE) {
            if (record_only_failure(rc)) {
                skipped += lines_of(*record);
                continue;
            }
            out.outcome = failed(db->error_text());
            break;
        }
        ++records;
    }
    upsert->finalize();
    db->close();

    if (out.outcome.status.is_ok()) {
        out.outcome = succeeded(kStatusSettingsImported, records);
        out.outcome.skipped_lines = skipped;
    }
    if (out.outcome.status.is_ok() || records > 0) out.apply = runtime_settings_from(load_settings(database));
    return out;
}

// ---------------------------------------------------------------- memories

CsvOutcome export_memories_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                               const CsvProgress& progress) {
    // An unreadable table must not empty a good backup and call it a success.
    auto memories = read_memories(database);
    if (!memories) return failed(memories.error());

    auto file = CsvFileWriter::create(csv_file, database);
    if (!file) return failed(file.error());
    if (auto written = file->write(kMemoriesHeader); !written) return failed(written.error());
    size_t records = 0;
    for (const MemoryRecord& m : *memories) {
        std::string line = quote_csv_field(m.category);
        line += ';';
        line += quote_csv_field(m.name);
        line += ';';
        line += std::to_string(m.frequency);
        line += ';';
        line += quote_csv_field(mode_name(m.mode));
        line += ';';
        line += m.is_data ? '1' : '0';
        line += ';';
        line += std::to_string(m.filter);
        line += ';';
        line += std::to_string(m.preamp);
        line += '\n';
        if (auto written = file->write(line); !written) return failed(written.error());
        (void)go_on(progress, ++records, memories->size());
    }
    if (auto closed = file->close(); !closed) return failed(closed.error());
    return succeeded(kStatusMemoriesExported, records);
}

MemoriesCsvImport import_memories_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                                      const CsvProgress& progress) {
    MemoriesCsvImport out;
    out.outcome = replace_table(
        csv_file, database, "DELETE FROM memories",
        "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        kMemoriesFields, kStatusMemoriesRestored, progress, [](std::vector<std::string> fields, Statement& insert) {
            auto row = memory_row_from_fields(std::move(fields));
            if (!row) return false;
            const auto frequency = storable(row->frequency);
            if (!frequency) return false;
            insert.bind_text(1, row->category);
            insert.bind_text(2, row->name);
            insert.bind_int64(3, *frequency);
            insert.bind_text(4, row->mode);
            insert.bind_int64(5, row->is_data);
            insert.bind_int64(6, row->filter);
            insert.bind_int64(7, row->preamp);
            return true;
        });
    // The list is rebuilt from the table; an empty table gets the defaults.
    if (out.outcome.status.is_ok()) out.memory_list = init_database(database);
    return out;
}

// ---------------------------------------------------------------- schedule

CsvOutcome export_eibi_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                           const CsvProgress& progress) {
    auto db = open_database(database);
    if (!db) return failed(db.error());
    // Only for the progress: a count that cannot be read shows none.
    size_t total = 0;
    if (progress) {
        if (auto count = db->prepare("SELECT COUNT(*) FROM eibi"); count && count->step() == SQLITE_ROW)
            total = static_cast<size_t>(std::max<int64_t>(0, count->integer(0).value_or(0)));
    }
    auto select = db->prepare("SELECT frequency, station, time, language, target FROM eibi");
    if (!select) return failed(select.error());

    auto file = CsvFileWriter::create(csv_file, database);
    if (!file) return failed(file.error());
    if (auto written = file->write(kEibiHeader); !written) return failed(written.error());
    size_t records = 0;
    int rc;
    while ((rc = select->step()) == SQLITE_ROW) {
        const auto frequency = select->integer(0);
        const auto station = select->text(1);
        const auto time = select->text(2);
        const auto language = select->text(3);
        const auto target = select->text(4);
        if (!frequency || *frequency < 0 || !station || !time || !language || !target) continue;
        std::string line = std::to_string(*frequency);
        line += ';';
        line += quote_csv_field(*station);
        line += ';';
        line += quote_csv_field(*time);
        line += ';';
        line += quote_csv_field(*language);
        line += ';';
        line += quote_csv_field(*target);
        line += '\n';
        if (auto written = file->write(line); !written) return failed(written.error());
        (void)go_on(progress, ++records, std::max(total, records));
    }
    // A read that stops half-way is no backup of the table.
    if (rc != SQLITE_DONE) return failed(db->error_text());
    if (auto closed = file->close(); !closed) return failed(closed.error());
    return succeeded(kStatusEibiExported, records);
}

CsvOutcome import_eibi_csv(const std::filesystem::path& csv_file, const std::filesystem::path& database,
                           const CsvProgress& progress) {
    return replace_table(csv_file, database, "DELETE FROM eibi",
                         "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)",
                         kEibiFields, kStatusEibiImported, progress, [](std::vector<std::string> fields, Statement& insert) {
                             auto row = eibi_row_from_fields(std::move(fields));
                             if (!row) return false;
                             const auto frequency = storable(row->frequency);
                             if (!frequency) return false;
                             insert.bind_int64(1, *frequency);
                             insert.bind_text(2, row->station);
                             insert.bind_text(3, row->time);
                             insert.bind_text(4, row->language);
                             insert.bind_text(5, row->target);
                             return true;
                         });
}

}  // namespace velmora
