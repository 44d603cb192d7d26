// The four themes, their ImGui style records, their application in every
// window's context, and the performance profile's skip_sleep table.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/app/theme.hpp"

namespace velmora {
namespace {

// Converts 0–255 channels to ImGui's 0–1 floats, with alpha opaque unless given. For example,
// v(13, 71, 161) gives about (0.051, 0.278, 0.631, 1).
ImVec4 v(int r, int g, int b, int a = 255) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

// Compares channel by channel with EXPECT_FLOAT_EQ, which allows a few ULPs of rounding. The label
// tells which style slot failed.
void expect_color(const ImVec4& got, const ImVec4& want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
    EXPECT_FLOAT_EQ(got.w, want.w) << what;
}

// Each row gives a theme's pressed background, its selection fill and one text colour that both
// the pressed foreground and the selection text must equal. Only Light counts as light, and
// dark_mode must be its negation. Shadow alpha is 25 for Light and 96 for the three dark themes.
TEST(Theme, AccentsAndTheirTextPerTheme) {
    struct Case {
        Theme theme;
        Rgba pressed, selection, pressed_text;
        bool light;
    };
    const Case cases[] = {
        {Theme::Dark, {0, 230, 118}, {0, 230, 118}, {0, 0, 0}, false},
        {Theme::MediumDark, {200, 150, 20}, {150, 120, 20}, {0, 0, 0}, false},
        {Theme::Colorful, {255, 215, 0}, {255, 215, 0}, {0, 0, 0}, false},
        {Theme::Light, {13, 71, 161}, {13, 71, 161}, {255, 255, 255}, true},
    };
    for (const Case& c : cases) {
        const ThemeColors& t = theme_colors(c.theme);
        // The theme's integer value tags every failure from this iteration, so a bad row can be
        // told apart from the others.
        SCOPED_TRACE(static_cast<int>(c.theme));
        EXPECT_EQ(t.active.background, c.pressed);
        EXPECT_EQ(t.selection_fill, c.selection);
        EXPECT_EQ(t.active.foreground, c.pressed_text);
        EXPECT_EQ(t.selection_text, c.pressed_text);
        // The contrast check ties the selection text to its own fill, so changing one accent
        // without the other fails here.
        EXPECT_GE(contrast_ratio(t.selection_text, t.selection_fill), kMinTextContrast);
        EXPECT_EQ(is_light(c.theme), c.light);
        EXPECT_EQ(t.dark_mode, !c.light);
        EXPECT_EQ(t.window_shadow.color.a, c.light ? 25 : 96);
        EXPECT_EQ(t.popup_shadow.color.a, c.light ? 25 : 96);
    }
}

// These shapes and colours must be the same in all four themes. The few one-theme values are
// spot-checked after the loop.
TEST(Theme, SharedShapesAndColours) {
    for (Theme theme : {Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light}) {
        const ThemeColors& t = theme_colors(theme);
        EXPECT_EQ(t.hovered.rounding, 3);
        EXPECT_EQ(t.inactive.rounding, 2);
        EXPECT_EQ(t.hovered.expansion, 1);
        EXPECT_EQ(t.active.expansion, 1);
        EXPECT_EQ(t.open.expansion, 0);
        EXPECT_EQ(t.noninteractive.outline_width, 1.5f);
        EXPECT_EQ(t.inactive.outline_width, 0);
        EXPECT_EQ(t.inactive.outline.a, 0);
        // The faint background has alpha 0, so it is fully transparent whatever its RGB.
        EXPECT_EQ(t.faint_background, (Rgba{5, 5, 5, 0}));
        EXPECT_EQ(t.error_text, (Rgba{255, 0, 0}));
        EXPECT_EQ(t.window_shadow.offset.x, 10);
        EXPECT_EQ(t.window_shadow.offset.y, 20);
        EXPECT_EQ(t.popup_shadow.blur, 8);
        EXPECT_EQ(t.resize_corner_size, 12);
        EXPECT_EQ(t.clip_margin, 3);
    }
    EXPECT_EQ(theme_colors(Theme::MediumDark).window_fill, (Rgba{38, 42, 47}));
    EXPECT_EQ(theme_colors(Theme::Colorful).panel_fill, (Rgba{10, 16, 24}));
    EXPECT_EQ(theme_colors(Theme::Light).hyperlink, (Rgba{0, 155, 255}));
    EXPECT_EQ(theme_colors(Theme::Light).text_cursor, (Rgba{0, 83, 125}));
    EXPECT_EQ(theme_colors(Theme::Dark).warning_text, (Rgba{255, 143, 0}));
}

// theme_colors returns a reference, so comparing addresses proves an unknown enum value gets the
// Dark record itself. A merely equal copy would not pass.
TEST(Theme, ValueOutsideTheFourReadsDark) {
    const Theme odd = static_cast<Theme>(9);
    EXPECT_EQ(&theme_colors(odd), &theme_colors(Theme::Dark));
    EXPECT_FALSE(is_light(odd));
}

// build_style's record is checked slot by slot for Dark, and Light only for three slots. Each
// label names the theme colour that the slot must carry.
TEST(Theme, StyleRecordSlots) {
    const ImGuiStyle s = build_style(Theme::Dark);
    EXPECT_EQ(s.WindowRounding, 8);
    EXPECT_EQ(s.PopupRounding, 6);
    EXPECT_EQ(s.FrameRounding, 2);
    EXPECT_EQ(s.WindowBorderSize, 1);
    EXPECT_EQ(s.FrameBorderSize, 0);
    // The panel fill, not the window fill, goes to WindowBg. PopupBg takes the window fill.
    expect_color(s.Colors[ImGuiCol_WindowBg], v(12, 12, 14), "panel fill");
    expect_color(s.Colors[ImGuiCol_PopupBg], v(18, 18, 22), "window fill");
    expect_color(s.Colors[ImGuiCol_Border], v(60, 60, 60), "window outline");
    expect_color(s.Colors[ImGuiCol_Text], v(140, 140, 140), "labels");
    expect_color(s.Colors[ImGuiCol_Button], v(60, 60, 60), "inactive weak");
    expect_color(s.Colors[ImGuiCol_ButtonHovered], v(70, 70, 70), "hovered weak");
    expect_color(s.Colors[ImGuiCol_ButtonActive], v(55, 55, 55), "active weak");
    expect_color(s.Colors[ImGuiCol_FrameBg], v(45, 45, 50), "inactive background");
    expect_color(s.Colors[ImGuiCol_FrameBgActive], v(0, 230, 118), "active background");
    expect_color(s.Colors[ImGuiCol_Header], v(0, 230, 118), "selection");
    expect_color(s.Colors[ImGuiCol_TextSelectedBg], v(0, 230, 118), "selection");
    expect_color(s.Colors[ImGuiCol_ScrollbarBg], v(10, 10, 10), "extreme");
    // Alternate table rows get an alpha-0 colour, so tables draw no stripes.
    expect_color(s.Colors[ImGuiCol_TableRowBgAlt], v(5, 5, 5, 0), "faint, invisible: no stripes");

    const ImGuiStyle light = build_style(Theme::Light);
    expect_color(light.Colors[ImGuiCol_Text], v(30, 30, 35), "light labels");
    expect_color(light.Colors[ImGuiCol_Header], v(13, 71, 161), "light selection");
    expect_color(light.Colors[ImGuiCol_WindowBg], v(255, 255, 255), "light panel");
}

// Each native window has its own context: applying the theme in each frame
// recolours every one of them, and a change shows in all from that frame on.
TEST(Theme, AppliedInEveryContext) {
    // Two contexts stand for two native windows, each with its own style.
    ImGuiContext* a = ImGui::CreateContext();
    ImGuiContext* b = ImGui::CreateContext();
    // Applying the theme in one context does not recolour the other, so it runs once per context.
    for (ImGuiContext* c : {a, b}) {
        ImGui::SetCurrentContext(c);
        apply_theme(Theme::Light);
        expect_color(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], v(255, 255, 255), "light");
    }
    // The second pass shows that a later apply_theme overwrites the earlier colours in every
    // context.
    for (ImGuiContext* c : {a, b}) {
        ImGui::SetCurrentContext(c);
        apply_theme(Theme::Dark);
        expect_color(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], v(12, 12, 14), "dark again");
    }
    ImGui::DestroyContext(a);
    ImGui::DestroyContext(b);
}

