// The menu window driven by clicks: each check box acts on its own flag and
// the desktop follows from the next frame (a window hidden from the menu is
// not moved back when shown again), the keyer through its open flag, the
// theme, the guide buttons and the guides' addresses, and the guides
// shipped with the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/view/desktop.hpp"
#include "gui/view/menu_window.hpp"
#include "support/fake_window_host.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"
#include "util/text.hpp"
#include "util/utf8_path.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindowHost;
using testing::OperatingHarness;
using testing::TempDir;

// What the guide buttons asked for (the opener is a plain function).
std::vector<std::string>& opened_guides() {
    static std::vector<std::string> files;
    return files;
}
void record_guide(const char* file) { opened_guides().emplace_back(file); }

std::string label(const char* emoji, const char* key) { return std::string(emoji) + " " + key; }

// The menu in its own headless window; the desktop through a fake host.
struct MenuWindow : ::testing::Test {
    AppState app;
    OperatingHarness ui{ImVec2(240, 554)};
    FakeWindowHost host;
    OperatingHarness::Content content = [this] { menu_content(app, &record_guide); };

    MenuWindow() {
        app.desktop.show.fill(false);
        opened_guides().clear();
        ui.frame(content);
    }

    bool click(const std::string& widget_label) { return ui.click(ui.id_of({widget_label.c_str()}), content); }

    void desktop_cycle() {
        ::testing::internal::CaptureStdout();
        host.cycle([&] { show_floating_windows(app, host); });
        ::testing::internal::GetCapturedStdout();
        app.desktop.first_frame = false;
    }
};

TEST_F(MenuWindow, EachCheckBoxShowsAndSetsItsOwnFlag) {
    std::vector<MenuCheck> all(kToolChecks.begin(), kToolChecks.end());
    all.insert(all.end(), kDesktopChecks.begin(), kDesktopChecks.end());
    ASSERT_EQ(all.size(), 11u);
    for (const MenuCheck& c : all) {
        SCOPED_TRACE(c.key);
        const auto shown_before = app.desktop.show;
        const bool keyer_before = app.keyer.open;
        ASSERT_TRUE(click(label(c.emoji, c.key)));
        EXPECT_TRUE(menu_flag(app, c.window));
        // Nothing else moved (the keyer's show flag follows its open flag
        // only in the desktop's next frame).
        auto expected = shown_before;
        if (c.window != WindowId::Keyer) expected[idx(c.window)] = true;
        EXPECT_EQ(app.desktop.show, expected);
        EXPECT_EQ(app.keyer.open, keyer_before || c.window == WindowId::Keyer);

        ASSERT_TRUE(click(label(c.emoji, c.key)));
        EXPECT_FALSE(menu_flag(app, c.window));
    }
}

TEST_F(MenuWindow, UncheckingTheVfoClosesItAndCheckingItAgainDoesNotMoveItBack) {
    app.desktop.show[idx(WindowId::Vfo)] = true;
    app.desktop.geometry[idx(WindowId::Vfo)] = {460, 548, 120, 90};
    desktop_cycle();  // declared: created at the end of the cycle
    desktop_cycle();  // placed at its stored position
    ASSERT_TRUE(app.desktop.geometry_applied[idx(WindowId::Vfo)]);
    ASSERT_TRUE(host.last_options("vfo_window")->position.has_value());

    ASSERT_TRUE(click(label("🎛", "chk_vfo")));
    EXPECT_FALSE(app.shown(WindowId::Vfo));
    desktop_cycle();
    EXPECT_FALSE(host.exists("vfo_window"));
    // Hidden without the close handling: geometry neither captured nor reset.
    EXPECT_TRUE(app.desktop.geometry_applied[idx(WindowId::Vfo)]);

    ASSERT_TRUE(click(label("🎛", "chk_vfo")));
    EXPECT_TRUE(app.shown(WindowId::Vfo));
    desktop_cycle();
    desktop_cycle();
    ASSERT_TRUE(host.exists("vfo_window"));
    const NativeWindowOptions* o = host.last_options("vfo_window");
    EXPECT_FALSE(o->position.has_value()) << "the window system places it";
    EXPECT_FALSE(o->inner_size.has_value());
}

TEST_F(MenuWindow, UncheckingTheKeyerClearsItsShowFlagFromTheNextFrame) {
    app.keyer.open = true;
    desktop_cycle();
    ASSERT_TRUE(app.shown(WindowId::Keyer));

    ASSERT_TRUE(click(label("🎙", "chk_keyer")));
    EXPECT_FALSE(app.keyer.open);
    EXPECT_TRUE(app.shown(WindowId::Keyer)) << "until the desktop's next frame";
    desktop_cycle();
    EXPECT_FALSE(app.shown(WindowId::Keyer));
    EXPECT_FALSE(host.exists("keyer_window"));

    ASSERT_TRUE(click(label("🎙", "chk_keyer")));
    desktop_cycle();
    EXPECT_TRUE(app.shown(WindowId::Keyer));
}

