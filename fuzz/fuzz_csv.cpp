// Arbitrary bytes as a backup file: cutting into records, splitting into
// fields and turning fields into the rows of the three imports must never
// crash, never read outside the text, and produce no more records or fields
// than the text has room for; a record that spans lines has the count of
// fields the reader was told. Whatever fields come out, writing them back the
// way the exports do and reading that again gives the same fields (for a
// record holding a line break, when it has that count).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/csv.hpp"
#include "database/csv_backup.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string write_record(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ';';
        line += quote_csv_field(fields[i]);
    }
    line += '\n';
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the records' field count: 1 to 8.
    const size_t field_count = data[0] % 8 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    size = text.size();
    size_t line_feeds = 0;
    for (const char c : text) line_feeds += c == '\n';

    std::vector<std::vector<std::string>> all;
    std::string rewritten;
    size_t records = 0;
    size_t record_bytes = 0;
    CsvRecordReader reader(text, field_count);
    while (auto found = reader.next()) {
        const std::string_view record = found->text;
        ++records;
        // A view into the text itself, records in order and not overlapping.
        check(record.data() >= text.data() && record.data() + record.size() <= text.data() + text.size());
        check(reader.position() <= size);
        record_bytes += record.size();
        check(record_bytes <= size);
        check(records <= line_feeds + 1);

        auto fields = split_csv_line(record);
        check(!fields.empty() && fields.size() <= record.size() + 1);
        size_t field_bytes = 0;
        bool line_break = false;
        for (const auto& f : fields) {
            field_bytes += f.size();
            line_break = line_break || f.find('\n') != std::string::npos;
        }
        check(field_bytes <= record.size());
        check(found->lines >= 1 && (found->lines == 1 || fields.size() == field_count));

        (void)settings_pair_from_fields(fields);
        if (auto m = memory_row_from_fields(fields)) check(fields.size() >= 4 && m->category == fields[0]);
        if (auto e = eibi_row_from_fields(fields)) check(fields.size() >= 5 && e->target == fields[4]);

        if (line_break && fields.size() != field_count) continue;
        rewritten += write_record(fields);
        all.push_back(std::move(fields));
    }

    CsvRecordReader again(rewritten, field_count);
    for (const auto& expected : all) {
        const auto record = again.next();
        check(record.has_value());
        check(split_csv_line(record->text) == expected);
    }
    check(!again.next().has_value());
    return 0;
}
