// Message box and URL opening: SDL's own, so that they work before any
// window exists and never go through a command interpreter.
#include <SDL.h>

#include "platform/ui.hpp"

namespace velmora::platform {

namespace {
// The update check asks before the GUI starts; SDL's video part must then be
// up for the box and is left up for the host, which initialises it again
// (SDL counts the initialisations).
bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
}  // namespace

MessageBoxAnswer ask_yes_no(const std::string& caption, const std::string& text) {
    if (!video_ready()) return MessageBoxAnswer::Failed;
    enum : int { kNo = 0, kYes = 1 };
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "Non"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Oui"},
    };
    const SDL_MessageBoxData box{
        SDL_MESSAGEBOX_INFORMATION, nullptr, caption.c_str(), text.c_str(), SDL_arraysize(buttons), buttons, nullptr,
    };
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return MessageBoxAnswer::Failed;
    return pressed == kYes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

Status open_url(const std::string& url) {
    // SDL_OpenURL runs xdg-open with the address as a single argument.
    if (SDL_OpenURL(url.c_str()) != 0) return Status::fail(SDL_GetError());
    return Status::ok();
}

}  // namespace velmora::platform
