// SDL window host: one SDL window and one ImGui context per native window.
//
// Contents
//   1. Redraw requests
//   2. Windows: creation, options, state
//   3. Events: routing to the window they name
//   4. Frames: per-window new frame, rendering, presenting
//
// Input is fed to each context by this file rather than by 1.86's SDL
// platform backend: that backend reads global state (mouse capture, cursor,
// focus) as if it owned the only context, and cannot route events by window.
// The renderer backends (OpenGL3, SDL_Renderer) are used as they are.
#include "gui/host/sdl_host.hpp"

#include <SDL.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <SDL_opengl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "gui/host/atlas_cache.hpp"
#include "gui/host/fonts.hpp"
#include "gui/host/frame_damage.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"

namespace velmora {

struct StartedFonts {
    std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
    FontFiles files;
    FontCache cache;
    FontReport report;
    bool complete = false;  // the emoji are in (or there are none): nothing follows
    std::thread thread;

    void wait() {
        if (thread.joinable()) thread.join();
    }
    ~StartedFonts() { wait(); }
};

namespace {

// The atlas is the program's to make again: a file that cannot be written
// costs the next start its speed, nothing else.
void save_fonts(const FontCache& cache, std::span<const uint8_t> bytes) {
    if (cache.file.empty() || bytes.empty()) return;
    const Status saved = save_atlas_cache(cache.file, bytes);
    if (!saved) std::fprintf(stderr, "Cache des polices non enregistré : %s\n", saved.error().c_str());
}

}  // namespace

std::shared_ptr<StartedFonts> start_text_fonts(std::filesystem::path cache_dir, std::string version) {
    auto fonts = std::make_shared<StartedFonts>();
    // The thread is joined before the record goes.
    fonts->thread = std::thread([f = fonts.get(), dir = std::move(cache_dir), version = std::move(version)] {
        platform::name_current_thread("fonts");
        f->files = find_font_files();
        f->cache = font_cache_for(dir, f->files, version);
        // A missing, stale or damaged file is simply made again below.
        if (load_cached_fonts(*f->atlas, f->cache, &f->report)) {
            f->report.regular_path = f->files.regular;
            f->report.emoji_path = f->files.emoji;
            f->complete = true;
            return;
        }
        // Until the colour emoji arrive, their glyphs are blank rather than U+FFFD.
        f->report = build_fonts(*f->atlas, f->files, nullptr, !f->files.emoji.empty());
        f->complete = f->files.emoji.empty();
        if (f->complete) save_fonts(f->cache, encode_built_fonts(*f->atlas, f->cache));
    });
    return fonts;
}

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- 1. Redraw requests

// The way of a delivery to the screen, step by step, for the latency
// benchmark: with VELMORA_FRAME_TRACE naming a file, one line per step,
// "<steady clock seconds> <step> [window]" (the steady clock is the one
// other processes read as CLOCK_MONOTONIC). Steps: "asked" (a delivery of
// the link announced, on its thread), "intake" (the GUI thread takes it in),
// "cycle every|partial", "drawn <id>" (a window's frame begins, the pacing
// over), "built <id>" (its draw data made), "presented <id>" (rendered and
// swapped). Off, a note is one branch.
class FrameTrace {
public:
    static std::shared_ptr<FrameTrace> from_environment() {
        const char* path = SDL_getenv("VELMORA_FRAME_TRACE");
        if (path == nullptr || *path == '\0') return nullptr;
        std::FILE* file = platform::open_c_file(path, "w");
        if (file == nullptr) {
            std::fprintf(stderr, "VELMORA_FRAME_TRACE : %s ne peut pas être écrit\n", path);
            return nullptr;
        }
        return std::make_shared<FrameTrace>(file);
    }
    explicit FrameTrace(std::FILE* file) : file_(file) {}
    ~FrameTrace() { std::fclose(file_); }
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    // Any thread.
    void note(std::string_view step, std::string_view detail = {}) {
        const double t = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        std::lock_guard lock(mutex_);
        std::fprintf(file_, "%.6f %.*s%s%.*s\n", t, static_cast<int>(step.size()), step.data(), detail.empty() ? "" : " ",
                     static_cast<int>(detail.size()), detail.data());
        std::fflush(file_);
    }

private:
    std::mutex mutex_;
    std::FILE* file_;
};

// Requests collect under one lock and wake the GUI thread with one event in
// flight. The GUI thread takes them all at the start of a cycle, and asks
// for the requests of a window made during the cycle before drawing it.
class SdlRedraw final : public RedrawSink {
public:
    SdlRedraw(Uint32 event_type, std::shared_ptr<FrameTrace> trace) : event_type_(event_type), trace_(std::move(trace)) {}

    void request_now() override {
        std::lock_guard lock(mutex_);
        pending_.every_window = true;
        wake();
    }

    void request_intake() override {
        if (trace_) trace_->note("asked");
        std::lock_guard lock(mutex_);
        pending_.intake = true;
        wake();
    }

    void request_window(std::string_view id) override {
        std::lock_guard lock(mutex_);
        auto& windows = pending_.windows;
        if (std::find(windows.begin(), windows.end(), id) == windows.end()) windows.emplace_back(id);
        wake();
    }

    void request_in(std::chrono::milliseconds delay) override {
        const auto at = Clock::now() + delay;
        if (!deadline_ || at < *deadline_) deadline_ = at;
    }

    struct Pending {
        bool every_window = false;
        bool intake = false;
        std::vector<std::string> windows;
    };
    // GUI thread: everything asked since the last take; the next request
    // wakes the thread again.
    Pending take() {
        std::lock_guard lock(mutex_);
        in_flight_ = false;
        return std::exchange(pending_, Pending{});
    }
    // GUI thread, during a cycle: takes a request for window `id`.
    bool take_window(std::string_view id) {
        std::lock_guard lock(mutex_);
        auto& windows = pending_.windows;
        const auto it = std::find(windows.begin(), windows.end(), id);
        if (it == windows.end()) return false;
        windows.erase(it);
        return true;
    }
    std::optional<Clock::time_point>& deadline() { return deadline_; }

