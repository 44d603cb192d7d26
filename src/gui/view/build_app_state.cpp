#include "gui/view/build_app_state.hpp"

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/control/scope_control.hpp"
#include "gui/control/stations.hpp"
#include "gui/view/desktop.hpp"
#include "gui/view/info_window.hpp"

namespace velmora {

std::unique_ptr<AppState> build_app_state(Translator translator, const std::filesystem::path& data_dir) {
    // Run-time fields (no link, nothing transmitting, hidden tool windows,
    // instants of construction) start as AppState's own initial values.
    auto app = std::make_unique<AppState>();
    app->data_dir = data_dir;

    const std::string default_port = default_port_name();
    app->data.memories = init_database(app->database_path());
    const SettingsMap settings = load_settings(app->database_path());
    apply_settings(*app, settings, default_port);
    app->data.info_text = load_or_create_info(app->data_dir / kInfoFileName);
    app->config.detected_ports = platform::list_serial_port_choices();
    start_scope(*app);  // the waterfall at its stored size, with its history
    correct_startup_sizes(*app);
    refresh_station_lookups(*app);  // the probable stations at the stored frequency

    // The stored language wins over languages.json's, as before the window.
    apply_stored_language(translator, settings);
    app->translator = std::move(translator);
    return app;
}

}  // namespace velmora
