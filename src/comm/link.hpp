// RadioLink: one connection to the radio. A worker thread alone owns the
// serial port: it sends the operator's commands (one per 20 ms at most),
// polls the radio on three timers, cuts and decodes the replies into
// RadioEvents, and declares the link lost when the radio stops answering.
//
// Between passes the thread blocks in one wait on the port and on a wake-up
// that every new command signals, until the earliest deadline: it wakes for
// work only. The GUI hears of new readings only (an unchanged one is not
// sent to it).
//
// The GUI thread meets it only through the command channel, the event
// channel, the shared stop and resync flags and the redraw callback.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "comm/bridge_inputs.hpp"
#include "util/channel.hpp"
#include "comm/civ.hpp"
#include "comm/commands.hpp"
#include "comm/messages.hpp"
#include "base/radio_types.hpp"
#include "platform/platform.hpp"
#include "util/result.hpp"

namespace velmora {

// ---------------------------------------------------------------- timing
namespace link_timing {
using std::chrono::milliseconds;
inline constexpr milliseconds kSettle{150};            // after thread start, before anything
inline constexpr milliseconds kCommandSpacing{20};     // between two commands on the wire
inline constexpr milliseconds kWatchdog{2500};         // silence that loses the link
inline constexpr milliseconds kGraceWatchdog{7000};    // the same during the power-on grace
inline constexpr milliseconds kGrace{5000};            // after SetPower on: no polls, read errors ignored
// Without a wake-up descriptor (the system refused one) a queued command is
// only noticed by looking: the waits are cut to this.
inline constexpr milliseconds kWaitWithoutWakeUp{2};

struct PollIntervals {
    milliseconds meters;
    milliseconds transmit_state;
    milliseconds slow;
};
// While the scope streams, the radio needs the bandwidth for its sweeps.
inline constexpr PollIntervals kPolls{milliseconds(120), milliseconds(200), milliseconds(300)};
inline constexpr PollIntervals kStreamingPolls{milliseconds(250), milliseconds(400), milliseconds(800)};
}  // namespace link_timing

inline constexpr const char* kRadioSilentText =
    "Liaison CAT perdue : l'émetteur ne répond plus (hors tension ou câble déconnecté)";
inline constexpr const char* kSerialLostPrefix = "Liaison série perdue : ";
inline constexpr const char* kOpenErrorPrefix = "Erreur d'ouverture: ";
inline constexpr const char* kProxyOpenErrorPrefix = "Erreur d'ouverture du port proxy virtuel: ";

// Time as the link sees it. The thread uses the steady clock and real
// sleeps; tests drive a session with simulated time.
class LinkClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~LinkClock() = default;
    virtual time_point now() = 0;
    // The pauses that belong to the protocol (settle, pauses inside commands).
    virtual void sleep_for(std::chrono::microseconds d) = 0;
    // A wait for the next deadline that a new command may end early (`wake`
    // signalled). Used when the port itself cannot be waited on.
    virtual void wait_for_wake(std::chrono::microseconds d, const platform::WakeFd* wake) {
        (void)wake;
        sleep_for(d);
    }
};
LinkClock& steady_link_clock();

// Which of the link's events are news for the GUI: a reading whose value
// differs from the last one of its kind (meters by sub-command). Sweeps and
// failures are always news: every sweep adds a waterfall row. A fresh
// filter (each connection has its own), or one just told to forget, takes
// every reading as news.
class EventChangeFilter {
public:
    bool is_news(const RadioEvent& event);
    void forget();

private:
    struct Seen {
        bool known = false;
        uint64_t value = 0;
        bool on = false;
        Mode mode = Mode::Usb;
        uint8_t filter = 0;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    static constexpr size_t kKinds = static_cast<size_t>(EventKind::LinkError) + 1;
    std::array<Seen, kKinds> kinds_{};
    std::array<Seen, 256> meters_{};  // by sub-command
};

// ---------------------------------------------------------------- one session
struct SessionConfig {
    RadioModel model = RadioModel::Ic7300;
    uint32_t baud_rate = 115200;
    std::string proxy_port_name;  // already trimmed; empty: no bridge
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> redraw;  // after every event queued for the GUI; any thread
    BridgeStarter start_bridge;    // empty: a configured proxy port is not served
    // Set by the GUI when what it shows may differ from the readings the
    // link last reported (its own change, a reading it set aside): the next
    // reading of every kind is then news again. May be null.
    std::shared_ptr<std::atomic<bool>> resync;
};

// The link thread's work on an open port, after the thread's own set-up
// (core pinning, priority). Public so that tests can run it on a scripted
// port with simulated time.
class LinkSession {
public:
    LinkSession(SessionConfig config, std::unique_ptr<platform::SerialPort> port, Receiver<RadioCommand> commands,
                Sender<RadioCommand> bridge_commands, Sender<RadioEvent> events, LinkClock& clock);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // start(), then pass() until it says stop, then finish().
    void run();

