// The server on loopback with real sockets: several clients, sets answered
// only once the interface has answered them, clients that misbehave, and the
// client limit. Every server listens on a free port of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.hpp"
#include "rigctl/rig_server.hpp"
#include "support/wait_until.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::wait_until;

// A client with a deadline on every wait.
class TestClient {
public:
    explicit TestClient(uint16_t port) {
        auto socket = platform::connect_tcp("127.0.0.1", port, 5s);
        auto wake = platform::SocketWake::create();
        connected_ = socket && wake;
        if (socket) socket_ = std::move(socket.value());
        if (wake) wake_.emplace(std::move(wake.value()));
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return connected_; }
    void close() { socket_.close(); }
    bool send(std::string_view text, std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (!text.empty()) {
            const auto sent = platform::send_some(socket_, text);
            if (sent.status == platform::SocketIo::Done) text.remove_prefix(sent.bytes);
            else if (sent.status != platform::SocketIo::WouldBlock || !wait_for({.write = true}, end)) return false;
        }
        return true;
    }
    // One send that takes what fits now, waiting up to `limit` for room;
    // false once the connection broke.
    bool send_what_fits(std::string_view text, std::chrono::milliseconds limit) {
        if (!wait_for({.write = true}, Clock::now() + limit)) return true;
        return platform::send_some(socket_, text).status != platform::SocketIo::Failed;
    }
    // Ends this side's sending, as a shell pipe's end does.
    void shut_down_sending() { platform::shut_down_sending(socket_); }
    // Reads until `n` lines have come, the peer closed, or the deadline.
    std::string lines(size_t n, std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (count_lines() < n && !eof_) {
            if (!read_some(end)) break;
        }
        return take(n);
    }
    // True once the server has closed the connection.
    bool closed_by_peer(std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (!eof_) {
            if (!read_some(end)) return false;
        }
        return true;
    }
    std::string rest() { return std::exchange(buffer_, {}); }

private:
    size_t count_lines() const { return static_cast<size_t>(std::count(buffer_.begin(), buffer_.end(), '\n')); }
    // True when the socket is ready for `interest` (or broke) before `end`.
    bool wait_for(platform::SocketInterest interest, Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !wake_) return false;
        platform::SocketPoll poll;
        poll.add(socket_, interest);
        if (!poll.wait(*wake_, left)) return false;
        const auto ready = poll.ready(0);
        return ready.readable || ready.writable || ready.hung_up || ready.failed;
    }
    // Takes what has come, waiting for it until `end`; false when nothing came.
    bool read_some(Clock::time_point end) {
        char b[4096];
        for (;;) {
            const auto got = platform::receive_some(socket_, b);
            if (got.status == platform::SocketIo::Done) {
                buffer_.append(b, got.bytes);
                return true;
            }
            if (got.status != platform::SocketIo::WouldBlock) {
                eof_ = true;
                return true;
            }
            if (!wait_for({.read = true}, end)) return false;
        }
    }
    std::string take(size_t n) {
        size_t pos = 0;
        for (size_t i = 0; i < n; ++i) {
            const size_t e = buffer_.find('\n', pos);
            if (e == std::string::npos) {
                pos = buffer_.size();
                break;
            }
            pos = e + 1;
        }
        std::string out = buffer_.substr(0, pos);
        buffer_.erase(0, pos);
        return out;
    }

    platform::Socket socket_;
    std::optional<platform::SocketWake> wake_;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffer_;
};

RigSnapshot connected_rig() {
    RigSnapshot rig;
    rig.connected = true;
    rig.vfo.a.frequency = 14'074'000;
    return rig;
}

// Stands in for the interface: takes the sets, and applies them (to its own
// snapshot, republished) when the test says so, or at once.
class FakeInterface {
public:
    bool answer_at_once = true;

