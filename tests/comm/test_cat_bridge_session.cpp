// The bridge thread on a real pseudo-terminal: the other program's end is
// the pty master, the bridge opens the slave as the proxy port.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/cat_bridge.hpp"
#include "comm/hex.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::hex;
using testing::to_hex;

// The other program's side of a virtual port pair.
class OtherProgram {
public:
    OtherProgram() {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) return;
        slave_ = ::ptsname(fd_);
    }
    ~OtherProgram() { hang_up(); }

    const std::string& proxy_path() const { return slave_; }

    void send(const std::string& text) {
        const auto bytes = hex(text);
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next complete frames, as text; fewer if `within` runs out.
    std::vector<std::string> frames(size_t count, std::chrono::milliseconds within = 2000ms) {
        std::vector<std::string> out;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (out.size() < count) {
            while (out.size() < count) {
                auto f = reader_.next_frame();
                if (!f) break;
                out.push_back(to_hex(*f));
            }
            if (out.size() == count) break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            reader_.append(std::span(buf, static_cast<size_t>(n)));
        }
        return out;
    }

    // Nothing at all arrives within `quiet`.
    bool silent_for(std::chrono::milliseconds quiet) { return frames(1, quiet).empty() && reader_.pending() == 0; }

    // Nobody holds the proxy end any more (a pty master sees a hang-up).
    bool slave_closed() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
    }

    void hang_up() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string slave_;
    civ::FrameReassembler reader_;
};

// The proxy port with a read error on demand (a virtual port pair that
// failed once under load).
class FlakyPort final : public platform::SerialPort {
public:
    FlakyPort(std::unique_ptr<platform::SerialPort> port, std::shared_ptr<std::atomic<int>> failures)
        : port_(std::move(port)), failures_(std::move(failures)) {}
    platform::SerialRead read(std::span<uint8_t> buf, std::chrono::milliseconds timeout) override {
        if (auto failed = failure()) return *failed;
        return port_->read(buf, timeout);
    }
    platform::SerialRead read_or_wake(std::span<uint8_t> buf, std::chrono::microseconds timeout,
                                      const platform::WakeFd* wake) override {
        if (auto failed = failure()) return *failed;
        return port_->read_or_wake(buf, timeout, wake);
    }
    Status write_all(std::span<const uint8_t> bytes) override { return port_->write_all(bytes); }
    Status flush() override { return port_->flush(); }
    Status discard_input() override { return port_->discard_input(); }

private:
    std::optional<platform::SerialRead> failure() {
        if (failures_->load() <= 0) return std::nullopt;
        failures_->fetch_sub(1);
        return platform::SerialRead::fail({platform::SerialErrorKind::Io, "Input/output error"});
    }

    std::unique_ptr<platform::SerialPort> port_;
    std::shared_ptr<std::atomic<int>> failures_;
};

// A bridge session on its own thread, with the link's ends of its channels.
class BridgeOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(other_.proxy_path().empty());
        auto port = platform::open_serial_port(other_.proxy_path(), 115200);
        ASSERT_TRUE(port.is_ok()) << port.error();
        auto [command_tx, command_rx] = make_channel<RadioCommand>();
        auto [mirror_tx, mirror_rx] = make_channel<LinkNews>();
        commands_ = std::move(command_rx);
        mirror_ = std::move(mirror_tx);
        ProxyOpener reopen = [this]() -> Result<std::unique_ptr<platform::SerialPort>> {
            ++reopened_;
            auto again = platform::open_serial_port(other_.proxy_path(), 115200);
            if (!again.is_ok()) return Result<std::unique_ptr<platform::SerialPort>>::fail(again.error());
            return std::unique_ptr<platform::SerialPort>(std::make_unique<FlakyPort>(std::move(again.value()), failures_));
        };
        BridgeInputs inputs{std::make_unique<FlakyPort>(std::move(port.value()), failures_), std::move(command_tx),
                            std::move(mirror_rx), stop_, 0x94, RadioModel::Ic7300, std::move(reopen)};
        // What the other program wrote before the bridge was there.
        other_.send(stale_);
        // Made on this thread, as the link's starter does, so that the port
        // is cleared before the test writes anything.
        auto session = std::make_unique<CatBridgeSession>(std::move(inputs));
        thread_ = std::thread([session = std::move(session), this] {
            session->run();
            ended_ = true;
        });
    }

    void TearDown() override {
        stop_->store(true);
        if (thread_.joinable()) thread_.join();
    }

    // Waits for the session to end by itself.
    bool ends_within(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        return ended_;
    }

    OtherProgram other_;
    std::string stale_ = "FE FE 94 E0 03 FD FE FE 94 E0 1C 00 FD FE FE 94 E0 1C 00 01 FD";
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    Receiver<RadioCommand> commands_;
    Sender<LinkNews> mirror_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::shared_ptr<std::atomic<int>> failures_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> reopened_{0};
};

