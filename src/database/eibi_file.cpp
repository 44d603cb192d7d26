// The schedule file: which one is current, and how its lines are read.
#include <charconv>
#include <limits>

#include "database/eibi.hpp"
#include "util/text.hpp"

namespace velmora {

namespace {

using namespace std::chrono;

// Both season starts come from this: the last Sunday of October for B and the last Sunday of March
// for A.
sys_days last_sunday(int year, unsigned month_number) {
    return sys_days{year_month_weekday_last{std::chrono::year{year}, month{month_number}, weekday_last{Sunday}}};
}

// Lowercases only the ASCII letters of `a`, so `b` must already be lowercase; the callers pass
// lowercase literals such as "inf".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a syntactically valid decimal number (no sign) that the converter
// found out of range: whether it is too large (true) or too small (false).
// Its decimal magnitude is the position of the first non-zero digit
// relative to the point, plus the exponent.
bool magnitude_is_large(std::string_view digits) {
    // Worked case: "0.001e-400" has two leading fraction zeros, so position is -2, plus -400 gives
    // -402, too small. "12e400" gives 2 + 400, too large.
    int64_t position = 0;  // power of ten of the first non-zero digit, +1
    bool seen_point = false, found = false;
    size_t i = 0;
    int64_t int_digits = 0, leading_fraction_zeros = 0;
    // Stops at the exponent marker; integer digits count only from the first non-zero one, so
    // "007" counts one digit.
    for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
        const char c = digits[i];
        if (c == '.') {
            seen_point = true;
            continue;
        }
        if (!found && c != '0') found = true;
        if (!seen_point) {
            if (found) ++int_digits;
        } else if (!found) {
            ++leading_fraction_zeros;
        }
    }
    if (!found) return false;  // zero is never out of range, but be safe
    position = int_digits > 0 ? int_digits : -leading_fraction_zeros;
    int64_t exponent = 0;
    if (i < digits.size()) {
        ++i;
        bool negative = false;
        if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
        for (; i < digits.size(); ++i) {
            // Far beyond any double either way: stop growing.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (digits[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // A positive sum means the value is at least 1, so out of range means overflow; otherwise it
    // underflowed.
    return position + exponent > 0;
}

}  // namespace

// ---------------------------------------------------------------- seasons

EibiSeason eibi_season_on(sys_days day) {
    // Days before this year's last Sunday of March still belong to the B that began the previous
    // October, so a January day of year Y gives B of Y-1.
    const int y = static_cast<int>(year_month_day{day}.year());
    if (day >= last_sunday(y, 10)) return {true, y};
    if (day >= last_sunday(y, 3)) return {false, y};
    return {true, y - 1};
}

EibiSeason previous_season(EibiSeason season) {
    // The season before B is the A of the same year; the season before A is the B of the year
    // before.
    if (season.winter) return {false, season.year};
    return {true, season.year - 1};
}

sys_days season_start(EibiSeason season) { return last_sunday(season.year, season.winter ? 10 : 3); }

std::string season_label(EibiSeason season) {
    // The double modulo keeps the two digits non-negative even for a negative year; 2026 gives
    // "26" and 2005 gives "05", always two digits.
    const int yy = ((season.year % 100) + 100) % 100;
    std::string label(1, season.winter ? 'B' : 'A');
    label += static_cast<char>('0' + yy / 10);
    label += static_cast<char>('0' + yy % 10);
    return label;
}

std::string eibi_file_name(EibiSeason season) {
    std::string label = season_label(season);
    // Lowercases the letter only: "B26" becomes "b26", hence "sked-b26.csv".
    label[0] = static_cast<char>(label[0] - 'A' + 'a');
    return "sked-" + label + ".csv";
}

std::string eibi_file_url(std::string_view base_url, EibiSeason season) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/dx/" + eibi_file_name(season);
}

// ---------------------------------------------------------------- numbers

std::optional<double> parse_float_syntax(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // std::from_chars refuses a leading '+', so the sign is taken off here and applied to the
    // result at the end.
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equals_ignoring_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // digits [ '.' digits ] [ ('e'|'E') [sign] digits ], at least one
    // mantissa digit, at least one exponent digit when there is an 'e'.
    size_t i = 0;
    size_t mantissa_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    // Anything left over, such as a blank, a letter or a second point, refuses the whole text.
    if (i != text.size()) return std::nullopt;

    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // On overflow or underflow from_chars gives no value, so the digits decide: "1e400" becomes
    // infinity and "1e-400" becomes 0.
    if (ec == std::errc::result_out_of_range) {
        value = magnitude_is_large(text) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return sign * value;
}

std::optional<uint64_t> khz_text_to_hz(std::string_view text) {
    const auto khz = parse_float_syntax(text);
    if (!khz) return std::nullopt;
    // For example, "7205.5" kHz becomes 7205500.0 Hz.
    const double hz = *khz * 1000.0;
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here.
    if (!(hz > 0.0)) return 0;  // negative, zero and not-a-number
    // 2^64 exactly; every double below it converts without overflow.
    if (hz >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    // Truncation drops fractions of a hertz: "0.0004" kHz is 0.4 Hz, stored as 0.
    return static_cast<uint64_t>(hz);
}

// ---------------------------------------------------------------- lines

std::string decode_schedule_body(std::string_view bytes) { return decode_utf8_or_latin1(bytes); }

std::optional<EibiEntry> read_schedule_line(std::string_view line) {
    // The CR goes first so that a CRLF header or blank line is still recognised and the last field
    // carries no CR.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("kHz")) return std::nullopt;
    if (trim_whitespace(line).empty()) return std::nullopt;

    // Only fields 0 to 6 are used; the rest of the line is never split.
    std::string_view fields[7];
    size_t count = 0;
    size_t start = 0;
    // "a;b;c;d;e;f" has only five ';' and yields six fields, so it is skipped. With more than six
    // ';', field 6 ends at the seventh and the remarks after it are dropped.
    while (count < 7) {
        const size_t semicolon = line.find(';', start);
        if (semicolon == std::string_view::npos) {
            fields[count++] = line.substr(start);
            break;
        }
        fields[count++] = line.substr(start, semicolon - start);
        start = semicolon + 1;
    }
    if (count < 7) return std::nullopt;

    const auto hz = khz_text_to_hz(trim_whitespace(fields[0]));
    if (!hz) return std::nullopt;
    // The days and country fields are split off but not kept in the entry.
    EibiEntry entry;
    entry.frequency = *hz;
    entry.time = std::string(trim_whitespace(fields[1]));
    entry.station = std::string(trim_whitespace(fields[4]));
    entry.language = std::string(trim_whitespace(fields[5]));
    entry.target = std::string(trim_whitespace(fields[6]));
    return entry;
}

std::vector<EibiEntry> read_schedule(std::string_view text) {
    std::vector<EibiEntry> entries;
    // The visitor returns nothing, so the walk never stops early.
    for_each_schedule_entry(text, [&entries](EibiEntry&& e) { entries.push_back(std::move(e)); });
    return entries;
}

std::optional<std::string> schedule_refusal(std::string_view text) {
    if (trim_whitespace(text).empty()) return "réponse vide";
    bool header = false;
    uint64_t lines = 0, read = 0;
    std::optional<std::string> refused;
    // Returning `header` ends the walk at once when the first non-blank line is not the header.
    for_each_schedule_line(text, [&](std::string_view line) {
        std::string_view content = trim_whitespace(line);
        if (content.empty()) return true;
        if (!header) {
            // A byte-order mark is not the site's habit, but costs nothing to allow.
            if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
            header = content.starts_with("kHz");
            if (!header)
                refused = content.starts_with('<') ? "page HTML au lieu du programme EiBi"
                                                   : "pas d'en-tête « kHz » du programme EiBi";
            return header;
        }
        // The untrimmed line goes to read_schedule_line, so its CR and header rules apply; a
        // second "kHz" line is counted in `lines` but never read.
        ++lines;
        if (read_schedule_line(line)) ++read;
        return true;
    });
    if (refused) return refused;
    if (lines == 0) return "aucune ligne de station";
    // More than half must be readable: 5 of 10 gives 10 <= 10 and is refused, while 6 of 10
    // passes. A single readable line of one passes.
    if (read * 2 <= lines)
        return "seulement " + std::to_string(read) + " lignes de station lisibles sur " + std::to_string(lines);
    return std::nullopt;
}

}  // namespace velmora
