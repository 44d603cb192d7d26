// languages.json reading and translation lookup.
//
// The file is parsed through nlohmann's SAX interface rather than into a DOM:
// the DOM keeps only the last of two equal member names, and a file that names
// a language or a key twice must be refused, not silently half-applied. The
// SAX handler checks the shape as the parse goes (types, duplicates, the two
// required members) and reports the position where the fault was seen.
#include "gui/app/translator.hpp"

#include "platform/file.hpp"
#include "util/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmora {

std::string_view Translator::tr(std::string_view key) const {
    // Two hash look-ups, no allocation: both maps take a string_view key
    // (transparent hash), and the result borrows the stored text or the key.
    if (translations.empty()) return key;
    const auto table = translations.find(active_language);
    if (table == translations.end()) return key;
    const auto text = table->second.find(key);
    if (text == table->second.end()) return key;
    return text->second;
}

namespace {

// ---------------------------------------------------------------- reading

constexpr std::string_view kOpenError = "Erreur d'ouverture : ";
constexpr std::string_view kReadError = "Erreur de lecture : ";
constexpr std::string_view kJsonError = "Erreur de désérialisation JSON : ";

std::string errno_text(int err) { return std::generic_category().message(err); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(platform::open_c_file(path, "rb"));
    if (!file) return Result<std::string>::fail(std::string(kOpenError) + errno_text(errno ? errno : ENOENT));

    std::string bytes;
    char buf[16384];
    for (;;) {
        errno = 0;
        const size_t n = std::fread(buf, 1, sizeof buf, file.get());
        bytes.append(buf, n);
        if (n == sizeof buf) continue;
        if (std::ferror(file.get())) {
            // A directory opens fine and fails here with EISDIR.
            return Result<std::string>::fail(std::string(kReadError) + errno_text(errno ? errno : EIO));
        }
        break;
    }
    return bytes;
}

// Offset of the first byte that does not start or continue a well-formed
// UTF-8 sequence (overlong forms, surrogates and code points above U+10FFFF
// are ill-formed), or nothing when the whole text is valid.
std::optional<size_t> first_invalid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const Utf8Step step = utf8_step(s, i);
        if (!step.valid) return i;
        i += step.length;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- parsing

// Walks the text one byte at a time for the parser and remembers how far it
// got, so that faults found by the handler (which nlohmann gives no position)
// can be reported at the place the parser had reached.
class TrackingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    TrackingIterator(const char* p, const char** reached) : p_(p), reached_(reached) {}
    reference operator*() const { return *p_; }
    TrackingIterator& operator++() {
        ++p_;
        if (reached_ && p_ > *reached_) *reached_ = p_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

private:
    const char* p_ = nullptr;
    const char** reached_ = nullptr;
};

using json = nlohmann::json;

// Builds the Translator's content while checking the LanguageConfig shape:
// { "active_language": string, "translations": { code: { key: text } } },
// other top-level members skipped whatever they hold.
class LanguageConfigReader final : public nlohmann::json_sax<json> {
public:
    LanguageConfigReader(std::string_view text, const char** reached) : text_(text), reached_(reached) {}

    std::string active_language;
    std::unordered_map<std::string, TextTable, StringHash, std::equal_to<>> translations;
    std::string error;  // set when the handler refused the document

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a boolean"); }
    bool number_integer(number_integer_t) override { return scalar("a number"); }
    bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
    bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
    bool binary(binary_t&) override { return scalar("binary data"); }

    bool string(string_t& val) override {
        switch (where()) {
        case Level::Root:
            if (member_ == "active_language") {
                active_language = std::move(val);
                has_active_ = true;
            }
            return true;
        case Level::Table:
            current_table_->emplace(std::move(member_), std::move(val));
            return true;
        case Level::Skip:
            return true;
        case Level::None:
            return fail("expected an object at the top level, found a string");
        case Level::Translations:
            return fail("invalid type for language \"" + member_ + "\": expected an object of texts, found a string");
        }
        return true;
    }

    bool start_object(std::size_t) override {
        switch (where()) {
        case Level::None:
            stack_.push_back({Level::Root, {}});
            return true;
        case Level::Root:
            if (member_ == "active_language") return fail("invalid type for \"active_language\": expected a string, found an object");
            if (member_ == "translations") {
                has_translations_ = true;
                stack_.push_back({Level::Translations, {}});
                return true;
            }
            stack_.push_back({Level::Skip, {}});
            return true;
        case Level::Translations:
            current_table_ = &translations[member_];
            stack_.push_back({Level::Table, {}});
            return true;
        case Level::Table:
            return fail("invalid type for text \"" + member_ + "\": expected a string, found an object");
        case Level::Skip:
            stack_.push_back({Level::Skip, {}});
            return true;
        }
        return true;
    }

