// The GUI thread's side of the radio link: queuing commands, the coalesced
// frequency sending, the state push at first contact, and the application
// of the link's events to AppState. No drawing here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "comm/messages.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

// A reading of the radio is applied only this long after the operator's last
// change of anything the radio also reports: a reading taken before the
// change must not undo it.
inline constexpr std::chrono::milliseconds kLocalChangeGuard{500};
// At most one SetFrequency per this interval, carrying the latest value.
inline constexpr std::chrono::milliseconds kFrequencySendInterval{50};
inline constexpr std::chrono::milliseconds kFrequencyRetryRedraw{10};

// Frame step 3: while connected and the radio alive, sends current_frequency
// when it differs from the last frequency sent, but no sooner than 50 ms
// after the previous one (a redraw in 10 ms comes back for it).
void flush_frequency(AppState& app, Clock::time_point now = Clock::now());

// The 30 commands that put the program's stored state on the radio, in order.
std::vector<RadioCommand> state_push_commands(const AppState& app);

// What the frame cycle needs to know after a drain.
struct DrainResult {
    bool changed = false;            // some event changed AppState (a redraw was requested)
    bool frequency_changed = false;  // current_frequency moved: refresh the station look-ups
    bool watched_changed = false;    // the frequency, mode or selected VFO changed: its frame is due at once
    std::optional<std::string> link_error;  // the last LinkError of this drain, for handle_link_error
};

// Frame step 5: takes every queued event without blocking and applies it.
// The first event other than LinkError after connect marks the radio alive,
// clears the reconnect budget and queues the state push. Asks for one
// immediate redraw of every window when anything they show changed (or the
// radio first answered); of the shown windows that show them alone when
// only readings of a few windows changed (sweeps and the span: the scope
// window; meters: the reception window; the frequency and the mode: the
// VFO window and the others that show them).
DrainResult drain_events(AppState& app, Clock::time_point now = Clock::now());

// Applies one event (no state push, no redraw request); true when it changed
// AppState. Exposed for the drain's tests.
bool apply_event(AppState& app, const RadioEvent& event, Clock::time_point now);

}  // namespace velmora
