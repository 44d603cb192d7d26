// UTF-8 well-formedness, one sequence at a time (overlong forms, surrogates
// and code points above U+10FFFF are ill-formed).
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora {

struct Utf8Step {
    size_t length;  // well-formed: the sequence; ill-formed: its longest well-formed prefix (at least 1)
    bool valid;
};

constexpr Utf8Step utf8_step(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = byte(i);
    if (c < 0x80) return {1, true};
    size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {1, false};
    }
    const size_t n = s.size();
    size_t good = 1;
    if (i + 1 < n && byte(i + 1) >= lo && byte(i + 1) <= hi) {
        good = 2;
        while (good < len && i + good < n && (byte(i + good) & 0xC0) == 0x80) ++good;
    }
    return {good, good == len};
}

}  // namespace velmora
