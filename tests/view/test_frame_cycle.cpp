/*
 * Tests how one frame's parts handle push-to-talk keys, the radio's reports, focus raising and the
 * main window's duties. PttFixture wires an AppState to the receiving end of a command channel and
 * to a recording redraw, so tests can read which SetPtt commands apply_push_to_talk queued and how
 * many immediate redraws it asked for. CycleFixture adds a fake window host whose cycles run
 * content in a native window's ImGui context, so delivered keys, focus and pointer state reach
 * keyboard_push_to_talk as in a real frame. ReportDesktop shows four windows over a fake live link
 * and checks which windows each report redraws and whether the frame limiter is left expediting.
 * The remaining tests call raise_floating_windows, main_window_duties, update_focus and
 * draw_desktop_caption directly against the fake host or an ImGui harness.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "util/channel.hpp"
#include "gui/app/frame_limiter.hpp"
#include "gui/app/windows.hpp"
#include "gui/view/frame_cycle.hpp"
#include "support/fake_live_link.hpp"
#include "support/fake_window_host.hpp"
#include "support/imgui_harness.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::FakeWindowHost;
using testing::RecordingRedraw;

constexpr int kSpace = SDL_SCANCODE_SPACE;
// The Space events used throughout: a first press, an auto-repeat while held, and a release, told
// apart only by the two flags after the scancode.
const KeyEvent kPress{kSpace, true, false};
const KeyEvent kRepeat{kSpace, true, true};
const KeyEvent kRelease{kSpace, false, false};

// ---------------------------------------------------------------- push-to-talk, pure part

struct PttFixture : ::testing::Test {
    AppState app;
    std::shared_ptr<RecordingRedraw> redraw = std::make_shared<RecordingRedraw>();
    // Optional so the receiving half returned by make_channel can be moved in inside the
    // constructor body.
    std::optional<Receiver<RadioCommand>> commands;

    PttFixture() {
        auto [tx, rx] = make_channel<RadioCommand>();
        app.link.command_tx = std::move(tx);
        commands = std::move(rx);
        // Connected and alive by default so keying queues commands; single tests switch either
        // flag off to check the guards.
        app.link.connected = true;
        app.link.radio_alive = true;
        app.redraw = redraw;
    }
    // Drains every queued command, expecting each to be SetPtt, and returns their on flags in
    // order; because it empties the channel, each call sees only what was sent since the previous
    // call.
    std::vector<bool> sent_ptt() {
        std::vector<bool> out;
        while (auto c = commands->try_recv()) {
            EXPECT_EQ(c->kind, CommandKind::SetPtt);
            out.push_back(c->on);
        }
        return out;
    }
};

// With tx_lock a press toggles transmission, but a frame's presses toggle only once: press,
// release, press yields one true, one redraw request and a fresh last_local_change.
TEST_F(PttFixture, LockedTwoPressesInOneFrameToggleOnce) {
    app.radio.tx_lock = true;
    const auto before = app.radio.last_local_change;
    apply_push_to_talk(app, std::vector{kPress, kRelease, kPress}, kSpace, true);
    EXPECT_TRUE(app.radio.transmitting);
    EXPECT_EQ(sent_ptt(), std::vector<bool>{true});
    EXPECT_EQ(redraw->now_count, 1);
    EXPECT_GE(app.radio.last_local_change, before);
    // Holding the key: every frame with a repeat toggles again.
    apply_push_to_talk(app, std::vector{kRepeat}, kSpace, true);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_EQ(sent_ptt(), std::vector<bool>{false});
    // A release alone does nothing in this mode.
    apply_push_to_talk(app, std::vector{kRelease}, kSpace, true);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_TRUE(sent_ptt().empty());
}

// Without the lock a press keys and a release unkeys, so both in one frame send true then false
// and ask for two immediate redraws, ending not transmitting.
TEST_F(PttFixture, UnlockedPressAndReleaseInOneFrameKeyAndUnkey) {
    apply_push_to_talk(app, std::vector{kPress, kRelease}, kSpace, true);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_EQ(sent_ptt(), (std::vector<bool>{true, false}));
    EXPECT_EQ(redraw->now_count, 2);
}

// Repeats of a held key neither send again nor toggle; only the first press and the release
// produce commands.
TEST_F(PttFixture, UnlockedHoldKeysOnceAndReleaseUnkeys) {
    apply_push_to_talk(app, std::vector{kPress}, kSpace, true);
    apply_push_to_talk(app, std::vector{kRepeat, kRepeat}, kSpace, true);
    EXPECT_TRUE(app.radio.transmitting);
    EXPECT_EQ(sent_ptt(), std::vector<bool>{true});
    apply_push_to_talk(app, std::vector{kRelease}, kSpace, true);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_EQ(sent_ptt(), std::vector<bool>{false});
    // A stray release while receiving changes nothing.
    apply_push_to_talk(app, std::vector{kRelease}, kSpace, true);
    EXPECT_TRUE(sent_ptt().empty());
}

// The last argument false blocks a Space press, and keys other than the given scancode are
// ignored, so no command and no redraw request follow.
TEST_F(PttFixture, NothingWhenNotAllowedOrOtherKeys) {
    apply_push_to_talk(app, std::vector{kPress}, kSpace, false);
    apply_push_to_talk(app, std::vector{KeyEvent{SDL_SCANCODE_A, true, false}, KeyEvent{SDL_SCANCODE_RETURN, true, false}},
                       kSpace, true);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_TRUE(sent_ptt().empty());
    EXPECT_EQ(redraw->now_count, 0);
}

// The local state still changes while disconnected, but nothing is queued for the radio.
TEST_F(PttFixture, DisconnectedChangesStateWithoutSending) {
    app.link.connected = false;
    apply_push_to_talk(app, std::vector{kPress}, kSpace, true);
    EXPECT_TRUE(app.radio.transmitting);
    EXPECT_TRUE(sent_ptt().empty());
}

// ---------------------------------------------------------------- push-to-talk in the cycle

struct CycleFixture : PttFixture {
    FakeWindowHost host;

    // Copies root's current native state and only turns keyboard focus on, keeping any other
    // fields as they were.
    void focus_root() {
        NativeWindowState s = host.state("root");
        s.has_keyboard_focus = true;
        host.set_state("root", s);
    }
};

// keyboard_push_to_talk reads the keys delivered to root and keys only while the radio is alive
// and root either has keyboard focus or has the pointer inside it.
TEST_F(CycleFixture, SpaceReachesThePttOnlyWithTheConditions) {
    focus_root();
    host.deliver_keys("root", {kPress});
    host.cycle([&] { keyboard_push_to_talk(app, host); });
    EXPECT_TRUE(app.radio.transmitting);
    host.deliver_keys("root", {kRelease});
    host.cycle([&] { keyboard_push_to_talk(app, host); });
    EXPECT_FALSE(app.radio.transmitting);

    // Radio silent: no keying.
    app.link.radio_alive = false;
    host.deliver_keys("root", {kPress});
    host.cycle([&] { keyboard_push_to_talk(app, host); });
    EXPECT_FALSE(app.radio.transmitting);
    app.link.radio_alive = true;

    // Neither focus nor pointer on the bar: no keying.
    host.set_state("root", NativeWindowState{});
    host.deliver_keys("root", {kPress});
    host.cycle([&] { keyboard_push_to_talk(app, host); });
    EXPECT_FALSE(app.radio.transmitting);

    // The pointer over the bar is enough.
    NativeWindowState hovered;
    hovered.pointer_inside = true;
    host.set_state("root", hovered);
    host.deliver_keys("root", {kPress});
    host.cycle([&] { keyboard_push_to_talk(app, host); });
    EXPECT_TRUE(app.radio.transmitting);
}

// Space pressed while an ImGui text field owns the keyboard must go into the field and never key
// the transmitter.
TEST_F(CycleFixture, SpaceTypedIntoATextFieldNeverKeys) {
    focus_root();
    char name[64] = "";
    auto content = [&] {
        ImGui::SetCursorPos(ImVec2(10, 10));
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##memory_name", name, sizeof name);
        keyboard_push_to_talk(app, host);
    };
    host.cycle(content);
    // Click into the field: press in one frame, release in the next.
    ImGuiIO& io = [&]() -> ImGuiIO& { ImGui::SetCurrentContext(host.context("root")); return ImGui::GetIO(); }();
    io.MousePos = ImVec2(20, 15);
    // ImGui needs the button down in one frame and up in a later one for the click to activate the
    // field.
    io.MouseDown[0] = true;
    host.cycle(content);
    io.MouseDown[0] = false;
    host.cycle(content);
    // Stops here if the field did not take the keyboard, since the checks below would then prove
    // nothing.
    ASSERT_TRUE(text_field_has_keyboard());

    host.deliver_keys("root", {kPress, kRelease});
    io.AddInputCharacter(' ');
    host.cycle(content);
    host.cycle(content);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_TRUE(sent_ptt().empty());
    // The space reached the field, so the key events were consumed as text rather than ignored.
    EXPECT_STREQ(name, " ");
}

// ---------------------------------------------------------------- the radio's reports

// A desktop whose link delivers the radio's reports: the VFO, reception,
// bands and gains windows shown, each drawn once.
struct ReportDesktop : ::testing::Test {
    testing::TempDir dir;
    FakeWindowHost host;
    AppState app;
    testing::FakeLiveLink link{app};

    // Two frames after going live let the four windows be created and drawn; then only cycles
    // started by the link's deliveries draw, with no pending redraws left over.
    ReportDesktop() {
        app.data_dir = dir.path();
        app.redraw = host.redraw;
        link.go_live();
        app.desktop.show.fill(false);
        for (WindowId w : {WindowId::Vfo, WindowId::Mid, WindowId::Right, WindowId::Gains}) app.desktop.show[idx(w)] = true;
        run_frame(app, host);
        run_frame(app, host);
        host.every_window = false;  // from here on, cycles as the link's deliveries start them
        host.redraw->pending_windows.clear();
        app.radio.last_local_change = Clock::now() - std::chrono::seconds(10);  // the operator changed nothing lately
    }
    // Counts frames of a window drawn since the snapshot; a window missing from the snapshot
    // counts from zero.
    int drawn_since(const std::map<std::string, int>& before, const std::string& id) {
        const auto it = before.find(id);
        return host.frames[id] - (it == before.end() ? 0 : it->second);
    }
};

// The dial turned at the radio: the host takes the report in between frames;
// the next cycle draws the windows that show the frequency, unpaced, and the
// schedule look-ups follow once that frame is done.
TEST_F(ReportDesktop, AFrequencyReportBetweenFramesIsDrawnInTheNextCycleByTheWindowsShowingIt) {
    ASSERT_TRUE(host.exists("vfo_window") && host.exists("gains_window"));
    const auto before = host.frames;
    host.redraw->now_count = 0;
    link.deliver(RadioEvent::with_value(EventKind::Frequency, 7'123'000));
    take_in_link_events(app);
    EXPECT_TRUE(process_frame_limiter().expedite_pending());
    EXPECT_TRUE(app.stations.lookups_due);
    EXPECT_EQ(host.redraw->now_count, 0);  // no frame of every window

    run_frame(app, host);
    EXPECT_FALSE(process_frame_limiter().expedite_pending());
    EXPECT_EQ(drawn_since(before, "vfo_window"), 1);
    EXPECT_EQ(drawn_since(before, "right_window"), 1);
    EXPECT_EQ(drawn_since(before, "mid_window"), 0);
    EXPECT_EQ(drawn_since(before, "gains_window"), 0);
    EXPECT_FALSE(app.stations.lookups_due);
    EXPECT_EQ(host.redraw->pending_windows, std::vector<std::string>{"right_window"});  // showing the look-ups
}

// A report drained at step 5 of a cycle started by something else is drawn
// in that cycle: nothing is left to expedite.
TEST_F(ReportDesktop, AReportTakenInDuringACycleIsDrawnInItAndExpeditesNothing) {
    const auto before = host.frames;
    link.deliver(RadioEvent::mode_event(Mode::Cw, 2, false));
    run_frame(app, host);
    EXPECT_FALSE(process_frame_limiter().expedite_pending());
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Cw);
    EXPECT_EQ(drawn_since(before, "vfo_window"), 1);
    EXPECT_EQ(drawn_since(before, "mid_window"), 1);
    EXPECT_EQ(drawn_since(before, "right_window"), 0);
    EXPECT_EQ(drawn_since(before, "gains_window"), 0);
}

// ---------------------------------------------------------------- focus raising

std::vector<std::string> focus_commands(const FakeWindowHost& host) {
    std::vector<std::string> out;
    for (const std::string& c : host.commands)
        if (c.rfind("focus:", 0) == 0) out.push_back(c.substr(6));
    return out;
}

// Gains is shown yet absent from the expected list; the others are raised in this fixed order with
// root last, only when focus newly arrives at root, whether from another window or from outside
// the program.
TEST(RaiseFloatingWindows, OncePerChangeOfFocusInTheDesktopOrder) {
    AppState app;
    FakeWindowHost host;
    app.desktop.show.fill(false);
    for (WindowId w : {WindowId::Csv, WindowId::Clock, WindowId::Vfo, WindowId::Gains, WindowId::Keyer, WindowId::Wiki})
        app.desktop.show[idx(w)] = true;

    auto frame_with_focus = [&](std::optional<std::string> focus) {
        app.desktop.focused_window = std::move(focus);
        raise_floating_windows(app, host);
    };
    frame_with_focus("root");
    const std::vector<std::string> expected{"vfo_window", "clock_window", "keyer_window", "wiki_window", "csv_window", "root"};
    EXPECT_EQ(focus_commands(host), expected);

    host.commands.clear();
    frame_with_focus("root");  // second click on the bar
    EXPECT_TRUE(focus_commands(host).empty());

    frame_with_focus("vfo_window");  // a floating window in between
    EXPECT_TRUE(focus_commands(host).empty());
    frame_with_focus("root");
    EXPECT_EQ(focus_commands(host), expected);

    host.commands.clear();
    frame_with_focus(std::nullopt);  // focus left the program
    // Focus leaving the program clears the remembered focus, so the next focus on root counts as a
    // change.
    EXPECT_FALSE(app.desktop.last_focused_window.has_value());
    frame_with_focus("root");
    EXPECT_EQ(focus_commands(host), expected);
}

// The same rule through whole run_frame calls, where the focused window comes from the native
// windows' keyboard-focus states instead of being set directly.
TEST(RaiseFloatingWindows, ClickingTheBarThroughWholeCycles) {
    AppState app;
    FakeWindowHost host;
    app.desktop.show.fill(false);
    app.desktop.show[idx(WindowId::Mid)] = true;
    app.desktop.show[idx(WindowId::Right)] = true;
    // Let the two windows be created and shown.
    for (int i = 0; i < 3; ++i) run_frame(app, host);
    ASSERT_TRUE(host.exists("mid_window"));
    host.commands.clear();

    auto with_focus = [&](const std::string& focused) {
        // Exactly one of the three windows gets keyboard focus; the others keep their remaining
        // state.
        for (const std::string id : {"root", "mid_window", "right_window"}) {
            NativeWindowState s = host.state(id);
            s.has_keyboard_focus = id == focused;
            host.set_state(id, s);
        }
        run_frame(app, host);
    };
    const std::vector<std::string> expected{"mid_window", "right_window", "root"};
    with_focus("root");
    EXPECT_EQ(focus_commands(host), expected);
    host.commands.clear();
    with_focus("root");
    EXPECT_TRUE(focus_commands(host).empty());
    with_focus("mid_window");
    EXPECT_EQ(app.desktop.last_focused_window, "mid_window");
    with_focus("root");
    EXPECT_EQ(focus_commands(host), expected);
}

// ---------------------------------------------------------------- main window

TEST(MainWindowDuties, MinimisedBarIsRestoredAndFocusedAndTitled) {
    AppState app;
    FakeWindowHost host;
    NativeWindowState s;
    s.minimized = true;
    host.set_state("root", s);
    host.cycle([&] { main_window_duties(app, host); });
    EXPECT_EQ(host.commands, (std::vector<std::string>{"restore:root", "focus:root", "title:root:window_title - v16.1.3"}));

    host.commands.clear();
    host.set_state("root", NativeWindowState{});
    app.translator.translations["fr"]["window_title"] = "Velmora";
    host.cycle([&] { main_window_duties(app, host); });
    EXPECT_EQ(host.commands, std::vector<std::string>{"title:root:Velmora - v16.1.3"});
}

// update_focus overwrites the focused window each call: root while root has the keyboard,
// otherwise nothing, even if a value was left from the previous frame.
TEST(UpdateFocus, RootOnlyWhileTheBarHasTheKeyboard) {
    AppState app;
    FakeWindowHost host;
    app.desktop.focused_window = "vfo_window";  // from the previous frame
    update_focus(app, host);
    EXPECT_FALSE(app.desktop.focused_window.has_value());
    NativeWindowState s;
    s.has_keyboard_focus = true;
    host.set_state("root", s);
    update_focus(app, host);
    EXPECT_EQ(app.desktop.focused_window, "root");
}

// The caption's fill and text colours, and its horizontal centring.
TEST(DesktopCaption, CentredItalicGreyOnNearBlack) {
    // The harness is 900 wide, so a centred caption's text should straddle x = 450, within 8
    // points.
    testing::ImGuiHarness ui(ImVec2(900, 45));
    ui.frame([] { draw_desktop_caption(); });
    const ImGuiWindow* panel = nullptr;
    for (ImGuiWindow* w : ui.context()->Windows)
        if (std::string(w->Name).find("##central_panel") != std::string::npos) panel = w;
    ASSERT_NE(panel, nullptr);
    // ImGui draws a child's background into its parent's list.
    bool filled = false;
    for (ImGuiWindow* w : ui.context()->Windows)
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) filled = filled || v.col == IM_COL32(15, 15, 20, 255);
    // Sentinels that any vertex of the text colour replaces, so an unchanged pair means no text
    // was found.
    float text_min_x = 1e9f, text_max_x = -1e9f;
    for (const ImDrawVert& v : panel->DrawList->VtxBuffer) {
        if (v.col == IM_COL32(38, 38, 43, 255)) {
            text_min_x = std::min(text_min_x, v.pos.x);
            text_max_x = std::max(text_max_x, v.pos.x);
        }
    }
    EXPECT_TRUE(filled);
    // Requires at least two distinct x positions, so the midpoint below comes from real glyph
    // extents.
    ASSERT_LT(text_min_x, text_max_x);
    EXPECT_NEAR((text_min_x + text_max_x) / 2, 450, 8);
}

}  // namespace
}  // namespace velmora
