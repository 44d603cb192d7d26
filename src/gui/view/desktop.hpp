// The floating desktop: the twelve floating windows, how each is declared to
// the host every frame, how its size and position are tracked and captured,
// and the start-up correction of stored sizes.
//
// The geometry rules are pure functions over AppState and the state the host
// reported, so that they can be tested without a window system; show_window
// only strings them together with the host.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "gui/app/windows.hpp"
#include "gui/host/window_host.hpp"

namespace velmora {

// What a window draws inside its frame, with the host's services at hand
// (the scope uploads its waterfall texture through them).
using WindowDraw = void (*)(AppState&, WindowHost&);

// The draw function bound to window `w`; every window has one.
WindowDraw window_draw(WindowId w);

// The title of this frame (translations are looked up every frame).
std::string window_title(const AppState& app, WindowId w);

// ------------------------------------------------------------ geometry rules
// The description of this frame: title and minimum size always, the stored
// position and size only while geometry_applied is false (the gains window:
// 320 x 540 and no position while it has not been shown since it opened).
NativeWindowOptions window_options(const AppState& app, WindowId w);

// The size to store after this frame, or nothing when the stored one stays:
// the rule of `tracking` applied to what the host reported, and a change of
// more than 2 points in either dimension.
std::optional<ImVec2> tracked_size(SizeTracking tracking, ImVec2 min_size, ImVec2 stored,
                                   const NativeWindowState& reported);

// "Resize VFO -> L: 460.0, H: 548.0" (no line end).
std::string resize_line(const char* log_name, ImVec2 size);

// Size tracking of one shown frame: stores a changed size and returns its
// "Resize" line. The menu is followed only once its frame counter exceeds 9.
std::optional<std::string> track_window_size(AppState& app, WindowId w, const NativeWindowState& reported);

// Stores the geometry the host reports for a window with stored geometry,
// as a close does: nothing while minimised (or not created yet); the outer
// position when the outer rectangle is at least 100 x 100, the inner size
// when it is at least 100 x 100.
void capture_geometry(AppState& app, WindowId w, const NativeWindowState& reported);

// The operator closed the window: capture its geometry, clear its show flag
// (and its own shown flag, the keyer's open flag) and its geometry_applied.
void close_window(AppState& app, WindowId w, const NativeWindowState& reported);

// Show-flag rules that run every frame before the windows are declared: a
// window with a shown flag of its own (the keyer's open flag) has the
// desktop's flag follow it, except in the first frame, where a stored show
// flag opens it instead; a hidden window that is placed again when shown
// (menu, gains) forgets that it was placed.
void sync_show_flags(AppState& app);

// ------------------------------------------------------------ per frame
// Declares one window to the host, runs its content, tracks its geometry
// and handles a close. Call only while its show flag is set.
void show_window(AppState& app, WindowHost& host, WindowId w);

// Every shown window in the fixed order: info, configuration, memories
// manager, CSV, gains, keyer, menu, VFO, reception, bands, scope, clock.
void show_floating_windows(AppState& app, WindowHost& host);

// The program ends normally: the geometry of every shown floating window is
// captured as its close would capture it, then all settings are saved once,
// so that the operator's layout comes back at the next start.
void save_layout_at_exit(AppState& app, const WindowHost& host);

// ------------------------------------------------------------ start-up
// Replaces every stored size below its window's correction size by the
// correction size (in kGeometryOrder). When at least one was corrected, the
// size keys of every window with stored geometry to save; nothing otherwise.
std::optional<SettingsPairs> startup_size_correction(AppState& app);

// The start-up correction with its save (result ignored) and its warning
// line on standard output.
void correct_startup_sizes(AppState& app);

inline constexpr const char* kSizeCorrectionWarning =
    "⚠️ Dimensions des viewports inférieures aux formats minima détectées au lancement : "
    "Correction automatique et persistance SQLite WAL effectuées.";

}  // namespace velmora
