// The short-wave broadcast schedule: the file published twice a year on the
// schedule site, its download and import into the eibi table of memories.db,
// and the two frequency queries behind the bands panel's EiBi tab and its
// box of probable stations.
//
// The schedule file, as read:
// - the body is UTF-8 when it is valid UTF-8 as a whole, Latin-1 otherwise
//   (the site publishes ISO-8859-1);
// - lines end at LF, one CR before the LF is dropped, a last line without
//   LF counts;
// - the header line (it begins with "kHz") and blank lines are skipped;
// - the other lines are split at every ';' (no quoting) and need at least 7
//   fields, each trimmed: 0 kHz, 1 time "HHMM-HHMM", 2 days, 3 country,
//   4 station, 5 language, 6 target area, 7... remarks;
// - the kHz field is a number in floating-point syntax, stored in Hz
//   (× 1000, truncated toward zero, saturating); a line whose kHz field is
//   not a number is skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/channel.hpp"
#include "database/records.hpp"
#include "database/sqlite.hpp"
#include "util/result.hpp"

namespace velmora {

// ---------------------------------------------------------------- seasons

// The schedule site; files live under "/dx/" on it.
inline constexpr std::string_view kEibiDefaultBaseUrl = "http://www.eibispace.de";

// A schedule season: A (summer) from the last Sunday of March, B (winter)
// from the last Sunday of October until the next A, named after the year
// in which it began.
struct EibiSeason {
    bool winter = false;  // B when true, A otherwise
    int year = 0;         // the year the season began, e.g. 2026

    friend bool operator==(const EibiSeason&, const EibiSeason&) = default;
};

// The season in force on a UTC calendar day.
EibiSeason eibi_season_on(std::chrono::sys_days day);
// The season before `season` (B of the year before for an A).
EibiSeason previous_season(EibiSeason season);
// Its first day.
std::chrono::sys_days season_start(EibiSeason season);
// "A26", "B26".
std::string season_label(EibiSeason season);
// "sked-a26.csv", "sked-b26.csv".
std::string eibi_file_name(EibiSeason season);
// base + "/dx/" + file name (one '/' between them whatever the base ends with).
std::string eibi_file_url(std::string_view base_url, EibiSeason season);


// ---------------------------------------------------------------- the file

// A number in floating-point syntax: optional sign, digits with an optional
// fraction (at least one digit in all), optional exponent; or "inf",
// "infinity", "nan" in any case. No blanks anywhere.
std::optional<double> parse_float_syntax(std::string_view text);

// kHz in floating-point syntax to Hz: × 1000, truncated toward zero;
// negative and not-a-number give 0, above the 64-bit range the largest
// value. Empty when the text is not a number.
std::optional<uint64_t> khz_text_to_hz(std::string_view text);

// The body as text: kept when it is valid UTF-8, read as Latin-1 otherwise.
std::string decode_schedule_body(std::string_view bytes);

// One line (without its LF; a CR at its end is dropped), or empty when the
// rules skip it.
std::optional<EibiEntry> read_schedule_line(std::string_view line);

// Hands every line of a decoded file to `visit` (without its LF), in order,
// until `visit` answers false.
template <class Visit>
void for_each_schedule_line(std::string_view text, Visit&& visit) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (!visit(text.substr(start, end - start))) return;
        start = end + 1;
    }
}

// Hands every entry of a decoded file to `visit`, in file order, one at a
// time (a file of a million lines never becomes a million entries at once).
// A `visit` that returns a bool stops the walk by answering false.
template <class Visit>
void for_each_schedule_entry(std::string_view text, Visit&& visit) {
    for_each_schedule_line(text, [&visit](std::string_view line) {
        auto entry = read_schedule_line(line);
        if (!entry) return true;
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, EibiEntry&&>, bool>) {
            return visit(std::move(*entry));
        } else {
            visit(std::move(*entry));
            return true;
        }
    });
}

// Every entry of a decoded file, in file order.
std::vector<EibiEntry> read_schedule(std::string_view text);

