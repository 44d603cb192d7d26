// The keyer window driven through its real widgets: the slot list and its
// lock while the loop runs, the start/stop key and the commands it leads to,
// the colours of the phase line and the routing, the slot editor's
// write-back, the upload with a chooser the test gives, the measure, and the
// ways a transmission of the loop ends on the application's record.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "database/database.hpp"
#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "gui/app/theme.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/keyer_control.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/keyer/keyer_window.hpp"
#include "gui/control/link_lifecycle.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/view/connection.hpp"
#include "support/drawn_text.hpp"
#include "support/sound_file.hpp"
#include "support/temp_dir.hpp"
#include "util/channel.hpp"
#include "view/test_vfo_harness.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;
using namespace std::chrono_literals;

// A mono 16-bit tone of `seconds` at 8 kHz.
void write_tone(const std::filesystem::path& file, double seconds, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    // Opens through the test support helper; a null handle fails the test, and the ASSERT returns
    // from this void function before anything is written to it.
    SNDFILE* out = velmora::testing::open_sound_file(file, SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // The frame count is seconds times the 8000 Hz rate, truncated, so the file is exactly as long
    // as asked: 1.5 s gives 12000 frames and 2.25 s gives 18000, and 18000 / 8000 = 2.25 s.
    std::vector<float> samples(static_cast<size_t>(seconds * 8000));
    // An amplitude of 0.4 keeps every sample well inside [-1, 1], so the conversion to 16-bit PCM
    // never clips.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.4f * std::sin(0.3454f * static_cast<float>(i));
    // With one channel a frame is one float, so the sample count and the frame count are the same
    // number.
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
}

// Reads the whole file as raw bytes so a copied sample can be compared with its source byte for
// byte; a file that cannot be opened reads as an empty string.
std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns a command into a short word so tests can compare whole command sequences as string
// vectors. Only PTT, data mode, stop and shutdown are told apart, and every other kind becomes
// "other". The on/off flag is appended only for the two switches.
std::string command_text(const RadioCommand& c) {
    const char* on = c.on ? " on" : " off";
    switch (c.kind) {
        case CommandKind::SetPtt: return std::string("ptt") + on;
        case CommandKind::SetDataMode: return std::string("data") + on;
        case CommandKind::Stop: return "stop";
        case CommandKind::Shutdown: return "shutdown";
        default: return "other";
    }
}

// Each test gets a fresh temporary directory as the app's data dir, with a database initialised in
// it and the language file loaded. Saved settings and translated labels are therefore the real
// ones. The constructor draws one frame so the window's widgets exist before the first click looks
// them up by id.
struct KeyerWindow : ::testing::Test {
    velmora::testing::TempDir dir;
    AppState app;
    OperatingHarness ui{ImVec2(717, 560)};
    // Every frame, click and tap is given this lambda, so each frame draws the keyer window for
    // the fixture's own app.
    OperatingHarness::Content content = [this] { keyer_window(app); };
    Receiver<RadioCommand> commands;

    KeyerWindow() {
        app.data_dir = dir.path();
        init_database(app.database_path());
        const Status loaded = load_languages(app.translator, std::filesystem::path(VELMORA_SOURCE_DIR) / "data" / "languages.json");
        EXPECT_TRUE(loaded.is_ok()) << loaded.error();
        ui.frame(content);
    }

    // Stands in for a live radio link. The app gets the sending end of a new channel and is marked
    // connected with the radio alive. The fixture keeps the receiving end, so sent() sees every
    // command the window or the keyer step issued, in order. Calling this again replaces both
    // ends.
    void connect_fake_link() {
        auto [tx, rx] = make_channel<RadioCommand>();
        app.link.command_tx = std::move(tx);
        app.link.connected = true;
        app.link.radio_alive = true;
        commands = std::move(rx);
    }

    // Takes every command queued since the last call, so each call returns only what happened in
    // between. Tests call it and ignore the result to clear the queue before the step they check.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto c = commands.try_recv()) out.push_back(command_text(*c));
        return out;
    }

    // Reads the settings back from the database file, not from memory, so a value here proves the
    // save reached disk; nullopt means the key was never written.
    std::optional<std::string> saved(const std::string& key) {
        const SettingsMap s = load_settings(app.database_path());
        const auto it = s.find(key);
        if (it == s.end()) return std::nullopt;
        return it->second;
    }

    // Builds the id of a widget inside the right-hand config column child, one path part per
    // pushed id or label.
    ImGuiID in_config(std::initializer_list<OperatingHarness::IdPart> path) {
        return ui.id_in_child(kKeyerConfigColumn, path);
    }

    void click_slot(int index) {
        // The list is a child of the left column: reach it by its line.
        ImGui::SetCurrentContext(ui.context());
        // Child window names contain their parent's name, so the list is found by a substring of
        // its name; if several windows match, the last one wins.
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : ui.context()->Windows)
            if (std::string_view(w->Name).find(kKeyerSlotList) != std::string_view::npos) list = w;
        ASSERT_NE(list, nullptr);
        // The id is hashed the way ImGui hashes an int pushed under the list window, and then the
        // line's label on top of that. If the list changes how it builds its ids, this click
        // misses and the ASSERT fails.
        ImGuiID id = ImHashData(&index, sizeof index, list->ID);
        id = ImHashStr(kKeyerSlotLine, 0, id);
        ASSERT_TRUE(ui.click(id, content)) << "slot " << index;
    }

    void click_loop_button() {
        // ImGui hashes the whole visible label together with the hidden suffix, and the text
        // changes between start and stop. The label must therefore be rebuilt from the current
        // running state to hit the button drawn in this frame.
        const std::string label =
            std::string(app.trv(app.keyer.running ? "btn_stop_loop" : "btn_start_loop")) + kKeyerLoopButton;
        ASSERT_TRUE(ui.click(in_config({label.c_str()}), content));
    }

    void click_config_button(const char* key, const char* id) {
        // The label is the translated text plus the hidden id suffix, exactly as the window builds
        // it, because both parts go into the hashed id.
        const std::string label = std::string(app.trv(key)) + id;
        ASSERT_TRUE(ui.click(in_config({"##slot_grid", label.c_str()}), content)) << key;
    }

    // Runs frames and drains the inbox until the upload's chooser and copy,
    // on the dialog thread, have come back.
    bool finish_upload() {
        // The 20 s deadline turns a dialog thread that never reports back into a failed test
        // instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (app.keyer.upload_pending) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Draining the inbox applies the dialog thread's result on this thread; the loop ends
            // only once that result has cleared upload_pending. The short sleep runs only while
            // still pending, so the wait does not spin hard.
            app.inbox->drain(app);
            if (app.keyer.upload_pending) std::this_thread::sleep_for(2ms);
        }
        // One more frame so the window draws the result of the upload before the test inspects it.
        ui.frame(content);
        return true;
    }

    void upload() {
        click_config_button("btn_upload", "##upload");
        ASSERT_TRUE(finish_upload());
    }

    // Every glyph colour of one frame, drawn in `theme`.
    std::set<ImU32> glyph_colors(Theme theme) {
        app.desktop.theme = theme;
        // A frame that only applies the theme puts the style in place before the window is drawn
        // in the next frame.
        ui.frame([&] { apply_theme(theme); });
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        ui.frame(content);
        // The set merges repeated colours; callers only check whether a given colour reached the
        // screen in the last frame.
        std::set<ImU32> colors;
        for (const auto& g : velmora::testing::drawn_glyphs()) colors.insert(g.text);
        return colors;
    }
};

