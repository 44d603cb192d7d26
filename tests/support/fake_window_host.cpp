/*
 * Fakes a window host: each id in a map owns its own headless ImGui context on the shared test
 * atlas, and the root is made at construction. A cycle runs begin_cycle, begin_root, the content
 * (which may open floating windows with begin_window and end_window), end_root, then end_cycle.
 * Windows asked for but unknown are queued and made at end_cycle, and floating windows not
 * declared in a cycle are destroyed there. Texture calls go to the open floating window, or to the
 * root when none is open.
 */
#include "support/fake_window_host.hpp"

#include <algorithm>

#include "support/imgui_harness.hpp"

namespace velmora::testing {

namespace {
// begin_cycle marks this id declared every cycle, so end_cycle never destroys it, and begin_window
// refuses it.
constexpr const char* kRoot = "root";
}

FakeWindowHost::FakeWindowHost() {
    NativeWindowOptions root;
    root.inner_size = ImVec2(900, 45);
    Window& w = make(kRoot, root);
    w.reported.inner_size = ImVec2(900, 45);
    w.reported.outer_size = ImVec2(902, 66);
}

FakeWindowHost::~FakeWindowHost() {
    for (auto& [id, w] : windows_) ImGui::DestroyContext(w.ctx);
    ImGui::SetCurrentContext(nullptr);
}

// windows_[id] default-constructs the entry. Without an inner size the window is 400x300, and the
// reported outer size adds 2 by 21, giving 402x321. A position of (10,10) gives inner_pos (11,30).
FakeWindowHost::Window& FakeWindowHost::make(const std::string& id, const NativeWindowOptions& options) {
    Window& w = windows_[id];
    w.ctx = ImGui::CreateContext(&test_font_atlas());
    const ImVec2 size = options.inner_size.value_or(ImVec2(400, 300));
    prepare_headless_context(w.ctx, size);
    w.options = options;
    w.reported.exists = true;
    w.reported.inner_size = size;
    w.reported.outer_size = ImVec2(size.x + 2, size.y + 21);
    if (options.position) {
        w.reported.outer_pos = *options.position;
        w.reported.inner_pos = ImVec2(options.position->x + 1, options.position->y + 20);
    }
    return w;
}

// Moving incoming_keys into cycle_keys makes keys from deliver_keys visible for exactly one cycle.
// The clear leaves the moved-from vector empty for the next delivery.
void FakeWindowHost::begin_cycle() {
    for (auto& [id, w] : windows_) {
        w.declared = id == kRoot;
        w.drawn = false;
        w.cycle_keys = std::move(w.incoming_keys);
        w.incoming_keys.clear();
    }
}

// The display size comes from the reported inner size, so set_state resizes the next frame. A
// single ImGui window fills the whole display.
void FakeWindowHost::begin_frame(Window& w) {
    ImGui::SetCurrentContext(w.ctx);
    ImGui::GetIO().DisplaySize = w.reported.inner_size;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##fake_window", nullptr, filling_window_flags(&w == &windows_.at(kRoot), w.options));
    w.drawn = true;
}

void FakeWindowHost::begin_root() { begin_frame(windows_.at(kRoot)); }

void FakeWindowHost::end_root() {
    ImGui::SetCurrentContext(windows_.at(kRoot).ctx);
    ImGui::End();
    ImGui::Render();
}

// Returns true only when a frame was opened, which the caller must close with end_window.
bool FakeWindowHost::begin_window(std::string_view id, const NativeWindowOptions& options) {
    auto it = windows_.find(id);
    // An unknown id is queued once. A later call in the same cycle replaces its options, and the
    // window is made at end_cycle and drawn from the next cycle.
    if (it == windows_.end()) {
        auto queued = std::find_if(to_create_.begin(), to_create_.end(), [&](const auto& q) { return q.first == id; });
        if (queued == to_create_.end()) to_create_.emplace_back(std::string(id), options);
        else queued->second = options;
        return false;
    }
    Window& w = it->second;
    // This refuses nesting and a second frame of one window in a cycle. The window is still not
    // marked declared, so end_cycle will drop it unless it was declared earlier.
    if (id == kRoot || w.drawn || floating_ != nullptr) return false;
    w.declared = true;
    w.options = options;
    if (options.title != titles[std::string(id)]) titles[std::string(id)] = options.title;
    auto& pending = redraw->pending_windows;
    const auto asked = std::find(pending.begin(), pending.end(), id);
    const bool requested = asked != pending.end();
    if (requested) pending.erase(asked);
    // A new window has needs_frame set, so its first frame is drawn even with every_window off. A
    // redraw request is consumed whether or not the frame is drawn.
    if (!every_window && !w.needs_frame && !requested) return false;
    w.needs_frame = false;
    ++frames[std::string(id)];
    floating_ = &w;
    // The current context is still the root's, so its style is copied and put into the floating
    // context after NewFrame.
    const ImGuiStyle style = ImGui::GetStyle();
    begin_frame(w);
    ImGui::GetStyle() = style;
    return true;
}

// Closing makes the root's context current again so the root's content can go on drawing.
void FakeWindowHost::end_window() {
    if (floating_ == nullptr) return;
    ImGui::SetCurrentContext(floating_->ctx);
    ImGui::End();
    ImGui::Render();
    floating_ = nullptr;
    ImGui::SetCurrentContext(windows_.at(kRoot).ctx);
}

// Pending requests are pruned before queued windows are made. A request for a window that is only
// queued is therefore dropped too.
void FakeWindowHost::end_cycle() {
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->second.declared) {
            ++it;
            continue;
        }
        ImGui::DestroyContext(it->second.ctx);
        it = windows_.erase(it);
    }
    // Requests of windows that are gone are dropped, as the real host does.
    auto& pending = redraw->pending_windows;
    pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const std::string& id) { return !exists(id); }),
                  pending.end());
    for (const auto& [id, options] : to_create_)
        if (!exists(id)) make(id, options);
    to_create_.clear();
    // A close request set by the test is seen for one cycle only.
    for (auto& [id, w] : windows_) w.reported.close_requested = false;
    ImGui::SetCurrentContext(windows_.at(kRoot).ctx);
}

