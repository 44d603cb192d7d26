// Simulated time and a scripted serial port, so that a LinkSession can be
// driven pass by pass on the test thread with every byte and every instant
// known exactly.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "comm/hex.hpp"
#include "comm/link.hpp"

namespace velmora::testing {

// Waits jump straight to their deadline. A wait that a wake-up could end
// (a command sent from another thread, in the real link) stops at
// `wake_at` when that comes first: the instant at which the test, which
// runs between passes, gets its turn to queue commands or set the flag.
class FakeClock final : public LinkClock {
public:
    time_point now() override { return now_; }
    void sleep_for(std::chrono::microseconds d) override { now_ += d; }
    void wait_for_wake(std::chrono::microseconds d, const platform::WakeFd*) override { wait(d); }
    void advance(std::chrono::microseconds d) { now_ += d; }

    // Waits until `d` has passed or `wake_at` came; true when woken.
    bool wait(std::chrono::microseconds d) {
        const auto deadline = now_ + d;
        if (wake_at && *wake_at > now_ && *wake_at < deadline) {
            now_ = *wake_at;
            return true;
        }
        now_ = deadline;
        return false;
    }
    std::optional<time_point> wake_at;

private:
    time_point now_ = time_point{} + std::chrono::hours(1);
};

inline double ms_between(LinkClock::time_point from, LinkClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Written {
    LinkClock::time_point at;
    std::vector<uint8_t> bytes;
    bool flushed = false;
};

// The radio's side of the cable, shared between the test and the port the
// session owns.
struct FakeWire {
    explicit FakeWire(FakeClock& c) : clock(c) {}

    FakeClock& clock;
    std::deque<uint8_t> incoming;
    std::vector<Written> writes;
    // The radio's answer to one write (echo not included); empty: silence.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> answer;
    bool echo = true;  // the CI-V bus repeats every frame Velmora sends
    std::optional<platform::SerialError> read_error;
    bool fail_writes = false;
    size_t waits = 0;  // the link's waits on the port

    void inject(const std::vector<uint8_t>& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    // The writes that are frames of `request` (first bytes after FE FE 94 E0).
    std::vector<Written> writes_of(const std::vector<uint8_t>& request) const {
        std::vector<Written> out;
        for (const auto& w : writes)
            if (w.bytes.size() >= 4 + request.size() + 1 &&
                std::equal(request.begin(), request.end(), w.bytes.begin() + 4) &&
                w.bytes.size() == 4 + request.size() + 1)
                out.push_back(w);
        return out;
    }
};

class FakePort final : public platform::SerialPort {
public:
    explicit FakePort(std::shared_ptr<FakeWire> wire) : wire_(std::move(wire)) {}

    platform::SerialRead read(std::span<uint8_t> buf, std::chrono::milliseconds timeout) override {
        if (wire_->read_error) return platform::SerialRead::fail(*wire_->read_error);
        if (wire_->incoming.empty()) {
            wire_->clock.sleep_for(timeout);
            return platform::SerialRead::fail({platform::SerialErrorKind::Timeout, "Operation timed out"});
        }
        return take(buf);
    }

    platform::SerialRead read_or_wake(std::span<uint8_t> buf, std::chrono::microseconds timeout,
                                      const platform::WakeFd*) override {
        ++wire_->waits;
        if (wire_->read_error) {
            // A time-out is told after the wait, like a real port's.
            if (wire_->read_error->kind == platform::SerialErrorKind::Timeout) wire_->clock.wait(timeout);
            return platform::SerialRead::fail(*wire_->read_error);
        }
        if (wire_->incoming.empty()) {
            wire_->clock.wait(timeout);
            return size_t{0};
        }
        return take(buf);
    }

    Status write_all(std::span<const uint8_t> bytes) override {
        if (wire_->fail_writes) return Status::fail("Input/output error");
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        wire_->writes.push_back({wire_->clock.now(), copy, false});
        if (wire_->echo) wire_->inject(copy);
        if (wire_->answer) wire_->inject(wire_->answer(copy));
        return Status::ok();
    }

    Status flush() override {
        if (!wire_->writes.empty()) wire_->writes.back().flushed = true;
        return Status::ok();
    }

    Status discard_input() override {
        wire_->incoming.clear();
        return Status::ok();
    }

private:
    size_t take(std::span<uint8_t> buf) {
        size_t n = 0;
        while (n < buf.size() && !wire_->incoming.empty()) {
            buf[n++] = wire_->incoming.front();
            wire_->incoming.pop_front();
        }
        return n;
    }

    std::shared_ptr<FakeWire> wire_;
};

// A session on a fake port, with the GUI's ends of the channels.
struct FakeLink {
    explicit FakeLink(RadioModel model = RadioModel::Ic7300) : wire(std::make_shared<FakeWire>(clock)) {
        auto [command_tx, command_rx] = make_channel<RadioCommand>();
        auto [event_tx, event_rx] = make_channel<RadioEvent>();
        commands = command_tx;
        events = std::move(event_rx);
        SessionConfig config;
        config.model = model;
        config.stop = stop;
        config.resync = resync;
        config.redraw = [this] { redraw_times.push_back(clock.now()); };
        session = std::make_unique<LinkSession>(std::move(config), std::make_unique<FakePort>(wire),
                                                std::move(command_rx), std::move(command_tx), std::move(event_tx), clock);
    }

    // start() and the passes until `until` (from the start instant) or until the link ends.
    bool run_for(std::chrono::milliseconds until) {
        if (!started) {
            started = true;
            EXPECT_TRUE(session->start());
            t0 = clock.now();
        }
        // The test's next turn: the link's last wait ends there.
        clock.wake_at = t0 + until;
        while (clock.now() - t0 < until) {
            if (!session->pass()) {
                session->finish();
                return false;
            }
        }
        return true;
    }

    void send(const RadioCommand& c) { commands.send(c); }

    std::vector<RadioEvent> drain() {
        std::vector<RadioEvent> out;
        while (auto e = events.try_recv()) out.push_back(std::move(*e));
        return out;
    }

    double at(LinkClock::time_point t) const { return ms_between(t0, t); }

    FakeClock clock;
    std::shared_ptr<FakeWire> wire;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> resync = std::make_shared<std::atomic<bool>>(false);
    Sender<RadioCommand> commands;
    Receiver<RadioEvent> events;
    std::vector<LinkClock::time_point> redraw_times;
    std::unique_ptr<LinkSession> session;
    LinkClock::time_point t0{};
    bool started = false;
};

}  // namespace velmora::testing