// Whether a decoded answer looks like the schedule: its first non-blank line
// is the header (begins with "kHz"), and more than half of the other
// non-blank lines, at least one, give an entry. Empty when it does;
// otherwise the reason, in words for the status line. Field evidence: a
// site answering a missing file with an HTML page and status 200 must not
// replace thousands of stations with one junk row, nor an empty body with
// none.
std::optional<std::string> schedule_refusal(std::string_view text);

// ---------------------------------------------------------------- import

// The titles of the import's failures; the file's name and the database's
// own error follow them (see eibi_status).
inline constexpr const char* kEibiLockedText = "Erreur : memories.db verrouillé";
inline constexpr const char* kEibiTransactionText = "Erreur de transaction SQLite";
inline constexpr const char* kEibiWriteText = "Erreur d'écriture SQLite";
inline constexpr const char* kEibiCommitText = "Erreur lors du commit final";
inline constexpr const char* kEibiCancelledText = "Téléchargement annulé";

// "<title> (<file>) : <detail>"; the parentheses only with a file, the
// colon only with a detail.
std::string eibi_status(std::string_view title, std::string_view file, std::string_view detail);

struct ImportOptions {
    std::string_view file;   // named in the failure texts when not empty
    std::stop_token cancel;  // a stop request rolls the import back
};

// Replaces the whole eibi table with the entries of a decoded file in one
// transaction on `db` and returns how many entries were offered to the table.
// A row refused by a constraint of its own (a trigger, a CHECK) is skipped
// and still counts; any other failure (the transaction cannot begin, a
// database that cannot be written, a full disk, the commit) rolls the whole
// import back, the table keeps its old rows, and the error is the status
// text with the database's own words.
Result<uint32_t> import_schedule(Connection& db, std::string_view text, const ImportOptions& options = {});
// The same with entries already read.
Result<uint32_t> import_schedule(Connection& db, std::span<const EibiEntry> entries,
                                 const ImportOptions& options = {});

// ---------------------------------------------------------------- download

inline constexpr std::chrono::seconds kEibiDownloadTimeout{180};
inline constexpr std::chrono::seconds kEibiConnectTimeout{20};
// The real file is about 0.5 MB; this bounds memory whatever a server sends.
inline constexpr size_t kEibiMaxFileBytes = 32 * 1024 * 1024;

// The download thread's whole work: fetches the file of the season in force
// on the UTC day of `now` from `base_url` (the previous season's when that
// file is missing, 404, whatever the date: a season's file has been seen
// missing for weeks), checks that the answer is the schedule, and imports
// it into the database at `database`, sending its progress and result texts
// on `status`; every text names the file it is about. A stop request on
// `cancel` ends it early with the table unchanged. Returns after the last
// text; `status` is dropped then, which closes the channel. Start it on a
// thread of its own.
void download_eibi(Sender<std::string> status, std::filesystem::path database, std::string base_url,
                   std::chrono::system_clock::time_point now, std::stop_token cancel = {});

// ---------------------------------------------------------------- queries

// At most 50 entries by frequency:
// - blank text: within ±100 kHz of `frequency`;
// - a text that is a number (floating-point syntax, untrimmed): within
//   ±10 kHz of that many kHz;
// - otherwise the stations whose name contains the text (ASCII letters in
//   either case; '%' and '_' in the text are ordinary characters).
// Empty when the database cannot be read.
std::vector<EibiEntry> search_eibi(const std::filesystem::path& database, std::string_view text, uint64_t frequency);

// Every entry within ±2 kHz of `frequency`, by frequency.
std::vector<EibiEntry> eibi_near(const std::filesystem::path& database, uint64_t frequency);

struct UtcTimeOfDay {
    int hour = 0;
    int minute = 0;
};
UtcTimeOfDay utc_time_of_day(std::chrono::system_clock::time_point now);

// Whether a schedule time "HHMM-HHMM" covers `now` (UTC), both ends
// included; a start after the end runs across midnight. A text that is not
// exactly two pieces around one '-' is never on the air; a piece that is not
// an unsigned 32-bit decimal (optional '+') counts as 0.
bool is_on_air(std::string_view time, std::chrono::system_clock::time_point now);

}  // namespace velmora
