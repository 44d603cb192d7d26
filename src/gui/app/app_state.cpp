/*
 * Gives a new AppState its starting instants, schedule base address, window visibility and
 * geometry, and serves translations as C strings.
 */
#include "gui/app/app_state.hpp"

#include <string>

#include "database/eibi.hpp"

namespace velmora {

AppState::AppState() : redraw(std::make_shared<NoRedraw>()) {
    const auto now = Clock::now();
    radio.last_local_change = now;
    radio.last_frequency_sent_at = now;
    stations.eibi_base_url = kEibiDefaultBaseUrl;
    // Each floating window starts shown or hidden by its first-start flag, and takes its default
    // geometry in kGeometryOrder.
    for (const FloatingWindow& fw : kFloatingWindows) desktop.show[idx(fw.window)] = fw.shown_at_first_start;
    for (WindowId w : kGeometryOrder) desktop.geometry[idx(w)] = floating_window(w).default_geometry;
}

const char* AppState::tr(const char* key) const { return translator.tr(key).data(); }

}  // namespace velmora