    // Called when SDL shuts down; later requests (a link thread still ending) are dropped.
    void detach() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

private:
    void wake() {
        if (in_flight_ || !alive_) return;  // one wake-up event in flight is enough
        in_flight_ = true;
        SDL_Event e{};
        e.type = event_type_;
        SDL_PushEvent(&e);
    }

    const Uint32 event_type_;
    const std::shared_ptr<FrameTrace> trace_;
    std::mutex mutex_;
    Pending pending_;
    bool in_flight_ = false;
    bool alive_ = true;
    std::optional<Clock::time_point> deadline_;  // GUI thread only
};

// ---------------------------------------------------------------- 2. Windows

struct WindowTexture {
    int width = 0;
    int height = 0;
    GLuint gl = 0;
    SDL_Texture* sdl = nullptr;
};

ImTextureID texture_id(const WindowTexture& t) {
    return t.gl != 0 ? reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.gl)) : static_cast<ImTextureID>(t.sdl);
}

struct HostWindow {
    std::string id;
    SDL_Window* window = nullptr;
    Uint32 sdl_id = 0;
    SDL_GLContext gl = nullptr;
    SDL_Renderer* renderer = nullptr;
    ImTextureID font_texture = nullptr;  // per renderer (SDL_Renderer only)
    ImGuiContext* ctx = nullptr;
    Clock::time_point last_frame = Clock::now();

    NativeWindowState state;
    bool declared = false;  // declared in this cycle
    bool drawn = false;     // a frame was built in this cycle
    bool needs_frame = true;  // no frame yet: drawn in the next cycle of any kind
    bool close_flag = false;

    // What was last handed to SDL, so that unchanged options cost nothing.
    std::string applied_title;
    std::optional<ImVec2> applied_position;
    std::optional<ImVec2> applied_size;
    ImVec2 applied_min{-1, -1};
    bool applied_on_top = false;
    bool applied_resizable = false;
    bool applied_borderless = false;
    NativeWindowOptions frame_options;  // what the filling ImGui window needs (the wheel)

    // Input collected between frames.
    std::array<bool, 5> buttons_down{};
    std::array<bool, 5> buttons_pressed{};  // went down since the last frame
    std::array<bool, 512> keys_down{};
    std::array<bool, 512> keys_pressed{};
    ImVec2 mouse_pos{-FLT_MAX, -FLT_MAX};
    float wheel_x = 0;
    float wheel_y = 0;
    std::vector<KeyEvent> incoming_keys;
    std::vector<KeyEvent> cycle_keys;

    std::unordered_map<std::string, WindowTexture> textures;

    // Presenting is the costly part of a frame; a frame whose draw data is
    // the one last presented is not presented again, and one that differs
    // only in a part of the window redraws that part where the back buffer
    // keeps the rest (see frame_damage.hpp), unless the window system
    // changed what the window shows.
    FramePrint presented;
    bool must_present = true;
    std::vector<ImTextureID> written_textures;  // since the last present
};

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// A texture of `w` was written: the commands that draw it are redrawn. A
// window that is not presented for long (minimised) is redrawn whole.
void texture_written(HostWindow& w, ImTextureID id) {
    if (std::find(w.written_textures.begin(), w.written_textures.end(), id) != w.written_textures.end()) return;
    if (w.written_textures.size() >= 16) {
        w.written_textures.clear();
        w.must_present = true;
        return;
    }
    w.written_textures.push_back(id);
}

// Mesa's software renderers on X11 present by copying the back buffer into
// the window and keep it as it was: a frame may redraw part of it. Drivers
// that flip or rotate buffers leave it undefined and are always drawn whole.
bool back_buffer_is_kept() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* driver = SDL_GetCurrentVideoDriver();
    if (renderer == nullptr || driver == nullptr || std::string_view(driver) != "x11") return false;
    const std::string_view name(renderer);
    return name.starts_with("llvmpipe") || name.starts_with("softpipe");
}

int to_px(float v) { return static_cast<int>(v + 0.5f); }

const char* clipboard_get(void* user_data) {
    auto* buffer = static_cast<std::string*>(user_data);
    char* text = SDL_GetClipboardText();
    *buffer = text != nullptr ? text : "";
    SDL_free(text);
    return buffer->c_str();
}

void clipboard_set(void*, const char* text) { SDL_SetClipboardText(text); }

class SdlHost final : public WindowHost {
public:
    SdlHost() = default;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;
    ~SdlHost() override;

    Status start(RendererChoice renderer, const NativeWindowOptions& root, HostStart start, HostTimings* timings);

    bool wait_for_work() override;
    std::shared_ptr<RedrawSink> redraw_sink() override { return redraw_; }
    void set_intake(std::function<void()> intake) override { intake_ = std::move(intake); }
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

private:
    Result<std::unique_ptr<HostWindow>> open_window(const std::string& id, const NativeWindowOptions& options, bool root,
                                                    const std::function<void()>& before_context = {});
    void close_window(HostWindow& w);
    void apply_options(HostWindow& w, const NativeWindowOptions& options);
    void refresh_state(HostWindow& w);
    HostWindow* find(std::string_view id) const;
    HostWindow* find_sdl(Uint32 sdl_id) const;
    HostWindow& root() const { return *windows_.front(); }
    void process_event(const SDL_Event& e);
    void make_current(HostWindow& w);
    void begin_frame(HostWindow& w, bool root);
    void finish_frame(HostWindow& w);
    void present(HostWindow& w);
    void update_cursor();
    void adopt_emoji_fonts();

