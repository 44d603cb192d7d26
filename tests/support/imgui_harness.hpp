// A headless Dear ImGui context for tests: the fonts built (Dear ImGui's own
// font at every size the program uses, or the real ones), no backend, and
// input injected through 1.86's io fields. A click is a press in one frame
// and the release in the next, as the host delivers it.
#pragma once

#include <functional>
#include <string>

#include <imgui.h>

namespace velmora::testing {

// The shared atlas of every headless context of the test process (built once).
ImFontAtlas& test_font_atlas();

// Makes `ctx` ready for a frame without a backend: display size, time step,
// the host's key map (SDL scancodes). Used by the harness and the fake host.
void prepare_headless_context(ImGuiContext* ctx, ImVec2 display_size);

class ImGuiHarness {
public:
    explicit ImGuiHarness(ImVec2 display_size = ImVec2(800, 600));
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    ImGuiContext* context() const { return ctx_; }
    ImGuiIO& io();

    // One frame: NewFrame, `content` inside a window filling the display
    // (unless `bare`), Render.
    void frame(const std::function<void()>& content, bool bare = false);
    void frames(int n, const std::function<void()>& content);

    // Input for the next frame.
    void move_mouse(ImVec2 pos);
    void press(int button = 0);
    void release(int button = 0);
    void wheel(float dy);
    void key(int key_index, bool down);  // key_index: ImGui::GetKeyIndex(...) / SDL scancode
    void type(const std::string& utf8);

    // Moves to `pos`, presses in one frame and releases in the next.
    void click(ImVec2 pos, const std::function<void()>& content);

private:
    ImGuiContext* ctx_ = nullptr;
    ImGuiContext* previous_ = nullptr;
};

}  // namespace velmora::testing