TEST_F(BridgeOnPty, ReadsBeforeAnyReportAreRefusedAtOnce) {
    other_.send("FE FE 94 E0 03 FD");
    EXPECT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 FA FD"});
    other_.send("FE FE 94 E0 04 FD");
    EXPECT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 FA FD"});
}

TEST_F(BridgeOnPty, RequestsWrittenBeforeTheBridgeOpenedAreDiscarded) {
    // SetUp wrote three requests, one of them a key-down, before the bridge
    // opened: none is answered or carried out.
    other_.send("FE FE 94 E0 19 00 FD");
    EXPECT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 19 00 94 FD"});
    EXPECT_TRUE(other_.silent_for(100ms));
    EXPECT_FALSE(commands_.try_recv().has_value());
}

TEST_F(BridgeOnPty, QueuedEventsAreAppliedBeforeTheNextRead) {
    mirror_.send(RadioEvent::with_value(EventKind::Frequency, 3'573'000));
    mirror_.send(RadioEvent::mode_event(Mode::Usb, 1, true));
    mirror_.send(RadioEvent::meter(0x02, 99));
    // One full pass (read time-out and sleep) after the events were queued.
    std::this_thread::sleep_for(60ms);
    other_.send("FE FE 94 E0 03 FD FE FE 94 E0 26 00 FD");
    EXPECT_EQ(other_.frames(2), (std::vector<std::string>{"FE FE E0 94 03 00 30 57 03 00 FD",
                                                          "FE FE E0 94 26 00 01 01 01 FD"}));
}

TEST_F(BridgeOnPty, PttFromTheOtherProgramKeysTheTransmitterThroughTheLink) {
    other_.send("FE FE 94 E0 1C 00 01 FD");
    EXPECT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 FB FD"});
    // Queued before the answer was written.
    auto cmd = commands_.try_recv();
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(*cmd, RadioCommand::with_flag(CommandKind::SetPtt, true));
    // Read back at once as set, even while an older report of receive
    // is still on its way.
    mirror_.send(RadioEvent::with_flag(EventKind::Transmitting, false));
    std::this_thread::sleep_for(60ms);
    other_.send("FE FE 94 E0 1C 00 FD");
    EXPECT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 1C 00 01 FD"});
}

TEST_F(BridgeOnPty, OtherControllersGetNoAnswer) {
    // The E1 request comes first: were it answered, its answer would be the
    // first frame to arrive.
    other_.send("FE FE 94 E1 03 FD FE FE 94 E1 1C 00 01 FD");
    other_.send("FE FE 94 E0 19 00 FD");
    EXPECT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 19 00 94 FD"});
    EXPECT_TRUE(other_.silent_for(100ms));
    EXPECT_FALSE(commands_.try_recv().has_value());
}

TEST_F(BridgeOnPty, FramesSplitAcrossReadsAndGarbageAreHandled) {
    other_.send("12 34 FE FE 94");
    std::this_thread::sleep_for(30ms);
    other_.send("E0 05 00 40 07");
    std::this_thread::sleep_for(30ms);
    other_.send("07 00 FD 00 FE FE 94 E0 06 01 02 FD");
    EXPECT_EQ(other_.frames(2), (std::vector<std::string>{"FE FE E0 94 FB FD", "FE FE E0 94 FB FD"}));
    EXPECT_EQ(commands_.try_recv(), RadioCommand::set_frequency(7'074'000));
    EXPECT_EQ(commands_.try_recv(), RadioCommand::set_mode(Mode::Usb, 2));
}

