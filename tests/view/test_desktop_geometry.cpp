// The floating desktop's geometry rules as pure functions: start-up size
// correction, window descriptions, size tracking, close handling and the
// show-flag rules of the keyer, the menu and the gains window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/view/desktop.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

// NaN stands for a corrupt stored or reported dimension: the correction replaces it with the
// correction size, Standard tracking with the minimum, and the Menu and Keyer rules never store
// it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds the report of an existing window with the given inner size, with an outer size 30 points
// taller, so both pass the 100-point close checks unless a case overrides one; the close tests
// that check positions set outer_pos themselves.
NativeWindowState shown_at(ImVec2 inner, bool minimized = false) {
    NativeWindowState s;
    s.exists = true;
    s.inner_size = inner;
    s.outer_size = ImVec2(inner.x, inner.y + 30);
    s.outer_pos = ImVec2(640, 320);
    s.inner_pos = ImVec2(640, 350);
    s.minimized = minimized;
    return s;
}

// Returns a reference, so a test can both seed and read one window's stored geometry through
// idx(w).
WindowGeometry& geo(AppState& app, WindowId w) { return app.desktop.geometry[idx(w)]; }

// A private working directory: memories.db lives in the working directory.
class InTempDir : public ::testing::Test {
protected:
    // Tests that save point app.data_dir at dir_.path(), so their settings land in this test's own
    // directory.
    velmora::testing::TempDir dir_;
};

// ---------------------------------------------------------------- the table

TEST(FloatingWindows, TableFollowsWindowIdOrder) {
    // Entry i must describe the window whose idx is i; a reordered table fails here.
    for (size_t i = 0; i < kWindowCount; ++i) EXPECT_EQ(idx(kFloatingWindows[i].window), i);
    EXPECT_STREQ(floating_window(WindowId::MemManager).id, "mem_manager_window");
    EXPECT_STREQ(floating_window(WindowId::Scope).log_name, "Spectre/Waterfall");
    int reporting = 0;
    // reports_focus is a bool added as 0 or 1, so this counts the entries that report focus.
    for (const auto& fw : kFloatingWindows) reporting += fw.reports_focus;
    EXPECT_EQ(reporting, 6);
    // The gains window is never size-tracked; the None case in RulesAsATable checks the same rule
    // through tracked_size.
    EXPECT_EQ(floating_window(WindowId::Gains).tracking, SizeTracking::None);
}

TEST(FloatingWindows, TitlesLiteralTranslatedAndVersioned) {
    AppState app;
    // Two French keys are given, so the four titles cover four paths: a translated key with the
    // version appended (Wiki), a translated key with an icon prefix (Menu), a literal that ignores
    // the language (Vfo), and a key with no translation, shown as the key itself (Config).
    app.translator.active_language = "fr";
    app.translator.translations["fr"]["window_title"] = "Velmora";
    app.translator.translations["fr"]["menu_settings"] = "Réglages";
    EXPECT_EQ(window_title(app, WindowId::Wiki), "Velmora v16.1.3");
    EXPECT_EQ(window_title(app, WindowId::Menu), "📂 Réglages");
    EXPECT_EQ(window_title(app, WindowId::Vfo), "🎛 Double VFO & Modes");
    EXPECT_EQ(window_title(app, WindowId::Config), "title_communication_settings");  // no text: the key
}

// ---------------------------------------------------------------- start-up correction

