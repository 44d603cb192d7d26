/*
 * Declares the floating windows to the host every frame and keeps their geometry in
 * AppState.desktop. Each frame, show_floating_windows first reconciles the show flags. It then
 * passes each shown window to show_window, which opens the host frame with window_options, runs
 * the bound draw function, stores any size change, and handles focus and close. Positions are
 * written only by capture_geometry, when a window closes or the program exits. At start-up, stored
 * sizes below each window's correction size are raised and written back once.
 */
#include "gui/view/desktop.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "database/settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/version.hpp"
#include "gui/keyer/keyer_window.hpp"
#include "gui/scope/scope_window.hpp"
#include "gui/view/bands_panel.hpp"
#include "gui/view/clock_window.hpp"
#include "gui/view/config_window.hpp"
#include "gui/view/csv_window.hpp"
#include "gui/view/gains_window.hpp"
#include "gui/view/info_window.hpp"
#include "gui/view/memories_window.hpp"
#include "gui/view/menu_window.hpp"
#include "gui/view/mid_window.hpp"
#include "gui/view/vfo_window.hpp"

namespace velmora {

namespace {

// A window with no size tracking opens at this size and with no position until it is first shown
// after opening.
const ImVec2 kGainsOpeningSize{320, 540};
constexpr float kTrackingFloor = 100;   // smaller rectangles are transient states, not sizes
constexpr float kTrackingThreshold = 2;  // points; less is jitter of the window system
// show_window increments the counter after tracking. If it starts at 0, shown frames one to ten
// see 0 to 9 and are skipped, so the eleventh is the first to be followed.
constexpr int kMenuSettleFrames = 9;     // the menu is followed from its eleventh shown frame on

}  // namespace

// ---------------------------------------------------------------- draw bindings

namespace {

// Most windows draw from the record alone.
template <void (*Content)(AppState&)>
void without_host(AppState& app, WindowHost&) {
    // Adapts a content function that takes only the record to the WindowDraw signature. The scope
    // is bound directly because it uses the host.
    Content(app);
}

struct DrawBinding {
    WindowId window;
    WindowDraw draw;
};

// What each window draws: one line per window of the table, in any order.
constexpr std::array kDrawBindings{
    DrawBinding{WindowId::Wiki, &without_host<&info_window>},
    DrawBinding{WindowId::Config, &without_host<&config_window>},
    DrawBinding{WindowId::MemManager, &without_host<&memories_manager_window>},
    DrawBinding{WindowId::Csv, &without_host<&csv_window>},
    DrawBinding{WindowId::Gains, &without_host<&gains_window>},
    DrawBinding{WindowId::Keyer, &without_host<&keyer_window>},
    DrawBinding{WindowId::Menu, &without_host<&menu_window>},
    DrawBinding{WindowId::Vfo, &without_host<&vfo_window>},
    DrawBinding{WindowId::Mid, &without_host<&mid_window>},
    DrawBinding{WindowId::Right, &without_host<&bands_panel>},
    DrawBinding{WindowId::Scope, &scope_window},
    DrawBinding{WindowId::Clock, &without_host<&clock_window>},
};

// Turns the bindings into an array indexed by window, so window_draw is a single lookup. The
// static_assert below guarantees that no slot stays null.
constexpr std::array<WindowDraw, kWindowCount> draws_by_window() {
    std::array<WindowDraw, kWindowCount> draws{};
    for (const DrawBinding& b : kDrawBindings) draws[idx(b.window)] = b.draw;
    return draws;
}

// Rejects an out-of-range window before it is counted, so the constant evaluation never indexes
// past the array. A missing binding or a duplicate stops compilation.
constexpr bool every_window_bound_once() {
    std::array<int, kWindowCount> bound{};
    for (const DrawBinding& b : kDrawBindings) {
        if (idx(b.window) >= kWindowCount) return false;
        ++bound[idx(b.window)];
    }
    for (const int n : bound)
        if (n != 1) return false;
    return true;
}
static_assert(every_window_bound_once(), "every window of the table draws, with one binding");

constexpr std::array<WindowDraw, kWindowCount> kDrawOf = draws_by_window();

}  // namespace

WindowDraw window_draw(WindowId w) { return kDrawOf[idx(w)]; }

// Joins prefix, translated key (skipped when null), suffix and, if flagged, the program version.
// The result is rebuilt every frame, so a language change shows at once.
std::string window_title(const AppState& app, WindowId w) {
    const FloatingWindow& fw = floating_window(w);
    std::string title = fw.title_prefix;
    if (fw.title_key != nullptr) title += app.trv(fw.title_key);
    title += fw.title_suffix;
    if (fw.title_with_version) title += program_version;
    return title;
}

// ---------------------------------------------------------------- geometry rules

NativeWindowOptions window_options(const AppState& app, WindowId w) {
    const FloatingWindow& fw = floating_window(w);
    NativeWindowOptions o;
    o.title = window_title(app, w);
    o.min_inner_size = fw.min_size;
    o.wheel_scrolls = fw.wheel_scrolls;
    // Once the frame has been opened, position and size are no longer sent, so the operator's
    // moves are not overridden. close_window clears the flag, and the next opening sends the
    // stored geometry again.
    if (!app.desktop.geometry_applied[idx(w)]) {
        if (fw.tracking == SizeTracking::None) {
            o.inner_size = kGainsOpeningSize;
        } else {
            const WindowGeometry& g = app.desktop.geometry[idx(w)];
            o.position = ImVec2(g.x, g.y);
            o.inner_size = ImVec2(g.width, g.height);
        }
    }
    return o;
}

std::optional<ImVec2> tracked_size(SizeTracking tracking, ImVec2 min_size, ImVec2 stored,
                                   const NativeWindowState& reported) {
    // The rules differ by kind. Standard clamps up to the minimum size. Menu rejects non-finite
    // sizes. Keyer accepts any finite size, even when tiny or minimised.
    if (tracking == SizeTracking::None || !reported.exists) return std::nullopt;
    ImVec2 size = reported.inner_size;
    switch (tracking) {
        case SizeTracking::None:
            return std::nullopt;
        case SizeTracking::Standard:
            if (reported.minimized) return std::nullopt;
            // A dimension that is not a finite number passes the floor and
            // becomes the minimum: nothing but a real size is ever stored.
            if (size.x < kTrackingFloor || size.y < kTrackingFloor) return std::nullopt;
            // A NaN dimension fails the `<` test above and so reaches this line, where it is
            // replaced by the minimum. A width of 150 with a minimum of 200 becomes 200.
            size.x = std::isfinite(size.x) ? std::max(size.x, min_size.x) : min_size.x;
            size.y = std::isfinite(size.y) ? std::max(size.y, min_size.y) : min_size.y;
            break;
        case SizeTracking::Menu:
            if (reported.minimized) return std::nullopt;
            if (!std::isfinite(size.x) || !std::isfinite(size.y)) return std::nullopt;
            if (size.x < kTrackingFloor || size.y < kTrackingFloor) return std::nullopt;
            break;
        case SizeTracking::Keyer:
            if (!std::isfinite(size.x) || !std::isfinite(size.y)) return std::nullopt;
            break;
    }
    // For example, with 460 x 548 stored, a report of 461.5 x 548 returns nothing, while 463 x 548
    // returns the new size.
    if (std::fabs(size.x - stored.x) > kTrackingThreshold || std::fabs(size.y - stored.y) > kTrackingThreshold)
        return size;
    return std::nullopt;
}

std::string resize_line(const char* log_name, ImVec2 size) {
    // The numbers are printed with one decimal, for example "Resize VFO -> L: 463.0, H: 548.0".
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " -> L: %.1f, H: %.1f", static_cast<double>(size.x),
                  static_cast<double>(size.y));
    return std::string("Resize ") + log_name + numbers;
}

