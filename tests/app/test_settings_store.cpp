// The key table: defaults, reading rules and their order, the snapshot, and
// full saves through memories.db.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "database/db_test_support.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/windows.hpp"
#include "platform/platform.hpp"

namespace velmora {
namespace {

using testing::RawDb;
using testing::TempDir;

// Fallback port passed to apply_settings. The empty-table test shows that it becomes port_name
// when that key is absent.
constexpr const char* kPort = "/dev/ttyTEST0";

// Applies the map to a default-constructed record. Tests compare results against defaults, which
// relies on apply_settings setting every field.
AppState applied(const SettingsMap& map) {
    AppState app;
    apply_settings(app, map, kPort);
    return app;
}

// Returns "<absent>" for a missing key, so a missing entry cannot be mistaken for a stored empty
// value.
std::string value_of(const SettingsPairs& pairs, const std::string& key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return "<absent>";
}

// The key table written out from its description, independently of the code.
std::vector<std::string> expected_keys() {
    // 45 single keys come first, so the geometry keys start at index 45.
    std::vector<std::string> keys = {
        "selected_radio", "selected_theme", "performance_profile", "active_language", "port_name", "baud_rate",
        "audio_input_device", "audio_output_device", "audio_monitor_device", "audio_mic_device", "rx_audio_monitor",
        "frequency", "mode", "filter", "is_data_mode", "vfo_step", "af_gain", "rf_gain", "squelch", "mic_gain",
        "rf_power", "comp_level", "monitor_level", "preamp", "attenuator", "agc", "tuner", "noise_blanker",
        "noise_reduction", "noise_blanker_level", "noise_reduction_level", "scope_show_window", "scope_enabled",
        "scope_span", "scope_waterfall_offset", "scope_waterfall_gain", "scope_waterfall_palette",
        "scope_waterfall_width", "scope_waterfall_height", "show_vfo_window", "show_mid_window", "show_right_window",
        "show_keyer_window", "show_clock_window", "show_menu_window"};
    const char* windows[] = {"vfo", "mid", "right", "scope", "keyer", "clock", "menu", "mem", "config", "wiki", "csv"};
    // For the 11 windows, all 22 width and height keys come before all 22 x and y keys; the keys
    // are not interleaved per window.
    for (const char* w : windows) {
        keys.push_back(std::string(w) + "_window_width");
        keys.push_back(std::string(w) + "_window_height");
    }
    for (const char* w : windows) {
        keys.push_back(std::string(w) + "_window_x");
        keys.push_back(std::string(w) + "_window_y");
    }
    // Thirteen VFO and level keys, bringing the count to 45 + 44 + 13 = 102. The keyer keys
    // therefore start at index 102.
    for (const char* k : {"tx_lock", "usb_rx_level", "usb_tx_level", "active_vfo", "split_active", "frequency_a",
                          "frequency_b", "mode_a", "mode_b", "filter_a", "filter_b", "is_data_mode_a", "is_data_mode_b"})
        keys.push_back(k);
    // Keys are grouped by slot: slot 0's five keys, then slot 1's, and so on. The 100 keyer keys
    // occupy indices 102 to 201, and 8 trailing keys make 210.
    for (int i = 0; i < 20; ++i)
        for (const char* prefix : {"keyer_label_", "keyer_duration_", "keyer_interval_", "keyer_datamode_", "keyer_mp3path_"})
            keys.push_back(prefix + std::to_string(i));
    keys.push_back("keyer_chosen_device");
    keys.push_back("proxy_port_name");
    keys.push_back("eibi_base_url");
    keys.push_back("web_search_host");
    keys.push_back("rigctl_enabled");
    keys.push_back("rigctl_address");
    keys.push_back("rigctl_port");
    keys.push_back("rigctl_unkey_on_leave");
    return keys;
}

TEST(SettingsStoreTest, SnapshotHasThe210KeysInTableOrder) {
    const AppState app;
    const SettingsPairs pairs = settings_snapshot(app);
    std::vector<std::string> keys;
    for (const auto& p : pairs) keys.push_back(p.first);
    EXPECT_EQ(keys.size(), 210u);
    EXPECT_EQ(keys, expected_keys());
    // A set the same size as the list proves that no key appears twice.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(value_of(pairs, "keyer_mp3path_19"), "");
    EXPECT_EQ(keys[102], "keyer_label_0");
    EXPECT_EQ(keys[201], "keyer_mp3path_19");
}

// With no stored keys, every field takes its default, and the port comes from the argument passed
// to apply_settings.
TEST(SettingsStoreTest, EmptyTableGivesEveryDefault) {
    const AppState app = applied({});
    EXPECT_EQ(app.config.selected_radio, RadioModel::Ic7300);
    EXPECT_EQ(app.config.baud_rate, 115200u);
    EXPECT_EQ(app.config.port_name, kPort);
    EXPECT_EQ(app.desktop.theme, Theme::Dark);
    EXPECT_EQ(app.desktop.performance_profile, PerformanceProfile::Standard);
    EXPECT_EQ(app.radio.vfo.a.frequency, 14074000u);
    EXPECT_EQ(app.radio.vfo.b.frequency, 14074000u);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14074000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Usb);
    EXPECT_EQ(app.radio.vfo.a.mode, Mode::Usb);
    EXPECT_EQ(app.radio.vfo.b.mode, Mode::Usb);
    EXPECT_EQ(app.radio.vfo.selected().filter, 1);
    EXPECT_EQ(app.radio.vfo.b.filter, 1);
    EXPECT_FALSE(app.radio.vfo.selected().data);
    EXPECT_EQ(app.radio.vfo.active, Vfo::A);
    EXPECT_EQ(app.radio.tuning_step, 10u);
    EXPECT_EQ(app.radio.af_gain, 60);
    EXPECT_EQ(app.radio.rf_gain, 255);
    EXPECT_EQ(app.radio.squelch, 0);
    EXPECT_EQ(app.radio.mic_gain, 128);
    EXPECT_EQ(app.radio.rf_power, 255);
    EXPECT_EQ(app.radio.agc, 2);
    EXPECT_EQ(app.radio.usb_tx_level, 128);
    EXPECT_TRUE(app.shown(WindowId::Vfo));
    EXPECT_TRUE(app.shown(WindowId::Mid));
    EXPECT_TRUE(app.shown(WindowId::Right));
    for (WindowId w : {WindowId::Keyer, WindowId::Clock, WindowId::Menu, WindowId::Scope}) EXPECT_FALSE(app.shown(w));
    EXPECT_FALSE(app.scope.streaming);
    EXPECT_EQ(app.scope.span, 50000u);
    EXPECT_EQ(app.scope.waterfall_width, 475u);
    EXPECT_EQ(app.scope.waterfall_height, 100u);
    EXPECT_EQ(app.scope.waterfall_offset, 25.0f);
    EXPECT_EQ(app.scope.waterfall_gain, 1.0f);
    // Each window's geometry equals the default geometry that floating_window lists for it.
    for (WindowId w : kGeometryOrder) {
        const WindowGeometry& g = app.desktop.geometry[idx(w)];
        const WindowGeometry& d = floating_window(w).default_geometry;
        const char* name = floating_window(w).geometry_name;
        EXPECT_EQ(g.width, d.width) << name;
        EXPECT_EQ(g.height, d.height) << name;
        EXPECT_EQ(g.x, d.x) << name;
        EXPECT_EQ(g.y, d.y) << name;
    }
    EXPECT_EQ(app.desktop.geometry[idx(WindowId::Scope)].y, 550.0f);
    EXPECT_EQ(app.keyer.slots[0].label, "Slot M\u00E9moire #1");
    EXPECT_EQ(app.keyer.slots[19].label, "Slot M\u00E9moire #20");
    EXPECT_EQ(app.keyer.slots[7].tx_duration, 5.0f);
    EXPECT_EQ(app.keyer.slots[7].rx_interval, 10.0f);
    EXPECT_TRUE(app.keyer.slots[7].data_mode);
    EXPECT_EQ(app.keyer.slots[7].audio_path, "");
    EXPECT_EQ(app.keyer.chosen_device, "S\u00E9lection automatique");
    EXPECT_EQ(app.config.proxy_port_name, "");
    EXPECT_EQ(app.stations.eibi_base_url, "http://www.eibispace.de");
    EXPECT_EQ(app.stations.web_search_host, "www.google.com");
    EXPECT_TRUE(app.rigctl.settings.enabled);
    EXPECT_EQ(app.rigctl.settings.address, "127.0.0.1");
    EXPECT_EQ(app.rigctl.settings.port, 4532);
    EXPECT_TRUE(app.rigctl.unkey_on_leave);

