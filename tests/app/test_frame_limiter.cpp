#include <gtest/gtest.h>

#include <vector>

#include "gui/app/frame_limiter.hpp"
#include "support/fake_window_host.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::RecordingRedraw;

// A clock that only moves when told to, or when the limiter sleeps.
struct SimulatedTime {
    FrameLimiter::Clock::time_point now{std::chrono::hours(1000)};
    std::vector<FrameLimiter::Clock::duration> sleeps;

    FrameLimiter::Hooks hooks() {
        return {[this] { return now; },
                [this](FrameLimiter::Clock::duration d) {
                    sleeps.push_back(d);
                    now += d;
                }};
    }
};

class FrameLimiterTest : public ::testing::Test {
protected:
    SimulatedTime time;
    FrameLimiter limiter{time.hooks()};
    RecordingRedraw redraw;

    void call(bool skip_sleep = false) { limiter(skip_sleep, redraw); }
    // Leaves the burst of the first call behind, with the last frame just recorded.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            time.now += 20ms;
            call();
        }
        redraw.now_count = 0;
        time.sleeps.clear();
    }
};

TEST_F(FrameLimiterTest, FirstCallStartsABurstOfTenImmediateRedraws) {
    for (int i = 0; i < 12; ++i) {
        call();
        time.now += 20ms;
    }
    EXPECT_EQ(redraw.now_count, 10);
    EXPECT_TRUE(redraw.delays.empty());
}

TEST_F(FrameLimiterTest, IdleLongerThanOneAndAHalfSecondsBurstsAgain) {
    settle();
    time.now += 60s;  // an idle minute
    for (int i = 0; i < 10; ++i) call();  // back to back, as the redraws come
    EXPECT_EQ(redraw.now_count, 10);
    call();
    EXPECT_EQ(redraw.now_count, 10);
}

TEST_F(FrameLimiterTest, IdleOfExactlyOneAndAHalfSecondsIsNoBurst) {
    settle();
    time.now += 1500ms;
    call();
    EXPECT_EQ(redraw.now_count, 0);
    EXPECT_TRUE(time.sleeps.empty());  // a gap over one second is simply recorded
}

TEST_F(FrameLimiterTest, CallsWithinOneMillisecondPassWithoutRecording) {
    settle();
    call();  // the cycle's own call, 0 ms after the last record
    time.now += 1ms;
    call();  // a floating window of the same cycle: exactly 1 ms still passes
    EXPECT_TRUE(time.sleeps.empty());
    time.now += 4ms;
    call();  // 5 ms after the last recorded frame: waits out the rest of 16 ms
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(time.sleeps[0], 11ms);
}

// The windows of one cycle are drawn after its start: however long the
// windows before them took, they belong to the frame the cycle recorded.
TEST_F(FrameLimiterTest, WindowsOfTheRecordedCyclePassHoweverLongTheCycleTakes) {
    settle();
    limiter.start_cycle();
    time.now += 20ms;
    call();  // the cycle's own call: recorded
    time.now += 3ms;  // a slow window before the next (a settings save)
    call();
    time.now += 3ms;
    call();
    EXPECT_TRUE(time.sleeps.empty());

    limiter.start_cycle();  // the next cycle, 4 ms later: paced again
    time.now += 4ms;
    call();
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(time.sleeps[0], 6ms);  // 16 ms after the recorded frame
    time.now += 5ms;
    call();  // its window: passes
    EXPECT_EQ(time.sleeps.size(), 1u);

    limiter.start_cycle();
    time.now += 3ms;
    call();  // 8 ms after the recorded frame: waits the other 8
    ASSERT_EQ(time.sleeps.size(), 2u);
    EXPECT_EQ(time.sleeps[1], 8ms);
}

TEST_F(FrameLimiterTest, ShortGapsAreStretchedToSixteenMillisecondsAndRecordedAfterTheSleep) {
    settle();
    time.now += 2ms;
    call();
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(time.sleeps[0], 14ms);
    call();  // right after: the instant recorded was the end of the sleep
    EXPECT_EQ(time.sleeps.size(), 1u);
    time.now += 15ms;
    call();
    ASSERT_EQ(time.sleeps.size(), 2u);
    EXPECT_EQ(time.sleeps[1], 1ms);
}

TEST_F(FrameLimiterTest, SkipSleepRecordsWithoutWaiting) {
    settle();
    time.now += 5ms;
    call(true);
    EXPECT_TRUE(time.sleeps.empty());
    time.now += 5ms;
    call();  // measured from the skipped frame, not from the one before
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(time.sleeps[0], 11ms);
}

TEST_F(FrameLimiterTest, SixteenMillisecondsOrMoreNeverWait) {
    settle();
    for (auto gap : {16ms, 17ms, 500ms, 999ms, 1000ms, 1400ms}) {
        time.now += gap;
        call();
    }
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_EQ(redraw.now_count, 0);
}

}  // namespace
}  // namespace velmora
