// The frame cycle: everything the GUI thread does for one frame of the main
// window, in its fixed order, and the steps of it that belong to the shell
// itself (focus bookkeeping, the desktop caption, keyboard push-to-talk and
// the raising of the floating desktop).
#pragma once

#include <span>

#include "gui/app/app_state.hpp"
#include "gui/host/window_host.hpp"

namespace velmora {

// One whole cycle: host.begin_cycle, the main window's per-frame duties, the
// thirteen steps, host.end_cycle, then the station look-ups that a frequency
// report left due.
void run_frame(AppState& app, WindowHost& host);

// Step 5's part for the link: drains its events into the record, hands a
// link error to connection control and refreshes the station look-ups when
// the frequency moved. It draws nothing, so the host also runs it between
// frames when the link's wake-up came alone (WindowHost::set_intake): a
// reading that changes nothing shown then costs no frame.
void take_in_link_events(AppState& app);

// After a cycle's frames are presented: the schedule look-ups at a frequency
// the radio reported, then a frame of the bands panel showing them.
void refresh_due_station_lookups(AppState& app);

// The main window's duties before the cycle: a minimised bar is restored and
// focused (it cannot stay minimised), and its title is the translation of
// window_title followed by " - v" and the version.
void main_window_duties(AppState& app, WindowHost& host);

// Step 2: focused_window is "root" while the main window has the keyboard,
// absent otherwise (the floating windows that report focus set it later).
void update_focus(AppState& app, const WindowHost& host);

// Step 11: the central panel of the main window with the desktop caption.
void draw_desktop_caption();

// Step 12, the pure part: applies the key transitions of this frame.
// `allowed` is the conjunction of the conditions (pointer over or keyboard
// on the main window, no text field holding the keyboard, radio alive).
void apply_push_to_talk(AppState& app, std::span<const KeyEvent> keys, int space_key, bool allowed);

// Step 12 as the cycle runs it, in the root context: reads the conditions
// from the host and from ImGui.
void keyboard_push_to_talk(AppState& app, const WindowHost& host);

// Step 13: when the main window gains the keyboard, every shown floating
// window (gains excepted) is brought to the front, then the bar itself.
void raise_floating_windows(AppState& app, WindowHost& host);

// True while a widget of the current context holds the keyboard (a text field
// being edited).
bool text_field_has_keyboard();

}  // namespace velmora
