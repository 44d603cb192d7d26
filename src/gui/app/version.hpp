// The program's version: three numbers (also the reference of the update
// check) and the text "16.1.3" formed from them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr int kVersionMajor = 16;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionPatch = 3;

namespace version_detail {
struct Text {
    std::array<char, 40> chars{};
    size_t size = 0;
    constexpr void append_number(int n) {
        char digits[12]{};
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (count > 0) chars[size++] = digits[--count];
    }
};
constexpr Text join(int major, int minor, int patch) {
    Text t;
    t.append_number(major);
    t.chars[t.size++] = '.';
    t.append_number(minor);
    t.chars[t.size++] = '.';
    t.append_number(patch);
    return t;
}
inline constexpr Text kText = join(kVersionMajor, kVersionMinor, kVersionPatch);
}  // namespace version_detail

// The numbers joined by full stops.
inline constexpr std::string_view program_version{version_detail::kText.chars.data(), version_detail::kText.size};
static_assert(program_version == "16.1.3");

// The root window's title until the first frame replaces it.
inline std::string startup_title() { return "Velmora - V" + std::string(program_version); }

}  // namespace velmora