    RigSubmit submitter() {
        return [this](const RigRequest& r, RigAnswerHandle h) {
            std::lock_guard lock(mutex_);
            queue_.push_back({r, h});
            ++submitted_;
            if (answer_at_once) apply_locked();
            changed_.notify_all();
        };
    }
    void attach(RigServer* server) {
        server_ = server;
        server_->publish(rig_);
    }
    size_t submitted() {
        std::lock_guard lock(mutex_);
        return submitted_;
    }
    bool wait_for_submitted(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return submitted_ >= n; });
    }
    void apply_all() {
        std::lock_guard lock(mutex_);
        apply_locked();
    }
    std::vector<RigRequest> applied() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void apply_locked() {
        while (!queue_.empty()) {
            auto [r, h] = queue_.front();
            queue_.pop_front();
            if (r.kind == RigRequestKind::SetFrequency) rig_.vfo.of(r.vfo).frequency = r.hz;
            if (r.kind == RigRequestKind::SetPtt) rig_.transmitting = r.on;
            requests_.push_back(r);
            if (server_) server_->publish(rig_);
            h.answer(rig_error::kOk);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<RigRequest, RigAnswerHandle>> queue_;
    size_t submitted_ = 0;
    std::vector<RigRequest> requests_;
    RigSnapshot rig_ = connected_rig();
    RigServer* server_ = nullptr;
};

struct Served {
    FakeInterface fake;
    std::unique_ptr<RigServer> server;

    explicit Served(RigServerOptions options = {}) {
        options.port = 0;
        auto started = RigServer::start(options, fake.submitter());
        if (started) {
            server = std::move(*started);
            fake.attach(server.get());
        }
    }
    uint16_t port() const { return server->port(); }
};

TEST(RigServer, AnswersSeveralClientsAtOnce) {
    Served s;
    ASSERT_TRUE(s.server);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<TestClient>(s.port()));
    for (auto& c : clients) ASSERT_TRUE(c->send("f\n+v\n"));
    for (auto& c : clients) EXPECT_EQ(c->lines(4), "14074000\nget_vfo:\nVFO: VFOA\nRPRT 0\n");
    EXPECT_TRUE(wait_until([&] { return s.server->client_count() == 8; }));
}

TEST(RigServer, SetIsAnsweredAfterTheInterfaceAppliedItAndLaterLinesWait) {
    Served s;
    ASSERT_TRUE(s.server);
    s.fake.answer_at_once = false;
    TestClient c(s.port());
    ASSERT_TRUE(c.send("F 7074000\nf\n"));
    ASSERT_TRUE(s.fake.wait_for_submitted(1));
    // Nothing yet: neither the set's answer nor the read queued behind it.
    EXPECT_EQ(c.lines(1, 100ms), "");
    s.fake.apply_all();
    EXPECT_EQ(c.lines(2), "RPRT 0\n7074000\n");
}

TEST(RigServer, UnansweredSetTimesOut) {
    RigServerOptions o;
    o.answer_timeout = 100ms;
    Served s(o);
    ASSERT_TRUE(s.server);
    s.fake.answer_at_once = false;
    TestClient c(s.port());
    ASSERT_TRUE(c.send("+T 1\nf\n"));
    EXPECT_EQ(c.lines(3), "set_ptt: 1\nRPRT -5\n14074000\n");
    // The late answer finds no one waiting.
    s.fake.apply_all();
    ASSERT_TRUE(c.send("v\n"));
    EXPECT_EQ(c.lines(1), "VFOA\n");
}

// A program that keyed the transmitter and then vanished must not leave it
// keyed; one that unkeyed before leaving adds nothing.
TEST(RigServer, AClientThatKeyedAndWentAwayIsUnkeyed) {
    Served s;
    ASSERT_TRUE(s.server);
    const auto ptt_sets = [&] {
        std::vector<bool> on;
        for (const RigRequest& r : s.fake.applied())
            if (r.kind == RigRequestKind::SetPtt) on.push_back(r.on);
        return on;
    };
    {
        TestClient polite(s.port());
        ASSERT_TRUE(polite.send("T 1\nT 0\n"));
        EXPECT_EQ(polite.lines(2), "RPRT 0\nRPRT 0\n");
    }
    {
        TestClient crashed(s.port());
        ASSERT_TRUE(crashed.send("T 1\n"));
        EXPECT_EQ(crashed.lines(1), "RPRT 0\n");
    }
    ASSERT_TRUE(wait_until([&] { return ptt_sets().size() >= 4; })) << "the transmitter was left keyed";
    ASSERT_TRUE(wait_until([&] { return s.server->client_count() == 0; }));
    EXPECT_EQ(ptt_sets(), (std::vector<bool>{true, false, true, false}));
}

