// Frame pacing shared by the main window and the live floating windows:
// frames at least 16 ms apart, and a burst of ten redraws after more than
// 1.5 s of idleness so that a window woken by one event settles (hover
// highlights, layout of newly shown text) without waiting for more input.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "gui/app/app_state.hpp"

namespace velmora {

class FrameLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Hooks {
        std::function<Clock::time_point()> now;          // default: Clock::now
        std::function<void(Clock::duration)> sleep;      // default: std::this_thread::sleep_for
    };

    FrameLimiter();
    explicit FrameLimiter(Hooks hooks);

    // One call: may request an immediate redraw through `redraw` and, unless
    // skip_sleep, sleep on the calling thread (with the lock held) until 16 ms
    // have passed since the last recorded frame. Calls within 1 ms of the
    // last recorded frame pass freely, so that several windows of one cycle
    // are not each held back.
    void operator()(bool skip_sleep, RedrawSink& redraw);

private:
    Hooks hooks_;
    std::mutex mutex_;
    std::optional<Clock::time_point> last_;  // none yet: the first call counts as after an idle time
    int burst_ = 0;
};

// The process-wide limiter (its state is shared by every window).
FrameLimiter& process_frame_limiter();

// The process-wide limiter, redraws requested through app.redraw.
void frame_limiter(AppState& app, bool skip_sleep);

}  // namespace velmora