    // The record's own initial values agree with the key table's defaults.
    AppState fresh;
    // Set to kPort because applied() filled port_name from that argument. The snapshots then show
    // whether the record's own initial values and the key table's defaults agree.
    fresh.config.port_name = kPort;
    EXPECT_EQ(settings_snapshot(app), settings_snapshot(fresh));
}

// Reading overwrites every field, including ones the record held before.
TEST(SettingsStoreTest, MissingKeysResetFieldsToTheirDefaults) {
    AppState app;
    app.radio.af_gain = 3;
    app.desktop.show[idx(WindowId::Clock)] = true;
    app.keyer.slots[4].label = "old";
    app.desktop.geometry[idx(WindowId::Csv)].x = -5;
    // All four fields were changed away from their defaults first. An empty map puts each one
    // back, for example the Csv window x from -5 to 300.
    apply_settings(app, {}, kPort);
    EXPECT_EQ(app.radio.af_gain, 60);
    EXPECT_FALSE(app.shown(WindowId::Clock));
    EXPECT_EQ(app.keyer.slots[4].label, "Slot M\u00E9moire #5");
    EXPECT_EQ(app.desktop.geometry[idx(WindowId::Csv)].x, 300.0f);
}

// With no baud key, the default depends on the model read: IC-7100 gives 19200. A baud key that is
// present but unreadable gives 115200 even for that model. The model name is case-sensitive, so
// "ic-7100" falls back to the default model and its 115200.
TEST(SettingsStoreTest, BaudRateDefaultFollowsTheModelButNotForInvalidText) {
    struct Case {
        const char* radio;  // null: absent
        const char* baud;   // null: absent
        uint32_t expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 115200},      {"IC-7100", nullptr, 19200},   {"IC-7300", nullptr, 115200},
        {"IC-705", nullptr, 115200},     {"ic-7100", nullptr, 115200},  {"IC-7100", "abc", 115200},
        {"IC-7100", "", 115200},         {"IC-7100", "9600", 9600},     {nullptr, "9600", 9600},
        {nullptr, "+9600", 9600},        {nullptr, "-9600", 115200},    {nullptr, " 9600", 115200},
        {nullptr, "9 600", 115200},      {nullptr, "", 115200},         {nullptr, "4294967296", 115200},
        {nullptr, "4294967295", 4294967295u}, {nullptr, "007", 7},
    };
    // Builds a map holding only the keys the case provides, so "absent" and "present but invalid"
    // are tested separately.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.radio ? c.radio : "<no model>") + " / " + (c.baud ? c.baud : "<no baud>"));
        SettingsMap map;
        if (c.radio) map["selected_radio"] = c.radio;
        if (c.baud) map["baud_rate"] = c.baud;
        EXPECT_EQ(applied(map).config.baud_rate, c.expected);
    }
}