TEST_F(KeyerWindow, SelectionLockedWhileRunning) {
    // An error is present before the first click, so the click must be what clears it.
    app.keyer.error = "Fichier introuvable.";
    click_slot(3);
    EXPECT_EQ(app.keyer.selected, 3u);
    EXPECT_FALSE(app.keyer.error) << "choosing a slot clears the error";

    click_loop_button();
    ASSERT_TRUE(app.keyer.running);
    // The error is set after the loop starts, so a locked click must leave both this error and the
    // selection untouched.
    app.keyer.error = "kept";
    click_slot(7);
    EXPECT_EQ(app.keyer.selected, 3u);
    EXPECT_EQ(app.keyer.error, "kept");

    click_loop_button();
    EXPECT_FALSE(app.keyer.running);
    click_slot(7);
    EXPECT_EQ(app.keyer.selected, 7u);
}

// The key starts the loop, the frame step transmits, the key stops it with
// PTT off then data mode off.
TEST_F(KeyerWindow, LoopButtonStartsAndStops) {
    // Starting only sets the loop running in the Idle phase and sends nothing. The first keyer
    // step sends data mode on before PTT on, and stopping sends them back in the reverse order.
    connect_fake_link();
    click_loop_button();
    EXPECT_TRUE(app.keyer.running);
    EXPECT_EQ(app.keyer.phase.phase, KeyerPhase::Idle);
    EXPECT_TRUE(sent().empty());

    advance_keyer(app);
    EXPECT_EQ(sent(), (std::vector<std::string>{"data on", "ptt on"}));
    EXPECT_TRUE(app.radio.transmitting);
    EXPECT_TRUE(app.radio.vfo.selected().data);

    click_loop_button();
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ptt off", "data off"}));
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_FALSE(app.radio.vfo.selected().data);
}

