/*
 * Draws the middle window: a framed group of reception controls (filter, preamp and AGC rows of
 * three buttons, then four toggle buttons), a framed group of level meters, and a button that
 * shows or hides the gains window. Clicks go to the radio through choose_filter, set_radio_level
 * and toggle_radio_switch. Which button is lit is read back from app.radio every frame. The meter
 * rules turn a raw byte from the radio into value text, a colour and a number of lit segments.
 * visible_meters picks the S-meter alone while receiving and four transmit meters while
 * transmitting.
 */
#include "gui/view/mid_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "comm/messages.hpp"
#include "gui/app/frame_limiter.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/radio_control.hpp"

namespace velmora {

namespace {

// ---------------------------------------------------------------- layout

constexpr float kLabelColumn = 54;
constexpr float kButtonHeight = 22;
constexpr float kButtonGap = 6;
constexpr float kRowGap = 6;  // between the heading and the rows, and between rows

// Three buttons share what is left after the label column and 12 px, each 2 px narrower. With
// avail 250: (250 - 54 - 12) / 3 - 2 ≈ 59.3.
float row_button_width(float avail) { return std::max(10.0f, (avail - kLabelColumn - 12) / 3 - 2); }
// Two toggle buttons per row share the width, with the floor of 10 px as above.
float toggle_button_width(float avail) { return std::max(10.0f, (avail - 6) / 2 - 2); }

// The row label, vertically centred on the row's buttons, then the cursor
// moved to the start of the button column.
void row_label(const char* text) {
    const float x = ImGui::GetCursorPosX();
    const float y = ImGui::GetCursorPosY();
    // The label drops by half the difference between the button height and the text height, so it
    // sits centred on the buttons.
    ImGui::SetCursorPosY(y + std::max(0.0f, (kButtonHeight - ImGui::GetTextLineHeight()) / 2));
    ImGui::TextUnformatted(text);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(x + kLabelColumn);
    // Back to the row's top, so the buttons start level with where the label began.
    ImGui::SetCursorPosY(y);
}

struct Choice {
    const char* text;
    uint8_t value;
};

// A labelled row of three buttons; returns the chosen value when one was clicked.
std::optional<uint8_t> choice_row(const char* label, const Choice (&choices)[3], uint8_t current, float avail,
                                   const ThemeColors& theme) {
    std::optional<uint8_t> chosen;
    // Scopes the three buttons' identifiers to this row.
    ImGui::PushID(label);
    row_label(label);
    const float w = row_button_width(avail);
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0, kButtonGap);
        // A button shows pressed when its value is the radio's current one.
        if (raised_button(choices[i].text, current == choices[i].value, w, kButtonHeight, theme)) chosen = choices[i].value;
    }
    ImGui::PopID();
    return chosen;
}

void switches_group(AppState& app) {
    FramedBox box(group_frame_style(ImVec2(8, 8)));
    const float avail = box.inner_width();
    ImGui::TextUnformatted(app.tr("lbl_reception"));

    gap_below_last_item(kRowGap);
    const Choice filters[3] = {{"FIL1", 1}, {"FIL2", 2}, {"FIL3", 3}};
    // The filter shown is the one of the selected VFO.
    if (auto v = choice_row(app.tr("lbl_filter"), filters, app.radio.vfo.selected().filter, avail, theme_colors(app.desktop.theme))) choose_filter(app, *v);
    gap_below_last_item(kRowGap);
    const Choice preamps[3] = {{"OFF", 0}, {"AMP1", 1}, {"AMP2", 2}};
    if (auto v = choice_row(app.tr("lbl_pamp"), preamps, app.radio.preamp, avail, theme_colors(app.desktop.theme))) set_radio_level(app, app.radio.preamp, *v, CommandKind::SetPreamp);
    gap_below_last_item(kRowGap);
    const Choice agcs[3] = {{"FAST", 1}, {"MID", 2}, {"SLOW", 3}};
    if (auto v = choice_row(app.tr("lbl_agc"), agcs, app.radio.agc, avail, theme_colors(app.desktop.theme))) set_radio_level(app, app.radio.agc, *v, CommandKind::SetAgc);

    gap_below_last_item(kRowGap);
    const float w = toggle_button_width(avail);
    if (raised_button(app.tr("btn_nb"), app.radio.noise_blanker, w, kButtonHeight, theme_colors(app.desktop.theme)))
        toggle_radio_switch(app, app.radio.noise_blanker, CommandKind::SetNoiseBlanker);
    ImGui::SameLine(0, kButtonGap);
    if (raised_button(app.tr("btn_nr"), app.radio.noise_reduction, w, kButtonHeight, theme_colors(app.desktop.theme)))
        toggle_radio_switch(app, app.radio.noise_reduction, CommandKind::SetNoiseReduction);
    gap_below_last_item(kRowGap);
    if (raised_button(app.tr("btn_att"), app.radio.attenuator, w, kButtonHeight, theme_colors(app.desktop.theme)))
        toggle_radio_switch(app, app.radio.attenuator, CommandKind::SetAttenuator);
    ImGui::SameLine(0, kButtonGap);
    if (raised_button(app.tr("btn_tuner"), app.radio.tuner, w, kButtonHeight, theme_colors(app.desktop.theme)))
        toggle_radio_switch(app, app.radio.tuner, CommandKind::SetTuner);
}