TEST(StartupCorrection, DefaultsBelowMinimaAreCorrected) {
    // startup_size_correction returns the size settings to save, or nullopt when every window
    // already meets its correction size.
    AppState app;  // the geometry defaults
    const auto pairs = startup_size_correction(app);
    ASSERT_TRUE(pairs.has_value());
    // 22 pairs are a width and a height for each of the 11 windows, written even for kept windows,
    // in order from vfo to csv.
    ASSERT_EQ(pairs->size(), 22u);
    EXPECT_EQ((*pairs)[0], (std::pair<std::string, std::string>{"vfo_window_width", "460"}));
    EXPECT_EQ((*pairs)[1], (std::pair<std::string, std::string>{"vfo_window_height", "548"}));
    EXPECT_EQ((*pairs)[21], (std::pair<std::string, std::string>{"csv_window_height", "360"}));
    // Corrected: vfo, mid, right, scope, keyer, clock, menu. Kept: mem, config, wiki, csv.
    EXPECT_EQ(geo(app, WindowId::Scope).width, 604);
    EXPECT_EQ(geo(app, WindowId::Clock).height, 140);
    EXPECT_EQ(geo(app, WindowId::Menu).height, 554);
    // Config at 380 and MemManager at 500 keep their defaults: the pass rewrites only windows
    // below their correction size.
    EXPECT_EQ(geo(app, WindowId::Config).width, 380);
    EXPECT_EQ(geo(app, WindowId::MemManager).height, 500);
    // A second start finds the corrected values.
    EXPECT_FALSE(startup_size_correction(app).has_value());
}

TEST(StartupCorrection, CasesAgainstTheCorrectionSize) {
    struct Case {
        WindowId window;
        WindowGeometry stored;
        float width, height;  // after correction
    };
    // Vfo {300, 700}: 300 is under 460, so both dimensions become 460 x 548 although 700 exceeds
    // 548. Wiki 419.5 is under 420 by half a point and is still corrected. Csv 900 x 300 is
    // corrected to 420 x 360 because its height is low.
    const Case cases[] = {
        {WindowId::Vfo, {300, 700, 1, 2}, 460, 548},        // one dimension low: both replaced
        {WindowId::Config, {400, 500, 1, 2}, 400, 500},     // above 380 x 480: kept
        {WindowId::Config, {380, 480, 1, 2}, 380, 480},     // equal: kept
        {WindowId::Csv, {900, 300, 1, 2}, 420, 360},
        {WindowId::Keyer, {kNaN, 500, 1, 2}, 717, 412},     // not a number: corrected
        {WindowId::Wiki, {540, 419.5f, 1, 2}, 540, 420},
    };
    for (const Case& c : cases) {
        AppState app;
        // Every window starts exactly at its correction size, and equal counts as kept, so only
        // the case's own window can cause a save.
        for (WindowId w : kGeometryOrder) {
            const ImVec2 corr = floating_window(w).correction_size;
            geo(app, w) = {corr.x, corr.y, 0, 0};
        }
        geo(app, c.window) = c.stored;
        // A save is expected exactly when a dimension changed; for the keyer, NaN != 717 is true,
        // so a NaN width does expect a save.
        const bool expect_save = c.width != c.stored.width || c.height != c.stored.height;
        EXPECT_EQ(startup_size_correction(app).has_value(), expect_save) << floating_window(c.window).id;
        EXPECT_EQ(geo(app, c.window).width, c.width);
        EXPECT_EQ(geo(app, c.window).height, c.height);
        // Each case stores x = 1, so the correction is shown to rewrite only width and height.
        EXPECT_EQ(geo(app, c.window).x, 1) << "positions are never touched";
    }
}

using StartupCorrectionSave = InTempDir;

TEST_F(StartupCorrectionSave, SavesTheSizeKeysAndWarnsOnce) {
    // The schema exists before the correction, so the save has a table to write to.
    init_database(dir_ / "memories.db");  // construction creates the schema before correcting sizes
    AppState app;
    app.data_dir = dir_.path();
    geo(app, WindowId::Vfo) = {300, 700, 100, 100};
    ::testing::internal::CaptureStdout();
    correct_startup_sizes(app);
    // The warning is printed only when something was corrected; the first call fixed everything,
    // so the second prints nothing.
    correct_startup_sizes(app);  // nothing left to correct: no second line
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(kSizeCorrectionWarning) + "\n");

    const SettingsMap saved = load_settings(app.database_path());
    // The database was empty before, so everything load_settings reads came from the correction:
    // the 22 size keys and no position keys.
    EXPECT_EQ(saved.size(), 22u) << "the size keys only";
    EXPECT_EQ(saved.at("vfo_window_width"), "460");
    EXPECT_EQ(saved.at("vfo_window_height"), "548");
    EXPECT_EQ(saved.at("config_window_width"), "380");
    EXPECT_EQ(saved.count("vfo_window_x"), 0u);
}