    RendererChoice renderer_ = RendererChoice::OpenGL;
    bool sdl_started_ = false;
    std::unique_ptr<ImFontAtlas> atlas_;
    FontFiles font_files_;
    // The colour emoji are decoded on a thread of their own once the bar has
    // shown its first frame (on two cores the decode would otherwise delay
    // it); the atlas is then rebuilt with them.
    std::unique_ptr<EmojiDecoder> emoji_decoder_;
    FontCache font_cache_;
    bool fonts_complete_ = false;  // from the cache, or the emoji adopted
    bool fonts_trimmed_ = false;
    std::thread cache_writer_;     // writes the complete atlas once, off the frame cycle
    std::shared_ptr<StartedFonts> starting_fonts_;  // start-up only: taken before the first ImGui context
    void take_started_fonts();
    FontReport fonts_report_;
    bool presented_ = false;                 // a cycle has ended
    std::vector<std::unique_ptr<HostWindow>> windows_;  // front: the root
    std::vector<std::pair<std::string, NativeWindowOptions>> to_create_;
    std::shared_ptr<SdlRedraw> redraw_;
    std::shared_ptr<FrameTrace> trace_;  // null unless asked for
    std::function<void()> intake_;
    Uint32 redraw_event_ = 0;
    void* gl_backend_ = nullptr;  // the OpenGL3 backend data, owned by the root context
    bool gl_backend_has_vtx_offset_ = false;
    bool keeps_back_buffer_ = false;  // partial redraws allowed (OpenGL only)
    HostWindow* gl_current_ = nullptr;  // whose GL context is current
    void ensure_gl(HostWindow& w);
    HostWindow* drawing_floating_ = nullptr;
    bool quit_ = false;
    bool work_ = true;  // a cycle is due without waiting (start, trickled input, new windows)
    // A cycle draws every window, unless it was started only by deliveries
    // and requests for single windows: then the root's frame runs (it takes
    // the deliveries in) and the windows asked for are drawn; the others are
    // declared as usual but keep the frame they last presented.
    bool every_window_ = true;
    std::vector<std::string> requested_;  // windows asked for in a partial cycle
    bool take_request(std::string_view id);
    static constexpr int kSettleFrames = 2;
    int settle_frames_ = 0;  // cycles still due after the last input
    std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors_{};
    ImGuiMouseCursor shown_cursor_ = ImGuiMouseCursor_COUNT;
    std::string clipboard_;
    bool capturing_ = false;
};

Status SdlHost::start(RendererChoice renderer, const NativeWindowOptions& root_options, HostStart start, HostTimings* timings) {
    renderer_ = renderer;
    starting_fonts_ = start.fonts != nullptr ? std::move(start.fonts) : start_text_fonts();
    // Clicking an unfocused window must reach its widgets, as on other systems.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL's own capture during a press grabs the pointer for the window with
    // the keyboard focus, whichever was pressed; the host captures itself
    // (see the mouse buttons in handle_event).
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // Each window is closed on its own; the loop ends with the root.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Status::fail(std::string("Initialisation de SDL impossible : ") + SDL_GetError());
    sdl_started_ = true;
    // Without a display SDL settles for its invisible drivers; the program
    // would then run with no window to close. Only an explicit request
    // (SDL_VIDEODRIVER) gets them.
    const std::string_view driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy" || driver.empty()) && SDL_getenv("SDL_VIDEODRIVER") == nullptr)
        return Status::fail("Aucun affichage disponible : ni X11 ni Wayland n'a pu être ouvert");
    redraw_event_ = SDL_RegisterEvents(1);
    if (redraw_event_ == static_cast<Uint32>(-1)) return Status::fail("SDL : plus d'événement utilisateur disponible");
    trace_ = FrameTrace::from_environment();
    redraw_ = std::make_shared<SdlRedraw>(redraw_event_, trace_);

    if (renderer_ == RendererChoice::OpenGL) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    }

    for (int c = 0; c < ImGuiMouseCursor_COUNT; ++c) {
        static constexpr SDL_SystemCursor kMap[ImGuiMouseCursor_COUNT] = {
            SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
            SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
            SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO};
        cursors_[c] = SDL_CreateSystemCursor(kMap[c]);
    }

    // The root window and its GL context take a few hundred milliseconds
    // under software GL; the caller's work follows them while the fonts build.
    auto root = open_window("root", root_options, true, start.while_fonts_build);
    take_started_fonts();
    if (timings != nullptr) timings->fonts_ms = fonts_report_.build_ms;
    if (!root) return Status::fail(root.error());
    windows_.push_back(std::move(root.value()));
    if (renderer_ == RendererChoice::OpenGL) {
        ensure_gl(*windows_.front());
        keeps_back_buffer_ = back_buffer_is_kept();
    }
    return Status::ok();
}

SdlHost::~SdlHost() {
    starting_fonts_.reset();
    emoji_decoder_.reset();
    if (cache_writer_.joinable()) cache_writer_.join();
    // Floating windows first: they borrow the root context's GL objects.
    while (windows_.size() > 1) {
        close_window(*windows_.back());
        windows_.pop_back();
    }
    if (!windows_.empty()) {
        close_window(root());
        windows_.clear();
    }
    for (SDL_Cursor* c : cursors_)
        if (c != nullptr) SDL_FreeCursor(c);
    if (redraw_) redraw_->detach();
    if (sdl_started_) SDL_Quit();
}

