// The broadcast schedule without a database: which file is current, how its
// bytes become text and its lines entries, the on-air test, and the web
// search address of a station.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "database/eibi.hpp"
#include "database/stations.hpp"
#include "util/text.hpp"

namespace velmora {
namespace {

using namespace std::chrono;

// The largest Hz value. Conversions saturate to it, and it is above what SQLite can store as an
// integer.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// ---------------------------------------------------------------- seasons

TEST(EibiSeason, FileInForceOnEachDay) {
    // Each summer season (A) starts on the last Sunday of March and each winter season (B) on the
    // last Sunday of October. The year is written as two digits with a leading zero, so 2000 gives
    // a00 and 2009 gives b09.
    const struct {
        year_month_day day;
        const char* file;
    } cases[] = {
        {2026y / March / 28, "sked-b25.csv"},    // the day before the summer changeover
        {2026y / March / 29, "sked-a26.csv"},    // last Sunday of March 2026
        {2026y / June / 15, "sked-a26.csv"},
        {2026y / October / 24, "sked-a26.csv"},
        {2026y / October / 25, "sked-b26.csv"},  // last Sunday of October 2026
        {2026y / December / 31, "sked-b26.csv"},
        {2027y / January / 1, "sked-b26.csv"},   // winter runs into the next year under its own name
        {2027y / March / 15, "sked-b26.csv"},
        {2027y / March / 27, "sked-b26.csv"},
        {2027y / March / 28, "sked-a27.csv"},    // last Sunday of March 2027
        {2000y / April / 1, "sked-a00.csv"},
        {2009y / November / 1, "sked-b09.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(eibi_file_name(eibi_season_on(sys_days{c.day})), c.file);
    }
}

TEST(EibiSeason, LabelsStartsAndTheSeasonBefore) {
    // The bool is true for a winter (B) season. The previous season of a summer is the winter that
    // began the year before, so A26 comes after B25.
    const EibiSeason a26{false, 2026}, b26{true, 2026}, b25{true, 2025};
    EXPECT_EQ(season_label(a26), "A26");
    EXPECT_EQ(season_label(b26), "B26");
    EXPECT_EQ(previous_season(a26), b25);
    EXPECT_EQ(previous_season(b26), a26);
    EXPECT_EQ(season_start(a26), sys_days{2026y / March / 29});
    EXPECT_EQ(season_start(b26), sys_days{2026y / October / 25});
    // B25 starts on 26 October 2025, the last Sunday of that October.
    EXPECT_EQ(season_start(b25), sys_days{2025y / October / 26});
}

TEST(EibiSeason, FileAddressOnTheSite) {
    const EibiSeason a26{false, 2026};
    // A trailing slash on the base is dropped before "/dx/" and the file name are added.
    EXPECT_EQ(eibi_file_url("http://sked.example", a26), "http://sked.example/dx/sked-a26.csv");
    EXPECT_EQ(eibi_file_url("http://sked.example/", a26), "http://sked.example/dx/sked-a26.csv");
    EXPECT_EQ(eibi_file_url(kEibiDefaultBaseUrl, a26), std::string(kEibiDefaultBaseUrl) + "/dx/sked-a26.csv");
    EXPECT_TRUE(kEibiDefaultBaseUrl.starts_with("http://"));
}

// ---------------------------------------------------------------- lines

EibiEntry entry(uint64_t hz, std::string station, std::string time, std::string language, std::string target) {
    // The frequency is in Hz; the schedule file gives kHz.
    return {hz, std::move(station), std::move(time), std::move(language), std::move(target)};
}

// Fields are split at ';', and at least seven are needed. Field 1 is the frequency, 2 the time, 5
// the station, 6 the language and 7 the target. Fields 3 and 4 and anything after the seventh are
// dropped. A first field that khz_text_to_hz does not read skips the line, which is how the header
// and "kHz" lines are skipped.
TEST(EibiFile, LineRules) {
    // An empty optional means the line gives no entry.
    const std::optional<EibiEntry> skipped;
    const struct {
        const char* name;
        std::string line;
        std::optional<EibiEntry> expected;
    } cases[] = {
        {"seven fields", "6175;0700-0800;Mo-Fr;F;Radio X;F;WEu", entry(6175000, "Radio X", "0700-0800", "F", "WEu")},
        {"six fields", "6175;0700-0800;Mo-Fr;F;Radio X;F", skipped},
        {"seven fields, the last empty", "6175;0700-0800;Mo-Fr;F;Radio X;F;",
         entry(6175000, "Radio X", "0700-0800", "F", "")},
        {"remarks and more columns", "9420;1800-1900;;GRC;Voice of Greece;G;Eu;ERT;1;;",
         entry(9420000, "Voice of Greece", "1800-1900", "G", "Eu")},
        {"fraction", "7490.5;0000-2400;;USA;WBCQ;E;NAm", entry(7490500, "WBCQ", "0000-2400", "E", "NAm")},
        {"fields trimmed", "  6175 ;\t0700-0800 ; Mo-Fr ; F ;  Radio X  ; F ; WEu \r",
         entry(6175000, "Radio X", "0700-0800", "F", "WEu")},
        {"empty frequency", ";0700-0800;Mo-Fr;F;Radio X;F;WEu", skipped},
        {"blank frequency", "   ;0700-0800;Mo-Fr;F;Radio X;F;WEu", skipped},
        {"frequency not a number", "abc;0700-0800;Mo-Fr;F;Radio X;F;WEu", skipped},
        {"decimal comma", "7490,5;0000-2400;;USA;WBCQ;E;NAm", skipped},
        {"hexadecimal", "0x1A;0000-2400;;USA;WBCQ;E;NAm", skipped},
        {"header", "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;",
         skipped},
        {"header word alone", "kHz", skipped},
        {"header word later in the line is a frequency field", "6175;kHz;;;;;", entry(6175000, "", "kHz", "", "")},
        {"empty line", "", skipped},
        {"blank line", " \t \r", skipped},
        {"CR only", "\r", skipped},
        {"semicolons only", ";;;;;;", skipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_schedule_line(c.line), c.expected);
    }
}

// The text is read as kHz and multiplied by 1000, truncated toward zero: "0.0015" is 1.5 Hz, so 1.
// Negatives, NaN and -inf give 0; +inf and anything above the range give kMax. "1e16" is 1e19 Hz,
// which fits; "2e16" is 2e19 Hz, which passes 18446744073709551615. Syntax is strict: no blanks, a
// single optional sign, digits on at least one side of the dot, and digits after any exponent.
TEST(EibiFile, FrequencyInFloatingPointSyntaxSaturates) {
    const std::optional<uint64_t> not_a_number;
    const struct {
        const char* text;
        std::optional<uint64_t> hz;
    } cases[] = {
        {"6175", 6175000},
        {"7490.5", 7490500},
        {"+7490.5", 7490500},
        {"0.0015", 1},                          // 1.5 Hz, truncated
        {"0.0009", 0},
        {".5", 500},
        {"5.", 5000},
        {"1e3", 1000000},
        {"1E+3", 1000000},
        {"15e-1", 1500},
        {"-5", 0},                              // negative: 0
        {"-0.0001", 0},
        {"nan", 0},
        {"NaN", 0},
        {"-nan", 0},
        {"inf", kMax},
        {"Infinity", kMax},
        {"-inf", 0},
        {"1e16", 10000000000000000000u},         // 1e19 Hz fits
        {"2e16", kMax},                          // 2e19 Hz does not
        {"1e400", kMax},                         // beyond a double: infinite
        {"1e-400", 0},
        {"0.000000000000000000000000000000000000000000000000000000000000001e-300", 0},
        {"100000000000000000000000000000000000000000000000000000e300", kMax},
        {"", not_a_number},
        {".", not_a_number},
        {"e5", not_a_number},
        {"1e", not_a_number},
        {"1e+", not_a_number},
        {"+", not_a_number},
        {"++1", not_a_number},
        {"1.2.3", not_a_number},
        {" 6175", not_a_number},                 // blanks are the caller's to trim
        {"6175 ", not_a_number},
        {"infinit", not_a_number},
        {"nan(1)", not_a_number},
        {"0x10", not_a_number},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(khz_text_to_hz(c.text), c.hz);
    }
}

// Lines end at LF, and a CR before it is trimmed with the field. Blank and white-space lines are
// skipped, a last line without LF is still read, and a final empty line adds nothing.
TEST(EibiFile, LinesEndAtLfWithOrWithoutCr) {
    const std::string lf =
        "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135\n"
        "6175;0700-0800;Mo-Fr;F;Radio X;F;WEu\n"
        "\n"
        "   \n"
        "7490.5;0000-2400;;USA;WBCQ;E;NAm\n"
        "9420;1800-1900;;GRC;Voice of Greece;G;Eu";  // last line without LF
    std::string crlf;
    // Builds the CR LF copy by putting a CR before every LF.
    for (const char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const std::vector<EibiEntry> expected = {
        entry(6175000, "Radio X", "0700-0800", "F", "WEu"),
        entry(7490500, "WBCQ", "0000-2400", "E", "NAm"),
        entry(9420000, "Voice of Greece", "1800-1900", "G", "Eu"),
    };
    EXPECT_EQ(read_schedule(lf), expected);
    EXPECT_EQ(read_schedule(crlf), expected);
    EXPECT_EQ(read_schedule(lf + "\n"), expected);
    EXPECT_EQ(read_schedule(crlf + "\r\n"), expected);
    // An empty body gives no entries and no error.
    EXPECT_TRUE(read_schedule("").empty());
}

// The whole body is checked at once. If it is all valid UTF-8 it is returned unchanged; otherwise
// each byte becomes the Unicode character of the same number, encoded in UTF-8.
TEST(EibiFile, BodyIsUtf8WhenValidElseLatin1) {
    // What the site publishes: ISO-8859-1 with CR LF.
    const std::string latin1 = "6175;0700-0800;Mo-Fr;F;R\xE9publique Fran\xE7" "aise;F;WEu\r\n"
                               "9650;1900-2000;;E;Radio Espa\xF1" "a \xA0;S;Eu\r\n";
    const auto from_latin1 = read_schedule(decode_schedule_body(latin1));
    ASSERT_EQ(from_latin1.size(), 2u);
    EXPECT_EQ(from_latin1[0].station, "R\u00E9publique Fran\u00E7" "aise");
    // The Latin-1 no-break space becomes U+00A0, which trim_whitespace removes like ASCII blanks.
    EXPECT_EQ(from_latin1[1].station, "Radio Espa\u00F1" "a");  // the no-break space is trimmed too

    // A file already in UTF-8 is kept byte for byte.
    const std::string utf8 = "6175;0700-0800;Mo-Fr;F;R\u00E9publique \u2013 \U0001F4FB;F;WEu\r\n";
    EXPECT_EQ(decode_schedule_body(utf8), utf8);
    ASSERT_EQ(read_schedule(decode_schedule_body(utf8)).size(), 1u);
    EXPECT_EQ(read_schedule(decode_schedule_body(utf8))[0].station, "R\u00E9publique \u2013 \U0001F4FB");

    // The choice is made for the whole body: one byte that is not UTF-8
    // anywhere makes every byte Latin-1.
    EXPECT_EQ(decode_schedule_body("\xC3\xA9 \xE9"), "\u00C3\u00A9 \u00E9");
    // Nothing is ever replaced or dropped.
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    const std::string decoded = decode_schedule_body(all_bytes);
    // Bytes 0 to 127 stay one byte each and bytes 128 to 255 become two each: 128 + 256 = 384, and
    // there is no U+FFFD replacement sequence.
    EXPECT_EQ(decoded.size(), 128u + 2 * 128u);
    EXPECT_TRUE(is_valid_utf8(decoded));
    EXPECT_EQ(decoded.find("\xEF\xBF\xBD"), std::string::npos);
}

// schedule_refusal returns no value to accept, or a reason to refuse. Blank lines and a UTF-8 BOM
// before the header are allowed, but the first other line must be the "kHz" header. Station lines
// that read must be strictly more than half of the non-blank lines after it: 2 of 3 passes, 1 of 2
// does not.
TEST(EibiFile, AnswerLooksLikeTheScheduleOnlyWithItsHeaderAndMostLinesRead) {
    const std::string header = "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62\n";
    const std::string good = "6175;0700-0800;;F;Radio X;F;WEu\n";
    struct Case {
        std::string text;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {header + good, std::nullopt},
        // Blank lines before the header and between stations do not count.
        {"\r\n  \n" + header + "\n" + good + "\r\n", std::nullopt},
        {"\xEF\xBB\xBF" + header + good, std::nullopt},
        // Two of three read: most; one of two: not most.
        {header + good + good + "junk\n", std::nullopt},
        {header + good + "junk\n", "seulement 1 lignes de station lisibles sur 2"},
        {header, "aucune ligne de station"},
        {"  <html><body>" + header, "page HTML au lieu du programme EiBi"},
        {good + header, "pas d'en-tête « kHz » du programme EiBi"},
        {"\n \t\r\n", "réponse vide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(schedule_refusal(c.text), c.refusal);
    }
}

// ASCII white space and the UTF-8 forms of U+00A0, U+2003, U+202F and U+3000 are trimmed. A lone
// 0xA0 byte or a UTF-8 sequence cut short at the end is kept as it is.
TEST(Text, TrimWhitespace) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\r\n\v\f x \t\r\n", "x"},
        {"\u00A0Radio\u00A0", "Radio"},
        {"\u3000\u2003 a b \u202F", "a b"},
        {"caf\u00E9", "caf\u00E9"},
        {"\xA0x\xA0", "\xA0x\xA0"},           // lone Latin-1 bytes are not UTF-8 white space
        {"x\xC2", "x\xC2"},                   // a cut sequence at the end stays
        {"\xE3\x80", "\xE3\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_whitespace(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------- on the air

system_clock::time_point utc(int hour, int minute) {
    // The 30 seconds show that on-air tests work at minute resolution: 13:00:30 still counts as
    // inside "1200-1300".
    return sys_days{2026y / June / 15} + hours{hour} + minutes{minute} + seconds{30};
}

// The time text must split at exactly one hyphen into start and end; otherwise it is never on air.
// Both ends are inclusive, and a start above the end wraps past midnight. A piece that does not
// read, or that overflows 32 bits, counts as 0, so "-" is 0000-0000 and on air only at 00:00.
TEST(EibiOnAir, TimeTable) {
    const struct {
        const char* time;
        int hour, minute;
        bool on;
    } cases[] = {
        {"0000-2400", 0, 0, true},
        {"0000-2400", 12, 0, true},
        {"0000-2400", 23, 59, true},
        {"2200-0200", 23, 30, true},
        {"2200-0200", 1, 0, true},
        {"2200-0200", 12, 0, false},
        {"2200-0200", 22, 0, true},
        {"2200-0200", 2, 0, true},
        {"2200-0200", 2, 1, false},
        {"2200-0200", 21, 59, false},
        {"1200-1300", 12, 0, true},
        {"1200-1300", 13, 0, true},
        {"1200-1300", 13, 1, false},
        {"1200-1300", 11, 59, false},
        {"1200", 12, 30, false},               // no hyphen
        {"1200-1300-1400", 12, 30, false},     // two hyphens
        {"", 0, 0, false},
        {"+1200-+1300", 12, 30, true},
        {"-", 0, 0, true},                     // two empty pieces read as 0000-0000
        {"-", 0, 1, false},
        {"abcd-0100", 0, 30, true},            // a piece that does not read is 0
        {"12 00-1300", 12, 30, true},
        {"4294967296-0100", 0, 30, true},      // overflows 32 bits: 0
        {"4294967295-0100", 0, 30, true},      // start above the end: across midnight
        {"4294967295-0100", 12, 0, false},
        {"1200--1300", 12, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " at " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
        EXPECT_EQ(is_on_air(c.time, utc(c.hour, c.minute)), c.on);
    }
}

TEST(EibiOnAir, TimeOfDayFromTheClock) {
    const auto t = utc_time_of_day(utc(23, 59));
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    // One minute before the epoch gives 23:59 of the previous day, not a negative time.
    const auto before_1970 = utc_time_of_day(system_clock::time_point{} - minutes{1});
    EXPECT_EQ(before_1970.hour, 23);
    EXPECT_EQ(before_1970.minute, 59);
}

TEST(EibiOnAir, ProbableStationsAreMarked) {
    const std::vector<EibiEntry> stations = {entry(6175000, "A", "1200-1300", "F", "Eu"),
                                             entry(6176000, "B", "2200-0200", "F", "Eu")};
    // Entries keep their order and contents, with an on_air flag added. At 12:30, "1200-1300" is
    // on and "2200-0200" is off.
    const auto marked = mark_on_air(stations, utc(12, 30));
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].entry, stations[0]);
    EXPECT_TRUE(marked[0].on_air);
    EXPECT_FALSE(marked[1].on_air);
}

// ---------------------------------------------------------------- web search

TEST(WebSearch, UrlEncodeByteByByte) {
    // Unreserved ASCII (letters, digits, -._~) is kept, a space becomes '+', and every other byte,
    // including each byte of a UTF-8 character and NUL, becomes %XX in upper-case hex.
    EXPECT_EQ(url_encode("Radio X"), "Radio+X");
    EXPECT_EQ(url_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(url_encode("\u00E9"), "%C3%A9");
    EXPECT_EQ(url_encode("a&b=c/d?e#f+g%h"), "a%26b%3Dc%2Fd%3Fe%23f%2Bg%25h");
    EXPECT_EQ(url_encode(std::string("\0\xFF\n", 3)), "%00%FF%0A");
    EXPECT_EQ(url_encode(""), "");
}

TEST(WebSearch, QueryEndsWithTheKilohertz) {
    EXPECT_EQ(web_search_query("Radio X", 6175000), "Radio X 6175 kHz");
    // Hz are shown as whole kHz, truncated: 9420999 Hz gives "9420".
    EXPECT_EQ(web_search_query("Voice of Greece", 9420999), "Voice of Greece 9420 kHz");
    const std::string url = web_search_url("search.example", "Radio X", 6175000);
    EXPECT_EQ(url, "https://search.example/search?q=Radio+X+6175+kHz");
    EXPECT_TRUE(url.ends_with("+6175+kHz"));
    EXPECT_EQ(web_search_url(kDefaultWebSearchHost, "R\u00E9publique & co", 7490500),
              "https://" + std::string(kDefaultWebSearchHost) + "/search?q=R%C3%A9publique+%26+co+7490+kHz");
}

TEST(WebSearch, NearbyMemoriesWithinTwoKilohertz) {
    std::vector<MemoryRecord> memories(5);
    const uint64_t f = 10'000'000;
    // Memories within 2000 Hz either side, both ends included, are kept in input order. So f-2001
    // and f+2001 are out, and ids 1, 2 and 3 are in.
    const uint64_t at[] = {f - 2001, f - 2000, f + 1500, f + 2000, f + 2001};
    for (size_t i = 0; i < memories.size(); ++i) {
        memories[i].id = static_cast<int32_t>(i);
        memories[i].frequency = at[i];
    }
    const auto near = nearby_memories(memories, f);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(near[0].id, 1);
    EXPECT_EQ(near[1].id, 2);
    EXPECT_EQ(near[2].id, 3);
    // Next to the ends of the range, no wrap-around.
    memories[0].frequency = kMax;
    memories[1].frequency = 0;
    // Around 1000 Hz, the memory at 0 is in and kMax is out: 1000 minus 2000 does not wrap to the
    // top of the range. Around kMax-2000, kMax is in and 0 is out.
    EXPECT_EQ(nearby_memories(std::span(memories).first(2), 1000).size(), 1u);
    EXPECT_EQ(nearby_memories(std::span(memories).first(2), kMax - 2000).size(), 1u);
}

}  // namespace
}  // namespace velmora