TEST_F(KeyerWindow, PhaseLineColoursInDarkAndLightThemes) {
    // Each case gives a theme, a running state and a phase, the colour the phase line must have in
    // that theme, and the text the line must start with.
    struct Case {
        Theme theme;
        bool running;
        KeyerPhase phase;
        ImU32 color;
        const char* starts;
    };
    const Case cases[] = {
        {Theme::Dark, true, KeyerPhase::Transmit, IM_COL32(239, 83, 80, 255), "Émission en cours : "},
        {Theme::Light, true, KeyerPhase::Transmit, IM_COL32(183, 28, 28, 255), "Émission en cours : "},
        {Theme::Dark, true, KeyerPhase::Receive, IM_COL32(102, 187, 106, 255), "Réception en cours : "},
        {Theme::Light, true, KeyerPhase::Receive, IM_COL32(46, 125, 50, 255), "Réception en cours : "},
        {Theme::Dark, false, KeyerPhase::Idle, IM_COL32(160, 160, 160, 255), "Boucle arrêtée"},
        {Theme::Light, false, KeyerPhase::Idle, IM_COL32(100, 100, 105, 255), "Boucle arrêtée"},
    };
    for (const Case& c : cases) {
        app.keyer.running = c.running;
        // A phase that begins later than the clock reads: the full length.
        app.keyer.phase = {c.phase, KeyerClock::now() + 1h, std::nullopt};
        // Only the active phases get a length; Idle keeps nullopt, so its line is the bare stopped
        // text with no countdown.
        if (c.phase != KeyerPhase::Idle) app.keyer.phase.length = 7500ms;
        // The line is computed before the theme is switched and only its text is used from it. The
        // colour is computed again after the switch because it depends on the desktop theme.
        const KeyerPhaseLine line = keyer_phase_line(app, KeyerClock::now());
        app.desktop.theme = c.theme;
        EXPECT_EQ(keyer_phase_line(app, KeyerClock::now()).color, c.color);
        EXPECT_EQ(line.text.rfind(c.starts, 0), 0u) << line.text;
        if (c.running) {
            // With the start an hour ahead and a length of 7500 ms, the countdown reads 7.5 s.
            EXPECT_EQ(line.text, c.starts + std::string("7.5 s restantes"));
        }
        // Drawing a real frame proves the colour reaches the screen, not just the helper's return
        // value.
        EXPECT_TRUE(glyph_colors(c.theme).count(c.color)) << line.text << " in theme " << static_cast<int>(c.theme);
    }
}

TEST_F(KeyerWindow, ListAndRoutingColours) {
    // Slot 2 is selected and the routing status is a system default, which the routing cases below
    // show is drawn in the warning orange.
    app.keyer.selected = 2;
    app.keyer.routing_status = "Système (Défaut) : Speakers";
    for (const Theme theme : {Theme::Dark, Theme::Light}) {
        const bool light = theme == Theme::Light;
        app.keyer.running = false;
        std::set<ImU32> colors = glyph_colors(theme);
        // The selected slot's text is inverted against its fill: white in Light, black in Dark.
        EXPECT_TRUE(colors.count(light ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255))) << "selected slot";
        EXPECT_TRUE(colors.count(light ? IM_COL32(30, 30, 35, 255) : IM_COL32(255, 255, 255, 255))) << "other slots";
        EXPECT_TRUE(colors.count(light ? IM_COL32(70, 70, 75, 255) : IM_COL32(220, 220, 220, 255))) << "heading";
        EXPECT_TRUE(colors.count(light ? IM_COL32(13, 71, 161, 255) : IM_COL32(100, 200, 255, 255))) << "editor title";
        EXPECT_TRUE(colors.count(light ? IM_COL32(220, 100, 0, 255) : IM_COL32(255, 152, 0, 255))) << "routing";
    }
    // The selected line while the loop runs: readable on the selection fill
    // (in the Dark theme that fill is the designed green itself), and still
    // green in the Dark and Light themes.
    app.keyer.running = true;
    // Contrast against the selection fill is checked in all four themes; the green-dominance check
    // applies to Dark and Light only.
    for (const Theme theme : {Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light}) {
        app.desktop.theme = theme;
        const Rgba fill = theme_colors(theme).selection_fill;
        const Rgba line = rgba_of(keyer_slot_color(app, 2));
        EXPECT_GE(contrast_ratio(line, fill), kMinTextContrast) << static_cast<int>(theme);
        if (theme == Theme::Dark || theme == Theme::Light) {
            EXPECT_GT(line.g, line.r) << static_cast<int>(theme);
            EXPECT_GT(line.g, line.b) << static_cast<int>(theme);
        }
        EXPECT_TRUE(glyph_colors(theme).count(line.u32())) << static_cast<int>(theme);
    }
    app.keyer.running = false;
    for (const Theme theme : {Theme::Dark, Theme::Light}) {
        app.desktop.theme = theme;
        // Once the loop stops, the selected line goes back to its designed colour in both themes.
        EXPECT_EQ(keyer_slot_color(app, 2), theme == Theme::Light ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255))
            << "the designed colour where it reads";
    }
    struct Case {
        const char* status;
        bool green;
    };
    // Green is given only to the automatic pick and to manual statuses naming the device in its
    // exact case. The lower-case name stays orange, so the match is case-sensitive. The system
    // default, the no-card message and the searching state are all orange.
    for (const Case c : {Case{"Auto (Icom) : USB Audio CODEC", true}, Case{"Manuel : USB Audio CODEC", true},
                         Case{"Manuel : IC-705 Icom", true}, Case{"Manuel : usb audio codec", false},
                         Case{"Système (Défaut) : Speakers", false}, Case{"Aucune carte son détectée !", false},
                         Case{"Recherche...", false}}) {
        EXPECT_EQ(keyer_routing_color(c.status, Theme::Dark), c.green ? IM_COL32(0, 230, 118, 255) : IM_COL32(255, 152, 0, 255))
            << c.status;
        EXPECT_EQ(keyer_routing_color(c.status, Theme::Light), c.green ? IM_COL32(0, 150, 60, 255) : IM_COL32(220, 100, 0, 255))
            << c.status;
    }
}

