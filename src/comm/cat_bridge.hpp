// CatBridge: the radio as other station software sees it while Velmora holds
// the real port. It answers CI-V on a second (virtual) serial port as the
// selected radio would, from a cache fed by the link's event mirror, and
// turns the set commands it can carry out into RadioCommands on the link's
// own queue. Nothing is relayed byte for byte to the radio.
//
// Contract with the other program:
//  - Only frames addressed to the radio's address from controller 0xE0, six
//    bytes or more, are answered; every other frame is dropped unanswered.
//  - Answers go to 0xE0 from the radio's address, at once: nothing waits
//    for the radio.
//  - A read is answered with data in the radio's own format, from what the
//    radio last reported (frequency, mode and filter start at 14.074 MHz,
//    USB, FIL1, data off; split and transmit off; VFO A; the other items are
//    refused until the radio has reported them). Only the selected VFO is
//    known: 25 01 / 26 01 are refused, since the link never reports the
//    other VFO and exchanges or copies change it unseen.
//  - A set is acknowledged FB only once its RadioCommand(s) are queued on the
//    link. Anything the bridge does not carry out, a set it refuses (bad
//    frame, unknown code, frequency outside the model's range) and every
//    request after the link has ended is answered FA.
//  - The cache follows the radio's reports only: a set is visible in reads
//    once the link has polled the radio again.
//  - No echo. The echo of a request is an artefact of the radio's CI-V bus
//    (and of its USB port with "CI-V USB Echo Back" on); a virtual port has
//    no bus. Station software copes with both: Hamlib's Icom backend, for
//    one, sends a frequency read at open and takes a direct answer as
//    "echo off".
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "util/channel.hpp"
#include "comm/civ.hpp"
#include "comm/link.hpp"
#include "comm/messages.hpp"
#include "base/radio_types.hpp"
#include "platform/platform.hpp"

namespace velmora {

namespace bridge_timing {
using std::chrono::milliseconds;
inline constexpr milliseconds kReadTimeout = link_timing::kProxyReadTimeout;
inline constexpr milliseconds kPassSleep{10};
}  // namespace bridge_timing

// Commands the bridge answers beyond those Velmora itself sends to the radio.
namespace civ_bridge {
inline constexpr uint8_t kReadId = 0x19;         // 19 00: the radio's address
inline constexpr uint8_t kReadIdSub = 0x00;
inline constexpr uint8_t kVfoFrequency = 0x25;   // 25 <vfo> [5-byte frequency]
inline constexpr uint8_t kVfoMode = 0x26;        // 26 <vfo> [mode [data [filter]]]
inline constexpr uint8_t kSelectedVfo = 0x00;
inline constexpr uint8_t kUnselectedVfo = 0x01;
}  // namespace civ_bridge

// Every item the bridge reports beside frequency and mode, in one table
// (cat_bridge.cpp); the cache keeps one optional value per entry.
inline constexpr size_t kBridgeItemCount = 26;

// What the bridge tells the other program: the radio's last reports.
struct BridgeCache {
    static constexpr uint64_t kInitialFrequency = 14'074'000;

    uint64_t frequency = kInitialFrequency;
    std::array<uint8_t, 5> frequency_bcd = civ::encode_frequency(kInitialFrequency);
    Mode mode = Mode::Usb;
    uint8_t filter = 1;
    bool data_mode = false;
    // Value per item of the table; empty until the radio reported it.
    std::array<std::optional<uint8_t>, kBridgeItemCount> items{};
};

// The protocol side of the bridge: no port, no thread, no clock.
class CatBridge {
public:
    CatBridge(RadioModel model, Sender<RadioCommand> commands);

    // Folds one event of the mirror into the cache. A LinkError means the
    // link has ended.
    void apply(const RadioEvent& event);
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
    std::vector<uint8_t> queue(std::initializer_list<RadioCommand> commands);

    std::vector<uint8_t> frequency_request(uint8_t cmd, std::optional<uint8_t> vfo, std::span<const uint8_t> data);
    std::vector<uint8_t> mode_request(uint8_t cmd, std::span<const uint8_t> data);
    std::vector<uint8_t> vfo_mode_request(std::span<const uint8_t> data);
    std::vector<uint8_t> data_mode_request(std::span<const uint8_t> data);
    std::optional<std::vector<uint8_t>> item_request(std::span<const uint8_t> payload);

    RadioModel model_;
    uint8_t address_;
    Sender<RadioCommand> commands_;
    BridgeCache cache_;
    bool link_alive_ = true;
};

// The bridge thread's work on its open port. Public so that tests can drive
// it on a fake port or a pty.
class CatBridgeSession {
public:
    explicit CatBridgeSession(BridgeInputs inputs);

    // Applies every queued event, reads the port once (10 ms time-out),
    // answers the complete frames, sleeps 10 ms. False when the bridge ends:
    // stop flag set, or a read error other than a time-out (silently).
    bool pass();
    void run() { while (pass()) {} }

    const CatBridge& bridge() const { return bridge_; }

private:
    std::unique_ptr<platform::SerialPort> port_;
    Receiver<RadioEvent> mirror_;
    std::shared_ptr<std::atomic<bool>> stop_;
    CatBridge bridge_;
    std::array<uint8_t, civ::kReadChunk> scratch_{};
    civ::FrameReassembler frames_;
};

// The link's bridge starter: raises the new thread's priority (reported on
// the console like the link thread's; no core pinning) and runs a session
// until the stop flag or a read error. The thread is detached.
void start_cat_bridge(BridgeInputs inputs);

}  // namespace velmora
