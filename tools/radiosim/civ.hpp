// The simulator's own view of the CI-V wire: byte values, number encodings
// and the frame cutter. Written from the radio's side of the bus and kept
// apart from the program's encoders on purpose, so that one wrong byte in
// either cannot pass unseen on both sides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::radiosim {

using Bytes = std::vector<uint8_t>;

namespace civ {

inline constexpr uint8_t kPreamble = 0xFE;
inline constexpr uint8_t kEndOfMessage = 0xFD;
inline constexpr uint8_t kOk = 0xFB;          // FB: the radio performed the request
inline constexpr uint8_t kNg = 0xFA;          // FA: not supported, or malformed
inline constexpr uint8_t kBroadcast = 0x00;   // destination of transceive frames
inline constexpr uint8_t kDefaultController = 0xE0;

// Commands, as the radio knows them.
namespace cmd {
inline constexpr uint8_t kTransceiveFreq = 0x00;
inline constexpr uint8_t kTransceiveMode = 0x01;
inline constexpr uint8_t kReadFreq = 0x03;
inline constexpr uint8_t kReadMode = 0x04;
inline constexpr uint8_t kSetFreq = 0x05;
inline constexpr uint8_t kSetMode = 0x06;
inline constexpr uint8_t kVfo = 0x07;
inline constexpr uint8_t kSplit = 0x0F;
inline constexpr uint8_t kAttenuator = 0x11;
inline constexpr uint8_t kLevel = 0x14;
inline constexpr uint8_t kMeter = 0x15;
inline constexpr uint8_t kSwitch = 0x16;
inline constexpr uint8_t kPower = 0x18;
inline constexpr uint8_t kReadId = 0x19;
inline constexpr uint8_t kExtended = 0x1A;
inline constexpr uint8_t kTxControl = 0x1C;
inline constexpr uint8_t kVfoFreq = 0x25;
inline constexpr uint8_t kVfoMode = 0x26;
inline constexpr uint8_t kScope = 0x27;
}  // namespace cmd

namespace vfo {
inline constexpr uint8_t kA = 0x00;
inline constexpr uint8_t kB = 0x01;
inline constexpr uint8_t kEqualize = 0xA0;
inline constexpr uint8_t kExchange = 0xB0;
}  // namespace vfo

namespace meter {
inline constexpr uint8_t kSquelchStatus = 0x01;
inline constexpr uint8_t kSMeter = 0x02;
inline constexpr uint8_t kPower = 0x11;
inline constexpr uint8_t kSwr = 0x12;
inline constexpr uint8_t kAlc = 0x13;
inline constexpr uint8_t kComp = 0x14;
inline constexpr uint8_t kVd = 0x15;
inline constexpr uint8_t kId = 0x16;
}  // namespace meter

namespace sw {
inline constexpr uint8_t kPreamp = 0x02;
inline constexpr uint8_t kAgc = 0x12;
inline constexpr uint8_t kNoiseBlanker = 0x22;
inline constexpr uint8_t kNoiseReduction = 0x40;
}  // namespace sw

namespace ext {
inline constexpr uint8_t kFilterWidth = 0x03;  // 1A 03 [width index, BCD]
inline constexpr uint8_t kMenu = 0x05;      // 1A 05 <2-byte item> [value]
inline constexpr uint8_t kDataMode = 0x06;  // 1A 06 <data> <filter>
}  // namespace ext

namespace tx {
inline constexpr uint8_t kPtt = 0x00;
inline constexpr uint8_t kTuner = 0x01;
inline constexpr uint8_t kTunerTuning = 0x02;
}  // namespace tx

namespace scope {
inline constexpr uint8_t kWaveform = 0x00;
inline constexpr uint8_t kDisplay = 0x10;
inline constexpr uint8_t kOutput = 0x11;
inline constexpr uint8_t kMode = 0x14;
inline constexpr uint8_t kSpan = 0x15;
inline constexpr uint8_t kModeCentre = 0x00;
inline constexpr uint8_t kModeFixed = 0x01;
inline constexpr uint8_t kModeScrollCentre = 0x02;
inline constexpr uint8_t kModeScrollFixed = 0x03;
}  // namespace scope

inline constexpr uint8_t kPowerOff = 0x00;
inline constexpr uint8_t kPowerOn = 0x01;
inline constexpr uint8_t kAttenuatorOn = 0x20;  // 20 dB, the only step of the HF sets

}  // namespace civ

// ---------------------------------------------------------------- numbers

// Frequency: ten decimal digits in five bytes, least significant byte
// first, high nibble the more significant digit (14.074 MHz = 00 40 07 14 00).
// Nothing if a nibble is not a decimal digit.
std::optional<uint64_t> decode_frequency(std::span<const uint8_t> five);
// Hz to the five bytes; values above 9 999 999 999 keep their low ten digits.
std::array<uint8_t, 5> encode_frequency(uint64_t hz);

// Level: four digits in two bytes, most significant byte first (128 = 01 28).
// Nothing if a nibble is not a decimal digit.
std::optional<unsigned> decode_level(std::span<const uint8_t> two);
// 0..9999 to the two bytes.
std::array<uint8_t, 2> encode_level(unsigned value);

// One byte holding two BCD digits (00..99); nothing if not BCD.
std::optional<unsigned> decode_bcd_byte(uint8_t b);
uint8_t encode_bcd_byte(unsigned value);  // 0..99

// ---------------------------------------------------------------- frames

// FE FE to from payload... FD.
Bytes make_frame(uint8_t to, uint8_t from, std::span<const uint8_t> payload);

// A frame as it came off the wire: exactly two FE at the front, FD at the end.
struct RxFrame {
    Bytes bytes;
    // FE bytes that ran before the frame's own FE FE: the wake-up preamble
    // a controller sends ahead of the power-on command.
    size_t extra_preamble = 0;
};

// Cuts frames out of the byte stream the controller writes. A frame starts
// at the last two FE of a run of FE and ends at the first FD after it; bytes
// outside frames are dropped. The buffer is bounded: a frame that has not
// ended after kMaxPending bytes is thrown away, keeping the tail of the FE
// run so that a long wake-up preamble still counts.
class FrameReader {
public:
    static constexpr size_t kMaxPending = 4096;

    void feed(std::span<const uint8_t> bytes);
    std::optional<RxFrame> next();
    void clear();
    size_t pending() const { return buf_.size(); }

private:
    Bytes buf_;
};

// The fields of a received frame, for the command handlers.
struct FrameView {
    uint8_t to = 0;
    uint8_t from = 0;
    uint8_t command = 0;
    std::span<const uint8_t> body;  // bytes after the command, before FD
};

// Nothing if the frame is too short to hold a command (FE FE to from cmd FD).
std::optional<FrameView> view_frame(std::span<const uint8_t> frame);

}  // namespace velmora::radiosim