// A directory named memories.db makes the database file impossible to create; the in-memory
// correction and the warning must still happen, so a failed save does not stop start-up.
TEST_F(InTempDir, CorrectionStillAppliesAndWarnsWhenTheSaveFails) {
    // A data directory where memories.db cannot be created.
    std::filesystem::create_directories(dir_ / "memories.db");  // a directory in the file's place
    AppState app;
    app.data_dir = dir_.path();
    ::testing::internal::CaptureStdout();
    correct_startup_sizes(app);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(kSizeCorrectionWarning) + "\n");
    EXPECT_EQ(geo(app, WindowId::Vfo).width, 460);
}

// ---------------------------------------------------------------- descriptions

TEST(WindowOptions, StoredGeometryOnlyUntilApplied) {
    // Until geometry_applied is set, window_options hands over the stored place and inner size
    // together with the minimum, here the scope's 604 x 390.
    AppState app;
    geo(app, WindowId::Scope) = {650, 400, 210, 560};
    NativeWindowOptions o = window_options(app, WindowId::Scope);
    EXPECT_EQ(o.title, "📈 Analyseur de Spectre & Waterfall");
    ASSERT_TRUE(o.position && o.inner_size);
    EXPECT_EQ(o.position->x, 210);
    EXPECT_EQ(o.position->y, 560);
    EXPECT_EQ(o.inner_size->x, 650);
    EXPECT_EQ(o.inner_size->y, 400);
    EXPECT_EQ(o.min_inner_size.x, 604);
    EXPECT_EQ(o.min_inner_size.y, 390);

    // Once the geometry is applied, the window system owns the place and size, and only the
    // minimum is still given.
    app.desktop.geometry_applied[idx(WindowId::Scope)] = true;
    o = window_options(app, WindowId::Scope);
    EXPECT_FALSE(o.position.has_value());
    EXPECT_FALSE(o.inner_size.has_value());
    EXPECT_EQ(o.min_inner_size.x, 604) << "the minimum is given in every frame";
}

// Gains is opened at a fixed 320 x 540 with no position and a zero minimum, whatever is stored;
// after it is applied even that size is dropped.
TEST(WindowOptions, GainsOpensAt320x540WithoutMinimumOrPosition) {
    AppState app;
    NativeWindowOptions o = window_options(app, WindowId::Gains);
    EXPECT_FALSE(o.position.has_value());
    ASSERT_TRUE(o.inner_size.has_value());
    EXPECT_EQ(o.inner_size->x, 320);
    EXPECT_EQ(o.inner_size->y, 540);
    EXPECT_EQ(o.min_inner_size.x, 0);
    EXPECT_EQ(o.min_inner_size.y, 0);
    app.desktop.geometry_applied[idx(WindowId::Gains)] = true;
    EXPECT_FALSE(window_options(app, WindowId::Gains).inner_size.has_value());
}

// ---------------------------------------------------------------- size tracking

