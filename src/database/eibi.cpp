// The schedule's import, download and queries (see eibi.hpp).
#include "database/eibi.hpp"

#include <limits>
#include <utility>

#include "database/database.hpp"
#include "platform/http.hpp"
#include "util/text.hpp"

namespace velmora {

namespace {

using namespace std::chrono;

constexpr uint64_t kLargestStorable = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

constexpr const char* kInsertEntry =
    "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kSelectRange =
    "SELECT frequency, station, time, language, target FROM eibi WHERE frequency >= ?1 AND frequency <= ?2 "
    "ORDER BY frequency ASC LIMIT 50";
constexpr const char* kSelectNear =
    "SELECT frequency, station, time, language, target FROM eibi WHERE frequency >= ?1 AND frequency <= ?2 "
    "ORDER BY frequency ASC";
// '\' escapes the LIKE wildcards of the operator's text, so that "100%" or
// "R_dio" find those very characters.
constexpr const char* kSelectByName =
    "SELECT frequency, station, time, language, target FROM eibi WHERE station LIKE ?1 ESCAPE '\\' "
    "ORDER BY frequency ASC LIMIT 50";

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::optional<EibiEntry> decode_entry(const Statement& row) {
    const auto frequency = row.integer(0);
    const auto station = row.text(1);
    const auto time = row.text(2);
    const auto language = row.text(3);
    const auto target = row.text(4);
    if (!frequency || *frequency < 0 || !station || !time || !language || !target) return std::nullopt;
    return EibiEntry{static_cast<uint64_t>(*frequency), std::string(*station), std::string(*time),
                     std::string(*language), std::string(*target)};
}

std::vector<EibiEntry> collect(Statement& select) {
    std::vector<EibiEntry> out;
    while (select.step() == SQLITE_ROW)
        if (auto entry = decode_entry(select)) out.push_back(std::move(*entry));
    return out;
}

// Frequencies are stored as SQLite's signed 64-bit integers: a window that
// starts above that range holds nothing, one that ends above it ends there.
std::vector<EibiEntry> select_window(const std::filesystem::path& database, const char* sql, uint64_t low,
                                     uint64_t high) {
    if (low > kLargestStorable) return {};
    high = std::min(high, kLargestStorable);
    auto db = open_database(database);
    if (!db) return {};
    auto select = db->prepare(sql);
    if (!select) return {};
    select->bind_int64(1, static_cast<int64_t>(low));
    select->bind_int64(2, static_cast<int64_t>(high));
    return collect(*select);
}

std::string like_pattern(std::string_view text) {
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// One piece of a schedule time: an unsigned 32-bit decimal with an optional
// '+', nothing else; anything that does not read counts as 0.
uint32_t time_piece(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return 0;
    uint64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return 0;
    }
    return static_cast<uint32_t>(value);
}

// ---------------------------------------------------------------- download steps

struct Fetched {
    std::string body;
    EibiSeason season;
    bool fell_back = false;
};

std::string downloading_text(EibiSeason season) {
    return "Téléchargement de la base EiBi (" + season_label(season) + ") : " + eibi_file_name(season);
}

std::string missing_note(EibiSeason season) { return " (" + eibi_file_name(season) + " absent du serveur)"; }

bool is_missing(long status) { return status == 404 || status == 410; }

// The file of the season in force, or the previous season's when the new
// one is missing; the error is the status text to send.
Result<Fetched> fetch_schedule(const Sender<std::string>& status, const std::string& base_url, sys_days today,
                               const std::stop_token& cancel) {
    platform::HttpOptions options;
    options.timeout = kEibiDownloadTimeout;
    options.connect_timeout = kEibiConnectTimeout;
    options.max_body_bytes = kEibiMaxFileBytes;
    options.allow_plain_http = true;
    options.https_redirects_only = false;  // the site itself is plain HTTP
    options.user_agent = "Velmora";
    options.cancel = cancel;

    const EibiSeason current = eibi_season_on(today);
    EibiSeason season = current;
    (void)status.send(downloading_text(season) + "...");
    for (;;) {
        const std::string file = eibi_file_name(season);
        platform::HttpStage stage = platform::HttpStage::Request;
        auto response = platform::http_get(eibi_file_url(base_url, season), options, &stage);
        if (cancel.stop_requested()) return Result<Fetched>::fail(eibi_status(kEibiCancelledText, file, ""));
        if (!response) {
            if (stage == platform::HttpStage::Body)
                return Result<Fetched>::fail(
                    eibi_status("Erreur lors de la lecture des données réseau", file, response.error()));
            return Result<Fetched>::fail(eibi_status("Erreur réseau", file, response.error()));
        }
        const long code = response->status;
        if (code >= 200 && code < 300) return Fetched{std::move(response->body), season, season != current};
        // A season's file has been seen missing for weeks after the season
        // began: the previous season's schedule is far better than none.
        if (is_missing(code) && season == current) {
            season = previous_season(current);
            (void)status.send(downloading_text(season) + missing_note(current) + "...");
            continue;
        }
        return Result<Fetched>::fail(eibi_status("Erreur réseau", file, platform::http_status_error(code)));
    }
}

}  // namespace

std::string eibi_status(std::string_view title, std::string_view file, std::string_view detail) {
    std::string text(title);
    if (!file.empty()) text += " (" + std::string(file) + ")";
    if (!detail.empty()) text += " : " + std::string(detail);
    return text;
}

// ---------------------------------------------------------------- import

namespace {

// A refusal that concerns the row alone (a trigger, a CHECK, a NOT NULL):
// the row is skipped and the import goes on. Anything else (read-only file,
// full disk, I/O error, lost lock) would refuse every row in turn.
bool row_refused(int rc) { return (rc & 0xFF) == SQLITE_CONSTRAINT; }

// How many rows go by between two looks at the stop request.
constexpr uint32_t kCancelCheckRows = 256;

// Inserts one entry inside the open transaction. Fails with the database's
// words when the failure is not the row's own.
Status insert_entry(Connection& db, const EibiEntry& e) {
    // Beyond SQLite's integers: the row cannot be stored.
    if (e.frequency > kLargestStorable) return Status::ok();
    // Prepared anew for every line: preparation is cheap next to the write,
    // and nothing outlives one row.
    auto insert = db.prepare(kInsertEntry);
    if (!insert) return Status::fail(insert.error());
    insert->bind_int64(1, static_cast<int64_t>(e.frequency));
    insert->bind_text(2, e.station);
    insert->bind_text(3, e.time);
    insert->bind_text(4, e.language);
    insert->bind_text(5, e.target);
    const int rc = insert->step();
    if (rc == SQLITE_DONE || row_refused(rc)) return Status::ok();
    return Status::fail(db.error_text());
}

// The transaction around `insert_all`, which calls its argument with each
// entry until it answers false.
template <class InsertAll>
Result<uint32_t> replace_table(Connection& db, const ImportOptions& options, InsertAll&& insert_all) {
    const auto fail = [&](const char* title, std::string detail) {
        // A failed statement may have ended the transaction already; the
        // rollback then fails harmlessly.
        if (db.in_transaction()) (void)db.exec("ROLLBACK");
        return Result<uint32_t>::fail(eibi_status(title, options.file, detail));
    };
    // IMMEDIATE takes the write lock now (waiting out the busy time-out), so
    // that a database held by another writer fails here, once, instead of
    // every statement below waiting 5 s in turn.
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return fail(kEibiTransactionText, begun.error());
    // A read-only file lets the transaction begin; the first write says so.
    if (auto emptied = db.exec("DELETE FROM eibi"); !emptied) return fail(kEibiWriteText, emptied.error());
    // Every entry that reaches the insert counts, whether stored or refused.
    uint32_t counter = 0;
    std::string failure;
    bool cancelled = false;
    insert_all([&](const EibiEntry& e) {
        if (counter % kCancelCheckRows == 0 && options.cancel.stop_requested()) {
            cancelled = true;
            return false;
        }
        ++counter;
        const Status inserted = insert_entry(db, e);
        if (!inserted) failure = inserted.error();
        return inserted.is_ok();
    });
    if (cancelled) return fail(kEibiCancelledText, "");
    if (!failure.empty()) return fail(kEibiWriteText, failure);
    if (options.cancel.stop_requested()) return fail(kEibiCancelledText, "");
    if (auto committed = db.exec("COMMIT"); !committed) return fail(kEibiCommitText, committed.error());
    return counter;
}

}  // namespace

Result<uint32_t> import_schedule(Connection& db, std::string_view text, const ImportOptions& options) {
    return replace_table(db, options, [text](auto&& insert) {
        for_each_schedule_entry(text, [&insert](EibiEntry&& e) -> bool { return insert(e); });
    });
}

Result<uint32_t> import_schedule(Connection& db, std::span<const EibiEntry> entries, const ImportOptions& options) {
    return replace_table(db, options, [entries](auto&& insert) {
        for (const EibiEntry& e : entries)
            if (!insert(e)) return;
    });
}

// ---------------------------------------------------------------- download

void download_eibi(Sender<std::string> status, std::filesystem::path database, std::string base_url,
                   system_clock::time_point now, std::stop_token cancel) {
    // Owned here: the channel closes when this function returns.
    const Sender<std::string> out = std::move(status);
    const auto send = [&out](std::string text) { (void)out.send(std::move(text)); };

    auto fetched = fetch_schedule(out, base_url, floor<days>(now), cancel);
    if (!fetched) return send(fetched.error());
    const std::string file = eibi_file_name(fetched->season);

    // The file is held whole, once: decoded in place of its bytes, then read
    // line by line as it is checked and imported.
    const size_t received = fetched->body.size();
    fetched->body = decode_schedule_body(fetched->body);
    if (const auto refusal = schedule_refusal(fetched->body)) {
        return send("Réponse refusée (" + file + ", " + std::to_string(received) + " octets) : " + *refusal +
                    " ; base EiBi inchangée.");
    }
    send("Importation de " + file + " dans SQLite (Transaction)...");

    auto db = open_database(database);
    if (!db) return send(eibi_status(kEibiLockedText, file, db.error()));
    const auto imported = import_schedule(*db, fetched->body, ImportOptions{file, cancel});
    if (!imported) return send(imported.error());

    std::string done = "Succès ! " + std::to_string(imported.value()) + " stations enregistrées depuis " + file;
    if (fetched->fell_back) done += missing_note(eibi_season_on(floor<days>(now)));
    send(done + ".");
}

// ---------------------------------------------------------------- queries

std::vector<EibiEntry> search_eibi(const std::filesystem::path& database, std::string_view text, uint64_t frequency) {
    const auto around = [&database](uint64_t hz, uint64_t half_width) {
        return select_window(database, kSelectRange, saturating_sub(hz, half_width), saturating_add(hz, half_width));
    };
    if (trim_whitespace(text).empty()) return around(frequency, 100000);
    if (const auto hz = khz_text_to_hz(text)) return around(*hz, 10000);

    auto db = open_database(database);
    if (!db) return {};
    auto select = db->prepare(kSelectByName);
    if (!select) return {};
    select->bind_text(1, like_pattern(text));
    return collect(*select);
}

std::vector<EibiEntry> eibi_near(const std::filesystem::path& database, uint64_t frequency) {
    return select_window(database, kSelectNear, saturating_sub(frequency, 2000), saturating_add(frequency, 2000));
}

UtcTimeOfDay utc_time_of_day(system_clock::time_point now) {
    const auto seconds = floor<std::chrono::seconds>(now).time_since_epoch().count();
    const auto floor_mod = [](int64_t a, int64_t b) { return ((a % b) + b) % b; };
    const int64_t day_seconds = floor_mod(seconds, 86400);
    return {static_cast<int>(day_seconds / 3600), static_cast<int>(day_seconds / 60 % 60)};
}

bool is_on_air(std::string_view time, system_clock::time_point now) {
    const size_t hyphen = time.find('-');
    if (hyphen == std::string_view::npos || time.find('-', hyphen + 1) != std::string_view::npos) return false;
    const uint32_t start = time_piece(time.substr(0, hyphen));
    const uint32_t end = time_piece(time.substr(hyphen + 1));
    const UtcTimeOfDay t = utc_time_of_day(now);
    const auto n = static_cast<uint32_t>(t.hour * 100 + t.minute);
    if (start > end) return n >= start || n <= end;  // across midnight
    return start <= n && n <= end;
}

}  // namespace velmora
