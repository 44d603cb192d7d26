// The depth a bridge keeps its queue at: the sizes derived from the two
// streams, and ten minutes of a bridge played out in simulated time (the
// callbacks as events, late by a few milliseconds at random) to show the
// lag it ends up with when the devices' clocks disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/bridge_queue.hpp"
#include "audio/queue_depth.hpp"

namespace velmora {
namespace {

TEST(QueueDepth, SizesFollowTheStreamsAndStayInsideTheQueue) {
    struct Case {
        const char* what;
        QueueStreams s;
        size_t capacity;
    };
    const Case cases[] = {
        {"44.1 kHz stereo both sides", {2, 1024, 44100, 2, 512}, BridgeQueue::kCapacity},
        {"48 kHz mono capture into stereo", {1, 1024, 48000, 2, 512}, BridgeQueue::kCapacity},
        {"slow 8 kHz mono playback", {2, 1024, 8000, 1, 128}, BridgeQueue::kCapacity},
        {"huge buffers, small queue", {2, 16384, 48000, 2, 16384}, 8000},
        {"odd channel count", {3, 1000, 44100, 2, 500}, BridgeQueue::kCapacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QueueDepth d = queue_depth_for(c.s, c.capacity);
        EXPECT_EQ(d.frame, static_cast<size_t>(c.s.capture_channels));
        for (size_t v : {d.floor, d.ceiling}) EXPECT_EQ(v % d.frame, 0u) << v;
        EXPECT_LE(d.ceiling, c.capacity);
        EXPECT_LE(d.floor, d.ceiling);
        EXPECT_GT(d.window, 0u);
        if (c.capacity == BridgeQueue::kCapacity) {
            // In hand at each playback callback: its own buffer and a margin.
            EXPECT_GE(d.floor, static_cast<size_t>(c.s.playback_buffer_frames * c.s.playback_channels));
            // The ceiling, as delay at the playback's pace, leaves the lag budget.
            const double per_ms = c.s.playback_rate * c.s.playback_channels / 1000.0;
            EXPECT_LE(d.ceiling / per_ms, 120.0);
        }
    }
}

TEST(QueueDepth, SkipsOnlyWhatStayedAboveTheFloorForAWholeWindow) {
    const QueueDepth d{.frame = 2, .floor = 1000, .slack = 100, .ceiling = 4000, .window = 1000};
    DepthKeeper keeper(d);
    // A deep queue seen once, then a shallow one within the same window: nothing to skip.
    EXPECT_EQ(keeper.skip_before(3000, 500), 0u);
    EXPECT_EQ(keeper.skip_before(900, 500), 0u);
    // A window whose smallest depth is within the slack: nothing.
    EXPECT_EQ(keeper.skip_before(1100, 500), 0u);
    EXPECT_EQ(keeper.skip_before(1500, 500), 0u);
    // A window always above: down to the floor, in whole frames.
    EXPECT_EQ(keeper.skip_before(2501, 500), 0u);
    EXPECT_EQ(keeper.skip_before(3000, 500), 1450u);  // smallest 2501: 1451 over floor and half the slack; whole frames
}

// One simulated bridge. Callbacks fire on their devices' clocks, each late
// by up to `late_ms` at random; the queue is a count (what the callbacks do
// with it is the bridge's own code, copied here as numbers).
struct Simulation {
    double capture_rate = 44100;      // frames per second, as the capture device's clock runs
    double playback_rate = 44100;     // as the playback device's clock runs
    int channels = 2;
    int capture_frames = 1024;
    int playback_frames = 512;
    size_t backlog = 0;               // samples the capture hands over at once when it starts
    double late_ms = 8;
    double seconds = 600;

    struct Result {
        std::vector<double> lag_ms;   // after the first second, at every callback
        uint64_t underruns = 0;       // after the first second
        uint64_t skipped = 0;
        uint64_t dropped = 0;
        size_t deepest = 0;           // after the first second
        size_t ceiling = 0;
    };

    Result run() const {
        const QueueDepth d = queue_depth_for({channels, capture_frames, static_cast<int>(playback_rate), channels,
                                              playback_frames},
                                             BridgeQueue::kCapacity);
        DepthKeeper keeper(d);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> late(0.0, late_ms / 1000.0);
        const double capture_period = capture_frames / capture_rate;
        const double playback_period = playback_frames / playback_rate;
        const double capture_ms = 1000.0 * capture_period;
        const double playback_ms = 1000.0 * playback_period;
        const double per_ms = playback_rate * channels / 1000.0;
        const size_t capture_buffer = static_cast<size_t>(capture_frames * channels);
        const size_t playback_buffer = static_cast<size_t>(playback_frames * channels);

        Result r;
        r.ceiling = d.ceiling;
        size_t queued = 0;
        const auto capture = [&](size_t samples) {
            for (size_t i = 0; i < samples; i += d.frame) {
                if (capture_frame_fits(queued, d)) queued += d.frame;
                else r.dropped += d.frame;
            }
        };
        capture(backlog);
        uint64_t n_capture = 0;
        uint64_t n_playback = 0;
        double next_capture = capture_period + late(random);
        double next_playback = playback_period + late(random);
        while (std::min(next_capture, next_playback) < seconds) {
            const bool counting = std::min(next_capture, next_playback) >= 1.0;
            if (next_capture <= next_playback) {
                capture(capture_buffer);
                next_capture = static_cast<double>(++n_capture + 1) * capture_period + late(random);
            } else {
                const size_t skip = keeper.skip_before(queued, playback_buffer);
                queued -= skip;
                r.skipped += skip;
                if (counting) {
                    r.lag_ms.push_back(capture_ms + static_cast<double>(queued) / per_ms + playback_ms);
                    if (queued < playback_buffer) ++r.underruns;
                }
                queued -= std::min(queued, playback_buffer);
                next_playback = static_cast<double>(++n_playback + 1) * playback_period + late(random);
            }
            if (counting) r.deepest = std::max(r.deepest, queued);
        }
        return r;
    }
};

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

TEST(QueueDepth, TenMinutesOfDriftingClocksAndABacklogStayWithinTheLagBudget) {
    struct Case {
        const char* what;
        double capture_rate;
        double playback_rate;
        size_t backlog;
    };
    const Case cases[] = {
        // Before: the queue filled to 48000 samples and stayed there (544 ms).
        {"capture 0.2 % fast, half a second of backlog", 44188.2, 44100, 44100},
        {"capture 0.2 % slow", 44011.8, 44100, 0},
        {"same clocks, backlog", 44100, 44100, 30000},
        {"48 kHz, capture 1 % fast", 48480, 48000, 0},
        // Seen on the loaded test server: a capture ten per cent ahead, held at the ceiling.
        {"capture 10 % fast", 48500, 44100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Simulation sim;
        sim.capture_rate = c.capture_rate;
        sim.playback_rate = c.playback_rate;
        sim.backlog = c.backlog;
        const auto r = sim.run();
        ASSERT_FALSE(r.lag_ms.empty());
        EXPECT_LE(median(r.lag_ms), 80.0);
        EXPECT_LE(*std::max_element(r.lag_ms.begin(), r.lag_ms.end()), 150.0);
        EXPECT_LE(r.deepest, r.ceiling);
        EXPECT_EQ(r.skipped % 2, 0u);
        EXPECT_EQ(r.dropped % 2, 0u);
        // A slow capture starves the playback now and then (nothing to
        // play); otherwise the margin absorbs the callbacks' lateness.
        if (c.capture_rate >= c.playback_rate) {
            EXPECT_EQ(r.underruns, 0u);
        }
    }
}

TEST(QueueDepth, PlaybackElevenTimesSlowerDropsAtTheCeilingAndKeepsTheLagBounded) {
    Simulation sim;
    sim.playback_rate = 8000;
    sim.playback_frames = 128;
    sim.seconds = 60;
    const auto r = sim.run();
    EXPECT_LE(r.deepest, r.ceiling);
    EXPECT_GT(r.dropped, 0u);
    EXPECT_LE(*std::max_element(r.lag_ms.begin(), r.lag_ms.end()), 150.0);
}

}  // namespace
}  // namespace velmora
