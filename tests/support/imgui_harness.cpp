#include "support/imgui_harness.hpp"

#include <SDL_scancode.h>

#include <utility>

#include "gui/host/fonts.hpp"

namespace velmora::testing {

ImFontAtlas& test_font_atlas() {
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
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    io.FontDefault = default_font();
    static constexpr std::pair<ImGuiKey, SDL_Scancode> kKeys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},           {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},  {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},    {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},           {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},     {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},       {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},     {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},               {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},               {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},               {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& [key, code] : kKeys) io.KeyMap[key] = code;
}

ImGuiHarness::ImGuiHarness(ImVec2 display_size) {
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
