/*
 * Draws the configuration window as a column of labelled rows. Most rows snapshot their setting,
 * let a combo or field change the record in app, and call save_all_settings only when the value
 * differs afterwards. The link, profile, language, renderer, sound-card and virtual-port rows sit
 * inside one disabled block while the link is connected; the rigctl section comes after it and
 * stays live. Sound-card pickers come from a table of member pointers, and changing one also
 * restarts the audio path it feeds. The renderer choice bypasses the record: it is read from and
 * written to the settings database directly.
 */
#include "gui/view/config_window.hpp"

#include <algorithm>
#include <chrono>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

#include "database/settings.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/audio_control.hpp"
#include "gui/host/fonts.hpp"
#include "rigctl/rig_server.hpp"
#include "util/text.hpp"

namespace velmora {

namespace {

constexpr float kLabelWidth = 150;
constexpr float kComboWidth = 150;
constexpr float kProfileComboWidth = 180;
constexpr float kRendererComboWidth = 220;

// Port names can be long (stable names run past 60 characters); a field
// of this size takes any real one.
constexpr size_t kPortFieldSize = 512;

// One row of a framed group: the label, then the control at a fixed x.
void row_label(const char* label) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kLabelWidth);
}

// A framed group of rows across the window; the frame grows with its rows.
struct Group {
    // The frame spans the width available when the Group is built, and takes in the rows drawn
    // while the object is in scope. Leaving that scope adds a 6-point gap below.
    FramedBox box{group_frame_style(ImVec2(8, 6)), ImGui::GetContentRegionAvail().x};
    ~Group() { gap_below_last_item(6); }
};

const ThemeColors& theme_of(const AppState& app) { return theme_colors(app.desktop.theme); }

// A one-line field editing `text` in place; true on every edit.
bool text_field(const AppState& app, const char* id, std::string& text) {
    InteractiveText interactive(theme_of(app));
    std::array<char, kPortFieldSize> buffer{};
    // The text is copied afresh each frame, so the field always shows the current string. A longer
    // string is shown cut to 511 bytes, and only an edit writes that cut text back.
    const size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    ImGui::SetNextItemWidth(kComboWidth);
    if (!ImGui::InputText(id, buffer.data(), buffer.size())) return false;
    // Reads up to the buffer's first NUL, replacing the whole string on every keystroke; callers
    // therefore save on each edit.
    text = buffer.data();
    return true;
}

// A note in small grey italics, wrapped to the window.
void note(const AppState& app, std::string_view text) {
    ImFont* italic = font_of_size(10, FontKind::Italic);
    // With no italic font at that size the note keeps the current font, and the pop is skipped to
    // stay balanced.
    if (italic != nullptr) ImGui::PushFont(italic);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colors(app.desktop.theme).text.muted.u32());
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (italic != nullptr) ImGui::PopFont();
}

// A section heading: the text drawn twice a pixel apart, for weight.
void heading(const AppState& app, std::string_view text) {
    const ImU32 color = theme_colors(app.desktop.theme).text.heading.u32();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    // The second copy goes straight to the draw list one pixel to the right, so it thickens the
    // strokes without taking layout room.
    ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + 1, p.y), color, text.data(), text.data() + text.size());
}

// ---------------------------------------------------------------- rows

void model_row(AppState& app) {
    Group group;
    row_label(app.tr("lbl_radio_model"));
    ImGui::SetNextItemWidth(kComboWidth);
    // Snapshot before the combo, so a pick of the model already selected counts as no change.
    const RadioModel before = app.config.selected_radio;
    InteractiveText interactive(theme_of(app));
    if (ImGui::BeginCombo("##radio_model", std::string(model_info(before).display_name).c_str())) {
        for (const ModelInfo& m : kModels) {
            const std::string name(m.display_name);
            if (list_entry(name.c_str(), m.model == before, theme_of(app))) app.config.selected_radio = m.model;
        }
        ImGui::EndCombo();
    }
    if (app.config.selected_radio == before) return;
    // A new model resets the speed to that model's default before saving, replacing any speed
    // chosen by hand.
    app.config.baud_rate = default_baud_rate(app.config.selected_radio);
    save_all_settings(app);
}

