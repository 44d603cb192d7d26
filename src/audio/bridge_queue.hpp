// BridgeQueue: the bounded first-in first-out queue of float samples between
// a bridge's capture callback (the only producer) and its playback callback
// (the only consumer), which run on two different threads.
//
// Taking never waits. Appending never waits while there is room; on a full
// queue it spins briefly, then sleeps until a slot frees. The sleep is cut
// into slices, and between slices the producer checks whether the queue was
// closed: closing it (the bridge is stopping, the consumer goes) makes a
// waiting append give up within one slice and every later append fail at
// once, so stopping a bridge can never hang on a full queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <readerwriterqueue/readerwritercircularbuffer.h>

namespace velmora {

class BridgeQueue {
public:
    // Half a second of stereo audio at 48 kHz.
    static constexpr size_t kCapacity = 48000;
    static constexpr std::chrono::milliseconds kWaitSlice{20};

    explicit BridgeQueue(size_t capacity = kCapacity) : buffer_(capacity) {}
    BridgeQueue(const BridgeQueue&) = delete;
    BridgeQueue& operator=(const BridgeQueue&) = delete;

    // Producer side. Appends one sample, waiting for room if the queue is
    // full; `waited` is set when it had to wait. False only once the queue is
    // closed (the sample is then dropped).
    bool push(float sample, bool& waited) {
        if (buffer_.try_enqueue(sample)) return true;
        waited = true;
        while (!closed_.load(std::memory_order_acquire)) {
            if (buffer_.wait_enqueue_timed(sample, kWaitSlice)) return true;
        }
        return false;
    }

    // Producer side. Appends one sample if there is room, never waiting.
    bool try_push(float sample) { return !closed() && buffer_.try_enqueue(sample); }

    // Consumer side. Takes the oldest sample if there is one.
    bool try_pop(float& sample) { return buffer_.try_dequeue(sample); }

    // Any thread. Makes waiting and later appends fail.
    void close() { closed_.store(true, std::memory_order_release); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    // Any thread: the samples held, possibly already outdated.
    size_t size() const { return buffer_.size_approx(); }
    size_t capacity() const { return buffer_.max_capacity(); }

private:
    moodycamel::BlockingReaderWriterCircularBuffer<float> buffer_;
    std::atomic<bool> closed_{false};
};

}  // namespace velmora