// Unreadable or out-of-range integers fall back to the key's default. For example, af_gain "256"
// exceeds 8 bits and reads as 60. Boolean keys are true only for "1".
TEST(SettingsStoreTest, IntegerAndBooleanKeysFallBackOnInvalidText) {
    EXPECT_EQ(applied({{"af_gain", "256"}}).radio.af_gain, 60);
    EXPECT_EQ(applied({{"af_gain", "007"}}).radio.af_gain, 7);
    EXPECT_EQ(applied({{"af_gain", "255"}}).radio.af_gain, 255);
    EXPECT_EQ(applied({{"rf_gain", "-1"}}).radio.rf_gain, 255);
    EXPECT_EQ(applied({{"scope_span", "abc"}}).scope.span, 50000u);
    EXPECT_EQ(applied({{"scope_waterfall_width", "18446744073709551616"}}).scope.waterfall_width, 475u);
    EXPECT_EQ(applied({{"vfo_step", "+100"}}).radio.tuning_step, 100u);

    EXPECT_TRUE(applied({}).shown(WindowId::Vfo));
    EXPECT_FALSE(applied({{"show_vfo_window", "0"}}).shown(WindowId::Vfo));
    EXPECT_FALSE(applied({{"show_vfo_window", "true"}}).shown(WindowId::Vfo));
    EXPECT_TRUE(applied({{"show_vfo_window", "1"}}).shown(WindowId::Vfo));
    EXPECT_TRUE(applied({{"show_keyer_window", "1"}}).shown(WindowId::Keyer));
    EXPECT_FALSE(applied({{"tx_lock", "yes"}}).radio.tx_lock);
    // Each slot's key is read on its own: slot 3's bad text does not affect slot 4.
    EXPECT_TRUE(applied({{"keyer_datamode_3", "x"}, {"keyer_datamode_4", "1"}}).keyer.slots[4].data_mode);
    EXPECT_FALSE(applied({{"keyer_datamode_3", "x"}}).keyer.slots[3].data_mode);
}

