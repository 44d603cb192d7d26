#include "gui/app/build_app_state.hpp"

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/view/desktop.hpp"
#include "platform/platform.hpp"

namespace velmora {

std::unique_ptr<AppState> build_app_state(Translator translator) {
    auto app = std::make_unique<AppState>();

    const std::vector<std::string> ports = platform::list_serial_ports();
    if (!ports.empty()) app->port_name = ports.front();

    app->memories = init_database();

    correct_startup_sizes(*app);

    const SettingsMap settings = load_settings();
    if (auto it = settings.find("active_language"); it != settings.end()) translator.active_language = it->second;
    app->translator = std::move(translator);
    return app;
}

}  // namespace velmora