std::optional<std::string> track_window_size(AppState& app, WindowId w, const NativeWindowState& reported) {
    const FloatingWindow& fw = floating_window(w);
    if (fw.tracking == SizeTracking::None) return std::nullopt;
    if (fw.tracking == SizeTracking::Menu && app.desktop.menu_frame_counter <= kMenuSettleFrames) return std::nullopt;
    WindowGeometry& g = app.desktop.geometry[idx(w)];
    // Only width and height change here. The stored position stays as it was last captured.
    const auto size = tracked_size(fw.tracking, fw.min_size, ImVec2(g.width, g.height), reported);
    if (!size) return std::nullopt;
    g.width = size->x;
    g.height = size->y;
    return resize_line(fw.log_name, *size);
}

void capture_geometry(AppState& app, WindowId w, const NativeWindowState& reported) {
    const FloatingWindow& fw = floating_window(w);
    // Position and inner size are checked independently, so a valid size can be stored while the
    // position is kept, and the reverse.
    if (fw.tracking != SizeTracking::None && reported.exists && !reported.minimized) {
        WindowGeometry& g = app.desktop.geometry[idx(w)];
        // Comparisons written so that a dimension that is not a number never passes.
        if (reported.outer_size.x >= kTrackingFloor && reported.outer_size.y >= kTrackingFloor &&
            std::isfinite(reported.outer_pos.x) && std::isfinite(reported.outer_pos.y)) {
            g.x = reported.outer_pos.x;
            g.y = reported.outer_pos.y;
        }
        if (reported.inner_size.x >= kTrackingFloor && reported.inner_size.y >= kTrackingFloor &&
            std::isfinite(reported.inner_size.x) && std::isfinite(reported.inner_size.y)) {
            g.width = reported.inner_size.x;
            g.height = reported.inner_size.y;
        }
    }
}