// The unkeying above is the default; a one-shot script ("rigctl -m 2 ...
// T 1" keys and exits) keeps the transmitter keyed when it is turned off.
TEST(RigServer, UnkeyingOnLeaveCanBeTurnedOff) {
    RigServerOptions o;
    o.unkey_when_client_leaves = false;
    Served s(o);
    ASSERT_TRUE(s.server);
    {
        TestClient script(s.port());
        ASSERT_TRUE(script.send("T 1\n"));
        EXPECT_EQ(script.lines(1), "RPRT 0\n");
    }
    ASSERT_TRUE(wait_until([&] { return s.server->client_count() == 0; }));
    // The server has seen the client go: a later client's read proves the
    // pass that would have unkeyed is over.
    TestClient reader(s.port());
    ASSERT_TRUE(reader.send("t\n"));
    EXPECT_EQ(reader.lines(1), "1\n");
    EXPECT_EQ(s.fake.applied().size(), 1u);
    // Turned on again while serving: the next one that leaves keyed is unkeyed.
    s.server->set_unkey_when_client_leaves(true);
    {
        TestClient crashed(s.port());
        ASSERT_TRUE(crashed.send("T 1\n"));
        EXPECT_EQ(crashed.lines(1), "RPRT 0\n");
    }
    ASSERT_TRUE(wait_until([&] { return s.fake.applied().size() == 3; }));
    EXPECT_FALSE(s.fake.applied().back().on);
}

// rigctld's reading of a line: every command on it is answered in turn, a set
// in the middle included, and a short command needs no line end.
TEST(RigServer, SeveralCommandsOnALineAndNoLineEnd) {
    Served s;
    ASSERT_TRUE(s.server);
    TestClient c(s.port());
    ASSERT_TRUE(c.send("f F 7074000 f +v\n"));
    EXPECT_EQ(c.lines(6), "14074000\nRPRT 0\n7074000\nget_vfo:\nVFO: VFOA\nRPRT 0\n");
    ASSERT_TRUE(c.send("f"));
    EXPECT_EQ(c.lines(1, 2s), "7074000\n");
    // Its line end, when it comes, is an empty line: no answer.
    ASSERT_TRUE(c.send("\nfm\n"));
    EXPECT_EQ(c.lines(3), "7074000\nUSB\n3000\n");
    // A set without its line end waits for it (its argument may go on).
    ASSERT_TRUE(c.send("F 7"));
    ASSERT_TRUE(c.send("030000\nf\n"));
    EXPECT_EQ(c.lines(2), "RPRT 0\n7030000\n");
}

TEST(RigServer, BadInputIsAnsweredAndTheConnectionGoesOn) {
    Served s;
    ASSERT_TRUE(s.server);
    TestClient c(s.port());
    std::string garbage("\x00\x01\xfe\xff zz\n", 9);
    ASSERT_TRUE(c.send(garbage));
    ASSERT_TRUE(c.send(std::string(5000, 'F') + "\n"));
    ASSERT_TRUE(c.send("F abc\nf\n"));
    EXPECT_EQ(c.lines(4), "RPRT -4\nRPRT -1\nRPRT -1\n14074000\n");
}

TEST(RigServer, ClientThatStopsReadingIsDroppedOthersAreServed) {
    RigServerOptions o;
    o.output_limit = 16 * 1024;
    Served s(o);
    ASSERT_TRUE(s.server);
    TestClient reader(s.port());
    TestClient sleeper(s.port());
    ASSERT_TRUE(reader.send("f\n"));
    ASSERT_EQ(reader.lines(1), "14074000\n");
    // The sleeper asks for large answers and never reads them.
    std::atomic<bool> dropped = false;
    std::thread flood([&] {
        const std::string burst = [] {
            std::string b;
            for (int i = 0; i < 100; ++i) b += "\\dump_state\n";
            return b;
        }();
        const auto end = Clock::now() + 10s;
        while (Clock::now() < end) {
            if (!sleeper.send_what_fits(burst, 50ms)) break;
            if (s.server->client_count() < 2) break;
        }
        dropped = s.server->client_count() < 2;
    });
    int answered = 0;
    while (!dropped && answered < 10'000) {
        ASSERT_TRUE(reader.send("f\n"));
        ASSERT_EQ(reader.lines(1), "14074000\n");
        ++answered;
        if (s.server->client_count() < 2) break;
    }
    flood.join();
    EXPECT_TRUE(wait_until([&] { return s.server->client_count() == 1; }));
    ASSERT_TRUE(reader.send("v\n"));
    EXPECT_EQ(reader.lines(1), "VFOA\n");
}

TEST(RigServer, TwoHundredConnectionsComeAndGoWhileAPollerIsServed) {
    Served s;
    ASSERT_TRUE(s.server);
    TestClient poller(s.port());
    std::atomic<bool> done = false;
    std::thread churn([&] {
        for (int i = 0; i < 200; ++i) {
            TestClient c(s.port());
            switch (i % 4) {
                case 0: break;                                         // opened and dropped
                case 1: c.send("F 70"); break;                         // half a command
                case 2: c.send(std::string(3000, '\x7f')); break;      // garbage, no line end
                case 3: c.send("\\dump_state\n"); break;               // an answer it never reads
            }
        }
        done = true;
    });
    int polls = 0;
    while (!done || polls < 20) {
        ASSERT_TRUE(poller.send("f\nm\n"));
        ASSERT_EQ(poller.lines(3), "14074000\nUSB\n3000\n");
        ++polls;
    }
    churn.join();
    EXPECT_TRUE(wait_until([&] { return s.server->client_count() == 1; }));
}

