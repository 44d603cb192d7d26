// The floating desktop through a window host: the creation cycle, geometry
// handed over until the window is placed, tracking from the reported state,
// closing and reopening, focus reporting, and the keyer, menu and gains rules.
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "database/database.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/view/desktop.hpp"
#include "main/startup.hpp"
#include "support/fake_window_host.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::FakeWindowHost;

class DesktopHostTest : public ::testing::Test {
protected:
    // Windows that save (the keyer's, the configuration) write here, never
    // into the working directory.
    void SetUp() override {
        app_.data_dir = data_.path();
        app_.desktop.show.fill(false);
    }

    // One frame of the cycle's step 10 (and the end of the first frame).
    std::string cycle() {
        ::testing::internal::CaptureStdout();
        host_.cycle([&] { show_floating_windows(app_, host_); });
        app_.desktop.first_frame = false;
        return ::testing::internal::GetCapturedStdout();
    }

    void show(WindowId w) { app_.desktop.show[idx(w)] = true; }
    static std::string id(WindowId w) { return floating_window(w).id; }

    testing::TempDir data_;
    AppState app_;
    FakeWindowHost host_;
};

TEST_F(DesktopHostTest, NewWindowGetsStoredGeometryUntilItHasBeenShown) {
    app_.desktop.geometry[idx(WindowId::Scope)] = {650, 400, 210, 560};
    show(WindowId::Scope);

    EXPECT_EQ(cycle(), "");  // declared: the host creates it at the end of the cycle
    ASSERT_TRUE(host_.exists(id(WindowId::Scope)));
    EXPECT_FALSE(app_.desktop.geometry_applied[idx(WindowId::Scope)]);

    EXPECT_EQ(cycle(), "");  // first frame with content: 650 x 400 is above the minimum
    EXPECT_TRUE(app_.desktop.geometry_applied[idx(WindowId::Scope)]);
    const NativeWindowOptions* o = host_.last_options(id(WindowId::Scope));
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->position.has_value()) << "still given in the frame that placed it";
    EXPECT_EQ(o->position->x, 210);

    cycle();
    o = host_.last_options(id(WindowId::Scope));
    EXPECT_FALSE(o->position.has_value()) << "the operator and the window system own it now";
    EXPECT_FALSE(o->inner_size.has_value());
    EXPECT_EQ(o->min_inner_size.x, 604);
    EXPECT_EQ(o->title, "📈 Analyseur de Spectre & Waterfall");
}

// A window whose content is taller than the window shows a scroll bar. Over the scope the wheel tunes and
// never scrolls, though its content overflows.
TEST_F(DesktopHostTest, ContentTallerThanItsWindowScrollsAndTheScopeKeepsTheWheel) {
    const auto filling = [&](WindowId w) {
        ImGui::SetCurrentContext(host_.context(id(w)));
        return ImGui::FindWindowByName("##fake_window");
    };
    app_.link.connected = true;  // the configuration's longest form: its note on top
    app_.link.radio_alive = true;
    app_.radio.vfo.selected().frequency = 14'074'000;
    show(WindowId::Config);
    show(WindowId::Scope);
    show(WindowId::Clock);
    cycle();
    NativeWindowState s = host_.state(id(WindowId::Scope));
    s.inner_size = ImVec2(604, 200);
    host_.set_state(id(WindowId::Scope), s);
    cycle();
    cycle();
    ASSERT_NE(filling(WindowId::Config), nullptr);
    EXPECT_TRUE(filling(WindowId::Config)->ScrollbarY) << "533 x 621 shows the form down to the network server";
    EXPECT_TRUE(filling(WindowId::Scope)->ScrollbarY);
    EXPECT_FALSE(filling(WindowId::Clock)->ScrollbarY) << "its content fits";

    ImGui::SetCurrentContext(host_.context(id(WindowId::Scope)));
    ImGui::GetIO().MousePos = ImVec2(300, 100);
    cycle();  // the pointer is over the window from this frame on
    ImGui::SetCurrentContext(host_.context(id(WindowId::Scope)));
    ImGui::GetIO().MouseWheel = -1;
    cycle();
    cycle();
    EXPECT_LT(app_.radio.vfo.selected().frequency, 14'074'000u) << "the wheel tunes";
    EXPECT_EQ(filling(WindowId::Scope)->Scroll.y, 0) << "and does not scroll";

    // The wheel over the configuration scrolls it.
    ImGui::SetCurrentContext(host_.context(id(WindowId::Config)));
    ImGui::GetIO().MousePos = ImVec2(300, 300);
    cycle();
    ImGui::SetCurrentContext(host_.context(id(WindowId::Config)));
    ImGui::GetIO().MouseWheel = -1;
    cycle();
    cycle();
    EXPECT_GT(filling(WindowId::Config)->Scroll.y, 0);
}