TEST(SizeTracking, RulesAsATable) {
    // Config's minimum is used in every case. Standard rule, traced: a reported 400 x 500 is first
    // raised to 533 x 621, which differs from the stored 400 x 500 and is returned. A change must
    // exceed 2 points (601 and 702 are jitter, 602.5 counts). Any dimension under 100 rejects the
    // whole report, while exactly 100 passes and is then raised to 533.
    const ImVec2 min{533, 621};
    struct Case {
        const char* what;
        SizeTracking rule;
        ImVec2 stored;
        NativeWindowState reported;
        std::optional<ImVec2> expected;
    };
    // A default-constructed state stands for a window the host has not created yet.
    NativeWindowState absent;
    const Case cases[] = {
        {"config below its minimum is raised in the first frame", SizeTracking::Standard, {400, 500},
         shown_at({400, 500}), ImVec2(533, 621)},
        {"one point: jitter", SizeTracking::Standard, {600, 700}, shown_at({601, 700}), std::nullopt},
        {"two points: still jitter", SizeTracking::Standard, {600, 700}, shown_at({600, 702}), std::nullopt},
        {"more than two points", SizeTracking::Standard, {600, 700}, shown_at({602.5f, 700}), ImVec2(602.5f, 700)},
        {"shrinking by more than two points", SizeTracking::Standard, {600, 700}, shown_at({560, 650}),
         ImVec2(560, 650)},
        {"under the 100-point floor", SizeTracking::Standard, {600, 700}, shown_at({99, 800}), std::nullopt},
        {"exactly 100 points passes the floor", SizeTracking::Standard, {600, 700}, shown_at({100, 800}),
         ImVec2(533, 800)},
        {"minimised keeps the geometry", SizeTracking::Standard, {600, 700}, shown_at({900, 900}, true),
         std::nullopt},
        {"no window yet", SizeTracking::Standard, {600, 700}, absent, std::nullopt},
        {"width not a number becomes the minimum", SizeTracking::Standard, {600, 700}, shown_at({kNaN, 800}),
         ImVec2(533, 800)},
        {"infinite height becomes the minimum", SizeTracking::Standard, {600, 700},
         shown_at({650, std::numeric_limits<float>::infinity()}), ImVec2(650, 621)},
        {"menu: not raised to its minimum", SizeTracking::Menu, {240, 554}, shown_at({200, 300}), ImVec2(200, 300)},
        {"menu: floor", SizeTracking::Menu, {240, 554}, shown_at({90, 300}), std::nullopt},
        {"menu: minimised", SizeTracking::Menu, {240, 554}, shown_at({300, 600}, true), std::nullopt},
        {"menu: not a number is never stored", SizeTracking::Menu, {240, 554}, shown_at({kNaN, 600}),
         std::nullopt},
        {"keyer: as reported, below floor and minimum", SizeTracking::Keyer, {717, 412}, shown_at({50, 60}),
         ImVec2(50, 60)},
        {"keyer: minimised too", SizeTracking::Keyer, {717, 412}, shown_at({800, 500}, true), ImVec2(800, 500)},
        {"keyer: threshold still applies", SizeTracking::Keyer, {717, 412}, shown_at({718, 414}), std::nullopt},
        {"keyer: not a number is never stored", SizeTracking::Keyer, {717, 412}, shown_at({800, kNaN}),
         std::nullopt},
        {"gains: not tracked", SizeTracking::None, {0, 0}, shown_at({500, 500}), std::nullopt},
    };
    // ASSERT ends the loop at the first case whose presence differs, and the message names that
    // case.
    for (const Case& c : cases) {
        const auto got = tracked_size(c.rule, min, c.stored, c.reported);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->x, c.expected->x) << c.what;
            EXPECT_EQ(got->y, c.expected->y) << c.what;
        }
    }
}

TEST(SizeTracking, StoresAndLogsTheNewSize) {
    AppState app;
    geo(app, WindowId::Config) = {400, 500, 300, 200};
    // Stored 400 x 500 is under config's minimum, so it is raised to 533 x 621 and logged with the
    // window's log name and one decimal; x stays 300.
    const auto line = track_window_size(app, WindowId::Config, shown_at({400, 500}));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "Resize Config -> L: 533.0, H: 621.0");
    EXPECT_EQ(geo(app, WindowId::Config).width, 533);
    EXPECT_EQ(geo(app, WindowId::Config).height, 621);
    EXPECT_EQ(geo(app, WindowId::Config).x, 300) << "tracking never moves the stored position";

    // 534 is within 2 points of the stored 533, so nothing is logged and the stored width stays.
    EXPECT_FALSE(track_window_size(app, WindowId::Config, shown_at({534, 621})).has_value());
    EXPECT_EQ(geo(app, WindowId::Config).width, 533);

    geo(app, WindowId::MemManager) = {749, 486, 0, 0};
    // 812.25 is printed with one decimal as 812.2, under the log name Mémoires SQL.
    EXPECT_EQ(track_window_size(app, WindowId::MemManager, shown_at({812.25f, 486})),
              "Resize Mémoires SQL -> L: 812.2, H: 486.0");
}

