// Frame pacing shared by the main window and the live floating windows:
// frames at least 16 ms apart, and a burst of ten redraws after more than
// 1.5 s of idleness so that a window woken by one event settles (hover
// highlights, layout of newly shown text) without waiting for more input.
//
// A cycle that draws what the operator is watching change (the radio's dial
// turned, a mode key) is expedited: it is paced only against the previous
// expedited cycle, not against the frames of the meters, the scope's sweeps
// or hover redraws in between, which would otherwise hold it back by up to
// 16 ms. Those frames draw other windows (each reading redraws the windows
// that show it), so a window still gets at most one frame per 16 ms from
// reports, and the other cycles stay 16 ms after any frame, expedited ones
// included.
#pragma once

#include <chrono>
#include <cstdint>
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
    // Calls made in the same frame cycle as the last recorded frame pass
    // freely too, however long the windows drawn before them took (a save
    // of the settings, a busy machine): otherwise a window late in a slow
    // cycle would wait out the 16 ms again and halve the frame rate.
    void operator()(bool skip_sleep, RedrawSink& redraw);

    // A new frame cycle begins; its first call paces it.
    void start_cycle();

    // The next cycle's pacing call is expedited (see above); outside cycles,
    // the next call.
    void expedite();
    // Whether an expedite waits for its cycle.
    bool expedite_pending();

private:
    Hooks hooks_;
    std::mutex mutex_;
    std::optional<Clock::time_point> last_;  // none yet: the first call counts as after an idle time
    std::optional<Clock::time_point> last_expedited_;
    bool expedite_ = false;
    int burst_ = 0;
    uint64_t cycle_ = 0;           // 0: no cycles (calls outside the frame cycle)
    uint64_t recorded_cycle_ = 0;  // the cycle of the last recorded frame
};

// The process-wide limiter (its state is shared by every window).
FrameLimiter& process_frame_limiter();

// The process-wide limiter, redraws requested through app.redraw.
void frame_limiter(AppState& app, bool skip_sleep);

// The frame cycle's own call, at its start: begins a cycle, then paces it.
void frame_limiter_cycle_start(AppState& app);

// The process-wide limiter's expedite.
void expedite_next_frame();

}  // namespace velmora
