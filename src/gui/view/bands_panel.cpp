/*
 * Draws the right-hand panel: a row of three tabs (a grid of band buttons, the stored memories by
 * category, and a search of the eibi schedule with its download controls) and, below them, a box
 * of memories near the VFO and probable stations marked on or off air. Clicks in every list are
 * gathered in a Pending and acted on only after the list is drawn. The tab area and the station
 * box size themselves from the content height measured in the previous frame, kept in
 * app.stations, and ask for a redraw when it changes.
 */
#include "gui/view/bands_panel.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include <imgui.h>

#include "database/eibi.hpp"
#include "database/stations.hpp"
#include "gui/app/frame_limiter.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/stations.hpp"
#include "gui/view/csv_window.hpp"
#include "gui/view/list_widgets.hpp"
#include "gui/view/memories_window.hpp"
#include "util/civil_time.hpp"
#include "util/text.hpp"

namespace velmora {

// Each band holds its label, the frequency and mode tune_band gets when its button is clicked, the
// range band_contains tests, its group and its grid row. Rows 1 to 5 hold 5, 5, 3, 3 and 2 bands,
// the counts band_button_width divides by.
const std::array<Band, 18> kBands{{
    {"160m", 1'840'000, Mode::Lsb, 1'800'000, 2'000'000, BandGroup::Hf, 1},
    {"80m", 3'650'000, Mode::Lsb, 3'500'000, 3'800'000, BandGroup::Hf, 1},
    {"40m", 7'100'000, Mode::Lsb, 7'000'000, 7'200'000, BandGroup::Hf, 1},
    {"30m", 10'100'000, Mode::Cw, 10'100'000, 10'150'000, BandGroup::Hf, 1},
    {"20m", 14'200'000, Mode::Usb, 14'000'000, 14'350'000, BandGroup::Hf, 1},
    {"17m", 18'100'000, Mode::Usb, 18'068'000, 18'168'000, BandGroup::Hf, 2},
    {"15m", 21'200'000, Mode::Usb, 21'000'000, 21'450'000, BandGroup::Hf, 2},
    {"12m", 24'900'000, Mode::Usb, 24'890'000, 24'990'000, BandGroup::Hf, 2},
    {"10m", 28'500'000, Mode::Usb, 28'000'000, 29'700'000, BandGroup::Hf, 2},
    {"6m", 50'100'000, Mode::Usb, 50'000'000, 52'000'000, BandGroup::Hf, 2},
    {"2m VHF", 145'500'000, Mode::Fm, 144'000'000, 146'000'000, BandGroup::VhfUhf, 3},
    {"70cm UHF", 433'500'000, Mode::Fm, 430'000'000, 440'000'000, BandGroup::VhfUhf, 3},
    {"23cm SHF", 1'296'000'000, Mode::Fm, 1'240'000'000, 1'300'000'000, BandGroup::VhfUhf, 3},
    {"CB C19", 27'185'000, Mode::Am, 26'960'000, 27'410'000, BandGroup::CbPirate, 4},
    {"SSTV", 27'700'000, Mode::Usb, 27'650'000, 27'750'000, BandGroup::CbPirate, 4},
    {"11m DX", 27'555'000, Mode::Usb, 27'553'000, 27'557'000, BandGroup::CbPirate, 4},
    {"45m", 6'660'000, Mode::Lsb, 6'500'000, 6'700'000, BandGroup::CbPirate, 5},
    {"88m", 3'420'000, Mode::Lsb, 3'200'000, 3'500'000, BandGroup::CbPirate, 5},
}};

namespace {

constexpr float kRowHeight = 24;
constexpr float kButtonHeight = 22;
constexpr float kBandGap = 6;
constexpr float kTabAreaMax = 240;
constexpr float kStationAreaMax = 280;
// Station-box rows are this much narrower than their scroll area, with a floor of 40 points.
constexpr float kStationRowInset = 32;

// Text colours are member pointers resolved by ink on every call, so a theme change shows in the
// next frame.
constexpr Rgba TextRoles::*kHfHeading = &TextRoles::panel_heading;
constexpr Rgba TextRoles::*kVhfHeading = &TextRoles::live;
constexpr Rgba TextRoles::*kCbHeading = &TextRoles::warm_heading;
constexpr Rgba TextRoles::*kCategoryHeading = &TextRoles::warm_heading;
constexpr Rgba TextRoles::*kFrequencyText = &TextRoles::bright;
constexpr Rgba TextRoles::*kNameText = &TextRoles::secondary;
constexpr Rgba TextRoles::*kModeText = &TextRoles::faint;
constexpr Rgba TextRoles::*kDimText = &TextRoles::muted;
// Fixed fills are converted at compile time and are the same in every theme.
constexpr ImU32 kNearFill = kFixedColors.near_fill.u32();
constexpr ImU32 kHoverFill = kFixedColors.row_hover.u32();
constexpr ImU32 kBoxHoverFill = kFixedColors.box_hover.u32();
constexpr ImU32 kMemoryFill = kFixedColors.memory_fill.u32();
constexpr ImU32 kMemoryOutline = kFixedColors.memory_outline.u32();
constexpr ImU32 kOnAirFill = kFixedColors.on_air_fill.u32();
constexpr ImU32 kOnAirOutline = kFixedColors.on_air_outline.u32();

// ---------------------------------------------------------------- bands

// The buttons of one row, `count` of them sharing the width as the tab's
// layout rules say.
float band_button_width(float available, uint8_t row) {
    // The amount taken off is the gaps between buttons: five buttons have four kBandGap gaps (24),
    // three have two (12), two have one (6). With 400 points on row 1: (400 - 24) / 5 - 1 = 74.2.
    // No button gets narrower than 10.
    switch (row) {
        case 1:
        case 2: return std::max((available - 24) / 5 - 1, 10.0f);
        case 3:
        case 4: return std::max((available - 12) / 3 - 1.5f, 10.0f);
        default: return std::max((available - 6) * 0.5f - 1.5f, 10.0f);
    }
}

// The panel's text colour of `role` in the current theme.
ImU32 ink(const AppState& app, Rgba TextRoles::*role) { return (theme_colors(app.desktop.theme).text.*role).u32(); }

// Room for text from the cursor to `right`, less `margin`.
float room_to(float right, float margin) { return std::max(0.0f, right - ImGui::GetCursorScreenPos().x - margin); }

void band_row(AppState& app, uint8_t row, float available) {
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    const float width = band_button_width(available, row);
    // A button is lit when the selected VFO's frequency falls in its band. Every row is drawn
    // whatever the radio model, unlike bands_star's check.
    const uint64_t hz = app.radio.vfo.selected().frequency;
    bool first = true;
    for (const Band& band : kBands) {
        if (band.row != row) continue;
        // The explicit gap matches the gaps band_button_width subtracted.
        if (!first) ImGui::SameLine(0, kBandGap);
        first = false;
        if (raised_button(band.label, band_contains(band, hz), width, kButtonHeight, theme))
            tune_band(app, band.tune_hz, band.mode);
    }
}

// ---------------------------------------------------------------- rows

// A memory as the station box and the memories tab recall it.
void recall(AppState& app, const MemoryRecord& m) { recall_memory(app, m.frequency, m.mode, m.is_data, m.filter, m.preamp); }

// Clicks of a list act once the whole list is drawn.
struct Pending {
    // Each field keeps one click. A second click of the same kind in one frame replaces the first.
    std::optional<MemoryRecord> recall;
    std::optional<uint64_t> tune;  // a schedule entry, in AM
    std::optional<std::pair<std::string, uint64_t>> search;

    // Runs recall, then tune, then search. The rows read the VFO frequency for their highlight, so
    // acting mid-list would draw later rows against a new frequency in the same frame.
    void run(AppState& app) {
        if (recall) velmora::recall(app, *recall);
        if (tune) tune_band(app, *tune, Mode::Am);
        if (search) web_search(app, search->first, search->second);
    }
};

void tab_memory_row(AppState& app, const MemoryRecord& m, Pending& pending) {
    // Scopes the ID so each row's "row" item is unique.
    ImGui::PushID(m.id);
    const ListRow row("row", ImVec2(ImGui::GetContentRegionAvail().x, kRowHeight));
    // The near highlight wins over hover: a nearby memory gets no hover fill or hand cursor, but
    // it still answers clicks.
    if (within_hz(m.frequency, app.radio.vfo.selected().frequency, kMemoryHighlightHz)) {
        row.fill(kNearFill, 4);
    } else if (row.hovered()) {
        row.hand_when_hovered();
        row.fill(kHoverFill, 4);
    }
    if (row.clicked()) pending.recall = m;
    row.content_start(6, ImGui::GetTextLineHeight());
    text_sized(10, ink(app, kModeText), joined({"[", mode_name(m.mode), "]"}));
    ImGui::SameLine(0, 8);
    text_sized(ImGui::GetFontSize(), ink(app, kFrequencyText), mhz_text(m.frequency, 6));
    ImGui::SameLine(0, 8);
    text_elided(ImGui::GetFontSize(), ink(app, kNameText), m.name, room_to(row.max().x, 6));
    row.finish();
    ImGui::PopID();
}

// The "ℹ" button at the right end of a station-box row.
float info_button_width() { return ImGui::CalcTextSize("ℹ").x + 2 * ImGui::GetStyle().FramePadding.x; }

bool info_button(AppState& app, const ListRow& row, float row_width) {
    const float w = info_button_width();
    // Sits 4 points in from the right end of the full row width and is centred vertically within
    // kRowHeight.
    ImGui::SetCursorScreenPos(ImVec2(row.min().x + row_width - w - 4, row.min().y + (kRowHeight - ImGui::GetFrameHeight()) * 0.5f));
    const bool clicked = stock_button("ℹ", theme_colors(app.desktop.theme), ImVec2(0, 0), true);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.tr("tooltip_google_search"));
    return clicked;
}

void box_memory_row(AppState& app, const MemoryRecord& m, float width, Pending& pending) {
    // "memory" plus id and "eibi" plus index keep the two kinds of row apart in the one station
    // list.
    ImGui::PushID("memory");
    ImGui::PushID(m.id);
    // The clickable part stops short of the info button plus 8 points, so the two never overlap.
    // With width 300 and a 20-point button the row takes 272, and the button starts at 276.
    const float click_width = width - info_button_width() - 8;
    const ListRow row("row", ImVec2(click_width, kRowHeight));
    // The fill spans the full width, info button included, though only click_width answers clicks.
    row.fill(kMemoryFill, 4, kMemoryOutline, 1, width);
    if (row.hovered()) {
        row.hand_when_hovered();
        // The hover fill is painted over the memory fill with no outline of its own.
        row.fill(kBoxHoverFill, 4, 0, 1, width);
    }
    if (row.clicked()) pending.recall = m;
    row.content_start(6, ImGui::GetTextLineHeight());
    text_sized(10, ink(app, kHfHeading), "★ MEM");
    ImGui::SameLine(0, 8);
    text_sized(ImGui::GetFontSize(), ink(app, kFrequencyText), mhz_text(m.frequency, 6));
    ImGui::SameLine(0, 8);
    text_elided(11, ink(app, kNameText), m.name, room_to(row.max().x, 4));
    if (info_button(app, row, width)) pending.search.emplace(m.name, m.frequency);
    row.finish(width);
    ImGui::PopID();
    ImGui::PopID();
}

void box_eibi_row(AppState& app, const OnAirStation& s, int index, float width, Pending& pending) {
    ImGui::PushID("eibi");
    ImGui::PushID(index);
    const float click_width = width - info_button_width() - 8;
    const ListRow row("row", ImVec2(click_width, kRowHeight));
    // On-air fill wins over hover, as the near highlight does in the memories tab.
    if (s.on_air) {
        row.fill(kOnAirFill, 4, kOnAirOutline, 1, width);
    } else if (row.hovered()) {
        row.hand_when_hovered();
        row.fill(kBoxHoverFill, 4, 0, 1, width);
    }
    // Schedule entries are tuned in AM through Pending::tune.
    if (row.clicked()) pending.tune = s.entry.frequency;
    row.content_start(6, ImGui::GetTextLineHeight());
    text_sized(10, ink(app, s.on_air ? &TextRoles::ok : kDimText), s.on_air ? "●" : "○");
    ImGui::SameLine(0, 6);
    text_sized(10, ink(app, &TextRoles::notice), "[" + s.entry.time + "]");
    ImGui::SameLine(0, 6);
    text_elided(11, ink(app, s.on_air ? &TextRoles::bright : &TextRoles::off_air), s.entry.station,
                room_to(row.max().x, 4));
    if (info_button(app, row, width)) pending.search.emplace(s.entry.station, s.entry.frequency);
    row.finish(width);
    ImGui::PopID();
    ImGui::PopID();
}

// A spinner of `radius` points turning with the clock.
void spinner(float radius) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float size = 2 * radius + 4;
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 c(p.x + size / 2, p.y + size / 2);
    // The arc start advances 6 radians per second, and the arc covers 4.2 radians in 24 segments.
    // The Dummy reserves a square of 2·radius + 4, which is 18 points for radius 7.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, radius, start, start + 4.2f, 24);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
}

void run_search(AppState& app) { refresh_station_lookups(app); }

// A scroll area as high as its content was in the last frame, up to `limit`.
bool begin_fitted_area(const char* id, float& measured, float limit) {
    // The floor of 1 matters because a height of 0 makes ImGui's BeginChild fill the remaining
    // space. The height is the one measured in the previous frame.
    const float height = std::clamp(measured, 1.0f, limit);
    return ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_NavFlattened);
}

