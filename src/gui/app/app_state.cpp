#include "gui/app/app_state.hpp"

#include <string>

#include "database/eibi.hpp"
#include "gui/app/windows.hpp"

namespace velmora {

AppState::AppState() : redraw(std::make_shared<NoRedraw>()) {
    const auto now = Clock::now();
    radio.last_local_change = now;
    radio.last_frequency_sent_at = now;
    stations.eibi_base_url = kEibiDefaultBaseUrl;
    desktop.show[idx(WindowId::Vfo)] = true;
    desktop.show[idx(WindowId::Mid)] = true;
    desktop.show[idx(WindowId::Right)] = true;
    for (WindowId w : kGeometryOrder) desktop.geometry[idx(w)] = floating_window(w).default_geometry;
}

const char* AppState::tr(const char* key) const { return translator.tr(key).data(); }

}  // namespace velmora