TEST_F(DesktopHostTest, ReportedSizesAreTrackedAndLogged) {
    app_.desktop.geometry[idx(WindowId::Config)] = {400, 500, 300, 200};
    show(WindowId::Config);
    cycle();
    EXPECT_EQ(cycle(), "Resize Config -> L: 533.0, H: 621.0\n") << "raised to the minimum in its first frame";

    NativeWindowState s = host_.state(id(WindowId::Config));
    s.inner_size = ImVec2(534, 622);  // one point: jitter
    host_.set_state(id(WindowId::Config), s);
    EXPECT_EQ(cycle(), "");

    s.inner_size = ImVec2(700, 650);
    host_.set_state(id(WindowId::Config), s);
    EXPECT_EQ(cycle(), "Resize Config -> L: 700.0, H: 650.0\n");
    s.minimized = true;
    s.inner_size = ImVec2(900, 900);
    host_.set_state(id(WindowId::Config), s);
    EXPECT_EQ(cycle(), "");
    EXPECT_EQ(app_.desktop.geometry[idx(WindowId::Config)].width, 700);
}

TEST_F(DesktopHostTest, ClosedWindowIsGoneAndReopensWhereItWas) {
    show(WindowId::Clock);
    cycle();
    cycle();
    NativeWindowState s = host_.state(id(WindowId::Clock));
    s.outer_pos = ImVec2(1234, 567);
    s.outer_size = ImVec2(300, 180);
    s.inner_size = ImVec2(298, 160);
    s.close_requested = true;
    host_.set_state(id(WindowId::Clock), s);
    cycle();
    EXPECT_FALSE(app_.shown(WindowId::Clock));
    EXPECT_FALSE(app_.desktop.geometry_applied[idx(WindowId::Clock)]);
    cycle();
    EXPECT_FALSE(host_.exists(id(WindowId::Clock))) << "not declared any more";

    show(WindowId::Clock);
    cycle();
    cycle();
    const NativeWindowOptions* o = host_.last_options(id(WindowId::Clock));
    ASSERT_TRUE(o && o->position && o->inner_size);
    EXPECT_EQ(o->position->x, 1234);
    EXPECT_EQ(o->position->y, 567);
    EXPECT_EQ(o->inner_size->x, 298);
    EXPECT_EQ(o->inner_size->y, 160);
}

TEST_F(DesktopHostTest, OnlyTheSixLiveWindowsReportFocus) {
    show(WindowId::Vfo);
    show(WindowId::Config);
    cycle();
    cycle();
    NativeWindowState s = host_.state(id(WindowId::Config));
    s.has_keyboard_focus = true;
    host_.set_state(id(WindowId::Config), s);
    app_.desktop.focused_window.reset();
    cycle();
    EXPECT_FALSE(app_.desktop.focused_window.has_value());

    s.has_keyboard_focus = false;
    host_.set_state(id(WindowId::Config), s);
    NativeWindowState v = host_.state(id(WindowId::Vfo));
    v.has_keyboard_focus = true;
    host_.set_state(id(WindowId::Vfo), v);
    cycle();
    EXPECT_EQ(app_.desktop.focused_window, "vfo_window");
}

