/*
 * Draws the keyer window each frame with Dear ImGui, reading app.keyer and the theme directly.
 * keyer_window splits the width into a slot list column and a configuration column. Operator
 * actions go through the keyer control functions: slot selection, device choice, routing rescan,
 * loop start and stop, upload and measure. Slot edits are made on a copy, which is written back
 * and saved once per frame, and only when it differs from the slot. The exported helpers compute
 * the slot line layout, the phase line and the colours the window uses.
 */
#include "gui/keyer/keyer_window.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include "audio/sound_cards.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/keyer_control.hpp"
#include "platform/ui.hpp"

namespace velmora {

namespace {

// Sizes in points. The slot column is clamped between its minimum and maximum width, and the
// config column is never given less than kConfigMinWidth.
constexpr float kSlotsMinWidth = 170;
constexpr float kSlotsMaxWidth = 340;
constexpr float kConfigMinWidth = 340;
constexpr float kSlotsShare = 0.3f;
constexpr float kLoopButtonWidth = 160;
constexpr float kLoopButtonHeight = 32;
constexpr float kDeviceComboWidth = 160;

// A text colour of the theme, by its role.
struct ThemedColor {
    // A pointer to a member of TextRoles, so each constant names a role and the actual colour is
    // looked up in the current theme at draw time; switching themes needs no new constants.
    Rgba TextRoles::*role;
    ImU32 in(Theme theme) const { return (theme_colors(theme).text.*role).u32(); }
};
constexpr ThemedColor kHeading{&TextRoles::keyer_heading};
constexpr ThemedColor kSlotRunning{&TextRoles::running};
constexpr ThemedColor kSlotOther{&TextRoles::slot};
constexpr ThemedColor kConfigTitle{&TextRoles::heading};
constexpr ThemedColor kRoutingFound{&TextRoles::running};
constexpr ThemedColor kRoutingOther{&TextRoles::route_missing};
constexpr ThemedColor kTransmitting{&TextRoles::transmitting};
constexpr ThemedColor kReceiving{&TextRoles::receiving};
constexpr ThemedColor kStopped{&TextRoles::stopped};
constexpr ThemedColor kErrorOrange{&TextRoles::playback_error};

// Push and pop bracket the one line, so the colour reaches no later widget.
void colored_text(ImU32 color, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// Reads the hover state of the item submitted just before the call.
void tooltip_on_hover(const AppState& app, const char* key) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.tr(key));
}

// A button that is shown greyed, with the reason as its tooltip, while the
// loop runs (or its dialog is open): a modal dialog or a whole-file read
// would hold the frames that end a transmission.
bool offered_button(const AppState& app, const char* label, bool available, const char* tooltip) {
    // BeginDisabled greys the button and blocks its input. The returned click is also masked by
    // available below.
    ImGui::BeginDisabled(!available);
    const bool clicked = stock_button(label, theme_colors(app.desktop.theme));
    ImGui::EndDisabled();
    // AllowWhenDisabled keeps the tooltip on a greyed button. The busy text shows only when the
    // button is unavailable while the loop runs; in every other case the button's own tooltip
    // shows.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", app.tr(available || !app.keyer.running ? tooltip : "tooltip_keyer_busy"));
    return clicked && available;
}

// Appends an ImGui id suffix, so the visible text can change with the language while the widget id
// stays fixed.
std::string with_id(std::string_view text, const char* id) {
    std::string label(text);
    label += id;
    return label;
}

// ---------------------------------------------------------------- left column

void slot_list(AppState& app) {
    colored_text(kHeading.in(app.desktop.theme), app.trv("lbl_keyer_memories"));
    gap_below_last_item(4);
    // Bordered child. NavFlattened lets keyboard navigation cross into the list as if it were part
    // of the parent.
    ImGui::BeginChild(kKeyerSlotList, ImVec2(0, 0), true, ImGuiWindowFlags_NavFlattened);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < kKeyerSlotCount; ++i) {
        // Every slot's selectable has the same label, so the pushed index is what makes each one a
        // distinct widget.
        ImGui::PushID(static_cast<int>(i));
        // The selectable has no visible text. Its number and label are drawn over it afterwards,
        // so that the number can be right-aligned.
        if (ImGui::Selectable(kKeyerSlotLine, app.keyer.selected == i)) select_keyer_slot(app, i);
        // The texts over the selectable: the number placed by its width, as
        // a space is narrower than a digit.
        const KeyerSlotLine line = keyer_slot_line(i);
        const ImVec2 at = ImGui::GetItemRectMin();
        // Taken after the click is handled, so a slot selected this frame is drawn at once in the
        // selected colour.
        const ImU32 color = keyer_slot_color(app, i);
        draw->AddText(ImVec2(at.x + line.number_x, at.y), color, line.number.c_str());
        const std::string& label = app.keyer.slots[i].label;
        draw->AddText(ImVec2(at.x + line.label_x, at.y), color, label.c_str(), label.c_str() + label.size());
        ImGui::PopID();
    }
    ImGui::EndChild();
}

