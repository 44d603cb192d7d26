// The configuration window driven through its real widgets: the baud rate
// that follows the model, saving once per change, typed ports, the renderer
// row that lives in the table only, the pickers, and the inert content while
// connected. The sound server stays out: the device listing is a table and
// the bridges are disabled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "gui/view/config_window.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;
using ::testing::HasSubstr;
using ::testing::Not;

struct ConfigWindow : ::testing::Test {
    velmora::testing::TempDir dir;
    AppState app;
    OperatingHarness ui{ImVec2(533, 1000)};
    OperatingHarness::Content content = [this] { config_window(app); };

    ConfigWindow() {
        app.data_dir = dir.path();
        init_database(app.database_path());
        app.desktop.show[idx(WindowId::Config)] = true;
        ui.frame(content);
    }

    SettingsMap saved() { return load_settings(app.database_path()); }

    std::optional<std::string> saved(const std::string& key) {
        const SettingsMap s = saved();
        const auto it = s.find(key);
        if (it == s.end()) return std::nullopt;
        return it->second;
    }

    // The combo box's list drawn in the last frame, or null.
    ImGuiWindow* open_list() {
        ImGui::SetCurrentContext(ui.context());
        ImGuiWindow* w = ImGui::FindWindowByName("##Combo_00");
        return w != nullptr && w->Active ? w : nullptr;
    }

    // The centre of the entry `label` in the open list: keyboard navigation
    // records the rectangle of its target, as OperatingHarness::rect_of does
    // for the window itself.
    std::optional<ImVec2> entry_centre(const std::string& label) {
        ImGuiWindow* list = open_list();
        if (list == nullptr) return std::nullopt;
        ImGuiContext& g = *ui.context();
        const ImGuiID id = ImHashStr(label.c_str(), 0, list->ID);
        std::optional<ImVec2> centre;
        for (int attempt = 0; attempt < 2 && !centre; ++attempt) {
            g.NavWindow = list;
            g.NavId = id;
            g.NavLayer = ImGuiNavLayer_Main;
            ui.frame(content);
            if (g.NavId == id && g.NavIdIsAlive)
                centre = ImGui::WindowRectRelToAbs(list, list->NavRectRel[ImGuiNavLayer_Main]).GetCenter();
        }
        g.NavId = 0;
        return centre;
    }

    // Opens the combo box `combo` and clicks its entry `label`; false when
    // either cannot be reached.
    bool choose(const char* combo, const std::string& label) {
        if (!ui.click(ui.id_of({combo}), content)) return false;
        const auto centre = entry_centre(label);
        if (!centre) return false;
        ui.click_at(*centre, content);
        ui.move_away();
        ui.frame(content);  // the list, closed by the click, is no longer drawn
        return open_list() == nullptr;
    }

