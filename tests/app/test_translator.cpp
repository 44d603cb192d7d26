// Translator: languages.json loading rules, start-up search order, lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/app/translator.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A file of the test's directory with the given bytes.
fs::path write(const testing::TempDir& dir, const std::string& name, const std::string& bytes) {
    // The parent folders are created first, so names such as "bin/languages.json" work inside the
    // temporary root.
    const fs::path p = dir.path() / name;
    fs::create_directories(p.parent_path());
    // Binary mode writes the bytes exactly as given, including the byte-order mark and invalid
    // UTF-8 sequences, with no newline translation.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// This is a known starting state with one language and one text. unchanged() detects any
// alteration of it, which is what a failed load must not cause.
Translator loaded_translator() {
    Translator t;
    t.active_language = "it";
    t.translations["it"]["btn_connect"] = "Connetti";
    return t;
}

// All three checks together catch a replaced language, added or dropped tables, and a changed
// text.
bool unchanged(const Translator& t) {
    return t.active_language == "it" && t.translations.size() == 1 && t.tr("btn_connect") == "Connetti";
}

// Every load error starts with one of these prefixes, followed by the cause. A UTF-8 fault carries
// the read prefix, not the JSON one.
constexpr const char* kOpen = "Erreur d'ouverture : ";
constexpr const char* kRead = "Erreur de lecture : ";
constexpr const char* kJson = "Erreur de désérialisation JSON : ";

// Rows with a null error_prefix must load. Otherwise the error must start with error_prefix and,
// when error_contains is set, mention that word.
struct LoadCase {
    const char* name;
    std::string bytes;
    const char* error_prefix;    // nullptr: the file loads
    const char* error_contains;  // a word of the cause, or nullptr
};

// The rows are grouped as follows: valid files, missing members, duplicates at every level
// (including ignored extra members), wrong value types, syntax errors, then invalid UTF-8. The
// loader must accept 100000 nested brackets inside an ignored member. Type errors must quote the
// offending language or key, as in "\"en\"" or "\"k\"". The empty file fails with no required
// wording.
std::vector<LoadCase> load_cases() {
    return {
        {"minimal", R"({"active_language":"en","translations":{"en":{"btn_connect":"Connect"}}})", nullptr, nullptr},
        {"members in any order, empty table",
         R"({"translations":{"en":{}, "fr":{"btn_connect":"Connexion"}},"active_language":"fr"})", nullptr, nullptr},
        {"extra members ignored, whatever they hold",
         R"({"version":3,"active_language":"en","notes":{"a":[1,{"b":null}],"a":true},"translations":{"en":{}}})",
         nullptr, nullptr},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{\"active_language\":\"en\",\"translations\":{}}", nullptr, nullptr},
        {"deeply nested extra member",
         "{\"deep\":" + std::string(100000, '[') + std::string(100000, ']') +
             ",\"active_language\":\"en\",\"translations\":{}}",
         nullptr, nullptr},
        {"same key in two languages",
         R"({"active_language":"en","translations":{"en":{"k":"a"},"de":{"k":"b"}}})", nullptr, nullptr},
        {"escapes and non-Latin texts",
         R"({"active_language":"ru","translations":{"ru":{"k":"\u0421\u0432\u044f\u0437\u044c \"ok\"","l":"Réglages ⚙"}}})",
         nullptr, nullptr},

        {"missing active_language", R"({"translations":{"en":{"k":"a"}}})", kJson, "active_language"},
        {"missing translations", R"({"active_language":"en"})", kJson, "translations"},
        {"empty object", "{}", kJson, "missing"},

        {"duplicate top-level member",
         R"({"active_language":"en","active_language":"fr","translations":{}})", kJson, "duplicate"},
        {"duplicate translations member",
         R"({"active_language":"en","translations":{"en":{}},"translations":{"fr":{}}})", kJson, "duplicate"},
        {"duplicate extra member", R"({"v":1,"active_language":"en","v":2,"translations":{}})", kJson, "duplicate"},
        {"duplicate language",
         R"({"active_language":"en","translations":{"en":{"k":"a"},"en":{"k":"b"}}})", kJson, "duplicate"},
        {"duplicate key in a table",
         R"({"active_language":"en","translations":{"en":{"k":"a","j":"c","k":"b"}}})", kJson, "duplicate"},

        {"active_language a number", R"({"active_language":5,"translations":{}})", kJson, "active_language"},
        {"active_language null", R"({"active_language":null,"translations":{}})", kJson, "active_language"},
        {"active_language an object", R"({"active_language":{},"translations":{}})", kJson, "active_language"},
        {"translations an array", R"({"active_language":"en","translations":[]})", kJson, "translations"},
        {"translations a string", R"({"active_language":"en","translations":"en"})", kJson, "translations"},
        {"language table a string", R"({"active_language":"en","translations":{"en":"x"}})", kJson, "\"en\""},
        {"language table an array", R"({"active_language":"en","translations":{"en":["x"]}})", kJson, "\"en\""},
        {"text a number", R"({"active_language":"en","translations":{"en":{"k":1}}})", kJson, "\"k\""},
        {"text an object", R"({"active_language":"en","translations":{"en":{"k":{}}}})", kJson, "\"k\""},
        {"text a boolean", R"({"active_language":"en","translations":{"en":{"k":false}}})", kJson, "\"k\""},
        {"top level an array", R"([{"active_language":"en","translations":{}}])", kJson, "object"},
        {"top level a string", R"("fr")", kJson, "object"},

        {"empty file", "", kJson, nullptr},
        {"trailing comma", R"({"active_language":"en","translations":{},})", kJson, "parse error"},
        {"text after the object", R"({"active_language":"en","translations":{}} x)", kJson, "parse error"},
        {"cut short", R"({"active_language":"en","translations":{"en":{"k":"a)", kJson, "parse error"},
        {"comment", "// fr\n{\"active_language\":\"en\",\"translations\":{}}", kJson, "parse error"},
        {"lone surrogate escape", R"({"active_language":"en","translations":{"en":{"k":"\ud800"}}})", kJson,
         "parse error"},

        {"invalid UTF-8 byte", "{\"active_language\":\"en\",\"translations\":{\"en\":{\"k\":\"\xff\"}}}", kRead,
         "UTF-8"},
        {"invalid UTF-8 outside strings", "{\"active_language\":\"en\",\"translations\":{}}\xc3", kRead, "UTF-8"},
        {"overlong UTF-8", "{\"active_language\":\"en\",\"translations\":{\"en\":{\"k\":\"\xc0\xaf\"}}}", kRead,
         "UTF-8"},
        {"UTF-8 encoded surrogate",
         "{\"active_language\":\"en\",\"translations\":{\"en\":{\"k\":\"\xed\xa0\x80\"}}}", kRead, "UTF-8"},
    };
}

