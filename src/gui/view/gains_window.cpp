#include "gui/view/gains_window.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/radio_control.hpp"

namespace velmora {

namespace {

constexpr ImU32 kBlue = kFixedColors.gain_level.u32();
constexpr ImU32 kRed = kFixedColors.transmit_level.u32();
constexpr float kTrackHeight = 14;
constexpr float kHandleHalfWidth = 4;
constexpr float kHandleOverhang = 2;  // how far the handle may stand past the track's ends

// The track: pressing or dragging anywhere on it sets the value under the
// pointer. Returns true in the frame the value changes.
bool level_track(const char* id, uint8_t& value, ImU32 color) {
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(id, ImVec2(width, kTrackHeight));
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    bool changed = false;
    if (active) {
        const uint8_t v = level_at(ImGui::GetIO().MousePos.x, p.x, width);
        changed = v != value;
        value = v;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + width, p.y + kTrackHeight);
    dl->AddRectFilled(p, q, kFixedColors.track_face.u32(), 3);
    dl->AddRect(p, q, kFixedColors.track_edge.u32(), 3, 0, 1);
    const float x = p.x + value / 255.0f * width;
    if (value > 0) {
        dl->AddRectFilled(p, ImVec2(x, q.y), color, 3);
        dl->AddRectFilled(p, ImVec2(x, p.y + 4), kFixedColors.track_tick.u32(), 1);
    }
    const SliderHandle handle = slider_handle(value, p.x, width);
    const ImVec2 h0(handle.left, p.y - 2);
    const ImVec2 h1(handle.right, q.y + 2);
    dl->AddRectFilled(h0, h1, kFixedColors.track_handle.u32(), 2);
    dl->AddRect(h0, h1, kFixedColors.track_handle_edge.u32(), 2, 0, 1);
    dl->AddLine(ImVec2(handle.grip, h0.y), ImVec2(handle.grip, h1.y), kFixedColors.track_handle_grip.u32(), 1.5f);
    if (hovered || active) dl->AddRect(p, q, kFixedColors.track_focus.u32(), 3, 0, 1);
    return changed;
}

void slider_row(AppState& app, const LevelSlider& slider) {
    uint8_t& value = app.radio.*slider.field;
    const float width = ImGui::GetContentRegionAvail().x;
    const float x = ImGui::GetCursorPosX();
    const float y = ImGui::GetCursorPosY();
    text_sized(11, theme_colors(app.desktop.theme).text.label.u32(), app.trv(slider.label_key));
    const std::string percent = std::to_string(level_percent(value)) + " %";
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPos(ImVec2(x + std::max(0.0f, width - text_width(11, percent)), y));
    // The fill keeps the slider's colour; its text is lightened where the
    // deep blue and red would not read on a dark panel.
    text_sized(11, window_text(slider.color, app.desktop.theme), percent);
    gap_below_last_item(2);

    if (!level_track(slider.label_key, value, slider.color)) return;
    note_local_change(app);
    // Levels go out while connected even before the radio answers: the
    // radio takes them whenever it listens, and the state push repeats them.
    send_to_radio(app, RadioCommand::with_value(slider.command, value), SendGuard::Connected);
    save_all_settings(app);
}

}  // namespace

const std::array<LevelSlider, 11> kLevelSliders{{
    {"slider_af_gain", &RadioState::af_gain, CommandKind::SetAfGain, kBlue},
    {"slider_rf_gain", &RadioState::rf_gain, CommandKind::SetRfGain, kBlue},
    {"slider_squelch", &RadioState::squelch, CommandKind::SetSquelch, kBlue},
    {"slider_nb", &RadioState::noise_blanker_level, CommandKind::SetNoiseBlankerLevel, kBlue},
    {"slider_nr", &RadioState::noise_reduction_level, CommandKind::SetNoiseReductionLevel, kBlue},
    {"slider_microphone", &RadioState::mic_gain, CommandKind::SetMicGain, kBlue},
    {"slider_compressor", &RadioState::comp_level, CommandKind::SetCompLevel, kBlue},
    {"slider_monitor", &RadioState::monitor_level, CommandKind::SetMonitorLevel, kBlue},
    {"slider_rf_power", &RadioState::rf_power, CommandKind::SetRfPower, kRed},
    {"slider_usb_rx_volume", &RadioState::usb_rx_level, CommandKind::SetUsbRxLevel, kBlue},
    {"slider_usb_tx_modulation", &RadioState::usb_tx_level, CommandKind::SetUsbTxLevel, kRed},
}};

int level_percent(uint8_t value) { return static_cast<int>(std::lround(value / 255.0 * 100.0)); }

uint8_t level_at(float pointer_x, float left, float width) {
    if (!(width > 0)) return 0;
    const float f = std::clamp((pointer_x - left) / width, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::clamp(std::lround(f * 255.0f), 0L, 255L));
}

SliderHandle slider_handle(uint8_t value, float left, float width) {
    const float x = left + value / 255.0f * width;
    // Centred on the value, but never more than 2 points past either end of
    // the track: at 0 and 255 the handle sits 2 points outside it.
    const float centre = std::max(left + kHandleHalfWidth - kHandleOverhang,
                                  std::min(x, left + width - kHandleHalfWidth + kHandleOverhang));
    return {centre - kHandleHalfWidth, centre + kHandleHalfWidth, centre};
}

void gains_window(AppState& app) {
    for (size_t i = 0; i < kLevelSliders.size(); ++i) {
        if (i > 0) gap_below_last_item(8);
        slider_row(app, kLevelSliders[i]);
    }
    gap_below_last_item(12);
    if (stock_button(app.tr("btn_close"), theme_colors(app.desktop.theme), ImVec2(ImGui::GetContentRegionAvail().x, 0)))
        app.desktop.show[idx(WindowId::Gains)] = false;
}

}  // namespace velmora