// The detected ports as entries of a combo box that sets `value`; true when
// `value` changed.
bool port_entries(const AppState& app, std::string& value) {
    bool changed = false;
    for (const platform::SerialPortChoice& port : app.config.detected_ports) {
        const std::string label = port_choice_label(port);
        // Clicking the port already in use is ignored, so it does not report a change or trigger a
        // save.
        if (list_entry(label.c_str(), port.name == value, theme_of(app)) && port.name != value) {
            value = port.name;
            changed = true;
        }
    }
    return changed;
}

void port_rows(AppState& app) {
    {
        Group group;
        row_label(app.tr("lbl_serial_port"));
        ImGui::SetNextItemWidth(kComboWidth);
        bool changed = false;
        InteractiveText interactive(theme_of(app));
        if (ImGui::BeginCombo("##serial_port", app.config.port_name.c_str())) {
            // With no detected ports a greyed placeholder fills the list; it can never be picked.
            if (app.config.detected_ports.empty())
                list_entry(app.tr("status_no_ports"), false, theme_of(app), ImGuiSelectableFlags_Disabled);
            changed = port_entries(app, app.config.port_name);
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        // The list only: the port in use stays until the operator picks another.
        if (stock_button((std::string(app.trv("btn_refresh")) + "###refresh_ports").c_str(), theme_of(app)))
            app.config.detected_ports = platform::list_serial_port_choices();
        // Saved after the combo has closed, once per actual change.
        if (changed) save_all_settings(app);
    }
    {
        Group group;
        row_label(app.tr("lbl_manual_port"));
        // The manual field edits the same port_name the combo sets, so a typed name and a picked
        // one replace each other.
        if (text_field(app, "##manual_port", app.config.port_name)) save_all_settings(app);
    }
}

void baud_row(AppState& app) {
    Group group;
    row_label(app.tr("lbl_baud_rate"));
    ImGui::SetNextItemWidth(kComboWidth);
    const uint32_t before = app.config.baud_rate;
    InteractiveText interactive(theme_of(app));
    // The current speed is shown as a number even when it is not one of kBaudRates.
    if (ImGui::BeginCombo("##baud_rate", std::to_string(before).c_str())) {
        for (const uint32_t rate : kBaudRates) {
            if (list_entry(std::to_string(rate).c_str(), rate == before, theme_of(app))) app.config.baud_rate = rate;
        }
        ImGui::EndCombo();
    }
    if (app.config.baud_rate != before) save_all_settings(app);
}

void profile_row(AppState& app) {
    Group group;
    row_label(app.tr("lbl_perf_profile"));
    ImGui::SetNextItemWidth(kProfileComboWidth);
    const PerformanceProfile before = app.desktop.performance_profile;
    // Any profile other than Dynamic is shown as Standard.
    const char* shown = app.tr(before == PerformanceProfile::Dynamic ? "lbl_profile_dynamic" : "lbl_profile_standard");
    InteractiveText interactive(theme_of(app));
    if (ImGui::BeginCombo("##perf_profile", shown)) {
        if (list_entry(app.tr("lbl_profile_standard"), before == PerformanceProfile::Standard, theme_of(app)))
            app.desktop.performance_profile = PerformanceProfile::Standard;
        if (list_entry(app.tr("lbl_profile_dynamic"), before == PerformanceProfile::Dynamic, theme_of(app)))
            app.desktop.performance_profile = PerformanceProfile::Dynamic;
        ImGui::EndCombo();
    }
    if (app.desktop.performance_profile != before) save_all_settings(app);
}

void language_row(AppState& app) {
    Group group;
    row_label(app.tr("lbl_select_language"));
    ImGui::SetNextItemWidth(kComboWidth);
    const std::string before = app.translator.active_language;
    InteractiveText interactive(theme_of(app));
    // An unknown language code is shown under the first choice's name; see language_display_name.
    if (ImGui::BeginCombo("##language", language_display_name(before))) {
        for (const LanguageChoice& l : kLanguageChoices) {
            if (list_entry(l.name, before == l.code, theme_of(app))) app.translator.active_language = l.code;
        }
        ImGui::EndCombo();
    }
    if (app.translator.active_language != before) save_all_settings(app);
}

// The renderer is read back from the table in every frame: it belongs to the
// next start, not to this record.
void renderer_row(AppState& app) {
    Group group;
    row_label(app.tr("lbl_graphics_renderer"));
    ImGui::SetNextItemWidth(kRendererComboWidth);
    // Loaded from the database on every frame, so the combo shows what a click has just stored.
    const SettingsMap stored = load_settings(app.database_path());
    const auto it = stored.find(kRendererKey);
    // A missing key or any value other than kModernRenderer counts as classic.
    const bool modern = it != stored.end() && it->second == kModernRenderer;
    InteractiveText interactive(theme_of(app));
    if (ImGui::BeginCombo("##renderer", app.tr(modern ? "lbl_directx_modern" : "lbl_opengl_classic"))) {
        // Writes only when the pick differs from the stored choice. The save result is dropped,
        // and the combo shows whatever the table holds on the next frame.
        if (list_entry(app.tr("lbl_opengl_classic"), !modern, theme_of(app)) && modern)
            (void)save_renderer_choice(kClassicRenderer, app.database_path());
        if (list_entry(app.tr("lbl_directx_modern"), modern, theme_of(app)) && !modern)
            (void)save_renderer_choice(kModernRenderer, app.database_path());
        ImGui::EndCombo();
    }
}

// ---------------------------------------------------------------- sound cards

struct DevicePicker {
    // The member pointers pick which AudioState string the picker edits and which label list it
    // offers. restart is called after a saved change. refused and refused_key are left null for
    // pickers without a refusal check.
    const char* title_key;
    const char* id;
    std::string AudioState::*setting;
    std::vector<std::string> SoundCardLabels::*labels;
    void (*restart)(AppState&);
    // Whether the stored choice is refused, with the line then shown under it.
    bool (*refused)(const AppState&) = nullptr;
    const char* refused_key = nullptr;
};

// Both RX pickers restart the RX monitor and both TX pickers restart the TX bridge. Only the TX
// source has a refusal check.
const std::array<DevicePicker, 4> kDevicePickers{{
    {"lbl_rx_audio_input", "##audio_input_device", &AudioState::input_device, &SoundCardLabels::input_device_labels,
     &restart_rx_monitor_after_device_change},
    {"lbl_rx_audio_output", "##audio_monitor_device", &AudioState::monitor_device,
     &SoundCardLabels::output_device_labels, &restart_rx_monitor_after_device_change},
    {"lbl_tx_audio_source", "##audio_mic_device", &AudioState::mic_device, &SoundCardLabels::input_device_labels,
     &restart_tx_bridge_after_device_change, &transmit_source_refused, "status_tx_source_is_radio"},
    {"lbl_tx_audio_output", "##audio_output_device", &AudioState::output_device,
     &SoundCardLabels::output_device_labels, &restart_tx_bridge_after_device_change},
}};

void device_picker(AppState& app, const DevicePicker& picker) {
    // A reference into app.audio, so a pick writes the setting directly and the later comparison
    // with before detects it.
    std::string& value = app.audio.*picker.setting;
    text_sized(11, theme_colors(app.desktop.theme).text.muted.u32(), app.trv(picker.title_key));
    // Clamped to at least one point so a very narrow window never gets a zero or negative width.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - 8));
    const std::string before = value;
    // An empty value and kSystemDefaultDevice both show as the system default, but only the exact
    // constant marks that entry selected. Picking it turns an empty value into the constant, which
    // counts as a change and is saved.
    const bool system_default = value.empty() || value == kSystemDefaultDevice;
    const char* shown = system_default ? app.tr("lbl_system_default") : value.c_str();
    InteractiveText interactive(theme_of(app));
    if (ImGui::BeginCombo(picker.id, shown)) {
        if (list_entry(app.tr("lbl_system_default"), value == kSystemDefaultDevice, theme_of(app)))
            value = std::string(kSystemDefaultDevice);
        for (const std::string& label : app.audio.labels.*picker.labels) {
            if (list_entry(label.c_str(), value == label, theme_of(app))) value = label;
        }
        ImGui::EndCombo();
    }
    // The warning depends only on the current state, so it stays shown until the choice is no
    // longer refused, whether or not anything changed this frame.
    if (picker.refused && picker.refused(app)) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colors(app.desktop.theme).warning_text.u32());
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(app.tr(picker.refused_key));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    if (value == before) return;
    // Saved first, then the matching audio path is restarted.
    save_all_settings(app);
    picker.restart(app);
}

