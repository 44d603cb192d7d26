// The bridge session's waits, pass by pass, on a scripted port: one wait
// on the port and the mirror's wake-up together, and the pause before a
// port that keeps failing is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/cat_bridge.hpp"
#include "comm/hex.hpp"

namespace velmora {
namespace {

using testing::hex;
using testing::to_hex;


// The bridge's side of a port that never blocks: every wait is noted and
// returns at once with what the test put in, or fails when told to.
struct ScriptedWaits {
    std::vector<std::chrono::microseconds> timeouts;
    const platform::WakeFd* wake = nullptr;
    std::vector<uint8_t> incoming;
    std::function<void()> during_wait;  // once, as if it happened while blocked
    std::vector<std::string> written;
    bool fail = false;
};

class ScriptedPort final : public platform::SerialPort {
public:
    explicit ScriptedPort(std::shared_ptr<ScriptedWaits> waits) : s_(std::move(waits)) {}
    platform::SerialRead read(std::span<uint8_t>, std::chrono::milliseconds) override {
        ADD_FAILURE() << "the bridge waits on its port and its wake-up together";
        return size_t{0};
    }
    platform::SerialRead read_or_wake(std::span<uint8_t> buf, std::chrono::microseconds timeout,
                                      const platform::WakeFd* wake) override {
        s_->timeouts.push_back(timeout);
        s_->wake = wake;
        if (auto during = std::exchange(s_->during_wait, nullptr)) during();
        if (s_->fail) return platform::SerialRead::fail({platform::SerialErrorKind::Io, "Input/output error"});
        const size_t n = std::min(buf.size(), s_->incoming.size());
        std::copy_n(s_->incoming.begin(), n, buf.begin());
        s_->incoming.erase(s_->incoming.begin(), s_->incoming.begin() + static_cast<ptrdiff_t>(n));
        return n;
    }
    Status write_all(std::span<const uint8_t> bytes) override {
        s_->written.push_back(to_hex(bytes));
        return Status::ok();
    }
    Status flush() override { return Status::ok(); }
    Status discard_input() override {
        s_->incoming.clear();
        return Status::ok();
    }

private:
    std::shared_ptr<ScriptedWaits> s_;
};

// A session driven pass by pass on the test thread.
struct ScriptedSession {
    explicit ScriptedSession(ProxyOpener reopen = {}) {
        auto [command_tx, command_rx] = make_channel<RadioCommand>();
        auto [mirror_tx, mirror_rx] = make_channel<LinkNews>();
        commands = std::move(command_rx);
        mirror = std::move(mirror_tx);
        session = std::make_unique<CatBridgeSession>(BridgeInputs{std::make_unique<ScriptedPort>(port),
                                                                  std::move(command_tx), std::move(mirror_rx), stop,
                                                                  0x94, RadioModel::Ic7300, std::move(reopen)});
    }
    std::shared_ptr<ScriptedWaits> port = std::make_shared<ScriptedWaits>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    Receiver<RadioCommand> commands;
    Sender<LinkNews> mirror;
    std::unique_ptr<CatBridgeSession> session;
};

TEST(CatBridgeWait, OneWaitPerPassOnThePortAndTheMirrorUntilTheNextLookAtTheStopFlag) {
    using std::chrono::microseconds;
    ScriptedSession s;
    ASSERT_TRUE(s.session->pass());
    ASSERT_EQ(s.port->timeouts, std::vector<microseconds>{microseconds(bridge_timing::kStopLook)});
    ASSERT_NE(s.port->wake, nullptr);
    if (!s.port->wake->valid()) GTEST_SKIP() << "the system gave no wake-up descriptor";
    EXPECT_FALSE(s.port->wake->clear()) << "nothing happened";
    s.mirror.send(RadioEvent::with_value(EventKind::Frequency, 7'074'000));
    EXPECT_TRUE(s.port->wake->clear()) << "news on the mirror wakes the bridge";
    s.mirror = Sender<LinkNews>();
    EXPECT_TRUE(s.port->wake->clear()) << "so does the link's end";
    // Now only the stop flag can come, and soon: the disconnect follows.
    ASSERT_TRUE(s.session->pass());
    EXPECT_EQ(s.port->timeouts.back(), microseconds(bridge_timing::kStopLookLinkGone));
    EXPECT_EQ(s.session->waits(), 2u);
    s.stop->store(true);
    EXPECT_FALSE(s.session->pass());
}

TEST(CatBridgeWait, NewsThatCameDuringTheWaitIsTakenBeforeTheRequestIsAnswered) {
    ScriptedSession s;
    s.port->incoming = hex("FE FE 94 E0 03 FD");
    s.port->during_wait = [&] { s.mirror.send(RadioEvent::with_value(EventKind::Frequency, 3'573'000)); };
    ASSERT_TRUE(s.session->pass());
    EXPECT_EQ(s.port->written, std::vector<std::string>{"FE FE E0 94 03 00 30 57 03 00 FD"});
}

// Without a pause between passes, a port that opens and then fails every
// read would be opened and said failed in a loop.
TEST(CatBridgeWait, APortThatFailsRightAfterReopeningWaitsForTheNextTry) {
    auto reopened = std::make_shared<ScriptedWaits>();
    reopened->fail = true;
    int opens = 0;
    ScriptedSession s([&]() -> Result<std::unique_ptr<platform::SerialPort>> {
        ++opens;
        return std::unique_ptr<platform::SerialPort>(std::make_unique<ScriptedPort>(reopened));
    });
    s.port->fail = true;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(s.session->pass());
    EXPECT_EQ(opens, 1) << "opened again at once after the first failure";
    ASSERT_TRUE(s.session->pass());
    EXPECT_EQ(opens, 1) << "the port opened again failed at once: the next try waits";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

}  // namespace
}  // namespace velmora
