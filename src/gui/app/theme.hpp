// The four colour themes and the performance profile's pacing rule.
//
// Every native window has its own ImGui context and therefore its own style
// record: `apply_theme` must run in each window's frame (the host copies the
// style of the cycle into every context it begins). Colours are 8-bit sRGB
// values handed to ImGui as they are (no linearisation), like everything else
// ImGui draws.
//
// Where the theme table names an element that ImGui's style has no place for
// (window and pop-up shadows, hyperlinks, code background, warning and error
// texts, the text cursor colour), the value is still in `ThemeColors` for our
// own widgets to use.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "gui/app/app_state.hpp"

namespace velmora {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr ImU32 u32() const { return IM_COL32(r, g, b, a); }
    ImVec4 vec4() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// One widget state: fills, outline and foreground (text and icons).
struct WidgetColors {
    Rgba background;       // check boxes, radio buttons, slider rails, raised buttons
    Rgba weak_background;  // stock buttons and other lightly framed widgets
    Rgba outline;
    Rgba foreground;
    float outline_width = 0;
    float foreground_width = 1;
    float rounding = 2;
    float expansion = 0;
};

struct Shadow {
    ImVec2 offset{0, 0};
    float blur = 0;
    float spread = 0;
    Rgba color;
};

struct ThemeColors {
    WidgetColors noninteractive;  // labels, separators, frames
    WidgetColors inactive;        // an interactive widget at rest
    WidgetColors hovered;
    WidgetColors active;          // being pressed or dragged
    WidgetColors open;            // an open combo box or menu
    Rgba selection_fill;
    Rgba selection_outline;
    // Text on the selection fill (selected entries, open category headers):
    // the pressed widgets' foreground, black on the three dark accents and
    // white on Light's deep blue.
    Rgba selection_text;
    float selection_outline_width = 1;
    Rgba hyperlink;
    Rgba faint_background;    // alternate rows
    Rgba extreme_background;  // text fields and the deepest surfaces
    Rgba code_background;
    Rgba warning_text;
    Rgba error_text;
    Rgba window_fill;
    Rgba window_outline;
    float window_outline_width = 1;
    float window_rounding = 8;
    Shadow window_shadow;
    float menu_rounding = 6;
    Shadow popup_shadow;
    Rgba panel_fill;
    float resize_corner_size = 12;
    Rgba text_cursor;
    float text_cursor_width = 2;
    float clip_margin = 3;
    bool dark_mode = true;
};

// The table values of a theme.
const ThemeColors& theme_colors(Theme theme);

// True only for Light; some windows pick a few text colours by it.
constexpr bool is_light(Theme theme) { return theme == Theme::Light; }

// ------------------------------------------------------------ readable text
// WCAG 2 relative luminance of an 8-bit sRGB colour (alpha ignored): 0 for
// black, 1 for white.
double relative_luminance(Rgba c);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on
// white.
double contrast_ratio(Rgba a, Rgba b);

// Every text of every window reads against its background at least this well.
inline constexpr double kMinTextContrast = 4.5;

// `designed` when it reads on `background` (kMinTextContrast); otherwise the
// same hue darkened (on a light background) or lightened (on a dark one)
// until it reads comfortably (7 : 1). Darkening scales the three channels
// alike in linear light, lightening mixes in white: the hue stays.
Rgba readable_on(Rgba designed, Rgba background);

// A fixed text colour of the operating windows (designed for their dark
// panels) on the window background of `theme`: unchanged wherever it reads
// (the light colours on the three dark themes), its dark equivalent in Light.
ImU32 window_text(ImU32 designed, Theme theme);

constexpr Rgba rgba_of(ImU32 c) {
    return {static_cast<uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<uint8_t>(c >> IM_COL32_G_SHIFT),
            static_cast<uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<uint8_t>(c >> IM_COL32_A_SHIFT)};
}

// ImGui's style record for a theme: ImGui's defaults for everything the
// theme does not name (spacing, text sizes), the theme's colours and shapes
// in the slots that match them.
ImGuiStyle build_style(Theme theme);

// Replaces the current context's style as a whole and makes `theme` the one
// our own widgets read (`current_theme_colors`). Call it in every window's
// frame; a change of theme shows from the next frame on.
void apply_theme(Theme theme);

// ------------------------------------------------------------ performance profile
// Which window is asking `frame_limiter` whether it may skip its wait.
enum class PacedCaller : uint8_t { FrameCycle, Vfo, Mid, Right, Scope, Clock };

// What the pointer did in this frame, as seen by the calling window.
struct PointerActivity {
    bool moved = false;        // the pointer moved in this frame
    float wheel = 0;           // vertical scroll delta of this frame
    bool over_window = false;  // the pointer is over the calling window
};

// The skip_sleep argument of `frame_limiter` for `caller`. For the VFO window
// `over_window` is `pointer_over_vfo` (the hover state recorded at the end of
// its previous frame).
bool skip_sleep_for(PacedCaller caller, PerformanceProfile profile, const PointerActivity& pointer);

// The same, reading the pointer from the current ImGui context: call it at the
// start of the window's content. The VFO window's hover state comes from
// `app.radio.pointer_over_vfo`; the scope window's from the window being drawn.
bool skip_sleep_for(PacedCaller caller, const AppState& app);

}  // namespace velmora