void sound_card_rows(AppState& app) {
    heading(app, app.trv("lbl_soundcards_routing_matrix"));
    bool monitoring = app.audio.rx_monitor;
    // The checkbox edits a local copy; set_rx_monitoring is called only on a real change, so the
    // flag changes through that call rather than directly.
    if (ImGui::Checkbox(app.tr("chk_enable_rx_monitoring"), &monitoring) && monitoring != app.audio.rx_monitor)
        set_rx_monitoring(app, monitoring);
    for (const DevicePicker& picker : kDevicePickers) device_picker(app, picker);
    // The ### suffix keeps the button's ID fixed whatever the translated text, which also holds
    // for the other buttons built this way.
    if (stock_button((std::string(app.trv("btn_refresh_soundcards")) + "###refresh_sound_cards").c_str(), theme_of(app)))
        refresh_app_sound_cards(app);
}

// ---------------------------------------------------------------- virtual port

void virtual_port_rows(AppState& app) {
    heading(app, app.trv("lbl_virtual_cat_bridge"));
    row_label(app.tr("lbl_virtual_com_port"));
    ImGui::SetNextItemWidth(kComboWidth);
    std::string& proxy = app.config.proxy_port_name;
    bool changed = false;
    {
        InteractiveText interactive(theme_of(app));
        // An empty proxy name means the virtual port is disabled.
        if (ImGui::BeginCombo("##virtual_port", proxy.empty() ? app.tr("lbl_disabled") : proxy.c_str())) {
            // Clearing counts as a change only when a proxy was set.
            if (list_entry(app.tr("lbl_disabled"), proxy.empty(), theme_of(app)) && !proxy.empty()) {
                proxy.clear();
                changed = true;
            }
            // port_entries is called before the or, so the port list is always drawn even when the
            // disabled entry already set changed.
            changed = port_entries(app, proxy) || changed;
            ImGui::EndCombo();
        }
    }
    if (changed) save_all_settings(app);

    row_label(app.tr("lbl_manual_virtual_port"));
    // Edits the same proxy string the combo sets; an emptied field disables the bridge just as the
    // disabled entry does.
    if (text_field(app, "##manual_virtual_port", proxy)) save_all_settings(app);
    note(app, app.trv("lbl_com0com_example"));
}

