// The headless frame runner with a locator that finds a widget on screen by
// its ImGui identifier, so that the operating windows' tests click the real
// buttons instead of calling the actions behind them.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/imgui_harness.hpp"

namespace velmora::testing {

class OperatingHarness : public ImGuiHarness {
public:
    using Content = std::function<void()>;
    using IdPart = std::variant<const char*, int>;
    using ImGuiHarness::click;

    explicit OperatingHarness(ImVec2 display = ImVec2(460, 640)) : ImGuiHarness(display) { move_away(); }

    void move_to(ImVec2 p) { move_mouse(p); }
    void move_away() { move_mouse(ImVec2(-FLT_MAX, -FLT_MAX)); }

    // A key down for one frame and up in the next.
    void tap(ImGuiKey k, const Content& content) {
        const int index = io().KeyMap[k];
        key(index, true);
        frame(content);
        key(index, false);
        frame(content);
    }

    // The identifier of a widget in the filling window: the path of pushed
    // identifiers, then the widget's label.
    ImGuiID id_of(std::initializer_list<IdPart> path) const {
        ImGui::SetCurrentContext(context());
        ImGuiWindow* window = ImGui::FindWindowByName(kWindowName);
        ImGuiID seed = window != nullptr ? window->ID : ImHashStr(kWindowName);
        for (const IdPart& part : path) {
            if (const char* const* s = std::get_if<const char*>(&part)) {
                seed = ImHashStr(*s, 0, seed);
            } else {
                const int n = std::get<int>(part);
                seed = ImHashData(&n, sizeof n, seed);
            }
        }
        return seed;
    }

    // The identifier of a widget inside the child window `child` (its
    // BeginChild identifier) of the filling window; the child must have been
    // drawn at least once. 0 when there is no such child.
    ImGuiID id_in_child(const char* child, std::initializer_list<IdPart> path) const {
        ImGui::SetCurrentContext(context());
        const std::string prefix = std::string(kWindowName) + "/" + child + "_";
        for (ImGuiWindow* w : context()->Windows) {
            if (std::string_view(w->Name).substr(0, prefix.size()) != prefix) continue;
            ImGuiID seed = w->ID;
            for (const IdPart& part : path) {
                if (const char* const* s = std::get_if<const char*>(&part)) {
                    seed = ImHashStr(*s, 0, seed);
                } else {
                    const int n = std::get<int>(part);
                    seed = ImHashData(&n, sizeof n, seed);
                }
            }
            return seed;
        }
        return 0;
    }

    // The rectangle of the widget `id` as the current content lays it out,
    // or nothing when no widget has that id. It borrows keyboard
    // navigation's bookkeeping: for the navigation target ImGui records the
    // item's rectangle when the item is declared, so one frame finds it.
    std::optional<ImRect> rect_of(ImGuiID id, const Content& content) {
        ImGui::SetCurrentContext(context());
        ImGuiContext& g = *context();
        ImGuiWindow* window = ImGui::FindWindowByName(kWindowName);
        if (window == nullptr) return std::nullopt;
        std::optional<ImRect> rect;
        // The first navigation frame of a context may spend itself on
        // choosing a default item: allow a second.
        for (int attempt = 0; attempt < 2 && !rect; ++attempt) {
            g.NavWindow = window;
            g.NavId = id;
            g.NavLayer = ImGuiNavLayer_Main;
            frame(content);
            if (g.NavId == id && g.NavIdIsAlive) {
                // The window that declared the item: the filling window, or a
                // child of it that shares its navigation (NavFlattened).
                ImGuiWindow* owner = g.NavWindow != nullptr ? g.NavWindow : window;
                rect = ImGui::WindowRectRelToAbs(owner, owner->NavRectRel[ImGuiNavLayer_Main]);
            }
        }
        g.NavId = 0;
        return rect;
    }

    // The centre of the widget `id`, or nothing.
    std::optional<ImVec2> locate(ImGuiID id, const Content& content) {
        const auto rect = rect_of(id, content);
        if (!rect) return std::nullopt;
        return rect->GetCenter();
    }

    // Presses and releases the primary button over `p` after a frame that
    // brings the pointer there.
    void click_at(ImVec2 p, const Content& content) {
        move_to(p);
        frame(content);
        press();
        frame(content);
        release();
        frame(content);
    }

    // Locates the widget and clicks it; false when it is not on screen.
    bool click(ImGuiID id, const Content& content) {
        const auto p = locate(id, content);
        if (!p) return false;
        click_at(*p, content);
        return true;
    }

    static constexpr const char* kWindowName = "##harness";
};

}  // namespace velmora::testing