    bool key(string_t& val) override {
        Frame& frame = stack_.back();
        switch (frame.level) {
        case Level::Root:
            if (!frame.seen.insert(val).second) return fail("duplicate member \"" + val + "\"");
            break;
        case Level::Translations:
            if (translations.contains(val)) return fail("duplicate language \"" + val + "\"");
            break;
        case Level::Table:
            if (current_table_->contains(val)) return fail("duplicate key \"" + val + "\"");
            break;
        case Level::Skip:
        case Level::None:
            break;
        }
        member_ = std::move(val);
        return true;
    }

    bool end_object() override {
        const Level closing = stack_.back().level;
        stack_.pop_back();
        if (closing == Level::Root) {
            if (!has_active_) return fail("missing member \"active_language\"");
            if (!has_translations_) return fail("missing member \"translations\"");
        }
        return true;
    }

    bool start_array(std::size_t) override {
        switch (where()) {
        case Level::Root:
            if (member_ == "active_language") return fail("invalid type for \"active_language\": expected a string, found an array");
            if (member_ == "translations") return fail("invalid type for \"translations\": expected an object, found an array");
            [[fallthrough]];
        case Level::Skip:
            stack_.push_back({Level::Skip, {}});
            return true;
        case Level::None:
            return fail("expected an object at the top level, found an array");
        case Level::Translations:
            return fail("invalid type for language \"" + member_ + "\": expected an object of texts, found an array");
        case Level::Table:
            return fail("invalid type for text \"" + member_ + "\": expected a string, found an array");
        }
        return true;
    }

    bool end_array() override {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    enum class Level { None, Root, Translations, Table, Skip };
    struct Frame {
        Level level;
        std::unordered_set<std::string> seen;  // top-level member names only
    };

    Level where() const { return stack_.empty() ? Level::None : stack_.back().level; }

    bool scalar(const char* found) {
        switch (where()) {
        case Level::Root:
            if (member_ == "active_language")
                return fail(std::string("invalid type for \"active_language\": expected a string, found ") + found);
            if (member_ == "translations")
                return fail(std::string("invalid type for \"translations\": expected an object, found ") + found);
            return true;
        case Level::Skip:
            return true;
        case Level::None:
            return fail(std::string("expected an object at the top level, found ") + found);
        case Level::Translations:
            return fail("invalid type for language \"" + member_ + "\": expected an object of texts, found " + found);
        case Level::Table:
            return fail("invalid type for text \"" + member_ + "\": expected a string, found " + found);
        }
        return true;
    }

    bool fail(std::string cause) {
        const size_t offset = static_cast<size_t>(*reached_ - text_.data());
        size_t line = 1, column = 0;
        for (size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        error = cause + " at line " + std::to_string(line) + ", column " + std::to_string(column);
        return false;
    }

    std::string_view text_;
    const char** reached_;
    std::vector<Frame> stack_;
    std::string member_;
    TextTable* current_table_ = nullptr;
    bool has_active_ = false;
    bool has_translations_ = false;
};

}  // namespace

Status load_languages(Translator& translator, const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return Status::fail(bytes.error());
    const std::string& text = bytes.value();
    if (const auto bad = first_invalid_utf8(text)) {
        return Status::fail(std::string(kReadError) + "invalid UTF-8 data at byte " + std::to_string(*bad));
    }

    const char* reached = text.data();
    LanguageConfigReader reader(text, &reached);
    const bool ok = json::sax_parse(TrackingIterator(text.data(), &reached),
                                    TrackingIterator(text.data() + text.size(), &reached), &reader);
    if (!ok) {
        return Status::fail(std::string(kJsonError) + (reader.error.empty() ? "invalid document" : reader.error));
    }
    translator.active_language = std::move(reader.active_language);
    translator.translations = std::move(reader.translations);
    return Status::ok();
}

void load_languages_at_startup(Translator& translator, const std::filesystem::path& exe_dir,
                               const std::filesystem::path& work_dir) {
    const auto beside_exe = exe_dir / "languages.json";
    if (load_languages(translator, beside_exe)) return;
    // Started from its own directory, the second place is the same file: it
    // has just failed and would fail again.
    std::error_code ec;
    const auto in_work_dir = work_dir / "languages.json";
    if (std::filesystem::equivalent(beside_exe, in_work_dir, ec)) return;
    (void)load_languages(translator, in_work_dir);
}

}  // namespace velmora