Result<std::unique_ptr<HostWindow>> SdlHost::open_window(const std::string& id, const NativeWindowOptions& options, bool root,
                                                         const std::function<void()>& before_context) {
    auto w = std::make_unique<HostWindow>();
    w->id = id;
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (renderer_ == RendererChoice::OpenGL) flags |= SDL_WINDOW_OPENGL;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
    const ImVec2 size = options.inner_size.value_or(ImVec2(400, 300));
    const int x = options.position ? to_px(options.position->x) : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    const int y = options.position ? to_px(options.position->y) : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    w->window = SDL_CreateWindow(options.title.c_str(), x, y, std::max(1, to_px(size.x)), std::max(1, to_px(size.y)), flags);
    if (w->window == nullptr) return Result<std::unique_ptr<HostWindow>>::fail(std::string("Création de la fenêtre impossible : ") + SDL_GetError());
    w->sdl_id = SDL_GetWindowID(w->window);
    w->applied_title = options.title;
    w->applied_position = options.position;
    w->applied_size = options.inner_size;
    w->applied_on_top = options.always_on_top;
    w->applied_resizable = options.resizable;
    w->frame_options.wheel_scrolls = options.wheel_scrolls;
    w->applied_borderless = options.borderless;
    if (options.min_inner_size.x > 0 || options.min_inner_size.y > 0) {
        SDL_SetWindowMinimumSize(w->window, std::max(1, to_px(options.min_inner_size.x)), std::max(1, to_px(options.min_inner_size.y)));
        w->applied_min = options.min_inner_size;
    }

    if (renderer_ == RendererChoice::OpenGL) {
        // New contexts join the share group of the current one: the root's.
        if (!root) ensure_gl(*windows_.front());
        w->gl = SDL_GL_CreateContext(w->window);
        if (w->gl == nullptr) {
            const std::string error = std::string("Contexte OpenGL impossible : ") + SDL_GetError();
            close_window(*w);
            return Result<std::unique_ptr<HostWindow>>::fail(error);
        }
        SDL_GL_MakeCurrent(w->window, w->gl);
        gl_current_ = w.get();
        SDL_GL_SetSwapInterval(0);
    } else {
        w->renderer = SDL_CreateRenderer(w->window, -1, 0);
        if (w->renderer == nullptr) {
            const std::string error = std::string("Rendu SDL impossible : ") + SDL_GetError();
            close_window(*w);
            return Result<std::unique_ptr<HostWindow>>::fail(error);
        }
    }
    if (before_context) before_context();
    take_started_fonts();

    w->ctx = ImGui::CreateContext(atlas_.get());
    ImGui::SetCurrentContext(w->ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.FontDefault = default_font();
    io.BackendPlatformName = "velmora_sdl_host";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.SetClipboardTextFn = clipboard_set;
    io.GetClipboardTextFn = clipboard_get;
    io.ClipboardUserData = &clipboard_;
    map_sdl_keys(io);

    if (renderer_ == RendererChoice::OpenGL) {
        if (root) {
            if (!ImGui_ImplOpenGL3_Init("#version 130")) {
                close_window(*w);
                return Result<std::unique_ptr<HostWindow>>::fail("Initialisation OpenGL 3 impossible");
            }
            gl_backend_ = io.BackendRendererUserData;
            gl_backend_has_vtx_offset_ = (io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) != 0;
        } else {
            io.BackendRendererUserData = gl_backend_;
            io.BackendRendererName = "imgui_impl_opengl3 (shared)";
            if (gl_backend_has_vtx_offset_) io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        }
    } else {
        ImGui_ImplSDLRenderer_Init(w->renderer);
    }
    refresh_state(*w);
    return w;
}

void SdlHost::close_window(HostWindow& w) {
    if (w.ctx != nullptr) {
        ImGui::SetCurrentContext(w.ctx);
        ImGuiIO& io = ImGui::GetIO();
        if (renderer_ == RendererChoice::OpenGL) {
            if (w.gl != nullptr) {
                SDL_GL_MakeCurrent(w.window, w.gl);
                gl_current_ = &w;
            }
            for (auto& [name, t] : w.textures)
                if (t.gl != 0) glDeleteTextures(1, &t.gl);
            // Only the root owns the shared backend; the others merely borrow it.
            if (io.BackendRendererUserData != nullptr) {
                if (io.BackendRendererUserData == gl_backend_ && w.id == "root" && w.gl != nullptr) {
                    ImGui_ImplOpenGL3_Shutdown();
                    gl_backend_ = nullptr;
                } else {
                    io.BackendRendererUserData = nullptr;
                }
            }
        } else {
            for (auto& [name, t] : w.textures)
                if (t.sdl != nullptr) SDL_DestroyTexture(t.sdl);
            if (io.BackendRendererUserData != nullptr) ImGui_ImplSDLRenderer_Shutdown();
        }
        w.textures.clear();
        ImGui::DestroyContext(w.ctx);
        w.ctx = nullptr;
    }
    if (w.gl != nullptr) {
        SDL_GL_MakeCurrent(w.window, nullptr);
        gl_current_ = nullptr;
        SDL_GL_DeleteContext(w.gl);
        w.gl = nullptr;
    }
    if (w.renderer != nullptr) {
        SDL_DestroyRenderer(w.renderer);
        w.renderer = nullptr;
    }
    if (w.window != nullptr) {
        SDL_DestroyWindow(w.window);
        w.window = nullptr;
    }
    if (gl_current_ == &w) gl_current_ = nullptr;
    if (!windows_.empty() && &w != windows_.front().get() && windows_.front()->ctx != nullptr)
        ImGui::SetCurrentContext(windows_.front()->ctx);
}

void SdlHost::apply_options(HostWindow& w, const NativeWindowOptions& o) {
    if (o.title != w.applied_title) {
        SDL_SetWindowTitle(w.window, o.title.c_str());
        w.applied_title = o.title;
    }
    if (o.position && (!w.applied_position || !same(*w.applied_position, *o.position)))
        SDL_SetWindowPosition(w.window, to_px(o.position->x), to_px(o.position->y));
    w.applied_position = o.position;
    if (o.inner_size && (!w.applied_size || !same(*w.applied_size, *o.inner_size)))
        SDL_SetWindowSize(w.window, std::max(1, to_px(o.inner_size->x)), std::max(1, to_px(o.inner_size->y)));
    w.applied_size = o.inner_size;
    if (!same(o.min_inner_size, w.applied_min)) {
        SDL_SetWindowMinimumSize(w.window, std::max(1, to_px(o.min_inner_size.x)), std::max(1, to_px(o.min_inner_size.y)));
        w.applied_min = o.min_inner_size;
    }
    if (o.always_on_top != w.applied_on_top) {
        SDL_SetWindowAlwaysOnTop(w.window, o.always_on_top ? SDL_TRUE : SDL_FALSE);
        w.applied_on_top = o.always_on_top;
    }
    if (o.resizable != w.applied_resizable) {
        SDL_SetWindowResizable(w.window, o.resizable ? SDL_TRUE : SDL_FALSE);
        w.applied_resizable = o.resizable;
    }
    if (o.borderless != w.applied_borderless) {
        SDL_SetWindowBordered(w.window, o.borderless ? SDL_FALSE : SDL_TRUE);
        w.applied_borderless = o.borderless;
    }
    w.frame_options.wheel_scrolls = o.wheel_scrolls;
}

void SdlHost::refresh_state(HostWindow& w) {
    NativeWindowState s;
    s.exists = true;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w.window, &x, &y);
    SDL_GetWindowSize(w.window, &width, &height);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    s.inner_pos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    s.inner_size = ImVec2(static_cast<float>(width), static_cast<float>(height));
    s.outer_pos = ImVec2(static_cast<float>(x - left), static_cast<float>(y - top));
    s.outer_size = ImVec2(static_cast<float>(width + left + right), static_cast<float>(height + top + bottom));
    const Uint32 flags = SDL_GetWindowFlags(w.window);
    s.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    s.has_keyboard_focus = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    s.pointer_inside = (flags & SDL_WINDOW_MOUSE_FOCUS) != 0;
    s.close_requested = w.close_flag;
    w.close_flag = false;
    w.state = s;
}

