// Program entry: the start-up sequence, the run loop of the main bar and the
// way out. Every way out after the timer resolution was raised lowers it
// again.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "audio/audio_system.hpp"
#include "database/settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/translator.hpp"
#include "gui/app/version.hpp"
#include "gui/control/keyer_control.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/control/rigctl_service.hpp"
#include "gui/host/sdl_host.hpp"
#include "gui/view/build_app_state.hpp"
#include "gui/view/desktop.hpp"
#include "gui/view/frame_cycle.hpp"
#include "keyer/keyer_sound.hpp"
#include "main/startup.hpp"
#include "main/update_check.hpp"
#include "platform/platform.hpp"
#include "platform/ui.hpp"


namespace {

// The record of the running program, for the one way out that never comes
// back to run(): the display connection lost.
velmora::AppState* g_running_app = nullptr;

// The display connection broke: the process ends when this returns, the
// radio made safe first.
void on_display_lost() {
    if (g_running_app) velmora::shutdown_connection(*g_running_app);
    std::fprintf(stderr, "Connexion à l'affichage perdue\n");
}

// The sound server for the whole run: the device listing of the pickers and
// the bridges. Without it the program runs on; each bridge start then
// reports its own failure.
void enable_sound(velmora::AppState& app) {
    auto system = velmora::AudioSystem::open();
    if (system) app.audio.system.emplace(std::move(*system));
    else std::fprintf(stderr, "%s\n", system.error().c_str());
    app.audio.list_devices = [] { return velmora::list_sound_devices(); };
    app.audio.bridges_enabled = true;
    app.keyer.sound = velmora::make_keyer_sound(app.audio.list_devices);
    velmora::refresh_keyer_routing(app);  // "Recherche..." until now
}

int run(const std::vector<std::string>& args) {
    using namespace velmora;
    // The text fonts are the longest part of the start-up: they build on a
    // thread of their own from here on.
    std::shared_ptr<StartedFonts> fonts = start_text_fonts(platform::user_cache_dir(), std::string(program_version));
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

    // The record and the sound server are made once the bar's window
    // exists, while the fonts are still building.
    std::unique_ptr<AppState> app;
    HostStart start{std::move(fonts), [&] {
                        app = build_app_state(std::move(translator), data_dir);
                        enable_sound(*app);
                    }};
    auto host = create_sdl_host(renderer, main_window_options(), std::move(start));
    if (!host) {
        std::fprintf(stderr, "%s\n", host.error().c_str());
        return 1;
    }
    {
        app->redraw = (*host)->redraw_sink();
        (*host)->set_intake([record = app.get()] { take_in_link_events(*record); });
        app->inbox->set_wakeup(app->redraw);
        // Station software reaches the radio through the network server
        // from the start; a port already taken is said and the program runs on.
        enable_rigctl(*app);
        g_running_app = app.get();
        velmora::platform::on_display_lost(on_display_lost);
        // Bar closed, window-system quit, SIGINT or SIGTERM (SDL turns both
        // into a quit request), or an exception out of a frame: the radio is
        // left receiving before anything else goes.
        try {
            while ((*host)->wait_for_work()) run_frame(*app, **host);
        } catch (const std::exception& e) {
            stop_rigctl(*app);
            shutdown_connection(*app);
            g_running_app = nullptr;
            std::fprintf(stderr, "Erreur fatale : %s\n", e.what());
            std::fflush(nullptr);
            std::_Exit(1);  // as below: no waiting on the windows' teardown
        }
        // No client may key the radio once it is being left receiving.
        stop_rigctl(*app);
        shutdown_connection(*app);
        g_running_app = nullptr;
        save_layout_at_exit(*app, **host);
        (*host)->set_intake({});
        app.reset();  // the record goes before the windows: its channel ends close, its streams stop
    }
    // The windows' teardown joins the host's background work, and the emoji
    // decoding can take seconds; the operator asked to quit and nothing is
    // left to save or to tell the radio. The system closes the rest.
    std::fflush(nullptr);
    velmora::platform::end_timer_resolution();
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    velmora::platform::begin_timer_resolution();
    // Returns only on the ways out before the record exists.
    const int status = run(std::vector<std::string>(argv, argv + argc));
    velmora::platform::end_timer_resolution();
    return status;
}
