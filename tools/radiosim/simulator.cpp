/*
 * Puts a `RadioEngine` behind a pseudo-terminal whose slave is published through a symlink, and
 * runs one I/O thread that reads CI-V frames, hands them to the engine and writes the replies at
 * line speed. All mutable state sits under `mu_`; the I/O thread drops the lock only while it
 * waits in `ppoll`, and every other public method takes the lock and writes to the wake pipe so
 * the thread recomputes its deadlines. Output goes through two queues: replies, echoes and
 * broadcasts in `urgent_` always go out ahead of sweep frames in `scope_`. Power-off, reboot and
 * unplug make the port vanish and come back through the `vanish_at_` and `return_at_` deadlines
 * that `run` checks.
 */
#include "radiosim/simulator.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "radiosim/control.hpp"

namespace velmora::radiosim {

namespace {

// Only the urgent queue is capped; the oldest frame is dropped when it is full. The scope queue
// needs no cap because a new sweep is built only once it is empty.
constexpr size_t kMaxUrgentFrames = 4096;  // a controller that never reads
constexpr auto kVanishDelay = std::chrono::milliseconds(200);  // lets the last FB out first
constexpr auto kPeerGonePoll = std::chrono::milliseconds(20);
constexpr auto kIdlePoll = std::chrono::milliseconds(100);
// A frame dequeued less than this long after the line became free is timed from the line's own
// end, not from the thread's late wake-up.
constexpr auto kBackToBack = std::chrono::milliseconds(2);

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Rates outside this table map to B0, and the caller then leaves the pty's speed alone; pacing
// still uses the configured baud through `line_time`.
speed_t termios_speed(uint32_t baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B0;
    }
}

// An unknown name falls back to the first spec so the engine can still be built; `start()` then
// refuses the name.
const ModelSpec& model_or_first(const std::string& name) {
    const auto idx = find_model(name);
    return kModelSpecs[idx ? *idx : 0];
}

}  // namespace

