// Probable stations at the operating frequency (EiBi schedule look-ups).
#pragma once

#include "gui/app/app_state.hpp"

namespace velmora {

// Keeps the station lists of `app` in step with `current_frequency`. Called by
// every operator-side tuning operation once the frequency has changed.
void refresh_station_lookups(AppState& app);

}  // namespace velmora