    // Settle, take the instants, start the bridge. False when the stop flag
    // is already set (finish() is then all that is left).
    bool start();
    // One pass of the main loop; false when the link has ended.
    bool pass();
    // Leaves the radio as found: the transmitter released when a release was
    // pending (or everything made safe at shutdown), then the scope's waveform
    // output off if the link had turned it on, whatever ended the link; then
    // closes the port and drops the channel ends.
    void finish();

    // How many times the session has blocked waiting (port, wake-up or
    // deadline) and come back: the thread's wake-ups.
    uint64_t waits() const { return waits_; }

    bool transmitting() const { return transmitting_; }
    bool streaming() const { return streaming_; }
    bool in_grace() const { return grace_; }

private:
    enum class End { No, Yes };
    End serve_commands(LinkClock::time_point now);
    void serve(const RadioCommand& cmd);
    void send_poll(const PollRequest& poll);
    bool stale_data_mode_report(std::span<const uint8_t> frame);
    void run_polls(LinkClock::time_point now);
    void emit(RadioEvent event);
    void write(std::span<const uint8_t> bytes, bool flush);
    void unkey_if_pending();
    void make_safe();
    void release_scope_output();
    void pace();
    std::chrono::microseconds until_next_deadline(LinkClock::time_point now) const;

    SessionConfig config_;
    uint8_t address_;
    std::unique_ptr<platform::SerialPort> port_;
    // Signalled by every command sent and by the last sender going; declared
    // before commands_, whose hook signals it, so that it outlives the hook.
    platform::WakeFd wake_;
    Receiver<RadioCommand> commands_;
    std::optional<Sender<RadioCommand>> bridge_commands_;
    Sender<RadioEvent> events_;
    std::optional<Sender<LinkNews>> mirror_;  // to the bridge
    LinkClock& clock_;

    std::array<uint8_t, civ::kReadChunk> scratch_{};
    civ::FrameReassembler frames_;
    civ::ParserState parser_;
    std::vector<PollRequest> slow_polls_;  // this model's slow table
    EventChangeFilter news_;
    uint64_t waits_ = 0;

    LinkClock::time_point last_command_{};
    LinkClock::time_point last_receive_{};
    LinkClock::time_point last_meter_poll_{};
    LinkClock::time_point last_transmit_poll_{};
    LinkClock::time_point last_slow_poll_{};
    LinkClock::time_point power_on_{};
    bool grace_ = false;
    bool transmitting_ = false;
    bool streaming_ = false;
    uint8_t remembered_filter_ = 1;
    bool data_mode_asked_ = false;         // a data-mode read is waiting for its answer
    bool data_mode_answer_stale_ = false;  // ... and a data-mode set went out after it
    size_t receive_meter_ = 0;
    size_t transmit_meter_ = 0;
    size_t slow_index_ = 0;
    bool ended_by_stop_flag_ = false;
    bool ended_by_producers_ = false;  // every command sender gone
    bool made_safe_ = false;
};

// ---------------------------------------------------------------- start
struct LinkConfig {
    std::string port_name;
    uint32_t baud_rate = 115200;
    RadioModel model = RadioModel::Ic7300;
    std::string proxy_port_name;  // white space around it is ignored
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> redraw;
    BridgeStarter start_bridge;  // empty: a configured proxy port is not served
    std::shared_ptr<std::atomic<bool>> resync;  // see SessionConfig; may be null
};

// The link thread. Dropping the handle detaches it: the thread ends by
// itself (Stop, stop flag, lost radio); join() is for tests and shutdown.
class LinkThread {
public:
    LinkThread() = default;
    explicit LinkThread(std::thread t) : thread_(std::move(t)) {}
    LinkThread(LinkThread&&) noexcept = default;
    LinkThread& operator=(LinkThread&& o) noexcept {
        if (this != &o) { release(); thread_ = std::move(o.thread_); }
        return *this;
    }
    ~LinkThread() { release(); }
    void join() { if (thread_.joinable()) thread_.join(); }
    bool joinable() const { return thread_.joinable(); }

private:
    void release() { if (thread_.joinable()) thread_.detach(); }
    std::thread thread_;
};

struct LinkHandles {
    Sender<RadioCommand> commands;
    Receiver<RadioEvent> events;
    LinkThread thread;
};

// Ends a link for good, as the program ends: Shutdown is queued and the stop
// flag set, so that the link thread puts transmit off and data mode off on
// the wire (20 ms apart, ahead of whatever is still queued) and closes the
// port. Waits until it has (its event sender is gone), at most `limit`,
// dropping the events that still arrive; false when the limit ran out.
bool shutdown_link(const Sender<RadioCommand>& commands, Receiver<RadioEvent>& events, std::atomic<bool>& stop,
                   std::chrono::milliseconds limit);

// Clears the stop flag, opens the port (raw 8N1, no flow control) and
// spawns the link thread. On failure: "Erreur d'ouverture: " + the port's
// error text, and nothing is started.
Result<LinkHandles> start_link(LinkConfig config);

}  // namespace velmora
