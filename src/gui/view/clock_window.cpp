/*
 * Draws the station clock window from a cache of formatted texts in app.clock. Each call first
 * goes through the frame limiter, then reformats the cache only when the Unix second has changed,
 * and lays out the UTC time and date, a rule, then the Central European time and date. The last
 * step asks the redraw scheduler for a frame at the next second boundary. This keeps the display
 * ticking with no other source of frames, and formats only once per displayed second.
 */
#include "gui/view/clock_window.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "gui/app/frame_limiter.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/theme.hpp"
#include "gui/host/fonts.hpp"
#include "util/civil_time.hpp"

namespace velmora {

namespace {

struct ClockColors {
    ImU32 label;
    ImU32 utc_time;
    ImU32 local_time;
    ImU32 date;
};

// The UTC time takes the theme's heading colour; the label, local time and date have clock roles
// of their own, so a theme change shows on the next frame.
ClockColors clock_colors(Theme theme) {
    const TextRoles& t = theme_colors(theme).text;
    return {t.clock_label.u32(), t.heading.u32(), t.clock_local.u32(), t.clock_date.u32()};
}

constexpr float kLabelSize = 16;
constexpr float kTimeSize = 22;
constexpr float kDateSize = 11;
constexpr float kRowInset = 10;  // from the left edge to the label, from the time to the right edge

// A row as wide as the window: the bold label at the left, the bold
// monospace time at the right, both centred on the row's height.
void time_row(std::string_view label, ImU32 label_color, std::string_view time, ImU32 time_color) {
    ImFont* label_font = font_of_size(kLabelSize);
    ImFont* time_font = font_of_size(kTimeSize, FontKind::Mono);
    const ImVec2 label_size = text_size_in_font(label_font, kLabelSize, label);
    const ImVec2 time_size = text_size_in_font(time_font, kTimeSize, time);
    // The row is as tall as its taller part, and each part is pushed down by half the difference.
    // For example, label 18 and time 26 give a row of 26 with the label drawn 4 lower.
    const float height = std::max(label_size.y, time_size.y);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    ImGui::SetCursorScreenPos(ImVec2(origin.x + kRowInset, origin.y + (height - label_size.y) * 0.5f));
    text_in_font(label_font, kLabelSize, label_color, label, true);
    // The larger x keeps the time from overlapping the label in a narrow window. With inset 10,
    // label 60 and time 100, a 200-wide row puts the time at 90, right-aligned. At width 150 the
    // right-aligned x would be 40, so it is clamped to 70 and the time runs past the right edge
    // instead.
    const float time_x = std::max(origin.x + kRowInset + label_size.x, origin.x + width - kRowInset - time_size.x);
    ImGui::SetCursorScreenPos(ImVec2(time_x, origin.y + (height - time_size.y) * 0.5f));
    text_in_font(time_font, kTimeSize, time_color, time, true);

    // The texts were placed by moving the cursor, so it goes back to the row's origin and a dummy
    // of the full row size moves layout below the row.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
}

// A line centred in the window.
void centred_line(float px, ImU32 color, std::string_view text) {
    ImFont* font = font_of_size(px);
    const float width = ImGui::GetContentRegionAvail().x;
    const float text_w = text_size_in_font(font, px, text).x;
    // When the text is wider than the window the offset is clamped to zero, so it starts at the
    // left edge rather than off-screen.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - text_w) * 0.5f));
    text_in_font(font, px, color, text);
}

}  // namespace

bool update_clock_texts(ClockTexts& texts, uint64_t seconds) {
    // Redrawing within the same second returns here, so formatting happens only once per shown
    // second.
    if (texts.second == seconds) return false;
    const CivilTime utc = to_civil_time(seconds, 0);
    const uint32_t offset = central_european_offset(utc);
    const CivilTime local = to_civil_time(seconds, offset);
    texts.second = seconds;
    texts.utc_time = format_clock_time(utc);
    texts.local_time = format_clock_time(local);
    texts.utc_date = format_clock_date(utc);
    texts.local_date = format_clock_date(local);
    // An offset of 2 marks summer time, matching the CEST label, and anything else gives the CET
    // label.
    texts.summer_time = offset == 2;
    return true;
}

std::string_view central_european_label(bool summer_time) {
    return summer_time ? "CEST (UTC+2) :" : "CET (UTC+1) :";
}

void clock_window(AppState& app) { clock_window_at(app, std::chrono::system_clock::now()); }

void clock_window_at(AppState& app, std::chrono::system_clock::time_point now) {
    // Paced before any drawing.
    frame_limiter(app, skip_sleep_for(PacedCaller::Clock, app));
    update_clock_texts(app.clock, unix_seconds(now));
    const ClockTexts& t = app.clock;
    const ClockColors colors = clock_colors(app.desktop.theme);

    // Every gap below is the one laid out, not that plus the theme's spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Dummy(ImVec2(0, 8));
    time_row("UTC :", colors.label, t.utc_time, colors.utc_time);
    centred_line(kDateSize, colors.date, "Date UTC : " + t.utc_date);
    ImGui::Dummy(ImVec2(0, 4));
    // A separator with 6 points of spacing: half above, half below.
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    // This gap matches the one above the rule, so the two halves sit symmetrically around it.
    ImGui::Dummy(ImVec2(0, 4));
    time_row(central_european_label(t.summer_time), colors.label, t.local_time, colors.local_time);
    centred_line(kDateSize, colors.date, "Date Locale : " + t.local_date);
    ImGui::PopStyleVar();

    // Requested on every draw, so the next tick is scheduled even when nothing else redraws the
    // window.
    app.redraw->request_in(clock_redraw_delay(now));
}

std::chrono::milliseconds clock_redraw_delay(std::chrono::system_clock::time_point now) {
    return delay_to_next(now, std::chrono::seconds(1));
}

}  // namespace velmora