// Streaming is on only when both scope_show_window and scope_enabled are exactly "1". Whether the
// window is shown follows scope_show_window alone.
TEST(SettingsStoreTest, ScopeStreamIsOnOnlyWithItsWindowOpen) {
    struct Case {
        const char* show;     // null: absent
        const char* enabled;  // null: absent
        bool streaming;
    };
    const Case cases[] = {{"1", "1", true},      {"0", "1", false},      {nullptr, "1", false},
                          {"1", "true", false},  {"1", nullptr, false},  {"1", "0", false}};
    for (const auto& c : cases) {
        SettingsMap map;
        if (c.show) map["scope_show_window"] = c.show;
        if (c.enabled) map["scope_enabled"] = c.enabled;
        const AppState app = applied(map);
        EXPECT_EQ(app.scope.streaming, c.streaming) << (c.show ? c.show : "-") << "/" << (c.enabled ? c.enabled : "-");
        EXPECT_EQ(app.shown(WindowId::Scope), c.show && std::string(c.show) == "1");
    }
}

// An absent per-VFO key takes the value read for the common key. A present key is parsed on its
// own. An unrecognised mode_a gives Usb rather than the common mode, and is_data_mode_b "yes"
// gives false, while an unreadable frequency_b still takes the common frequency.
TEST(SettingsStoreTest, PerVfoKeysDefaultToTheValuesReadForTheCommonKeys) {
    {
        const AppState app = applied({{"mode", "CW"}, {"mode_a", "cw"}});
        EXPECT_EQ(app.radio.vfo.a.mode, Mode::Usb);  // present but unrecognised: USB, not the default
        EXPECT_EQ(app.radio.vfo.b.mode, Mode::Cw);
    }
    {
        const AppState app = applied({{"mode", "CW"}});
        EXPECT_EQ(app.radio.vfo.a.mode, Mode::Cw);
        EXPECT_EQ(app.radio.vfo.b.mode, Mode::Cw);
        EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Cw);
    }
    EXPECT_EQ(applied({{"mode", "lsb"}}).radio.vfo.a.mode, Mode::Usb);
    {
        const AppState app = applied({{"frequency", "7074000"}, {"frequency_a", "3650000"}});
        EXPECT_EQ(app.radio.vfo.a.frequency, 3650000u);
        EXPECT_EQ(app.radio.vfo.b.frequency, 7074000u);
        EXPECT_EQ(app.radio.vfo.selected().frequency, 3650000u);  // VFO A is active
    }
    // "7,074" is not a plain decimal, so VFO B keeps the common frequency 7074000.
    EXPECT_EQ(applied({{"frequency", "7074000"}, {"frequency_b", "7,074"}}).radio.vfo.b.frequency, 7074000u);
    EXPECT_EQ(applied({{"frequency", "abc"}}).radio.vfo.b.frequency, 14074000u);
    {
        const AppState app = applied({{"filter", "2"}, {"filter_b", "3"}});
        EXPECT_EQ(app.radio.vfo.a.filter, 2);
        EXPECT_EQ(app.radio.vfo.b.filter, 3);
    }
    // "300" does not fit the filter's 8-bit range, so the common filter reads its default of 1 and
    // both VFOs inherit it.
    EXPECT_EQ(applied({{"filter", "300"}}).radio.vfo.a.filter, 1);
    {
        const AppState app = applied({{"is_data_mode", "1"}, {"is_data_mode_b", "yes"}});
        EXPECT_TRUE(app.radio.vfo.a.data);
        EXPECT_FALSE(app.radio.vfo.b.data);  // present but not the digit 1
    }
}

