/*
 * Builds the four themes once from a positional colour table: each `ThemeRow` goes through
 * `make_colors`, whose text roles are adjusted for contrast by `readable_on`, into the `kThemes`
 * array that `theme_colors`, `build_style` and `apply_theme` read. `build_style` maps a theme onto
 * ImGui's style slots, and `apply_theme` installs the result in whichever ImGui context is
 * current. The contrast helpers follow the WCAG 2 luminance formulas, and `readable_on` bisects
 * toward black or white until a colour reaches 7 : 1. The pacing rule tells each window whether it
 * may skip its frame wait, from the performance profile and this frame's pointer activity.
 */
#include "gui/app/theme.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

namespace {

// Every table colour is opaque (alpha 255); `kTransparent` (alpha 0) fills the slots that should
// draw nothing.
constexpr Rgba rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
constexpr Rgba kTransparent{0, 0, 0, 0};

// The per-theme colours of the table, one row per theme in `Theme` order.
struct ThemeRow {
    // The prefixed groups feed, in this order, the noninteractive, inactive, hovered, active and
    // open widget states in `make_colors`; the inactive group has no outline because that state's
    // outline is always `kTransparent`.
    Rgba window_fill, window_outline, panel_fill;
    Rgba ni_bg, ni_weak, ni_outline, ni_fg;
    Rgba in_bg, in_weak, in_fg;
    Rgba ho_bg, ho_weak, ho_outline, ho_fg;
    Rgba ac_bg, ac_weak, ac_outline, ac_fg;
    Rgba op_bg, op_weak, op_outline, op_fg;
    Rgba selection_fill, selection_outline, hyperlink, extreme_bg, code_bg, warning, text_cursor;
};

// Rows are positional aggregates of 29 colours in `ThemeRow`'s field order, and their index must
// match the `Theme` value, since `theme_index` casts the enum straight to an index. Only row 3 is
// built with `light` set.
constexpr std::array<ThemeRow, 4> kRows{{
    // Dark
    {rgb(18, 18, 22), rgb(60, 60, 60), rgb(12, 12, 14),
     rgb(25, 25, 30), rgb(27, 27, 27), rgb(45, 45, 50), rgb(140, 140, 140),
     rgb(45, 45, 50), rgb(60, 60, 60), rgb(220, 220, 220),
     rgb(55, 55, 60), rgb(70, 70, 70), rgb(150, 150, 150), rgb(255, 255, 255),
     rgb(0, 230, 118), rgb(55, 55, 55), rgb(255, 255, 255), rgb(0, 0, 0),
     rgb(27, 27, 27), rgb(45, 45, 45), rgb(60, 60, 60), rgb(210, 210, 210),
     rgb(0, 230, 118), rgb(0, 0, 0), rgb(90, 170, 255), rgb(10, 10, 10), rgb(64, 64, 64), rgb(255, 143, 0),
     rgb(192, 222, 255)},
    // MediumDark
    {rgb(38, 42, 47), rgb(60, 60, 60), rgb(30, 34, 38),
     rgb(48, 52, 58), rgb(27, 27, 27), rgb(68, 74, 82), rgb(140, 140, 140),
     rgb(58, 64, 72), rgb(60, 60, 60), rgb(230, 230, 230),
     rgb(70, 78, 88), rgb(70, 70, 70), rgb(150, 150, 150), rgb(255, 255, 255),
     rgb(200, 150, 20), rgb(55, 55, 55), rgb(255, 255, 255), rgb(0, 0, 0),
     rgb(27, 27, 27), rgb(45, 45, 45), rgb(60, 60, 60), rgb(210, 210, 210),
     rgb(150, 120, 20), rgb(0, 0, 0), rgb(90, 170, 255), rgb(10, 10, 10), rgb(64, 64, 64), rgb(255, 143, 0),
     rgb(192, 222, 255)},
    // Colorful
    {rgb(15, 23, 33), rgb(60, 60, 60), rgb(10, 16, 24),
     rgb(20, 32, 44), rgb(27, 27, 27), rgb(32, 48, 64), rgb(140, 140, 140),
     rgb(32, 48, 64), rgb(60, 60, 60), rgb(240, 240, 240),
     rgb(44, 68, 88), rgb(70, 70, 70), rgb(150, 150, 150), rgb(255, 255, 255),
     rgb(255, 215, 0), rgb(55, 55, 55), rgb(255, 255, 255), rgb(0, 0, 0),
     rgb(27, 27, 27), rgb(45, 45, 45), rgb(60, 60, 60), rgb(210, 210, 210),
     rgb(255, 215, 0), rgb(0, 0, 0), rgb(90, 170, 255), rgb(10, 10, 10), rgb(64, 64, 64), rgb(255, 143, 0),
     rgb(192, 222, 255)},
    // Light
    {rgb(244, 245, 247), rgb(190, 190, 190), rgb(255, 255, 255),
     rgb(233, 235, 238), rgb(248, 248, 248), rgb(200, 203, 208), rgb(30, 30, 35),
     rgb(220, 223, 228), rgb(230, 230, 230), rgb(30, 30, 35),
     rgb(205, 208, 215), rgb(220, 220, 220), rgb(105, 105, 105), rgb(0, 0, 0),
     rgb(13, 71, 161), rgb(165, 165, 165), rgb(0, 0, 0), rgb(255, 255, 255),
     rgb(220, 220, 220), rgb(220, 220, 220), rgb(160, 160, 160), rgb(0, 0, 0),
     rgb(13, 71, 161), rgb(255, 255, 255), rgb(0, 155, 255), rgb(255, 255, 255), rgb(230, 230, 230),
     rgb(255, 100, 0), rgb(0, 83, 125)},
}};

// The one readable-text rule of our windows' texts (see TextRoles).
TextRoles make_text_roles(const ThemeRow& row, bool light) {
    // `rule` keeps a designed colour that reads on this theme's panel fill and otherwise shades it
    // by `readable_on`. `pick` returns the hand-picked Light value in Light and the designed value
    // elsewhere, without the rule: `clock_label` is rgb(80, 80, 85) in Light and rgb(220, 220,
    // 220) in the dark themes.
    const Rgba panel = row.panel_fill;
    const auto rule = [&](Rgba designed) { return readable_on(designed, panel); };
    const auto pick = [&](Rgba designed, Rgba light_value) { return light ? light_value : designed; };
    constexpr Rgba kSkyBlue = rgb(100, 200, 255);
    constexpr Rgba kLampGreen = rgb(0, 230, 118);
    constexpr Rgba kDeepBlue = rgb(13, 71, 161);  // Light's accent
    constexpr Rgba kLeafGreen = rgb(46, 125, 50);
    TextRoles t;
    t.label = rule(rgb(220, 220, 220));
    t.muted = rule(rgb(160, 160, 160));
    t.bright = rule(rgb(240, 240, 240));
    t.secondary = rule(rgb(180, 180, 180));
    t.faint = rule(rgb(96, 96, 96));
    t.off_air = rule(rgb(120, 120, 120));
    // In the dark themes the sky blue passes through the rule; in Light the fixed deep blue
    // replaces it, whereas `panel_heading` lets the rule shade the sky blue.
    t.heading = pick(rule(kSkyBlue), kDeepBlue);
    t.panel_heading = rule(kSkyBlue);
    t.warm_heading = rule(rgb(255, 200, 100));
    t.live = rule(kLampGreen);
    // The choice between blue and green comes first, and the rule still applies to whichever is
    // chosen.
    t.live_readout = rule(light ? kDeepBlue : kLampGreen);
    t.ok = rule(rgb(0, 255, 0));
    t.caution = rule(rgb(255, 145, 0));
    t.notice = rule(rgb(255, 255, 0));
    t.attention = rule(rgb(255, 150, 0));
    t.digits = rule(rgb(120, 255, 180));
    t.step = rule(rgb(255, 235, 59));
    t.readout_detail = rule(rgb(80, 180, 120));
    t.clock_label = pick(rgb(220, 220, 220), rgb(80, 80, 85));
    t.clock_local = pick(kLampGreen, kLeafGreen);
    // `clock_date`, `menu_heading` and `note` bypass both `rule` and `pick`, so they are identical
    // in every theme; `text_roles` marks exactly these three as not reading on the panel.
    t.clock_date = rgb(160, 160, 160);
    t.keyer_heading = pick(rgb(220, 220, 220), rgb(70, 70, 75));
    t.running = pick(kLampGreen, rgb(0, 150, 60));
    t.route_missing = pick(rgb(255, 152, 0), rgb(220, 100, 0));
    t.transmitting = pick(rgb(239, 83, 80), rgb(183, 28, 28));
    t.receiving = pick(rgb(102, 187, 106), kLeafGreen);
    t.stopped = pick(rgb(160, 160, 160), rgb(100, 100, 105));
    t.slot = pick(rgb(255, 255, 255), rgb(30, 30, 35));
    t.playback_error = rule(rgb(255, 152, 0));
    t.menu_heading = kSkyBlue;
    t.note = rgb(160, 160, 160);
    return t;
}

// Combines one table row with the shapes every theme shares; `light` only changes the shadow
// alpha, the text roles, the blink tone and the row hover.
ThemeColors make_colors(const ThemeRow& row, bool light) {
    ThemeColors t;
    // Shapes shared by all four themes.
    t.noninteractive = {row.ni_bg, row.ni_weak, row.ni_outline, row.ni_fg, 1.5f, 1, 2, 0};
    t.inactive = {row.in_bg, row.in_weak, kTransparent, row.in_fg, 0, 1, 2, 0};
    t.hovered = {row.ho_bg, row.ho_weak, row.ho_outline, row.ho_fg, 1, 1, 3, 1};
    t.active = {row.ac_bg, row.ac_weak, row.ac_outline, row.ac_fg, 1, 1, 2, 1};
    t.open = {row.op_bg, row.op_weak, row.op_outline, row.op_fg, 1, 1, 2, 0};
    t.selection_fill = row.selection_fill;
    t.selection_outline = row.selection_outline;
    // Selected text takes the pressed widgets' foreground, so it always contrasts with the accent
    // used as the selection fill.
    t.selection_text = row.ac_fg;
    t.hyperlink = row.hyperlink;
    // Alpha 0 makes the alternate-row fill invisible; `build_style` relies on this for unstriped
    // tables.
    t.faint_background = {5, 5, 5, 0};
    t.extreme_background = row.extreme_bg;
    t.code_background = row.code_bg;
    t.warning_text = row.warning;
    t.error_text = rgb(255, 0, 0);
    t.window_fill = row.window_fill;
    t.window_outline = row.window_outline;
    t.panel_fill = row.panel_fill;
    t.text_cursor = row.text_cursor;
    // One alpha serves both shadows and, through `build_style`, the dim backgrounds of modal and
    // window-switching overlays.
    const uint8_t shadow_alpha = light ? 25 : 96;
    t.window_shadow = {ImVec2(10, 20), 15, 0, {0, 0, 0, shadow_alpha}};
    t.popup_shadow = {ImVec2(6, 10), 8, 0, {0, 0, 0, shadow_alpha}};
    t.dark_mode = !light;
    t.text = make_text_roles(row, light);
    // `make_text_roles` leaves `error` unset; it is filled here because it depends on
    // `error_text`, which is set in this function.
    t.text.error = readable_on(t.error_text, t.panel_fill);
    // The blink's dark phase sinks into the panel: a pale tone in Light.
    t.digit_blink = light ? rgb(205, 228, 214) : rgb(30, 45, 35);
    t.memory_row_hover = light ? Rgba{0, 0, 0, 15} : Rgba{61, 61, 61, 12};
    return t;
}

// Built during dynamic initialisation, calling `readable_on` for most roles of every theme;
// `kRows` is constexpr, so it is ready before this runs.
const std::array<ThemeColors, 4> kThemes{
    make_colors(kRows[0], false),
    make_colors(kRows[1], false),
    make_colors(kRows[2], false),
    make_colors(kRows[3], true),
};

// A `Theme` value outside the table falls back to index 0, Dark, instead of reading past the
// array.
size_t theme_index(Theme theme) {
    const auto i = static_cast<size_t>(theme);
    return i < kThemes.size() ? i : 0;
}

// Set once per frame by apply_theme, read by our own widgets.

}  // namespace

