// A window host without a window system for desktop and frame-cycle tests.
//
// Like the real host it keeps one headless ImGui context per window (all on
// the test atlas), queues creations to the end of the cycle and destroys the
// floating windows not declared in a cycle. What the window system would
// report is set by the test; the commands the code sends are recorded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/host/window_host.hpp"
#include "support/recording_redraw.hpp"

namespace velmora::testing {

// One call of the texture interface that reached the host.
struct TextureCall {
    enum Kind : uint8_t { Made, Updated } kind = Made;
    std::string window;
    std::string name;
    WindowHost::TextureRect rect;  // Made: the whole texture
    friend bool operator==(const TextureCall&, const TextureCall&) = default;
};

class FakeWindowHost final : public WindowHost {
public:
    FakeWindowHost();
    ~FakeWindowHost() override;

    bool wait_for_work() override { return !quit; }
    std::shared_ptr<RedrawSink> redraw_sink() override { return redraw; }
    void begin_cycle() override;
    void begin_root() override;
    void end_root() override;
    bool begin_window(std::string_view id, const NativeWindowOptions& options) override;
    void end_window() override;
    void end_cycle() override;
    NativeWindowState state(std::string_view id) const override;
    void set_title(std::string_view id, std::string_view title) override;
    void focus(std::string_view id) override;
    void restore(std::string_view id) override;
    std::span<const KeyEvent> key_events(std::string_view id) const override;
    ImTextureID window_texture(std::string_view name, int width, int height, const uint8_t* rgba) override;
    UpdatableTexture updatable_window_texture(std::string_view name, int width, int height) override;
    bool update_window_texture(std::string_view name, TextureRect rect, const uint8_t* rgba) override;

    // ---- test side
    // Whether the next cycles draw every window (as after input) or only the
    // root and the windows asked for with request_window (as after the
    // link's deliveries). A window's first frame is drawn either way.
    bool every_window = true;
    // Frames drawn per window id since the host was made.
    std::map<std::string, int> frames;
    // Calls of the updatable-texture interface, in order.
    std::vector<TextureCall> texture_calls;
    // The texels of an updatable texture as uploaded (RGBA, row-major); empty
    // when the window has no such texture.
    std::vector<uint8_t> texture_pixels(const std::string& window, const std::string& name) const;
    // What the window system reports from the next cycle on. `exists` is kept
    // as the host knows it.
    void set_state(const std::string& id, NativeWindowState s);
    NativeWindowState& reported(const std::string& id) { return windows_.at(id).reported; }
    // Key transitions delivered to `id` in the next cycle only.
    void deliver_keys(const std::string& id, std::vector<KeyEvent> keys);
    // The window's context (root: "root"); null when it does not exist.
    ImGuiContext* context(const std::string& id) const;
    bool exists(const std::string& id) const { return windows_.count(id) != 0; }
    // Options of the last begin_window for `id`.
    const NativeWindowOptions* last_options(const std::string& id) const;
    // One cycle with `content` as the root frame's content.
    template <class F>
    void cycle(F&& content) {
        begin_cycle();
        begin_root();
        content();
        end_root();
        end_cycle();
    }

    std::vector<std::string> commands;  // "focus:<id>", "restore:<id>", "title:<id>:<text>"
    std::map<std::string, std::string> titles;
    std::shared_ptr<RecordingRedraw> redraw = std::make_shared<RecordingRedraw>();
    bool quit = false;

private:
    struct Window {
        ImGuiContext* ctx = nullptr;
        NativeWindowState reported;
        std::vector<KeyEvent> incoming_keys;
        std::vector<KeyEvent> cycle_keys;
        NativeWindowOptions options;
        bool declared = false;
        bool drawn = false;
        bool needs_frame = true;
        std::map<std::string, int> textures;
        struct Updatable {
            int id = 0;
            int width = 0;
            int height = 0;
            std::vector<uint8_t> pixels;
        };
        std::map<std::string, Updatable, std::less<>> updatable;
    };
    std::string id_of(const Window* w) const;
    Window& make(const std::string& id, const NativeWindowOptions& options);
    void begin_frame(Window& w);

    std::map<std::string, Window, std::less<>> windows_;
    std::vector<std::pair<std::string, NativeWindowOptions>> to_create_;
    Window* floating_ = nullptr;
    int next_texture_ = 100;
};

}  // namespace velmora::testing