// At the window's minimum size every control of the right column is whole
// on screen, with an error line shown, in French (the longest labels).
TEST(KeyerWindowLayout, FitsItsMinimumSize) {
    // This app has no data dir and no database: only layout is checked here, so nothing is saved.
    AppState app;
    const Status loaded = load_languages(app.translator, std::filesystem::path(VELMORA_SOURCE_DIR) / "data" / "languages.json");
    ASSERT_TRUE(loaded.is_ok()) << loaded.error();
    // A long error line is set because it takes height in the column and must still leave every
    // control visible.
    app.keyer.error = "Erreur d'initialisation de la carte son: Couldn't open audio device";
    const ImVec2 min_size = floating_window(WindowId::Keyer).min_size;
    OperatingHarness ui{min_size};
    const auto content = [&app] { keyer_window(app); };
    ui.frame([&] { apply_theme(app.desktop.theme); });
    // Two frames are drawn so sizes measured in the first frame are the ones laid out in the
    // second.
    ui.frames(2, content);
    ImGui::SetCurrentContext(ui.context());
    const ImGuiWindow* column = nullptr;
    for (ImGuiWindow* w : ui.context()->Windows)
        if (std::string_view(w->Name).find(kKeyerConfigColumn) != std::string_view::npos) column = w;
    ASSERT_NE(column, nullptr);
    // A ScrollMax of zero in both axes means the column's content fits without scrolling; each
    // control's rectangle must then lie inside the clip rect.
    EXPECT_EQ(column->ScrollMax.y, 0.0f) << "content height " << column->ContentSize.y;
    EXPECT_EQ(column->ScrollMax.x, 0.0f) << "content width " << column->ContentSize.x;
    const ImRect visible = column->InnerClipRect;
    const std::string upload = std::string(app.trv("btn_upload")) + "##upload";
    const std::string measure = std::string(app.trv("btn_calculate")) + "##calculate";
    const std::string loop = std::string(app.trv("btn_start_loop")) + kKeyerLoopButton;
    const std::string rescan = kKeyerRescanButton;
    const std::vector<std::pair<const char*, ImGuiID>> controls = {
        {"name", ui.id_in_child(kKeyerConfigColumn, {"##slot_grid", "##label"})},
        {"path", ui.id_in_child(kKeyerConfigColumn, {"##slot_grid", "##audio_path"})},
        {"upload", ui.id_in_child(kKeyerConfigColumn, {"##slot_grid", upload.c_str()})},
        {"measure", ui.id_in_child(kKeyerConfigColumn, {"##slot_grid", measure.c_str()})},
        {"device", ui.id_in_child(kKeyerConfigColumn, {kKeyerDeviceCombo})},
        {"rescan", ui.id_in_child(kKeyerConfigColumn, {rescan.c_str()})},
        {"loop", ui.id_in_child(kKeyerConfigColumn, {loop.c_str()})},
    };
    for (const auto& [name, id] : controls) {
        const auto rect = ui.rect_of(id, content);
        ASSERT_TRUE(rect) << name;
        EXPECT_TRUE(visible.Contains(*rect)) << name << " at " << rect->Min.x << "," << rect->Min.y << " - "
                                             << rect->Max.x << "," << rect->Max.y;
    }
}

// In the window's proportional font the numbers 1 to 9 end where 10 to 20
// end, and every label starts at the same place.
TEST(KeyerSlotLine, NumbersRightAlignedByTheirWidth) {
    // The index is zero-based and the shown number is one more: index 0 gives "1." and index 19
    // gives "20.".
    OperatingHarness ui{ImVec2(400, 300)};
    ui.frame([] {
        const KeyerSlotLine first = keyer_slot_line(0);
        EXPECT_EQ(first.number, "1.");
        EXPECT_EQ(keyer_slot_line(19).number, "20.");
        const float right = first.number_x + ImGui::CalcTextSize(first.number.c_str()).x;
        // A one-digit number starts at least about one space's width further right than a
        // two-digit one, so both end at the same x.
        EXPECT_GT(first.number_x, ImGui::CalcTextSize(" ").x * 0.99f) << "a one-digit number is pushed right";
        for (size_t i = 0; i < kKeyerSlotCount; ++i) {
            const KeyerSlotLine line = keyer_slot_line(i);
            EXPECT_FLOAT_EQ(line.number_x + ImGui::CalcTextSize(line.number.c_str()).x, right) << line.number;
            EXPECT_FLOAT_EQ(line.label_x, first.label_x) << line.number;
            EXPECT_GT(line.label_x, right);
        }
    });
}