const ThemeColors& theme_colors(Theme theme) { return kThemes[theme_index(theme)]; }

std::span<const TextRoleInfo> text_roles() {
// Stringises the role name and takes a pointer to the matching `TextRoles` member, so names and
// members cannot drift apart.
#define VELMORA_ROLE(name, on_panel) TextRoleInfo{#name, &TextRoles::name, on_panel}
    static constexpr TextRoleInfo kRoles[] = {
        VELMORA_ROLE(label, true),          VELMORA_ROLE(muted, true),         VELMORA_ROLE(bright, true),
        VELMORA_ROLE(secondary, true),      VELMORA_ROLE(faint, true),         VELMORA_ROLE(off_air, true),
        VELMORA_ROLE(heading, true),        VELMORA_ROLE(panel_heading, true), VELMORA_ROLE(warm_heading, true),
        VELMORA_ROLE(live, true),           VELMORA_ROLE(live_readout, true),  VELMORA_ROLE(ok, true),
        VELMORA_ROLE(caution, true),        VELMORA_ROLE(notice, true),        VELMORA_ROLE(attention, true),
        VELMORA_ROLE(error, true),          VELMORA_ROLE(digits, true),        VELMORA_ROLE(step, true),
        VELMORA_ROLE(readout_detail, true), VELMORA_ROLE(clock_label, true),   VELMORA_ROLE(clock_local, true),
        VELMORA_ROLE(clock_date, false),    VELMORA_ROLE(keyer_heading, true), VELMORA_ROLE(running, true),
        VELMORA_ROLE(route_missing, true),  VELMORA_ROLE(transmitting, true),  VELMORA_ROLE(receiving, true),
        VELMORA_ROLE(stopped, true),        VELMORA_ROLE(slot, true),          VELMORA_ROLE(playback_error, true),
        VELMORA_ROLE(menu_heading, false),  VELMORA_ROLE(note, false),
    };
#undef VELMORA_ROLE
    // Works only because `TextRoles` holds nothing but `Rgba` fields of 4 bytes each: adding a
    // role to the struct without listing it here changes one side and fails the build.
    static_assert(sizeof(kRoles) / sizeof(kRoles[0]) * sizeof(Rgba) == sizeof(TextRoles), "every role listed once");
    return kRoles;
}