void end_fitted_area(AppState& app, float& measured) {
    // The content's extent in the area's own coordinates, whatever the scroll.
    const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    // Only a change above half a point stores the new height and asks for an immediate redraw, so
    // the area fits its content one frame later and sub-point jitter does not keep redrawing.
    // EndChild above runs whether or not BeginChild returned true, as ImGui requires.
    if (std::fabs(used - measured) > 0.5f) {
        measured = used;
        app.redraw->request_now();
    }
}

}  // namespace

// VHF/UHF bands count only when the model reaches VHF. Any other band containing hz is enough.
bool bands_star(RadioModel model, uint64_t hz) {
    const bool reaches_vhf = model_info(model).reaches_vhf;
    for (const Band& band : kBands) {
        if (band.group == BandGroup::VhfUhf && !reaches_vhf) continue;
        if (band_contains(band, hz)) return true;
    }
    return false;
}

std::string bands_tab_caption(const AppState& app) {
    std::string caption(app.trv("tab_bands"));
    // The space is always added and the star only inside a band. The "###tab_bands" ID added in
    // bands_panel keeps the tab's identity when the star comes and goes.
    caption += ' ';
    if (bands_star(app.config.selected_radio, app.radio.vfo.selected().frequency)) caption += "★";
    return caption;
}