// An edit goes back to the slot and the settings in the frame it is made,
// and only then: frames without an edit save nothing.
TEST_F(KeyerWindow, EditorWritesBackAndSavesOncePerChange) {
    // Slot index 4 carries the one-based "#5" in its default label. The text field is clicked, the
    // cursor is moved to the end, "!" is typed, and one more frame lets the edit land.
    app.keyer.selected = 4;
    ui.frame(content);
    ASSERT_TRUE(ui.click(in_config({"##slot_grid", "##label"}), content));
    ui.tap(ImGuiKey_End, content);
    ui.type("!");
    ui.frame(content);
    EXPECT_EQ(app.keyer.slots[4].label, "Slot Mémoire #5!");
    EXPECT_EQ(saved("keyer_label_4"), "Slot Mémoire #5!");

    // The value is overwritten behind the window's back. If it survives three frames, the window
    // saved nothing without an edit.
    ASSERT_TRUE(save_settings({{"keyer_label_4", "changed elsewhere"}}, app.database_path()).is_ok());
    ui.frames(3, content);
    EXPECT_EQ(saved("keyer_label_4"), "changed elsewhere") << "no save without an edit";

    const std::string check = std::string(app.trv("chk_mandatory_data_mode")) + "##data_mode";
    // Clicking the checkbox turns data mode off and saves "0". That save also rewrites the label,
    // so a single change saves every setting of the slot.
    ASSERT_TRUE(ui.click(in_config({check.c_str()}), content));
    EXPECT_FALSE(app.keyer.slots[4].data_mode);
    EXPECT_EQ(saved("keyer_datamode_4"), "0");
    EXPECT_EQ(saved("keyer_label_4"), "Slot Mémoire #5!") << "all settings are saved";
}

// A stored length above the slider's range is shown, not clamped, until the
// operator moves the slider.
TEST_F(KeyerWindow, MeasuredLengthAboveTheRangeIsKept) {
    // 75.5 s is above the slider's range; three frames leave it unclamped and do not save it.
    app.keyer.slots[0].tx_duration = 75.5f;
    ui.frames(3, content);
    EXPECT_EQ(app.keyer.slots[0].tx_duration, 75.5f);
    EXPECT_FALSE(saved("keyer_duration_0"));
}

TEST_F(KeyerWindow, UploadCopiesIntoSamplesAndMeasures) {
    const std::filesystem::path outside = dir / "outside";
    std::filesystem::create_directories(outside);
    write_tone(outside / "beacon.wav", 1.5);
    std::filesystem::create_directories(dir / "samples");
    // An older file with the same name already sits in samples/, so the later byte comparison
    // proves the upload overwrote it.
    std::ofstream(dir / "samples" / "beacon.wav") << "an older copy";

    int dialogs = 0;
    // The chooser returns whatever this optional holds when it is called, so the test can change
    // its answer between uploads.
    std::optional<std::filesystem::path> answer;  // cancelled first
    app.keyer.choose_audio_file = [&] {
        ++dialogs;
        return answer;
    };
    app.keyer.error = "earlier";
    upload();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(app.keyer.slots[0].audio_path, "");
    EXPECT_EQ(app.keyer.error, "earlier") << "a cancelled dialog does nothing";

    answer = outside / "beacon.wav";
    upload();
    EXPECT_EQ(dialogs, 2);
    // The stored path is relative to the data dir and uses a forward slash. The length is measured
    // from the copy: 12000 frames / 8000 Hz = 1.5 s, and it is saved as "1.5".
    EXPECT_EQ(app.keyer.slots[0].audio_path, "samples/beacon.wav");
    EXPECT_EQ(file_bytes(dir / "samples" / "beacon.wav"), file_bytes(outside / "beacon.wav"));
    EXPECT_FLOAT_EQ(app.keyer.slots[0].tx_duration, 1.5f);
    EXPECT_FALSE(app.keyer.error);
    EXPECT_EQ(saved("keyer_mp3path_0"), "samples/beacon.wav");
    EXPECT_EQ(saved("keyer_duration_0"), "1.5");

    // The file that is already in samples/ is taken as it is.
    answer = dir / "samples" / "beacon.wav";
    // Slot 1 is selected and a frame is drawn so the selection is in place before the upload
    // click.
    app.keyer.selected = 1;
    ui.frame(content);
    upload();
    EXPECT_EQ(app.keyer.slots[1].audio_path, "samples/beacon.wav");
    EXPECT_FLOAT_EQ(app.keyer.slots[1].tx_duration, 1.5f);
}