HostWindow* SdlHost::find(std::string_view id) const {
    for (const auto& w : windows_)
        if (w->id == id) return w.get();
    return nullptr;
}

HostWindow* SdlHost::find_sdl(Uint32 sdl_id) const {
    for (const auto& w : windows_)
        if (w->sdl_id == sdl_id) return w.get();
    return nullptr;
}

// ---------------------------------------------------------------- 3. Events

void SdlHost::process_event(const SDL_Event& e) {
    // What input changes (a key's action, a window opened by a click) shows
    // in the frames after the one that saw it.
    if (e.type != redraw_event_) settle_frames_ = kSettleFrames;
    auto mouse_index = [](Uint8 button) {
        switch (button) {
            case SDL_BUTTON_LEFT: return 0;
            case SDL_BUTTON_RIGHT: return 1;
            case SDL_BUTTON_MIDDLE: return 2;
            case SDL_BUTTON_X1: return 3;
            case SDL_BUTTON_X2: return 4;
            default: return -1;
        }
    };
    switch (e.type) {
        case SDL_QUIT:  // SIGINT / SIGTERM
            quit_ = true;
            return;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            for (auto& w : windows_) w->must_present = true;
            return;
        case SDL_WINDOWEVENT: {
            HostWindow* w = find_sdl(e.window.windowID);
            if (w == nullptr) return;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    if (w == &root()) quit_ = true;
                    else w->close_flag = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    ImGui::SetCurrentContext(w->ctx);
                    ImGui::GetIO().AddFocusEvent(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                        w->keys_down.fill(false);
                        w->buttons_down.fill(false);
                    }
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    if (std::none_of(w->buttons_down.begin(), w->buttons_down.end(), [](bool b) { return b; }))
                        w->mouse_pos = ImVec2(-FLT_MAX, -FLT_MAX);
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                    w->must_present = true;
                    break;
                default:
                    break;
            }
            return;
        }
        case SDL_MOUSEMOTION:
            if (HostWindow* w = find_sdl(e.motion.windowID))
                w->mouse_pos = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            HostWindow* w = find_sdl(e.button.windowID);
            const int b = mouse_index(e.button.button);
            if (w == nullptr || b < 0) return;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            w->mouse_pos = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            w->buttons_down[b] = down;
            if (down) w->buttons_pressed[b] = true;
            // Keep receiving the pointer while a drag leaves the window. SDL
            // captures for the window with the keyboard focus, not for the one
            // pressed; without a window manager the focus stays on the last
            // window shown, and a capture there took the release away from
            // the pressed window (the first click on the bar was lost). So
            // only the focused window captures; a press elsewhere keeps the
            // pointer through the display's own grab of a pressed button.
            bool focused_down = false;
            SDL_Window* focus = SDL_GetKeyboardFocus();
            for (const auto& other : windows_)
                if (other->window == focus)
                    for (bool d : other->buttons_down) focused_down = focused_down || d;
            if (focused_down != capturing_)
                capturing_ = SDL_CaptureMouse(focused_down ? SDL_TRUE : SDL_FALSE) == 0 ? focused_down : false;
            return;
        }
        case SDL_MOUSEWHEEL:
            if (HostWindow* w = find_sdl(e.wheel.windowID)) {
                const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                w->wheel_x += e.wheel.preciseX * flip;
                w->wheel_y += e.wheel.preciseY * flip;
            }
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (HostWindow* w = find_sdl(e.key.windowID)) {
                const int key = e.key.keysym.scancode;
                if (key < 0 || key >= static_cast<int>(w->keys_down.size())) return;
                const bool down = e.type == SDL_KEYDOWN;
                w->keys_down[key] = down;
                if (down) w->keys_pressed[key] = true;
                w->incoming_keys.push_back({key, down, e.key.repeat != 0});
            }
            return;
        case SDL_TEXTINPUT:
            if (HostWindow* w = find_sdl(e.text.windowID)) {
                ImGui::SetCurrentContext(w->ctx);
                ImGui::GetIO().AddInputCharactersUTF8(e.text.text);
            }
            return;
        default:
            return;
    }
}

bool SdlHost::wait_for_work() {
    bool every = std::exchange(work_, false);
    if (settle_frames_ > 0) {
        --settle_frames_;
        every = true;
    }
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            if (e.type == redraw_event_) continue;  // what it asks for is taken below
            process_event(e);
            every = true;
        }
        if (quit_) {
            // The windows as they are now, for the layout saved at exit: a
            // move made since the last cycle counts too.
            for (const auto& w : windows_) refresh_state(*w);
            return false;
        }
        SdlRedraw::Pending asked = redraw_->take();
        every = every || asked.every_window;
        auto& deadline = redraw_->deadline();
        const auto now = Clock::now();
        if (deadline && *deadline <= now) {
            deadline.reset();
            every = true;
        }
        for (std::string& id : asked.windows)
            if (find(id) != nullptr && std::find(requested_.begin(), requested_.end(), id) == requested_.end())
                requested_.push_back(std::move(id));
        if (every) {
            every_window_ = true;
            requested_.clear();
            if (trace_) trace_->note("cycle", "every");
            return true;
        }
        if (asked.intake && intake_) {
            if (trace_) trace_->note("intake");
            // Taken in without a frame; what it changes asks for its own
            // redraws, seen on the next turn.
            intake_();
            continue;
        }
        if (asked.intake || !requested_.empty()) {
            every_window_ = false;
            if (trace_) trace_->note("cycle", "partial");
            return true;
        }
        int got = 0;
        if (deadline) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            got = SDL_WaitEventTimeout(&e, static_cast<int>(std::clamp<int64_t>(ms, 1, 1'000'000)));
        } else {
            got = SDL_WaitEvent(&e);
        }
        if (got != 0 && e.type != redraw_event_) {
            process_event(e);
            every = true;
        }
    }
}

