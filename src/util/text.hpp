// Text helpers shared by every layer: decoding bytes that came from outside
// (network answers, downloaded files) into UTF-8, trimming, and the
// percent-encoding of a query string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/utf8.hpp"

namespace velmora {

// True when every byte sequence of `bytes` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

// UTF-8 decoding in which every ill-formed sequence (its longest valid
// prefix, or a single byte) becomes U+FFFD.
inline std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.length));
        } else {
            out += "\xEF\xBF\xBD";  // one replacement for the longest valid prefix
        }
        i += step.length;
    }
    return out;
}

// ISO-8859-1: every byte is the code point of the same value, so bytes
// 0x80-0xFF take two UTF-8 bytes and nothing is ever lost.
inline std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Files from outside carry no reliable charset label: a body that is valid
// UTF-8 as a whole is taken as UTF-8, anything else as Latin-1 (where a
// stray byte above 0x7F in UTF-8 text would be rare; the reverse, Latin-1
// text that happens to be valid UTF-8, needs two accented letters in a row
// in the exact lead/continuation shape and does not occur in real names).
inline std::string decode_utf8_or_latin1(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return latin1_to_utf8(bytes);
}

// Joins texts with one allocation. GCC 12 flags chains of std::string
// operator+ with a false -Wrestrict in Release builds.
inline std::string joined(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string text;
    text.reserve(size);
    for (std::string_view p : parts) text.append(p);
    return text;
}

namespace text_detail {
// Unicode White_Space code points, as a decoded UTF-8 sequence of `s` at `i`
// (the sequence length when it is one, 0 otherwise).
constexpr size_t whitespace_at(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    const Utf8Step step = utf8_step(s, i);
    if (!step.valid || step.length == 1) return 0;
    uint32_t cp = 0;
    if (step.length == 2) cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    if (step.length == 3) cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    const bool white = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
                       cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    return white ? step.length : 0;
}
}  // namespace text_detail

// `s` without leading and trailing white space: ASCII blanks and the other
// Unicode White_Space characters (a no-break space from a Latin-1 file, for
// one). Ill-formed bytes are never trimmed.
constexpr std::string_view trim_whitespace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t n = text_detail::whitespace_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last sequence (at most three
        // continuation bytes), then ask whether it is white space.
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const size_t n = text_detail::whitespace_at(s, start);
        if (n == 0 || start + n != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// Query-string encoding, byte by byte: ASCII letters, digits and "-._~"
// stay, a space becomes '+', every other byte becomes %XX (upper case).
inline std::string url_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace velmora