TEST_F(KeyerWindow, UploadCreatesSamplesAndKeepsTheLengthOfAnUnknownFormat) {
    // samples/ does not exist yet, so the upload must create it.
    std::ofstream(dir / "notes.mp3") << "not audio";
    app.keyer.choose_audio_file = [&] { return std::optional(dir / "notes.mp3"); };
    upload();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "samples" / "notes.mp3"));
    EXPECT_EQ(app.keyer.slots[0].audio_path, "samples/notes.mp3");
    // The file is not readable audio, so the slot keeps the 5.0 s length it already held while the
    // path still changes.
    EXPECT_EQ(app.keyer.slots[0].tx_duration, 5.0f);

    // A chosen file that vanished: the copy fails, nothing changes.
    app.keyer.choose_audio_file = [&] { return std::optional(dir / "gone.mp3"); };
    app.keyer.selected = 2;
    ui.frame(content);
    upload();
    // The copy of a missing file fails, and slot 2's path stays empty.
    EXPECT_EQ(app.keyer.slots[2].audio_path, "");
}

TEST_F(KeyerWindow, MeasureFollowsTheFileAndReportsItsAbsence) {
    std::filesystem::create_directories(dir / "samples");
    write_tone(dir / "samples" / "beacon.wav", 2.25);
    // Written by the Windows build: its separator opens too.
    app.keyer.slots[0].audio_path = "samples\\beacon.wav";
    ui.frame(content);
    click_config_button("btn_calculate", "##calculate");
    // The measured length is 18000 frames / 8000 Hz = 2.25 s, and it is saved as "2.25".
    EXPECT_FLOAT_EQ(app.keyer.slots[0].tx_duration, 2.25f);
    EXPECT_EQ(saved("keyer_duration_0"), "2.25");
    EXPECT_FALSE(app.keyer.error);

    std::filesystem::remove(dir / "samples" / "beacon.wav");
    click_config_button("btn_calculate", "##calculate");
    EXPECT_EQ(app.keyer.error, "Fichier introuvable.");
    // A failed measure shows the error but keeps the last good length; the error line is drawn in
    // the same orange the Dark theme uses for the routing warning.
    EXPECT_FLOAT_EQ(app.keyer.slots[0].tx_duration, 2.25f);
    const std::set<ImU32> colors = glyph_colors(Theme::Dark);
    EXPECT_TRUE(colors.count(IM_COL32(255, 152, 0, 255))) << "the error line";
}

TEST_F(KeyerWindow, DeviceChoiceResolvesAndSaves) {
    // A stubbed device list with two outputs, where the default is the first one.
    app.audio.list_devices = [] {
        AudioDeviceListing l;
        l.outputs = {AudioDeviceInfo("Speakers"), AudioDeviceInfo("USB Audio CODEC")};
        l.default_output = AudioDeviceInfo("Speakers");
        return l;
    };
    // Before any scan the status is the searching state.
    EXPECT_EQ(app.keyer.routing_status, "Recherche...");
    const std::string rescan = kKeyerRescanButton;
    ASSERT_TRUE(ui.click(in_config({rescan.c_str()}), content));
    // The rescan picks the second output automatically and changes no setting, so the automatic
    // choice is not persisted.
    EXPECT_EQ(app.keyer.routing_status, "Auto (Icom) : USB Audio CODEC");
    EXPECT_FALSE(saved("keyer_chosen_device")) << "the rescan changes no setting";

    choose_keyer_device(app, "Speakers");
    EXPECT_EQ(app.keyer.routing_status, "Manuel : Speakers");
    EXPECT_EQ(saved("keyer_chosen_device"), "Speakers");
    // An outside value is written, so a second choice of the same device can be shown to leave it
    // alone.
    ASSERT_TRUE(save_settings({{"keyer_chosen_device", "elsewhere"}}, app.database_path()).is_ok());
    choose_keyer_device(app, "Speakers");
    EXPECT_EQ(saved("keyer_chosen_device"), "elsewhere") << "the same choice saves nothing";
}

// ---------------------------------------------------------------- the ways out of a transmission

TEST_F(KeyerWindow, RadioReportsDecideOverARunningLoop) {
    connect_fake_link();
    // Transmit begins on the first step; the data on and PTT on it sends are drained so only the
    // stop is checked.
    start_keyer_loop(app);
    advance_keyer(app);
    sent();
    // The radio's receive report during Transmit.
    app.radio.transmitting = false;
    advance_keyer(app);
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ptt off", "data off"}));

    // Keyed by hand during Receive.
    app.keyer.slots[0].tx_duration = 0;
    start_keyer_loop(app);
    advance_keyer(app);
    advance_keyer(app);
    ASSERT_EQ(app.keyer.phase.phase, KeyerPhase::Receive);
    sent();
    // The radio reporting transmit while the loop is in Receive also ends the loop, and the app's
    // transmitting flag is cleared.
    app.radio.transmitting = true;
    advance_keyer(app);
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ptt off", "data off"}));
    EXPECT_FALSE(app.radio.transmitting);
}

