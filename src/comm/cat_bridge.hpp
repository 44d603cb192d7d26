// CatBridge: the radio as other station software sees it while Velmora holds
// the real port. It answers CI-V on a second (virtual) serial port as the
// selected radio would, from a cache fed by the link's event mirror and by
// its own acknowledged sets, and turns the set commands it can carry out
// into RadioCommands on the link's own queue. Nothing is relayed byte for
// byte to the radio.
//
// Contract with the other program:
//  - Only frames addressed to the radio's address from controller 0xE0, six
//    bytes or more, are answered; every other frame is dropped unanswered.
//  - Answers go to 0xE0 from the radio's address, at once: nothing waits
//    for the radio.
//  - A read is answered with data in the radio's own format, from what the
//    radio last reported or what the bridge itself last set. An item that
//    neither has said since the connection is refused (FA): the bridge never
//    makes a value up.
//  - A set is acknowledged FB only once its RadioCommand(s) are queued on the
//    link, and a read right after it returns the new value. For a while
//    (kSetHold) the radio's reports of that item are not taken: a poll
//    answered before the command reached the radio still carries the old
//    value. After that the radio's reports win again.
//  - The cache is kept per VFO. The link reports the selected VFO only; the
//    other VFO is known from the commands the link carried out (Velmora's
//    state push at connection sets both), the bridge's own sets, exchanges
//    and copies, and from the time it was selected. 25 01 / 26 01 read it (FA while unknown);
//    setting it goes to the radio as 25 01 / 26 01 where the model has them,
//    and selects it, sets it and selects back on the IC-7100.
//  - Anything the bridge does not carry out, a set it refuses (bad frame,
//    unknown code, frequency outside the model's range) and every request
//    after the link has ended is answered FA.
//  - No echo. The echo of a request is an artefact of the radio's CI-V bus
//    (and of its USB port with "CI-V USB Echo Back" on); a virtual port has
//    no bus. Station software copes with both: Hamlib's Icom backend, for
//    one, sends a frequency read at open and takes a direct answer as
//    "echo off".
//  - What waits in the port when the bridge opens it was written to nobody
//    and is discarded.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "util/channel.hpp"
#include "comm/civ.hpp"
#include "comm/commands.hpp"
#include "comm/bridge_inputs.hpp"
#include "comm/messages.hpp"
#include "base/radio_types.hpp"
#include "platform/platform.hpp"

namespace velmora {

namespace bridge_timing {
using std::chrono::milliseconds;
// How long a value the bridge set itself outweighs the radio's polled
// reports: until the link has carried the command out (it may wait behind
// others on the link's queue: a state push is 30 commands 20 ms apart), and
// kSettle after that, while polls written before it are still answered.
// kSetHold bounds the wait should the command never come back.
inline constexpr milliseconds kSetHold{5000};
inline constexpr milliseconds kSettle{300};
// Between two tries to open the proxy port again after a read error.
inline constexpr milliseconds kReopenInterval{500};
// The stop flag has no wake-up of its own. While the link runs, its end
// wakes the bridge (the mirror's last sender goes), and the link ends on
// the same flag; the bridge looks at the flag itself this often as well.
inline constexpr milliseconds kStopLook{250};
// Once the link has gone, the flag is all that is left to wait for, and the
// disconnect that sets it follows within a frame: the port must be free
// again before that disconnect's grace is over, for the next connection.
inline constexpr milliseconds kStopLookLinkGone{20};
// Without a wake-up descriptor (the system refused one) the mirror's news is
// only noticed by looking: the waits are cut to this.
inline constexpr milliseconds kWaitWithoutWakeUp{10};
}  // namespace bridge_timing

// The console line of a read error on the proxy port: prefix, the system's
// detail, then the suffix.
inline constexpr const char* kProxyReadErrorPrefix = "Erreur de lecture du port proxy virtuel: ";
inline constexpr const char* kProxyReopening = " ; réouverture du port";

// Commands the bridge answers beyond those Velmora itself sends to the radio.
namespace civ_bridge {
inline constexpr uint8_t kReadId = 0x19;         // 19 00: the radio's address
inline constexpr uint8_t kReadIdSub = 0x00;
inline constexpr uint8_t kVfoFrequency = 0x25;   // 25 <vfo> [5-byte frequency]
inline constexpr uint8_t kVfoMode = 0x26;        // 26 <vfo> [mode [data [filter]]]
inline constexpr uint8_t kSelectedVfo = 0x00;
inline constexpr uint8_t kUnselectedVfo = 0x01;
}  // namespace civ_bridge

// Every item the bridge reports beside frequency, mode and VFO selection,
// in one table (cat_bridge.cpp); the cache keeps one optional value per entry.
inline constexpr size_t kBridgeItemCount = 25;

using BridgeTime = std::chrono::steady_clock::time_point;

// A value as the bridge knows it: empty until reported or set; a set holds
// off the radio's reports until `held_until`.
template <class T>
struct Known {
    std::optional<T> value;
    BridgeTime held_until{};

    // A report that the radio sent on its own is news whatever was set.
    void report(const T& v, BridgeTime now, bool unsolicited = false) {
        if (unsolicited || now >= held_until) value = v;
    }
    void set(const T& v, BridgeTime now, std::chrono::milliseconds hold_for = bridge_timing::kSetHold) {
        value = v;
        held_until = now + hold_for;
    }
    void hold(BridgeTime now, std::chrono::milliseconds hold_for = bridge_timing::kSetHold) {
        held_until = now + hold_for;
    }
};

struct ModeState {
    Mode mode = Mode::Usb;
    uint8_t filter = 1;
    bool data = false;

