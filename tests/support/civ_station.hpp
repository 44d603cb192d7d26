// Station software on a virtual serial port pair: socat's two ptys, and a
// client that writes CI-V requests on one end and reads the replies, the
// way a logger or digital-mode program drives a radio. Its framing is written
// here from the protocol, independent of Velmora's own CI-V code.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/hex.hpp"
#include "platform/platform.hpp"

namespace velmora::testing {

// A virtual serial port pair, as com0com gives on Windows.
class SocatPair {
public:
    SocatPair(const std::filesystem::path& a, const std::filesystem::path& b) {
        using namespace std::chrono_literals;
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string left = "pty,raw,echo=0,link=" + a.string();
            const std::string right = "pty,raw,echo=0,link=" + b.string();
            ::execlp("socat", "socat", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!(std::filesystem::exists(a) && std::filesystem::exists(b)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ready_ = std::filesystem::exists(a) && std::filesystem::exists(b);
    }
    ~SocatPair() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);  // our own child, by its id
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A frequency as the five BCD bytes of the wire, least significant first.
inline std::string bcd_frequency(uint64_t hz) {
    std::string out;
    for (int i = 0; i < 5; ++i, hz /= 100) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", static_cast<unsigned>((hz % 100 / 10) << 4 | hz % 10));
        out += b;
    }
    return out;
}

// A CI-V controller (E0) talking to the radio at `radio_address` on `port`.
class CivStation {
public:
    CivStation(std::unique_ptr<platform::SerialPort> port, uint8_t radio_address)
        : port_(std::move(port)), address_(hex_byte(radio_address)) {}

    // "FE FE <radio> E0 <body> FD"
    std::string request(const std::string& body) const { return "FE FE " + address_ + " E0 " + body + " FD"; }
    std::string ok_reply() const { return "FE FE E0 " + address_ + " FB FD"; }

    // `bodies` written as requests: each as soon as the one before is
    // answered, or all in one write. The reply frames (3 s for each at most).
    std::vector<std::string> exchange(const std::vector<std::string>& bodies, bool one_write) {
        std::vector<std::string> replies;
        if (one_write) {
            std::vector<uint8_t> all;
            for (const auto& b : bodies) {
                const auto bytes = hex(request(b));
                all.insert(all.end(), bytes.begin(), bytes.end());
            }
            EXPECT_TRUE(port_->write_all(all).is_ok());
            read_replies(replies, bodies.size());
        } else {
            for (const auto& b : bodies) {
                EXPECT_TRUE(port_->write_all(hex(request(b))).is_ok());
                read_replies(replies, replies.size() + 1);
            }
        }
        return replies;
    }

private:
    static std::string hex_byte(uint8_t v) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", v);
        return b;
    }
    void read_replies(std::vector<std::string>& replies, size_t until) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (replies.size() < until && std::chrono::steady_clock::now() < deadline) {
            uint8_t buf[256];
            auto got = port_->read(buf, 50ms);
            if (!got.is_ok()) continue;
            pending_.insert(pending_.end(), buf, buf + got.value());
            for (auto fd = std::find(pending_.begin(), pending_.end(), 0xFD); fd != pending_.end();
                 fd = std::find(pending_.begin(), pending_.end(), 0xFD)) {
                replies.push_back(to_hex(std::span(pending_.data(), static_cast<size_t>(fd - pending_.begin()) + 1)));
                pending_.erase(pending_.begin(), fd + 1);
            }
        }
    }

    std::unique_ptr<platform::SerialPort> port_;
    std::string address_;
    std::vector<uint8_t> pending_;
};

// The cases of a VFO B set between two selections (select B, set X, select
// A back to back): X a new frequency, VFO A's or VFO B's, first with each
// line sent once the one before is answered, then all in one write.
struct VfoBCase {
    const char* name;
    bool one_write;  // the earlier set and the case's own lines each in one write
    uint64_t x;
};

inline std::vector<VfoBCase> vfo_b_cases(uint64_t a, uint64_t b, uint64_t fresh) {
    std::vector<VfoBCase> cases;
    for (const bool one_write : {false, true}) {
        cases.push_back({"a new frequency", one_write, fresh});
        cases.push_back({"VFO A's", one_write, a});
        cases.push_back({"VFO B's", one_write, b});
    }
    return cases;
}

}  // namespace velmora::testing
