// The multi-window host: one native window per floating window, each with
// its own ImGui context, all sharing one font atlas.
//
// Windows are declared anew in every cycle, immediate-mode style: a floating
// window that is not declared in a cycle is destroyed at the end of it.
// Creation and destruction are queued and applied after all frames of the
// cycle, so a window declared for the first time shows from the next cycle.
//
// The SDL implementation lives in sdl_host.cpp; tests use a headless fake.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "util/wakeup.hpp"
#include "util/result.hpp"

static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with IMGUI_USE_WCHAR32");

namespace velmora {

enum class RendererChoice : uint8_t {
    OpenGL,  // "Classic": OpenGL 3, one GL context per window in one share group
    Gpu,     // "Modern": SDL_Renderer, one renderer per window
};

struct NativeWindowOptions {
    std::string title;
    std::optional<ImVec2> position;    // outer top-left; applied in every cycle it is given
    std::optional<ImVec2> inner_size;  // applied in every cycle it is given
    ImVec2 min_inner_size{0, 0};       // applied in every cycle
    bool always_on_top = false;
    bool resizable = true;
    bool borderless = false;
    // The wheel scrolls the content when it is taller than the window; false
    // for a window whose content takes the wheel itself (the scope tunes
    // with it), which then scrolls by its scroll bar only.
    bool wheel_scrolls = true;
};

// The flags of the ImGui window that fills a native window's client area.
// A floating window shows a vertical scroll bar whenever its content is
// taller than the window (a window smaller than its content would hide the
// rest with no way to reach it); the root's bar never overflows.
inline ImGuiWindowFlags filling_window_flags(bool is_root, const NativeWindowOptions& options) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (is_root) flags |= ImGuiWindowFlags_NoScrollbar;
    else if (!options.wheel_scrolls) flags |= ImGuiWindowFlags_NoScrollWithMouse;
    return flags;
}

// What the window system reported for a window at the start of this cycle.
struct NativeWindowState {
    bool exists = false;            // false in the cycle that queues its creation
    ImVec2 inner_pos{0, 0};         // client area, screen coordinates
    ImVec2 inner_size{0, 0};
    ImVec2 outer_pos{0, 0};         // including the decorations
    ImVec2 outer_size{0, 0};
    bool minimized = false;
    bool has_keyboard_focus = false;
    bool pointer_inside = false;
    bool close_requested = false;   // the operator asked to close it since the last cycle
};

// One key transition as the window system delivered it. `key` indexes
// ImGuiIO::KeysDown (compare with ImGui::GetKeyIndex(ImGuiKey_Space));
// auto-repeats of a held key arrive as further presses with `repeat` set.
// Kept as a list because ImGui 1.86 only shows the last state of a key per
// frame: a press and its release within one frame must both be seen.
struct KeyEvent {
    int key = 0;
    bool down = false;
    bool repeat = false;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Blocks until input, a timed redraw that is due or a redraw request.
    // False once the root window was closed (end of the run loop).
    virtual bool wait_for_work() = 0;
    // Thread-safe redraw requests (request_in from the GUI thread only).
    virtual std::shared_ptr<RedrawSink> redraw_sink() = 0;
    // What takes in the deliveries announced by request_intake without
    // drawing (the link's events). Set: wait_for_work runs it when such a
    // wake-up came alone and returns only for the redraws it asks for.
    // Unset: that wake-up starts a cycle whose root frame takes them in.
    virtual void set_intake(std::function<void()> intake) { (void)intake; }

    virtual void begin_cycle() = 0;
    // The root window: its context becomes current and a frame with one
    // window filling its client area is begun.
    virtual void begin_root() = 0;
    virtual void end_root() = 0;
    // A floating window by id, declared while the root frame is open. True
    // when its content is to be drawn now (its context is current and the
    // filling window is begun); end_window must then follow, and makes the
    // root context current again. False while it is being created.
    virtual bool begin_window(std::string_view id, const NativeWindowOptions& options) = 0;
    virtual void end_window() = 0;
    // Renders and presents every window drawn in this cycle, then applies
    // the queued creations and destructions.
    virtual void end_cycle() = 0;

    // State and commands by window id; "root" names the root window.
    virtual NativeWindowState state(std::string_view id) const = 0;
    virtual void set_title(std::string_view id, std::string_view title) = 0;
    virtual void focus(std::string_view id) = 0;       // raise and give keyboard focus
    virtual void restore(std::string_view id) = 0;     // un-minimise
    // Key transitions delivered to the window since the previous cycle.
    virtual std::span<const KeyEvent> key_events(std::string_view id) const = 0;

    // An RGBA image for ImGui::Image in the window whose content is being
    // drawn. `name` tells the images of one window apart. The texture is
    // made on first use and again when the size changes, receives `rgba`
    // (width * height * 4 bytes, top row first) whenever it is not null
    // (null keeps the last upload) and is freed with its window.
    virtual ImTextureID window_texture(std::string_view name, int width, int height, const uint8_t* rgba) = 0;

    // A texture of the window whose content is being drawn that is made once
    // and then changed in parts (the waterfall: one row per sweep). It is
    // made on first use and again when the size changes, freed with its
    // window, and samples with linear filtering and clamp-to-edge wrapping.
    // `made` is set in the call that made it: its content is undefined until
    // the caller uploads all of it. A null id: no texture could be made.
    struct UpdatableTexture {
        ImTextureID id = nullptr;
        bool made = false;
    };
    virtual UpdatableTexture updatable_window_texture(std::string_view name, int width, int height) = 0;

    // Replaces the rectangle `rect` of the updatable texture `name` of the
    // window being drawn with `rgba`: rect.width x rect.height pixels of 4
    // bytes, top row first, rows packed. Only those texels travel to the
    // GPU. False, with nothing changed, when the window has no such texture
    // or the rectangle is not inside it.
    struct TextureRect {
        int x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const TextureRect&, const TextureRect&) = default;
    };
    virtual bool update_window_texture(std::string_view name, TextureRect rect, const uint8_t* rgba) = 0;
};

}  // namespace velmora
