// Translation lookup. Texts come from languages.json; a key without a text
// in the active language shows as the key itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/result.hpp"

namespace velmora {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextTable = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

class Translator {
public:
    std::string active_language = "fr";
    std::unordered_map<std::string, TextTable, StringHash, std::equal_to<>> translations;

    // The text of `key` in the active language, or `key` itself. Never allocates.
    std::string_view tr(std::string_view key) const;
};

// Replaces the translator's language and texts with the file's on success;
// leaves it unchanged on error ("Erreur d'ouverture : ...", "Erreur de lecture : ...",
// "Erreur de désérialisation JSON : ...").
Status load_languages(Translator& translator, const std::filesystem::path& path);

// Start-up loading: the executable's directory first, then the working directory.
// Errors are ignored.
void load_languages_at_startup(Translator& translator, const std::filesystem::path& exe_dir,
                               const std::filesystem::path& work_dir);

}  // namespace velmora