bool SdlHost::take_request(std::string_view id) {
    const auto it = std::find(requested_.begin(), requested_.end(), id);
    if (it != requested_.end()) {
        requested_.erase(it);
        return true;
    }
    return redraw_->take_window(id);
}

// ---------------------------------------------------------------- 4. Frames

void SdlHost::adopt_emoji_fonts() {
    // After the first cycle, when the renderer's own font texture exists.
    if (!presented_) return;
    if (fonts_complete_) {
        // Read from the cache: the file's bytes and the texture data the
        // renderer has taken were freed; give their pages back once.
        if (!fonts_trimmed_) {
            fonts_trimmed_ = true;
#ifdef __GLIBC__
            malloc_trim(0);
#endif
        }
        return;
    }
    if (emoji_decoder_ == nullptr) {
        // Nothing is started for a missing emoji font.
        emoji_decoder_ = std::make_unique<EmojiDecoder>(font_files_.emoji, [sink = redraw_] { sink->request_now(); });
        return;
    }
    auto decoded = emoji_decoder_->take();
    if (!decoded) return;
    // Without a set, the blank placeholders give way to the text font's own
    // glyphs (and U+FFFD where it has none), as without an emoji font.
    auto fresh = std::make_unique<ImFontAtlas>();
    build_fonts(*fresh, font_files_, decoded->get());
    fonts_complete_ = true;
    // Taken before the renderer lets go of the pixels; written on a thread.
    if (!font_cache_.file.empty())
        cache_writer_ = std::thread([cache = font_cache_, bytes = encode_built_fonts(*fresh, font_cache_)] {
            platform::name_current_thread("atlas cache");
            save_fonts(cache, bytes);
        });
    // Every context lets go of the old atlas's texture and takes the new one.
    for (auto& w : windows_) {
        ImGui::SetCurrentContext(w->ctx);
        ImGuiIO& io = ImGui::GetIO();
        if (renderer_ == RendererChoice::OpenGL) {
            if (w.get() == &root()) {
                ensure_gl(*w);
                ImGui_ImplOpenGL3_DestroyFontsTexture();
            }
        } else {
            ImGui_ImplSDLRenderer_DestroyFontsTexture();
            w->font_texture = nullptr;
        }
        io.Fonts = fresh.get();
        io.FontDefault = default_font();
        w->must_present = true;
    }
    if (renderer_ == RendererChoice::OpenGL) {
        ImGui::SetCurrentContext(root().ctx);
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    atlas_ = std::move(fresh);
    decoded.reset();
    fonts_trimmed_ = true;
    // The decoded images and the first atlas were the largest allocations
    // of the run; give their pages back rather than keep them resident.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void SdlHost::begin_cycle() {
    adopt_emoji_fonts();
    for (auto& w : windows_) {
        refresh_state(*w);
        w->declared = false;
        w->drawn = false;
        w->cycle_keys.swap(w->incoming_keys);
        w->incoming_keys.clear();
    }
    root().declared = true;
}

void SdlHost::take_started_fonts() {
    if (starting_fonts_ == nullptr) return;
    starting_fonts_->wait();
    atlas_ = std::move(starting_fonts_->atlas);
    font_files_ = std::move(starting_fonts_->files);
    font_cache_ = std::move(starting_fonts_->cache);
    fonts_complete_ = starting_fonts_->complete;
    fonts_report_ = starting_fonts_->report;
    starting_fonts_.reset();
}

// Switching GL contexts costs a flush: done only where GL is used (the
// root's first frame makes the backend's objects; presenting; textures).
void SdlHost::ensure_gl(HostWindow& w) {
    if (w.gl == nullptr || gl_current_ == &w) return;
    SDL_GL_MakeCurrent(w.window, w.gl);
    gl_current_ = &w;
}

void SdlHost::make_current(HostWindow& w) {
    ImGui::SetCurrentContext(w.ctx);
    // One atlas, one texture per SDL renderer: the draw lists take the
    // atlas's texture id when they begin.
    if (w.font_texture != nullptr) ImGui::GetIO().Fonts->SetTexID(w.font_texture);
}

void SdlHost::begin_frame(HostWindow& w, bool is_root) {
    const ImGuiStyle root_style = ImGui::GetCurrentContext() != nullptr && !is_root ? ImGui::GetStyle() : ImGuiStyle();
    make_current(w);
    ImGuiIO& io = ImGui::GetIO();

    int width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    if ((SDL_GetWindowFlags(w.window) & SDL_WINDOW_MINIMIZED) != 0) width = height = 0;
    int fb_width = width, fb_height = height;
    if (w.gl != nullptr) SDL_GL_GetDrawableSize(w.window, &fb_width, &fb_height);
    else if (w.renderer != nullptr) SDL_GetRendererOutputSize(w.renderer, &fb_width, &fb_height);
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    if (width > 0 && height > 0)
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(fb_width) / width, static_cast<float>(fb_height) / height);
    const auto now = Clock::now();
    io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - w.last_frame).count());
    if (trace_) trace_->note("drawn", w.id);
    w.last_frame = now;

    const bool dragging = std::any_of(w.buttons_down.begin(), w.buttons_down.end(), [](bool b) { return b; });
    if (SDL_GetMouseFocus() == w.window) {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        io.MousePos = ImVec2(static_cast<float>(mx), static_cast<float>(my));
    } else {
        io.MousePos = dragging ? w.mouse_pos : ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // A press and its release within one cycle: show the press now and the
    // release in the next frame, which is asked for here.
    for (size_t i = 0; i < w.buttons_down.size(); ++i) {
        io.MouseDown[i] = w.buttons_down[i] || w.buttons_pressed[i];
        if (w.buttons_pressed[i] && !w.buttons_down[i]) work_ = true;
        w.buttons_pressed[i] = false;
    }
    io.MouseWheel = w.wheel_y;
    io.MouseWheelH = w.wheel_x;
    w.wheel_x = w.wheel_y = 0;
    for (size_t k = 0; k < w.keys_down.size(); ++k) {
        io.KeysDown[k] = w.keys_down[k] || w.keys_pressed[k];
        if (w.keys_pressed[k] && !w.keys_down[k]) work_ = true;
        w.keys_pressed[k] = false;
    }
    const SDL_Keymod mods = SDL_GetModState();
    io.KeyCtrl = (mods & KMOD_CTRL) != 0;
    io.KeyShift = (mods & KMOD_SHIFT) != 0;
    io.KeyAlt = (mods & KMOD_ALT) != 0;
    io.KeySuper = (mods & KMOD_GUI) != 0;

    if (!is_root) ImGui::GetStyle() = root_style;
    if (renderer_ == RendererChoice::OpenGL) {
        if (is_root) ensure_gl(w);
        ImGui_ImplOpenGL3_NewFrame();
        // Every window draws with the root's one font texture: once it is
        // made, the atlas's own copy of the pixels is dead weight. (Each
        // SDL_Renderer makes its own texture from them, so they stay there.)
        if (is_root && atlas_->TexPixelsRGBA32 != nullptr && atlas_->TexID != nullptr) atlas_->ClearTexData();
    } else {
        ImGui_ImplSDLRenderer_NewFrame();
        if (w.font_texture == nullptr) w.font_texture = io.Fonts->TexID;
        io.Fonts->SetTexID(w.font_texture);
    }
    ImGui::NewFrame();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    if (is_root) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // No background of its own: presenting clears to the window colour
    // already, and a second full-window fill costs a software rasteriser as
    // much as everything else a streaming scope window draws.
    const ImGuiWindowFlags flags = filling_window_flags(is_root, w.frame_options) | ImGuiWindowFlags_NoBackground;
    ImGui::Begin(is_root ? "##velmora_root" : "##velmora_window", nullptr, flags);
    ImGui::PopStyleVar(is_root ? 3 : 2);
    w.drawn = true;
}