void bands_tab(AppState& app) {
    // Item spacing is widened to kBandGap for the whole tab and restored at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kBandGap, ImGui::GetStyle().ItemSpacing.y));
    const float available = ImGui::GetContentRegionAvail().x;
    text_sized(ImGui::GetFontSize(), ink(app, kHfHeading), app.trv("lbl_radioamateur_hf"));
    band_row(app, 1, available);
    band_row(app, 2, available);
    text_sized(ImGui::GetFontSize(), ink(app, kVhfHeading), app.trv("lbl_radioamateur_vhf_uhf"));
    band_row(app, 3, available);
    text_sized(ImGui::GetFontSize(), ink(app, kCbHeading), app.trv("lbl_cibi_pirate"));
    band_row(app, 4, available);
    band_row(app, 5, available);
    ImGui::PopStyleVar();
}

void memories_tab(AppState& app) {
    const std::vector<MemoryRecord>& memories = app.data.memories;
    if (memories.empty()) {
        ImGui::TextUnformatted(app.tr("status_no_memories"));
        return;
    }
    Pending pending;
    for (const std::string& category : memory_categories(memories)) {
        text_elided(ImGui::GetFontSize(), ink(app, kCategoryHeading), category, ImGui::GetContentRegionAvail().x);
        // Only the first contiguous run of a category is listed, so the records must be grouped by
        // category for all of them to show.
        const auto begin = std::find_if(memories.begin(), memories.end(),
                                        [&](const MemoryRecord& m) { return m.category == category; });
        const auto end = std::find_if(begin, memories.end(), [&](const MemoryRecord& m) { return m.category != category; });
        // Scopes row IDs by category.
        ImGui::PushID(category.c_str());
        clipped_rows(static_cast<int>(end - begin), kRowHeight, [&](int i) { tab_memory_row(app, *(begin + i), pending); });
        ImGui::PopID();
    }
    pending.run(app);
}