void close_window(AppState& app, WindowId w, const NativeWindowState& reported) {
    // Geometry is captured before the flags are cleared, so the next opening restores the
    // rectangle the window was closed with.
    capture_geometry(app, w, reported);
    app.desktop.show[idx(w)] = false;
    shown_flag(app, w) = false;
    app.desktop.geometry_applied[idx(w)] = false;
}

void sync_show_flags(AppState& app) {
    for (const FloatingWindow& fw : kFloatingWindows) {
        bool& desktop_shown = app.desktop.show[idx(fw.window)];
        bool& shown = shown_flag(app, fw.window);
        // When shown_flag refers to the desktop flag itself, there is nothing to reconcile.
        if (&shown != &desktop_shown) {
            // In the first frame, a stored open flag opens a window that keeps its own flag. After
            // that, the desktop flag only mirrors the window's own flag.
            if (app.desktop.first_frame && desktop_shown) shown = true;
            desktop_shown = shown;
        }
        forget_placement_when_hidden(app, fw.window);
    }
}

// ---------------------------------------------------------------- per frame

void show_window(AppState& app, WindowHost& host, WindowId w) {
    const FloatingWindow& fw = floating_window(w);
    // geometry_applied is set only when the host actually opened the frame, so options are sent
    // again for a frame it did not open.
    if (host.begin_window(fw.id, window_options(app, w))) {
        app.desktop.geometry_applied[idx(w)] = true;
        window_draw(w)(app, host);
        // The state is read inside the frame for size tracking, and again after end_window for
        // focus and close.
        const NativeWindowState reported = host.state(fw.id);
        if (auto line = track_window_size(app, w, reported)) std::cout << *line << std::endl;
        if (fw.tracking == SizeTracking::Menu) ++app.desktop.menu_frame_counter;
        host.end_window();
    }
    // Also in a cycle that leaves the window's frame as it was (a sweep
    // redraws the scope window alone): the focus is the window system's.
    const NativeWindowState reported = host.state(fw.id);
    if (fw.reports_focus && reported.has_keyboard_focus) app.desktop.focused_window = fw.id;
    // The close is handled after end_window, so the window's last frame completes before its flags
    // are cleared.
    if (reported.close_requested) close_window(app, w, reported);
}

void show_floating_windows(AppState& app, WindowHost& host) {
    // Flags are synced before the loop, so app.shown already reflects this frame's own flags.
    sync_show_flags(app);
    for (const FloatingWindow& fw : kFloatingWindows)
        if (app.shown(fw.window)) show_window(app, host, fw.window);
}

void save_layout_at_exit(AppState& app, const WindowHost& host) {
    // Only shown windows are captured. A hidden window keeps the geometry stored when it closed.
    for (const FloatingWindow& fw : kFloatingWindows)
        if (app.shown(fw.window)) capture_geometry(app, fw.window, host.state(fw.id));
    // An import still running is stopped first (it rolls back): it would
    // otherwise hold this last save back for good.
    app.csv.worker.finish();
    app.csv.job.reset();
    save_all_settings(app);
}

// ---------------------------------------------------------------- start-up

std::optional<SettingsPairs> startup_size_correction(AppState& app) {
    bool corrected = false;
    for (WindowId w : kGeometryOrder) {
        const ImVec2 c = floating_window(w).correction_size;
        WindowGeometry& g = app.desktop.geometry[idx(w)];
        // Written so that a size that is not a number is corrected too.
        if (!(g.width >= c.x) || !(g.height >= c.y)) {
            g.width = c.x;
            g.height = c.y;
            corrected = true;
        }
    }
    if (!corrected) return std::nullopt;
    SettingsPairs pairs;
    // The size keys of every window in kGeometryOrder are written, not only the corrected ones:
    // two keys per window.
    pairs.reserve(2 * kGeometryOrder.size());
    for (WindowId w : kGeometryOrder) {
        const WindowGeometry& g = app.desktop.geometry[idx(w)];
        pairs.emplace_back(geometry_key(w, "width"), format_setting_float(g.width));
        pairs.emplace_back(geometry_key(w, "height"), format_setting_float(g.height));
    }
    return pairs;
}

void correct_startup_sizes(AppState& app) {
    const auto pairs = startup_size_correction(app);
    if (!pairs) return;
    (void)save_settings(*pairs, app.database_path());
    std::cout << kSizeCorrectionWarning << std::endl;
}

}  // namespace velmora