// Each row overwrites the same path and starts from the loaded translator. No valid row sets "it"
// as the active language, so a success always makes unchanged() false.
TEST(TranslatorLoad, FileRulesTable) {
    testing::TempDir dir;
    for (const auto& c : load_cases()) {
        SCOPED_TRACE(c.name);
        const auto path = write(dir, "languages.json", c.bytes);
        Translator t = loaded_translator();
        const Status s = load_languages(t, path);
        if (!c.error_prefix) {
            ASSERT_TRUE(s.is_ok()) << s.error();
            EXPECT_FALSE(unchanged(t));
            continue;
        }
        ASSERT_FALSE(s.is_ok());
        // rfind with position 0 can only match at the start, so this asserts a prefix, not a mere
        // occurrence.
        EXPECT_EQ(s.error().rfind(c.error_prefix, 0), 0u) << s.error();
        // The message must be longer than its prefix, so some cause follows it.
        EXPECT_GT(s.error().size(), std::string(c.error_prefix).size()) << "the cause is missing";
        if (c.error_contains) {
            EXPECT_NE(s.error().find(c.error_contains), std::string::npos) << s.error();
        }
        EXPECT_TRUE(unchanged(t)) << "a failed load must leave the translator as it was";
    }
}

// A successful load replaces the language and the whole table map rather than merging them into
// the old one.
TEST(TranslatorLoad, SuccessReplacesLanguageAndAllTexts) {
    testing::TempDir dir;
    Translator t = loaded_translator();
    const auto path = write(dir, "languages.json", R"({
        "active_language": "es",
        "translations": {
            "es": {"btn_connect": "Conectar", "btn_disconnect": "Desconectar"},
            "fr": {"btn_connect": "Connexion"}
        }
    })");
    ASSERT_TRUE(load_languages(t, path).is_ok());
    EXPECT_EQ(t.active_language, "es");
    EXPECT_EQ(t.translations.size(), 2u);
    EXPECT_FALSE(t.translations.contains("it")) << "texts of the previous file must not survive";
    EXPECT_EQ(t.tr("btn_connect"), "Conectar");
    EXPECT_EQ(t.tr("btn_disconnect"), "Desconectar");
    // Switching the active language directly changes lookups at once. A key missing from "fr"
    // gives back the key, not the Spanish text.
    t.active_language = "fr";
    EXPECT_EQ(t.tr("btn_connect"), "Connexion");
    EXPECT_EQ(t.tr("btn_disconnect"), "btn_disconnect") << "no fall-back to another language";
}