TEST(SizeTracking, MenuFollowedFromItsEleventhShownFrame) {
    AppState app;
    geo(app, WindowId::Menu) = {240, 554, 0, 0};
    // The menu is tracked only once menu_frame_counter reaches 10; at 9 the same 300 x 600 report
    // is ignored.
    app.desktop.menu_frame_counter = 9;
    EXPECT_FALSE(track_window_size(app, WindowId::Menu, shown_at({300, 600})).has_value());
    app.desktop.menu_frame_counter = 10;
    EXPECT_EQ(track_window_size(app, WindowId::Menu, shown_at({300, 600})), "Resize Menu -> L: 300.0, H: 600.0");
}

// ---------------------------------------------------------------- close handling

TEST(CloseHandling, CapturesGeometryAndClearsFlags) {
    AppState app;
    app.desktop.show[idx(WindowId::Scope)] = true;
    app.desktop.geometry_applied[idx(WindowId::Scope)] = true;
    geo(app, WindowId::Scope) = {604, 390, 200, 550};
    // close_window stores the outer position with the inner size: 321, 123 and 700 x 420, not the
    // outer 700 x 450. It also clears show and geometry_applied.
    NativeWindowState s = shown_at({700, 420});
    s.outer_pos = ImVec2(321, 123);
    close_window(app, WindowId::Scope, s);
    EXPECT_FALSE(app.shown(WindowId::Scope));
    EXPECT_FALSE(app.desktop.geometry_applied[idx(WindowId::Scope)]);
    EXPECT_EQ(geo(app, WindowId::Scope).x, 321);
    EXPECT_EQ(geo(app, WindowId::Scope).y, 123);
    EXPECT_EQ(geo(app, WindowId::Scope).width, 700);
    EXPECT_EQ(geo(app, WindowId::Scope).height, 420);

    // Reopened: the stored place and size are given again.
    app.desktop.show[idx(WindowId::Scope)] = true;
    // geometry_applied was cleared by the close, so reopening hands over the captured place and
    // size again.
    const NativeWindowOptions o = window_options(app, WindowId::Scope);
    ASSERT_TRUE(o.position.has_value());
    EXPECT_EQ(o.position->x, 321);
    EXPECT_EQ(o.inner_size->x, 700);
}

TEST(CloseHandling, MinimisedOrSmallRectanglesKeepStoredValues) {
    struct Case {
        const char* what;
        NativeWindowState state;
        WindowGeometry expected;
    };
    // Minimised: nothing is captured. small_inner has an inner width of 90 but an outer width of
    // 120, so only the size check fails. small_outer has an outer width of 99 with a valid 300 x
    // 300 inner size, so only the position check fails.
    NativeWindowState minimised = shown_at({700, 420}, true);
    minimised.outer_pos = ImVec2(5, 5);
    NativeWindowState small_inner = shown_at({90, 420});
    small_inner.outer_size = ImVec2(120, 450);
    small_inner.outer_pos = ImVec2(7, 8);
    NativeWindowState small_outer = shown_at({300, 300});
    small_outer.outer_size = ImVec2(99, 330);
    small_outer.outer_pos = ImVec2(7, 8);
    const Case cases[] = {
        {"minimised: nothing captured", minimised, {460, 548, 100, 100}},
        {"inner under 100: position only", small_inner, {460, 548, 7, 8}},
        {"outer under 100: size only", small_outer, {300, 300, 100, 100}},
    };
    // In every case the show flag is cleared, even when no geometry is taken.
    for (const Case& c : cases) {
        AppState app;
        app.desktop.show[idx(WindowId::Vfo)] = true;
        geo(app, WindowId::Vfo) = {460, 548, 100, 100};
        close_window(app, WindowId::Vfo, c.state);
        const WindowGeometry& g = geo(app, WindowId::Vfo);
        EXPECT_EQ(g.width, c.expected.width) << c.what;
        EXPECT_EQ(g.height, c.expected.height) << c.what;
        EXPECT_EQ(g.x, c.expected.x) << c.what;
        EXPECT_EQ(g.y, c.expected.y) << c.what;
        EXPECT_FALSE(app.shown(WindowId::Vfo)) << c.what;
    }
}

