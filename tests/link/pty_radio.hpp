// A pseudo-terminal whose far end plays a scripted radio: it cuts what the
// link writes into frames (at each FD), notes when each arrived, and answers
// through a function the test sets. Deliberately tiny and independent of
// Velmora's own CI-V code, so that one wrong byte cannot pass on both sides.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/hex.hpp"

namespace velmora::testing {

using SteadyClock = std::chrono::steady_clock;

class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        slave_path_ = ::ptsname(master_);
        // Held open so that the master never sees a hang-up between the
        // link's open and close; only close_master() pulls the cable.
        slave_keepalive_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave_keepalive_, 0);
    }
    ~Pty() {
        close_master();
        if (slave_keepalive_ >= 0) ::close(slave_keepalive_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return slave_path_; }
    int master() const { return master_; }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // The cable pulled: the far end goes away and the link's own end is the
    // only one left open.
    void pull_cable() {
        if (slave_keepalive_ >= 0) ::close(slave_keepalive_);
        slave_keepalive_ = -1;
        close_master();
    }

private:
    int master_ = -1;
    int slave_keepalive_ = -1;
    std::string slave_path_;
};

struct Heard {
    SteadyClock::time_point at;
    std::vector<uint8_t> frame;
};

class PtyRadio {
public:
    using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame)>;

    explicit PtyRadio(Pty& pty) : pty_(pty) {}
    ~PtyRadio() { stop(); }

    void set_answer(Answer a) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(a);
    }
    void start() {
        running_ = true;
        thread_ = std::thread([this] { loop(); });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Heard> heard() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    void send(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(pty_.master(), bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

private:
    void loop() {
        std::vector<uint8_t> pending;
        uint8_t buf[4096];
        while (running_) {
            pollfd pfd{pty_.master(), POLLIN, 0};
            if (::poll(&pfd, 1, 5) <= 0 || !(pfd.revents & POLLIN)) continue;
            const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
            if (n <= 0) continue;
            const auto now = SteadyClock::now();
            pending.insert(pending.end(), buf, buf + n);
            for (size_t end; (end = find_fd(pending)) != std::string::npos;) {
                std::vector<uint8_t> frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(end + 1));
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(end + 1));
                std::vector<uint8_t> reply;
                {
                    std::lock_guard lock(mutex_);
                    heard_.push_back({now, frame});
                    if (answer_) reply = answer_(frame);
                }
                send(reply);
            }
        }
    }
    static size_t find_fd(const std::vector<uint8_t>& v) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == 0xFD) return i;
        return std::string::npos;
    }

    Pty& pty_;
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Heard> heard_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

inline bool is_request(const std::vector<uint8_t>& frame, const std::string& request) {
    return to_hex(frame) == "FE FE 94 E0 " + request + " FD";
}

inline double seconds_between(SteadyClock::time_point a, SteadyClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace velmora::testing
