/*
 * Resolves a model from a loosely written name and turns mode codes into their names and back,
 * both through small lookup tables. `find_model` normalises the given name and every name in
 * `kModelSpecs` with `model_key`, then compares them, so spelling variants meet on one key.
 * `model_has_mode` reads a model's mode list only up to its `kEndOfModes` marker.
 */
#include "radiosim/models.hpp"

#include <cctype>
#include <string>

namespace velmora::radiosim {

namespace {

// Upper case, without '-' and a leading "IC".
std::string model_key(std::string_view name) {
    // Spaces are dropped as well as hyphens. Example: "ic-7300" becomes "IC7300", then loses its
    // prefix and ends as "7300".
    std::string k;
    for (char c : name)
        if (c != '-' && c != ' ') k.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // `rfind` from position 0 matches only a leading "IC", so an "IC" later in the name stays.
    if (k.rfind("IC", 0) == 0) k.erase(0, 2);
    return k;
}

struct ModeName {
    uint8_t code;
    std::string_view name;
};

constexpr std::array<ModeName, 11> kModeNames{{
    {kModeLsb, "LSB"}, {kModeUsb, "USB"}, {kModeAm, "AM"}, {kModeCw, "CW"}, {kModeRtty, "RTTY"}, {kModeFm, "FM"},
    {kModeWfm, "WFM"}, {kModeCwR, "CW-R"}, {kModeRttyR, "RTTY-R"}, {kModeDv, "DV"}, {kModeDd, "DD"},
}};

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Returns the index of the first spec whose key matches, so "7300", "ic7300" and "IC 7300" all
// give the IC-7300's index.
std::optional<size_t> find_model(std::string_view name) {
    const std::string key = model_key(name);
    for (size_t i = 0; i < kModelSpecs.size(); ++i)
        if (model_key(kModelSpecs[i].name) == key) return i;
    return std::nullopt;
}

bool model_has_mode(const ModelSpec& m, uint8_t mode) {
    for (uint8_t code : m.modes) {
        // Codes after the end marker are never looked at.
        if (code == kEndOfModes) break;
        if (code == mode) return true;
    }
    return false;
}

std::string_view mode_text(uint8_t mode) {
    for (const auto& m : kModeNames)
        if (m.code == mode) return m.name;
    return "?";
}

// Exact but case-insensitive, so "cw-r" gives `kModeCwR` while "CWR" gives nothing.
std::optional<uint8_t> mode_from_text(std::string_view name) {
    for (const auto& m : kModeNames)
        if (iequals(m.name, name)) return m.code;
    return std::nullopt;
}

}  // namespace velmora::radiosim
