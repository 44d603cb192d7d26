/*
 * Describes each floating window in one table row: its id, title parts, minimum and corrected
 * sizes, stored geometry and its default, and its places in the geometry and raise orders.
 * Compile-time checks refuse the table if a row sits away from its id's index, if stored geometry
 * and size tracking disagree, or if either rank column is not 1 to n with each rank used once. The
 * two orders are built from the rank columns and exposed as spans. The functions below read a
 * window's row through floating_window and act on the shown flags and geometry kept in AppState.
 */
#include "gui/app/windows.hpp"

#include "gui/app/app_state.hpp"

namespace velmora {

namespace {

// The keyer window is shown while the keyer is open: its check box, its close
// button and the layout rescue act on the keyer's own flag.
bool& keyer_open_flag(AppState& app) { return app.keyer.open; }

}  // namespace

// The VFO, reception and bands windows open at first start, at their
// corrected sizes (460, 280 and 316 points wide), side by side under the bar
// with room for the window frames between them: x 20, 520 and 840 end near
// 1190 points, inside a 1600 x 900 screen.
// clang-format off
constexpr std::array<FloatingWindow, kWindowCount> kFloatingWindows{{
    {.window = WindowId::Wiki, .id = "wiki_window", .title_prefix = "", .title_key = "window_title",
     .title_suffix = " v", .title_with_version = true, .min_size = {400, 300}, .correction_size = {540, 420},
     .show_key = nullptr, .log_name = "Wiki", .reports_focus = false, .tracking = SizeTracking::Standard,
     .geometry_name = "wiki", .default_geometry = {540, 420, 300, 200},
     .raise_rank = 10, .geometry_rank = 10},
    {.window = WindowId::Config, .id = "config_window", .title_prefix = "", .title_key = "title_communication_settings",
     .title_suffix = "", .title_with_version = false, .min_size = {533, 621}, .correction_size = {380, 480},
     .show_key = nullptr, .log_name = "Config", .reports_focus = false, .tracking = SizeTracking::Standard,
     .geometry_name = "config", .default_geometry = {380, 480, 300, 200},
     .raise_rank = 9, .geometry_rank = 9},
    {.window = WindowId::MemManager, .id = "mem_manager_window", .title_prefix = "", .title_key = "title_sql_memories_manager",
     .title_suffix = "", .title_with_version = false, .min_size = {749, 486}, .correction_size = {650, 500},
     .show_key = nullptr, .log_name = "Mémoires SQL", .reports_focus = false, .tracking = SizeTracking::Standard,
     .geometry_name = "mem", .default_geometry = {650, 500, 300, 200},
     .rescued = true, .raise_rank = 8, .geometry_rank = 8},
    {.window = WindowId::Csv, .id = "csv_window", .title_prefix = "", .title_key = "title_csv_importer_exporter",
     .title_suffix = "", .title_with_version = false, .min_size = {380, 320}, .correction_size = {420, 360},
     .show_key = nullptr, .log_name = "CSV", .reports_focus = false, .tracking = SizeTracking::Standard,
     .geometry_name = "csv", .default_geometry = {420, 360, 300, 200},
     .raise_rank = 11, .geometry_rank = 11},
    // Opens at 320 x 540 every time it is opened, wherever the toolkit puts it.
    {.window = WindowId::Gains, .id = "gains_window", .title_prefix = "", .title_key = "title_gains_levels",
     .title_suffix = "", .title_with_version = false, .min_size = {}, .correction_size = {},
     .show_key = nullptr, .log_name = nullptr, .reports_focus = false, .tracking = SizeTracking::None,
     .geometry_name = nullptr, .default_geometry = {},
     .placed_again_when_shown = true},
    {.window = WindowId::Keyer, .id = "keyer_window", .title_prefix = "", .title_key = "title_keyer_beacon",
     .title_suffix = "", .title_with_version = false, .min_size = {717, 412}, .correction_size = {717, 412},
     .show_key = "show_keyer_window", .log_name = "Keyer", .reports_focus = true, .tracking = SizeTracking::Keyer,
     .geometry_name = "keyer", .default_geometry = {550, 420, 300, 300},
     .own_shown = &keyer_open_flag, .rescued = true, .raise_rank = 7, .geometry_rank = 5},
    {.window = WindowId::Menu, .id = "menu_window", .title_prefix = "📂 ", .title_key = "menu_settings",
     .title_suffix = "", .title_with_version = false, .min_size = {240, 554}, .correction_size = {240, 554},
     .show_key = "show_menu_window", .log_name = "Menu", .reports_focus = false, .tracking = SizeTracking::Menu,
     .geometry_name = "menu", .default_geometry = {260, 450, 200, 200},
     .placed_again_when_shown = true, .rescued = true, .raise_rank = 6, .geometry_rank = 7},
    {.window = WindowId::Vfo, .id = "vfo_window", .title_prefix = "🎛 Double VFO & Modes", .title_key = nullptr,
     .title_suffix = "", .title_with_version = false, .min_size = {460, 548}, .correction_size = {460, 548},
     .show_key = "show_vfo_window", .log_name = "VFO", .reports_focus = true, .tracking = SizeTracking::Standard,
     .geometry_name = "vfo", .default_geometry = {280, 420, 20, 100},
     .shown_at_first_start = true, .rescued = true, .raise_rank = 1, .geometry_rank = 1},
    {.window = WindowId::Mid, .id = "mid_window", .title_prefix = "📊 Réception & Métrologie", .title_key = nullptr,
     .title_suffix = "", .title_with_version = false, .min_size = {280, 545}, .correction_size = {280, 545},
     .show_key = "show_mid_window", .log_name = "Métrologie", .reports_focus = true, .tracking = SizeTracking::Standard,
     .geometry_name = "mid", .default_geometry = {280, 420, 520, 100},
     .shown_at_first_start = true, .rescued = true, .raise_rank = 2, .geometry_rank = 2},
    {.window = WindowId::Right, .id = "right_window", .title_prefix = "📋 Bandes, Mémoires & Base EiBi", .title_key = nullptr,
     .title_suffix = "", .title_with_version = false, .min_size = {316, 488}, .correction_size = {316, 488},
     .show_key = "show_right_window", .log_name = "Bandes/Mémoires", .reports_focus = true, .tracking = SizeTracking::Standard,
     .geometry_name = "right", .default_geometry = {280, 420, 840, 100},
     .shown_at_first_start = true, .rescued = true, .raise_rank = 3, .geometry_rank = 3},
    {.window = WindowId::Scope, .id = "scope_window", .title_prefix = "📈 Analyseur de Spectre & Waterfall", .title_key = nullptr,
     .title_suffix = "", .title_with_version = false, .min_size = {604, 390}, .correction_size = {604, 390},
     .show_key = "scope_show_window", .log_name = "Spectre/Waterfall", .reports_focus = true, .tracking = SizeTracking::Standard,
     .geometry_name = "scope", .default_geometry = {600, 360, 200, 550}, .wheel_scrolls = false,
     .rescued = true, .raise_rank = 4, .geometry_rank = 4},
    {.window = WindowId::Clock, .id = "clock_window", .title_prefix = "⏰ Horloge Station", .title_key = nullptr,
     .title_suffix = "", .title_with_version = false, .min_size = {267, 140}, .correction_size = {267, 140},
     .show_key = "show_clock_window", .log_name = "Horloge", .reports_focus = true, .tracking = SizeTracking::Standard,
     .geometry_name = "clock", .default_geometry = {220, 120, 500, 300},
     .rescued = true, .raise_rank = 5, .geometry_rank = 6},
}};
// clang-format on

namespace {

// True when each row's window id, through idx, equals the row's position, so a row can be found at
// its id's index; moving one row breaks the build.
constexpr bool rows_in_window_order() {
    for (size_t i = 0; i < kFloatingWindows.size(); ++i)
        if (idx(kFloatingWindows[i].window) != i) return false;
    return true;
}
static_assert(rows_in_window_order(), "each window's row sits at its id's index");

// Stored geometry goes with a size-tracking rule, and the other way round:
// capturing and tracking read the one, the settings store the other.
constexpr bool geometry_facts_agree() {
    // A row with a geometry name must have a nonzero geometry rank and a tracking rule other than
    // None, and a row without one must have neither; the Gains row, for example, has no name,
    // tracking None and geometry rank 0.
    for (const FloatingWindow& fw : kFloatingWindows) {
        const bool stored = fw.geometry_name != nullptr;
        if (stored != (fw.geometry_rank != 0) || stored != (fw.tracking != SizeTracking::None)) return false;
    }
    return true;
}
static_assert(geometry_facts_agree());

using Rank = uint8_t FloatingWindow::*;

// Counts the rows whose rank through the member pointer is nonzero; both rank columns give 11,
// because every row except Gains has a rank.
constexpr size_t ranked_count(Rank rank) {
    size_t n = 0;
    for (const FloatingWindow& fw : kFloatingWindows) n += fw.*rank != 0;
    return n;
}

// The ranks in use are 1 to their count, each once.
constexpr bool ranks_are_a_sequence(Rank rank) {
    // Each rank from 1 to the count must have exactly one holder. Since the count is the number of
    // ranked rows, a repeated rank also leaves another rank without a holder; two rows ranked 3
    // fail at r = 3 with two holders.
    const size_t n = ranked_count(rank);
    for (size_t r = 1; r <= n; ++r) {
        size_t holders = 0;
        for (const FloatingWindow& fw : kFloatingWindows) holders += fw.*rank == r;
        if (holders != 1) return false;
    }
    return true;
}
static_assert(ranks_are_a_sequence(&FloatingWindow::geometry_rank), "geometry ranks 1..n, each once");
static_assert(ranks_are_a_sequence(&FloatingWindow::raise_rank), "raise ranks 1..n, each once");

// The rank member is a template argument, so its count can size the array. Rank r is stored at
// index r - 1, and the sequence checks above keep every index in range and filled once.
template <Rank R>
constexpr auto ordered_by() {
    std::array<WindowId, ranked_count(R)> order{};
    for (const FloatingWindow& fw : kFloatingWindows)
        if (fw.*R != 0) order[fw.*R - 1] = fw.window;
    return order;
}

// Geometry order from the table: Vfo, Mid, Right, Scope, Keyer, Clock, Menu, Mem, Config, Wiki,
// Csv.
constexpr auto kGeometryWindows = ordered_by<&FloatingWindow::geometry_rank>();
// Raise order from the table: Vfo, Mid, Right, Scope, Clock, Menu, Keyer, Mem, Config, Wiki, Csv.
constexpr auto kRaisedWindows = ordered_by<&FloatingWindow::raise_rank>();

}  // namespace

// Spans over the two arrays, so callers get the orders without their lengths in the type. Gains is
// in neither, because it has no rank.
constexpr std::span<const WindowId> kGeometryOrder{kGeometryWindows};
constexpr std::span<const WindowId> kRaiseOrder{kRaisedWindows};

// Joins the geometry name, "_window_" and the field; for Vfo and a field "width" the key is
// "vfo_window_width". The windows with a geometry name are exactly those in kGeometryOrder.
std::string geometry_key(WindowId w, std::string_view field) {
    std::string key = floating_window(w).geometry_name;
    key += "_window_";
    key += field;
    return key;
}

// Returns a reference so callers can set the flag as well as read it. Keyer's row has an own_shown
// function, which gives its open flag. Every other window uses its slot in desktop.show.
bool& shown_flag(AppState& app, WindowId w) {
    const FloatingWindow& fw = floating_window(w);
    return fw.own_shown != nullptr ? fw.own_shown(app) : app.desktop.show[idx(w)];
}

// Acts only on a window marked placed_again_when_shown (Gains and Menu) while it is hidden.
// Clearing geometry_applied lets its placement be applied again when it is next shown. For Menu,
// whose tracking rule is Menu, the frame counter also goes back to zero.
void forget_placement_when_hidden(AppState& app, WindowId w) {
    const FloatingWindow& fw = floating_window(w);
    if (!fw.placed_again_when_shown || app.shown(w)) return;
    app.desktop.geometry_applied[idx(w)] = false;
    if (fw.tracking == SizeTracking::Menu) app.desktop.menu_frame_counter = 0;
}

// Shows every rescued window and puts every window with stored geometry back to its default
// geometry, marked as not yet applied.
void rescue_layout(AppState& app) {
    for (const FloatingWindow& fw : kFloatingWindows) {
        if (!fw.rescued) continue;
        // Both flags are set because they differ for Keyer: the desktop slot and the keyer's own
        // open flag. For the other windows, both lines write the same slot.
        app.desktop.show[idx(fw.window)] = true;
        shown_flag(app, fw.window) = true;
    }
    // Wiki, Config and Csv get their default geometry here without being shown, since they are not
    // rescued. Gains is neither shown nor reset.
    for (WindowId w : kGeometryOrder) {
        app.desktop.geometry[idx(w)] = floating_window(w).default_geometry;
        app.desktop.geometry_applied[idx(w)] = false;
    }
}

}  // namespace velmora
