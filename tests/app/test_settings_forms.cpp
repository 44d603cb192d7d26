// Text forms of the settings table: how each kind of value is written and
// which stored texts read back as what.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "gui/app/settings/settings_store.hpp"

namespace velmora {
namespace {

// parse_setting_uint<T> accepts one optional leading '+', then ASCII decimal digits with any
// number of leading zeros. It returns nullopt for anything else, including "-0", whitespace, signs
// on their own and values above T's maximum. For example, "256" is rejected for uint8_t but read
// for the wider types.
TEST(SettingsFormsTest, UnsignedIntegersReadOnlyPlainDecimalWithinTheirWidth) {
    struct Case {
        const char* text;
        std::optional<uint64_t> u8, u32, u64;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"0", 0, 0, 0},
        {"7", 7, 7, 7},
        {"007", 7, 7, 7},
        {"+9", 9, 9, 9},
        {"255", 255, 255, 255},
        {"256", none, 256, 256},
        {"9600", none, 9600, 9600},
        {"+9600", none, 9600, 9600},
        {"4294967295", none, 4294967295u, 4294967295u},
        {"4294967296", none, none, 4294967296u},
        {"18446744073709551615", none, none, 18446744073709551615u},
        {"18446744073709551616", none, none, none},
        {"000000000000000000000000000042", 42, 42, 42},
        {"", none, none, none},
        {"+", none, none, none},
        {"-9600", none, none, none},
        {"-0", none, none, none},
        {" 9600", none, none, none},
        {"9600 ", none, none, none},
        {"96 00", none, none, none},
        {"++9600", none, none, none},
        {"9600.0", none, none, none},
        {"1e3", none, none, none},
        {"0x10", none, none, none},
        {"abc", none, none, none},
        {"\xD9\xA3", none, none, none},  // an Arabic-Indic digit
    };
    // Converts each width's optional to optional<uint64_t>, so one table column type can hold the
    // expected results for all three widths.
    auto widen = [](auto v) { return v ? std::optional<uint64_t>(*v) : std::nullopt; };
    for (const auto& c : cases) {
        // Puts the quoted input text on any failure reported inside this iteration.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(widen(parse_setting_uint<uint8_t>(c.text)), c.u8);
        EXPECT_EQ(widen(parse_setting_uint<uint32_t>(c.text)), c.u32);
        EXPECT_EQ(widen(parse_setting_uint<uint64_t>(c.text)), c.u64);
    }
}

// Only the exact text "1" reads as true. Every other text, including "01", "+1", "true" and the
// empty string, reads as false.
TEST(SettingsFormsTest, BooleansAreTheDigitsOneAndZero) {
    EXPECT_EQ(format_setting_bool(true), "1");
    EXPECT_EQ(format_setting_bool(false), "0");
    EXPECT_TRUE(parse_setting_bool("1"));
    for (const char* text : {"0", "true", "TRUE", "yes", "01", "1 ", " 1", "+1", "2", ""})
        EXPECT_FALSE(parse_setting_bool(text)) << '"' << text << '"';
}

// Floats are written as the shortest decimal text that reads back to the same value, with no
// exponent and no trailing ".0". For example, 280 is written as "280" and 1e-3f as "0.001".
TEST(SettingsFormsTest, FloatsAreWrittenShortestWithoutExponent) {
    const std::pair<float, const char*> cases[] = {
        {280.0f, "280"},   {212.5f, "212.5"}, {0.1f, "0.1"},     {0.3f, "0.3"},       {-1920.0f, "-1920"},
        {25.0f, "25"},     {1.0f, "1"},       {0.0f, "0"},       {1e-3f, "0.001"},    {16777216.0f, "16777216"},
        {548.75f, "548.75"}, {1.1f, "1.1"},   {100000.0f, "100000"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_setting_float(value), text) << value;
}

// Any finite float, however large or small, is written without an exponent
// and reads back to exactly the same bits.
TEST(SettingsFormsTest, EveryFiniteFloatRoundTripsWithoutExponent) {
    // Hand-picked extremes go first: largest and smallest normal values, the smallest denormal,
    // negative zero, and values that have no short decimal form.
    std::vector<float> values = {FLT_MAX, -FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(), 1e30f,
                                 1e-30f, 3.4e38f, 123456789.0f, -0.0f, 0.1f, 1.0f / 3.0f};
    // A fixed seed, so every run checks the same 20000 values.
    std::mt19937 rng(20240611);
    while (values.size() < 20000) {
        // Random 32-bit patterns reinterpreted as floats cover every exponent. Patterns that
        // decode to NaN or infinity are skipped.
        const float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
        if (std::isfinite(f)) values.push_back(f);
    }
    for (float v : values) {
        const std::string text = format_setting_float(v);
        // ASSERT stops at the first failing value instead of reporting thousands of them.
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        const auto back = parse_setting_float(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Compares bit patterns, so negative zero must come back as negative zero, which a float
        // == comparison would not detect.
        ASSERT_EQ(std::bit_cast<uint32_t>(*back), std::bit_cast<uint32_t>(v)) << text;
    }
}

// Reading accepts a sign, an exponent and a missing leading or trailing digit, although writing
// never produces an exponent. Text that overflows float (1e39), as well as inf and nan, is
// rejected rather than read as a non-finite value.
TEST(SettingsFormsTest, FloatsReadAsOrdinaryDecimalNumbers) {
    const std::pair<const char*, float> valid[] = {
        {"212.5", 212.5f}, {"+212.5", 212.5f}, {"-3", -3.0f}, {"1e2", 100.0f}, {"2.5E-1", 0.25f},
        {".5", 0.5f},      {"5.", 5.0f},       {"007", 7.0f}, {"0", 0.0f},     {"280.000", 280.0f},
    };
    for (const auto& [text, value] : valid) {
        const auto got = parse_setting_float(text);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(*got, value) << text;
    }
    for (const char* text : {"", " 5", "5 ", "1,5", "abc", "12px", "+-1", "++1", "-", ".", "e5", "0x10", "1e39",
                             "-1e39", "inf", "-inf", "infinity", "nan", "NaN"})
        EXPECT_FALSE(parse_setting_float(text).has_value()) << '"' << text << '"';
}

// With a decimal-comma locale active, reading and writing are unchanged.
TEST(SettingsFormsTest, FloatsIgnoreTheProcessLocale) {
    // Kept as a std::string because the pointer returned by setlocale may be overwritten by later
    // setlocale calls.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* comma_locale = nullptr;
    // Locale names vary between systems; the first name that setlocale accepts is used.
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR", "de_DE"})
        if (std::setlocale(LC_ALL, name)) {
            comma_locale = name;
            break;
        }
    if (!comma_locale) GTEST_SKIP() << "no decimal-comma locale installed";
    // All three calls run under the comma locale. The previous locale is restored before any
    // expectation, so the rest of the process sees it whatever the outcome.
    const std::string written = format_setting_float(212.5f);
    const auto read = parse_setting_float("212.5");
    const auto comma = parse_setting_float("212,5");
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(written, "212.5");
    EXPECT_EQ(read, 212.5f);
    EXPECT_FALSE(comma.has_value());
}

// Names are compared exactly and case-sensitively. Any other text gives a fixed value: Usb for
// modes, Ic7300 for models, Dark for themes and Standard for profiles.
TEST(SettingsFormsTest, NamedValuesReadTheirExactNamesAndDefaultOtherwise) {
    EXPECT_EQ(parse_setting_mode("LSB"), Mode::Lsb);
    EXPECT_EQ(parse_setting_mode("USB"), Mode::Usb);
    EXPECT_EQ(parse_setting_mode("AM"), Mode::Am);
    EXPECT_EQ(parse_setting_mode("CW"), Mode::Cw);
    EXPECT_EQ(parse_setting_mode("FM"), Mode::Fm);
    for (const char* other : {"lsb", "cw", "Am", "", "DIGI", "CW "}) EXPECT_EQ(parse_setting_mode(other), Mode::Usb) << other;

    // Every entry of kModels reads back from its own short_name.
    for (const auto& m : kModels) EXPECT_EQ(parse_setting_model(m.short_name), m.model);
    for (const char* other : {"", "IC-705 ", "ic-705", "Icom IC-705", "IC-9100"})
        EXPECT_EQ(parse_setting_model(other), RadioModel::Ic7300) << other;

    for (Theme t : {Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light})
        EXPECT_EQ(parse_setting_theme(theme_setting_name(t)), t);
    EXPECT_EQ(theme_setting_name(Theme::MediumDark), "MediumDark");
    EXPECT_EQ(theme_setting_name(Theme::Colorful), "Colorful");
    for (const char* other : {"", "light", "Medium Dark", "Sombre"}) EXPECT_EQ(parse_setting_theme(other), Theme::Dark);

    EXPECT_EQ(profile_setting_name(PerformanceProfile::Standard), "Standard");
    EXPECT_EQ(profile_setting_name(PerformanceProfile::Dynamic), "Dynamic");
    EXPECT_EQ(parse_setting_profile("Dynamic"), PerformanceProfile::Dynamic);
    // "Standard" reaches Standard by the same fallback as unknown text, which is why it appears
    // among the other inputs.
    for (const char* other : {"Standard", "dynamic", "", "Dynamique"})
        EXPECT_EQ(parse_setting_profile(other), PerformanceProfile::Standard) << other;
}

}  // namespace
}  // namespace velmora