// ---------------------------------------------------------------- network server

// A field for one of the server's settings: `commit` takes the text when
// the operator leaves the field and says whether it was accepted.
template <class Commit>
void endpoint_field(const AppState& app, const char* id, std::string& field, bool& editing, const std::string& current,
                    Commit commit) {
    // While the operator is not typing, the field mirrors the stored setting. While typing, the
    // draft in `field` persists across frames untouched.
    if (!editing) field = current;
    text_field(app, id, field);
    editing = ImGui::IsItemActive();
    // Commit runs when focus leaves after an edit. The resync that follows shows the accepted
    // value, or snaps a rejected draft back to the stored one.
    if (ImGui::IsItemDeactivatedAfterEdit()) commit(field);
    if (!editing) field = current;
}

void rigctl_rows(AppState& app) {
    RigctlState& r = app.rigctl;
    RigctlEndpoint& s = r.settings;
    heading(app, app.trv("lbl_rigctl_server"));
    row_label(app.tr("lbl_rigctl_enabled"));
    if (ImGui::Checkbox("##rigctl_enabled", &s.enabled)) save_all_settings(app);
    row_label(app.tr("lbl_rigctl_unkey"));
    if (ImGui::Checkbox("##rigctl_unkey", &r.unkey_on_leave)) save_all_settings(app);

    row_label(app.tr("lbl_rigctl_address"));
    endpoint_field(app, "##rigctl_address", r.address_field, r.address_editing, s.address, [&](const std::string& text) {
        const std::string address(trim_whitespace(text));
        // Whitespace is trimmed; an empty or unchanged address is ignored, so the stored one
        // stays.
        if (address.empty() || address == s.address) return;
        s.address = address;
        save_all_settings(app);
    });
    row_label(app.tr("lbl_rigctl_port"));
    endpoint_field(app, "##rigctl_port", r.port_field, r.port_editing, std::to_string(s.port), [&](const std::string& text) {
        const auto port = parse_setting_uint<uint16_t>(trim_whitespace(text));
        // Unparsable text, zero or the same port leaves the setting alone. For example, " 4532 "
        // trims and parses to 4532 and is saved, while "0" snaps back.
        if (!port || *port == 0 || *port == s.port) return;
        s.port = *port;
        save_all_settings(app);
    });

    // Shown for any non-loopback address, whether or not the server is enabled.
    if (!is_loopback_address(s.address)) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colors(app.desktop.theme).text.attention.u32());
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(app.tr("lbl_rigctl_exposed"));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    // A bind error outranks the listening line, so a failed start is reported even if a server
    // object exists.
    if (s.enabled && !r.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colors(app.desktop.theme).text.attention.u32());
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(app.tr("lbl_rigctl_bind_failed"));
        ImGui::TextUnformatted(r.error.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else if (s.enabled && r.server) {
        // The address and port come from the running server, not from the settings being edited,
        // so the line shows what is actually bound.
        const std::string status = std::string(app.trv("lbl_rigctl_listening")) + " " + r.server->options().address +
                                   ":" + std::to_string(r.server->port()) + " - " +
                                   std::string(app.trv("lbl_rigctl_clients")) + " " +
                                   std::to_string(r.server->client_count());
        ImGui::TextUnformatted(status.c_str());
        // Clients come and go without a frame of their own.
        app.redraw->request_in(std::chrono::seconds(1));
    } else {
        ImGui::TextUnformatted(app.tr("lbl_rigctl_stopped"));
    }
    note(app, app.trv("lbl_rigctl_hint"));
}

}  // namespace

