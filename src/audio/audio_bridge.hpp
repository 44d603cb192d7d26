// The audio bridges: RxMonitorBridge carries the radio codec's receive audio
// to the PC speakers, TxAudioBridge carries the PC microphone to the radio
// codec. Each is a capture stream and a playback stream, each at its own
// device's default configuration, joined by a BridgeQueue; samples pass one
// for one, with no rate or channel conversion and no gain.
//
// Threads. The GUI thread alone starts, stops and drops bridges and polls
// their status. Each stream's callback runs on its own audio-library thread;
// the two callbacks of a bridge meet only in the queue and in the status
// counters (atomics written by the callbacks, read by status()).
//
// The queue is held near a small depth (queue_depth.hpp): the playback side
// skips what piles up, the capture side drops frames above a ceiling rather
// than wait, so the lag stays within tens of milliseconds whatever the two
// devices' clocks do, and stopping never waits on a full queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/sound_cards.hpp"
#include "util/result.hpp"

namespace velmora {

enum class BridgeKind { RxMonitor, TxAudio };

// The console texts of one bridge. Texts ending in ": " are followed by the
// library's error text.
struct BridgeTexts {
    std::string_view capture_not_found;
    std::string_view playback_not_found;
    std::string_view capture_config_error;
    std::string_view playback_config_error;
    std::string_view capture_format_unsupported;
    std::string_view playback_format_unsupported;
    std::string_view capture_open_failed;
    std::string_view playback_open_failed;
    std::string_view capture_start_failed;
    std::string_view playback_start_failed;
    std::string_view capture_stream_error;
    std::string_view playback_stream_error;
    std::string_view started;  // standard output
    std::string_view stopped;  // standard output
};
const BridgeTexts& bridge_texts(BridgeKind kind);

// The supervision's failure lines, followed by the start's error text.
inline constexpr std::string_view kRxActivationFailedPrefix = "Échec de l'activation du retour d'écoute RX : ";
inline constexpr std::string_view kTxActivationFailedPrefix = "Échec de l'activation du pont d'émission TX : ";
// The transmit bridge's failure when its capture is the radio's own audio
// (transmit_source_is_radio, sound_cards.hpp).
inline constexpr std::string_view kTxSourceIsRadioText =
    "Source micro refusée : c'est le son de la radio elle-même, qui repartirait dans son émetteur";
// The error text of a stream whose device went away while it ran (the audio
// library gives no text of its own for it).
inline constexpr std::string_view kDeviceLostText = "périphérique audio perdu";

// Where the bridges write their console lines: information on `out`,
// failures on `err`. Tests give their own streams.
struct AudioConsole {
    std::ostream* out = &std::cout;
    std::ostream* err = &std::cerr;
};

// Sample formats a stream can run in; the bridge accepts the first three.
enum class SampleFormat { S16, U16, F32, Other };

struct StreamInfo {
    int rate = 0;
    int channels = 0;
    SampleFormat format = SampleFormat::Other;
    int buffer_frames = 0;  // frames per callback, as the library granted them
};

// One bridge as the GUI sees it in a frame. The counters only grow; at any
// moment played + skipped <= captured, and once the bridge is paused
// captured == played + skipped + queued.
struct BridgeStatus {
    bool running = false;
    StreamInfo capture;
    StreamInfo playback;
    uint64_t captured = 0;  // samples appended to the queue
    uint64_t played = 0;    // samples taken from the queue and played
    uint64_t silence = 0;   // playback slots filled with silence (queue empty)
    uint64_t skipped = 0;   // samples the playback side skipped to bring the queue down
    uint64_t dropped = 0;   // samples the capture side dropped at the ceiling (never queued)
    size_t queued = 0;      // samples in the queue now
    size_t ceiling = 0;     // the queue never holds more than this
    bool capture_lost = false;   // the capture device went away while running
    bool playback_lost = false;  // the playback device went away while running
};

// A running bridge: both streams open and started.
class AudioBridge {
public:
    // Resolves both devices (an empty name or "Par défaut" is the system
    // default of the direction), reads their default configurations, opens
    // and starts the streams. The bridge's failure text on failure, with
    // nothing left open. Writes nothing to the console.
    static Result<std::unique_ptr<AudioBridge>> start(BridgeKind kind, std::string_view capture_device,
                                                      std::string_view playback_device);
    AudioBridge(const AudioBridge&) = delete;
    AudioBridge& operator=(const AudioBridge&) = delete;
    // Pauses (if not done) and closes both streams, ending their threads.
    ~AudioBridge();

