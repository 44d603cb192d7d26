// The SDL implementation of the window host.
//
// Dear ImGui 1.86 has no multi-viewport support, so every native window is
// an SDL window with its own ImGui context; all contexts share one font
// atlas. "Classic" renders with OpenGL 3: one GL context per window, all in
// one share group, and a single OpenGL3 backend whose objects (shader,
// buffers, font texture) live in the root context and are lent to the
// others. (One context made current on each window in turn would save some
// megabytes under software GL, but every switch of window then costs the
// rasteriser a flush: twice the processor time while the scope streams.) "Modern" renders with one SDL_Renderer per window; the font
// texture is then made once per renderer.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/host/window_host.hpp"
#include "util/result.hpp"

namespace velmora {

struct HostTimings {
    double fonts_ms = 0;  // font atlas build at start-up
};

// The text fonts, looked up and built on a thread of their own. They are the
// longest part of the start-up, so the program starts them first and lets
// them build while the settings are read, the window system and the OpenGL
// driver come up and the application record is made. No ImGui context may
// exist until the host has taken them.
//
// With a `cache_dir`, a complete atlas (colour emoji included) stored there
// by an earlier run under the same font files, layout and `version` is read
// instead, and nothing is rasterised; otherwise the atlas is built as
// without one, and stored once the emoji are in.
struct StartedFonts;
std::shared_ptr<StartedFonts> start_text_fonts(std::filesystem::path cache_dir = {}, std::string version = {});

struct HostStart {
    std::shared_ptr<StartedFonts> fonts;  // null: started by the host itself
    // Run once the root window exists, while the fonts are still building:
    // work the first frame needs that touches no ImGui state.
    std::function<void()> while_fonts_build;
};

// Opens the root window ("root") with `root` and prepares the shared fonts.
// A failure of the window system, the OpenGL context or the renderer comes
// back as its text.
Result<std::unique_ptr<WindowHost>> create_sdl_host(RendererChoice renderer, const NativeWindowOptions& root,
                                                    HostStart start = {}, HostTimings* timings = nullptr);

// Maps ImGui's navigation and editing keys to SDL scancodes in `io.KeyMap`,
// the indices under which the host reports key state.
void map_sdl_keys(ImGuiIO& io);

}  // namespace velmora