void SdlHost::finish_frame(HostWindow& w) {
    ImGui::SetCurrentContext(w.ctx);
    ImGui::End();
    ImGui::Render();
    if (trace_) trace_->note("built", w.id);
}

void SdlHost::begin_root() { begin_frame(root(), true); }

void SdlHost::end_root() { finish_frame(root()); }

bool SdlHost::begin_window(std::string_view id, const NativeWindowOptions& options) {
    HostWindow* w = find(id);
    if (w == nullptr) {
        auto queued = std::find_if(to_create_.begin(), to_create_.end(), [&](const auto& q) { return q.first == id; });
        if (queued == to_create_.end()) to_create_.emplace_back(std::string(id), options);
        else queued->second = options;
        return false;
    }
    if (w == &root() || w->drawn || drawing_floating_ != nullptr) return false;
    w->declared = true;
    apply_options(*w, options);
    const bool wanted = every_window_ || w->needs_frame || w->must_present;
    if (!take_request(id) && !wanted) return false;
    w->needs_frame = false;
    drawing_floating_ = w;
    begin_frame(*w, false);
    return true;
}

void SdlHost::end_window() {
    if (drawing_floating_ == nullptr) return;
    finish_frame(*drawing_floating_);
    drawing_floating_ = nullptr;
    make_current(root());
}

void SdlHost::present(HostWindow& w) {
    ImGui::SetCurrentContext(w.ctx);
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0) return;
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    FramePrint print = frame_print(*data, bg);
    FrameDamage damage;  // whole
    if (!w.must_present) damage = frame_damage(w.presented, print, w.written_textures);
    w.written_textures.clear();
    if (damage.kind == FrameDamage::Nothing) return;
    if (!keeps_back_buffer_) damage.kind = FrameDamage::Whole;
    w.presented = std::move(print);
    w.must_present = false;
    if (renderer_ == RendererChoice::OpenGL) {
        ensure_gl(w);
        int fb_width = 0, fb_height = 0;
        SDL_GL_GetDrawableSize(w.window, &fb_width, &fb_height);
        glViewport(0, 0, fb_width, fb_height);
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        if (damage.kind == FrameDamage::Part) {
            // The rest of the back buffer holds the previous frame. Each
            // part is cleared and drawn again with every command clipped to it.
            std::vector<ImVec4> clips;
            for (int i = 0; i < data->CmdListsCount; ++i)
                for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) clips.push_back(cmd.ClipRect);
            const ImVec2 scale = data->FramebufferScale, origin = data->DisplayPos;
            for (const ImVec4& rect : damage.rects) {
                size_t c = 0;
                for (int i = 0; i < data->CmdListsCount; ++i)
                    for (ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) cmd.ClipRect = clips[c++];
                const auto x0 = static_cast<int>(std::floor((rect.x - origin.x) * scale.x));
                const auto y0 = static_cast<int>(std::floor((rect.y - origin.y) * scale.y));
                const auto x1 = static_cast<int>(std::ceil((rect.z - origin.x) * scale.x));
                const auto y1 = static_cast<int>(std::ceil((rect.w - origin.y) * scale.y));
                glEnable(GL_SCISSOR_TEST);
                glScissor(x0, fb_height - y1, x1 - x0, y1 - y0);
                glClear(GL_COLOR_BUFFER_BIT);
                glDisable(GL_SCISSOR_TEST);
                clip_draw_data(*data, rect);
                ImGui_ImplOpenGL3_RenderDrawData(data);
            }
        } else {
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(data);
        }
        SDL_GL_SwapWindow(w.window);
    } else {
        SDL_SetRenderDrawColor(w.renderer, static_cast<Uint8>(bg.x * 255), static_cast<Uint8>(bg.y * 255),
                               static_cast<Uint8>(bg.z * 255), 255);
        SDL_RenderClear(w.renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(data);
        SDL_RenderPresent(w.renderer);
    }
    if (trace_) trace_->note("presented", w.id);
}

void SdlHost::update_cursor() {
    SDL_Window* hovered = SDL_GetMouseFocus();
    for (const auto& w : windows_) {
        if (w->window != hovered || !w->drawn) continue;
        ImGui::SetCurrentContext(w->ctx);
        const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
        if (cursor == ImGuiMouseCursor_None || ImGui::GetIO().MouseDrawCursor) {
            SDL_ShowCursor(SDL_DISABLE);
        } else {
            if (cursor != shown_cursor_ && cursors_[cursor] != nullptr) SDL_SetCursor(cursors_[cursor]);
            SDL_ShowCursor(SDL_ENABLE);
        }
        shown_cursor_ = cursor;
        return;
    }
}

