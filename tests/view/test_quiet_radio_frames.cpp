// Frames while connected to a radio whose readings never change: the link
// polls it all along, yet the interface draws only its timed redraws.
//
// The real host is stood in for by its run loop's rules: any thread's
// request wakes it; request_now, window requests and due timed redraws start
// a cycle (every window, or the windows asked for); the link's wake-up alone
// is taken in without one (WindowHost::set_intake). The cycles are the
// program's own (run_frame on a headless host); the radio is the simulator,
// in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/view/frame_cycle.hpp"
#include "radiosim/simulator.hpp"
#include "support/fake_window_host.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

class HostLoop final : public RedrawSink {
public:
    void request_now() override { ask([&] { every_ = true; }); }
    void request_intake() override { ask([&] { intake_ = true; }); }
    void request_window(std::string_view id) override { ask([&] { windows_.emplace_back(id); }); }
    void request_in(std::chrono::milliseconds delay) override {
        std::lock_guard lock(mutex_);
        const auto at = SteadyClock::now() + delay;
        if (!deadline_ || at < *deadline_) deadline_ = at;
    }

    struct Turn {
        bool intake = false;
        bool every_window = false;
        std::vector<std::string> windows;
        bool cycle() const { return every_window || !windows.empty(); }
    };
    // Blocks until a request or a due timed redraw, or `until`.
    Turn wait(SteadyClock::time_point until) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto now = SteadyClock::now();
            Turn turn;
            if (deadline_ && *deadline_ <= now) {
                deadline_.reset();
                turn.every_window = true;
            }
            turn.every_window |= std::exchange(every_, false);
            turn.intake = std::exchange(intake_, false);
            turn.windows = std::exchange(windows_, {});
            if (turn.intake || turn.cycle() || now >= until) return turn;
            ready_.wait_until(lock, deadline_ ? std::min(*deadline_, until) : until);
        }
    }

private:
    template <class F>
    void ask(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        ready_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    bool every_ = false;
    bool intake_ = false;
    std::vector<std::string> windows_;
    std::optional<SteadyClock::time_point> deadline_;
};

class QuietRadioFrames : public ::testing::Test {
protected:
    void SetUp() override {
        app_.data_dir = dir_.path();
        init_database(app_.database_path());
        app_.redraw = loop_;
        // The default desktop and the clock, whose seconds are a timed redraw.
        for (WindowId w : {WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Clock}) app_.desktop.show[idx(w)] = true;

        radiosim::SimConfig config;
        config.model = "IC-7300";
        config.link_path = (dir_ / "ic7300").string();
        config.steady_meters = true;
        sim_.emplace(config);
        const Status started = sim_->start();
        ASSERT_TRUE(started.is_ok()) << started.error();
        app_.config.port_name = config.link_path;
    }
    void TearDown() override {
        if (app_.link.connected) disconnect(app_);
        if (sim_) sim_->stop();
    }

    struct Counts {
        int cycles = 0;
        int intakes = 0;
    };
    // The program's run loop for `period`, or until `done`.
    Counts run(std::chrono::milliseconds period, const std::function<bool()>& done = {}) {
        Counts counts;
        const auto end = SteadyClock::now() + period;
        while (SteadyClock::now() < end && !(done && done())) {
            const HostLoop::Turn turn = loop_->wait(end);
            if (turn.intake) {
                ++counts.intakes;
                take_in_link_events(app_);  // what it asks for comes with the next turn
            }
            if (!turn.cycle()) continue;
            host_.every_window = turn.every_window;
            host_.redraw->pending_windows = turn.windows;
            run_frame(app_, host_);
            ++counts.cycles;
        }
        return counts;
    }

    velmora::testing::TempDir dir_;
    AppState app_;
    std::shared_ptr<HostLoop> loop_ = std::make_shared<HostLoop>();
    velmora::testing::FakeWindowHost host_;
    std::optional<radiosim::RadioSimulator> sim_;
};

TEST_F(QuietRadioFrames, TenSecondsOfPollingAnUnchangingRadioDrawOnlyTheClocksSeconds) {
    run(500ms);  // the windows open
    ASSERT_TRUE(connect(app_).is_ok());
    run(5s, [&] { return app_.link.radio_alive; });
    ASSERT_TRUE(app_.link.radio_alive) << "the radio never answered";
    // The state push, the guard after it (about 1.2 s), and one whole slow
    // table (6.6 s) in which every reading comes once more: the record and
    // the radio now agree on everything.
    run(9s);
    const size_t polls_before = sim_->received().size();
    const int clock_frames_before = host_.frames["clock_window"];

    const Counts quiet = run(10s);

    EXPECT_TRUE(app_.link.connected && app_.link.radio_alive) << "the link is alive all along";
    EXPECT_GT(sim_->received().size(), polls_before + 150) << "the radio was polled all along (~17 a second)";
    // The clock's seconds, and nothing else: no frame for a reading that
    // changes nothing, no intake for a reading that repeats the last one.
    EXPECT_LE(quiet.cycles, 11);
    EXPECT_GE(host_.frames["clock_window"] - clock_frames_before, 9) << "the timed redraws still come";
    EXPECT_LE(quiet.intakes, 2);
}

}  // namespace
}  // namespace velmora
