// The semicolon-separated text of the backup files: quoting a field, splitting
// a record into fields, and cutting a whole file into records.
//
// Records are written one per line, but a field holding a line break is
// written inside double quotes with the break kept as it is. The reader
// therefore ends a record only at a line feed that lies outside quotes, so
// that such a field comes back whole, as long as the record it ends reads as
// one the exports wrote. A file without quoted line breaks reads line by
// line: LF ends a line, one CR right before it is dropped, and a last line
// without LF still counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The text unchanged, or, when it holds ';', '"', LF or CR, the text inside
// double quotes with every double quote doubled.
std::string quote_csv_field(std::string_view text);

// The fields of one record (without its line end). A double quote opens a
// quoted stretch anywhere; inside it ';' is an ordinary character, '""' is
// one literal quote and a single quote closes the stretch. The last field is
// always added: an empty record is one empty field. Fields are not trimmed.
std::vector<std::string> split_csv_line(std::string_view line);

// One record of a file: its text without the line end, ready for
// split_csv_line, and how many lines of the file it covers.
struct CsvRecord {
    std::string_view text;
    size_t lines = 1;
};

// Cuts a file's text into records, front to back.
//
// A record ends at the first LF outside quotes (an even number of double
// quotes since the record began: the quoted stretches of split_csv_line are
// closed there). A record that spans lines is taken only when it reads as the
// exports write one: exactly `fields` fields, each either bare (no quote) or
// quoted whole, from its first character to the ';' or the end after it.
// Otherwise its lines are read one record each, so that two stray quotes
// far apart cannot merge the records between them into one; nor does a quote
// that is never closed swallow the rest of the file.
class CsvRecordReader {
public:
    // `fields`: how many fields the exports write per record of this file.
    CsvRecordReader(std::string_view text, size_t fields) : text_(text), fields_(fields) {}

    // The next record, or nothing at the end of the text. A text ending with
    // LF has no empty record after it.
    std::optional<CsvRecord> next();

    // Bytes of the text read so far, line ends included.
    size_t position() const { return position_; }

private:
    std::string_view text_;
    size_t fields_;
    size_t position_ = 0;
};

// Decimal integers as the imports read them: digits only, an optional leading
// '+' (and '-' for the signed forms), no spaces; anything else or a value out
// of range gives nothing.
std::optional<uint64_t> parse_csv_u64(std::string_view text);
std::optional<uint32_t> parse_csv_u32(std::string_view text);
std::optional<uint8_t> parse_csv_u8(std::string_view text);
std::optional<int64_t> parse_csv_i64(std::string_view text);
std::optional<int32_t> parse_csv_i32(std::string_view text);

}  // namespace velmora