void SdlHost::end_cycle() {
    if (drawing_floating_ != nullptr) end_window();
    for (auto& w : windows_)
        if (w->drawn) present(*w);
    update_cursor();
    for (size_t i = windows_.size(); i-- > 1;) {
        // A window asked to close is normally declared one last time in the
        // cycle that sees the request: the next cycle, which no input may
        // come to start, is the one that removes it.
        if (windows_[i]->state.close_requested) work_ = true;
        if (windows_[i]->declared) continue;
        close_window(*windows_[i]);
        windows_.erase(windows_.begin() + static_cast<ptrdiff_t>(i));
    }
    for (const auto& [id, options] : to_create_) {
        if (find(id) != nullptr) continue;
        auto w = open_window(id, options, false);
        if (!w) {
            std::fprintf(stderr, "%s\n", w.error().c_str());
            continue;
        }
        windows_.push_back(std::move(w.value()));
        work_ = true;  // draw it at once
    }
    to_create_.clear();
    // Requests of windows that were not declared in this cycle: closed.
    requested_.clear();
    make_current(root());
    presented_ = true;
}

NativeWindowState SdlHost::state(std::string_view id) const {
    const HostWindow* w = find(id);
    return w != nullptr ? w->state : NativeWindowState{};
}

void SdlHost::set_title(std::string_view id, std::string_view title) {
    HostWindow* w = find(id);
    if (w == nullptr || w->applied_title == title) return;
    w->applied_title = std::string(title);
    SDL_SetWindowTitle(w->window, w->applied_title.c_str());
}

void SdlHost::focus(std::string_view id) {
    if (HostWindow* w = find(id)) SDL_RaiseWindow(w->window);
}

void SdlHost::restore(std::string_view id) {
    if (HostWindow* w = find(id)) SDL_RestoreWindow(w->window);
}

std::span<const KeyEvent> SdlHost::key_events(std::string_view id) const {
    const HostWindow* w = find(id);
    if (w == nullptr) return {};
    return w->cycle_keys;
}

// A new linear, edge-clamped RGBA texture in place of `texture` (deleted
// when there is one), bound, holding `rgba` or left undefined when null.
static void remake_gl_texture(GLuint& texture, int width, int height, const uint8_t* rgba) {
    if (texture != 0) glDeleteTextures(1, &texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

ImTextureID SdlHost::window_texture(std::string_view name, int width, int height, const uint8_t* rgba) {
    if (windows_.empty() || width <= 0 || height <= 0) return nullptr;
    HostWindow* w = drawing_floating_ != nullptr ? drawing_floating_ : &root();
    WindowTexture& t = w->textures[std::string(name)];
    const bool remake = t.width != width || t.height != height || (t.gl == 0 && t.sdl == nullptr);
    if (renderer_ == RendererChoice::OpenGL) {
        ensure_gl(*w);
        if (remake) {
            remake_gl_texture(t.gl, width, height, rgba);
        } else if (rgba != nullptr) {
            glBindTexture(GL_TEXTURE_2D, t.gl);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        }
        t.width = width;
        t.height = height;
        if (remake || rgba != nullptr) texture_written(*w, texture_id(t));
        return texture_id(t);
    }
    if (remake) {
        if (t.sdl != nullptr) SDL_DestroyTexture(t.sdl);
        t.sdl = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
        if (t.sdl == nullptr) return nullptr;
        SDL_SetTextureBlendMode(t.sdl, SDL_BLENDMODE_BLEND);
    }
    if (rgba != nullptr) SDL_UpdateTexture(t.sdl, nullptr, rgba, width * 4);
    t.width = width;
    t.height = height;
    if (remake || rgba != nullptr) texture_written(*w, texture_id(t));
    return t.sdl;
}

WindowHost::UpdatableTexture SdlHost::updatable_window_texture(std::string_view name, int width, int height) {
    if (windows_.empty() || width <= 0 || height <= 0) return {};
    HostWindow* w = drawing_floating_ != nullptr ? drawing_floating_ : &root();
    WindowTexture& t = w->textures[std::string(name)];
    if (t.width == width && t.height == height && (t.gl != 0 || t.sdl != nullptr)) return {texture_id(t), false};
    if (renderer_ == RendererChoice::OpenGL) {
        ensure_gl(*w);
        // Storage only: the caller uploads the content.
        remake_gl_texture(t.gl, width, height, nullptr);
    } else {
        if (t.sdl != nullptr) SDL_DestroyTexture(t.sdl);
        // SDL_Renderer samples its textures clamped to the edge.
        t.sdl = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
        if (t.sdl == nullptr) {
            w->textures.erase(std::string(name));
            return {};
        }
        SDL_SetTextureBlendMode(t.sdl, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t.sdl, SDL_ScaleModeLinear);
    }
    t.width = width;
    t.height = height;
    texture_written(*w, texture_id(t));
    return {texture_id(t), true};
}

bool SdlHost::update_window_texture(std::string_view name, TextureRect rect, const uint8_t* rgba) {
    if (windows_.empty() || rgba == nullptr) return false;
    HostWindow* w = drawing_floating_ != nullptr ? drawing_floating_ : &root();
    const auto it = w->textures.find(std::string(name));
    if (it == w->textures.end()) return false;
    const WindowTexture& t = it->second;
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.x > t.width - rect.width ||
        rect.y > t.height - rect.height)
        return false;
    texture_written(*w, texture_id(t));
    if (renderer_ == RendererChoice::OpenGL) {
        if (t.gl == 0) return false;
        ensure_gl(*w);
        glBindTexture(GL_TEXTURE_2D, t.gl);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return true;
    }
    if (t.sdl == nullptr) return false;
    const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
    return SDL_UpdateTexture(t.sdl, &area, rgba, rect.width * 4) == 0;
}

}  // namespace

Result<std::unique_ptr<WindowHost>> create_sdl_host(RendererChoice renderer, const NativeWindowOptions& root, HostStart start,
                                                    HostTimings* timings) {
    auto host = std::make_unique<SdlHost>();
    if (Status started = host->start(renderer, root, std::move(start), timings); !started) return Result<std::unique_ptr<WindowHost>>::fail(started.error());
    return std::unique_ptr<WindowHost>(std::move(host));
}

void map_sdl_keys(ImGuiIO& io) {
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

}  // namespace velmora