// A meter: label and value on one line, then the 24-segment bar.
void meter(const MeterView& m, float width, Theme theme) {
    const float y = ImGui::GetCursorPosY();
    const float x = ImGui::GetCursorPosX();
    text_sized(11, theme_colors(theme).text.label.u32(), m.label);
    ImGui::SameLine(0, 0);
    // The value is right-aligned: it starts its own width before the meter's right edge.
    ImGui::SetCursorPos(ImVec2(x + std::max(0.0f, width - text_width(11, m.value)), y));
    text_sized(11, window_text(m.value_color, theme), m.value);

    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 14);
    ImGui::Dummy(size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    dl->AddRectFilled(p, q, kFixedColors.instrument_face.u32(), 2);
    dl->AddRect(p, q, kFixedColors.instrument_edge.u32(), 2, 0, 1);
    const int lit = lit_segments(m.raw, m.full_scale);
    // 37.5 is 25 gaps of 1.5 px: one before each of 24 segments and one after the last. The rest
    // of the width is shared equally by the segments.
    const float w = (width - 37.5f) / kMeterSegments;
    for (int i = 0; i < kMeterSegments; ++i) {
        // Segment i starts after i + 1 gaps and i segment widths.
        const float left = p.x + 1.5f + static_cast<float>(i) * (1.5f + w);
        dl->AddRectFilled(ImVec2(left, p.y + 2), ImVec2(left + w, q.y - 2), segment_color(i, i < lit), 1);
    }
}

void meters_group(AppState& app) {
    FramedBox box(group_frame_style(ImVec2(8, 8)));
    const float width = box.inner_width();
    ImGui::TextUnformatted(app.tr("lbl_reception"));
    for (const MeterView& m : visible_meters(app)) meter(m, width, app.desktop.theme);
}

// Rounded to the nearest integer, then held at the cap.
int rounded_capped(double value, int cap) { return std::min(cap, static_cast<int>(std::lround(value))); }

}  // namespace

// ---------------------------------------------------------------- meter rules

std::string s_meter_text(uint8_t raw) {
    char text[16];
    // Up to 12 reads S0. Then 13 raw units make one S unit, so 13 gives S1 and 117 to 119 give S9.
    if (raw <= 12) return "S0";
    if (raw <= 119) std::snprintf(text, sizeof text, "S%d", raw / 13);
    else std::snprintf(text, sizeof text, "S9 +%ddB", (raw - 120) / 2);
    return text;
}

// Raw 100 gives 46.9, shown as "47W"; 213 and above reach the 100 W cap.
std::string po_text(uint8_t raw) { return std::to_string(rounded_capped(raw * 0.46948355, 100)) + "W"; }

