/*
 * Draws the double-VFO window: two VFO panels, a large frequency readout whose digits choose the
 * tuning step, a drag knob, VFO and mode buttons, and the transmit and lock buttons. The window
 * reads app.radio and app.link. Clicks are handed to the radio-control and tuning operations; only
 * the tuning step and the TX lock are changed here. The window's hover state is stored at the end
 * of each frame in pointer_over_vfo. The next frame reads it for the blinking step digit and the
 * periodic redraw.
 */
#include "gui/view/vfo_window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include <imgui.h>

#include "comm/messages.hpp"
#include "gui/app/frame_limiter.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/tuning.hpp"

namespace velmora {

namespace {

void toggle_tx_lock(AppState& app) {
    note_local_change(app);
    app.radio.tx_lock = !app.radio.tx_lock;
}

// ---------------------------------------------------------------- drawing

constexpr ImU32 kDimGrey = kFixedColors.instrument_dim.u32();
constexpr ImU32 kWhite = kFixedColors.instrument_text.u32();
constexpr ImU32 kLampOn = kFixedColors.lamp_on.u32();
constexpr ImU32 kLampOff = kFixedColors.lamp_off.u32();
constexpr ImU32 kLampRim = kFixedColors.lamp_rim.u32();

constexpr float kButtonGap = 6;

// A 12×14 slot is reserved first and the lamp is drawn centred in it. The halo is drawn, under the
// lamp, only when lit.
void status_lamp(bool on) {
    const ImVec2 size(12, 14);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    const ImVec2 c(p.x + size.x / 2, p.y + size.y / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (on) dl->AddCircleFilled(c, 5.5f, kFixedColors.lamp_on_halo.u32());
    dl->AddCircleFilled(c, 3.5f, on ? kLampOn : kLampOff);
    dl->AddCircle(c, 3.5f, kLampRim);
}

void vfo_panel(AppState& app, Vfo vfo, float width) {
    const bool active = app.radio.vfo.active == vfo;
    FrameStyle style;
    style.margin = ImVec2(8, 6);
    style.rounding = 4;
    style.stroke_width = 1;
    style.stroke = active ? kLampOn : kFixedColors.instrument_edge.u32();
    style.fill = (active ? kFixedColors.instrument_face_lit : kFixedColors.instrument_face).u32();

    const uint64_t frequency = vfo == Vfo::A ? app.radio.vfo.a.frequency : app.radio.vfo.b.frequency;
    const Mode mode = vfo == Vfo::A ? app.radio.vfo.a.mode : app.radio.vfo.b.mode;
    const unsigned filter = vfo == Vfo::A ? app.radio.vfo.a.filter : app.radio.vfo.b.filter;

    // Gives the activate button, which appears on whichever panel is inactive, an ID tied to its
    // VFO.
    ImGui::PushID(vfo == Vfo::A ? "vfo_a" : "vfo_b");
    {
        // Scoped so that the box's destructor draws the frame before the ID scope is popped.
        FramedBox box(style, width);
        status_lamp(active);
        ImGui::SameLine(0, 4);
        text_sized(12, active ? kWhite : kDimGrey, app.trv(vfo == Vfo::A ? "lbl_vfo_a" : "lbl_vfo_b"));
        text_sized(13, kWhite, dotted_frequency(frequency) + " MHz");
        char detail[48];
        // %.*s with the size prints the mode name without needing a terminating zero. A line
        // longer than 47 characters is cut.
        std::snprintf(detail, sizeof detail, "[%.*s / FIL%u]", static_cast<int>(mode_name(mode).size()),
                      mode_name(mode).data(), filter);
        text_sized(10, kDimGrey, detail);
        if (active) {
            text_sized(10, kFixedColors.instrument_ok.u32(), app.trv("lbl_active"));
        } else {
            FontSize font(10);
            if (stock_button(app.tr("btn_activate"), theme_colors(app.desktop.theme), ImVec2(0, 0), true)) select_vfo_local(app, vfo);
        }
    }
    ImGui::PopID();
}

// The current font's ascent scaled to the current size: an ascent of 28 in a 36-pixel font, used
// at 18 pixels, gives 14.
float font_ascent() { return ImGui::GetFont()->Ascent * ImGui::GetFontSize() / ImGui::GetFont()->FontSize; }

// One label per digit, so that each digit can be hovered and clicked to
// choose the tuning step it stands for. Returns the digits' ascent.
float readout_digits(AppState& app, bool blink_dark) {
    const std::string text = dotted_frequency(app.radio.vfo.selected().frequency);
    const Theme theme = app.desktop.theme;
    const ImU32 digit_color = theme_colors(theme).text.digits.u32();
    const ImU32 step = theme_colors(theme).text.step.u32();
    const ImU32 blink = theme_colors(theme).digit_blink.u32();
    FontSize font(36);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Counts numerals only. Dots are skipped, so the index passed to digit_place_value follows the
    // digits alone.
    size_t digit = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, 0);
        const char* glyph = text.data() + i;
        if (text[i] == '.') {
            ImGui::PushStyleColor(ImGuiCol_Text, digit_color);
            ImGui::TextUnformatted(glyph, glyph + 1);
            ImGui::PopStyleColor();
            continue;
        }
        const uint64_t place = digit_place_value(app.radio.vfo.selected().frequency, digit);
        const bool is_step = place == app.radio.tuning_step;
        // Every button is named digit, so the digit index keeps each ID unique.
        ImGui::PushID(static_cast<int>(digit));
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        // The invisible button takes the glyph's area and advances the cursor, and the glyph is
        // then drawn at the saved position. Clicking makes that digit's place value the tuning
        // step.
        if (ImGui::InvisibleButton("digit", ImGui::CalcTextSize(glyph, glyph + 1))) app.radio.tuning_step = place;
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
        dl->AddText(pos, is_step ? (blink_dark ? blink : step) : digit_color, glyph, glyph + 1);
        ++digit;
    }
    // Read while the 36-pixel font is still pushed, before FontSize pops it.
    return font_ascent();
}

void frequency_readout(AppState& app) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    // Dark during every second 250 ms, so the step digit blinks twice a second, and only while the
    // pointer is over the window.
    const bool blink_dark = app.radio.pointer_over_vfo && (ms / 250) % 2 == 1;

