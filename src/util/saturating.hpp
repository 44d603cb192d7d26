// Unsigned 64-bit arithmetic that stops at the ends of the range instead of
// wrapping: tuning down by more than the frequency lands on 0 (and then on
// the model's lower limit), never on the top of the range.
#pragma once

#include <cstdint>
#include <limits>

namespace velmora {

inline constexpr uint64_t saturating_add(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

inline constexpr uint64_t saturating_sub(uint64_t a, uint64_t b) { return b > a ? 0 : a - b; }

inline constexpr uint64_t saturating_mul(uint64_t a, uint64_t b) {
    return a != 0 && b > std::numeric_limits<uint64_t>::max() / a ? std::numeric_limits<uint64_t>::max() : a * b;
}

}  // namespace velmora