    // The texts one frame shows, in drawing order (ImGui's text log).
    std::string shown_text() {
        std::string text;
        ui.frame([&] {
            ImGui::LogToBuffer();
            config_window(app);
            text = ui.context()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    }

    // The text shown between two others, e.g. a combo box between its label
    // and the next widget.
    std::string shown_between(const std::string& before, const std::string& after) {
        const std::string text = shown_text();
        const size_t a = text.find(before);
        const size_t b = a == std::string::npos ? a : text.find(after, a + before.size());
        if (b == std::string::npos) return "<not shown>";
        return text.substr(a + before.size(), b - a - before.size());
    }

    // Clicks into the field and types `text` at its end.
    bool type_into(const char* field, const std::string& text) {
        if (!ui.click(ui.id_of({field}), content)) return false;
        ui.type(text);
        ui.frame(content);
        ui.move_away();
        ui.frame(content);
        return true;
    }
};

TEST_F(ConfigWindow, TheBaudRateFollowsTheModel) {
    app.config.baud_rate = 9600;
    ASSERT_TRUE(choose("##radio_model", "Icom IC-7100"));
    EXPECT_EQ(app.config.selected_radio, RadioModel::Ic7100);
    EXPECT_EQ(app.config.baud_rate, 19200u);
    EXPECT_EQ(saved("selected_radio"), "IC-7100");
    EXPECT_EQ(saved("baud_rate"), "19200");

    ASSERT_TRUE(choose("##radio_model", "Icom IC-7300"));
    EXPECT_EQ(app.config.baud_rate, 115200u);
    EXPECT_EQ(saved("selected_radio"), "IC-7300");
    EXPECT_EQ(saved("baud_rate"), "115200");

    // The rate can still be set by hand afterwards.
    ASSERT_TRUE(choose("##baud_rate", "4800"));
    EXPECT_EQ(saved("baud_rate"), "4800");
}

TEST_F(ConfigWindow, ChoosingTheSameModelAgainSavesNothing) {
    app.config.selected_radio = RadioModel::Ic7300;
    app.config.baud_rate = 9600;
    ASSERT_TRUE(choose("##radio_model", "Icom IC-7300"));
    EXPECT_EQ(app.config.baud_rate, 9600u);
    ui.frames(3, content);
    EXPECT_TRUE(saved().empty());
}

TEST_F(ConfigWindow, ATypedPortIsSavedAndUsed) {
    app.config.port_name.clear();
    ASSERT_TRUE(type_into("##manual_port", "/tmp/velmora-radio"));
    EXPECT_EQ(app.config.port_name, "/tmp/velmora-radio");
    EXPECT_EQ(saved("port_name"), "/tmp/velmora-radio");
    // The closed port list shows it, though no enumeration found it.
    EXPECT_THAT(shown_between("lbl_serial_port", "btn_refresh"), HasSubstr("/tmp/velmora-radio"));
}

TEST_F(ConfigWindow, DetectedPortsAreOfferedWithTheDeviceTheyName) {
    app.config.detected_ports = {{"/dev/serial/by-id/usb-Icom_IC-7300-if00-port0", "/dev/ttyUSB0"}, {"/dev/ttyS0", ""}};
    ASSERT_TRUE(choose("##serial_port", "/dev/serial/by-id/usb-Icom_IC-7300-if00-port0 (/dev/ttyUSB0)"));
    EXPECT_EQ(app.config.port_name, "/dev/serial/by-id/usb-Icom_IC-7300-if00-port0");
    EXPECT_EQ(saved("port_name"), "/dev/serial/by-id/usb-Icom_IC-7300-if00-port0");

    ASSERT_TRUE(choose("##virtual_port", "/dev/ttyS0"));
    EXPECT_EQ(saved("proxy_port_name"), "/dev/ttyS0");
    ASSERT_TRUE(choose("##virtual_port", "lbl_disabled"));
    EXPECT_EQ(app.config.proxy_port_name, "");
    EXPECT_EQ(saved("proxy_port_name"), "");
}

// The renderer belongs to the next start: the row writes its own key and
// nothing else, and shows what the table holds.
TEST_F(ConfigWindow, TheRendererRowWritesOnlyItsKeyAndReadsTheTableBack) {
    EXPECT_THAT(shown_between("lbl_graphics_renderer", "lbl_restart_required"), HasSubstr("lbl_opengl_classic"));
    ASSERT_TRUE(choose("##renderer", "lbl_directx_modern"));
    EXPECT_EQ(saved(), (SettingsMap{{"graphics_renderer", "Modern"}}));
    EXPECT_THAT(shown_between("lbl_graphics_renderer", "lbl_restart_required"), HasSubstr("lbl_directx_modern"));

    // Classic is offered as the change now, which it is only if the row read
    // "Modern" back from the table.
    ASSERT_TRUE(choose("##renderer", "lbl_opengl_classic"));
    EXPECT_EQ(saved(), (SettingsMap{{"graphics_renderer", "Classic"}}));

    // Written behind the window's back, the value shows at the next frame.
    ASSERT_TRUE(save_settings({{"graphics_renderer", "Modern"}}, app.database_path()).is_ok());
    ASSERT_TRUE(choose("##renderer", "lbl_opengl_classic"));
    EXPECT_EQ(saved("graphics_renderer"), "Classic");
}

TEST_F(ConfigWindow, TheMonitoringBoxSavesAtOnce) {
    ASSERT_TRUE(ui.click(ui.id_of({"chk_enable_rx_monitoring"}), content));
    EXPECT_TRUE(app.audio.rx_monitor);
    EXPECT_EQ(saved("rx_audio_monitor"), "1");
    ASSERT_TRUE(ui.click(ui.id_of({"chk_enable_rx_monitoring"}), content));
    EXPECT_FALSE(app.audio.rx_monitor);
    EXPECT_EQ(saved("rx_audio_monitor"), "0");
}

TEST_F(ConfigWindow, PickersListTheDevicesAndStoreTheChoice) {
    int listings = 0;
    app.audio.list_devices = [&listings] {
        ++listings;
        AudioDeviceListing l;
        l.inputs = {AudioDeviceInfo("Built-in Mic"), AudioDeviceInfo("USB Audio CODEC"), AudioDeviceInfo("USB Audio CODEC")};
        l.outputs = {AudioDeviceInfo("Speakers")};
        l.default_input = AudioDeviceInfo("Built-in Mic");
        l.default_output = AudioDeviceInfo("Speakers");
        return l;
    };
    app.audio.mic_device = "Headset";

    // The next frame fills the lists and the empty settings, and saves;
    // with the lists full, later frames list nothing again.
    ui.frames(3, content);
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(app.audio.labels.input_device_labels,
              (std::vector<std::string>{"Built-in Mic", "USB Audio CODEC [1]", "USB Audio CODEC [2]"}));
    EXPECT_EQ(app.audio.input_device, "USB Audio CODEC");  // the radio's codec, not the default
    EXPECT_EQ(app.audio.mic_device, "Headset");  // a stored choice is never overwritten
    // No codec among the outputs: the radio's side takes the default, and the
    // speakers, which must not be the radio's side, find nothing else.
    EXPECT_EQ(saved("audio_output_device"), "Speakers");
    EXPECT_EQ(app.audio.monitor_device, "");

    ASSERT_TRUE(choose("##audio_input_device", "USB Audio CODEC [2]"));
    EXPECT_EQ(app.audio.input_device, "USB Audio CODEC [2]");
    EXPECT_EQ(saved("audio_input_device"), "USB Audio CODEC [2]");
    ASSERT_TRUE(choose("##audio_mic_device", "lbl_system_default"));
    EXPECT_EQ(saved("audio_mic_device"), "Par défaut");

    ASSERT_TRUE(ui.click(ui.id_of({"btn_refresh_soundcards###refresh_sound_cards"}), content));
    EXPECT_EQ(listings, 2);
}

// The transmit source set to the radio's codec: the window says under the
// picker that it is refused, and says nothing once the PC's microphone is back.
TEST_F(ConfigWindow, TheRadiosOwnAudioAsTransmitSourceIsRefusedWithALine) {
    app.audio.list_devices = [] {
        AudioDeviceListing l;
        l.inputs = {AudioDeviceInfo("Built-in Mic"), AudioDeviceInfo("USB Audio CODEC")};
        l.outputs = {AudioDeviceInfo("USB Audio CODEC"), AudioDeviceInfo("Speakers")};
        l.default_input = AudioDeviceInfo("USB Audio CODEC");
        l.default_output = AudioDeviceInfo("USB Audio CODEC");
        return l;
    };
    ui.frames(2, content);
    EXPECT_EQ(app.audio.mic_device, "Built-in Mic");
    EXPECT_EQ(app.audio.monitor_device, "Speakers");
    EXPECT_THAT(shown_text(), Not(HasSubstr("status_tx_source_is_radio")));

    ASSERT_TRUE(choose("##audio_mic_device", "USB Audio CODEC"));
    EXPECT_THAT(shown_between("lbl_tx_audio_source", "lbl_tx_audio_output"), HasSubstr("status_tx_source_is_radio"));
    ASSERT_TRUE(choose("##audio_mic_device", "lbl_system_default"));  // the default input is the codec too
    EXPECT_THAT(shown_text(), HasSubstr("status_tx_source_is_radio"));
    ASSERT_TRUE(choose("##audio_mic_device", "Built-in Mic"));
    EXPECT_THAT(shown_text(), Not(HasSubstr("status_tx_source_is_radio")));
}

// While connected nothing reacts: no list opens, no text is taken, the box
// stays, nothing is saved.
TEST_F(ConfigWindow, ConnectedTheControlsAreInert) {
    EXPECT_THAT(shown_text(), Not(HasSubstr("lbl_disconnect_to_edit")));
    app.link.connected = true;
    app.config.port_name = "/dev/ttyUSB0";
    // First of all: below the content it sat out of sight.
    const std::string shown = shown_text();
    EXPECT_THAT(shown, HasSubstr("lbl_disconnect_to_edit"));
    EXPECT_LT(shown.find("lbl_disconnect_to_edit"), shown.find("lbl_radio_model"));
    ASSERT_TRUE(ui.click(ui.id_of({"##radio_model"}), content));
    EXPECT_EQ(open_list(), nullptr);
    ASSERT_TRUE(type_into("##manual_port", "X"));
    EXPECT_EQ(app.config.port_name, "/dev/ttyUSB0");
    ASSERT_TRUE(ui.click(ui.id_of({"chk_enable_rx_monitoring"}), content));
    EXPECT_FALSE(app.audio.rx_monitor);
    ASSERT_TRUE(ui.click(ui.id_of({"##renderer"}), content));
    EXPECT_EQ(open_list(), nullptr);
    EXPECT_TRUE(saved().empty());

    // Disconnected again, the same clicks work.
    app.link.connected = false;
    ASSERT_TRUE(ui.click(ui.id_of({"chk_enable_rx_monitoring"}), content));
    EXPECT_TRUE(app.audio.rx_monitor);
}


// The network server's row: settings taken when the field is left (the
// server restarts once per edit, not per key), the warning off loopback,
// and the state of the server.
TEST_F(ConfigWindow, TheNetworkServerRow) {
    const auto enter_into = [&](const char* field, const std::string& text) {
        if (!ui.click(ui.id_of({field}), content)) return false;
        ui.type(text);
        ui.frame(content);
        return true;
    };
    ASSERT_TRUE(enter_into("##rigctl_port", "1"));
    EXPECT_EQ(app.rigctl.settings.port, 4532) << "still typing";
    ui.tap(ImGuiKey_Enter, content);
    EXPECT_EQ(app.rigctl.settings.port, 45321);
    EXPECT_EQ(saved("rigctl_port"), "45321");
    ASSERT_TRUE(enter_into("##rigctl_port", "x"));  // not a port
    ui.tap(ImGuiKey_Enter, content);
    EXPECT_EQ(app.rigctl.settings.port, 45321);
    EXPECT_THAT(shown_text(), HasSubstr("45321"));
    EXPECT_THAT(shown_text(), Not(HasSubstr("lbl_rigctl_exposed")));

    ASSERT_TRUE(enter_into("##rigctl_address", "0"));
    ui.tap(ImGuiKey_Enter, content);
    EXPECT_EQ(app.rigctl.settings.address, "127.0.0.10");
    EXPECT_EQ(saved("rigctl_address"), "127.0.0.10");
    EXPECT_THAT(shown_text(), Not(HasSubstr("lbl_rigctl_exposed")));
    app.rigctl.settings.address = "0.0.0.0";
    EXPECT_THAT(shown_text(), HasSubstr("lbl_rigctl_exposed"));

    app.rigctl.error = "Serveur rigctl : impossible d'écouter sur 0.0.0.0:45321 : Address already in use";
    EXPECT_THAT(shown_text(), HasSubstr("lbl_rigctl_bind_failed"));
    EXPECT_THAT(shown_text(), HasSubstr("Address already in use"));

    ASSERT_TRUE(ui.click(ui.id_of({"##rigctl_enabled"}), content));
    EXPECT_FALSE(app.rigctl.settings.enabled);
    EXPECT_EQ(saved("rigctl_enabled"), "0");
    EXPECT_THAT(shown_text(), HasSubstr("lbl_rigctl_stopped"));
    EXPECT_THAT(shown_text(), Not(HasSubstr("lbl_rigctl_bind_failed")));
}
}  // namespace
}  // namespace velmora
