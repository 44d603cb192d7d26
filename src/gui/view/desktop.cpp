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

const ImVec2 kGainsOpeningSize{320, 540};
constexpr float kTrackingFloor = 100;   // smaller rectangles are transient states, not sizes
constexpr float kTrackingThreshold = 2;  // points; less is jitter of the window system
constexpr int kMenuSettleFrames = 9;     // the menu is followed from its eleventh shown frame on

}  // namespace

// The content each window draws; null: the window shows its frame only.
constexpr std::array<WindowContent, kWindowCount> kWindowContent = [] {
    std::array<WindowContent, kWindowCount> c{};
    c[idx(WindowId::Csv)] = &csv_window;
    c[idx(WindowId::Config)] = &config_window;
    c[idx(WindowId::Gains)] = &gains_window;
    c[idx(WindowId::Vfo)] = &vfo_window;
    c[idx(WindowId::Mid)] = &mid_window;
    c[idx(WindowId::Wiki)] = &info_window;
    c[idx(WindowId::Menu)] = &menu_window;
    c[idx(WindowId::Clock)] = &clock_window;
    c[idx(WindowId::MemManager)] = &memories_manager_window;
    c[idx(WindowId::Right)] = &bands_panel;
    c[idx(WindowId::Keyer)] = &keyer_window;
    return c;
}();

// The content of the windows that draw with the host's services (textures).
constexpr std::array<HostedWindowContent, kWindowCount> kHostedWindowContent = [] {
    std::array<HostedWindowContent, kWindowCount> c{};
    c[idx(WindowId::Scope)] = &scope_window;
    return c;
}();

WindowContent window_content(WindowId w) { return kWindowContent[idx(w)]; }
HostedWindowContent hosted_window_content(WindowId w) { return kHostedWindowContent[idx(w)]; }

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
    if (std::fabs(size.x - stored.x) > kTrackingThreshold || std::fabs(size.y - stored.y) > kTrackingThreshold)
        return size;
    return std::nullopt;
}

std::string resize_line(const char* log_name, ImVec2 size) {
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
    const auto size = tracked_size(fw.tracking, fw.min_size, ImVec2(g.width, g.height), reported);
    if (!size) return std::nullopt;
    g.width = size->x;
    g.height = size->y;
    return resize_line(fw.log_name, *size);
}

void capture_geometry(AppState& app, WindowId w, const NativeWindowState& reported) {
    const FloatingWindow& fw = floating_window(w);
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
    capture_geometry(app, w, reported);
    app.desktop.show[idx(w)] = false;
    app.desktop.geometry_applied[idx(w)] = false;
    if (w == WindowId::Keyer) app.keyer.open = false;
}

void sync_show_flags(AppState& app) {
    bool& keyer_shown = app.desktop.show[idx(WindowId::Keyer)];
    if (app.desktop.first_frame) {
        if (keyer_shown) app.keyer.open = true;
    }
    keyer_shown = app.keyer.open;

    if (!app.shown(WindowId::Menu)) {
        app.desktop.geometry_applied[idx(WindowId::Menu)] = false;
        app.desktop.menu_frame_counter = 0;
    }
    // The gains window opens at 320 x 540 every time it is opened.
    if (!app.shown(WindowId::Gains)) app.desktop.geometry_applied[idx(WindowId::Gains)] = false;
}

// ---------------------------------------------------------------- per frame

void show_window(AppState& app, WindowHost& host, WindowId w) {
    const FloatingWindow& fw = floating_window(w);
    if (host.begin_window(fw.id, window_options(app, w))) {
        app.desktop.geometry_applied[idx(w)] = true;
        if (WindowContent content = window_content(w)) content(app);
        else if (HostedWindowContent hosted = hosted_window_content(w)) hosted(app, host);
        const NativeWindowState reported = host.state(fw.id);
        if (auto line = track_window_size(app, w, reported)) std::cout << *line << std::endl;
        if (w == WindowId::Menu) ++app.desktop.menu_frame_counter;
        host.end_window();
    }
    // Also in a cycle that leaves the window's frame as it was (a sweep
    // redraws the scope window alone): the focus is the window system's.
    const NativeWindowState reported = host.state(fw.id);
    if (fw.reports_focus && reported.has_keyboard_focus) app.desktop.focused_window = fw.id;
    if (reported.close_requested) close_window(app, w, reported);
}

void show_floating_windows(AppState& app, WindowHost& host) {
    sync_show_flags(app);
    static constexpr std::array kOrder{WindowId::Wiki, WindowId::Config, WindowId::MemManager, WindowId::Csv,
                                       WindowId::Gains, WindowId::Keyer, WindowId::Menu, WindowId::Vfo,
                                       WindowId::Mid, WindowId::Right, WindowId::Scope, WindowId::Clock};
    static_assert(kOrder.size() == kWindowCount);
    for (WindowId w : kOrder)
        if (app.shown(w)) show_window(app, host, w);
}

void save_layout_at_exit(AppState& app, const WindowHost& host) {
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
    pairs.reserve(2 * kGeometryOrder.size());
    for (WindowId w : kGeometryOrder) {
        const WindowGeometry& g = app.desktop.geometry[idx(w)];
        const std::string prefix = std::string(floating_window(w).geometry_name) + "_window_";
        pairs.emplace_back(prefix + "width", format_setting_float(g.width));
        pairs.emplace_back(prefix + "height", format_setting_float(g.height));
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