// The current frequency, mode, filter and data flag are copied from the per-VFO keys of the active
// VFO; the common keys (14074000, USB) match neither VFO here. active_vfo "1" or "2" selects B,
// while absent, "0", "abc" and the out-of-range "256" select A.
TEST(SettingsStoreTest, CurrentValuesComeFromTheActiveVfo) {
    const SettingsMap vfos = {{"frequency", "14074000"}, {"mode", "USB"}, {"filter", "1"}, {"is_data_mode", "0"},
                              {"frequency_a", "3650000"}, {"mode_a", "LSB"}, {"filter_a", "2"}, {"is_data_mode_a", "0"},
                              {"frequency_b", "7074000"}, {"mode_b", "USB"}, {"filter_b", "3"}, {"is_data_mode_b", "1"}};
    struct Case {
        const char* active;  // null: absent
        Vfo vfo;
    };
    for (const Case c : {Case{nullptr, Vfo::A}, Case{"0", Vfo::A}, Case{"1", Vfo::B}, Case{"2", Vfo::B},
                         Case{"abc", Vfo::A}, Case{"256", Vfo::A}}) {
        SCOPED_TRACE(c.active ? c.active : "<absent>");
        SettingsMap map = vfos;
        if (c.active) map["active_vfo"] = c.active;
        const AppState app = applied(map);
        EXPECT_EQ(app.radio.vfo.active, c.vfo);
        const bool b = c.vfo == Vfo::B;
        EXPECT_EQ(app.radio.vfo.selected().frequency, b ? 7074000u : 3650000u);
        EXPECT_EQ(app.radio.vfo.selected().mode, b ? Mode::Usb : Mode::Lsb);
        EXPECT_EQ(app.radio.vfo.selected().filter, b ? 3 : 2);
        EXPECT_EQ(app.radio.vfo.selected().data, b);
    }
}

// Each geometry value is parsed on its own, and a failure resets only that value. "large" resets
// the VFO width to 280. For the memory window, "nan" and "inf" reset height and y to 500 and 200,
// while "-1920" is kept.
TEST(SettingsStoreTest, WindowWidthAndHeightAreReadIndependently) {
    {
        const AppState app = applied({{"vfo_window_width", "212.5"}, {"vfo_window_height", "700"}});
        EXPECT_EQ(app.desktop.geometry[idx(WindowId::Vfo)].width, 212.5f);
        EXPECT_EQ(app.desktop.geometry[idx(WindowId::Vfo)].height, 700.0f);
        EXPECT_EQ(value_of(settings_snapshot(app), "vfo_window_width"), "212.5");
        EXPECT_EQ(value_of(settings_snapshot(app), "vfo_window_height"), "700");
    }
    {
        const AppState app = applied({{"vfo_window_width", "large"}, {"vfo_window_height", "700"}});
        EXPECT_EQ(app.desktop.geometry[idx(WindowId::Vfo)].width, 280.0f);
        EXPECT_EQ(app.desktop.geometry[idx(WindowId::Vfo)].height, 700.0f);
    }
    {
        const AppState app = applied({{"mem_window_width", "700"}, {"mem_window_height", "nan"},
                                      {"mem_window_x", "-1920"}, {"mem_window_y", "inf"}});
        const WindowGeometry& g = app.desktop.geometry[idx(WindowId::MemManager)];
        EXPECT_EQ(g.width, 700.0f);
        EXPECT_EQ(g.height, 500.0f);
        EXPECT_EQ(g.x, -1920.0f);
        EXPECT_EQ(g.y, 200.0f);
    }
}

// A keyer duration or interval that is negative, not a number or above a day
// reads as the default; any other parsed value is kept, also outside the
// sliders' ranges (a measured file may be longer than a minute).
TEST(SettingsStoreTest, DamagedKeyerSecondsReadAsTheDefaults) {
    struct Case {
        const char* stored;
        float tx;  // as keyer_duration_0
        float rx;  // as keyer_interval_0
    };
    // 86400 seconds is the largest value kept and 86401 falls back; 1e39 cannot be parsed as a
    // float at all. Zero is kept.
    for (const Case c : {Case{"abc", 5, 10}, Case{"-1", 5, 10}, Case{"nan", 5, 10}, Case{"1e39", 5, 10},
                         Case{"86401", 5, 10}, Case{"86400", 86400, 86400}, Case{"75.5", 75.5f, 75.5f},
                         Case{"0", 0, 0}}) {
        const AppState app = applied({{"keyer_duration_0", c.stored}, {"keyer_interval_0", c.stored}});
        EXPECT_EQ(app.keyer.slots[0].tx_duration, c.tx) << c.stored;
        EXPECT_EQ(app.keyer.slots[0].rx_interval, c.rx) << c.stored;
    }
}