// ---------------------------------------------------------------- slot editor

bool differs(const KeyerSlot& a, const KeyerSlot& b) {
    // Compares all five fields the editor exposes, so only a real change leads to a settings save.
    return a.label != b.label || a.audio_path != b.audio_path || a.tx_duration != b.tx_duration ||
           a.rx_interval != b.rx_interval || a.data_mode != b.data_mode;
}

// Starts a row, writes the label in column 0 at the height of a framed field, and leaves the
// cursor in column 1 for the field.
void grid_label(const AppState& app, const char* key) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(app.tr(key));
    ImGui::TableSetColumnIndex(1);
}

// The editor works on a copy of the slot; the copy goes back to the slot,
// and to the settings, once at the end of a frame in which it changed. The
// two buttons act after that, on the slot as edited.
void slot_editor(AppState& app) {
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    // An out-of-range selected index falls back to slot 0 for the slot being edited.
    KeyerSlot& slot = app.keyer.slots[app.keyer.selected < kKeyerSlotCount ? app.keyer.selected : 0];
    KeyerSlot edit = slot;

    char number[8];
    // The title suffix is the 1-based number, e.g. selected 6 gives " #7".
    std::snprintf(number, sizeof number, " #%zu", app.keyer.selected + 1);
    colored_text(kConfigTitle.in(app.desktop.theme), std::string(app.trv("title_keyer_config_slot")) + number);
    gap_below_last_item(6);

    bool upload = false;
    bool measure = false;
    // The label column keeps its natural width and the field column stretches over the rest.
    if (ImGui::BeginTable("##slot_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##labels", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##fields", ImGuiTableColumnFlags_WidthStretch);
        {
            InteractiveText text_color(theme);
            grid_label(app, "lbl_name");
            ImGui::SetNextItemWidth(-FLT_MIN);
            ImGui::InputText("##label", &edit.label);

            grid_label(app, "lbl_mp3_file");
            const std::string upload_label = with_id(app.trv("btn_upload"), "##upload");
            const std::string measure_label = with_id(app.trv("btn_calculate"), "##calculate");
            const ImGuiStyle& style = ImGui::GetStyle();
            // Room for the two buttons: their text widths with the ## part hidden (CalcTextSize's
            // hide flag), two frame paddings per button, and the spacing of the two SameLine
            // calls. The path field takes what is left, but never less than 60.
            const float buttons = ImGui::CalcTextSize(upload_label.c_str(), nullptr, true).x +
                                  ImGui::CalcTextSize(measure_label.c_str(), nullptr, true).x +
                                  4 * style.FramePadding.x + 2 * style.ItemSpacing.x;
            ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - buttons));
            ImGui::InputText("##audio_path", &edit.audio_path);
            tooltip_on_hover(app, "tooltip_mp3_path");
            ImGui::SameLine();
            // offered_button returns true only for a click on an available button. The click is
            // only recorded here and acted on at the end of the function.
            upload = offered_button(app, upload_label.c_str(), keyer_upload_available(app), "tooltip_upload");
            ImGui::SameLine();
            measure = offered_button(app, measure_label.c_str(), keyer_measure_available(app), "tooltip_calculate");

            grid_label(app, "lbl_tx_duration");
            ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - 90));
            // AlwaysClamp keeps typed values within the limits too, not only dragged ones.
            ImGui::SliderFloat(with_id(app.trv("lbl_seconds"), "##tx_duration").c_str(), &edit.tx_duration,
                               kTxDurationMin, kTxDurationMax, "%.1f", ImGuiSliderFlags_AlwaysClamp);

            grid_label(app, "lbl_rx_interval");
            ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - 90));
            ImGui::SliderFloat(with_id(app.trv("lbl_seconds"), "##rx_interval").c_str(), &edit.rx_interval,
                               kRxIntervalMin, kRxIntervalMax, "%.1f", ImGuiSliderFlags_AlwaysClamp);
        }
        ImGui::EndTable();
    }
    {
        InteractiveText text_color(theme);
        ImGui::Checkbox(with_id(app.trv("chk_mandatory_data_mode"), "##data_mode").c_str(), &edit.data_mode);
    }

    // Written back and saved only on change, so an idle frame writes no settings.
    if (differs(edit, slot)) {
        slot = std::move(edit);
        save_all_settings(app);
    }
    // Runs after the write-back, so an upload or measure clicked in the same frame as a path edit
    // acts on the edited slot.
    if (upload) upload_audio_file(app);
    if (measure) calculate_duration(app);
}

