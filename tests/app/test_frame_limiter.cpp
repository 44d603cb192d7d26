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

// A cycle drawing a report the operator watches (the dial turned at the
// radio) is paced against the previous such cycle only; the other cycles
// stay 16 ms after any frame. Each row: cycles in order, each `gap` after
// the window drawn 2 ms into the previous one, expedited or not, and the
// sleep its pacing call must take.
TEST_F(FrameLimiterTest, ExpeditedCyclesArePacedOnlyAgainstEachOther) {
    struct Step {
        FrameLimiter::Clock::duration gap;
        bool expedited;
        FrameLimiter::Clock::duration sleep;
        bool skip_sleep = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a report 2 ms after a meter's frame is drawn at once", {{2ms, true, 0ms}}},
        {"the same cycle not expedited waits out the 16 ms", {{2ms, false, 14ms}}},
        {"reports 22 ms apart, a meter's frame between", {{5ms, true, 0ms}, {8ms, false, 6ms}, {4ms, true, 0ms}}},
        {"a report within 16 ms of the previous one waits for its due time", {{5ms, true, 0ms}, {8ms, true, 6ms}}},
        {"a burst of reports back to back: one frame per 16 ms", {{1ms, true, 0ms}, {2ms, true, 12ms}, {2ms, true, 12ms}}},
        {"exactly 16 ms after the previous report: at once", {{5ms, true, 0ms}, {14ms, true, 0ms}}},
        {"a frame after a report is paced from the report", {{3ms, true, 0ms}, {2ms, false, 12ms}}},
        {"skip_sleep records without waiting", {{5ms, true, 0ms}, {2ms, true, 0ms, true}, {2ms, true, 12ms}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedTime t;
        FrameLimiter fresh{t.hooks()};
        RecordingRedraw r;
        // Out of the first burst, the last frame just recorded.
        for (int i = 0; i < 10; ++i) {
            fresh.start_cycle();
            t.now += 20ms;
            fresh(false, r);
        }
        for (const Step& step : c.steps) {
            t.sleeps.clear();
            t.now += step.gap;
            if (step.expedited) fresh.expedite();
            fresh.start_cycle();
            fresh(step.skip_sleep, r);
            const auto slept = t.sleeps.empty() ? FrameLimiter::Clock::duration{} : t.sleeps.front();
            EXPECT_EQ(slept, FrameLimiter::Clock::duration(step.sleep)) << "after " << step.gap.count();
            // A window of the cycle, 2 ms later: passes.
            const size_t sleeps = t.sleeps.size();
            t.now += 2ms;
            fresh(false, r);
            EXPECT_EQ(t.sleeps.size(), sleeps);
        }
    }
}

// The request comes between frames and is taken by the next cycle's pacing
// call, however late that cycle starts; it does not carry over to the next.
TEST_F(FrameLimiterTest, AnExpediteServesOneCycle) {
    settle();
    limiter.expedite();
    time.now += 3ms;
    limiter.start_cycle();
    call();
    EXPECT_TRUE(time.sleeps.empty());
    time.now += 20ms;  // a paced cycle
    limiter.start_cycle();
    call();
    time.now += 3ms;  // and another right after: not expedited
    limiter.start_cycle();
    call();
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(time.sleeps[0], 13ms);
}

}  // namespace
}  // namespace velmora
