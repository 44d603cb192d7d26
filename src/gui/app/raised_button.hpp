// The hand-painted 3-D key used by most push buttons and toggles: a shadow,
// a face that sinks by one point while lit or pressed, a halo around a lit
// key, a bevel, an outline and centred text at size 11.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "gui/app/theme.hpp"

namespace velmora {

// Allocates exactly width x height in the current layout and reports a click
// with the primary button (press and release on the key) once, in the frame
// of the release. `text` is drawn up to an optional "##": the whole text is
// the widget's identifier, as for ImGui's own widgets. The pointer becomes a
// pointing hand over the key. Colours come from `theme` (active and inactive
// background and foreground).
bool raised_button(const char* text, bool active, float width, float height, const ThemeColors& theme);

// ImGui's own push button (ImGui::Button, or SmallButton when `small`), its
// text in the theme's foreground of its state: inactive at rest, hovered
// under the pointer and while pressed (its pressed fill is the weak grey,
// on which the accent's text colour would not read). The style's text colour is the
// non-interactive grey of plain labels; a stock button drawn with it looks
// disabled.
bool stock_button(const char* label, const ThemeColors& theme, ImVec2 size = ImVec2(0, 0), bool small = false);

// The text colour stock_button gives the widget `id` in this frame (the
// hover and press of the previous frame, as ImGui knows them before the
// widget is declared again).
Rgba stock_text_color(ImGuiID id, const ThemeColors& theme);

// The entry `label` of a drop-down or list (ImGui::Selectable), its text
// readable on whatever fill ImGui gives it: the selection's text on the
// selection fill, the hovered foreground under the pointer and while
// pressed (both fills are greys), the inactive foreground at rest.
bool list_entry(const char* label, bool selected, const ThemeColors& theme, ImGuiSelectableFlags flags = 0,
                ImVec2 size = ImVec2(0, 0));

// The text colour of a widget `id` drawn on the selection fill while at rest
// (`selected`) and on the grey hover and press fills otherwise, for this
// frame (the hover and press of the previous frame).
Rgba list_entry_text_color(ImGuiID id, bool selected, const ThemeColors& theme);

// For ImGui's other interactive widgets (check boxes, radio buttons, combo
// boxes, text fields): their text in the theme's inactive foreground while
// this lives, and a field's hint in the labels' grey made to read on the
// field (ImGui's own hint colour is that grey at half strength).
class InteractiveText {
public:
    explicit InteractiveText(const ThemeColors& theme) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme.inactive.foreground.u32());
        ImGui::PushStyleColor(ImGuiCol_TextDisabled,
                              readable_on(theme.noninteractive.foreground, theme.inactive.background).u32());
    }
    ~InteractiveText() { ImGui::PopStyleColor(2); }
    InteractiveText(const InteractiveText&) = delete;
    InteractiveText& operator=(const InteractiveText&) = delete;
};

// The font to draw text of `px` points with in the current context.
ImFont* font_at(float px);

// A colour premultiplied by its alpha in linear light and converted back to
// sRGB, as translucent fills of the key are specified.
struct PremultipliedColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const PremultipliedColor&, const PremultipliedColor&) = default;
};
PremultipliedColor premultiply_linear(Rgba color, uint8_t alpha);

// ImGui blends straight (non-premultiplied) colours. A premultiplied colour
// whose channels exceed its alpha (light added over the background) has no
// exact straight form; this keeps the light added exactly and raises the
// alpha just enough for that (the background then shows slightly less).
ImU32 straight_color(PremultipliedColor color);

}  // namespace velmora
