// Every text of the operating windows, the connection bar, the memories
// manager, the bands panel, the configuration, scope and CSV windows reads
// against what it is drawn on, in all four themes: the windows are drawn
// headless and each glyph's colour is compared with the opaque shape under
// it (WCAG contrast of at least 4.5 : 1), drop-down lists opened with their
// selected entry on the selection fill. The Light theme darkens the windows'
// fixed light colours; the dark themes keep them exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "gui/app/app_state.hpp"
#include "gui/app/theme.hpp"
#include "gui/scope/scope_window.hpp"
#include "gui/view/bands_panel.hpp"
#include "gui/view/config_window.hpp"
#include "gui/view/connection.hpp"
#include "gui/view/csv_window.hpp"
#include "gui/view/gains_window.hpp"
#include "gui/view/memories_window.hpp"
#include "gui/view/mid_window.hpp"
#include "gui/view/vfo_window.hpp"
#include "support/drawn_text.hpp"
#include "support/fake_window_host.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"

namespace velmora {
namespace {

const char* theme_name(Theme t) {
    switch (t) {
        case Theme::Dark: return "Dark";
        case Theme::MediumDark: return "MediumDark";
        case Theme::Colorful: return "Colorful";
        case Theme::Light: return "Light";
    }
    return "?";
}

std::string rgb_text(ImU32 c) {
    const Rgba v = rgba_of(c);
    char s[32];
    std::snprintf(s, sizeof s, "(%d, %d, %d)", v.r, v.g, v.b);
    return s;
}

struct Scene {
    const char* name;
    ImVec2 display;
    std::function<void(AppState&)> prepare;
    std::function<void(AppState&, WindowHost&)> draw;
    const char* open_combo = nullptr;  // a drop-down of the window, opened by a click
};

// The default memories, listed near the frequency, and schedule entries on
// and off the air in the station box.
void with_lists(AppState& a) {
    a.data.memories = init_database(a.database_path());
    a.radio.vfo.selected().frequency = 10'000'500;  // WWV, within 1 kHz
    a.stations.probable_stations = {{10'000'000, "On the air all day", "0000-2400", "E", "Eu"},
                                    {10'001'000, "Never at this hour", "0000-0000", "E", "Eu"}};
    a.stations.eibi_results = a.stations.probable_stations;
}

void with_database(AppState& a) { a.data.memories = init_database(a.database_path()); }

void connected(AppState& app, bool alive) {
    app.link.connected = true;
    app.link.radio_alive = alive;
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = [] {
        std::vector<Scene> s;
        s.push_back({"VFO", {460, 640}, [](AppState&) {}, [](AppState& a, WindowHost&) { vfo_window(a); }});
        s.push_back({"VFO, radio answering", {460, 640}, [](AppState& a) { connected(a, true); },
                     [](AppState& a, WindowHost&) { vfo_window(a); }});
        for (uint8_t s_meter : {0, 60, 110, 130, 180, 241}) {
            s.push_back({"reception, receiving", {280, 545}, [s_meter](AppState& a) { a.radio.s_meter = s_meter; },
                         [](AppState& a, WindowHost&) { mid_window(a); }});
        }
        s.push_back({"reception, transmitting", {280, 545},
                     [](AppState& a) {
                         a.radio.transmitting = true;
                         a.radio.po_meter = 150;
                         a.radio.swr_meter = 40;
                         a.radio.alc_meter = 60;
                         a.radio.comp_meter = 105;
                         a.radio.preamp = 1;
                         a.radio.noise_blanker = true;
                     },
                     [](AppState& a, WindowHost&) { mid_window(a); }});
        s.push_back({"gains", {320, 540}, [](AppState&) {}, [](AppState& a, WindowHost&) { gains_window(a); }});
        s.push_back({"bar, offline", {900, 45}, [](AppState&) {},
                     [](AppState& a, WindowHost& h) { connection_bar(a, h); }});
        s.push_back({"bar, radio silent", {900, 45}, [](AppState& a) { connected(a, false); },
                     [](AppState& a, WindowHost& h) { connection_bar(a, h); }});
        s.push_back({"bar, online", {900, 45}, [](AppState& a) { connected(a, true); },
                     [](AppState& a, WindowHost& h) { connection_bar(a, h); }});

        const auto memories = [](AppState& a, WindowHost&) { memories_manager_window(a); };
        s.push_back({"memories manager, categories open", {749, 486},
                     [](AppState& a) {
                         with_lists(a);
                         a.memory_form.expand_request = true;
                     },
                     memories});
        s.push_back({"memories manager, mode list", {749, 486}, with_database, memories, "##form_mode"});
        for (int tab : {0, 1, 2}) {
            s.push_back({"bands panel", {316, 700},
                         [tab](AppState& a) {
                             with_lists(a);
                             a.stations.right_panel_tab = tab;
                         },
                         [](AppState& a, WindowHost&) { bands_panel(a); }});
        }
        const auto config = [](AppState& a, WindowHost&) { config_window(a); };
        s.push_back({"configuration, model list", {533, 1000}, with_database, config, "##radio_model"});
        s.push_back({"configuration, baud list", {533, 1000}, with_database, config, "##baud_rate"});
        s.push_back({"configuration, connected", {533, 1000},
                     [](AppState& a) {
                         with_database(a);
                         connected(a, true);
                     },
                     config});
        s.push_back({"scope, span list", {604, 390}, [](AppState&) {},
                     [](AppState& a, WindowHost& h) { scope_window(a, h); }, "##span"});
        s.push_back({"CSV", {420, 360}, [](AppState& a) { a.csv.csv_status = "Timeout was reached"; },
                     [](AppState& a, WindowHost&) { csv_window(a); }});
        return s;
    }();
    return all;
}

// The glyphs of one scene drawn in `theme`.
std::vector<testing::DrawnGlyph> draw_scene(const Scene& scene, Theme theme) {
    velmora::testing::TempDir dir;
    testing::FakeWindowHost host;
    testing::OperatingHarness ui(scene.display);
    AppState app;
    app.data_dir = dir.path();
    app.desktop.theme = theme;
    app.config.port_name = "/dev/ttyUSB0";
    scene.prepare(app);
    ImGui::SetCurrentContext(ui.context());
    apply_theme(theme);
    // Strokes from the atlas's baked lines would pass for glyphs.
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    ui.move_mouse(ImVec2(-1000, -1000));  // no hover, no blinking step digit
    const std::function<void()> content = [&] { scene.draw(app, host); };
    ui.frame(content);
    if (scene.open_combo != nullptr) {
        EXPECT_TRUE(ui.click(ui.id_of({scene.open_combo}), content)) << scene.name;
        ui.move_mouse(ImVec2(-1000, -1000));
    }
    ui.frames(2, content);
    return testing::drawn_glyphs();
}

class TextContrast : public ::testing::TestWithParam<Theme> {};

TEST_P(TextContrast, EveryTextReadsOnItsBackground) {
    const Theme theme = GetParam();
    for (const Scene& scene : scenes()) {
        const auto glyphs = draw_scene(scene, theme);
        ASSERT_GT(glyphs.size(), 10u) << scene.name << ": no text seen";
        // One report per colour pair, not per glyph.
        std::map<std::pair<ImU32, ImU32>, double> failing;
        for (const auto& g : glyphs) {
            const ImU32 background = g.background != 0 ? g.background : theme_colors(theme).panel_fill.u32();
            const double ratio = contrast_ratio(rgba_of(g.text), rgba_of(background));
            if (ratio < kMinTextContrast) failing[{g.text, background}] = ratio;
        }
        for (const auto& [pair, ratio] : failing)
            ADD_FAILURE() << theme_name(theme) << ", " << scene.name << ": text " << rgb_text(pair.first) << " on "
                          << rgb_text(pair.second) << " is " << ratio << " : 1";
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, TextContrast,
                         ::testing::Values(Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light),
                         [](const auto& info) { return std::string(theme_name(info.param)); });

// The fixed colours of the windows, designed for dark panels.
constexpr ImU32 kFixed[] = {IM_COL32(220, 220, 220, 255), IM_COL32(120, 255, 180, 255), IM_COL32(80, 180, 120, 255),
                            IM_COL32(100, 200, 255, 255), IM_COL32(255, 235, 59, 255), IM_COL32(0, 255, 0, 255),
                            IM_COL32(255, 145, 0, 255), IM_COL32(255, 110, 64, 255), IM_COL32(41, 182, 246, 255)};

TEST(WindowText, DarkThemesKeepTheExactColours) {
    for (Theme t : {Theme::Dark, Theme::MediumDark, Theme::Colorful})
        for (ImU32 c : kFixed) EXPECT_EQ(window_text(c, t), c) << theme_name(t) << " " << rgb_text(c);
}

// Light: a darker colour of the same hue (each channel scaled alike in
// linear light keeps the channels' order and their ratios), reading well.
TEST(WindowText, LightDarkensToTheSameHue) {
    const Rgba white = theme_colors(Theme::Light).panel_fill;
    for (ImU32 c : kFixed) {
        const Rgba from = rgba_of(c);
        const Rgba to = rgba_of(window_text(c, Theme::Light));
        SCOPED_TRACE(rgb_text(c) + " -> " + rgb_text(to.u32()));
        EXPECT_GE(contrast_ratio(to, white), 7.0 - 0.05);
        EXPECT_LT(relative_luminance(to), relative_luminance(from));
        EXPECT_LE(to.r, from.r);
        EXPECT_LE(to.g, from.g);
        EXPECT_LE(to.b, from.b);
        // The brightest channel stays the brightest: the hue does not turn.
        const auto brightest = [](Rgba v) { return v.g >= v.r && v.g >= v.b ? 1 : v.r >= v.b ? 0 : 2; };
        if (!(from.r == from.g && from.g == from.b)) {
            EXPECT_EQ(brightest(to), brightest(from));
        }
    }
}

}  // namespace
}  // namespace velmora
