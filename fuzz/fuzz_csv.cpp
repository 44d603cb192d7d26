// Arbitrary bytes as a backup file: cutting into records, splitting into
// fields and turning fields into the rows of the three imports must never
// crash, never read outside the text, and produce no more records or fields
// than the text has room for. Whatever fields come out, writing them back the
// way the exports do and reading that again gives the same fields.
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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t line_feeds = 0;
    for (const char c : text) line_feeds += c == '\n';

    std::vector<std::vector<std::string>> all;
    std::string rewritten;
    size_t records = 0;
    size_t record_bytes = 0;
    CsvRecordReader reader(text);
    while (auto record = reader.next()) {
        ++records;
        // A view into the text itself, records in order and not overlapping.
        check(record->data() >= text.data() && record->data() + record->size() <= text.data() + text.size());
        record_bytes += record->size();
        check(record_bytes <= size);
        check(records <= line_feeds + 1);

        auto fields = split_csv_line(*record);
        check(!fields.empty() && fields.size() <= record->size() + 1);
        size_t field_bytes = 0;
        for (const auto& f : fields) field_bytes += f.size();
        check(field_bytes <= record->size());

        (void)settings_pair_from_fields(fields);
        if (auto m = memory_row_from_fields(fields)) check(fields.size() >= 4 && m->category == fields[0]);
        if (auto e = eibi_row_from_fields(fields)) check(fields.size() >= 5 && e->target == fields[4]);

        rewritten += write_record(fields);
        all.push_back(std::move(fields));
    }

    CsvRecordReader again(rewritten);
    for (const auto& expected : all) {
        const auto record = again.next();
        check(record.has_value());
        check(split_csv_line(*record) == expected);
    }
    check(!again.next().has_value());
    return 0;
}