void eibi_tab(AppState& app) {
    StationsState& s = app.stations;
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    if (eibi_download_running(app)) {
        spinner(7);
        ImGui::SameLine();
        // Once asked, the button stays greyed until the thread has ended.
        ImGui::BeginDisabled(s.download.stop.stop_requested());
        // "###eibi_cancel" keeps the button's ID independent of the translated label. The same
        // goes for the download button below.
        if (stock_button((std::string(app.tr("btn_cancel")) + "###eibi_cancel").c_str(), theme, ImVec2(0, 0), true))
            cancel_eibi_download(app);
        ImGui::EndDisabled();
    } else {
        // A schedule import from a CSV file replaces the same table.
        ImGui::BeginDisabled(csv_import_running(app, CsvTable::Eibi));
        if (stock_button((std::string("📥 ") + app.tr("btn_download") + "###eibi_download").c_str(), theme))
            start_eibi_download(app);
        ImGui::EndDisabled();
    }
    // Download status messages, if any, are wrapped under the buttons.
    for (const std::string& text : s.download.texts) text_sized_wrapped(11, ink(app, kDimText), text);

    {
        // InteractiveText is confined to this block so it covers only the search field. The item
        // queries below still see that field as the last item.
        InteractiveText interactive(theme);
        input_text("##eibi_search", s.eibi_search_text, app.tr("hint_search"), 120);
    }
    // Enter counts only in the frame the field is left by it. Clicking away without Enter does not
    // search.
    const bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    ImGui::SameLine();
    const bool clicked = stock_button("🔍", theme);
    if (entered || clicked) run_search(app);

    Pending pending;
    const std::vector<EibiEntry>& results = s.eibi_results;
    // Only visible rows are built. Clicking a row tunes its frequency in AM after the list is
    // drawn.
    clipped_rows(static_cast<int>(results.size()), kRowHeight, [&](int i) {
        const EibiEntry& e = results[static_cast<size_t>(i)];
        ImGui::PushID(i);
        const ListRow row("result", ImVec2(ImGui::GetContentRegionAvail().x, kRowHeight));
        if (row.hovered()) {
            row.hand_when_hovered();
            row.fill(kHoverFill, 4);
        }
        if (row.clicked()) pending.tune = e.frequency;
        row.content_start(6, ImGui::GetTextLineHeight());
        text_sized(ImGui::GetFontSize(), ink(app, kFrequencyText), mhz_text(e.frequency, 6));
        ImGui::SameLine(0, 8);
        text_elided(11, ink(app, kNameText), e.station, room_to(row.max().x, 6));
        row.finish();
        ImGui::PopID();
    });
    pending.run(app);
}

