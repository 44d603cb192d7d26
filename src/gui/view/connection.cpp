/*
 * Draws the one-row connection bar. It holds a menu toggle, the program version, a lamp and status
 * text from link_status, then connect or disconnect, the panic key and the power key. All items
 * share a 22-point row height and are chained left to right with same_line. The widths of the
 * trailing buttons are summed first so the status text can be cut in the middle to fit what is
 * left. Clicks are handed to the press_* control functions, and the bar keeps no state of its own
 * beyond AppState.
 */
#include "gui/view/connection.hpp"

#include <cfloat>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include <imgui.h>

#include "gui/app/raised_button.hpp"
#include "gui/app/version.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/audio_control.hpp"
#include "gui/control/keyer_control.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/host/fonts.hpp"
#include "gui/view/desktop.hpp"
#include "util/text.hpp"

namespace velmora {

namespace {

constexpr float kRowHeight = 22;
constexpr float kMenuToggleWidth = 130;
constexpr float kPowerWidth = 85;
constexpr float kSeparatorWidth = 6;
constexpr float kLampSize = 14;
constexpr float kTextSize = 11;
constexpr float kButtonTextPadding = 8;  // each side of a connect/disconnect text
const ImVec2 kPanicSize{90, 22};

// Fixed colours, the same in every theme.
constexpr ImU32 kLampGreen = kFixedColors.lamp_on.u32();
constexpr ImU32 kLampGreenHalo = kFixedColors.lamp_on_halo.u32();
constexpr ImU32 kLampRed = kFixedColors.lamp_alarm.u32();
constexpr ImU32 kLampRedHalo = kFixedColors.lamp_alarm_halo.u32();
constexpr ImU32 kLampOutline = kFixedColors.lamp_rim.u32();
constexpr ImU32 kPanicFill = kFixedColors.panic_fill.u32();
constexpr ImU32 kPanicHovered = kFixedColors.panic_hovered.u32();
constexpr ImU32 kPanicPressed = kFixedColors.panic_pressed.u32();
constexpr ImU32 kPanicOutline = kFixedColors.panic_outline.u32();
constexpr ImU32 kPanicText = kFixedColors.panic_text.u32();

// Middle-elided text that fits `width` at the bar's text size, so that a long
// device path (/dev/serial/by-id/...) never pushes the buttons out of the bar.
std::string fit_text(const std::string& text, float width) {
    ImFont* font = font_at(kTextSize);
    auto measure = [&](const std::string& s) { return font->CalcTextSizeA(kTextSize, FLT_MAX, 0, s.c_str()).x; };
    // Text that already fits is returned unchanged without a search.
    if (measure(text) <= width) return text;
    // Cut on UTF-8 boundaries only.
    auto is_start = [&](size_t i) { return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80; };
    // Starts from an even split and drops one byte per pass from the larger side. For
    // "abcdefghij", the first pass tries "abcd…fghij", then "abcd…ghij", and so on. Each cut is
    // moved to a character boundary before measuring.
    size_t keep_left = text.size() / 2;
    size_t keep_right = text.size() - keep_left;
    while (keep_left + keep_right > 0) {
        if (keep_left >= keep_right && keep_left > 0) --keep_left;
        else if (keep_right > 0) --keep_right;
        size_t left = keep_left;
        while (left > 0 && !is_start(left)) --left;
        size_t right = text.size() - keep_right;
        while (right < text.size() && !is_start(right)) ++right;
        std::string candidate = text.substr(0, left) + "…" + text.substr(right);
        if (measure(candidate) <= width) return candidate;
    }
    // Reached only when not even one byte from each side fits.
    return "…";
}

void vertical_separator() {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x + kSeparatorWidth * 0.5f;
    // The line is inset 2 points from the top and bottom of the row, centred in its 6-point slot.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, p.y + 2), ImVec2(x, p.y + kRowHeight - 2),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    ImGui::Dummy(ImVec2(kSeparatorWidth, kRowHeight));
}

void same_line() { ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x); }

void text_in_row(const char* text, ImU32 color) {
    ImFont* font = font_at(kTextSize);
    const ImVec2 size = font->CalcTextSizeA(kTextSize, FLT_MAX, 0, text);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, kTextSize, ImVec2(p.x, p.y + (kRowHeight - size.y) * 0.5f), color, text);
    // Text drawn on the draw list does not move the cursor, so a dummy of the text's width
    // reserves its place in the row.
    ImGui::Dummy(ImVec2(size.x, kRowHeight));
}

void status_lamp(bool green) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 centre(p.x + kLampSize * 0.5f, p.y + kRowHeight * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A 6.5-radius halo behind a 4-radius core with a rim, green or red together.
    draw->AddCircleFilled(centre, 6.5f, green ? kLampGreenHalo : kLampRedHalo);
    draw->AddCircleFilled(centre, 4.0f, green ? kLampGreen : kLampRed);
    draw->AddCircle(centre, 4.0f, kLampOutline, 0, 1.0f);
    ImGui::Dummy(ImVec2(kLampSize, kRowHeight));
}

