// How deep a bridge keeps its queue, so that what the operator hears (or
// the radio transmits) is never more than a few tens of milliseconds old.
//
// Two sound devices never run at exactly the same rate, the server hands a
// starting capture its backlog in one go, and a loaded machine delays one
// side more than the other: a queue that is only ever filled to the top
// lags by its whole length (half a second, measured in the field at
// 544 ms). So both ends hold it near a floor:
//
//  - the playback callback watches the smallest depth it found at its start
//    over 0.7 s of playback; when even that smallest depth stays
//    above the floor by more than the slack, it skips the excess at once
//    (one short gap every few minutes for a drifting clock, one at start for
//    a backlog) rather than dropping samples all along;
//  - the capture callback never waits: a frame that would take the queue
//    above the ceiling is dropped (a playback side that is stuck, gone, or
//    far slower than the capture).
//
// Every depth here counts samples as they sit in the queue (interleaved at
// the capture's channel count) and is sized in time at the rate the playback
// side takes them, which is what turns depth into delay. Drops and skips
// are whole capture frames, so the channels never change places.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

namespace velmora {

// What the two streams were granted.
struct QueueStreams {
    int capture_channels = 0;
    int capture_buffer_frames = 0;   // frames per capture callback
    int playback_rate = 0;           // frames per second
    int playback_channels = 0;
    int playback_buffer_frames = 0;  // frames per playback callback
};

struct QueueDepth {
    size_t frame = 1;    // samples per capture frame: the unit of drops and skips
    size_t floor = 0;    // kept in hand at each playback callback: its buffer and a margin
    size_t slack = 0;    // excess over the floor tolerated before skipping
    size_t ceiling = 0;  // the capture side drops frames rather than go above this
    size_t window = 0;   // samples played between two decisions to skip
};

// Timing margin of the callbacks (the server wakes them late by this much
// on a busy machine), the largest capture burst allowed for above the
// floor, and the playback time over which the smallest depth is watched.
inline constexpr double kQueueJitterMs = 8.0;
inline constexpr double kQueueBurstMs = 60.0;
inline constexpr double kQueueWindowMs = 700.0;

inline QueueDepth queue_depth_for(const QueueStreams& s, size_t capacity) {
    QueueDepth d;
    const double per_ms = std::max(1.0, s.playback_rate * std::max(1, s.playback_channels) / 1000.0);
    const auto samples = [&](double ms) { return static_cast<size_t>(ms * per_ms); };
    const auto whole_frames = [&](size_t n) { return std::max(d.frame, n - n % d.frame); };
    d.frame = static_cast<size_t>(std::max(1, s.capture_channels));
    const size_t playback_buffer = static_cast<size_t>(std::max(0, s.playback_buffer_frames)) *
                                   static_cast<size_t>(std::max(1, s.playback_channels));
    const size_t capture_buffer = static_cast<size_t>(std::max(0, s.capture_buffer_frames)) * d.frame;
    const size_t jitter = whole_frames(samples(kQueueJitterMs));
    d.floor = whole_frames(playback_buffer + jitter);
    d.slack = jitter;
    // Above the floor: one capture burst (capped, for a capture far faster
    // than its playback) and the margin. A capture that keeps running ahead
    // holds the queue at the ceiling, so the ceiling is the lag it gets.
    d.ceiling = whole_frames(d.floor + std::min(capture_buffer, samples(kQueueBurstMs)) + jitter);
    const size_t most = capacity - capacity % d.frame;
    d.ceiling = std::min(d.ceiling, most);
    d.floor = std::min(d.floor, d.ceiling);
    d.window = std::max<size_t>(1, samples(kQueueWindowMs));
    return d;
}

// The capture side: whether one more frame may go into a queue holding
// `queued` samples.
inline bool capture_frame_fits(size_t queued, const QueueDepth& d) { return queued + d.frame <= d.ceiling; }

// The playback side's decision, one call at the start of each callback.
// Playback callback thread only.
class DepthKeeper {
public:
    explicit DepthKeeper(const QueueDepth& d = {}) : depth_(d) {}

    // `queued`: the samples in the queue as the callback begins; `requested`:
    // the samples it is about to play. Returns how many to skip first (whole
    // frames, never more than are queued).
    size_t skip_before(size_t queued, size_t requested) {
        smallest_ = std::min(smallest_, queued);
        played_ += requested;
        if (played_ < depth_.window) return 0;
        const size_t smallest = smallest_;
        played_ = 0;
        smallest_ = std::numeric_limits<size_t>::max();
        if (smallest <= depth_.floor + depth_.slack) return 0;
        // Down to half the slack above the floor: the smallest depth seen in
        // one window is not the smallest there can be.
        const size_t excess = smallest - depth_.floor - depth_.slack / 2;
        return excess - excess % depth_.frame;
    }

private:
    QueueDepth depth_;
    size_t played_ = 0;
    size_t smallest_ = std::numeric_limits<size_t>::max();
};

}  // namespace velmora