// ---------------------------------------------------------------- device and routing

void sound_card_row(AppState& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(app.tr("lbl_target_soundcard"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kDeviceComboWidth);
    // choose_keyer_device runs every frame with this copy. Per its contract, only a new value is
    // resolved again and saved.
    std::string choice = app.keyer.chosen_device;
    {
        InteractiveText text_color(theme_colors(app.desktop.theme));
        if (ImGui::BeginCombo(kKeyerDeviceCombo, choice.c_str())) {
            // The devices present now: nothing is kept between frames.
            const AudioDeviceListing listing = app.audio.list_devices ? app.audio.list_devices() : AudioDeviceListing{};
            // The automatic entry always heads the list, before the device labels.
            std::vector<std::string> entries{std::string(kAutomaticSelection)};
            for (std::string& label : device_picker_labels(listing.outputs)) entries.push_back(std::move(label));
            for (const std::string& entry : entries)
                if (ImGui::Selectable(entry.c_str(), entry == choice)) choice = entry;
            ImGui::EndCombo();
        }
    }
    choose_keyer_device(app, choice);
    ImGui::SameLine();
    // Resolves the routing again against the devices present now.
    if (stock_button(kKeyerRescanButton, theme_colors(app.desktop.theme))) refresh_keyer_routing(app);
    tooltip_on_hover(app, "tooltip_rescan");
}

void routing_row(const AppState& app) {
    ImGui::TextUnformatted(app.tr("lbl_routing_status"));
    ImGui::SameLine();
    // keyer_routing_color derives the colour from the status text itself.
    colored_text(keyer_routing_color(app.keyer.routing_status, app.desktop.theme), app.keyer.routing_status);
}

// ---------------------------------------------------------------- right column

void config_column(AppState& app) {
    slot_editor(app);
    gap_below_last_item(10);
    ImGui::Separator();
    gap_below_last_item(6);

    sound_card_row(app);
    gap_below_last_item(4);
    routing_row(app);
    gap_below_last_item(4);
    ImGui::Separator();
    gap_below_last_item(10);

    const bool running = app.keyer.running;
    // The ### id makes the start and stop labels one widget, so the button keeps its identity when
    // its text changes.
    const std::string button = with_id(app.trv(running ? "btn_stop_loop" : "btn_start_loop"), kKeyerLoopButton);
    // Acts on the state read before drawing: stop when running, start otherwise.
    if (raised_button(button.c_str(), running, kLoopButtonWidth, kLoopButtonHeight, theme_colors(app.desktop.theme))) {
        if (running) stop_keyer_loop(app);
        else start_keyer_loop(app);
    }
    gap_below_last_item(10);

    // Given the current time, so the countdown in the text is recomputed every frame.
    const KeyerPhaseLine phase = keyer_phase_line(app, KeyerClock::now());
    colored_text(phase.color, phase.text);

    // Shown only while an error message is held. It wraps at the column's content edge.
    if (app.keyer.error) {
        gap_below_last_item(4);
        ImGui::PushTextWrapPos(0);
        // The designed orange; in Light its darker equivalent, which reads.
        colored_text(kErrorOrange.in(app.desktop.theme), *app.keyer.error);
        ImGui::PopTextWrapPos();
    }
}

}  // namespace

