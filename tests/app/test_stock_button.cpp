// ImGui's own push button drawn through stock_button: its text takes the
// theme's foreground of the widget's state, while plain labels keep the grey
// non-interactive colour.
#include <gtest/gtest.h>

#include <set>

#include <imgui.h>

#include "gui/app/raised_button.hpp"
#include "gui/app/theme.hpp"
#include "support/drawn_text.hpp"
#include "support/imgui_harness.hpp"

namespace velmora {
namespace {

using testing::ImGuiHarness;

// The distinct text colours of the last frame.
std::set<ImU32> text_colours() {
    std::set<ImU32> out;
    for (const auto& g : testing::drawn_glyphs()) out.insert(g.text);
    return out;
}

struct StockButton : ::testing::TestWithParam<Theme> {
    ImGuiHarness ui{ImVec2(300, 120)};
    const ThemeColors& theme = theme_colors(GetParam());
    int clicks = 0;

    StockButton() {
        ImGui::SetCurrentContext(ui.context());
        apply_theme(GetParam());
        // Strokes from the atlas's baked lines would pass for glyphs.
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    }
    void button() {
        ImGui::SetCursorScreenPos(ImVec2(20, 40));
        if (stock_button("Fermer", theme, ImVec2(120, 0))) ++clicks;
    }
};

TEST_P(StockButton, AtRestInTheInactiveForegroundWhileLabelsStayGrey) {
    ui.frame([] { ImGui::TextUnformatted("Label"); });
    EXPECT_EQ(text_colours(), std::set<ImU32>{theme.noninteractive.foreground.u32()});

    ui.frame([&] { button(); });
    EXPECT_EQ(text_colours(), std::set<ImU32>{theme.inactive.foreground.u32()});
}

TEST_P(StockButton, HoveredAndPressedInTheHoverForegroundAndClicksOnce) {
    const auto content = [&] { button(); };
    ui.frame(content);
    ui.move_mouse(ImVec2(60, 48));
    ui.frames(2, content);
    EXPECT_EQ(text_colours(), std::set<ImU32>{theme.hovered.foreground.u32()});

    ui.press();
    ui.frames(2, content);
    EXPECT_EQ(text_colours(), std::set<ImU32>{theme.hovered.foreground.u32()}) << "readable on the pressed fill";
    ui.release();
    ui.frame(content);
    EXPECT_EQ(clicks, 1);

    ui.move_mouse(ImVec2(280, 110));
    ui.frames(2, content);
    EXPECT_EQ(text_colours(), std::set<ImU32>{theme.inactive.foreground.u32()});
}

// Check boxes, radio buttons and combos take the widget colour the same way.
TEST_P(StockButton, OtherStockWidgetsTakeTheInactiveForegroundInTheirScope) {
    bool on = false;
    ui.frame([&] {
        InteractiveText text(theme);
        ImGui::Checkbox("Activer", &on);
    });
    EXPECT_EQ(text_colours(), std::set<ImU32>{theme.inactive.foreground.u32()});
    ui.frame([&] {
        { InteractiveText text(theme); }
        ImGui::TextUnformatted("Label");
    });
    EXPECT_EQ(text_colours(), std::set<ImU32>{theme.noninteractive.foreground.u32()}) << "the scope ended";
}

// Every state's text reads on the fill ImGui gives the button in that state.
TEST_P(StockButton, TextReadsOnItsFillInEveryState) {
    const ImGuiStyle& s = ImGui::GetStyle();
    const auto fill = [&](ImGuiCol c) {
        const ImVec4 v = s.Colors[c];
        return Rgba{static_cast<uint8_t>(v.x * 255 + 0.5f), static_cast<uint8_t>(v.y * 255 + 0.5f),
                    static_cast<uint8_t>(v.z * 255 + 0.5f), 255};
    };
    EXPECT_GE(contrast_ratio(theme.inactive.foreground, fill(ImGuiCol_Button)), kMinTextContrast);
    EXPECT_GE(contrast_ratio(theme.hovered.foreground, fill(ImGuiCol_ButtonHovered)), kMinTextContrast);
    EXPECT_GE(contrast_ratio(theme.hovered.foreground, fill(ImGuiCol_ButtonActive)), kMinTextContrast);
}

INSTANTIATE_TEST_SUITE_P(Themes, StockButton,
                         ::testing::Values(Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light));

}  // namespace
}  // namespace velmora