// Text keys are kept verbatim, including non-ASCII text and an empty device name, and known names
// select their enum values. Blank addresses are the exception: they are replaced by the record's
// defaults. active_language is left untouched by apply_settings.
TEST(SettingsStoreTest, TextKeysAreKeptAsStored) {
    const AppState app = applied({{"selected_radio", "IC-9700"}, {"selected_theme", "Light"},
                                  {"performance_profile", "Dynamic"}, {"port_name", "/dev/serial/by-id/usb-Icom"},
                                  {"audio_mic_device", "USB Audio CODEC \u00E9"}, {"keyer_label_0", "CQ DX"},
                                  {"keyer_mp3path_19", "samples/cq.mp3"}, {"keyer_duration_19", "7.5"},
                                  {"keyer_interval_0", "bad"}, {"keyer_chosen_device", ""},
                                  {"proxy_port_name", "/tmp/vcat"}, {"active_language", "de"},
                                  {"eibi_base_url", "  "}, {"web_search_host", ""}});
    EXPECT_EQ(app.config.selected_radio, RadioModel::Ic9700);
    EXPECT_EQ(app.desktop.theme, Theme::Light);
    EXPECT_EQ(app.desktop.performance_profile, PerformanceProfile::Dynamic);
    EXPECT_EQ(app.config.port_name, "/dev/serial/by-id/usb-Icom");
    EXPECT_EQ(app.audio.mic_device, "USB Audio CODEC \u00E9");
    EXPECT_EQ(app.keyer.slots[0].label, "CQ DX");
    EXPECT_EQ(app.keyer.slots[19].audio_path, "samples/cq.mp3");
    EXPECT_EQ(app.keyer.slots[19].tx_duration, 7.5f);
    EXPECT_EQ(app.keyer.slots[0].rx_interval, 10.0f);
    EXPECT_EQ(app.keyer.chosen_device, "");
    EXPECT_EQ(app.config.proxy_port_name, "/tmp/vcat");
    // Blank addresses would reach nothing: they read as the defaults.
    EXPECT_EQ(app.stations.eibi_base_url, AppState().stations.eibi_base_url);
    EXPECT_EQ(app.stations.web_search_host, AppState().stations.web_search_host);
    // The language is the start-up code's to apply, to the translator it moves in.
    EXPECT_EQ(app.translator.active_language, AppState().translator.active_language);
}