TEST_F(BridgeOnPty, TheStopFlagEndsTheBridgeWithinAPass) {
    other_.send("FE FE 94 E0 03 FD");
    ASSERT_EQ(other_.frames(1).size(), 1u);
    stop_->store(true);
    EXPECT_TRUE(ends_within(500ms));
}

// Seen once in ten runs under load: one failed read, after which the other
// program got no answer again. The error is said once, the port opened
// again, and the bridge answers on it.
TEST_F(BridgeOnPty, AfterAReadErrorThePortIsReopenedAndAnsweredAgain) {
    other_.send("FE FE 94 E0 03 FD");
    ASSERT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 FA FD"});
    ::testing::internal::CaptureStderr();
    failures_->store(1);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (reopened_ == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(reopened_, 1);
    other_.send("FE FE 94 E0 1C 00 01 FD");
    EXPECT_EQ(other_.frames(1), std::vector<std::string>{"FE FE E0 94 FB FD"});
    EXPECT_EQ(commands_.try_recv(), RadioCommand::with_flag(CommandKind::SetPtt, true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(kProxyReadErrorPrefix) + "Input/output error" + kProxyReopening + "\n");
    EXPECT_FALSE(ended_);
}

// The pair itself went away: the bridge keeps trying, spaced out, without
// saying it again, until the stop flag ends it.
TEST_F(BridgeOnPty, AVanishedPortIsTriedAgainUntilTheStopFlag) {
    ::testing::internal::CaptureStderr();
    other_.hang_up();
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (reopened_ < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(reopened_, 2);
    EXPECT_FALSE(ended_);
    stop_->store(true);
    EXPECT_TRUE(ends_within(1000ms));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind(kProxyReadErrorPrefix, 0), 0u) << err;
}

TEST_F(BridgeOnPty, WhenTheLinkThreadEndsRequestsAreRefused) {
    mirror_ = Sender<LinkNews>();  // the link drops its end as its thread ends
    std::this_thread::sleep_for(60ms);
    other_.send("FE FE 94 E0 03 FD FE FE 94 E0 05 00 40 07 07 00 FD");
    EXPECT_EQ(other_.frames(2), (std::vector<std::string>{"FE FE E0 94 FA FD", "FE FE E0 94 FA FD"}));
    EXPECT_FALSE(commands_.try_recv().has_value());
    // The bridge itself lives on until the stop flag.
    EXPECT_FALSE(ended_);
}

// start_cat_bridge is what the link calls: a detached thread that reports
// its priority like the link thread, then serves the port.
TEST(CatBridgeThread, StartsDetachedReportsItsPriorityAndServesThePort) {
    OtherProgram other;
    ASSERT_FALSE(other.proxy_path().empty());
    auto port = platform::open_serial_port(other.proxy_path(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    auto [command_tx, command_rx] = make_channel<RadioCommand>();
    auto [mirror_tx, mirror_rx] = make_channel<LinkNews>();
    auto stop = std::make_shared<std::atomic<bool>>(false);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    start_cat_bridge({std::move(port.value()), std::move(command_tx), std::move(mirror_rx), stop, 0xA2,
                      RadioModel::Ic9700, {}});
    other.send("FE FE A2 E0 05 00 00 00 45 01 FD");
    const auto answer = other.frames(1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, std::vector<std::string>{"FE FE E0 A2 FB FD"});
    EXPECT_EQ(command_rx.try_recv(), RadioCommand::set_frequency(145'000'000));
    // One line, on standard output: the priority granted or not available.
    const bool raised = out == "Linux Priority: Priorite du thread elevee (nice -5, setpriority).\n";
    const bool not_available = out.rfind("Linux Priority: Priorite elevee non disponible (nice -5 refuse: ", 0) == 0 &&
                               std::count(out.begin(), out.end(), '\n') == 1;
    EXPECT_TRUE(raised || not_available) << "stdout: " << out;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.find("Affinity"), std::string::npos);  // no core pinning

    stop->store(true);
    // The thread owns its port and closes it as it ends.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (!other.slave_closed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(other.slave_closed());
}

}  // namespace
}  // namespace velmora
