// File names are UTF-8 inside the program. A std::filesystem::path built from
// a std::string, or read back with string(), uses the system's narrow
// encoding: UTF-8 on Linux, the ANSI code page on Windows, where an accented
// or Cyrillic name would be garbled or throw. These two go through char8_t,
// which is UTF-8 everywhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The same with '/' between the parts on every system (addresses, URIs).
inline std::string generic_utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velmora
