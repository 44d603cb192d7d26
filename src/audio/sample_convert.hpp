// Sample conversions between the devices' formats and the bridge queue's
// 32-bit floats. Both 16-bit forms divide and multiply by 32767, not 32768:
// full scale maps to exactly ±1.0 on the signed side, and a round trip
// through the queue gives back the value that came in.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora {

inline constexpr float kSample16Scale = 32767.0f;

// ---------------------------------------------------------------- capture
constexpr float capture_s16(int16_t s) { return static_cast<float>(s) / kSample16Scale; }
// 32767 is the unsigned form's centre: 0 gives -1.0, 65535 about +1.0000305.
constexpr float capture_u16(uint16_t s) { return (static_cast<float>(s) - kSample16Scale) / kSample16Scale; }
constexpr float capture_f32(float s) { return s; }

// ---------------------------------------------------------------- playback
// Clamped to the format's range, then truncated toward zero. A NaN (a float
// capture device may deliver one) plays as silence: converting it to an
// integer would be undefined.
inline int16_t playback_s16(float x) {
    if (std::isnan(x)) return 0;
    float v = x * kSample16Scale;
    if (v < -32768.0f) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    return static_cast<int16_t>(v);
}
inline uint16_t playback_u16(float x) {
    if (std::isnan(x)) return 32767;
    float v = (x + 1.0f) * kSample16Scale;
    if (v < 0.0f) v = 0.0f;
    if (v > 65535.0f) v = 65535.0f;
    return static_cast<uint16_t>(v);
}
constexpr float playback_f32(float x) { return x; }

// What an empty queue plays.
inline constexpr int16_t kSilenceS16 = 0;
inline constexpr uint16_t kSilenceU16 = 32767;
inline constexpr float kSilenceF32 = 0.0f;

}  // namespace velmora
