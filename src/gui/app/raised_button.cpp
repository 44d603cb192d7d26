/*
 * Paints the hand-drawn 3-D key and picks text colours for ImGui's stock buttons and list entries.
 * raised_button reserves an invisible button, then layers shadow, face, halo, bevel, outline,
 * hover overlay and text into the window draw list in that order, each covering the ones before.
 * Translucent fills pass through premultiply_linear and then straight_color, so that ImGui's
 * straight blending reproduces them. stock_button and list_entry push a text colour chosen from
 * ImGui's hover and active ids, draw the widget, then pop the colour.
 */
#include "gui/app/raised_button.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <imgui_internal.h>

#include "gui/host/fonts.hpp"

namespace velmora {

namespace {

constexpr float kTextSize = 11.0f;
constexpr float kRounding = 4.0f;
constexpr Rgba kShadow = kFixedColors.key_shadow;
constexpr Rgba kOutline = kFixedColors.key_outline;
constexpr Rgba kBevelLit = kFixedColors.key_bevel_lit;
constexpr Rgba kBevelSunk = kFixedColors.key_bevel_sunk;
constexpr PremultipliedColor kHoverOverlay{69, 69, 69, 15};
constexpr uint8_t kHaloAlpha = 35;

// Standard sRGB decoding to linear light: 0 gives 0 and 255 gives 1, with the linear segment below
// 0.04045.
float linear_from_srgb(uint8_t s) {
    const float v = s / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

uint8_t srgb_from_linear(float l) {
    // The negated test also sends NaN to 0, not only negatives and zero.
    if (!(l > 0)) return 0;
    if (l >= 1) return 255;
    const float v = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

}  // namespace

ImFont* font_at(float px) {
    // The shared atlas's font of that size draws crisper than the default
    // font scaled; a context with an atlas of its own (tests) uses its default.
    ImFont* font = font_of_size(px);
    // A font from a different atlas could not be drawn in this context, so the current font is
    // used instead.
    if (font == nullptr || font->ContainerAtlas != ImGui::GetIO().Fonts) font = ImGui::GetFont();
    return font;
}

// Alpha 255 leaves the colour as it was, since each channel is decoded, multiplied by 1 and
// encoded back.
PremultipliedColor premultiply_linear(Rgba color, uint8_t alpha) {
    const float a = alpha / 255.0f;
    return {srgb_from_linear(linear_from_srgb(color.r) * a), srgb_from_linear(linear_from_srgb(color.g) * a),
            srgb_from_linear(linear_from_srgb(color.b) * a), alpha};
}

ImU32 straight_color(PremultipliedColor c) {
    // Alpha becomes the largest channel, so no channel can unmultiply past 255. For kHoverOverlay
    // {69,69,69,15} the alpha is raised to 69 and each channel becomes (69*255+34)/69 = 255, which
    // is white at 69.
    const int alpha = std::max({static_cast<int>(c.a), static_cast<int>(c.r), static_cast<int>(c.g),
                                static_cast<int>(c.b)});
    if (alpha == 0) return IM_COL32_BLACK_TRANS;
    auto unmultiply = [alpha](uint8_t v) { return static_cast<int>((v * 255 + alpha / 2) / alpha); };
    return IM_COL32(unmultiply(c.r), unmultiply(c.g), unmultiply(c.b), alpha);
}

bool raised_button(const char* text, bool active, float width, float height, const ThemeColors& theme) {
    const bool clicked = ImGui::InvisibleButton(text, ImVec2(width, height));
    // The click result still stands when the key is scrolled out of view; only the painting is
    // skipped.
    if (!ImGui::IsItemVisible()) return clicked;

    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 r_min = ImGui::GetItemRectMin();
    const ImVec2 r_max = ImGui::GetItemRectMax();

    // 1. Shadow.
    draw->AddRectFilled(ImVec2(r_min.x, r_min.y + 1.5f), ImVec2(r_max.x, r_max.y + 1.5f), kShadow.u32(), kRounding);

    // 2. The face sinks while lit or pressed.
    const bool sunk = active || pressed;
    // The face, halo, bevel, outline and text all follow f_min and f_max, so the whole key moves
    // down one point while the shadow stays put.
    const float drop = sunk ? 1.0f : 0.0f;
    const ImVec2 f_min(r_min.x, r_min.y + drop);
    const ImVec2 f_max(r_max.x, r_max.y + drop);
    const Rgba face = active ? theme.active.background : theme.inactive.background;

    // 3. Halo.
    if (active) {
        // The halo reaches 2 points past the face on every side, and its rounding is one larger so
        // that its corners stay concentric with the face.
        draw->AddRectFilled(ImVec2(f_min.x - 2, f_min.y - 2), ImVec2(f_max.x + 2, f_max.y + 2),
                            straight_color(premultiply_linear(face, kHaloAlpha)), kRounding + 1);
    }

    // 4. Face.
    draw->AddRectFilled(f_min, f_max, face.u32(), kRounding);

    // 5. Bevel along the top and left edges.
    const ImU32 bevel = (sunk ? kBevelSunk : kBevelLit).u32();
    const float bevel_width = sunk ? 1.2f : 1.0f;
    draw->AddLine(ImVec2(f_min.x + 1, f_min.y), ImVec2(f_max.x - 1, f_min.y), bevel, bevel_width);
    draw->AddLine(ImVec2(f_min.x, f_min.y + 1), ImVec2(f_min.x, f_max.y - 1), bevel, bevel_width);

    // 6. Outline.
    draw->AddRect(f_min, f_max, kOutline.u32(), kRounding, 0, 1.0f);

    // 7. Hover.
    if (hovered && !active) draw->AddRectFilled(f_min, f_max, straight_color(kHoverOverlay), kRounding);

    // 8. Text, centred on the face; a lit key is drawn twice for a bold look.
    const char* text_end = std::strstr(text, "##");
    // Without a "##" the whole label is shown; a label that begins with "##" leaves nothing to
    // draw.
    if (text_end == nullptr) text_end = text + std::strlen(text);
    if (text_end != text) {
        ImFont* font = font_at(kTextSize);
        const ImVec2 size = font->CalcTextSizeA(kTextSize, FLT_MAX, 0.0f, text, text_end);
        // The text is centred on the face after the drop, so it sinks together with the key.
        const ImVec2 pos((f_min.x + f_max.x - size.x) * 0.5f, (f_min.y + f_max.y - size.y) * 0.5f);
        const ImU32 color = (active ? theme.active.foreground : theme.inactive.foreground).u32();
        draw->AddText(font, kTextSize, pos, color, text, text_end);
        if (active) draw->AddText(font, kTextSize, ImVec2(pos.x + 0.5f, pos.y), color, text, text_end);
    }
    return clicked;
}

Rgba stock_text_color(ImGuiID id, const ThemeColors& theme) {
    // An id of 0 never matches any of these, so it always gets the resting colour.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // A pressed stock button is filled with the weak grey of the active
    // state, not the accent: the accent's text colour (black in the dark
    // themes, white in Light) would vanish on it, the hover colour reads.
    if (id != 0 && (g.ActiveId == id || g.HoveredId == id || g.HoveredIdPreviousFrame == id))
        return theme.hovered.foreground;
    return theme.inactive.foreground;
}

Rgba list_entry_text_color(ImGuiID id, bool selected, const ThemeColors& theme) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (id != 0 && (g.ActiveId == id || g.HoveredId == id || g.HoveredIdPreviousFrame == id))
        return theme.hovered.foreground;
    return selected ? theme.selection_text : theme.inactive.foreground;
}

bool list_entry(const char* label, bool selected, const ThemeColors& theme, ImGuiSelectableFlags flags, ImVec2 size) {
    // GetID(label) is the id Selectable itself derives from the label, so the colour follows this
    // very entry's hover and press state.
    ImGui::PushStyleColor(ImGuiCol_Text, list_entry_text_color(ImGui::GetID(label), selected, theme).u32());
    const bool clicked = ImGui::Selectable(label, selected, flags, size);
    ImGui::PopStyleColor();
    return clicked;
}

bool stock_button(const char* label, const ThemeColors& theme, ImVec2 size, bool small) {
    ImGui::PushStyleColor(ImGuiCol_Text, stock_text_color(ImGui::GetID(label), theme).u32());
    // With `small`, `size` is not used.
    const bool clicked = small ? ImGui::SmallButton(label) : ImGui::Button(label, size);
    ImGui::PopStyleColor();
    return clicked;
}

}  // namespace velmora
