// Byte strings written the way CI-V traces are read: "FE FE E0 94 FB FD".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// Every whitespace-separated token is one byte in two hex digits. Anything
// else fails the test that wrote it: a token skipped in silence ("FEFE",
// "0x94", a stray "F") would make the frame one byte short and the test
// check something other than what it says.
inline std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> out;
    std::istringstream in{std::string(text)};
    std::string token;
    while (in >> token) {
        if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) ||
            !std::isxdigit(static_cast<unsigned char>(token[1]))) {
            ADD_FAILURE() << "hex(): \"" << token << "\" is not one byte in two hex digits, in \"" << text << "\"";
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return out;
}

inline std::string to_hex(std::span<const uint8_t> bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace velmora::testing
