// The end of the X display connection, apart from the other interface
// services: Xlib's macros (Status, None, Bool...) clash with their names.
#include "platform/ui.hpp"

#include <SDL.h>

#include <cstdlib>
#include <string_view>

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>

namespace velmora::platform {

namespace {
void (*g_display_lost)() = nullptr;

// Xlib calls this when the connection to the X server breaks, and would end
// the process itself when it returns.
int display_connection_broken(Display*) {
    if (g_display_lost != nullptr) g_display_lost();
    std::_Exit(1);
}
}  // namespace

void on_display_lost(void (*handler)()) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string_view(driver) != "x11") return;
    g_display_lost = handler;
    XSetIOErrorHandler(display_connection_broken);
}

}  // namespace velmora::platform