// Disconnecting during a transmission stops the loop on the way out: PTT
// off, data mode off, then the link's end.
TEST_F(KeyerWindow, DisconnectDuringTransmitUnkeysAndStops) {
    connect_fake_link();
    start_keyer_loop(app);
    advance_keyer(app);
    sent();
    // Disconnecting sends the two unkey commands before the link's stop, in that order, and stops
    // the loop.
    disconnect(app);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ptt off", "data off", "stop"}));
    EXPECT_FALSE(app.keyer.running);
    // A keyer step after the disconnect keys nothing and leaves data mode off.
    advance_keyer(app);
    EXPECT_FALSE(app.radio.transmitting);
    EXPECT_FALSE(app.radio.vfo.selected().data);
}

// At exit the link is told to shut down, which puts PTT off then data mode
// off on the wire ahead of anything the loop queued.
TEST_F(KeyerWindow, ExitWithTheLoopTransmittingShutsTheLinkDown) {
    connect_fake_link();
    auto [event_tx, event_rx] = make_channel<RadioEvent>();
    // The event sender is dropped at once so shutdown_connection finds the link already ended and
    // does not wait.
    app.link.event_rx = std::move(event_rx);
    { auto gone = std::move(event_tx); }  // the link has ended: nothing to wait for
    start_keyer_loop(app);
    advance_keyer(app);
    sent();
    shutdown_connection(app);
    // Only the shutdown command is queued; the loop adds no PTT or data-mode commands of its own,
    // yet the app's transmitting flag is still cleared.
    EXPECT_EQ(sent(), (std::vector<std::string>{"shutdown"}));
    EXPECT_FALSE(app.radio.transmitting);
}

// ---------------------------------------------------------------- nothing holds the frames

