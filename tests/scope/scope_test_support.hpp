// Helpers of the scope tests: sweeps and file bytes (the private directory
// per test is the shared TempDir).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/radio_types.hpp"
#include "support/temp_dir.hpp"

namespace velmora::testing {

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A sweep of `points` amplitudes all equal to `amplitude`.
inline ScopeFrame flat_sweep(size_t points, uint8_t amplitude) { return ScopeFrame(points, amplitude); }

// A sweep whose point i is (seed + i) % 161: every row differs from its
// neighbours and every point from the next.
inline ScopeFrame ramp_sweep(size_t points, unsigned seed) {
    ScopeFrame s(points);
    for (size_t i = 0; i < points; ++i) s[i] = static_cast<uint8_t>((seed + i) % 161);
    return s;
}

}  // namespace velmora::testing
