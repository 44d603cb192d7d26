#include "gui/app/windows.hpp"

namespace velmora {

namespace {
const ImVec2 kNoSize{0, 0};
}  // namespace

// The VFO, reception and bands windows open at first start, at their
// corrected sizes (460, 280 and 316 points wide), side by side under the bar
// with room for the window frames between them: x 20, 520 and 840 end near
// 1190 points, inside a 1600 x 900 screen.
// clang-format off
const std::array<FloatingWindow, kWindowCount> kFloatingWindows{{
    {WindowId::Wiki, "wiki_window", "", "window_title", " v", true, {400, 300}, {540, 420},
     nullptr, "Wiki", false, SizeTracking::Standard, "wiki", {540, 420, 300, 200}},
    {WindowId::Config, "config_window", "", "title_communication_settings", "", false, {533, 621}, {380, 480},
     nullptr, "Config", false, SizeTracking::Standard, "config", {380, 480, 300, 200}},
    {WindowId::MemManager, "mem_manager_window", "", "title_sql_memories_manager", "", false, {749, 486}, {650, 500},
     nullptr, "Mémoires SQL", false, SizeTracking::Standard, "mem", {650, 500, 300, 200}},
    {WindowId::Csv, "csv_window", "", "title_csv_importer_exporter", "", false, {380, 320}, {420, 360},
     nullptr, "CSV", false, SizeTracking::Standard, "csv", {420, 360, 300, 200}},
    {WindowId::Gains, "gains_window", "", "title_gains_levels", "", false, kNoSize, kNoSize,
     nullptr, nullptr, false, SizeTracking::None, nullptr, {}},
    {WindowId::Keyer, "keyer_window", "", "title_keyer_beacon", "", false, {717, 412}, {717, 412},
     "show_keyer_window", "Keyer", true, SizeTracking::Keyer, "keyer", {550, 420, 300, 300}},
    {WindowId::Menu, "menu_window", "📂 ", "menu_settings", "", false, {240, 554}, {240, 554},
     "show_menu_window", "Menu", false, SizeTracking::Menu, "menu", {260, 450, 200, 200}},
    {WindowId::Vfo, "vfo_window", "🎛 Double VFO & Modes", nullptr, "", false, {460, 548}, {460, 548},
     "show_vfo_window", "VFO", true, SizeTracking::Standard, "vfo", {280, 420, 20, 100}},
    {WindowId::Mid, "mid_window", "📊 Réception & Métrologie", nullptr, "", false, {280, 545}, {280, 545},
     "show_mid_window", "Métrologie", true, SizeTracking::Standard, "mid", {280, 420, 520, 100}},
    {WindowId::Right, "right_window", "📋 Bandes, Mémoires & Base EiBi", nullptr, "", false, {316, 488}, {316, 488},
     "show_right_window", "Bandes/Mémoires", true, SizeTracking::Standard, "right", {280, 420, 840, 100}},
    {WindowId::Scope, "scope_window", "📈 Analyseur de Spectre & Waterfall", nullptr, "", false, {604, 390}, {604, 390},
     "scope_show_window", "Spectre/Waterfall", true, SizeTracking::Standard, "scope", {600, 360, 200, 550},
     false},
    {WindowId::Clock, "clock_window", "⏰ Horloge Station", nullptr, "", false, {267, 140}, {267, 140},
     "show_clock_window", "Horloge", true, SizeTracking::Standard, "clock", {220, 120, 500, 300}},
}};
// clang-format on

static_assert(kFloatingWindows.size() == kWindowCount);

}  // namespace velmora
