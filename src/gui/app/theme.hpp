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
#include <span>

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

// The texts of our own windows by what they mean. Designed as light colours
// for the dark panels; each theme's value is made in theme.cpp by one rule:
// the designed colour where it reads on the theme's panel fill, its darker
// (or lighter) shade by `readable_on` where it does not; a role with a
// hand-picked Light value keeps it, and the designed colour in the dark themes.
struct TextRoles {
    Rgba label;            // plain labels of the operating windows, the bar's offline status
    Rgba muted;            // secondary lines: captions, notes, "no stations"
    Rgba bright;           // frequencies in lists, a station on the air
    Rgba secondary;        // names in lists
    Rgba faint;            // mode tags in lists
    Rgba off_air;          // a station off the air
    Rgba heading;          // section headings of the tool windows: deep blue in Light
    Rgba panel_heading;    // headings of the operating windows: the same blue by the rule in Light
    Rgba warm_heading;     // the CB band's and the memory categories' headings
    Rgba live;             // the VHF/UHF heading: the lamps' green by the rule
    Rgba live_readout;     // the scope's frequency: the green, Light's accent blue in Light
    Rgba ok;               // the radio answers, a station is on the air
    Rgba caution;          // connected but the radio is silent
    Rgba notice;           // transient status lines, schedule times
    Rgba attention;        // "disconnect first" notes of the configuration
    Rgba error;            // the memories form's error: the table's error red by the rule
    Rgba digits;           // the VFO's large frequency
    Rgba step;             // the digit of the tuning step, the compression meter
    Rgba readout_detail;   // the VFO readout's suffix and status lines
    Rgba clock_label;
    Rgba clock_local;      // local time
    Rgba clock_date;       // the date line: the same grey in every theme
    Rgba keyer_heading;
    Rgba running;          // a running slot, an audio route to the radio found
    Rgba route_missing;    // no audio route to the radio
    Rgba transmitting;
    Rgba receiving;
    Rgba stopped;
    Rgba slot;             // a keyer slot not selected
    Rgba playback_error;   // the keyer's error line
    Rgba menu_heading;     // the menu's section headings: the same blue in every theme
    Rgba note;             // the info window's note: the same grey in every theme
};

// One text role, for code that walks them all (the contrast checks).
struct TextRoleInfo {
    const char* name;
    Rgba TextRoles::*member;
    // Drawn on the panel fill and held to kMinTextContrast there. The roles
    // that keep one colour in every theme are not: they read on the dark
    // panels only.
    bool reads_on_panel;
};
std::span<const TextRoleInfo> text_roles();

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
    TextRoles text;
    Rgba digit_blink;       // the step digit's dark blink phase: sinks into the panel
    Rgba memory_row_hover;  // a hovered row of the memories manager
};

// Colours that are the same in every theme: the raised key's shading, the
// dark instrument faces drawn on any panel (VFO boxes, meters, the knob, the
// gain tracks, the scope),
// lamps, the panic key, the list rows' translucent fills and the data colours
// of the meters and sliders (their texts go through `window_text`). They live
// here so that a window file holds no colour number.
struct FixedColors {
    // the raised key: shadow, outline, bevel at rest and sunk
    Rgba key_shadow{15, 15, 18};
    Rgba key_outline{30, 30, 35};
    Rgba key_bevel_lit{90, 90, 95};
    Rgba key_bevel_sunk{10, 10, 12};
    // VFO boxes and the meter frames
    Rgba instrument_face{18, 18, 22};
    Rgba instrument_face_lit{33, 33, 38};
    Rgba instrument_edge{45, 45, 50};
    Rgba instrument_text{255, 255, 255};
    Rgba instrument_dim{160, 160, 160};
    Rgba instrument_ok{0, 255, 0};
    // lamps (connection bar, VFO boxes)
    Rgba lamp_on{0, 230, 118};
    Rgba lamp_on_halo{0, 230, 118, 60};
    Rgba lamp_off{80, 80, 85};
    Rgba lamp_alarm{229, 57, 53};
    Rgba lamp_alarm_halo{229, 57, 53, 60};
    Rgba lamp_rim{30, 30, 35};
    // the panic key of the bar
    Rgba panic_fill{154, 21, 21};
    Rgba panic_hovered{183, 28, 28};
    Rgba panic_pressed{211, 47, 47};
    Rgba panic_outline{255, 255, 255, 60};
    Rgba panic_text{255, 255, 255};
    // the tuning knob, outside in
    Rgba knob_shadow{15, 15, 18};
    Rgba knob_body{45, 45, 48};
    Rgba knob_ring{30, 30, 35};
    Rgba knob_ring_light{55, 55, 58};
    Rgba knob_face{25, 25, 28};
    Rgba knob_grip{10, 10, 12};
    Rgba knob_grip_rim{85, 85, 90};
    // the gain tracks
    Rgba track_face{15, 15, 18};
    Rgba track_edge{45, 45, 50};
    Rgba track_tick{96, 96, 96, 30};
    Rgba track_handle{180, 180, 185};
    Rgba track_handle_edge{50, 50, 55};
    Rgba track_handle_grip{30, 30, 35};
    Rgba track_focus{255, 255, 255};
    Rgba gain_level{13, 71, 161};      // receive-side levels
    Rgba transmit_level{183, 28, 28};  // power and modulation
    // the meters: their bars and value texts
    Rgba meter_power{255, 110, 64};
    Rgba meter_swr{245, 0, 87};
    Rgba meter_alc{41, 182, 246};
    Rgba meter_compression{255, 235, 59};
    // the S-meter's segments, lit and dark: green to S9, yellow, red above
    Rgba segment_low{0, 230, 118};
    Rgba segment_low_dark{10, 45, 25};
    Rgba segment_mid{255, 215, 0};
    Rgba segment_mid_dark{55, 45, 10};
    Rgba segment_high{255, 40, 40};
    Rgba segment_high_dark{55, 15, 15};
    // the scope
    Rgba spectrum_fill{10, 12, 10};
    Rgba spectrum_grid{25, 30, 25};
    Rgba spectrum_pointer{0, 230, 118};
    Rgba waterfall_pointer{255, 87, 34};
    Rgba marker_label{255, 235, 59};
    // list rows: near the frequency, hovered, memories and stations on the air
    Rgba near_fill{14, 50, 16, 40};
    Rgba near_outline{30, 88, 33, 120};
    Rgba row_hover{61, 61, 61, 12};
    Rgba box_hover{56, 56, 56, 10};
    Rgba memory_fill{25, 60, 79, 20};
    Rgba memory_outline{69, 142, 182, 120};
    Rgba on_air_fill{15, 53, 17, 45};
    Rgba on_air_outline{34, 97, 37, 150};
    // the desktop caption under the windows
    Rgba caption_fill{15, 15, 20};
    Rgba caption_text{38, 38, 43};
};
inline constexpr FixedColors kFixedColors{};

// The table values of a theme.
const ThemeColors& theme_colors(Theme theme);

// True only for Light. Windows do not pick colours by it: they read the
// theme's roles.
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

// Replaces the current context's style as a whole with `theme`'s (our own
// widgets read `theme_colors` of the application's theme). Call it in every
// window's frame; a change of theme shows from the next frame on.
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
