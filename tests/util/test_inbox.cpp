/*
 * Tests Inbox<Target>. Jobs posted from any thread wait until drain runs them on the draining
 * thread against the given target, each job once and in posting order. Drain returns the number it
 * ran, and every post asks the wake-up sink for an immediate redraw.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "support/recording_redraw.hpp"
#include "util/inbox.hpp"

namespace velmora {
namespace {

struct Target {
    std::vector<int> seen;
};

TEST(Inbox, RunsJobsInPostingOrderOnTheDrainingThreadAndWakesOnEachPost) {
    Inbox<Target> inbox;
    auto wake = std::make_shared<testing::RecordingRedraw>();
    inbox.set_wakeup(wake);
    Target target;
    EXPECT_EQ(inbox.drain(target), 0u);

    inbox.post([](Target& t) { t.seen.push_back(1); });
    inbox.post([](Target& t) { t.seen.push_back(2); });
    EXPECT_EQ(wake->now_count, 2);
    EXPECT_TRUE(target.seen.empty()) << "nothing runs before the drain";
    EXPECT_EQ(inbox.drain(target), 2u);
    EXPECT_EQ(target.seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(inbox.drain(target), 0u) << "each job runs once";
}

// A job may post again (a download reporting its next step): the new job
// waits for the next drain, so one drain always ends.
TEST(Inbox, AJobPostedWhileDrainingRunsInTheNextDrain) {
    Inbox<Target> inbox;
    Target target;
    inbox.post([&inbox](Target& t) {
        t.seen.push_back(1);
        inbox.post([](Target& t2) { t2.seen.push_back(2); });
    });
    // Only the outer job runs; the job it posts is left for the next drain.
    EXPECT_EQ(inbox.drain(target), 1u);
    EXPECT_EQ(target.seen, (std::vector<int>{1}));
    EXPECT_EQ(inbox.drain(target), 1u);
    EXPECT_EQ(target.seen, (std::vector<int>{1, 2}));
}

TEST(Inbox, EveryJobFromSeveralThreadsArrivesOnceInEachThreadsOrder) {
    Inbox<Target> inbox;
    constexpr int kThreads = 4;
    constexpr int kJobs = 500;
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&inbox, w] {
            for (int i = 0; i < kJobs; ++i) inbox.post([w, i](Target& t) { t.seen.push_back(w * kJobs + i); });
        });
    Target target;
    while (target.seen.size() < static_cast<size_t>(kThreads * kJobs)) inbox.drain(target);
    for (auto& t : workers) t.join();
    // After the joins, this drain shows that nothing arrives beyond the expected count.
    inbox.drain(target);
    ASSERT_EQ(target.seen.size(), static_cast<size_t>(kThreads * kJobs));
    std::vector<int> last(kThreads, -1);
    for (int v : target.seen) {
        // Values decode back to worker and index: with kJobs 500, worker 2's job 7 is 1007, and
        // 1007 / 500 = 2, 1007 % 500 = 7.
        const int w = v / kJobs;
        EXPECT_LT(last[w], v % kJobs);
        last[w] = v % kJobs;
    }
}

}  // namespace
}  // namespace velmora