ImGuiStyle build_style(Theme theme) {
    const ThemeColors& t = theme_colors(theme);
    ImGuiStyle s;  // ImGui's defaults for spacing, padding and sizes

    // Shapes. ImGui has one rounding per element kind, not per state: the
    // 3-point hovered rounding and the 1-point expansion of hovered and
    // pressed widgets have no place.
    s.WindowRounding = t.window_rounding;
    s.WindowBorderSize = t.window_outline_width;
    s.PopupRounding = t.menu_rounding;
    s.PopupBorderSize = t.window_outline_width;
    // Child windows, frames, tabs and scrollbars all use the inactive state's rounding, which is 2
    // in every theme.
    s.ChildRounding = t.inactive.rounding;
    s.FrameRounding = t.inactive.rounding;
    // The inactive outline width is 0, so ImGui draws no frame border.
    s.FrameBorderSize = t.inactive.outline_width;  // widgets at rest have no outline
    s.TabRounding = t.inactive.rounding;
    s.ScrollbarRounding = t.inactive.rounding;
    s.GrabRounding = 64;  // round slider handles: ImGui clamps to half the grab size

    ImVec4* c = s.Colors;
    auto set = [&](ImGuiCol slot, Rgba color) { c[slot] = color.vec4(); };
    set(ImGuiCol_Text, t.noninteractive.foreground);  // labels: no text colour override
    // Disabled text is the label colour at about half opacity (128 of 255).
    Rgba disabled = t.noninteractive.foreground;
    disabled.a = 128;
    set(ImGuiCol_TextDisabled, disabled);
    // Our native windows stand for the panels of the desktop; ImGui's own
    // pop-ups, combos and tooltips are the theme's floating windows.
    set(ImGuiCol_WindowBg, t.panel_fill);
    set(ImGuiCol_ChildBg, kTransparent);
    set(ImGuiCol_PopupBg, t.window_fill);
    set(ImGuiCol_Border, t.window_outline);
    set(ImGuiCol_BorderShadow, kTransparent);
    set(ImGuiCol_FrameBg, t.inactive.background);
    set(ImGuiCol_FrameBgHovered, t.hovered.background);
    set(ImGuiCol_FrameBgActive, t.active.background);
    set(ImGuiCol_TitleBg, t.noninteractive.background);
    set(ImGuiCol_TitleBgActive, t.noninteractive.background);
    set(ImGuiCol_TitleBgCollapsed, t.noninteractive.background);
    set(ImGuiCol_MenuBarBg, t.panel_fill);
    set(ImGuiCol_ScrollbarBg, t.extreme_background);
    set(ImGuiCol_ScrollbarGrab, t.inactive.background);
    set(ImGuiCol_ScrollbarGrabHovered, t.hovered.background);
    set(ImGuiCol_ScrollbarGrabActive, t.active.background);
    set(ImGuiCol_CheckMark, t.inactive.foreground);
    set(ImGuiCol_SliderGrab, t.hovered.outline);
    set(ImGuiCol_SliderGrabActive, t.active.background);
    set(ImGuiCol_Button, t.inactive.weak_background);
    set(ImGuiCol_ButtonHovered, t.hovered.weak_background);
    set(ImGuiCol_ButtonActive, t.active.weak_background);
    set(ImGuiCol_Header, t.selection_fill);  // selected rows and list entries
    set(ImGuiCol_HeaderHovered, t.hovered.weak_background);
    set(ImGuiCol_HeaderActive, t.active.weak_background);
    set(ImGuiCol_Separator, t.noninteractive.outline);
    set(ImGuiCol_SeparatorHovered, t.hovered.outline);
    set(ImGuiCol_SeparatorActive, t.active.outline);
    set(ImGuiCol_ResizeGrip, t.noninteractive.outline);
    set(ImGuiCol_ResizeGripHovered, t.hovered.outline);
    set(ImGuiCol_ResizeGripActive, t.active.background);
    set(ImGuiCol_Tab, t.inactive.weak_background);
    set(ImGuiCol_TabHovered, t.hovered.weak_background);
    set(ImGuiCol_TabActive, t.open.weak_background);
    set(ImGuiCol_TabUnfocused, t.inactive.weak_background);
    set(ImGuiCol_TabUnfocusedActive, t.open.weak_background);
    set(ImGuiCol_PlotLines, t.inactive.foreground);
    set(ImGuiCol_PlotLinesHovered, t.hovered.foreground);
    set(ImGuiCol_PlotHistogram, t.active.background);
    set(ImGuiCol_PlotHistogramHovered, t.selection_fill);
    set(ImGuiCol_TableHeaderBg, t.noninteractive.background);
    set(ImGuiCol_TableBorderStrong, t.noninteractive.outline);
    set(ImGuiCol_TableBorderLight, t.noninteractive.outline);
    set(ImGuiCol_TableRowBg, kTransparent);
    set(ImGuiCol_TableRowBgAlt, t.faint_background);  // alpha 0: no striped rows
    set(ImGuiCol_TextSelectedBg, t.selection_fill);
    set(ImGuiCol_DragDropTarget, t.active.background);
    set(ImGuiCol_NavHighlight, t.hovered.outline);
    set(ImGuiCol_NavWindowingHighlight, t.active.outline);
    set(ImGuiCol_NavWindowingDimBg, t.window_shadow.color);
    set(ImGuiCol_ModalWindowDimBg, t.window_shadow.color);
    return s;
}