// Index 0 is shown as "1.". With 20 slots, "7." is shifted right by the width of "20." minus that
// of "7.". The label starts one space width after that column.
KeyerSlotLine keyer_slot_line(size_t index) {
    KeyerSlotLine line;
    char number[8];
    std::snprintf(number, sizeof number, "%zu.", index + 1);
    line.number = number;
    // Right-aligned on the widest number any slot has.
    std::snprintf(number, sizeof number, "%zu.", kKeyerSlotCount);
    const float column = ImGui::CalcTextSize(number).x;
    line.number_x = column - ImGui::CalcTextSize(line.number.c_str()).x;
    line.label_x = column + ImGui::CalcTextSize(" ").x;
    return line;
}

// A stopped loop takes precedence over the phase. Transmit and Receive append the countdown from
// remaining_time_text, Prepare has its own text, and the last two cases use the default text
// colour.
KeyerPhaseLine keyer_phase_line(const AppState& app, KeyerClock::time_point now) {
    const Theme theme = app.desktop.theme;
    if (!app.keyer.running) return {std::string(app.trv("status_loop_stopped")), kStopped.in(theme)};
    const std::string_view suffix = app.trv("lbl_secs_remaining");
    switch (app.keyer.phase.phase) {
        case KeyerPhase::Transmit:
            return {std::string(app.trv("status_tx_in_progress")) + remaining_time_text(app.keyer.phase, now, suffix),
                    kTransmitting.in(theme)};
        case KeyerPhase::Receive:
            return {std::string(app.trv("status_rx_in_progress")) + remaining_time_text(app.keyer.phase, now, suffix),
                    kReceiving.in(theme)};
        case KeyerPhase::Prepare:
            return {std::string(app.trv("status_preparing_message")), ImGui::GetColorU32(ImGuiCol_Text)};
        // Idle leaves the switch for the final return, which also covers any phase value not
        // listed.
        case KeyerPhase::Idle: break;
    }
    return {std::string(app.trv("status_starting_beacon")), ImGui::GetColorU32(ImGuiCol_Text)};
}

ImU32 keyer_routing_color(const std::string& status, Theme theme) {
    // A case-sensitive substring search for either fixed marker of the radio's codec. Any other
    // status, including an empty one, is drawn in the other colour.
    const bool found = status.find("Icom") != std::string::npos || status.find("CODEC") != std::string::npos;
    return (found ? kRoutingFound : kRoutingOther).in(theme);
}

// Unselected lines use the slot colour. The selected one uses the running colour while the loop
// runs and the theme's selection text otherwise, then passes through readable_on.
ImU32 keyer_slot_color(const AppState& app, size_t index) {
    const Theme theme = app.desktop.theme;
    if (index != app.keyer.selected) return kSlotOther.in(theme);
    const ImU32 designed = app.keyer.running ? kSlotRunning.in(theme) : theme_colors(theme).selection_text.u32();
    // The selected line lies on the selection fill, which in the Dark theme
    // is the very green of a running slot: that text would vanish. Where the
    // designed colour does not read on the fill, its darker or lighter shade
    // does.
    return readable_on(rgba_of(designed), theme_colors(theme).selection_fill).u32();
}

void keyer_window(AppState& app) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Example with spacing 8: at 1000 points wide, min(300, 652) is 300, which lies within
    // 170..340. At 400 wide, min(120, 52) is 52, raised to 170.
    const float available = ImGui::GetContentRegionAvail().x;
    // The list takes less than a third; the editor's rows need the rest.
    const float left = std::clamp(std::min(available * kSlotsShare, available - kConfigMinWidth - spacing), kSlotsMinWidth,
                                  kSlotsMaxWidth);

    ImGui::BeginChild(kKeyerSlotsColumn, ImVec2(left, 0), false, ImGuiWindowFlags_NavFlattened);
    slot_list(app);
    ImGui::EndChild();
    ImGui::SameLine();
    // The rest of the row, but never less than kConfigMinWidth, so in a narrow window this column
    // may be wider than the space left.
    ImGui::BeginChild(kKeyerConfigColumn, ImVec2(std::max(kConfigMinWidth, ImGui::GetContentRegionAvail().x), 0), false,
                      ImGuiWindowFlags_NavFlattened);
    config_column(app);
    ImGui::EndChild();
}

}  // namespace velmora
