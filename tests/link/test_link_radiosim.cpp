// The link against the simulated radio, in real time: what the radio does by
// itself (the operator at its front panel, another program) reaches the
// link's events.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "comm/link.hpp"
#include "radiosim/models.hpp"
#include "radiosim/simulator.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

class LinkWithRadiosim : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-radiosim-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        radiosim::SimConfig sim_config;
        sim_config.model = "IC-7300";
        sim_config.link_path = (dir_ / "radio").string();
        sim_.emplace(sim_config);
        ASSERT_TRUE(sim_->start().is_ok());

        LinkConfig config;
        config.port_name = sim_config.link_path;
        config.model = RadioModel::Ic7300;
        config.stop = stop_;
        config.start_bridge = [](BridgeInputs) {};
        auto link = start_link(std::move(config));
        ASSERT_TRUE(link.is_ok()) << link.error();
        link_.emplace(std::move(link.value()));
        ASSERT_TRUE(next_event([](const RadioEvent& e) { return e.kind != EventKind::LinkError; }, 3s));
    }

    void TearDown() override {
        if (link_) {
            link_->commands.send(RadioCommand::plain(CommandKind::Stop));
            stop_->store(true);
            link_->thread.join();
        }
        if (sim_) sim_->stop();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // The first event satisfying `pred` within `within`, with when it came.
    std::optional<RadioEvent> next_event(const std::function<bool(const RadioEvent&)>& pred,
                                         std::chrono::milliseconds within) {
        const auto deadline = SteadyClock::now() + within;
        while (SteadyClock::now() < deadline) {
            auto e = link_->events.recv_for(20ms);
            if (e && pred(*e)) return e;
        }
        return std::nullopt;
    }

    bool wait_radio(const std::function<bool(const radiosim::RadioState&)>& pred) {
        const auto deadline = SteadyClock::now() + 3s;
        while (SteadyClock::now() < deadline) {
            if (pred(sim_->state())) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    fs::path dir_;
    std::optional<radiosim::RadioSimulator> sim_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<LinkHandles> link_;
};

// One slow cycle is 23 polls 300 ms apart; the machine may be loaded.
constexpr auto kSlowCycle = 23 * 300ms + 2s;

TEST_F(LinkWithRadiosim, DataModeSwitchedAtTheRadioIsReportedWithinOneSlowCycle) {
    // USB, data off, as the link has seen it.
    ASSERT_TRUE(next_event([](const RadioEvent& e) { return e.kind == EventKind::Mode && e.mode == Mode::Usb && !e.on; },
                           kSlowCycle));
    ASSERT_TRUE(sim_->set_data(true, 2).is_ok());  // DATA pressed at the radio
    const auto data_on = next_event([](const RadioEvent& e) { return e.kind == EventKind::Mode && e.on; }, kSlowCycle);
    ASSERT_TRUE(data_on) << "USB-D never reported";
    EXPECT_EQ(data_on->mode, Mode::Usb);
    EXPECT_EQ(data_on->filter, 2);

    // The mode key to CW: the radio's transceive report clears the flag at
    // once, with no poll in between.
    ASSERT_TRUE(sim_->set_mode(radiosim::kModeCw, 1).is_ok());
    const auto start = SteadyClock::now();
    const auto cw = next_event([](const RadioEvent& e) { return e.kind == EventKind::Mode && e.mode == Mode::Cw; }, 2s);
    ASSERT_TRUE(cw);
    EXPECT_FALSE(cw->on);
    EXPECT_LT(SteadyClock::now() - start, 1s);
    // And nothing afterwards brings it back.
    EXPECT_FALSE(next_event([](const RadioEvent& e) { return e.kind == EventKind::Mode && e.on; }, kSlowCycle));
}

// The program ends while the radio transmits in data mode (a keyer message,
// or another program keying through the bridge).
TEST_F(LinkWithRadiosim, ShutdownLeavesTheRadioReceivingWithinASecond) {
    link_->commands.send(RadioCommand::with_flag(CommandKind::SetDataMode, true));
    link_->commands.send(RadioCommand::with_flag(CommandKind::SetPtt, true));
    // And a queue of commands behind them, as a state push would leave.
    for (int i = 0; i < 30; ++i) link_->commands.send(RadioCommand::with_value(CommandKind::SetAfGain, 9));
    ASSERT_TRUE(wait_radio([](const radiosim::RadioState& s) { return s.transmitting && s.current().data; }));

    const auto start = SteadyClock::now();
    EXPECT_TRUE(shutdown_link(link_->commands, link_->events, *stop_, 1s));
    EXPECT_LT(SteadyClock::now() - start, 1s);
    // The port is closed; the frames written before it closed still reach
    // the radio.
    EXPECT_TRUE(wait_radio([](const radiosim::RadioState& s) { return !s.transmitting && !s.current().data; }));
    link_->thread.join();
    link_.reset();
}

// The program's record went away without a word (an exception unwinding
// it): the link still leaves the radio receiving.
TEST_F(LinkWithRadiosim, ALinkLeftByEveryProducerUnkeysTheRadio) {
    link_->commands.send(RadioCommand::with_flag(CommandKind::SetPtt, true));
    ASSERT_TRUE(wait_radio([](const radiosim::RadioState& s) { return s.transmitting; }));
    link_->commands = Sender<RadioCommand>();
    link_->events = Receiver<RadioEvent>();
    EXPECT_TRUE(wait_radio([](const radiosim::RadioState& s) { return !s.transmitting && !s.current().data; }));
    link_->thread.join();
    link_.reset();
}

// Disconnect while the scope streams: the radio stops sending its sweeps,
// so the next program to open the port is not flooded.
TEST_F(LinkWithRadiosim, DisconnectTurnsTheScopeOutputOff) {
    link_->commands.send(RadioCommand::with_flag(CommandKind::SetScope, true));
    ASSERT_TRUE(wait_radio([](const radiosim::RadioState& s) { return s.scope_output; }));
    ASSERT_TRUE(next_event([](const RadioEvent& e) { return e.kind == EventKind::ScopeData; }, 3s));

    link_->commands.send(RadioCommand::plain(CommandKind::Stop));
    stop_->store(true);
    link_->thread.join();
    link_.reset();
    // Written before the port closed; the radio takes it in its own time.
    EXPECT_TRUE(wait_radio([](const radiosim::RadioState& s) { return !s.scope_output; }));
    EXPECT_TRUE(sim_->state().scope_display) << "the radio's own screen keeps its scope";
}

}  // namespace
}  // namespace velmora