// An unknown id yields a default-constructed state.
NativeWindowState FakeWindowHost::state(std::string_view id) const {
    auto it = windows_.find(id);
    return it != windows_.end() ? it->second.reported : NativeWindowState{};
}

void FakeWindowHost::set_title(std::string_view id, std::string_view title) {
    titles[std::string(id)] = std::string(title);
    commands.push_back("title:" + std::string(id) + ":" + std::string(title));
}

void FakeWindowHost::focus(std::string_view id) { commands.push_back("focus:" + std::string(id)); }

void FakeWindowHost::restore(std::string_view id) { commands.push_back("restore:" + std::string(id)); }

std::span<const KeyEvent> FakeWindowHost::key_events(std::string_view id) const {
    auto it = windows_.find(id);
    if (it == windows_.end()) return {};
    return it->second.cycle_keys;
}

// Size and pixels are ignored. Each window keeps one id per name, and ids come from one counter
// starting at 100, so the same name in two windows gets two ids.
ImTextureID FakeWindowHost::window_texture(std::string_view name, int, int, const uint8_t*) {
    Window* w = floating_ != nullptr ? floating_ : &windows_.at(kRoot);
    auto [it, added] = w->textures.try_emplace(std::string(name), next_texture_);
    if (added) ++next_texture_;
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(it->second));
}

std::string FakeWindowHost::id_of(const Window* w) const {
    for (const auto& [id, window] : windows_)
        if (&window == w) return id;
    return {};
}

// The bool is true when the id is new. That happens when the name is new or its size changed,
// which also zeroes a width*height*4 RGBA buffer and records a Made call.
WindowHost::UpdatableTexture FakeWindowHost::updatable_window_texture(std::string_view name, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    Window* w = floating_ != nullptr ? floating_ : &windows_.at(kRoot);
    auto it = w->updatable.find(name);
    if (it != w->updatable.end() && it->second.width == width && it->second.height == height)
        return {reinterpret_cast<ImTextureID>(static_cast<intptr_t>(it->second.id)), false};
    Window::Updatable& t = w->updatable[std::string(name)];
    t.id = next_texture_++;
    t.width = width;
    t.height = height;
    t.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    texture_calls.push_back({TextureCall::Made, id_of(w), std::string(name), {0, 0, width, height}});
    return {reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)), true};
}

bool FakeWindowHost::update_window_texture(std::string_view name, TextureRect rect, const uint8_t* rgba) {
    Window* w = floating_ != nullptr ? floating_ : &windows_.at(kRoot);
    auto it = w->updatable.find(name);
    if (it == w->updatable.end() || rgba == nullptr) return false;
    Window::Updatable& t = it->second;
    // Comparing x against width minus rect width avoids overflowing x plus width. With a texture
    // 64 wide, x=60 and width 8 fails because 60 > 56.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.x > t.width - rect.width ||
        rect.y > t.height - rect.height)
        return false;
    // Source rows are rect.width*4 bytes apart. Destination row y+row starts at ((y+row)*t.width +
    // x)*4.
    for (int row = 0; row < rect.height; ++row)
        std::copy_n(rgba + static_cast<size_t>(row) * rect.width * 4, static_cast<size_t>(rect.width) * 4,
                    t.pixels.begin() + ((static_cast<ptrdiff_t>(rect.y) + row) * t.width + rect.x) * 4);
    texture_calls.push_back({TextureCall::Updated, id_of(w), std::string(name), rect});
    return true;
}

std::vector<uint8_t> FakeWindowHost::texture_pixels(const std::string& window, const std::string& name) const {
    auto w = windows_.find(window);
    if (w == windows_.end()) return {};
    auto t = w->second.updatable.find(name);
    return t != w->second.updatable.end() ? t->second.pixels : std::vector<uint8_t>{};
}

// exists is forced true. std::map::at throws for an id the host does not have.
void FakeWindowHost::set_state(const std::string& id, NativeWindowState s) {
    Window& w = windows_.at(id);
    s.exists = true;
    w.reported = s;
}

// Replaces any keys not yet moved into a cycle.
void FakeWindowHost::deliver_keys(const std::string& id, std::vector<KeyEvent> keys) {
    windows_.at(id).incoming_keys = std::move(keys);
}

ImGuiContext* FakeWindowHost::context(const std::string& id) const {
    auto it = windows_.find(id);
    return it != windows_.end() ? it->second.ctx : nullptr;
}

const NativeWindowOptions* FakeWindowHost::last_options(const std::string& id) const {
    auto it = windows_.find(id);
    return it != windows_.end() ? &it->second.options : nullptr;
}

}  // namespace velmora::testing