TEST(TranslatorLoad, ErrorsNameTheirPlace) {
    testing::TempDir dir;
    Translator t;
    const auto dup = write(dir, "dup.json",
                               "{\n  \"active_language\": \"en\",\n  \"translations\": {\n    \"en\": {\n"
                               "      \"k\": \"a\",\n      \"k\": \"b\"\n    }\n  }\n}\n");
    const Status s = load_languages(t, dup);
    ASSERT_FALSE(s.is_ok());
    EXPECT_NE(s.error().find("\"k\""), std::string::npos) << s.error();
    EXPECT_NE(s.error().find("line 6"), std::string::npos) << s.error();

    const auto syntax = write(dir, "syntax.json", "{\n\"active_language\": \"en\",\n\"translations\": {]\n}");
    const Status s2 = load_languages(t, syntax);
    ASSERT_FALSE(s2.is_ok());
    EXPECT_NE(s2.error().find("line 3"), std::string::npos) << s2.error();
}

// Open failures must read exactly as prefix plus the system's error text. None of the failures may
// touch the translator.
TEST(TranslatorLoad, OpenAndReadFailures) {
    testing::TempDir dir;
    Translator t = loaded_translator();

    const Status missing = load_languages(t, dir.path() / "absent.json");
    EXPECT_EQ(missing.error(), std::string(kOpen) + "No such file or directory");

    const Status directory = load_languages(t, dir.path());
    // The directory case depends on the platform. Where a folder opens like a file, the failure
    // only shows when reading it.
    EXPECT_EQ(directory.error(), std::string(testing::folders_open_as_files() ? kRead : kOpen) + "Is a directory");

    // The permission case runs only where file modes actually block opening.
    if (testing::file_modes_are_enforced()) {
        const auto locked = write(dir, "locked.json", R"({"active_language":"en","translations":{}})");
        fs::permissions(locked, fs::perms::none);
        EXPECT_EQ(load_languages(t, locked).error(), std::string(kOpen) + "Permission denied");
    }
    EXPECT_TRUE(unchanged(t));
}

// ---------------------------------------------------------------- start-up order

constexpr const char* kValidA = R"({"active_language":"en","translations":{"en":{"k":"from exe dir"}}})";
constexpr const char* kValidB = R"({"active_language":"de","translations":{"de":{"k":"from work dir"}}})";
// This file is valid JSON but lacks active_language, so it fails to load.
constexpr const char* kInvalid = R"({"translations":{"en":{"k":"no active language"}}})";

// The expected field holds the text of "k" after start-up. When it is null, the "fr" state set up
// before the call must survive.
struct StartupCase {
    const char* name;
    const char* exe_file;   // nullptr: absent
    const char* work_file;  // nullptr: absent
    const char* expected;   // text of "k" afterwards; nullptr: translator untouched
};

