#include "gui/app/build_app_state.hpp"

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/view/desktop.hpp"

namespace velmora {

std::unique_ptr<AppState> build_app_state(Translator translator) {
    // Run-time fields (no link, nothing transmitting, hidden tool windows,
    // instants of construction) start as AppState's own initial values.
    auto app = std::make_unique<AppState>();

    const std::string default_port = default_port_name();
    app->memories = init_database();
    const SettingsMap settings = load_settings();
    apply_settings(*app, settings, default_port);
    correct_startup_sizes(*app);

    // The stored language wins over languages.json's, as before the window.
    if (auto it = settings.find("active_language"); it != settings.end()) translator.active_language = it->second;
    app->translator = std::move(translator);
    return app;
}

}  // namespace velmora
