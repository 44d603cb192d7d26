// The double-VFO window: the operator's main tuning surface.
//
// Every control goes through the radio-control operations (radio_control.hpp)
// and the tuning operations (tuning.hpp), which the scope window shares.
#pragma once

#include "gui/app/app_state.hpp"

namespace velmora {

// The window content; runs inside the window's own frame.
void vfo_window(AppState& app);

}  // namespace velmora