    friend bool operator==(const ModeState&, const ModeState&) = default;
};

struct VfoCache {
    Known<uint64_t> frequency;
    Known<ModeState> mode;
};

// What the bridge tells the other program.
struct BridgeCache {
    std::array<VfoCache, 2> vfo;  // VFO A, VFO B
    Known<Vfo> selected;
    // The selected VFO's reports while the selection itself is unknown.
    VfoCache unplaced;
    std::array<Known<uint8_t>, kBridgeItemCount> items{};

    VfoCache& current() { return selected.value ? vfo[static_cast<size_t>(*selected.value)] : unplaced; }
    const VfoCache& current() const {
        return selected.value ? vfo[static_cast<size_t>(*selected.value)] : unplaced;
    }
    // The VFO not selected; nothing while the selection is unknown.
    VfoCache* other() { return selected.value ? &vfo[1 - static_cast<size_t>(*selected.value)] : nullptr; }
};

// The protocol side of the bridge: no port, no thread, no clock.
class CatBridge {
public:
    using Clock = std::function<BridgeTime()>;
    CatBridge(RadioModel model, Sender<RadioCommand> commands, Clock clock = {});

    // Folds one event of the mirror into the cache. A LinkError means the
    // link has ended.
    void apply(const RadioEvent& event);
    // A command the link has carried out, whoever queued it. The bridge's
    // own commands come back here too, in the order it queued them.
    void carried_out(const RadioCommand& command);
    // The link thread is gone: from now on every request is refused.
    void link_ended() { link_alive_ = false; }
    bool link_alive() const { return link_alive_; }

    // The answer to one frame cut from the proxy port (FE FE .. FD), or
    // nothing when the frame is not for the bridge.
    std::optional<std::vector<uint8_t>> answer(std::span<const uint8_t> frame);

    const BridgeCache& cache() const { return cache_; }
    uint8_t address() const { return address_; }

private:
    std::vector<uint8_t> reply(std::span<const uint8_t> payload) const;
    std::vector<uint8_t> ok() const;
    std::vector<uint8_t> ng() const;
    bool queue(std::initializer_list<RadioCommand> commands);
    bool queue(const std::vector<RadioCommand>& commands);
    // Queues the commands that set the unselected VFO (commands.hpp).
    bool queue_for_other_vfo(const std::vector<RadioCommand>& commands, BridgeTime now);
    void hold_vfos(BridgeTime now, std::chrono::milliseconds hold_for = bridge_timing::kSetHold);
    // What `command` tells about the radio, as a set of the cache.
    void take(const RadioCommand& command, BridgeTime now);

    std::vector<uint8_t> frequency_request(uint8_t cmd, std::optional<uint8_t> vfo, std::span<const uint8_t> data);
    std::vector<uint8_t> mode_request(uint8_t cmd, std::span<const uint8_t> data);
    std::vector<uint8_t> vfo_mode_request(std::span<const uint8_t> data);
    std::vector<uint8_t> data_mode_request(std::span<const uint8_t> data);
    std::vector<uint8_t> vfo_request(std::span<const uint8_t> data);
    std::optional<std::vector<uint8_t>> item_request(std::span<const uint8_t> payload);

    RadioModel model_;
    uint8_t address_;
    Sender<RadioCommand> commands_;
    Clock clock_;
    BridgeCache cache_;
    std::deque<RadioCommand> own_;  // queued by the bridge, not yet carried out
    bool link_alive_ = true;
};

// The bridge thread's work on its open port. Public so that tests can drive
// it on a fake port or a pty.
//
// Each pass blocks once, until the first of: bytes on the proxy port, news
// on the mirror (its every send, and its last sender going, signal the
// pass's wake-up), the next try to open a failed port again, or the next
// look at the stop flag. The thread thus wakes for work only: an idle
// virtual port costs it a few wake-ups a second.
class CatBridgeSession {
public:
    // Discards what waits in the port.
    explicit CatBridgeSession(BridgeInputs inputs);
    CatBridgeSession(const CatBridgeSession&) = delete;  // the mirror's hook points at wake_
    CatBridgeSession& operator=(const CatBridgeSession&) = delete;

    // One wait, then the mirror's news (in the order the link saw it, so
    // that a request is answered from everything reported before it), then
    // the answers to the complete frames read. False when the bridge ends:
    // on the stop flag. A read error is said once on the console; the port
    // is closed and opened again (at once, then every kReopenInterval until
    // it opens), and the bridge goes on. Without an opener, a read error
    // ends the bridge.
    bool pass();
    void run() { while (pass()) {} }

    const CatBridge& bridge() const { return bridge_; }
    // How many times the session has blocked waiting and come back: the
    // thread's wake-ups.
    uint64_t waits() const { return waits_; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    void take_news();
    void answer_frames();
    void port_failed(const platform::SerialError& error, TimePoint now);
    // False when the bridge must end: no port and no way to open it.
    bool reopen_port(TimePoint now);
    std::chrono::microseconds until_next_deadline(TimePoint now) const;

    std::unique_ptr<platform::SerialPort> port_;
    ProxyOpener reopen_;
    std::optional<TimePoint> next_reopen_;
    std::optional<TimePoint> reopened_at_;  // the port was opened again then
    // Signalled by the mirror; declared before mirror_, whose hook signals
    // it, so that it outlives the hook.
    platform::WakeFd wake_;
    Receiver<LinkNews> mirror_;
    std::shared_ptr<std::atomic<bool>> stop_;
    CatBridge bridge_;
    std::array<uint8_t, civ::kReadChunk> scratch_{};
    civ::FrameReassembler frames_;
    uint64_t waits_ = 0;
};

// The link's bridge starter: raises the new thread's priority (reported on
// the console like the link thread's; no core pinning) and runs a session
// until the stop flag or a read error. The thread is detached.
void start_cat_bridge(BridgeInputs inputs);

}  // namespace velmora
