#include "database/csv.hpp"

#include <charconv>
#include <system_error>

namespace velmora {

namespace {

// A record without its line end: one CR right before the LF goes with it.
std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Whether a record reads as the exports write one: exactly `fields` fields,
// each either bare (no quote) or quoted from its first character to the ';'
// or the end right after its closing quote. A stray quote in the middle of a
// field, or a count that does not match, says that the line breaks the
// quotes enclose were never meant to be inside a field.
bool written_as_exported(std::string_view record, size_t fields) {
    size_t count = 0;
    size_t i = 0;
    for (;;) {
        ++count;
        if (i < record.size() && record[i] == '"') {
            for (++i;; ++i) {
                if (i >= record.size()) return false;  // never closed
                if (record[i] != '"') continue;
                if (i + 1 < record.size() && record[i + 1] == '"') {
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            if (i == record.size()) break;
            if (record[i] != ';') return false;
            ++i;
        } else {
            const size_t end = record.find_first_of(";\"", i);
            if (end == std::string_view::npos) break;
            if (record[end] == '"') return false;
            i = end + 1;
        }
    }
    return count == fields;
}

bool starts_with_digit(std::string_view text) { return !text.empty() && text.front() >= '0' && text.front() <= '9'; }

// std::from_chars over the whole text. It takes a leading '-' by itself for
// signed types only, and never a '+'; a sign must be followed by a digit
// ("+-5" and "-+5" are not numbers).
template <class T>
std::optional<T> parse_whole(std::string_view text, bool minus_allowed) {
    std::string_view digits = text;
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        digits = text;
    } else if (minus_allowed && text.starts_with('-')) {
        digits.remove_prefix(1);
    }
    if (!starts_with_digit(digits)) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string quote_csv_field(std::string_view text) {
    if (text.find_first_of(";\"\n\r") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> split_csv_line(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted) {
            if (c == ';') {
                fields.push_back(std::move(field));
                field.clear();
            } else if (c == '"') {
                quoted = true;
            } else {
                field += c;
            }
        } else if (c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                // The next character, if any, is read outside quotes.
                quoted = false;
            }
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

std::optional<CsvRecord> CsvRecordReader::next() {
    const std::string_view rest = text_.substr(position_);
    if (rest.empty()) return std::nullopt;

    // The record's first line alone, with what follows read from the next
    // line on.
    const auto first_line = [&]() -> CsvRecord {
        const size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            position_ = text_.size();
            return {rest, 1};
        }
        position_ += lf + 1;
        return {without_cr(rest.substr(0, lf)), 1};
    };

    // Inside split_csv_line's quoted stretches exactly when an odd number of
    // quotes has been seen: a doubled quote leaves the state as it was.
    bool quoted = false;
    size_t breaks = 0;  // LFs inside quotes so far
    for (size_t i = rest.find_first_of("\"\n"); i != std::string_view::npos; i = rest.find_first_of("\"\n", i + 1)) {
        if (rest[i] == '"') {
            quoted = !quoted;
        } else if (quoted) {
            ++breaks;
        } else {
            const std::string_view record = without_cr(rest.substr(0, i));
            if (breaks > 0 && !written_as_exported(record, fields_)) return first_line();
            position_ += i + 1;
            return CsvRecord{record, breaks + 1};
        }
    }
    if (quoted) {
        // A quote left open to the end of the text. At most one such scan to
        // the end can happen per text (every line after the one that opened
        // the quote holds an even number of quotes), so reading stays linear.
        return first_line();
    }
    // The last record, without a line end of its own.
    if (breaks > 0 && !written_as_exported(rest, fields_)) return first_line();
    position_ = text_.size();
    return CsvRecord{rest, breaks + 1};
}

std::optional<uint64_t> parse_csv_u64(std::string_view text) { return parse_whole<uint64_t>(text, false); }
std::optional<uint32_t> parse_csv_u32(std::string_view text) { return parse_whole<uint32_t>(text, false); }
std::optional<uint8_t> parse_csv_u8(std::string_view text) { return parse_whole<uint8_t>(text, false); }
std::optional<int64_t> parse_csv_i64(std::string_view text) { return parse_whole<int64_t>(text, true); }
std::optional<int32_t> parse_csv_i32(std::string_view text) { return parse_whole<int32_t>(text, true); }

}  // namespace velmora