    FramedBox box(group_frame_style(ImVec2(14, 18)), ImGui::GetContentRegionAvail().x);
    ImGui::PushID("readout");
    const float digit_ascent = readout_digits(app, blink_dark);
    ImGui::PopID();
    ImGui::SameLine(0, 0);
    // The suffix sits on the digits' baseline.
    FontSize font(22);
    // Moves the 22-pixel suffix down by the difference in ascents, never up. With ascents of 28
    // and 17 it drops 11 pixels onto the digits' baseline.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, digit_ascent - font_ascent()));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colors(app.desktop.theme).text.readout_detail.u32());
    ImGui::TextUnformatted(" MHz");
    ImGui::PopStyleColor();
}

void knob(AppState& app) {
    const ImVec2 area(120, 100);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("knob", area);
    // While the knob is held, each frame's mouse motion goes to knob_drag; frames without motion
    // send nothing.
    if (ImGui::IsItemActive()) {
        const ImVec2 delta = ImGui::GetIO().MouseDelta;
        if (delta.x != 0 || delta.y != 0) knob_drag(app, delta.x, delta.y);
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const ImVec2 c(p.x + area.x / 2, p.y + area.y / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const FixedColors& k = kFixedColors;
    dl->AddCircleFilled(c, 50, k.knob_shadow.u32(), 48);
    dl->AddCircleFilled(c, 48, k.knob_body.u32(), 48);
    dl->AddCircle(c, 44, k.knob_ring.u32(), 48, 1.5f);
    dl->AddCircle(c, 40, k.knob_ring_light.u32(), 48, 1.0f);
    dl->AddCircleFilled(c, 38, k.knob_face.u32(), 48);
    // The grip sits 33 pixels from the centre at knob_angle, in radians. Because screen y points
    // down, it moves clockwise as the angle grows.
    const ImVec2 grip(c.x + 33 * std::cos(app.radio.knob_angle), c.y + 33 * std::sin(app.radio.knob_angle));
    dl->AddCircleFilled(grip, 7, k.knob_grip.u32(), 24);
    dl->AddCircle(grip, 7, k.knob_grip_rim.u32(), 24, 1.5f);
}

// Three buttons and two gaps share the row: 300 pixels give (300 - 12) / 3 = 96 each, and never
// less than 1.
float third_width() { return std::max(1.0f, (ImGui::GetContentRegionAvail().x - 2 * kButtonGap) / 3); }

void mode_button(AppState& app, Mode mode, float width) {
    const std::string label(mode_name(mode));
    if (raised_button(label.c_str(), app.radio.vfo.selected().mode == mode, width, 20, theme_colors(app.desktop.theme))) choose_mode(app, mode);
}

void handle_wheel_and_keys(AppState& app) {
    const ImGuiIO& io = ImGui::GetIO();
    // While hovered with a live radio, a redraw every 100 ms keeps the step digit blinking.
    if (app.radio.pointer_over_vfo && app.link.radio_alive) app.redraw->request_in(std::chrono::milliseconds(100));
    // One step per frame with scrolling, whatever the size of the delta:
    // smooth-scrolling touchpads would otherwise race through the band.
    if (io.MouseWheel != 0) {
        const bool up = io.MouseWheel > 0;
        tune_by_steps(app, up ? 1 : -1);
        // Turns the drawn grip along with the step; the angle has no other effect.
        app.radio.knob_angle += up ? 0.15f : -0.15f;
        app.redraw->request_now();
    }
    tuning_keys(app);
}

}  // namespace

// ---------------------------------------------------------------- the window

void vfo_window(AppState& app) {
    frame_limiter(app, skip_sleep_for(PacedCaller::Vfo, app));

    handle_wheel_and_keys(app);

    text_sized(13, theme_colors(app.desktop.theme).text.label.u32(), app.trv("lbl_double_vfo_status"));

    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // Two equal panels share the width less one item gap, each at least 40 pixels wide.
    const float panel_width = std::max(40.0f, (ImGui::GetContentRegionAvail().x - gap) / 2);
    vfo_panel(app, Vfo::A, panel_width);
    ImGui::SameLine(0, gap);
    vfo_panel(app, Vfo::B, panel_width);

    frequency_readout(app);

    {
        const std::string_view label = app.trv("lbl_tuning_step");
        const std::string_view name = step_name(app.radio.tuning_step);
        std::string line(label);
        line.append(": ").append(name);
        text_sized(11, theme_colors(app.desktop.theme).text.readout_detail.u32(), line);
    }

    knob(app);
    ImGui::SameLine(0, 8);
    {
        ImGui::BeginGroup();
        // (100 - 22) / 2 = 39 pixels centre the 22-pixel buttons against the 100-pixel knob.
        ImGui::Dummy(ImVec2(0, (100 - 22) / 2.0f));
        const float w = third_width();
        if (raised_button("A / B", false, w, 22, theme_colors(app.desktop.theme))) swap_vfo(app);
        ImGui::SameLine(0, kButtonGap);
        if (raised_button("A = B", false, w, 22, theme_colors(app.desktop.theme))) equalize_vfo(app);
        ImGui::SameLine(0, kButtonGap);
        if (raised_button("SPLIT", app.radio.split_active, w, 22, theme_colors(app.desktop.theme))) toggle_split(app);
        ImGui::EndGroup();
    }

    text_sized(13, theme_colors(app.desktop.theme).text.panel_heading.u32(), app.trv("lbl_mode_data"));
    {
        const float w = third_width();
        mode_button(app, Mode::Lsb, w);
        ImGui::SameLine(0, kButtonGap);
        mode_button(app, Mode::Usb, w);
        ImGui::SameLine(0, kButtonGap);
        mode_button(app, Mode::Cw, w);
        // No SameLine here, so AM starts the second row of three.
        mode_button(app, Mode::Am, w);
        ImGui::SameLine(0, kButtonGap);
        mode_button(app, Mode::Fm, w);
        ImGui::SameLine(0, kButtonGap);
        if (raised_button("DATA (D)", app.radio.vfo.selected().data, w, 20, theme_colors(app.desktop.theme))) toggle_data_mode(app);
    }

    ImGui::Dummy(ImVec2(0, 4));
    {
        // Transmitting takes precedence, then receive with a live radio, else standby.
        const char* key = app.radio.transmitting ? "status_tx_active"
                          : app.link.radio_alive ? "status_rx_active"
                                            : "status_rx_standby";
        // Leaves room for the 70-pixel lock button and its 6-pixel gap.
        const float w = std::max(10.0f, ImGui::GetContentRegionAvail().x - 76);
        if (raised_button(app.tr(key), app.radio.transmitting, w, 32, theme_colors(app.desktop.theme))) set_transmit(app, !app.radio.transmitting);
        ImGui::SameLine(0, kButtonGap);
        if (raised_button(app.tr(app.radio.tx_lock ? "lbl_lock_on" : "lbl_lock_off"), app.radio.tx_lock, 70, 32, theme_colors(app.desktop.theme)))
            toggle_tx_lock(app);
    }

    // Stored last, counting child windows and a held item such as the knob. The next frame's blink
    // and redraw read it.
    app.radio.pointer_over_vfo = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                  ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

}  // namespace velmora