// Every field set away from its default survives snapshot, table and reading.
TEST(SettingsStoreTest, EveryFieldRoundTripsThroughTheTable) {
    AppState app;
    app.config.selected_radio = RadioModel::Ic7610;
    app.desktop.theme = Theme::Colorful;
    app.desktop.performance_profile = PerformanceProfile::Dynamic;
    app.translator.active_language = "it";
    app.config.port_name = "/dev/ttyACM3";
    app.config.baud_rate = 38400;
    app.audio.input_device = "in";
    app.audio.output_device = "out";
    app.audio.monitor_device = "mon";
    app.audio.mic_device = "mic";
    app.audio.rx_monitor = true;
    app.radio.vfo.active = Vfo::B;
    app.radio.vfo.a.frequency = 3650000;
    app.radio.vfo.b.frequency = 50313000;
    app.radio.vfo.a.mode = Mode::Lsb;
    app.radio.vfo.b.mode = Mode::Fm;
    app.radio.vfo.a.filter = 3;
    app.radio.vfo.b.filter = 2;
    app.radio.vfo.a.data = false;
    app.radio.vfo.b.data = true;
    // The current values are set to VFO B's because B is active. The snapshot writes the common
    // keys from them, as the "mode" check showing "FM" confirms.
    app.radio.vfo.selected().frequency = app.radio.vfo.b.frequency;
    app.radio.vfo.selected().mode = app.radio.vfo.b.mode;
    app.radio.vfo.selected().filter = app.radio.vfo.b.filter;
    app.radio.vfo.selected().data = app.radio.vfo.b.data;
    app.radio.split_active = true;
    app.radio.tuning_step = 1000;
    app.radio.af_gain = 1;
    app.radio.rf_gain = 2;
    app.radio.squelch = 3;
    app.radio.mic_gain = 4;
    app.radio.rf_power = 5;
    app.radio.comp_level = 6;
    app.radio.monitor_level = 7;
    app.radio.preamp = 2;
    app.radio.attenuator = true;
    app.radio.agc = 3;
    app.radio.tuner = true;
    app.radio.noise_blanker = true;
    app.radio.noise_reduction = true;
    app.radio.noise_blanker_level = 8;
    app.radio.noise_reduction_level = 9;
    app.radio.usb_rx_level = 10;
    app.radio.usb_tx_level = 11;
    app.radio.tx_lock = true;
    app.desktop.show[idx(WindowId::Scope)] = true;
    app.scope.streaming = true;
    app.scope.span = 250000;
    app.scope.waterfall_offset = 12.75f;
    app.scope.waterfall_gain = 0.1f;
    app.scope.waterfall_palette = 6;
    app.scope.waterfall_width = 950;
    app.scope.waterfall_height = 200;
    for (WindowId w : {WindowId::Vfo, WindowId::Mid, WindowId::Right}) app.desktop.show[idx(w)] = false;
    for (WindowId w : {WindowId::Keyer, WindowId::Clock, WindowId::Menu}) app.desktop.show[idx(w)] = true;
    // f grows by 0.37 per window, so each window gets distinct non-integral values and any swapped
    // geometry key would show up.
    float f = 1.25f;
    for (WindowId w : kGeometryOrder) {
        app.desktop.geometry[idx(w)] = {f * 400, f * 300.5f, -f * 17, f * 33.3f};
        f += 0.37f;
    }
    for (size_t i = 0; i < app.keyer.slots.size(); ++i) {
        // Slot values depend on the index, so a value read into the wrong slot is detected. For
        // example, slot 19's interval is 60.25 + 19 = 79.25.
        app.keyer.slots[i] = {"label " + std::to_string(i), "samples/" + std::to_string(i) + ".mp3", 0.5f + i, 60.25f + i, i % 2 == 0};
    }
    app.keyer.chosen_device = "Haut-parleurs";
    app.config.proxy_port_name = "/tmp/ttyV0";
    app.stations.eibi_base_url = "http://schedules.example:8080/mirror";
    app.stations.web_search_host = "search.example";
    app.rigctl.settings = {false, "192.168.1.20", 14532};
    app.rigctl.unkey_on_leave = false;

    const SettingsPairs pairs = settings_snapshot(app);
    SettingsMap map(pairs.begin(), pairs.end());
    // 210 entries in the map confirms that the snapshot has no duplicate key, because a duplicate
    // would collapse into one entry.
    ASSERT_EQ(map.size(), 210u);
    AppState back;
    // Preset because apply_settings does not set the language. Without it, the read-back
    // snapshot's active_language would differ from the original.
    back.translator.active_language = "it";
    apply_settings(back, map, kPort);
    EXPECT_EQ(settings_snapshot(back), pairs);
    EXPECT_EQ(back.radio.vfo.selected().frequency, 50313000u);
    EXPECT_EQ(back.desktop.geometry[idx(WindowId::Csv)].y, app.desktop.geometry[idx(WindowId::Csv)].y);
    EXPECT_EQ(back.keyer.slots[19].rx_interval, 79.25f);

    EXPECT_EQ(value_of(pairs, "selected_radio"), "IC-7610");
    EXPECT_EQ(value_of(pairs, "selected_theme"), "Colorful");
    EXPECT_EQ(value_of(pairs, "active_language"), "it");
    EXPECT_EQ(value_of(pairs, "mode"), "FM");
    EXPECT_EQ(value_of(pairs, "active_vfo"), "1");
    EXPECT_EQ(value_of(pairs, "scope_waterfall_gain"), "0.1");
    EXPECT_EQ(value_of(pairs, "keyer_datamode_1"), "0");
}

// ---------------------------------------------------------------- with memories.db

class SettingsStoreDbTest : public ::testing::Test {
protected:
    // Creates the database and its tables at the path before each test, so saves and dumps have a
    // settings table to work on.
    void SetUp() override { init_database(path); }
    // Sorted by key, so two dumps compare equal regardless of the order in which rows were
    // written.
    std::vector<std::string> dump() { return RawDb(path).rows("SELECT key, value FROM settings ORDER BY key"); }

    TempDir dir;
    std::filesystem::path path = dir / "memories.db";
};

// save_all_settings writes to memories.db under data_dir, which is the path SetUp initialised. The
// label includes a four-byte UTF-8 character to check that multibyte text survives the round trip.
TEST_F(SettingsStoreDbTest, FullSaveReadsBackIntoTheSameRecord) {
    AppState app;
    app.data_dir = dir.path();
    app.desktop.geometry[idx(WindowId::Vfo)].width = 212.5f;
    app.radio.af_gain = 77;
    app.keyer.slots[3].label = "Appel g\u00E9n\u00E9ral \U0001F4FB";
    save_all_settings(app);

    EXPECT_EQ(RawDb(path).one("SELECT value FROM settings WHERE key = 'vfo_window_width'"), "212.5");
    const AppState back = applied(load_settings(path));
    EXPECT_EQ(back.desktop.geometry[idx(WindowId::Vfo)].width, 212.5f);
    EXPECT_EQ(back.radio.af_gain, 77);
    EXPECT_EQ(back.keyer.slots[3].label, app.keyer.slots[3].label);
    EXPECT_EQ(settings_snapshot(back), settings_snapshot(app));
}

