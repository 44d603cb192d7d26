// The twelve floating windows: every fact about a window in one row (its
// host id, title, stored-geometry key prefix and default geometry, minimum
// and start-up correction sizes, show-flag key, log name, focus and size
// tracking rules). The desktop, the settings store, the layout rescue and
// the focus raising all read this table; the content each window draws is
// bound to its row by the view (desktop.cpp).
#pragma once

#include <array>
#include <cstdint>

#include <imgui.h>

#include "gui/app/app_state.hpp"

namespace velmora {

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
    ImVec2 min_size;           // minimum inner size; (0, 0) for none
    ImVec2 correction_size;    // start-up correction; (0, 0) for none
    const char* show_key;      // settings key of the stored show flag, or null
    const char* log_name;      // name in the "Resize" lines, or null
    bool reports_focus;        // sets focused_window while it has the keyboard
    SizeTracking tracking;
    const char* geometry_name;  // settings keys geometry_name + "_window_width" ...; null: none stored
    WindowGeometry default_geometry;  // also the layout-rescue values
    bool wheel_scrolls = true;  // false: the content takes the wheel (the scope tunes with it)
};

// In WindowId order.
extern const std::array<FloatingWindow, kWindowCount> kFloatingWindows;
inline const FloatingWindow& floating_window(WindowId w) { return kFloatingWindows[idx(w)]; }

// The eleven windows with stored geometry, in the order of their settings
// keys (and of the start-up correction).
inline constexpr std::array<WindowId, 11> kGeometryOrder{
    WindowId::Vfo,  WindowId::Mid,  WindowId::Right,      WindowId::Scope,  WindowId::Keyer, WindowId::Clock,
    WindowId::Menu, WindowId::MemManager, WindowId::Config, WindowId::Wiki, WindowId::Csv,
};

}  // namespace velmora
