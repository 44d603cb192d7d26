/*
 * Builds headless Dear ImGui contexts for tests that share one font atlas, then drives frames and
 * injected input on them. The constructor remembers whichever context was current, creates its own
 * context over the shared atlas and prepares it. The destructor destroys that context and restores
 * the remembered one. Every input helper and every frame makes the harness's own context current
 * first, so several harnesses can be used side by side. Input written to io only takes effect in
 * the next frame, so a click spans two frames.
 */
#include "support/imgui_harness.hpp"



#include "gui/host/fonts.hpp"
#include "gui/host/sdl_host.hpp"

namespace velmora::testing {

ImFontAtlas& test_font_atlas() {
    // The static's initializer runs once per process. Every context is created over this atlas, so
    // no context owns or frees it.
    static ImFontAtlas* atlas = [] {
        auto* a = new ImFontAtlas();  // lives as long as the test process
        build_builtin_fonts(*a);
        // Any non-null id: no backend ever samples it.
        a->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        return a;
    }();
    return *atlas;
}

void prepare_headless_context(ImGuiContext* ctx, ImVec2 display_size) {
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep the context from reading or writing settings and log files on disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    // A fixed step of 1/60 s makes time-dependent widget behaviour repeat exactly from run to run.
    io.DeltaTime = 1.0f / 60.0f;
    io.FontDefault = default_font();
    map_sdl_keys(io);
}

ImGuiHarness::ImGuiHarness(ImVec2 display_size) {
    // Kept so the destructor can make it current again.
    previous_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext(&test_font_atlas());
    prepare_headless_context(ctx_, display_size);
}

ImGuiHarness::~ImGuiHarness() {
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(previous_);
}

ImGuiIO& ImGuiHarness::io() {
    ImGui::SetCurrentContext(ctx_);
    return ImGui::GetIO();
}

void ImGuiHarness::frame(const std::function<void()>& content, bool bare) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::NewFrame();
    // A bare frame leaves opening windows to `content` itself.
    if (bare) {
        content();
    } else {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        content();
        ImGui::End();
    }
    ImGui::Render();
}

void ImGuiHarness::frames(int n, const std::function<void()>& content) {
    for (int i = 0; i < n; ++i) frame(content);
}

void ImGuiHarness::move_mouse(ImVec2 pos) { io().MousePos = pos; }
void ImGuiHarness::press(int button) { io().MouseDown[button] = true; }
void ImGuiHarness::release(int button) { io().MouseDown[button] = false; }
// Adds rather than sets, so several wheel calls before one frame accumulate.
void ImGuiHarness::wheel(float dy) { io().MouseWheel += dy; }
void ImGuiHarness::key(int key_index, bool down) { io().KeysDown[key_index] = down; }
void ImGuiHarness::type(const std::string& utf8) { io().AddInputCharactersUTF8(utf8.c_str()); }

void ImGuiHarness::click(ImVec2 pos, const std::function<void()>& content) {
    move_mouse(pos);
    press();
    frame(content);
    release();
    frame(content);
}

}  // namespace velmora::testing
