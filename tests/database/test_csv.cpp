// The CSV text layer alone: quoting, splitting, cutting a file into records,
// the number forms of the imports, and one record turned into a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "database/csv.hpp"
#include "database/csv_backup.hpp"

namespace velmora {
namespace {

using Fields = std::vector<std::string>;

std::vector<std::string> records_of(std::string_view text, size_t fields = 1) {
    std::vector<std::string> out;
    CsvRecordReader reader(text, fields);
    while (auto r = reader.next()) out.emplace_back(r->text);
    return out;
}

TEST(QuoteCsvField, QuotesOnlyWhatSplittingWouldCut) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text é 📻", "plain text é 📻"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"l1\nl2", "\"l1\nl2\""},
        {"l1\r\nl2", "\"l1\r\nl2\""},
        {"cr\r", "\"cr\r\""},
        {" spaces kept ", " spaces kept "},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_csv_field(c.in), c.out) << c.in;
}

TEST(SplitCsvLine, FieldsAsTheQuoteStateMachineGivesThem) {
    const struct {
        std::string line;
        Fields fields;
    } cases[] = {
        {"", {""}},
        {";", {"", ""}},
        {"a;", {"a", ""}},
        {"a;b;c", {"a", "b", "c"}},
        {" a ; b ", {" a ", " b "}},  // not trimmed
        {"\"a;b\";c", {"a;b", "c"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"\"\"", {"\""}},
        {"\"\";x", {"", "x"}},
        {"ab\"c;d\"e", {"abc;de"}},   // a quote opens a quoted stretch anywhere
        {"\"a\"b;c", {"ab", "c"}},    // the character after a closing quote is read outside
        {"\"unterminated;x", {"unterminated;x"}},
        {"a\"", {"a"}},               // a quote at the very end
        {"\"a\"\";b", {"a\";b"}},     // a doubled quote stays inside
        {"\"l1\nl2\";x", {"l1\nl2", "x"}},
        {"\"a\r\"", {"a\r"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_csv_line(c.line), c.fields) << c.line;
}

TEST(CsvRecordReader, LinesOfAFileWithoutQuotedLineBreaks) {
    const struct {
        std::string text;
        std::vector<std::string> records;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"h\na;b\nc;d", {"h", "a;b", "c;d"}},  // a last line without LF counts
        {"a\nb\n", {"a", "b"}},                // no empty record after the last LF
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\nb", {"a\r", "b"}},            // one CR only
        {"a\rb\n", {"a\rb"}},                  // a CR alone ends nothing
        {"a\r", {"a\r"}},                      // and is kept without an LF after it
        // A quote left open to the end of the text does not join lines.
        {"a;\"b\nc;d\ne", {"a;\"b", "c;d", "e"}},
        {"a\n\"b", {"a", "\"b"}},
        {"\"x\r\ny", {"\"x", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(records_of(c.text), c.records) << c.text;
}

TEST(CsvRecordReader, LineBreaksInsideQuotesBelongToTheField) {
    const struct {
        std::string text;
        size_t fields;
        std::vector<std::string> records;
    } cases[] = {
        {"h\nx;\"l1\nl2\";y\nz", 3, {"h", "x;\"l1\nl2\";y", "z"}},
        {"\"a\r\nb\"\r\nc", 1, {"\"a\r\nb\"", "c"}},  // the CR of a quoted CR LF stays
        {"\"a\"\"\nb\";c\nd", 2, {"\"a\"\"\nb\";c", "d"}},
        {"\"\n\n\"\n", 1, {"\"\n\n\""}},
        {"\"a\nb\"", 1, {"\"a\nb\""}},
        {"\"a\nb\";\"\";;\"c\nd\"\n", 4, {"\"a\nb\";\"\";;\"c\nd\""}},
    };
    for (const auto& c : cases) EXPECT_EQ(records_of(c.text, c.fields), c.records) << c.text;

    CsvRecordReader reader("h\nx;\"l1\nl2\nl3\";y\nz\n", 3);
    std::vector<size_t> lines;
    while (auto r = reader.next()) lines.push_back(r->lines);
    EXPECT_EQ(lines, (std::vector<size_t>{1, 3, 1}));
    EXPECT_EQ(reader.position(), 19u);
}

// Quotes that span lines without making a record as the exports write one
// (a quote in the middle of a field, or a field count that is not the
// table's) do not merge lines: each of those lines is its own record.
TEST(CsvRecordReader, StrayQuotesDoNotMergeTheLinesBetweenThem) {
    const std::string good = "C;good;7000000;USB;0;1;0";
    const struct {
        const char* what;
        std::string text;
        size_t fields;
        std::vector<std::string> records;
    } cases[] = {
        // Merged, these seven lines would even count seven fields.
        {"two quotes in the middle of names",
         "h\nC;Stray \"quote;7000000;USB;0;1;0\n" + good + "\n" + good + "\n" + good + "\n" + good + "\n" + good +
             "\nC;quote\" two;14000000;USB;0;1;0\n",
         7,
         {"h", "C;Stray \"quote;7000000;USB;0;1;0", good, good, good, good, good, "C;quote\" two;14000000;USB;0;1;0"}},
        {"whole quoted fields, but three fields where two are written",
         "key;value\nnote;\"hello\nport_name;/dev/ttyS1\nbye\";x\n", 2,
         {"key;value", "note;\"hello", "port_name;/dev/ttyS1", "bye\";x"}},
        {"a text after the closing quote", "a;\"b\nc\"d\n", 2, {"a;\"b", "c\"d"}},
        {"a quote opening after text", "a;b\"\nc\"\n", 2, {"a;b\"", "c\""}},
        {"the last record, without LF", "h\na;x\"y\nz\"", 2, {"h", "a;x\"y", "z\""}},
        // The line that closed a refused span may open a sound one.
        {"a sound record after a refused span", "x\"1\nmid;2\na;\"two\nlines\"\nlast;3\n", 2,
         {"x\"1", "mid;2", "a;\"two\nlines\"", "last;3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(records_of(c.text, c.fields), c.records) << c.what;
}

// Every record of every field made of up to three characters that matter to
// the format: written as the exports write them, it reads back unchanged.
TEST(CsvRecordReader, WhatTheExportsWriteReadsBackUnchanged) {
    const std::vector<std::string> alphabet = {"a", ";", "\"", "\n", "\r", "é"};
    std::vector<std::string> fields = {""};
    std::vector<std::string> shorter = {""};
    for (int len = 1; len <= 3; ++len) {
        std::vector<std::string> longer;
        for (const auto& s : shorter)
            for (const auto& c : alphabet) longer.push_back(s + c);
        fields.insert(fields.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    std::vector<Fields> records;
    for (size_t i = 0; i < fields.size(); ++i) {
        records.push_back({fields[i], fields[(i * 3 + 2) % fields.size()], ""});
        records.push_back({fields[i], fields[(i * 7 + 3) % fields.size()], fields[(i * 13 + 1) % fields.size()]});
    }
    std::string text;
    for (const auto& r : records) {
        for (size_t f = 0; f < r.size(); ++f) {
            if (f) text += ';';
            text += quote_csv_field(r[f]);
        }
        text += '\n';
    }
    CsvRecordReader reader(text, 3);
    for (const auto& expected : records) {
        const auto record = reader.next();
        ASSERT_TRUE(record.has_value());
        ASSERT_EQ(split_csv_line(record->text), expected);
    }
    EXPECT_FALSE(reader.next().has_value());
}

TEST(CsvNumbers, DigitsWithAnOptionalSignAndNothingElse) {
    constexpr auto u64max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(parse_csv_u64("14074000"), 14074000u);
    EXPECT_EQ(parse_csv_u64("+7"), 7u);
    EXPECT_EQ(parse_csv_u64("007"), 7u);
    EXPECT_EQ(parse_csv_u64("18446744073709551615"), u64max);
    for (const char* bad : {"", "+", "-5", "-0", "18446744073709551616", "6175.5", " 5", "5 ", "1e3", "0x10", "++5", "+-5"})
        EXPECT_EQ(parse_csv_u64(bad), std::nullopt) << bad;

    EXPECT_EQ(parse_csv_u8("255"), 255);
    EXPECT_EQ(parse_csv_u8("256"), std::nullopt);
    EXPECT_EQ(parse_csv_u32("+9600"), 9600u);
    EXPECT_EQ(parse_csv_u32("4294967296"), std::nullopt);

    EXPECT_EQ(parse_csv_i32("-2147483648"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(parse_csv_i32("+2147483647"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(parse_csv_i32("2147483648"), std::nullopt);
    EXPECT_EQ(parse_csv_i64("-5"), -5);
    EXPECT_EQ(parse_csv_i64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    for (const char* bad : {"", "-", "+", "--5", "-+5", "+-5", "- 5", "1.0"}) EXPECT_EQ(parse_csv_i64(bad), std::nullopt) << bad;
}

TEST(CsvRows, MemoryFieldsWithTheirFallbacks) {
    EXPECT_EQ(memory_row_from_fields({"c", "n", "7074000"}), std::nullopt);
    // Four fields: data flag 0, filter 1, preamp 0.
    EXPECT_EQ(memory_row_from_fields({"c", "n", "7074000", "usb"}),
              (MemoryCsvRow{"c", "n", 7074000, "usb", 0, 1, 0}));
    EXPECT_EQ(memory_row_from_fields({" c ", "n", "+5", "CW", "-3", "x", "2", "ignored"}),
              (MemoryCsvRow{" c ", "n", 5, "CW", -3, 1, 2}));
    EXPECT_EQ(memory_row_from_fields({"c", "n", "7.074", "AM", "yes", "256", "-1"}),
              (MemoryCsvRow{"c", "n", 0, "AM", 0, 1, 0}));
}

TEST(CsvRows, ScheduleAndSettingsFields) {
    EXPECT_EQ(eibi_row_from_fields({"6175000", "Radio X", "0700-0800", "F"}), std::nullopt);
    EXPECT_EQ(eibi_row_from_fields({"6175.5", "Radio X", "0700-0800", "F", "WEu"}),
              (EibiEntry{0, "Radio X", "0700-0800", "F", "WEu"}));
    EXPECT_EQ(eibi_row_from_fields({"+6175000", "", "", "", "", "extra"}), (EibiEntry{6175000, "", "", "", ""}));

    EXPECT_EQ(settings_pair_from_fields({"frequency"}), std::nullopt);
    EXPECT_EQ(settings_pair_from_fields({"k", "v", "more"}), (std::pair<std::string, std::string>{"k", "v"}));
}

TEST(RuntimeSettings, TheFourKeysAppliedAtOnce) {
    EXPECT_EQ(runtime_settings_from({}), RuntimeSettings{});
    EXPECT_EQ(runtime_settings_from({{"port_name", "/dev/ttyUSB1"}, {"baud_rate", "+9600"}, {"frequency", "7074000"},
                                     {"tx_lock", "1"}, {"mode", "CW"}}),
              (RuntimeSettings{"/dev/ttyUSB1", 9600u, 7074000u, true}));
    // -5 is taken as unsigned: the caller's clamp brings it to the top of the range.
    EXPECT_EQ(runtime_settings_from({{"frequency", "-5"}}).frequency, std::numeric_limits<uint64_t>::max() - 4);
    const RuntimeSettings unreadable =
        runtime_settings_from({{"port_name", ""}, {"baud_rate", "-9600"}, {"frequency", "14.074"}, {"tx_lock", "true"}});
    EXPECT_EQ(unreadable, (RuntimeSettings{"", std::nullopt, std::nullopt, false}));
}

}  // namespace
}  // namespace velmora
