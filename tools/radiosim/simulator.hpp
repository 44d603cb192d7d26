// A simulated radio on a pseudo-terminal. The radio's end of the pty is
// published as a symlink at a stable path, so a program opens it like the
// serial port of a real set; the simulator answers CI-V there, echoes the
// bus, streams scope sweeps at the pace of the line, and can power off,
// reboot or vanish like the USB port of a real radio.
//
// Thread model: one I/O thread owns the pty; every public operation may be
// called from any thread and takes the simulator's lock for a short while.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radiosim/engine.hpp"
#include "util/result.hpp"

namespace velmora::radiosim {

class ControlServer;

struct SimConfig {
    std::string model = "IC-7300";
    std::string link_path;  // where the symlink to /dev/pts/N is published
    uint32_t baud = 115'200;  // paces the line; a pty has no speed of its own
    bool echo = true;         // the bus echo of every frame received
    std::chrono::milliseconds boot_time{3000};  // port absent while booting
    bool control_socket = false;  // line commands on <link>.ctl
    bool log_file = false;        // received frames also go to <link>.log
    uint64_t seed = 0x7300;       // the band: same seed, same stations
    bool steady_meters = false;   // the S-meter holds still (no noise, no fading)
    // Extra FE bytes a wake-up must carry before 18 01; 0 = from the baud
    // rate (5 ms of line, 58 bytes at 115200).
    size_t min_wake_preamble = 0;
};

struct ReceivedFrame {
    Clock::time_point at;
    Bytes bytes;                // FE FE .. FD
    size_t extra_preamble = 0;  // FE bytes before the frame's own two
};

// Time one frame of `bytes` occupies the line at `baud`, 10 bits a byte.
Clock::duration line_time(size_t bytes, uint32_t baud);

// Wake-up preamble required by default at `baud`.
size_t default_wake_preamble(uint32_t baud);

class RadioSimulator {
public:
    static constexpr size_t kLogCapacity = 20'000;  // frames kept in memory

    explicit RadioSimulator(SimConfig config);
    ~RadioSimulator();
    RadioSimulator(const RadioSimulator&) = delete;
    RadioSimulator& operator=(const RadioSimulator&) = delete;

    // Creates the pty, publishes the link and starts the I/O thread (and the
    // control socket when configured). Fails if the model is unknown, the
    // link path is taken by something that is not a symlink, or the pty
    // cannot be made.
    Status start();
    // Stops the threads, closes the pty and removes the link. Idempotent.
    void stop();

    const SimConfig& config() const { return config_; }
    const ModelSpec& model() const { return model_; }
    std::string link_path() const { return config_.link_path; }
    std::string pty_path() const;  // the current /dev/pts/N, empty while absent
    bool port_present() const;

    // ---- front panel and bench (any thread)
    Status dial(uint64_t hz);                     // main dial; transceive broadcast
    Status set_mode(uint8_t mode, uint8_t filter);  // mode key; transceive broadcast
    Status set_data(bool on, uint8_t filter);
    void set_ptt(bool on);
    void set_silent(bool on);  // answer nothing at all, port stays
    void set_echo(bool on);
    void unplug();             // port vanishes until plug()
    void plug();
    void reboot();             // power cycle: port gone for the boot time
    void power_button(bool on);  // front-panel power: off stays, on boots

    // ---- observation
    RadioState state() const;
    std::string state_json() const;  // one JSON line
    std::vector<ReceivedFrame> received() const;
    void clear_received();
    // Waits until a received frame (already logged or arriving) satisfies
    // `pred`; false on timeout.
    bool wait_for_frame(const std::function<bool(const ReceivedFrame&)>& pred,
                        std::chrono::milliseconds timeout) const;
    uint64_t sweeps_sent() const;
    // One text line per received frame: "+12.345678 FE FE 94 E0 03 FD".
    std::string format_frame(const ReceivedFrame& f) const;

    // Runs `fn` on the engine under the lock (tests and tools).
    template <class Fn>
    auto with_engine(Fn&& fn) {
        std::lock_guard lock(mu_);
        return fn(engine_);
    }

private:
    struct PendingFrame {
        Bytes bytes;
        bool scope = false;
    };

    void run();
    Status open_port_locked();
    void close_port_locked();
    void wake() const;
    void on_frame_locked(RxFrame frame, Clock::time_point now);
    void enqueue_locked(Bytes frame, bool scope = false);
    void pump_locked(Clock::time_point now);
    void drop_output_locked();
    void vanish_locked(Clock::time_point now, Clock::duration after, bool power_on_at_return);
    bool mute_locked() const;

    SimConfig config_;
    ModelSpec model_;
    Clock::time_point epoch_;

    mutable std::mutex mu_;
    mutable std::condition_variable frame_cv_;
    RadioEngine engine_;
    bool running_ = false;
    bool silent_ = false;
    bool echo_ = true;
    bool unplugged_ = false;
    int master_fd_ = -1;
    std::string pty_path_;
    bool peer_gone_ = false;  // hang-up seen: nobody holds the radio's end
    FrameReader reader_;
    std::deque<PendingFrame> urgent_;  // echo, replies, broadcasts
    std::deque<PendingFrame> scope_;   // the sweep being sent
    Bytes inflight_;
    size_t inflight_off_ = 0;
    bool blocked_ = false;  // the pty is full: wait for room
    Clock::time_point line_free_at_{};
    // A port that goes away: at `vanish_at_` it closes, at `return_at_` it
    // comes back (and the radio is on when `power_on_at_return_`).
    std::optional<Clock::time_point> vanish_at_;
    std::optional<Clock::time_point> return_at_;
    bool power_on_at_return_ = false;
    bool booting_ = false;
    std::deque<ReceivedFrame> log_;
    std::ofstream log_out_;
    uint64_t sweeps_ = 0;

    int wake_fds_[2] = {-1, -1};
    std::thread io_;
    std::unique_ptr<ControlServer> control_;
};

}  // namespace velmora::radiosim