// The red key of the layout rescue, drawn by hand.
bool panic_button(const std::string& label) {
    // The invisible button supplies hit-testing and the hover or press state; everything visible
    // is drawn by hand on top of it.
    const bool clicked = ImGui::InvisibleButton("##panic", kPanicSize);
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(a, b, pressed ? kPanicPressed : hovered ? kPanicHovered : kPanicFill, 4.0f);
    draw->AddRect(a, b, kPanicOutline, 4.0f, 0, 1.0f);
    ImFont* font = font_at(kTextSize);
    const ImVec2 size = font->CalcTextSizeA(kTextSize, FLT_MAX, 0, label.c_str());
    draw->AddText(font, kTextSize, ImVec2((a.x + b.x - size.x) * 0.5f, (a.y + b.y - size.y) * 0.5f), kPanicText,
                  label.c_str());
    return clicked;
}

float text_button_width(const std::string& text) {
    return font_at(kTextSize)->CalcTextSizeA(kTextSize, FLT_MAX, 0, text.c_str()).x + 2 * kButtonTextPadding;
}

}  // namespace

// ---------------------------------------------------------------- the bar

LinkStatusView link_status(const AppState& app) {
    const TextRoles& roles = theme_colors(app.desktop.theme).text;
    // Three states. Offline uses the label colour. Connected but with the radio not answering uses
    // caution. Only connected with the radio alive lights the lamp green and names the model, port
    // and speed.
    if (!app.link.connected)
        return {joined({"OFFLINE (", app.trv("status_disconnected"), " ", app.config.port_name, ")"}), roles.label.u32(),
                false};
    if (!app.link.radio_alive)
        return {joined({"ONLINE (", app.config.port_name, " ", app.trv("status_connected"), " - Radio OFF)"}),
                roles.caution.u32(), false};
    const std::string baud = std::to_string(app.config.baud_rate);
    return {joined({"ONLINE (", model_info(app.config.selected_radio).display_name, " : ", app.config.port_name, " @ ",
                    baud, " bauds)"}),
            roles.ok.u32(), true};
}

void connection_bar(AppState& app, WindowHost&) {
    ImGui::PushID("connection_bar");

    // 1. The menu toggle.
    std::string menu_label(app.trv("menu_file"));
    menu_label += "###menu_toggle";
    // Shown pressed while the menu window is visible. A click flips that flag, and its stored
    // placement is forgotten when it becomes hidden.
    if (raised_button(menu_label.c_str(), app.shown(WindowId::Menu), kMenuToggleWidth, kRowHeight, theme_colors(app.desktop.theme))) {
        bool& menu = shown_flag(app, WindowId::Menu);
        menu = !menu;
        forget_placement_when_hidden(app, WindowId::Menu);
    }
    same_line();
    vertical_separator();

    // 2-3. Version.
    same_line();
    const std::string version = joined({"v", program_version});
    text_in_row(version.c_str(), ImGui::GetColorU32(ImGuiCol_Text));
    same_line();
    vertical_separator();

    // 4-5. Lamp and status.
    const LinkStatusView status = link_status(app);
    same_line();
    status_lamp(status.lamp_green);

    const std::string main_label = joined({" ", app.trv(app.link.connected ? "btn_disconnect" : "btn_connect"), " "});
    const std::string panic_label = joined({"! ", app.trv("btn_panic"), " !"});
    const bool power_off_shown = app.link.connected && app.link.radio_alive;
    const std::string power_label(app.trv(power_off_shown ? "lbl_power_off" : "lbl_power_on"));

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The four items after the status text (link button, separator, panic, power) each follow one
    // item-spacing gap, hence four spacings.
    const float buttons_width = text_button_width(main_label) + kSeparatorWidth + kPanicSize.x + kPowerWidth +
                                4 * spacing;
    same_line();
    const float room = ImGui::GetContentRegionAvail().x - buttons_width;
    // With a 500-point region and 300 points of buttons the text gets 200. The 40-point floor
    // keeps some text visible, so a very narrow bar overflows instead.
    const std::string shown_status = fit_text(status.text, std::max(room, 40.0f));
    text_in_row(shown_status.c_str(), status.color);
    // When the text was shortened, hovering shows it in full.
    if (shown_status != status.text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", status.text.c_str());

    // 6. Buttons.
    same_line();
    // The ### ID stays the same as the label switches between connect and disconnect.
    const std::string main_id = main_label + "###link";
    if (raised_button(main_id.c_str(), false, text_button_width(main_label), kRowHeight, theme_colors(app.desktop.theme))) {
        if (app.link.connected) press_disconnect(app);
        else press_connect(app);
    }
    same_line();
    vertical_separator();
    same_line();
    if (panic_button(panic_label)) press_panic(app);
    same_line();
    const std::string power_id = power_label + "###power";
    // The same flag chooses the highlight and the action, so the key always does what its label
    // says.
    if (raised_button(power_id.c_str(), power_off_shown, kPowerWidth, kRowHeight, theme_colors(app.desktop.theme))) {
        if (power_off_shown) press_power_off(app);
        else press_power_on(app);
    }

    ImGui::PopID();
}

}  // namespace velmora
