// Test-side tools for the simulator's tests: hex frames, a frame splitter of
// the tests' own, a raw client on the radio's pty and a scratch directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comm/hex.hpp"
#include "support/wait_until.hpp"

namespace simtest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// "FE FE 94 E0 03 FD" -> bytes, and back: the tests' one reading of a hex
// trace, strict about its tokens.
using velmora::testing::hex;
using velmora::testing::to_hex;

// FE FE .. FD frames in a byte stream; bytes outside frames are skipped.
inline std::vector<Bytes> split_frames(const Bytes& stream, Bytes* rest = nullptr) {
    std::vector<Bytes> frames;
    size_t i = 0;
    while (i + 1 < stream.size()) {
        if (stream[i] != 0xFE || stream[i + 1] != 0xFE) {
            ++i;
            continue;
        }
        size_t j = i + 2;
        while (j < stream.size() && stream[j] != 0xFD) ++j;
        if (j == stream.size()) break;
        frames.emplace_back(stream.begin() + static_cast<long>(i), stream.begin() + static_cast<long>(j) + 1);
        i = j + 1;
    }
    if (rest) rest->assign(stream.begin() + static_cast<long>(std::min(i, stream.size())), stream.end());
    return frames;
}

// A scratch directory removed at the end of the test.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/radiosim-test-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// The controller's end: opens the link raw, as a serial library would.
class PtyClient {
public:
    explicit PtyClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios tio{};
            ::tcgetattr(fd_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~PtyClient() { close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool is_open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(const Bytes& b) { return fd_ >= 0 && ::write(fd_, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }
    bool send(std::string_view h) { return send(hex(h)); }

    // Reads until `done(frames so far)` or the timeout; returns the frames.
    // `hung_up` tells whether the other end went away meanwhile.
    std::vector<Bytes> read_until(const std::function<bool(const std::vector<Bytes>&)>& done,
                                  std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::vector<Bytes> frames;
        while (std::chrono::steady_clock::now() < end && !hung_up_) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 5);
            if (p.revents & POLLIN) {
                uint8_t buf[4096];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0) {
                    pending_.insert(pending_.end(), buf, buf + n);
                    for (auto& f : split_frames(pending_, &pending_)) frames.push_back(std::move(f));
                } else if (n == 0 || errno != EAGAIN) {
                    hung_up_ = true;
                }
            } else if (p.revents & (POLLHUP | POLLERR)) {
                hung_up_ = true;
            }
            if (done(frames)) break;
        }
        return frames;
    }
    // Frames arriving within `window`.
    std::vector<Bytes> read_for(std::chrono::milliseconds window) {
        return read_until([](const auto&) { return false; }, window);
    }
    // Reads until `count` frames arrived (or the timeout).
    std::vector<Bytes> read_frames(size_t count, std::chrono::milliseconds timeout = 2000ms) {
        return read_until([count](const auto& f) { return f.size() >= count; }, timeout);
    }
    bool hung_up() const { return hung_up_; }

private:
    int fd_ = -1;
    Bytes pending_;
    bool hung_up_ = false;
};

// Polls `cond` until it holds or the timeout passes.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 3000ms) {
    return velmora::testing::wait_until(cond, timeout);
}

}  // namespace simtest