TEST_F(MenuWindow, TheThemeChangesAtOnceAndIsSavedWithTheNextFullSave) {
    TempDir dir;
    app.data_dir = dir.path();
    init_database(app.database_path());
    save_all_settings(app);
    ASSERT_EQ(load_settings(app.database_path()).at("selected_theme"), "Dark");

    for (const ThemeChoice& t : {kThemeChoices[3], kThemeChoices[1], kThemeChoices[2], kThemeChoices[0],
                                 kThemeChoices[3]}) {
        ASSERT_TRUE(click(t.key)) << t.key;
        EXPECT_EQ(app.desktop.theme, t.theme) << t.key;
    }
    // The menu writes nothing by itself: a restart now would bring Dark back.
    EXPECT_EQ(load_settings(app.database_path()).at("selected_theme"), "Dark");
    save_all_settings(app);
    EXPECT_EQ(load_settings(app.database_path()).at("selected_theme"), "Light");
}

TEST_F(MenuWindow, GuideButtonsOpenTheirFilesInOrder) {
    for (const Guide& g : kGuides) ASSERT_TRUE(click(label(g.emoji, g.key))) << g.key;
    EXPECT_EQ(opened_guides(), (std::vector<std::string>{"Tutoriel géneral.html", "Tutoriel compilation.html",
                                                         "Tutoriel virtual com0com.html"}));
}

TEST(GuideAddress, BesideTheExecutableFirstThenTheWorkingDirectory) {
    TempDir exe;
    TempDir work;
    std::ofstream(exe / "Tutoriel compilation.html") << "<html></html>";
    EXPECT_EQ(guide_path("Tutoriel compilation.html", exe.path(), work.path()), exe / "Tutoriel compilation.html");
    EXPECT_EQ(guide_path("Tutoriel géneral.html", exe.path(), work.path()), work.path() / path_from_utf8("Tutoriel géneral.html"));
    // A directory the system could not tell ("." from the platform).
    EXPECT_EQ(guide_path("Tutoriel géneral.html", exe.path(), "."), std::nullopt);
    EXPECT_EQ(guide_path("Tutoriel géneral.html", "", ""), std::nullopt);
    EXPECT_EQ(guide_path("Tutoriel compilation.html", ".", work.path()), work / "Tutoriel compilation.html");
}

TEST(GuideAddress, SpacesAccentsAndUrlCharactersStayPartsOfThePath) {
    EXPECT_EQ(file_url("/opt/velmora/Tutoriel compilation.html"),
              "file:///opt/velmora/Tutoriel%20compilation.html");
    EXPECT_EQ(file_url(path_from_utf8("/home/opé/Radio #2/100%/Tutoriel géneral.html")),
              "file:///home/op%C3%A9/Radio%20%232/100%25/Tutoriel%20g%C3%A9neral.html");
    EXPECT_EQ(file_url("/srv/a?b/x.html"), "file:///srv/a%3Fb/x.html");
    if (fs::path::preferred_separator == '\\') {
        // Windows: a backslash separates the parts; the drive comes after three slashes.
        EXPECT_EQ(file_url("/srv/a\\b.html"), "file:///srv/a/b.html");
        EXPECT_EQ(file_url(path_from_utf8("C:\\Program Files\\Velmora\\Tutoriel géneral.html")),
                  "file:///C:/Program%20Files/Velmora/Tutoriel%20g%C3%A9neral.html");
    } else {
        // On Linux a backslash belongs to a name; it is not a separator.
        EXPECT_EQ(file_url("/srv/a\\b.html"), "file:///srv/a%5Cb.html");
    }
}

TEST(Guides, TheThreeGuidesShipInFrenchAsUtf8Html) {
    const fs::path dir = fs::path(VELMORA_SOURCE_DIR) / "data" / "guides";
    for (const Guide& g : kGuides) {
        SCOPED_TRACE(g.file);
        std::ifstream in(dir / path_from_utf8(g.file), std::ios::binary);
        ASSERT_TRUE(in) << "missing from data/guides";
        std::stringstream s;
        s << in.rdbuf();
        const std::string html = s.str();
        EXPECT_TRUE(is_valid_utf8(html));
        EXPECT_NE(html.find("<html lang=\"fr\">"), std::string::npos);
        EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
        EXPECT_GT(html.size(), 2000u) << "a real guide, not a placeholder";
    }
}

}  // namespace
}  // namespace velmora
