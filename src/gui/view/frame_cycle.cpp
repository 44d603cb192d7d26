/*
 * Runs one GUI frame of the main window. `run_frame` opens the host cycle and the root, does the
 * main window's duties, then runs thirteen numbered steps in a fixed order: pacing, focus, link
 * traffic, keyer, audio supervision, theme, drawing, push-to-talk and raising. It then closes the
 * root and the cycle before running the station look-ups that a frequency report left due. Link
 * events are also taken in between frames, where only a change to a watched value costs a frame.
 * Focus is cleared at step 2, may be set by the floating windows at step 10, and is compared with
 * the previous frame's focus at step 13.
 */
#include "gui/view/frame_cycle.hpp"

#include <array>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/app/frame_limiter.hpp"
#include "gui/app/theme.hpp"
#include "gui/app/version.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/audio_control.hpp"
#include "gui/control/keyer_control.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/control/rigctl_service.hpp"
#include "gui/control/stations.hpp"
#include "gui/host/fonts.hpp"
#include "gui/view/connection.hpp"
#include "gui/view/desktop.hpp"

namespace velmora {

namespace {

constexpr const char* kRoot = "root";
constexpr float kTopPanelHeight = 30;  // the bar's 22-point row and its margins
const ImVec2 kTopPanelPadding{8, 4};
constexpr ImU32 kCaptionBackground = kFixedColors.caption_fill.u32();
constexpr ImU32 kCaptionText = kFixedColors.caption_text.u32();
constexpr const char* kCaption = "Velmora - Bureau Virtuel Flottant";

enum class LinkIntake { BetweenFrames, InCycle };

// A report taken in between frames starts a cycle of its own, which it
// expedites; one taken in at step 5 is drawn in this cycle already.
void take_in_link_events(AppState& app, LinkIntake when) {
    const DrainResult drained = drain_events(app);
    if (drained.link_error) {
        handle_link_error(app, *drained.link_error);
        app.redraw->request_now();  // every window shows the link's state
    }
    // The frame showing a new frequency or mode is not paced behind the
    // meters' and sweeps' frames; the schedule look-ups (a database read)
    // wait until that frame is on screen (refresh_due_station_lookups).
    if (drained.watched_changed && when == LinkIntake::BetweenFrames) expedite_next_frame();
    if (drained.frequency_changed) app.stations.lookups_due = true;
    // Station software reads these at once, drawn or not.
    serve_rigctl(app);
}

// Steps 3 to 7 belong to the radio link, the keyer and the audio bridges;
// each is one call here so that the order of the cycle stays readable in one
// place.
void send_coalesced_frequency(AppState& app) { flush_frequency(app); }
void run_reconnect_timer(AppState& app) { poll_reconnect(app); }
void apply_radio_events(AppState& app) {
    take_in_link_events(app, LinkIntake::InCycle);
    // Results of background work (downloads, audio, the keyer's playback).
    app.inbox->drain(app);
    // The network radio server reads what the inbox left too.
    serve_rigctl(app);
    poll_eibi_download(app);
}
void supervise_bridges(AppState& app) { supervise_app_audio(app); }

void draw_top_panel(AppState& app, WindowHost& host) {
    // The padding applies to the child window opened next, so it is popped only after `EndChild`,
    // mirroring the push.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kTopPanelPadding);
    ImGui::BeginChild("##top_panel", ImVec2(0, kTopPanelHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding);
    connection_bar(app, host);
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// Sets the local transmit flag before sending so the next frame draws it at once, marks the change
// as local, sends `SetPtt` under the Connected guard and asks for an immediate redraw.
void send_ptt(AppState& app, bool on) {
    app.radio.transmitting = on;
    note_local_change(app);
    send_to_radio(app, RadioCommand::with_flag(CommandKind::SetPtt, on), SendGuard::Connected);
    app.redraw->request_now();
}

}  // namespace

void take_in_link_events(AppState& app) { take_in_link_events(app, LinkIntake::BetweenFrames); }

void refresh_due_station_lookups(AppState& app) {
    // `std::exchange` reads and clears the flag in one step, so a due refresh runs once per
    // frequency report however often this is called.
    if (!std::exchange(app.stations.lookups_due, false)) return;
    refresh_station_lookups(app);
    if (app.shown(WindowId::Right)) app.redraw->request_window(floating_window(WindowId::Right).id);
}

void main_window_duties(AppState& app, WindowHost& host) {
    if (host.state(kRoot).minimized) {
        host.restore(kRoot);
        host.focus(kRoot);
    }
    // The title is rebuilt and set every frame, so a change of translation shows in the next one.
    std::string title(app.trv("window_title"));
    title += " - v";
    title += program_version;
    host.set_title(kRoot, title);
}

void update_focus(AppState& app, const WindowHost& host) {
    app.desktop.focused_window.reset();
    if (host.state(kRoot).has_keyboard_focus) app.desktop.focused_window = kRoot;
}

void draw_desktop_caption() {
    const ImVec2 size = ImGui::GetContentRegionAvail();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kCaptionBackground);
    // The height stays at least 1 point, because a height of 0 would make ImGui fill the rest of
    // the window instead.
    ImGui::BeginChild("##central_panel", ImVec2(size.x, std::max(size.y, 1.0f)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImFont* italic = font_of_size(kDefaultFontSize, FontKind::Italic);
    // When the italic font is missing, the caption uses the current font, and the matching pop
    // below is skipped.
    if (italic != nullptr) ImGui::PushFont(italic);
    const float width = ImGui::CalcTextSize(kCaption).x;
    // With a 600-point window and a 240-point caption, the cursor goes to x = 180; a caption wider
    // than the window starts at 0.
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kCaptionText);
    ImGui::TextUnformatted(kCaption);
    ImGui::PopStyleColor();
    if (italic != nullptr) ImGui::PopFont();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void apply_push_to_talk(AppState& app, std::span<const KeyEvent> keys, int space_key, bool allowed) {
    if (!allowed) return;
    bool pressed = false;
    bool released = false;
    // Every Space event of the frame counts, so a press and a release in the same frame set both
    // flags.
    for (const KeyEvent& k : keys) {
        if (k.key != space_key) continue;
        if (k.down) pressed = true;
        else released = true;
    }
    // Under TX lock, each press toggles transmission and releases are ignored: a press in one
    // frame turns it on, and the next press turns it off.
    if (app.radio.tx_lock) {
        if (pressed) send_ptt(app, !app.radio.transmitting);
        return;
    }
    // Without the lock, a press starts and a release stops transmission; a tap inside one frame
    // sends on and then off, as two commands.
    if (pressed && !app.radio.transmitting) send_ptt(app, true);
    if (released && app.radio.transmitting) send_ptt(app, false);
}

bool text_field_has_keyboard() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // `WantTextInputNextFrame` catches a field that took the keyboard during this frame, before
    // `IO.WantTextInput` reflects it.
    return g.IO.WantTextInput || g.WantTextInputNextFrame == 1;
}

void keyboard_push_to_talk(AppState& app, const WindowHost& host) {
    const NativeWindowState root = host.state(kRoot);
    const bool allowed = (root.pointer_inside || root.has_keyboard_focus) && !text_field_has_keyboard() && app.link.radio_alive;
    apply_push_to_talk(app, host.key_events(kRoot), ImGui::GetKeyIndex(ImGuiKey_Space), allowed);
}

void raise_floating_windows(AppState& app, WindowHost& host) {
    // With no focused window, the last one is forgotten, so a later return of focus to the root
    // counts as a change and raises the windows again.
    if (!app.desktop.focused_window) {
        app.desktop.last_focused_window.reset();
        return;
    }
    // Only a change of focus acts, so the windows are raised once per gain and not on every frame.
    if (app.desktop.focused_window == app.desktop.last_focused_window) return;
    if (*app.desktop.focused_window == kRoot) {
        // Each shown window is focused in `kRaiseOrder`, then the root last so that it keeps the
        // keyboard.
        for (WindowId w : kRaiseOrder)
            if (app.shown(w)) host.focus(floating_window(w).id);
        host.focus(kRoot);
    }
    app.desktop.last_focused_window = app.desktop.focused_window;
}

void run_frame(AppState& app, WindowHost& host) {
    host.begin_cycle();
    host.begin_root();
    main_window_duties(app, host);

    // Link and background events are applied (3–7) before the theme and drawing (8–11); steps 12
    // and 13 then read the focus and text-field state that drawing left this frame.
    frame_limiter_cycle_start(app);                     // 1
    update_focus(app, host);                            // 2
    send_coalesced_frequency(app);                      // 3
    run_reconnect_timer(app);                           // 4
    apply_radio_events(app);                            // 5
    advance_keyer(app);                                 // 6
    supervise_bridges(app);                             // 7
    apply_theme(app.desktop.theme);                    // 8
    draw_top_panel(app, host);                          // 9
    show_floating_windows(app, host);                   // 10
    draw_desktop_caption();                             // 11
    keyboard_push_to_talk(app, host);                   // 12
    raise_floating_windows(app, host);                  // 13

    // Cleared only after all steps, so every step sees `first_frame` as true throughout the first
    // cycle.
    app.desktop.first_frame = false;
    host.end_root();
    host.end_cycle();
    refresh_due_station_lookups(app);
}

}  // namespace velmora
