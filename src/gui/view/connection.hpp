// The connection bar at the top of the main window: the menu toggle, the
// version, the link's lamp and status, and the buttons that drive the link's
// life (gui/control/link_lifecycle).
#pragma once

#include <string>

#include "gui/app/app_state.hpp"
#include "gui/host/window_host.hpp"

namespace velmora {

// What the status part of the bar shows.
struct LinkStatusView {
    std::string text;
    ImU32 color;  // already made readable on the theme's panel
    bool lamp_green;
};
LinkStatusView link_status(const AppState& app);

// The bar, left to right at the current cursor of the main window: menu
// toggle, version, lamp, status text, connect or disconnect, panic, power.
void connection_bar(AppState& app, WindowHost& host);

}  // namespace velmora
