// The twelve floating windows: every fact about a window in one row (its
// host id, title, stored-geometry keys and default geometry, minimum and
// start-up correction sizes, show flag and show-flag key, whether it is shown
// at first start, rescued by the panic button and raised with the main
// window, log name, focus and size tracking rules). The desktop, the settings
// store, the layout rescue and the focus raising all read this table; no other
// list of windows exists. The content each window draws is bound to its id by
// the view (desktop.cpp), which checks when compiling that every window has one.
//
// Adding a window: its id below, its row in windows.cpp, its draw binding in
// desktop.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

namespace velmora {

struct AppState;

// The floating windows, in the order the frame cycle shows them.
enum class WindowId : uint8_t {
    Wiki = 0,        // info
    Config,
    MemManager,
    Csv,
    Gains,
    Keyer,
    Menu,
    Vfo,
    Mid,             // reception and metering
    Right,           // bands, memories and EiBi
    Scope,
    Clock,
    Count
};
inline constexpr size_t kWindowCount = static_cast<size_t>(WindowId::Count);
constexpr size_t idx(WindowId w) { return static_cast<size_t>(w); }

struct WindowGeometry {
    float width = 0;
    float height = 0;
    float x = 0;
    float y = 0;
};

// A size in points that a constant table can hold (ImVec2 has no constant
// constructor); it reads as the ImVec2 the host and ImGui take.
struct WindowSize {
    float x = 0;
    float y = 0;
    operator ImVec2() const { return ImVec2(x, y); }
};

// How a window's inner size is followed while it is shown.
enum class SizeTracking : uint8_t {
    None,      // gains: no stored geometry at all
    Standard,  // 100-point floor, not while minimised, raised to the minimum
    Menu,      // like Standard without the raise, and only after ten shown frames
    Keyer,     // the reported size as it is, minimised or not
};

struct FloatingWindow {
    WindowId window;
    const char* id;            // the host's window id; also the focus id
    const char* title_prefix;  // literal text before the translated part
    const char* title_key;     // translation key, or null for a literal title
    const char* title_suffix;  // literal text after the translated part
    bool title_with_version;   // the title ends with program_version
    WindowSize min_size;        // minimum inner size; (0, 0) for none
    WindowSize correction_size; // start-up correction; (0, 0) for none
    const char* show_key;      // settings key of the stored show flag, or null
    const char* log_name;      // name in the "Resize" lines, or null
    bool reports_focus;        // sets focused_window while it has the keyboard
    SizeTracking tracking;
    const char* geometry_name;  // settings keys geometry_name + "_window_width" ...; null: none stored
    WindowGeometry default_geometry;  // also the layout-rescue values
    bool wheel_scrolls = true;  // false: the content takes the wheel (the scope tunes with it)
    // The flag the operator's show and hide act on, when the window keeps
    // one of its own; null: the desktop's show flag. The desktop's flag then
    // follows it every frame (see sync_show_flags).
    bool& (*own_shown)(AppState&) = nullptr;
    bool shown_at_first_start = false;
    // Hidden, it forgets that it was placed: shown again, it gets its stored
    // geometry (or its opening size) instead of where the toolkit left it.
    bool placed_again_when_shown = false;
    bool rescued = false;      // the panic button's layout rescue shows it
    uint8_t raise_rank = 0;    // order in which it is raised with the main window (1 first); 0: never
    uint8_t geometry_rank = 0; // order of its settings keys and start-up correction (1 first); 0: none stored
};

// In WindowId order.
extern const std::array<FloatingWindow, kWindowCount> kFloatingWindows;
inline const FloatingWindow& floating_window(WindowId w) { return kFloatingWindows[idx(w)]; }

// The windows with stored geometry, in the order of their settings keys (and
// of the start-up correction).
extern const std::span<const WindowId> kGeometryOrder;
// The windows raised above the desktop when the main window takes the focus,
// in the order they are raised.
extern const std::span<const WindowId> kRaiseOrder;

// "vfo_window_width" for (Vfo, "width"): the settings key of one geometry
// field of a window with stored geometry.
std::string geometry_key(WindowId w, std::string_view field);

// The flag the operator's show and hide act on: the window's own, or the
// desktop's show flag.
bool& shown_flag(AppState& app, WindowId w);

// After a show flag changed outside the frame's declaration of the windows:
// a hidden window that is placed again when shown forgets its placement (the
// menu restarts its settle count too).
void forget_placement_when_hidden(AppState& app, WindowId w);

// The layout rescue of the panic button without its save: shows the rescued
// windows (VFO, reception, bands, scope, keyer, clock, menu, memories
// manager) and gives every window with stored geometry its default geometry
// again, to be applied by the host in the next frame.
void rescue_layout(AppState& app);

}  // namespace velmora
