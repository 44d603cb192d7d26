// The text protocol of Hamlib's network radio ("NET rigctl", the one rigctld
// serves): line splitting, command parsing, and the answers, formed against a
// snapshot of the radio as the interface holds it. Sets are not applied here:
// they come out as a RigRequest for the interface to carry out, and their
// answer is formed once it has (finish_reply).
//
// Pure functions over plain values: no sockets, no threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dual_vfo.hpp"
#include "base/radio_types.hpp"

namespace velmora {

// Hamlib's error numbers, as the answers carry them ("RPRT -n").
namespace rig_error {
inline constexpr int kOk = 0;
inline constexpr int kInvalid = -1;         // invalid argument
inline constexpr int kNotImplemented = -4;  // unknown command
inline constexpr int kTimeout = -5;         // the interface did not apply a set in time
inline constexpr int kIo = -6;              // communication error: no radio on the link
inline constexpr int kRejected = -9;        // the radio or the interface refused it
inline constexpr int kNotAvailable = -11;   // known to Hamlib, not offered here
inline constexpr int kBusy = -14;           // no room for another client
}  // namespace rig_error

// The levels answered by l / L, and the switches by u / U.
enum class RigLevel : uint8_t {
    Af, Rf, Sql, RfPower, MicGain, Comp, Nb, Nr, MonitorGain,  // settable, 0..1
    Strength, Swr, Alc, RfPowerMeter, CompMeter,              // meters, read only
    Count
};
inline constexpr size_t kRigLevelCount = static_cast<size_t>(RigLevel::Count);

enum class RigFunc : uint8_t { Nb, Nr, Tuner, Count };
inline constexpr size_t kRigFuncCount = static_cast<size_t>(RigFunc::Count);

// What the interface knows of the radio, published by it whenever it changes.
// Levels and meters are the radio's raw 0..255 readings.
struct RigSnapshot {
    bool connected = false;  // a link is open and the radio has answered on it
    RadioModel model = RadioModel::Ic7300;
    DualVfo vfo;
    bool split = false;
    // The VFO a client named as the transmitting one when it turned split on
    // (S 1 VFOB). Clients keep to it while they select the other VFO for a
    // moment; without it, split transmits on the VFO not selected.
    std::optional<Vfo> split_tx;
    bool transmitting = false;
    std::array<uint8_t, kRigLevelCount> levels{};
    std::array<bool, kRigFuncCount> funcs{};

    friend bool operator==(const RigSnapshot&, const RigSnapshot&) = default;
};

enum class RigRequestKind : uint8_t { SetFrequency, SetMode, SelectVfo, SetPtt, SetSplit, SetLevel, SetFunc };

// The VFO split transmits on, as the client sees it.
Vfo split_tx_vfo(const RigSnapshot& rig);

// A set for the interface to apply, as the operator would. The VFO is the one
// the client meant when it asked (the selected one for F and M, the
// transmitting one for I and X, the one named for V and S).
struct RigRequest {
    RigRequestKind kind = RigRequestKind::SetFrequency;
    Vfo vfo = Vfo::A;
    uint64_t hz = 0;
    Mode mode = Mode::Usb;
    bool data = false;
    uint8_t filter = 0;  // 1..3; 0 keeps the VFO's filter
    bool on = false;
    RigLevel level = RigLevel::Af;
    uint8_t value = 0;  // a level's raw 0..255
    RigFunc func = RigFunc::Nb;

    friend bool operator==(const RigRequest&, const RigRequest&) = default;
};

// What one line asks for.
struct RigReply {
    std::string text;                   // the answer, when no request is pending
    std::optional<RigRequest> request;  // a set to apply first; then finish_reply
    bool close = false;                 // the client said goodbye: close after the answer
    // For finish_reply: the extended form's header, and its separator
    // (0 for the plain form).
    std::string header;
    char separator = 0;
};

// The answer to `line` (one line, without its end) against `rig`.
RigReply dispatch_line(std::string_view line, const RigSnapshot& rig);

// The commands of one line, each as dispatch_line takes it. A line may hold
// several, as rigctld reads them: a short command is one character followed
// by its arguments ("fm" and "f m" are f then m; "F 7074000 m" is F then m);
// a long command (\name) ends at a blank.
std::vector<std::string> split_commands(std::string_view line);

// The commands of bytes that have no line end yet but need none: short
// commands without arguments ("f", "fm"), which rigctld runs as soon as
// their character arrives. Empty when the bytes must wait for more.
std::vector<std::string> ready_commands(std::string_view partial);

// The answer to a set once the interface has applied it with `code`.
std::string finish_reply(const RigReply& reply, int code);

// The answer to a line longer than the protocol allows.
std::string overlong_line_reply();

// The refusal sent to a connection beyond the client limit.
std::string busy_reply();

// Filter passbands in Hz, as the radios set them by default: FIL1..FIL3.
uint32_t passband_of(Mode mode, uint8_t filter);
// The filter whose passband is nearest `hz`.
uint8_t filter_for_passband(Mode mode, uint32_t hz);

// Hamlib's mode names, and their reading: PKTUSB is USB with the data mode.
std::string_view hamlib_mode_name(Mode mode, bool data);
struct HamlibMode {
    Mode mode;
    bool data;
};
std::optional<HamlibMode> parse_hamlib_mode(std::string_view name);

// ---------------------------------------------------------------- lines
// Splits the bytes of one connection into lines: "\n" ends a line, a "\r"
// before it is dropped. A line that grows past kMaxLine bytes without its end
// comes out once as too long, and the rest of it, up to its end, is dropped.
class RigLineBuffer {
public:
    static constexpr size_t kMaxLine = 1024;

    struct Line {
        std::string text;
        bool too_long = false;
    };

    void append(std::string_view bytes);
    // The next complete line, if any.
    std::optional<Line> next();
    // With no complete line held: the bytes held, taken, when they are
    // short commands that need no line end (ready_commands).
    std::optional<std::string> take_ready();
    // Bytes held, waiting for their line's end.
    size_t size() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    size_t start_ = 0;
    bool discarding_ = false;
};

}  // namespace velmora