TEST(RigServer, ConnectionsBeyondTheLimitAreRefusedPolitely) {
    RigServerOptions o;
    o.max_clients = 2;
    Served s(o);
    ASSERT_TRUE(s.server);
    TestClient a(s.port()), b(s.port());
    ASSERT_TRUE(a.send("f\n") && b.send("f\n"));
    ASSERT_EQ(a.lines(1), "14074000\n");
    ASSERT_EQ(b.lines(1), "14074000\n");
    TestClient extra(s.port());
    EXPECT_TRUE(extra.closed_by_peer());
    EXPECT_EQ(extra.rest(), "RPRT -14\n");
    // One that asks at once, as every program does: the refusal still
    // arrives, not a reset (its request was read before the close).
    for (int i = 0; i < 30; ++i) {
        TestClient eager(s.port());
        ASSERT_TRUE(eager.send("\\dump_state\nf\n"));
        EXPECT_TRUE(eager.closed_by_peer());
        EXPECT_EQ(eager.rest(), "RPRT -14\n") << "try " << i;
    }
    // Room again once one leaves.
    a.close();
    ASSERT_TRUE(wait_until([&] { return s.server->client_count() == 1; }));
    TestClient late(s.port());
    ASSERT_TRUE(late.send("f\n"));
    EXPECT_EQ(late.lines(1), "14074000\n");
}

// A client that sends its lines and shuts its side, as a shell pipe does:
// every line is still answered, the set too, then the connection closes.
TEST(RigServer, ClientThatStopsSendingGetsEveryAnswerThenTheClose) {
    Served s;
    ASSERT_TRUE(s.server);
    s.fake.answer_at_once = false;
    TestClient c(s.port());
    ASSERT_TRUE(c.send("f\nF 7000000\nf\nF 70"));
    c.shut_down_sending();
    ASSERT_TRUE(s.fake.wait_for_submitted(1));
    EXPECT_EQ(c.lines(1), "14074000\n");
    s.fake.apply_all();
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_EQ(c.rest(), "RPRT 0\n7000000\n");
    EXPECT_TRUE(wait_until([&] { return s.server->client_count() == 0; }));
}

TEST(RigServer, QuitClosesTheConnection) {
    Served s;
    ASSERT_TRUE(s.server);
    TestClient c(s.port());
    ASSERT_TRUE(c.send("q\nf\n"));
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_EQ(c.rest(), "RPRT 0\n");
}

TEST(RigServer, BindFailureSaysWhereAndWhy) {
    Served first;
    ASSERT_TRUE(first.server);
    RigServerOptions o;
    o.port = first.port();
    auto second = RigServer::start(o, {});
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("127.0.0.1:" + std::to_string(first.port())), std::string::npos) << second.error();
    EXPECT_NE(second.error().find("Address already in use"), std::string::npos) << second.error();
    EXPECT_EQ(second.error().find('\n'), std::string::npos);

    o.address = "not an address";
    auto third = RigServer::start(o, {});
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().find("not an address"), std::string::npos);
}

TEST(RigServer, StopClosesClientsAndLateAnswersAreHarmless) {
    Served s;
    ASSERT_TRUE(s.server);
    s.fake.answer_at_once = false;
    TestClient c(s.port());
    ASSERT_TRUE(c.send("F 7000000\n"));
    ASSERT_TRUE(s.fake.wait_for_submitted(1));
    s.server->stop();
    EXPECT_TRUE(c.closed_by_peer());
    s.fake.attach(s.server.get());
    s.fake.apply_all();  // the handle outlives the serving
    s.server.reset();
}

TEST(RigServer, LoopbackAddresses) {
    EXPECT_TRUE(is_loopback_address("127.0.0.1"));
    EXPECT_TRUE(is_loopback_address("127.1.2.3"));
    EXPECT_TRUE(is_loopback_address("localhost"));
    EXPECT_FALSE(is_loopback_address("0.0.0.0"));
    EXPECT_FALSE(is_loopback_address("192.168.1.10"));
    EXPECT_FALSE(is_loopback_address("garbage"));
}

}  // namespace
}  // namespace velmora
