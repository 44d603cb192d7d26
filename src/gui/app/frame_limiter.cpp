/*
 * Paces every window through one process-wide FrameLimiter whose fields are guarded by a mutex.
 * start_cycle numbers a cycle, and the pacing call records at most one frame per numbered cycle.
 * expedite marks the next recorded frame to be spaced only against the previous expedited one. The
 * free functions route each window's call to that single limiter.
 */
#include "gui/app/frame_limiter.hpp"

#include <thread>
#include <utility>

namespace velmora {

namespace {
using namespace std::chrono_literals;
constexpr auto kIdle = 1500ms;        // longer than this without a frame: burst
constexpr int kBurstFrames = 10;
constexpr auto kSameFrame = 1ms;      // up to this: another window of the same cycle
constexpr auto kSpacing = 16ms;
constexpr auto kLongGap = 1s;
}  // namespace

FrameLimiter::FrameLimiter() : FrameLimiter(Hooks{}) {}

FrameLimiter::FrameLimiter(Hooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.now) hooks_.now = [] { return Clock::now(); };
    if (!hooks_.sleep) hooks_.sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };
}

void FrameLimiter::operator()(bool skip_sleep, RedrawSink& redraw) {
    std::lock_guard lock(mutex_);
    const auto now = hooks_.now();
    // With no frame recorded yet, the gap counts as infinite, so the first call always starts a
    // burst.
    const auto elapsed = last_ ? now - *last_ : Clock::duration::max();
    if (elapsed > kIdle) {
        burst_ = kBurstFrames;
        last_ = now;
    }
    if (burst_ > 0) {
        --burst_;
        redraw.request_now();
    }
    // Once a frame of this cycle is recorded, later windows pass without sleeping; with cycle_
    // still 0, every call is paced.
    if (cycle_ != 0 && recorded_cycle_ == cycle_) return;
    if (std::exchange(expedite_, false)) {
        const auto since = last_expedited_ ? now - *last_expedited_ : Clock::duration::max();
        if (since < kSpacing && !skip_sleep) hooks_.sleep(kSpacing - since);
        // When the spacing was short, the stamp is read again after the possible sleep instead of
        // at entry.
        last_ = since < kSpacing ? hooks_.now() : now;
        last_expedited_ = last_;
        recorded_cycle_ = cycle_;
        return;
    }
    if (elapsed < kLongGap) {
        // A call within 1 ms is another window of the same frame, so last_ stays as it is.
        if (elapsed <= kSameFrame) return;
        if (elapsed < kSpacing) {
            // For example, 10 ms after the last frame the call sleeps 6 ms, then stamps the frame
            // at wake-up.
            if (!skip_sleep) hooks_.sleep(kSpacing - elapsed);
            last_ = hooks_.now();
        } else {
            last_ = now;
        }
    } else {
        last_ = now;
    }
    recorded_cycle_ = cycle_;
}

void FrameLimiter::start_cycle() {
    std::lock_guard lock(mutex_);
    ++cycle_;
}

void FrameLimiter::expedite() {
    std::lock_guard lock(mutex_);
    expedite_ = true;
}

bool FrameLimiter::expedite_pending() {
    std::lock_guard lock(mutex_);
    return expedite_;
}

FrameLimiter& process_frame_limiter() {
    static FrameLimiter limiter;
    return limiter;
}

void frame_limiter(AppState& app, bool skip_sleep) { process_frame_limiter()(skip_sleep, *app.redraw); }

void expedite_next_frame() { process_frame_limiter().expedite(); }

void frame_limiter_cycle_start(AppState& app) {
    process_frame_limiter().start_cycle();
    frame_limiter(app, false);
}

}  // namespace velmora
