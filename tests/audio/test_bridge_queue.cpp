// BridgeQueue between two threads: order, the 48000-sample bound, a full
// queue holding the producer back without losing a sample, and closing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "audio/bridge_queue.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A hang guard, not a speed check: the operation must end at all.
constexpr auto kHangGuard = 5s;

void fill(BridgeQueue& q) {
    bool waited = false;
    for (size_t i = 0; i < q.capacity(); ++i) ASSERT_TRUE(q.push(static_cast<float>(i), waited));
    ASSERT_FALSE(waited);
}

TEST(BridgeQueue, HoldsExactly48000SamplesInOrder) {
    BridgeQueue q;
    EXPECT_EQ(q.capacity(), 48000u);
    fill(q);
    EXPECT_EQ(q.size(), 48000u);
    float x = -1;
    for (size_t i = 0; i < 48000; ++i) {
        ASSERT_TRUE(q.try_pop(x));
        ASSERT_EQ(x, static_cast<float>(i));
    }
    EXPECT_FALSE(q.try_pop(x));  // empty: no wait
}

TEST(BridgeQueue, FullQueueHoldsTheProducerBackUntilASlotFrees) {
    BridgeQueue q;
    fill(q);
    std::promise<void> entered;
    auto producer = std::async(std::launch::async, [&] {
        bool waited = false;
        entered.set_value();
        const bool ok = q.push(-7.0f, waited);
        return std::pair{ok, waited};
    });
    entered.get_future().wait();
    // Nothing is dropped: the producer is still waiting with its sample.
    EXPECT_EQ(producer.wait_for(3 * BridgeQueue::kWaitSlice), std::future_status::timeout);
    float x;
    ASSERT_TRUE(q.try_pop(x));
    EXPECT_EQ(x, 0.0f);
    ASSERT_EQ(producer.wait_for(kHangGuard), std::future_status::ready);
    const auto [ok, waited] = producer.get();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(waited);
    EXPECT_EQ(q.size(), 48000u);
    for (size_t i = 1; i < 48000; ++i) ASSERT_TRUE(q.try_pop(x));
    ASSERT_TRUE(q.try_pop(x));
    EXPECT_EQ(x, -7.0f);  // the held-back sample came last, in order
}

TEST(BridgeQueue, ClosingReleasesAWaitingProducerAndFailsLaterAppends) {
    BridgeQueue q;
    fill(q);
    std::promise<void> entered;
    auto producer = std::async(std::launch::async, [&] {
        bool waited = false;
        entered.set_value();
        return q.push(1.0f, waited);
    });
    entered.get_future().wait();
    q.close();
    ASSERT_EQ(producer.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_FALSE(producer.get());
    EXPECT_TRUE(q.closed());
    bool waited = false;
    EXPECT_FALSE(q.push(2.0f, waited));  // full and closed: fails at once
    EXPECT_EQ(q.size(), 48000u);
}

TEST(BridgeQueue, ProducerAndConsumerThreadsLoseNothing) {
    BridgeQueue q(1024);  // small, so the producer is held back often
    constexpr int kCount = 200000;
    std::thread producer([&] {
        bool waited = false;
        for (int i = 0; i < kCount; ++i) q.push(static_cast<float>(i), waited);
    });
    int next = 0;
    bool in_order = true;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (next < kCount && std::chrono::steady_clock::now() < deadline) {
        float x;
        if (!q.try_pop(x)) {
            std::this_thread::yield();
            continue;
        }
        in_order = in_order && x == static_cast<float>(next);
        ++next;
    }
    q.close();
    producer.join();
    EXPECT_EQ(next, kCount);
    EXPECT_TRUE(in_order);
}

}  // namespace
}  // namespace velmora
