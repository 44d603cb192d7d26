// Program entry: the start-up sequence, the run loop of the main bar and the
// way out. Every way out after the timer resolution was raised lowers it
// again.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/settings.hpp"
#include "gui/app/translator.hpp"
#include "gui/app/version.hpp"
#include "gui/host/sdl_host.hpp"
#include "gui/view/build_app_state.hpp"
#include "gui/view/desktop.hpp"
#include "gui/view/frame_cycle.hpp"
#include "main/startup.hpp"
#include "main/update_check.hpp"
#include "platform/platform.hpp"

namespace {

int run(const std::vector<std::string>& args) {
    using namespace velmora;
    // The version text is formed at compile time (version.hpp).
    if (run_update_check()) return 0;

    Translator translator;
    load_languages_at_startup(translator, platform::executable_dir(), platform::working_dir());

    // The data files live in the working directory.
    const std::filesystem::path data_dir = platform::working_dir();
    const SettingsMap settings = load_settings(data_dir / kDatabaseFile);
    const RendererChoice renderer = choose_renderer(args, settings);
    apply_stored_language(translator, settings);
    set_text_locale();

    auto host = create_sdl_host(renderer, main_window_options());
    if (!host) {
        std::fprintf(stderr, "%s\n", host.error().c_str());
        return 1;
    }
    {
        std::unique_ptr<AppState> app = build_app_state(std::move(translator), data_dir);
        app->redraw = (*host)->redraw_sink();
        app->inbox->set_wakeup(app->redraw);
        while ((*host)->wait_for_work()) run_frame(*app, **host);
        save_layout_at_exit(*app, **host);
    }  // the record goes before the windows: its channel ends close, its streams stop
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velmora::platform::begin_timer_resolution();
    const int status = run(std::vector<std::string>(argv, argv + argc));
    velmora::platform::end_timer_resolution();
    return status;
}