void station_box(AppState& app, std::chrono::system_clock::time_point now) {
    // A redraw is scheduled for the next minute boundary, so the UTC header and on-air marks
    // update without any input.
    app.redraw->request_in(delay_to_next(now, std::chrono::minutes(1)));
    const UtcTimeOfDay utc = utc_time_of_day(now);
    char header[32];
    std::snprintf(header, sizeof header, " (UTC %02d:%02d)", utc.hour, utc.minute);
    text_sized(ImGui::GetFontSize(), ink(app, kHfHeading), std::string(app.trv("lbl_probable_stations")) + header);

    const uint64_t hz = app.radio.vfo.selected().frequency;
    // Both lists are taken at the frequency read once here. Memories come first, then stations,
    // and a station's ID is its overall index i.
    const std::vector<MemoryRecord> near = nearby_memories(app.data.memories, hz);
    const std::vector<OnAirStation> stations = mark_on_air(app.stations.probable_stations, now);
    // Returning early skips the fitted area, so the stored height stays as it was for when the
    // list returns.
    if (near.empty() && stations.empty()) {
        text_sized(ImGui::GetFontSize(), ink(app, kDimText), app.trv("status_no_stations"));
        return;
    }
    Pending pending;
    if (begin_fitted_area("##station_list", app.stations.station_list_height, kStationAreaMax)) {
        const float width = std::max(ImGui::GetContentRegionAvail().x - kStationRowInset, 40.0f);
        const int count = static_cast<int>(near.size() + stations.size());
        clipped_rows(count, kRowHeight, [&](int i) {
            const auto k = static_cast<size_t>(i);
            if (k < near.size()) box_memory_row(app, near[k], width, pending);
            else box_eibi_row(app, stations[k - near.size()], i, width, pending);
        });
    }
    // Called even when begin_fitted_area returned false, so EndChild always pairs with BeginChild.
    end_fitted_area(app, app.stations.station_list_height);
    pending.run(app);
}