// The executable's folder is searched first and the work folder only if that load fails. When both
// fail, the translator keeps its earlier contents.
TEST(TranslatorStartup, SearchOrderTable) {
    const StartupCase cases[] = {
        {"both valid: only the first is used", kValidA, kValidB, "from exe dir"},
        {"exe dir valid, work dir invalid", kValidA, kInvalid, "from exe dir"},
        {"exe dir invalid: work dir used", kInvalid, kValidB, "from work dir"},
        {"exe dir absent: work dir used", nullptr, kValidB, "from work dir"},
        {"exe dir holds a directory of that name: work dir used", "", kValidB, "from work dir"},
        {"both invalid", kInvalid, kInvalid, nullptr},
        {"none at all", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir root;
        const fs::path exe = root.path() / "bin";
        const fs::path work = root.path() / "work";
        fs::create_directories(exe);
        fs::create_directories(work);
        // An empty exe_file string means a directory named languages.json, not a file. It is told
        // apart from null, which means nothing is there.
        if (c.exe_file && *c.exe_file) write(root, "bin/languages.json", c.exe_file);
        if (c.exe_file && !*c.exe_file) fs::create_directories(exe / "languages.json");
        if (c.work_file) write(root, "work/languages.json", c.work_file);

        // A default Translator's active language is "fr", as the untouched rows check. The preset
        // "before" text makes an untouched translator observable through tr("k").
        Translator t;
        t.translations["fr"]["k"] = "before";
        load_languages_at_startup(t, exe, work);
        if (c.expected) {
            EXPECT_EQ(t.tr("k"), c.expected);
        } else {
            EXPECT_EQ(t.active_language, "fr");
            EXPECT_EQ(t.tr("k"), "before");
        }
    }
}

// Passing the same folder twice loads the one file. When that file is invalid the default
// translator stays as it was: "fr" with no tables.
TEST(TranslatorStartup, SameDirectoryTwice) {
    testing::TempDir dir;
    write(dir, "languages.json", kInvalid);
    Translator t;
    load_languages_at_startup(t, dir.path(), dir.path());
    EXPECT_EQ(t.active_language, "fr");
    EXPECT_TRUE(t.translations.empty());

    write(dir, "languages.json", kValidA);
    load_languages_at_startup(t, dir.path(), dir.path());
    EXPECT_EQ(t.tr("k"), "from exe dir");
}

// ---------------------------------------------------------------- lookups

TEST(TranslatorLookup, MissingTextGivesBackTheVeryKey) {
    // tr returns a string_view. When a text is missing it points at the caller's own key bytes,
    // which the data() comparisons check.
    Translator t;
    const char* key = "btn_connect";
    // No translations at all.
    EXPECT_EQ(t.tr(key).data(), key);

    t.translations["en"]["btn_connect"] = "Connect";
    // The active language ("fr") has no table.
    EXPECT_EQ(t.tr(key).data(), key);

    // A table exists for "fr" but lacks this key, which is the third way a lookup can miss.
    t.translations["fr"]["lbl_mode"] = "Mode";
    // A table without that key.
    const std::string_view got = t.tr(key);
    EXPECT_EQ(got.data(), key);
    EXPECT_EQ(got.size(), std::string_view(key).size());

    t.active_language = "en";
    EXPECT_EQ(t.tr(key), "Connect");
    const std::string_view stored = t.translations["en"]["btn_connect"];
    // A found text is a view into the stored string. It stays valid only while that map entry is
    // left alone.
    EXPECT_EQ(t.tr(key).data(), stored.data()) << "the stored text is borrowed, not copied";
    // The stored std::string keeps its terminating null, so the view's data can go straight to
    // ImGui.
    EXPECT_EQ(t.tr(key).data()[t.tr(key).size()], '\0') << "ImGui takes the text as a C string";

    // Keys are looked up by their exact bytes: a view into a longer buffer works.
    const std::string longer = "btn_connect_extra";
    // substr(0, 11) yields "btn_connect" with no null after it, so the lookup must use the view's
    // size rather than scan for a terminator.
    EXPECT_EQ(t.tr(std::string_view(longer).substr(0, 11)), "Connect");
    // An empty key finds nothing and comes back as the empty view.
    EXPECT_EQ(t.tr(""), "");
}

// The default "fr" picks the French text first. After a switch to "de" the next lookup reads the
// German table, and an unknown language falls back to the key.
TEST(TranslatorLookup, ActiveLanguageSwitchesFromTheNextLookup) {
    Translator t;
    t.translations["fr"]["tab_bands"] = "Bandes";
    t.translations["de"]["tab_bands"] = "Bänder";
    EXPECT_EQ(t.tr("tab_bands"), "Bandes");
    t.active_language = "de";
    EXPECT_EQ(t.tr("tab_bands"), "Bänder");
    t.active_language = "xx";
    EXPECT_EQ(t.tr("tab_bands"), "tab_bands");
}

}  // namespace
}  // namespace velmora
