/*
 * Implements the CI-V codecs and frame handling. The BCD byte helpers underpin the frequency and
 * level encodings, and make_frame wraps a payload for sending. FrameReader buffers whatever feed
 * gives it and returns one complete frame per next call, keeping unconsumed bytes between calls,
 * so callers feed and then call next until it returns nothing. view_frame splits a cut frame into
 * addresses, command and body.
 */
#include "radiosim/civ.hpp"

#include <algorithm>

namespace velmora::radiosim {

std::optional<unsigned> decode_bcd_byte(uint8_t b) {
    const unsigned hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || lo > 9) return std::nullopt;
    return hi * 10 + lo;
}

uint8_t encode_bcd_byte(unsigned value) {
    // Only the last two digits survive, so 123 becomes 0x23.
    value %= 100;
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

std::optional<uint64_t> decode_frequency(std::span<const uint8_t> five) {
    if (five.size() != 5) return std::nullopt;
    uint64_t hz = 0;
    // Reads from the last byte to the first, because the last holds the most significant digits:
    // 00 40 07 14 00 builds 0, 14, 1407, 140740 and then 14074000.
    for (size_t i = five.size(); i-- > 0;) {
        const auto pair = decode_bcd_byte(five[i]);
        if (!pair) return std::nullopt;
        hz = hz * 100 + *pair;
    }
    return hz;
}

std::array<uint8_t, 5> encode_frequency(uint64_t hz) {
    std::array<uint8_t, 5> out{};
    for (auto& b : out) {
        b = encode_bcd_byte(static_cast<unsigned>(hz % 100));
        hz /= 100;
    }
    return out;
}

std::optional<unsigned> decode_level(std::span<const uint8_t> two) {
    if (two.size() != 2) return std::nullopt;
    const auto hi = decode_bcd_byte(two[0]);
    const auto lo = decode_bcd_byte(two[1]);
    if (!hi || !lo) return std::nullopt;
    return *hi * 100 + *lo;
}

std::array<uint8_t, 2> encode_level(unsigned value) {
    // Values over 9999 saturate at 9999 instead of wrapping.
    value = std::min(value, 9999u);
    return {encode_bcd_byte(value / 100), encode_bcd_byte(value % 100)};
}

Bytes make_frame(uint8_t to, uint8_t from, std::span<const uint8_t> payload) {
    Bytes f;
    // Two preamble bytes, two addresses and the terminator make the five extra bytes.
    f.reserve(payload.size() + 5);
    f.push_back(civ::kPreamble);
    f.push_back(civ::kPreamble);
    f.push_back(to);
    f.push_back(from);
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(civ::kEndOfMessage);
    return f;
}

void FrameReader::feed(std::span<const uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }

void FrameReader::clear() { buf_.clear(); }

std::optional<RxFrame> FrameReader::next() {
    for (;;) {
        // Start of the FE run that opens the next frame.
        auto run = std::find(buf_.begin(), buf_.end(), civ::kPreamble);
        if (run == buf_.end()) {
            buf_.clear();
            return std::nullopt;
        }
        // Everything before the first FE is discarded.
        buf_.erase(buf_.begin(), run);
        size_t run_len = 0;
        while (run_len < buf_.size() && buf_[run_len] == civ::kPreamble) ++run_len;
        if (run_len == buf_.size()) {
            // Only FE so far: the frame (or a long preamble) is still coming.
            if (buf_.size() > kMaxPending) buf_.erase(buf_.begin(), buf_.end() - kMaxPending);
            return std::nullopt;
        }
        if (run_len < 2) {
            // A lone FE is not a preamble: drop it and look further.
            buf_.erase(buf_.begin());
            continue;
        }
        // The frame opens at the last two FE of the run: FE FE FE FE 94 E0 ... gives run_len 4 and
        // start 2.
        const size_t start = run_len - 2;
        auto end = std::find(buf_.begin() + static_cast<std::ptrdiff_t>(run_len), buf_.end(), civ::kEndOfMessage);
        if (end == buf_.end()) {
            if (buf_.size() > kMaxPending) {
                // No FD in sight: this frame is lost; keep looking after its preamble.
                buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(run_len));
                continue;
            }
            return std::nullopt;
        }
        RxFrame frame;
        frame.extra_preamble = start;
        // The copy includes the FD; the erase also removes the extra FE that ran ahead of the
        // frame.
        frame.bytes.assign(buf_.begin() + static_cast<std::ptrdiff_t>(start), end + 1);
        buf_.erase(buf_.begin(), end + 1);
        return frame;
    }
}

std::optional<FrameView> view_frame(std::span<const uint8_t> frame) {
    // Six bytes is the least that can hold FE FE to from cmd FD.
    if (frame.size() < 6 || frame[0] != civ::kPreamble || frame[1] != civ::kPreamble ||
        frame.back() != civ::kEndOfMessage)
        return std::nullopt;
    FrameView v;
    v.to = frame[2];
    v.from = frame[3];
    v.command = frame[4];
    // The body skips the five header bytes and the trailing FD.
    v.body = frame.subspan(5, frame.size() - 6);
    return v;
}

}  // namespace velmora::radiosim