std::string swr_text(uint8_t raw) {
    if (raw == 0) return "1.0";
    if (raw > 120) return ">3.0";
    char text[16];
    // Linear from 1.0 at raw 0 to 3.0 at raw 120; raw 60 gives "2.0".
    std::snprintf(text, sizeof text, "%.1f", 1.0 + 2.0 * raw / 120.0);
    return text;
}

// Raw 120 is 100 %, raw 60 is 50 %, and anything higher is held at 100.
std::string alc_text(uint8_t raw) { return std::to_string(rounded_capped(raw / 120.0 * 100.0, 100)) + "%"; }

// Raw 105 gives 12.75, shown as "13dB"; raw 210 would round to 26, so the cap holds it at 25.
std::string comp_text(uint8_t raw) { return std::to_string(rounded_capped(raw / 210.0 * 25.5, 25)) + "dB"; }

ImU32 s_meter_color(uint8_t raw) {
    // Raw is scaled against 241 and held at 1. Below the half, the colour moves from (0, 230, 118)
    // to (255, 215, 0); above it, to (255, 0, 40) at full scale.
    const float c = std::min(raw / 241.0f, 1.0f);
    float r, g, b;
    if (c < 0.5f) {
        const float t = 2 * c;
        r = 255 * t;
        g = 230 - 15 * t;
        b = 118 * (1 - t);
    } else {
        const float t = 2 * (c - 0.5f);
        r = 255;
        g = 215 * (1 - t);
        b = 40 * t;
    }
    const auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
    return rgb(channel(r), channel(g), channel(b));
}

int lit_segments(uint8_t raw, int full_scale) {
    // A zero or negative full scale lights nothing, with no division by zero.
    if (full_scale <= 0) return 0;
    const double f = std::clamp(static_cast<double>(raw) / full_scale, 0.0, 1.0);
    // The fraction of the scale, rounded to whole segments: half scale lights half of
    // kMeterSegments.
    return static_cast<int>(std::lround(kMeterSegments * f));
}

ImU32 segment_color(int index, bool lit) {
    const FixedColors& c = kFixedColors;
    // Segments 0 to 13 use the low pair of colours, 14 to 19 the middle pair, and the rest the
    // high pair, each lit or dark.
    if (index < 14) return (lit ? c.segment_low : c.segment_low_dark).u32();
    if (index < 20) return (lit ? c.segment_mid : c.segment_mid_dark).u32();
    return (lit ? c.segment_high : c.segment_high_dark).u32();
}

std::vector<MeterView> visible_meters(const AppState& app) {
    // While receiving, only the S-meter is shown; when transmitting, power, SWR, ALC and
    // compression take its place.
    if (!app.radio.transmitting)
        return {{std::string(app.trv("lbl_audio_in")), s_meter_text(app.radio.s_meter), s_meter_color(app.radio.s_meter),
                 app.radio.s_meter, kSMeterFullScale}};
    return {
        {std::string(app.trv("lbl_audio_out")), po_text(app.radio.po_meter), kFixedColors.meter_power.u32(), app.radio.po_meter, kPoFullScale},
        {"SWR", swr_text(app.radio.swr_meter), kFixedColors.meter_swr.u32(), app.radio.swr_meter, kSwrFullScale},
        {"ALC", alc_text(app.radio.alc_meter), kFixedColors.meter_alc.u32(), app.radio.alc_meter, kAlcFullScale},
        {"Compression", comp_text(app.radio.comp_meter), kFixedColors.meter_compression.u32(), app.radio.comp_meter, kCompFullScale},
    };
}

// ---------------------------------------------------------------- the window

void mid_window(AppState& app) {
    frame_limiter(app, skip_sleep_for(PacedCaller::Mid, app));

    switches_group(app);
    ImGui::Dummy(ImVec2(0, 2));
    meters_group(app);
    ImGui::Dummy(ImVec2(0, 2));

    // The button flips the gains window's show flag directly, and lights while that window is
    // shown.
    bool& gains_shown = app.desktop.show[idx(WindowId::Gains)];
    if (raised_button(app.tr("menu_settings"), gains_shown, ImGui::GetContentRegionAvail().x, 26, theme_colors(app.desktop.theme)))
        gains_shown = !gains_shown;
}

}  // namespace velmora