// The chooser stays open on the dialog thread for as long as the operator
// likes: meanwhile the frames go on, the loop starts and ends its
// transmission on time, and the file chosen at last lands in the slot that
// was selected at the click.
TEST_F(KeyerWindow, OpenChooserLeavesTheLoopFreeToEndItsTransmission) {
    write_tone(dir / "cq.wav", 1.0);
    // The promise can be fulfilled only once, and std::exchange on the released flag makes further
    // release calls do nothing instead of throwing. The shared future lets the chooser block until
    // the test answers. The shared_ptr keeps the gate alive for as long as the dialog thread's
    // copy of the lambda holds it.
    struct Gate {
        std::promise<std::optional<std::filesystem::path>> answer;
        std::shared_future<std::optional<std::filesystem::path>> answered = answer.get_future().share();
        std::atomic<int> dialogs{0};
        bool released = false;
        void release(std::optional<std::filesystem::path> p) {
            if (!std::exchange(released, true)) answer.set_value(std::move(p));
        }
        ~Gate() { release(std::nullopt); }  // never leave the dialog thread blocked
    };
    auto gate = std::make_shared<Gate>();
    app.keyer.choose_audio_file = [gate] {
        ++gate->dialogs;
        return gate->answered.get();
    };
    connect_fake_link();
    // A 0.05 s length makes Transmit end after a few frames.
    app.keyer.slots[0].tx_duration = 0.05f;

    click_config_button("btn_upload", "##upload");
    EXPECT_TRUE(app.keyer.upload_pending) << "the click returns with the dialog open";
    EXPECT_FALSE(keyer_upload_available(app)) << "one chooser at a time";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (gate->dialogs == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(gate->dialogs, 1);

    click_loop_button();
    advance_keyer(app);
    EXPECT_EQ(sent(), (std::vector<std::string>{"data on", "ptt on"}));
    // Frames and keyer steps run until Transmit ends, bounded by the same 10 s deadline as the
    // wait above.
    while (app.keyer.phase.phase == KeyerPhase::Transmit && std::chrono::steady_clock::now() < deadline) {
        ui.frame(content);
        advance_keyer(app);
    }
    EXPECT_EQ(app.keyer.phase.phase, KeyerPhase::Receive) << "the transmission ended while the chooser was open";
    // Going from Transmit to Receive sends only PTT off; data mode stays on.
    EXPECT_EQ(sent(), (std::vector<std::string>{"ptt off"}));

    gate->release(dir / "cq.wav");
    ASSERT_TRUE(finish_upload());
    EXPECT_EQ(gate->dialogs, 1);
    // The file lands in slot 0, the slot selected at the click, with its length of 8000 frames /
    // 8000 Hz = 1.0 s.
    EXPECT_EQ(app.keyer.slots[0].audio_path, "samples/cq.wav");
    EXPECT_FLOAT_EQ(app.keyer.slots[0].tx_duration, 1.0f);
    // The loop is stopped so the test ends with the radio unkeyed.
    stop_keyer_loop(app);
}

// While the loop runs the two buttons that open a dialog or read a whole
// file are greyed and do nothing.
TEST_F(KeyerWindow, UploadAndMeasureAreOffOnlyWhileTheLoopRuns) {
    // The count is atomic because the chooser runs on the dialog thread.
    std::atomic<int> dialogs{0};
    app.keyer.choose_audio_file = [&dialogs] {
        ++dialogs;
        return std::optional<std::filesystem::path>();
    };
    // The slot points at a missing file, so a measure that does run leaves a visible error.
    app.keyer.slots[0].audio_path = "samples/gone.wav";
    click_loop_button();
    ASSERT_TRUE(app.keyer.running);
    EXPECT_FALSE(keyer_upload_available(app));
    EXPECT_FALSE(keyer_measure_available(app));
    click_config_button("btn_upload", "##upload");
    click_config_button("btn_calculate", "##calculate");
    // Neither click did anything: no upload is pending and no error appeared.
    EXPECT_FALSE(app.keyer.upload_pending);
    EXPECT_FALSE(app.keyer.error) << "the measure did not run";

    click_loop_button();
    ASSERT_FALSE(app.keyer.running);
    upload();
    EXPECT_EQ(dialogs, 1);
    click_config_button("btn_calculate", "##calculate");
    // Once the loop has stopped, the same measure runs and reports the missing file.
    EXPECT_EQ(app.keyer.error, "Fichier introuvable.");
}

// ---------------------------------------------------------------- link loss

// A sound service whose message stays in preparation, or is ready at once.
struct PreparingSound : KeyerAudio {
    // While pending is true the message state is the default value; once it is false the message
    // is Ready with no failure.
    bool pending = true;
    // alive counts the Output objects that still exist, so the test can check that losing the link
    // destroyed every one. An Output holds a reference back to this object and must not outlive
    // it.
    int alive = 0;
    struct Output : KeyerOutput {
        PreparingSound& sound;
        explicit Output(PreparingSound& s) : sound(s) { ++sound.alive; }
        ~Output() override { --sound.alive; }
        void prepare(const std::filesystem::path&) override {}
        KeyerMessageState state() const override {
            if (sound.pending) return {};
            return {KeyerMessageState::Stage::Ready, KeyerMessageState::Failure::None, {}};
        }
        void play() override {}
        void stop() override {}
    };
    KeyerOpening open_output(std::string_view) override {
        KeyerOpening opening;
        opening.routing_status = "Auto (Icom) : USB Audio CODEC";
        opening.output = std::make_unique<Output>(*this);
        return opening;
    }
};

// The link lost in any phase ends the loop: nothing cycles on offline, and
// the state pushed to a radio that comes back holds PTT off.
TEST_F(KeyerWindow, LinkLossStopsTheLoopInEveryPhase) {
    app.keyer.slots[0].audio_path = "samples/beacon.wav";
    // Prepare is reached because the sound stays pending. Transmit uses a 60 s length so it cannot
    // end by itself. Receive uses a zero length and a second step.
    for (const KeyerPhase phase : {KeyerPhase::Prepare, KeyerPhase::Transmit, KeyerPhase::Receive}) {
        SCOPED_TRACE(static_cast<int>(phase));
        auto sound = std::make_shared<PreparingSound>();
        sound->pending = phase == KeyerPhase::Prepare;
        app.keyer.sound = sound;
        app.keyer.slots[0].tx_duration = phase == KeyerPhase::Receive ? 0.0f : 60.0f;
        connect_fake_link();
        start_keyer_loop(app);
        advance_keyer(app);
        if (phase == KeyerPhase::Receive) advance_keyer(app);
        ASSERT_EQ(app.keyer.phase.phase, phase);
        // Commands from starting the loop are drained so only what the link loss sends is counted.
        sent();

        // Losing the link sends no PTT on, returns the loop to Idle, and destroys the output with
        // its preparation.
        handle_link_error(app, "no answer");
        EXPECT_FALSE(app.keyer.running);
        EXPECT_EQ(app.keyer.phase.phase, KeyerPhase::Idle);
        EXPECT_FALSE(app.radio.transmitting);
        EXPECT_EQ(sound->alive, 0) << "the output and its preparation are gone";
        const std::vector<std::string> out = sent();
        EXPECT_EQ(std::count(out.begin(), out.end(), "ptt on"), 0);

        // Three steps after the loss key nothing, so the loop does not cycle while offline.
        for (int i = 0; i < 3; ++i) advance_keyer(app);
        EXPECT_FALSE(app.radio.transmitting) << "nothing cycles offline";
        bool ptt_pushed = false;
        for (const RadioCommand& c : state_push_commands(app))
            if (c.kind == CommandKind::SetPtt) ptt_pushed = c.on;
        EXPECT_FALSE(ptt_pushed) << "a reconnection would key the radio";
        // The sound is dropped so the next phase starts with a fresh one.
        app.keyer.sound.reset();
    }
}

}  // namespace
}  // namespace velmora