TEST(CloseHandling, KeyerClosesItsOpenFlagAndGainsOnlyItsShowFlag) {
    AppState app;
    app.keyer.open = true;
    app.desktop.show[idx(WindowId::Keyer)] = true;
    // A keyer close also clears keyer.open, so the next sync cannot show it again.
    close_window(app, WindowId::Keyer, shown_at({717, 412}));
    EXPECT_FALSE(app.keyer.open);
    EXPECT_FALSE(app.shown(WindowId::Keyer));

    app.desktop.show[idx(WindowId::Gains)] = true;
    const WindowGeometry before = geo(app, WindowId::Gains);
    // A gains close clears only its show flag; the reported 500 x 600 is not stored.
    close_window(app, WindowId::Gains, shown_at({500, 600}));
    EXPECT_FALSE(app.shown(WindowId::Gains));
    EXPECT_EQ(geo(app, WindowId::Gains).width, before.width);
}

// ---------------------------------------------------------------- show-flag rules

TEST(ShowFlags, KeyerFollowsItsOpenFlagExceptInTheFirstFrame) {
    AppState app;
    app.desktop.show[idx(WindowId::Keyer)] = true;  // stored show_keyer_window
    // In the first frame the stored show flag is copied into keyer.open. After that, the show flag
    // is taken from keyer.open, so setting show alone is overwritten on the next sync.
    app.desktop.first_frame = true;
    sync_show_flags(app);
    EXPECT_TRUE(app.keyer.open) << "the stored flag restores the keyer at start-up";
    EXPECT_TRUE(app.shown(WindowId::Keyer));

    app.desktop.first_frame = false;
    app.keyer.open = false;  // unchecked in the menu
    sync_show_flags(app);
    EXPECT_FALSE(app.shown(WindowId::Keyer));

    app.desktop.show[idx(WindowId::Keyer)] = true;  // anything else setting the show flag does not open it
    sync_show_flags(app);
    EXPECT_FALSE(app.shown(WindowId::Keyer));

    // With no stored flag, the first frame leaves the keyer closed.
    AppState closed;
    closed.desktop.first_frame = true;
    sync_show_flags(closed);
    EXPECT_FALSE(closed.keyer.open);
    EXPECT_FALSE(closed.shown(WindowId::Keyer));
}

TEST(ShowFlags, HiddenMenuAndGainsForgetTheirPlacement) {
    AppState app;
    // Menu and gains have their show flags off here. Hiding clears their applied flags, and for
    // the menu the frame counter too, so a reopening places them again and restarts the menu's
    // ten-frame wait. Other hidden windows keep the flag and reopen without stored geometry.
    app.desktop.geometry_applied[idx(WindowId::Menu)] = true;
    app.desktop.menu_frame_counter = 42;
    app.desktop.geometry_applied[idx(WindowId::Gains)] = true;
    app.desktop.geometry_applied[idx(WindowId::Vfo)] = true;
    app.desktop.show[idx(WindowId::Vfo)] = false;  // hidden by its check box
    sync_show_flags(app);
    EXPECT_FALSE(app.desktop.geometry_applied[idx(WindowId::Menu)]);
    EXPECT_EQ(app.desktop.menu_frame_counter, 0);
    EXPECT_FALSE(app.desktop.geometry_applied[idx(WindowId::Gains)]);
    EXPECT_TRUE(app.desktop.geometry_applied[idx(WindowId::Vfo)]) << "other windows reopen where the toolkit puts them";

    app.desktop.show[idx(WindowId::Menu)] = true;
    app.desktop.geometry_applied[idx(WindowId::Menu)] = true;
    app.desktop.menu_frame_counter = 5;
    // While the menu is shown, sync leaves its applied flag and its counter untouched.
    sync_show_flags(app);
    EXPECT_TRUE(app.desktop.geometry_applied[idx(WindowId::Menu)]);
    EXPECT_EQ(app.desktop.menu_frame_counter, 5);
}

}  // namespace
}  // namespace velmora
