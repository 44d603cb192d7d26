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

std::optional<std::string_view> CsvRecordReader::next() {
    if (rest_.empty()) return std::nullopt;

    // Inside split_csv_line's quoted stretches exactly when an odd number of
    // quotes has been seen: a doubled quote leaves the state as it was.
    bool quoted = false;
    for (size_t i = rest_.find_first_of("\"\n"); i != std::string_view::npos; i = rest_.find_first_of("\"\n", i + 1)) {
        if (rest_[i] == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            const std::string_view record = rest_.substr(0, i);
            rest_.remove_prefix(i + 1);
            return without_cr(record);
        }
    }

    const size_t lf = rest_.find('\n');
    if (!quoted || lf == std::string_view::npos) {
        // The last record, without a line end of its own.
        const std::string_view record = rest_;
        rest_ = {};
        return record;
    }
    // A quote left open to the end of the text: this record is its first line
    // alone. At most one such scan to the end can happen per text (every line
    // after the one that opened the quote holds an even number of quotes), so
    // reading stays linear.
    const std::string_view record = rest_.substr(0, lf);
    rest_.remove_prefix(lf + 1);
    return without_cr(record);
}

std::optional<uint64_t> parse_csv_u64(std::string_view text) { return parse_whole<uint64_t>(text, false); }
std::optional<uint32_t> parse_csv_u32(std::string_view text) { return parse_whole<uint32_t>(text, false); }
std::optional<uint8_t> parse_csv_u8(std::string_view text) { return parse_whole<uint8_t>(text, false); }
std::optional<int64_t> parse_csv_i64(std::string_view text) { return parse_whole<int64_t>(text, true); }
std::optional<int32_t> parse_csv_i32(std::string_view text) { return parse_whole<int32_t>(text, true); }

}  // namespace velmora
