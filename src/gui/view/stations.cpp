#include "gui/view/stations.hpp"

namespace velmora {

// The schedule tables and their look-ups are not part of the program yet;
// the tuning operations already call this at the moments the lists must
// follow the frequency.
void refresh_station_lookups(AppState&) {}

}  // namespace velmora