    BridgeKind kind() const;
    BridgeStatus status() const;
    // Closes the queue and pauses both streams; the callbacks have returned
    // when this returns. Idempotent.
    void pause();
    // Writes the running-error line of each stream whose device went away
    // since the last call (once per stream).
    void report_stream_errors(const AudioConsole& console);

    struct Impl;

private:
    explicit AudioBridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The supervision's memory of one bridge that would not start or whose
// device went away.
struct BridgeRetry {
    // The failure last written, with the devices it was for: the same
    // failure is written once, not at every attempt. Cleared by a start.
    std::string reported;
    // No attempt before this (none pending when empty).
    std::optional<std::chrono::steady_clock::time_point> next_attempt;
};

// A bridge that should run but does not is tried again this long after the
// last attempt: a device that is missing is looked for once a second, and
// one that comes back is taken up again within a second.
inline constexpr std::chrono::seconds kBridgeRetryInterval{1};

// The two bridge slots of the application; an empty slot is a stopped
// bridge. Dropping the slots closes the bridges without console lines.
struct AudioBridges {
    std::unique_ptr<AudioBridge> rx_monitor;
    std::unique_ptr<AudioBridge> tx_bridge;
    BridgeRetry rx_retry;
    BridgeRetry tx_retry;
};

// Start a bridge into its slot from the stored device names and write the
// activation line on success; the failure text otherwise (nothing written).
// A bridge already running stays as it is. The transmit bridge is refused
// (kTxSourceIsRadioText) when its capture is the radio's own audio.
Status start_rx_monitor(AudioBridges& bridges, const AudioDeviceSettings& devices, const AudioConsole& console = {});
Status start_tx_bridge(AudioBridges& bridges, const AudioDeviceSettings& devices, const AudioConsole& console = {});
// Stop and drop a running bridge and write its deactivation line; nothing
// when the slot is empty.
void stop_rx_monitor(AudioBridges& bridges, const AudioConsole& console = {});
void stop_tx_bridge(AudioBridges& bridges, const AudioConsole& console = {});

BridgeStatus rx_monitor_status(const AudioBridges& bridges);
BridgeStatus tx_bridge_status(const AudioBridges& bridges);

// The link and radio state the supervision reads each frame.
struct BridgeConditions {
    bool connected = false;
    bool radio_alive = false;
    bool rx_audio_monitor = false;   // setting: the operator wants to hear the receiver
    bool transmitting = false;
    bool current_data_mode = false;  // DATA variant of the mode (USB-D...)
};
bool rx_monitor_should_run(const BridgeConditions& c);
// Outside a data mode the microphone never reaches the transmitter.
bool tx_bridge_should_run(const BridgeConditions& c);

// Once per frame on the GUI thread, receive monitor first, for each bridge:
//  - should not run: stop it; the next time it should, it starts at once;
//  - runs: a stream whose device went away gets its running-error line,
//    and the bridge is stopped to be started again (the device may return);
//  - should run but does not: start it, unless the last attempt was less
//    than kBridgeRetryInterval before `now`. A failure leaves the slot empty
//    and writes its line on `err` only when it differs from the last one
//    written for the same devices: a missing device gives one line, not one
//    per frame.
void supervise_audio_bridges(AudioBridges& bridges, const BridgeConditions& conditions,
                             const AudioDeviceSettings& devices, const AudioConsole& console = {},
                             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The earliest moment at which the supervision means to try a bridge again,
// if one waits: the frame cycle must come round by then.
std::optional<std::chrono::steady_clock::time_point> next_bridge_attempt(const AudioBridges& bridges);

}  // namespace velmora