void bands_panel(AppState& app) {
    frame_limiter(app, skip_sleep_for(PacedCaller::Right, app));
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    FrameStyle style;
    style.margin = ImVec2(12, 12);
    style.rounding = 8;
    style.stroke_width = 1.5f;
    style.stroke = theme.noninteractive.outline.u32();
    style.fill = theme.panel_fill.u32();
    FramedBox box(style);

    // The selected tab lives in app.stations and survives across frames.
    int& tab = app.stations.right_panel_tab;
    const std::string bands = bands_tab_caption(app) + "###tab_bands";
    const std::string mem = std::string(app.trv("tab_mem")) + "###tab_mem";
    const std::string eibi = std::string(app.trv("tab_eibi")) + "###tab_eibi";
    // The "###" parts keep each tab's ID stable while its translated or starred caption changes.
    const char* captions[3] = {bands.c_str(), mem.c_str(), eibi.c_str()};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        // Passing true hides the "###" suffix from the measured width, so each entry is as wide as
        // its visible caption.
        const ImVec2 size(ImGui::CalcTextSize(captions[i], nullptr, true).x, 0);
        if (list_entry(captions[i], tab == i, theme, 0, size)) tab = i;
    }
    gap_below_last_item(6);
    ImGui::Separator();
    gap_below_last_item(6);

    // One scroll area per tab, each keeping its own position: a tab scrolled
    // down does not open the next one half-way.
    static constexpr std::array<const char*, 3> kTabAreas{"##tab_bands_content", "##tab_mem_content",
                                                          "##tab_eibi_content"};
    // A tab outside 1 and 2 falls back to bands, both for the area's ID and in the switch. The
    // three areas share one measured height, so a newly opened tab starts at the previous tab's
    // height and fits a frame later.
    if (begin_fitted_area(kTabAreas[tab == 1 || tab == 2 ? static_cast<size_t>(tab) : 0], app.stations.tab_content_height,
                          kTabAreaMax)) {
        switch (tab) {
            case 1: memories_tab(app); break;
            case 2: eibi_tab(app); break;
            default: bands_tab(app); break;
        }
    }
    end_fitted_area(app, app.stations.tab_content_height);
    // The station box is drawn below the tab area in every tab.
    station_box(app);
}

}  // namespace velmora