Clock::duration line_time(size_t bytes, uint32_t baud) {
    if (baud == 0) return Clock::duration::zero();
    // Ten bits a byte, multiplied out in 64 bits before dividing. Example: 60 bytes at 115200
    // gives 600,000,000,000 / 115200 = 5,208,333 ns, about 5.2 ms.
    const auto ns = static_cast<int64_t>(bytes) * 10 * 1'000'000'000LL / baud;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

// About one FE per 2000 baud, rounded up, never fewer than 4. Examples: 115200 gives 117199 / 2000
// = 58; 9600 gives 5; 1200 gives 1, raised to 4.
size_t default_wake_preamble(uint32_t baud) { return std::max<size_t>(4, (baud + 1999) / 2000); }

RadioSimulator::RadioSimulator(SimConfig config)
    : config_(std::move(config)),
      model_(model_or_first(config_.model)),
      epoch_(Clock::now()),
      engine_(model_, config_.seed, epoch_),
      echo_(config_.echo) {
    // Zero means "not set": the preamble is chosen from the baud rate.
    if (config_.min_wake_preamble == 0) config_.min_wake_preamble = default_wake_preamble(config_.baud);
    engine_.set_steady_meters(config_.steady_meters);
}

RadioSimulator::~RadioSimulator() { stop(); }

Status RadioSimulator::start() {
    if (!find_model(config_.model)) return Status::fail("unknown model " + config_.model);
    if (config_.link_path.empty()) return Status::fail("no link path");
    if (config_.baud == 0) return Status::fail("baud rate must be above 0");
    struct stat st {};
    // The link must be absent or already a symlink, because `open_port_locked` renames a new link
    // over this path.
    if (lstat(config_.link_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return Status::fail(config_.link_path + " exists and is not a symlink");

    std::lock_guard lock(mu_);
    // A second start while running does nothing and reports success.
    if (running_) return Status::ok();
    // Releases whatever was acquired so far and passes the failure through, so a failed start
    // leaves no pipe, port, log or socket behind.
    auto undo = [this](Status why) {
        control_.reset();
        close_port_locked();
        if (log_out_.is_open()) log_out_.close();
        for (int& fd : wake_fds_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        return why;
    };
    // Both ends are non-blocking, so `wake()` never stalls a caller and the drain loop in `run`
    // stops when the pipe is empty.
    if (pipe2(wake_fds_, O_NONBLOCK | O_CLOEXEC) != 0) return undo(Status::fail(errno_text("pipe")));
    if (auto s = open_port_locked(); !s) return undo(s);
    if (config_.log_file) {
        log_out_.open(config_.link_path + ".log", std::ios::out | std::ios::trunc);
        if (!log_out_) return undo(Status::fail("cannot write " + config_.link_path + ".log"));
    }
    if (config_.control_socket) {
        control_ = std::make_unique<ControlServer>(*this);
        if (auto s = control_->start(config_.link_path + ".ctl"); !s) return undo(s);
    }
    // `running_` is set under the lock before the thread exists, so `run` sees it true on its
    // first check.
    running_ = true;
    io_ = std::thread([this] { run(); });
    return Status::ok();
}

void RadioSimulator::stop() {
    // The control server is stopped without holding `mu_`, since its handlers call methods that
    // lock it.
    if (control_) control_->stop();  // first: it calls into us
    {
        std::lock_guard lock(mu_);
        // Nothing was started, or it was already stopped: the rest is skipped.
        if (!running_ && !io_.joinable()) return;
        running_ = false;
    }
    // The byte on the wake pipe makes `ppoll` return, so the thread sees `running_` false without
    // waiting out its timeout.
    wake();
    if (io_.joinable()) io_.join();
    std::lock_guard lock(mu_);
    close_port_locked();
    control_.reset();
    for (int& fd : wake_fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (log_out_.is_open()) log_out_.close();
}

void RadioSimulator::wake() const {
    if (wake_fds_[1] >= 0) {
        const char c = 1;
        // A failed write is ignored: if the pipe is full, a byte is already waiting to wake the
        // thread.
        [[maybe_unused]] auto n = ::write(wake_fds_[1], &c, 1);
    }
}

// ---------------------------------------------------------------- the port

Status RadioSimulator::open_port_locked() {
    // The master is non-blocking so reads and writes in `run` and `pump_locked` never block while
    // the lock is held.
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Status::fail(errno_text("posix_openpt"));
    char name[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        const auto s = Status::fail(errno_text("pty"));
        ::close(fd);
        return s;
    }
    // Raw both ways: binary CI-V must pass untouched and must not be echoed
    // by the line discipline (the radio does its own echo).
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        // An unsupported rate keeps the pty's current speed, while the raw settings still apply.
        if (const speed_t sp = termios_speed(config_.baud); sp != B0) cfsetspeed(&tio, sp);
        tcsetattr(fd, TCSANOW, &tio);
    }
    // Publish atomically: a new symlink renamed over the old one, so the
    // path never points nowhere while a client polls for it.
    const std::string tmp = config_.link_path + ".tmp." + std::to_string(getpid());
    ::unlink(tmp.c_str());
    // The temporary name carries the pid, and `rename` replaces any old link in one step.
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), config_.link_path.c_str()) != 0) {
        const auto s = Status::fail(errno_text(("link " + config_.link_path).c_str()));
        ::unlink(tmp.c_str());
        ::close(fd);
        return s;
    }
    // Per-port state starts afresh: no hang-up seen, no partial frame in the reader, and the line
    // free from now.
    master_fd_ = fd;
    pty_path_ = name;
    peer_gone_ = false;
    reader_.clear();
    line_free_at_ = Clock::now();
    return Status::ok();
}

void RadioSimulator::close_port_locked() {
    if (master_fd_ < 0) return;
    // Remove the link only while it is still ours.
    char target[128];
    // `readlink` does not terminate the string, so at most 127 bytes are read and a 0 is added
    // after them.
    const ssize_t n = ::readlink(config_.link_path.c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        // The link is removed only if it still points at this pty, so a link that now points at
        // another pty stays.
        if (pty_path_ == target) ::unlink(config_.link_path.c_str());
    }
    ::close(master_fd_);  // the other side now reads EIO / hang-up
    master_fd_ = -1;
    pty_path_.clear();
    // Queued and half-written output belongs to the closed port and is discarded with it.
    drop_output_locked();
    reader_.clear();
}

std::string RadioSimulator::pty_path() const {
    std::lock_guard lock(mu_);
    return pty_path_;
}

bool RadioSimulator::port_present() const {
    std::lock_guard lock(mu_);
    return master_fd_ >= 0;
}

// ---------------------------------------------------------------- output

bool RadioSimulator::mute_locked() const { return silent_ || !engine_.state().powered || booting_; }

void RadioSimulator::enqueue_locked(Bytes frame, bool scope) {
    // Frames queued with no port, or with the peer hung up, are simply dropped.
    if (master_fd_ < 0 || peer_gone_) return;  // nobody listens: the bytes are lost, as on USB
    auto& q = scope ? scope_ : urgent_;
    if (!scope && q.size() >= kMaxUrgentFrames) q.pop_front();
    q.push_back({std::move(frame), scope});
}

void RadioSimulator::drop_output_locked() {
    urgent_.clear();
    scope_.clear();
    inflight_.clear();
    inflight_off_ = 0;
    blocked_ = false;
}

// Frames leave whole and one at a time; each holds the line for its length
// at 10 bits a byte. Replies and echoes go before the rest of a sweep, as
// the radio interleaves them between scope divisions.
void RadioSimulator::pump_locked(Clock::time_point now) {
    while (master_fd_ >= 0) {
        if (inflight_.empty()) {
            // The previous frame still holds the line; `run` wakes again at `line_free_at_`.
            if (now < line_free_at_) return;
            auto& q = !urgent_.empty() ? urgent_ : scope_;
            if (q.empty()) return;
            inflight_ = std::move(q.front().bytes);
            q.pop_front();
            inflight_off_ = 0;
            // A frame that follows straight on keeps the line's own rhythm, so
            // the wake-up lateness of the thread does not slow the stream.
            const Clock::time_point start = now - line_free_at_ < kBackToBack ? line_free_at_ : now;
            line_free_at_ = start + line_time(inflight_.size(), config_.baud);
        }
        // The line time was already charged when the frame was dequeued, so the rest of a partial
        // write goes out without another wait.
        const ssize_t n = ::write(master_fd_, inflight_.data() + inflight_off_, inflight_.size() - inflight_off_);
        if (n < 0) {
            // Would-block sets `blocked_`, which makes `run` poll for POLLOUT and retry within 5
            // ms. Any other error discards all output.
            if (errno == EAGAIN || errno == EINTR) blocked_ = true;
            else drop_output_locked();  // EIO: nobody at the other end
            return;
        }
        blocked_ = false;
        inflight_off_ += static_cast<size_t>(n);
        if (inflight_off_ == inflight_.size()) {
            inflight_.clear();
            inflight_off_ = 0;
        }
    }
}

// ---------------------------------------------------------------- input

void RadioSimulator::on_frame_locked(RxFrame frame, Clock::time_point now) {
    // Every frame is logged, even while silent, booting or off, before anything else; the log
    // drops its oldest entry past `kLogCapacity`, and the notify wakes `wait_for_frame`.
    ReceivedFrame logged{now, frame.bytes, frame.extra_preamble};
    if (log_out_.is_open()) log_out_ << format_frame(logged) << '\n' << std::flush;
    log_.push_back(std::move(logged));
    if (log_.size() > kLogCapacity) log_.pop_front();
    frame_cv_.notify_all();

    if (silent_ || booting_) return;
    if (!engine_.state().powered) {
        // Asleep: only the wake-up preamble and 18 01 get through.
        if (engine_.is_wake_up(frame, config_.min_wake_preamble)) {
            // Byte 3 is the sender in the FE FE to from layout, so the FB goes back to whoever
            // sent the 18 01.
            const auto from = frame.bytes[3];
            const uint8_t ack[] = {civ::kOk};
            enqueue_locked(make_frame(from, engine_.address(), ack));
            // The FB gets 200 ms to leave; then the port vanishes and comes back after the boot
            // time with the radio on.
            vanish_locked(now, kVanishDelay, true);
        }
        return;
    }
    // The echo is queued before the replies, so on the line it always comes first.
    if (echo_) enqueue_locked(frame.bytes);
    Outcome out = engine_.handle(frame.bytes, now);
    for (auto& f : out.frames) enqueue_locked(std::move(f));
    // Power goes off only after the replies are queued, so the replies to the power-off command
    // still go out.
    if (out.power == PowerAction::PowerOff) engine_.power_off();
    // Scope switched off: the rest of a sweep not yet begun is not sent.
    if (!engine_.streaming()) scope_.clear();
}

// Example: a wake-up with 3 s boot time closes the port 200 ms from now and reopens it at 3.2 s.
// `booting_` is set only when power returns at the end, and while it is set frames are ignored.
void RadioSimulator::vanish_locked(Clock::time_point now, Clock::duration after, bool power_on_at_return) {
    booting_ = power_on_at_return;
    power_on_at_return_ = power_on_at_return;
    vanish_at_ = now + after;
    return_at_ = now + after + config_.boot_time;
}

// ---------------------------------------------------------------- the I/O thread

void RadioSimulator::run() {
    // The lock is held throughout, except while waiting in `ppoll`.
    std::unique_lock lock(mu_);
    std::array<uint8_t, 1024> buf{};
    while (running_) {
        auto now = Clock::now();
        // Deadlines: the line, a sweep to start, the port going or coming.
        Clock::duration timeout = kIdlePoll;
        // The timeout only shrinks: each deadline lowers it, and a deadline already past gives
        // zero.
        auto until = [&](Clock::time_point t) { timeout = std::min(timeout, std::max(t - now, Clock::duration::zero())); };
        if (!inflight_.empty() || !urgent_.empty() || !scope_.empty()) until(line_free_at_);
        // Streaming with no sweep queued: a zero timeout, so the next sweep is built at once.
        if (engine_.streaming() && scope_.empty()) until(now);
        if (vanish_at_) until(*vanish_at_);
        if (return_at_) until(*return_at_);
        if (blocked_) timeout = std::min<Clock::duration>(timeout, std::chrono::milliseconds(5));

        pollfd fds[2] = {{wake_fds_[0], POLLIN, 0}, {-1, 0, 0}};
        nfds_t nfds = 1;
        if (master_fd_ >= 0) {
            if (peer_gone_) {
                // A hung-up pty reports POLLHUP at once: look again now and then
                // instead of spinning on it.
                pollfd probe{master_fd_, POLLIN, 0};
                ::poll(&probe, 1, 0);
                // With no hang-up reported, the peer has reopened its end, so normal reading and
                // writing resume.
                if (probe.revents & POLLHUP) timeout = std::min<Clock::duration>(timeout, kPeerGonePoll);
                else peer_gone_ = false;
            }
            if (!peer_gone_) {
                fds[1] = {master_fd_, static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0};
                nfds = 2;
            }
        }
        // ppoll: the line is paced in fractions of a millisecond (a 60-byte
        // division is 5.2 ms at 115200), which poll's whole milliseconds would
        // round up into a slower stream.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
        // The timeout is split into seconds and nanoseconds for `ppoll`.
        const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        // Other threads can lock while the I/O thread waits, and their write to the wake pipe ends
        // the wait.
        lock.unlock();
        ::ppoll(fds, nfds, &ts, nullptr);
        lock.lock();
        // `stop()` may have cleared `running_` during the wait.
        if (!running_) break;
        now = Clock::now();

        if (fds[0].revents & POLLIN) {
            char drain[64];
            // The pipe is drained fully, so one wake-up does not make every later `ppoll` return
            // at once.
            while (::read(wake_fds_[0], drain, sizeof drain) > 0) {
            }
        }
        if (nfds == 2 && master_fd_ >= 0) {
            if (fds[1].revents & POLLIN) {
                for (;;) {
                    // Reads until the pty is empty or fails, then passes each complete frame to
                    // the engine in order.
                    const ssize_t n = ::read(master_fd_, buf.data(), buf.size());
                    if (n <= 0) break;
                    reader_.feed(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
                }
                while (auto f = reader_.next()) on_frame_locked(std::move(*f), now);
            } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                // The client closed its end: what the radio sends now is lost.
                peer_gone_ = true;
                drop_output_locked();
                reader_.clear();
            }
        }

        // The vanish deadline has passed: the port closes and its link is removed.
        if (vanish_at_ && now >= *vanish_at_) {
            vanish_at_.reset();
            close_port_locked();
        }
        if (return_at_ && now >= *return_at_) {
            return_at_.reset();
            // The return deadline has passed: power comes on if asked. The port reopens unless it
            // is unplugged or already open; if reopening fails, the error is printed and the port
            // stays absent.
            if (power_on_at_return_) engine_.power_on();
            booting_ = false;
            power_on_at_return_ = false;
            if (!unplugged_ && master_fd_ < 0) {
                if (auto s = open_port_locked(); !s) std::fprintf(stderr, "velmora-radiosim: %s\n", s.error().c_str());
            }
        }

        // Ends a tune whose time is up before the sweep below reads the state.
        engine_.refresh(now);
        // The next sweep is made while the last division of this one is on
        // the line, and waits in the queue for it.
        if (engine_.streaming() && !mute_locked() && scope_.empty() && master_fd_ >= 0 && !peer_gone_) {
            for (auto& f : engine_.build_sweep(now)) enqueue_locked(std::move(f), true);
            // The count rises for each sweep built and queued, not for each one fully sent.
            ++sweeps_;
        }
        pump_locked(now);
    }
}

// ---------------------------------------------------------------- front panel

Status RadioSimulator::dial(uint64_t hz) {
    std::lock_guard lock(mu_);
    auto r = engine_.dial(hz);
    if (!r) return Status::fail(r.error());
    // Broadcasts from the dial are dropped while the radio is muted; the wake lets the I/O thread
    // send any that were queued.
    if (!mute_locked())
        for (auto& f : r.value()) enqueue_locked(std::move(f));
    wake();
    return Status::ok();
}

Status RadioSimulator::set_mode(uint8_t mode, uint8_t filter) {
    std::lock_guard lock(mu_);
    auto r = engine_.set_mode_local(mode, filter);
    if (!r) return Status::fail(r.error());
    if (!mute_locked())
        for (auto& f : r.value()) enqueue_locked(std::move(f));
    wake();
    return Status::ok();
}

Status RadioSimulator::set_data(bool on, uint8_t filter) {
    std::lock_guard lock(mu_);
    // Unlike dial and mode, a data-mode change queues no frames and does not wake the thread.
    return engine_.set_data_local(on, filter);
}

void RadioSimulator::set_ptt(bool on) {
    std::lock_guard lock(mu_);
    engine_.set_ptt_local(on);
}

void RadioSimulator::set_silent(bool on) {
    std::lock_guard lock(mu_);
    silent_ = on;
    // Queued output is dropped; frames that arrive while silent are still logged but get no
    // answer.
    if (on) drop_output_locked();
    wake();
}

void RadioSimulator::set_echo(bool on) {
    std::lock_guard lock(mu_);
    echo_ = on;
}

void RadioSimulator::unplug() {
    std::lock_guard lock(mu_);
    unplugged_ = true;
    // Cancels a pending vanish; a pending return still ends booting, but the port is not reopened
    // while unplugged.
    vanish_at_.reset();
    close_port_locked();
    wake();
}

void RadioSimulator::plug() {
    std::lock_guard lock(mu_);
    unplugged_ = false;
    // During a boot wait the port is left closed; `run` reopens it when `return_at_` passes.
    if (master_fd_ < 0 && !return_at_) {
        if (auto s = open_port_locked(); !s) std::fprintf(stderr, "velmora-radiosim: %s\n", s.error().c_str());
    }
    wake();
}

void RadioSimulator::reboot() {
    std::lock_guard lock(mu_);
    engine_.power_off();
    // A zero delay closes the port on the I/O thread's next pass; it returns powered after the
    // boot time.
    vanish_locked(Clock::now(), Clock::duration::zero(), true);
    wake();
}

void RadioSimulator::power_button(bool on) {
    std::lock_guard lock(mu_);
    // The port stays open while off; `on_frame_locked` then answers only a wake-up.
    if (!on) {
        engine_.power_off();
        scope_.clear();
    } else if (!engine_.state().powered && !booting_) {
        // Acts only when off and not booting already, so a second press does not restart the boot.
        vanish_locked(Clock::now(), Clock::duration::zero(), true);
    }
    wake();
}

// ---------------------------------------------------------------- observation

RadioState RadioSimulator::state() const {
    std::lock_guard lock(mu_);
    return engine_.state();
}

std::string RadioSimulator::state_json() const {
    std::lock_guard lock(mu_);
    std::string j = engine_.state_json();
    // Relies on the engine's JSON ending in its closing brace, which is removed so the port's
    // fields join the same object.
    j.pop_back();  // the engine's closing brace: the port's fields follow
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    j += ",\"link\":" + quoted(config_.link_path);
    j += ",\"pty\":" + quoted(pty_path_);
    j += ",\"port_present\":" + std::string(master_fd_ >= 0 ? "true" : "false");
    j += ",\"booting\":" + std::string(booting_ ? "true" : "false");
    j += ",\"unplugged\":" + std::string(unplugged_ ? "true" : "false");
    j += ",\"silent\":" + std::string(silent_ ? "true" : "false");
    j += ",\"echo\":" + std::string(echo_ ? "true" : "false");
    j += ",\"baud\":" + std::to_string(config_.baud);
    // Counts frames still in the log, so `clear_received` and the capacity cap both lower it.
    j += ",\"frames_received\":" + std::to_string(log_.size());
    j += ",\"sweeps_sent\":" + std::to_string(sweeps_);
    j += "}";
    return j;
}

std::vector<ReceivedFrame> RadioSimulator::received() const {
    std::lock_guard lock(mu_);
    return {log_.begin(), log_.end()};
}

void RadioSimulator::clear_received() {
    std::lock_guard lock(mu_);
    log_.clear();
}

bool RadioSimulator::wait_for_frame(const std::function<bool(const ReceivedFrame&)>& pred,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    // Checks the whole log, including frames logged before the call; returns false if nothing
    // matches within the timeout.
    return frame_cv_.wait_for(lock, timeout, [&] { return std::any_of(log_.begin(), log_.end(), pred); });
}

uint64_t RadioSimulator::sweeps_sent() const {
    std::lock_guard lock(mu_);
    return sweeps_;
}

std::string RadioSimulator::format_frame(const ReceivedFrame& f) const {
    char head[48];
    // Seconds since start with six decimals, then any extra preamble, then each byte in hex:
    // "+12.500000 (+2 FE) FE FE ... FD".
    std::snprintf(head, sizeof head, "+%.6f", std::chrono::duration<double>(f.at - epoch_).count());
    std::string line = head;
    if (f.extra_preamble > 0) line += " (+" + std::to_string(f.extra_preamble) + " FE)";
    for (uint8_t b : f.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

}  // namespace velmora::radiosim