TEST_F(DesktopHostTest, StoredKeyerFlagOpensTheKeyerOnlyAtStartUp) {
    show(WindowId::Keyer);  // show_keyer_window read from the settings
    cycle();
    EXPECT_TRUE(app_.keyer.open);
    EXPECT_TRUE(host_.exists(id(WindowId::Keyer)));

    NativeWindowState s = host_.state(id(WindowId::Keyer));
    s.close_requested = true;
    host_.set_state(id(WindowId::Keyer), s);
    cycle();
    EXPECT_FALSE(app_.keyer.open);
    EXPECT_FALSE(app_.shown(WindowId::Keyer)) << "show_keyer_window follows the open flag";
    cycle();
    EXPECT_FALSE(host_.exists(id(WindowId::Keyer)));
}

TEST_F(DesktopHostTest, MenuReopensAtItsPlaceAndIsTrackedFromItsEleventhFrame) {
    app_.desktop.geometry[idx(WindowId::Menu)] = {240, 554, 200, 200};
    show(WindowId::Menu);
    cycle();  // created
    NativeWindowState s = host_.state(id(WindowId::Menu));
    s.inner_size = ImVec2(300, 600);
    host_.set_state(id(WindowId::Menu), s);
    std::string out;
    for (int frame = 1; frame <= 10; ++frame) out += cycle();
    EXPECT_EQ(out, "") << "ten shown frames: not yet followed";
    EXPECT_EQ(cycle(), "Resize Menu -> L: 300.0, H: 600.0\n");

    app_.desktop.show[idx(WindowId::Menu)] = false;  // the bar's toggle
    cycle();
    EXPECT_EQ(app_.desktop.menu_frame_counter, 0);
    show(WindowId::Menu);
    cycle();
    const NativeWindowOptions* o = host_.last_options(id(WindowId::Menu));
    ASSERT_TRUE(o && o->position);
    EXPECT_EQ(o->position->x, 200) << "placed again at its stored place";
    EXPECT_EQ(o->inner_size->x, 300);
}

TEST_F(DesktopHostTest, GainsOpensAt320x540EachTime) {
    for (int opening = 0; opening < 2; ++opening) {
        show(WindowId::Gains);
        cycle();
        cycle();
        const NativeWindowOptions* o = host_.last_options(id(WindowId::Gains));
        ASSERT_TRUE(o && o->inner_size) << "opening " << opening;
        EXPECT_EQ(o->inner_size->x, 320);
        EXPECT_EQ(o->inner_size->y, 540);
        EXPECT_FALSE(o->position.has_value());
        cycle();
        EXPECT_FALSE(host_.last_options(id(WindowId::Gains))->inner_size.has_value());
        app_.desktop.show[idx(WindowId::Gains)] = false;  // its close button or the reception window's toggle
        cycle();
        EXPECT_FALSE(host_.exists(id(WindowId::Gains)));
    }
}

TEST_F(DesktopHostTest, HiddenByItsCheckBoxAWindowIsNotPlacedAgain) {
    show(WindowId::Right);
    cycle();
    cycle();
    app_.desktop.show[idx(WindowId::Right)] = false;
    cycle();
    show(WindowId::Right);
    cycle();
    cycle();
    const NativeWindowOptions* o = host_.last_options(id(WindowId::Right));
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->position.has_value());
    EXPECT_FALSE(o->inner_size.has_value());
}

// ---------------------------------------------------------------- the layout at exit

