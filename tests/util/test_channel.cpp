// The channel's wake-up hook: what lets a receiver that waits on more than
// the channel (the link: its port and its deadlines) learn of a new value or
// of its producers' end without looking.
#include <gtest/gtest.h>

#include <thread>

#include "util/channel.hpp"

namespace velmora {
namespace {

TEST(Channel, WakeUpHookFiresOnEverySendAndWhenTheLastSenderGoes) {
    auto [tx, rx] = make_channel<int>();
    int wakeups = 0;
    rx.set_wakeup([&] { ++wakeups; });
    tx.send(1);
    tx.send(2);
    EXPECT_EQ(wakeups, 2);
    EXPECT_EQ(rx.pending(), 2u);

    {
        Sender<int> other = tx;
        other.send(3);
    }
    EXPECT_EQ(wakeups, 3) << "a copy going away leaves a producer: no news";
    tx = Sender<int>();
    EXPECT_EQ(wakeups, 4) << "the last producer gone";
    EXPECT_EQ(rx.pending(), 3u);
    EXPECT_FALSE(rx.disconnected()) << "values still to take";
}

TEST(Channel, HookIsDroppedWithTheReceiver) {
    auto [tx, rx] = make_channel<int>();
    int wakeups = 0;
    rx.set_wakeup([&] { ++wakeups; });
    rx = Receiver<int>();
    EXPECT_FALSE(tx.send(1));
    tx = Sender<int>();
    EXPECT_EQ(wakeups, 0);
}

TEST(Channel, SendsFromAnotherThreadReachTheHook) {
    auto [tx, rx] = make_channel<int>();
    std::atomic<int> wakeups = 0;
    rx.set_wakeup([&] { ++wakeups; });
    std::thread producer([tx = std::move(tx)] {
        for (int i = 0; i < 1000; ++i) tx.send(i);
    });
    producer.join();
    EXPECT_EQ(wakeups.load(), 1001);  // the sends, and the sender's end
    EXPECT_EQ(rx.pending(), 1000u);
}

}  // namespace
}  // namespace velmora
