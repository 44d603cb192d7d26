// The floating desktop through a window host: the creation cycle, geometry
// handed over until the window is placed, tracking from the reported state,
// closing and reopening, focus reporting, and the keyer, menu and gains rules.
#include <gtest/gtest.h>

#include <string>

#include "gui/view/desktop.hpp"
#include "support/fake_window_host.hpp"

namespace velmora {
namespace {

using testing::FakeWindowHost;

class DesktopHostTest : public ::testing::Test {
protected:
    void SetUp() override { app_.desktop.show.fill(false); }

    // One frame of the cycle's step 10 (and the end of the first frame).
    std::string cycle() {
        ::testing::internal::CaptureStdout();
        host_.cycle([&] { show_floating_windows(app_, host_); });
        app_.desktop.first_frame = false;
        return ::testing::internal::GetCapturedStdout();
    }

    void show(WindowId w) { app_.desktop.show[idx(w)] = true; }
    static std::string id(WindowId w) { return floating_window(w).id; }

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

}  // namespace
}  // namespace velmora