uint32_t default_baud_rate(RadioModel model) { return model_info(model).default_baud_rate; }

const char* language_display_name(std::string_view code) {
    for (const LanguageChoice& l : kLanguageChoices)
        if (code == l.code) return l.name;
    return kLanguageChoices.front().name;
}

// For example, name COM3 with no device gives "COM3", and a stable name with device /dev/ttyUSB0
// gives "name (/dev/ttyUSB0)".
std::string port_choice_label(const platform::SerialPortChoice& port) {
    if (port.device.empty()) return port.name;
    return port.name + " (" + port.device + ")";
}

void config_window(AppState& app) {
    // Lists sound cards lazily; while both lists stay empty the refresh is retried on every frame.
    if (app.audio.labels.input_device_labels.empty() && app.audio.labels.output_device_labels.empty())
        refresh_app_sound_cards(app);

    const bool connected = app.link.connected;
    // At the top: below the content it sat out of sight in any window of
    // ordinary height, and the operator saw only controls that did nothing.
    if (connected) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colors(app.desktop.theme).text.attention.u32());
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(app.tr("lbl_disconnect_to_edit"));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 10));
    }
    // Every row below stays drawn but inert while connected, as the note above says. EndDisabled
    // closes the block before the rigctl rows.
    ImGui::BeginDisabled(connected);
    model_row(app);
    port_rows(app);
    baud_row(app);
    profile_row(app);
    language_row(app);
    renderer_row(app);
    note(app, app.trv("lbl_restart_required"));
    ImGui::Separator();
    sound_card_rows(app);
    ImGui::Separator();
    virtual_port_rows(app);
    ImGui::EndDisabled();
    ImGui::Separator();
    rigctl_rows(app);  // serves whether or not a radio is connected
}

}  // namespace velmora