// The operator moves and resizes windows and closes the bar: the next start
// reads them where they were left. Captured as a close captures (minimised
// windows and transient rectangles under 100 points keep their stored
// values), and saved once.
TEST_F(DesktopHostTest, LayoutOfTheShownWindowsIsSavedAtExit) {
    testing::TempDir dir;
    app_.data_dir = dir.path();
    init_database(app_.database_path());
    app_.desktop.geometry[idx(WindowId::Mid)] = {280, 545, 520, 100};
    app_.desktop.geometry[idx(WindowId::Scope)] = {604, 390, 200, 550};
    app_.desktop.geometry[idx(WindowId::Clock)] = {267, 140, 500, 300};
    for (WindowId w : {WindowId::Vfo, WindowId::Mid, WindowId::Scope, WindowId::Gains}) show(w);
    cycle();
    cycle();

    NativeWindowState vfo = host_.state(id(WindowId::Vfo));
    vfo.outer_pos = ImVec2(812, 233);
    vfo.outer_size = ImVec2(482, 590);
    vfo.inner_size = ImVec2(470, 560);
    host_.set_state(id(WindowId::Vfo), vfo);
    NativeWindowState mid = host_.state(id(WindowId::Mid));
    mid.outer_pos = ImVec2(40, 700);
    mid.minimized = true;  // minimised: its last known place stays
    host_.set_state(id(WindowId::Mid), mid);
    NativeWindowState scope = host_.state(id(WindowId::Scope));
    scope.outer_pos = ImVec2(900, 40);
    scope.outer_size = ImVec2(80, 60);  // a transient rectangle: not a place
    scope.inner_size = ImVec2(640, 420);
    host_.set_state(id(WindowId::Scope), scope);

    save_layout_at_exit(app_, host_);

    const SettingsMap saved = load_settings(app_.database_path());
    const auto at = [&](const char* key) { return saved.count(key) ? saved.at(key) : std::string("<missing>"); };
    EXPECT_EQ(at("vfo_window_x"), "812");
    EXPECT_EQ(at("vfo_window_y"), "233");
    EXPECT_EQ(at("vfo_window_width"), "470");
    EXPECT_EQ(at("vfo_window_height"), "560");
    EXPECT_EQ(at("mid_window_x"), "520");
    EXPECT_EQ(at("mid_window_y"), "100");
    EXPECT_EQ(at("scope_window_x"), "200");
    EXPECT_EQ(at("scope_window_width"), "640");
    EXPECT_EQ(at("scope_window_height"), "420");
    EXPECT_EQ(at("clock_window_x"), "500");
    EXPECT_EQ(at("show_vfo_window"), "1");
    EXPECT_EQ(saved.size(), settings_snapshot(app_).size()) << "the whole snapshot, once";

    // The next start places the VFO window where it was left.
    AppState next;
    next.data_dir = dir.path();
    apply_settings(next, load_settings(next.database_path()), "/dev/ttyUSB0");
    correct_startup_sizes(next);
    const WindowGeometry& g = next.desktop.geometry[idx(WindowId::Vfo)];
    EXPECT_EQ(g.x, 812);
    EXPECT_EQ(g.y, 233);
    EXPECT_EQ(g.width, 470);
    EXPECT_EQ(g.height, 560);
}

// ---------------------------------------------------------------- the first start

// The three windows a first start shows, at their corrected sizes, stand side
// by side under the bar on a 1600 x 900 screen, with room for the frames the
// window manager adds (positions are outer, sizes inner).
TEST(FirstStart, DefaultWindowsSitSideBySideUnderTheBar) {
    constexpr float kFrameWidth = 16;   // left and right borders together, generous
    constexpr float kFrameHeight = 40;  // title bar and borders
    const ImVec2 screen(1600, 900);
    AppState app;
    apply_settings(app, SettingsMap{}, "/dev/ttyUSB0");
    (void)startup_size_correction(app);

    const NativeWindowOptions bar = main_window_options();
    const float bar_bottom = bar.position->y + bar.inner_size->y + kFrameHeight;
    struct Box {
        WindowId w;
        float x0, y0, x1, y1;
    };
    std::vector<Box> shown;
    for (const FloatingWindow& fw : kFloatingWindows) {
        if (!app.shown(fw.window)) continue;
        const WindowGeometry& g = app.desktop.geometry[idx(fw.window)];
        EXPECT_EQ(g.width, fw.correction_size.x) << fw.id;
        shown.push_back({fw.window, g.x, g.y, g.x + g.width + kFrameWidth, g.y + g.height + kFrameHeight});
    }
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < shown.size(); ++i) {
        const Box& a = shown[i];
        const char* name = floating_window(a.w).id;
        EXPECT_GE(a.x0, 0) << name;
        EXPECT_GE(a.y0, bar_bottom) << name << " under the bar";
        EXPECT_LE(a.x1, screen.x) << name;
        EXPECT_LE(a.y1, screen.y) << name;
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Box& b = shown[j];
            const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
            EXPECT_TRUE(apart) << name << " overlaps " << floating_window(b.w).id;
        }
    }
}

}  // namespace
}  // namespace velmora