// The five pointer states are named for the values they hold, and the rows record which caller and
// profile pairs skip their sleep. FrameCycle never skips in these rows. Under Dynamic, Vfo, Mid
// and Scope skip even with a still pointer, while Right and Clock do not. Under Standard, Vfo
// skips only for activity over it, and Scope skips for wheel_over and moving_away but not for
// wheel_away.
TEST(PerformanceProfile, SkipSleepTable) {
    using P = PerformanceProfile;
    using C = PacedCaller;
    const PointerActivity still{false, 0, true};
    const PointerActivity moving_over{true, 0, true};
    const PointerActivity wheel_over{false, 1, true};
    const PointerActivity moving_away{true, 0, false};
    const PointerActivity wheel_away{false, -1, false};
    struct Case {
        C caller;
        P profile;
        PointerActivity pointer;
        bool skip;
    };
    const Case cases[] = {
        {C::FrameCycle, P::Standard, moving_over, false},
        {C::FrameCycle, P::Dynamic, moving_over, false},
        {C::Vfo, P::Standard, still, false},
        {C::Vfo, P::Standard, moving_over, true},
        {C::Vfo, P::Standard, wheel_over, true},
        {C::Vfo, P::Standard, moving_away, false},
        {C::Vfo, P::Dynamic, still, true},
        {C::Mid, P::Standard, moving_over, false},
        {C::Mid, P::Dynamic, still, true},
        {C::Scope, P::Standard, still, false},
        {C::Scope, P::Standard, wheel_over, true},
        {C::Scope, P::Standard, wheel_away, false},
        {C::Scope, P::Standard, moving_away, true},
        {C::Scope, P::Dynamic, still, true},
        {C::Right, P::Dynamic, moving_over, false},
        {C::Clock, P::Dynamic, wheel_over, false},
    };
    // The enums are cast to int because gtest cannot stream them.
    for (const Case& c : cases)
        EXPECT_EQ(skip_sleep_for(c.caller, c.profile, c.pointer), c.skip)
            << "caller " << static_cast<int>(c.caller) << " profile " << static_cast<int>(c.profile);
}

}  // namespace
}  // namespace velmora
