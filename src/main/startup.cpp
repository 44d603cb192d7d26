/*
 * Picks the renderer from the command line and stored settings, sets the character-type locale
 * from the environment, and builds the main bar's native window options.
 */
#include "main/startup.hpp"

#include <clocale>

#include "gui/app/settings/settings_store.hpp"
#include "gui/app/version.hpp"

namespace velmora {

RendererChoice choose_renderer(std::span<const std::string> args, const SettingsMap& settings) {
    RendererChoice choice = RendererChoice::OpenGL;
    for (const std::string& a : args)
        if (a == "--directx" || a == "--modern") choice = RendererChoice::Gpu;
    // Settings are read after the arguments and so override them: "--directx" with
    // kClassicRenderer stored still gives OpenGL.
    if (auto it = settings.find(kRendererKey); it != settings.end()) {
        if (it->second == kModernRenderer) choice = RendererChoice::Gpu;
        else if (it->second == kClassicRenderer) choice = RendererChoice::OpenGL;
    }
    return choice;
}

void set_text_locale() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) std::setlocale(LC_CTYPE, "C.UTF-8");
}

NativeWindowOptions main_window_options() {
    NativeWindowOptions o;
    o.title = startup_title();
    o.position = ImVec2(0, 0);
    // A fixed 900 by 45 strip at position (0, 0), kept above other windows.
    o.inner_size = ImVec2(900, 45);
    o.always_on_top = true;
    o.resizable = false;
    return o;
}

}  // namespace velmora