void apply_theme(Theme theme) {
    // Clamps an out-of-range theme to Dark, as `theme_index` does. Without a current context (for
    // example, code that runs with no window), it does nothing instead of touching ImGui.
    if (static_cast<size_t>(theme) >= kThemes.size()) theme = Theme::Dark;
    if (ImGui::GetCurrentContext() != nullptr) ImGui::GetStyle() = build_style(theme);
}

// ---------------------------------------------------------------- readable text

namespace {

// Decodes one sRGB channel to linear light: 0 gives 0 and 255 gives 1; dark values use the linear
// segment below 0.04045.
double linear(double channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Inverse of `linear`: clamps to [0, 1] first, so mixing never wraps around, and rounds to the
// nearest 8-bit value.
uint8_t to_srgb8(double linear_value) {
    const double l = std::clamp(linear_value, 0.0, 1.0);
    const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(c * 255.0));
}

// Adjusted colours aim well past the minimum: a label that merely passes is
// still tiring to read at 11 points.
constexpr double kAdjustedTextContrast = 7.0;

}  // namespace

// Weighted sum of the linear channels: white gives 1.0, black gives 0, and pure green alone
// contributes 0.7152.
double relative_luminance(Rgba c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Symmetric in its arguments; black on white gives (1 + 0.05) / (0 + 0.05) = 21.
double contrast_ratio(Rgba a, Rgba b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Colours that already pass 4.5 : 1 are returned untouched, alpha included. The others are pushed
// to at least 7 : 1 where that is reachable, so an adjusted colour jumps well past the threshold
// instead of sitting on it.
Rgba readable_on(Rgba designed, Rgba background) {
    if (contrast_ratio(designed, background) >= kMinTextContrast) return designed;
    const bool darken = relative_luminance(background) > 0.18;  // the luminance that is 4.5 : 1 from both ends
    const double lin[3] = {linear(designed.r), linear(designed.g), linear(designed.b)};
    // t = 0 is the designed colour, t = 1 black (darken) or white (lighten);
    // the contrast grows with t, so the smallest t that reaches the target is
    // found by bisection, then checked again after rounding to 8 bits.
    const auto at = [&](double t) {
        // Starting from `designed` keeps its alpha; only the three colour channels are rewritten.
        Rgba c = designed;
        uint8_t* out[3] = {&c.r, &c.g, &c.b};
        for (int i = 0; i < 3; ++i) *out[i] = to_srgb8(darken ? lin[i] * (1 - t) : lin[i] + (1 - lin[i]) * t);
        return c;
    };
    // Twenty halvings narrow t to within about one millionth. `hi` only ever moves to a t that met
    // the target, or stays at 1 (pure black or white) when none did.
    double lo = 0, hi = 1;
    for (int i = 0; i < 20; ++i) {
        const double mid = (lo + hi) / 2;
        (contrast_ratio(at(mid), background) >= kAdjustedTextContrast ? hi : lo) = mid;
    }
    Rgba out = at(hi);
    // Rounding to 8 bits can push `at(hi)` just below 7 : 1, so t is raised in 0.01 steps. At t =
    // 1 the loop stops with black or white even if that still falls short, as it can on mid-grey
    // backgrounds.
    for (double t = hi; contrast_ratio(out, background) < kAdjustedTextContrast && t < 1;) {
        t = std::min(1.0, t + 0.01);
        out = at(t);
    }
    return out;
}

// Unpacks the ImGui colour, applies the same rule as the text roles against this theme's panel
// fill, and packs the result again.
ImU32 window_text(ImU32 designed, Theme theme) {
    return readable_on(rgba_of(designed), theme_colors(theme).panel_fill).u32();
}

// FrameCycle, Right and Clock never skip the wait, and Mid skips only in Dynamic. Vfo also skips
// when the pointer over it moves or scrolls. Scope skips on a wheel over it or on any pointer
// movement anywhere: in Standard, a pointer moving outside the scope still returns true for Scope.
bool skip_sleep_for(PacedCaller caller, PerformanceProfile profile, const PointerActivity& pointer) {
    const bool dynamic = profile == PerformanceProfile::Dynamic;
    switch (caller) {
        case PacedCaller::FrameCycle: return false;
        case PacedCaller::Vfo: return dynamic || (pointer.over_window && (pointer.moved || pointer.wheel != 0));
        case PacedCaller::Mid: return dynamic;
        case PacedCaller::Scope: return dynamic || (pointer.over_window && pointer.wheel != 0) || pointer.moved;
        case PacedCaller::Right: return false;
        case PacedCaller::Clock: return false;
    }
    // Reached only for a value outside the enumerators, which then paces like the callers that
    // never skip.
    return false;
}

bool skip_sleep_for(PacedCaller caller, const AppState& app) {
    PointerActivity pointer;
    // Without a context, `moved` and `wheel` stay at zero, so only the Dynamic profile can make
    // any caller skip.
    if (ImGui::GetCurrentContext() != nullptr) {
        const ImGuiIO& io = ImGui::GetIO();
        pointer.moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
        pointer.wheel = io.MouseWheel;
        // The VFO uses the hover state recorded in its previous frame. Every other caller asks
        // ImGui about the window being drawn, counting child windows and hovering while an item is
        // held, so it must be called between that window's begin and end.
        pointer.over_window = caller == PacedCaller::Vfo
                                  ? app.radio.pointer_over_vfo
                                  : ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                           ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    } else {
        pointer.over_window = app.radio.pointer_over_vfo && caller == PacedCaller::Vfo;
    }
    return skip_sleep_for(caller, app.desktop.performance_profile, pointer);
}

}  // namespace velmora