TEST_F(SettingsStoreDbTest, SavingTwiceUnchangedLeavesTheTableUnchanged) {
    AppState app;
    app.data_dir = dir.path();
    save_all_settings(app);
    const auto first = dump();
    // Exactly 210 rows: a full save stores the whole key table and nothing else.
    EXPECT_EQ(first.size(), 210u);
    save_all_settings(app);
    EXPECT_EQ(dump(), first);
}

TEST_F(SettingsStoreDbTest, RefusedKeyStoresNoneOfThe210) {
    AppState app;
    app.data_dir = dir.path();
    save_all_settings(app);
    const auto before = dump();
    // The trigger aborts any update of one keyer key. It applies because the first save already
    // created every row, so the second save updates rather than inserts.
    RawDb(path).must("CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN NEW.key = 'keyer_mp3path_7' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    app.radio.af_gain = 1;
    app.keyer.slots[7].audio_path = "samples/new.mp3";
    app.config.proxy_port_name = "/tmp/after-the-refused-key";
    save_all_settings(app);
    // The table is unchanged, including af_gain, which comes before the refused key, and
    // proxy_port_name, which comes after it. The 210 keys are stored all together or not at all.
    EXPECT_EQ(dump(), before);
}

// Only "Modern" and "Classic" are accepted; other names fail and leave the stored choice as it
// was. Before any full save, this key is the table's only row.
TEST_F(SettingsStoreDbTest, RendererChoiceIsSavedOnItsOwn) {
    EXPECT_TRUE(save_renderer_choice("Modern", path).is_ok());
    EXPECT_EQ(load_settings(path), (SettingsMap{{"graphics_renderer", "Modern"}}));
    EXPECT_TRUE(save_renderer_choice("Classic", path).is_ok());
    EXPECT_EQ(load_settings(path), (SettingsMap{{"graphics_renderer", "Classic"}}));
    EXPECT_FALSE(save_renderer_choice("Vulkan", path).is_ok());
    EXPECT_FALSE(save_renderer_choice("", path).is_ok());
    EXPECT_EQ(load_settings(path), (SettingsMap{{"graphics_renderer", "Classic"}}));

    // A full save leaves it alone.
    AppState app;
    app.data_dir = dir.path();
    save_all_settings(app);
    // A full save writes only the 210 table keys, so the renderer choice stays as stored.
    EXPECT_EQ(load_settings(path).at("graphics_renderer"), "Classic");
}

TEST(SettingsStoreFileTest, FileThatIsNotADatabaseIsKeptByteForByte) {
    TempDir dir;
    const auto path = dir / "memories.db";
    std::string bytes = "Velmora settings, hand-written;\nfrequency=7074000\n";
    // Appends 300 bytes from a fixed formula after the text, so the file is neither plain text nor
    // a database.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
    testing::write_bytes(path, bytes);

    AppState app;
    app.data_dir = dir.path();
    // On a file that is not a database, init_database returns no memories, loading yields nothing
    // and settings take their defaults. Both save calls leave the file as it is, and the renderer
    // save reports failure.
    app.data.memories = init_database(path);
    EXPECT_TRUE(app.data.memories.empty());
    EXPECT_TRUE(load_memories(path).empty());
    apply_settings(app, load_settings(path), kPort);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14074000u);  // defaults
    save_all_settings(app);
    EXPECT_FALSE(save_renderer_choice("Modern", path).is_ok());

    EXPECT_TRUE(testing::read_bytes(path) == bytes) << "the file changed";
    // Checks that the directory still holds only the original file, so no side file was created
    // next to it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"memories.db"});
}

TEST(SettingsStoreFileTest, DefaultPortIsTheFirstPortFoundOrTtyUSB0) {
    const auto ports = platform::list_serial_ports();
    // The default port is the first serial port the platform lists, or "/dev/ttyUSB0" when none is
    // found.
    EXPECT_EQ(default_port_name(), ports.empty() ? std::string("/dev/ttyUSB0") : ports.front());
}

}  // namespace
}  // namespace velmora
