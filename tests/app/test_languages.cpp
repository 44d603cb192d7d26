// The languages.json shipped with the program: it loads, every language has
// the same keys in the same order, and every key the code looks up exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui/app/translator.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = VELMORA_SOURCE_DIR;
const fs::path kShipped = kSourceDir / "data" / "languages.json";

// The five languages of the configuration window, in its order.
const std::vector<std::string> kLanguages = {"fr", "en", "de", "it", "ru"};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool is_ident(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Translation keys named in a source text:
//  - the first argument of tr("...") / trv("...") when it is a string literal;
//  - any string literal made only of a key with one of the kind prefixes,
//    which catches keys kept in tables and looked up later (tr(row.key)).
// menu_ and tab_ are left out of the second rule: settings keys such as
// menu_window_x and toolkit ids share those prefixes.
std::set<std::string> keys_in_source(const std::string& src) {
    std::set<std::string> keys;
    for (const char* call : {"tr(", "trv("}) {
        const std::string_view needle(call);
        for (size_t at = src.find(needle); at != std::string::npos; at = src.find(needle, at + 1)) {
            if (at > 0 && is_ident(src[at - 1])) continue;
            size_t p = at + needle.size();
            while (p < src.size() && (src[p] == ' ' || src[p] == '\n' || src[p] == '\t')) ++p;
            if (p >= src.size() || src[p] != '"') continue;
            const size_t end = src.find('"', p + 1);
            if (end == std::string::npos) continue;
            keys.insert(src.substr(p + 1, end - p - 1));
        }
    }
    static const char* const kPrefixes[] = {"lbl_", "btn_", "status_", "title_", "chk_", "tooltip_",
                                            "hint_", "section_", "palette_", "theme_", "slider_", "tag_"};
    for (size_t q = src.find('"'); q != std::string::npos; q = src.find('"', q + 1)) {
        size_t e = q + 1;
        while (e < src.size() && is_ident(src[e]) && !(src[e] >= 'A' && src[e] <= 'Z')) ++e;
        if (e >= src.size() || src[e] != '"' || e == q + 1) continue;
        const std::string word = src.substr(q + 1, e - q - 1);
        for (const char* prefix : kPrefixes) {
            if (word.rfind(prefix, 0) == 0 && word.size() > std::string_view(prefix).size()) keys.insert(word);
        }
        q = e;  // the closing quote is not the opening of the next literal
    }
    return keys;
}

TEST(ShippedLanguages, LoadsAsTheProgramLoadsIt) {
    Translator t;
    const Status s = load_languages(t, kShipped);
    ASSERT_TRUE(s.is_ok()) << s.error();
    EXPECT_EQ(t.active_language, "fr");
    EXPECT_EQ(t.translations.size(), kLanguages.size());
    for (const auto& lang : kLanguages) EXPECT_TRUE(t.translations.contains(lang)) << lang;
    EXPECT_EQ(t.tr("window_title"), "Velmora");
}

TEST(ShippedLanguages, SameKeysInTheSameOrderAndNoEmptyText) {
    const auto doc = nlohmann::ordered_json::parse(read_text(kShipped));
    const auto& translations = doc.at("translations");
    std::vector<std::string> reference;
    for (const auto& [key, text] : translations.at("fr").items()) reference.push_back(key);
    ASSERT_FALSE(reference.empty());

    for (const auto& lang : kLanguages) {
        SCOPED_TRACE(lang);
        std::vector<std::string> keys;
        for (const auto& [key, text] : translations.at(lang).items()) {
            keys.push_back(key);
            const std::string value = text.get<std::string>();
            EXPECT_FALSE(value.empty()) << key;
            // A text that only repeats its key is an untranslated entry.
            EXPECT_NE(value, key) << key;
        }
        EXPECT_EQ(keys, reference);
    }
}

TEST(ShippedLanguages, EveryKeyTheCodeLooksUpExists) {
    Translator t;
    ASSERT_TRUE(load_languages(t, kShipped).is_ok());

    std::map<std::string, std::string> used;  // key -> first file naming it
    const fs::path src = kSourceDir / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
        for (const auto& key : keys_in_source(read_text(entry.path()))) {
            used.emplace(key, fs::relative(entry.path(), kSourceDir).string());
        }
    }
    for (const auto& [key, file] : used) {
        for (const auto& lang : kLanguages) {
            const auto& table = t.translations.at(lang);
            EXPECT_TRUE(table.contains(key)) << "\"" << key << "\" (used in " << file << ") has no " << lang
                                             << " text in data/languages.json";
        }
    }
}

TEST(ShippedLanguages, SourceScanFindsKeysInCallsAndTables) {
    const std::string sample = R"(
        ImGui::TextUnformatted(app.tr("lbl_status"));
        auto t = app.trv( "title_gains_levels" );
        const char* k = str("not_a_key");
        static constexpr Row kRows[] = {{"slider_af_gain", 1}, {"menu_window_x", 2}};
        settings["scope_span"] = "Hello";
        ImGui::Text("%s", "lbl_with_Capital");
        const char quote = '"'; const char* s = "btn_after_char_literal";
    )";
    const auto keys = keys_in_source(sample);
    EXPECT_EQ(keys, (std::set<std::string>{"lbl_status", "title_gains_levels", "slider_af_gain", "btn_after_char_literal"}));
}

}  // namespace
}  // namespace velmora
