// The bands panel driven through its real widgets: band buttons and the
// star, the station box's memories and schedule entries, the web search,
// and the schedule download with its status texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/eibi.hpp"
#include "gui/app/app_state.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/stations.hpp"
#include "gui/view/bands_panel.hpp"
#include "support/drawn_text.hpp"
#include "support/fake_live_link.hpp"
#include "support/local_http_server.hpp"
#include "support/recording_redraw.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"
#include "util/channel.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;
using testing::RawDb;
using testing::TempDir;

TEST(BandTable, HighlightAndStarPerModel) {
    struct Case {
        RadioModel model;
        uint64_t hz;
        const char* lit;  // the button lit, or null
        bool star;
    };
    const Case cases[] = {
        {RadioModel::Ic7300, 7'000'000, "40m", true},
        {RadioModel::Ic7300, 6'999'999, nullptr, false},
        {RadioModel::Ic7300, 7'200'000, "40m", true},
        {RadioModel::Ic9700, 145'500'000, "2m VHF", true},
        {RadioModel::Ic705, 433'500'000, "70cm UHF", true},
        {RadioModel::Ic7100, 1'300'000'000, "23cm SHF", true},
        {RadioModel::Ic7300, 145'500'000, "2m VHF", false},  // lit, but no star on an HF radio
        {RadioModel::Ic7610, 432'000'000, "70cm UHF", false},
        {RadioModel::Ic7300, 27'555'000, "11m DX", true},
        {RadioModel::Ic7300, 27'557'001, nullptr, false},
        {RadioModel::Ic7300, 3'500'000, "80m", true},         // both 80m and 88m include it
        {RadioModel::Ic7300, 10'099'999, nullptr, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lit;
        for (const Band& b : kBands)
            if (band_contains(b, c.hz)) lit.emplace_back(b.label);
        if (c.lit == nullptr) EXPECT_TRUE(lit.empty()) << c.hz;
        else EXPECT_NE(std::find(lit.begin(), lit.end(), c.lit), lit.end()) << c.hz;
        EXPECT_EQ(bands_star(c.model, c.hz), c.star) << c.hz;

        AppState app;
        app.config.selected_radio = c.model;
        app.radio.vfo.selected().frequency = c.hz;
        const std::string caption = bands_tab_caption(app);
        EXPECT_EQ(caption, std::string(app.trv("tab_bands")) + (c.star ? " ★" : " ")) << c.hz;
    }
    for (const Band& b : kBands) EXPECT_TRUE(band_contains(b, b.tune_hz)) << b.label;
}

// Tuning without a database (a record whose data directory holds none)
// finds nothing and creates no file.
TEST(StationLookups, WithoutADatabaseNothingIsFoundAndNoFileAppears) {
    TempDir dir;
    AppState app;
    app.data_dir = dir.path();
    app.stations.probable_stations = {{6'175'000, "Stale", "0000-2400", "F", "WEu"}};
    set_frequency_local(app, 6'180'000);
    EXPECT_TRUE(app.stations.probable_stations.empty());
    EXPECT_TRUE(dir.entries().empty());
}

struct Panel : ::testing::Test {
    TempDir dir;
    AppState app;
    OperatingHarness ui{ImVec2(460, 900)};
    testing::FakeLiveLink link{app};
    std::vector<std::string> opened;

    Panel() {
        app.data_dir = dir.path();
        app.data.memories = init_database(app.database_path());
        app.stations.open_url = [this](const std::string& url) {
            opened.push_back(url);
            return Status::ok();
        };
    }
    void import(const std::vector<EibiEntry>& entries) {
        auto db = open_database(app.database_path());
        ASSERT_TRUE(db);
        ASSERT_TRUE(import_schedule(*db, entries));
    }
};

TEST_F(Panel, SeventyCentimetresOnAnHfRadioClampsAndKeepsTheRequestAsLastSent) {
    link.go_live();
    app.config.selected_radio = RadioModel::Ic7300;
    app.radio.vfo.selected().filter = 2;
    const OperatingHarness::Content content = [this] { bands_tab(app); };
    ui.frame(content);
    ASSERT_TRUE(ui.click(ui.id_of({"70cm UHF"}), content));
    EXPECT_EQ(app.radio.vfo.selected().frequency, 74'800'000u);
    EXPECT_EQ(app.radio.radio_frequency_of(app.radio.vfo.active), 433'500'000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Fm);
    EXPECT_EQ(app.radio.vfo.selected().filter, 2);
    EXPECT_EQ(link.queued(), (std::vector<RadioCommand>{
                            RadioCommand::set_frequency(74'800'000),
                            RadioCommand::set_mode(Mode::Fm, 2),
                            RadioCommand::with_flag(CommandKind::SetDataMode, false),
                        }));

    // Offline a band button tunes the display and queues nothing.
    app.link.radio_alive = false;
    ASSERT_TRUE(ui.click(ui.id_of({"30m"}), content));
    EXPECT_EQ(app.radio.vfo.selected().frequency, 10'100'000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Cw);
    EXPECT_TRUE(link.queued().empty());
}

// A memory 1500 Hz away is in the station box but not lit in the memories
// tab; one 2001 Hz away is in neither. The station box's ℹ searches the web.
TEST_F(Panel, NeighboursWithinTwoKilohertzAndTheWebSearch) {
    const uint64_t hz = 6'175'000;
    app.radio.vfo.selected().frequency = hz;
    RawDb(app.database_path()).must("DELETE FROM memories");
    RawDb(app.database_path()).must(
        "INSERT INTO memories (id, category, name, frequency, mode) VALUES "
        "(101, 'C', 'Near', 6176500, 'AM'), (102, 'C', 'Far', 6172999, 'AM')");
    app.data.memories = init_database(app.database_path());
    import({{6'175'000, "Radio X", "0000-2400", "F", "WEu"}, {6'177'001, "Too far", "0000-2400", "E", "Eu"}});
    refresh_station_lookups(app);
    ASSERT_EQ(app.stations.probable_stations.size(), 1u);

    const OperatingHarness::Content box = [this] { station_box(app); };
    ui.frames(2, box);
    const auto in_box = [&](const char* kind, int id) {
        return ui.locate(ui.id_in_child("##station_list", {kind, id, "row"}), box).has_value();
    };
    EXPECT_TRUE(in_box("memory", 101));
    EXPECT_FALSE(in_box("memory", 102));
    EXPECT_TRUE(in_box("eibi", 1));  // after the one nearby memory
    EXPECT_FALSE(in_box("eibi", 2));

    ASSERT_TRUE(ui.click(ui.id_in_child("##station_list", {"eibi", 1, "ℹ"}), box));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://www.google.com/search?q=Radio+X+6175+kHz");

    // No highlight for the memory 1500 Hz away in the memories tab.
    const OperatingHarness::Content tab = [this] { memories_tab(app); };
    ui.frame(tab);
    ImGui::SetCurrentContext(ui.context());
    const ImGuiWindow* w = ImGui::FindWindowByName(OperatingHarness::kWindowName);
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) EXPECT_NE(v.col, IM_COL32(14, 50, 16, 40));

    // A click on the schedule row tunes to it in AM.
    app.radio.vfo.selected().frequency = 6'176'000;
    refresh_station_lookups(app);
    ASSERT_TRUE(ui.click(ui.id_in_child("##station_list", {"eibi", 1, "row"}), box));
    EXPECT_EQ(app.radio.vfo.selected().frequency, 6'175'000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Am);
}

// Idle, with nothing else redrawing the window, the box still follows the
// clock: each frame asks for the next one just after the minute changes, and
// that frame shows the new minute.
TEST_F(Panel, TheStationBoxRedrawsWhenItsMinuteChanges) {
    using namespace std::chrono;
    auto redraw = std::make_shared<testing::RecordingRedraw>();
    app.redraw = redraw;
    // 2024-07-14 22:17:47.250 UTC
    const system_clock::time_point at = system_clock::time_point{} + seconds(1'720'995'467) + milliseconds(250);
    const auto header = [&](system_clock::time_point now) {
        std::string text;
        ui.frame([&] {
            ImGui::LogToBuffer();
            station_box(app, now);
            text = ui.context()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    };
    EXPECT_NE(header(at).find("(UTC 22:17)"), std::string::npos);
    ASSERT_FALSE(redraw->delays.empty());
    EXPECT_EQ(redraw->delays.back(), milliseconds(12'751));
    const auto next = at + redraw->delays.back();
    EXPECT_NE(header(next).find("(UTC 22:18)"), std::string::npos);
    EXPECT_EQ(redraw->delays.back(), milliseconds(59'999 + 1));
}

// Each tab keeps its own scroll position: the schedule's results open at
// their top after the memories were scrolled, and the memories come back
// where they were left.
TEST_F(Panel, EachTabScrollsOnItsOwn) {
    for (int i = 0; i < 60; ++i) app.stations.eibi_results.push_back({6'000'000u + i * 5'000u, "Station", "0000-2400", "E", "Eu"});
    const OperatingHarness::Content panel = [this] { bands_panel(app); };
    const auto area = [&](const char* name) -> ImGuiWindow* {
        ImGui::SetCurrentContext(ui.context());
        const std::string prefix = std::string(OperatingHarness::kWindowName) + "/" + name + "_";
        for (ImGuiWindow* w : ui.context()->Windows)
            if (std::string_view(w->Name).substr(0, prefix.size()) == prefix) return w;
        return nullptr;
    };
    app.stations.right_panel_tab = 1;
    ui.frames(3, panel);  // the area takes its measured height
    ImGuiWindow* memories = area("##tab_mem_content");
    ASSERT_NE(memories, nullptr);
    ASSERT_GT(memories->ScrollMax.y, 0) << "the default memories are taller than the area";
    ui.move_to(memories->Rect().GetCenter());
    ui.wheel(-3);
    ui.frames(3, panel);
    const float scrolled = memories->Scroll.y;
    ASSERT_GT(scrolled, 0);

    ASSERT_TRUE(ui.click(ui.id_of({"###tab_eibi"}), panel));
    ui.move_away();
    ui.frames(2, panel);
    ImGuiWindow* schedule = area("##tab_eibi_content");
    ASSERT_NE(schedule, nullptr);
    EXPECT_GT(schedule->ScrollMax.y, 0);
    EXPECT_EQ(schedule->Scroll.y, 0);

    ASSERT_TRUE(ui.click(ui.id_of({"###tab_mem"}), panel));
    ui.move_away();
    ui.frames(2, panel);
    EXPECT_EQ(area("##tab_mem_content")->Scroll.y, scrolled);
}

// A name longer than its row ends in "…" before the ℹ button and shows
// whole under the pointer; a name on two lines is shown on one.
TEST_F(Panel, LongNamesAreCutAndShownWholeOnHover) {
    const std::string long_name(120, 'W');
    RawDb(app.database_path()).must("DELETE FROM memories");
    RawDb(app.database_path()).must("INSERT INTO memories (id, category, name, frequency, mode) VALUES "
                                    "(7, 'C', '" + long_name + "', 6175000, 'AM'), "
                                    "(8, 'C', 'First line' || char(10) || 'second line', 6175500, 'AM')");
    app.data.memories = init_database(app.database_path());
    app.radio.vfo.selected().frequency = 6'175'000;
    const OperatingHarness::Content box = [this] { station_box(app); };
    const auto log = [&] {
        std::string text;
        ui.frame([&] {
            ImGui::LogToBuffer();
            box();
            text = ui.context()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    };
    ui.frames(2, box);
    std::string shown = log();
    EXPECT_EQ(shown.find(long_name), std::string::npos);
    EXPECT_NE(shown.find("WWW…"), std::string::npos);
    EXPECT_NE(shown.find("First line second line"), std::string::npos);

    // The cut name stops short of the ℹ button: every glyph of its row lies
    // left of the button or on it (its own "ℹ").
    const auto row = ui.rect_of(ui.id_in_child("##station_list", {"memory", 7, "row"}), box);
    const auto info = ui.rect_of(ui.id_in_child("##station_list", {"memory", 7, "ℹ"}), box);
    ASSERT_TRUE(row && info);
    ui.frame(box);
    ImGui::SetCurrentContext(ui.context());
    for (const auto& g : testing::drawn_glyphs()) {
        if (g.at.y > row->Min.y && g.at.y < row->Max.y) {
            // (The button's own glyph may overhang its small frame.)
            EXPECT_LT(g.at.x, info->Max.x + 6) << "a glyph past the ℹ button";
        }
    }

    ui.move_to(ImVec2(info->Min.x - 20, row->GetCenter().y));
    ui.frames(2, box);
    ImGui::SetCurrentContext(ui.context());
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip != nullptr && tip->Active) << "the whole name under the pointer";
    EXPECT_GE(testing::glyph_triangles(*tip->DrawList), 2 * long_name.size());
}

// ---------------------------------------------------------------- download

struct Download : Panel {
    std::string body = "kHz;Time;Days;ITU;Station;Lng;Target\r\n"
                       "6175;0000-2400;;F;Radio X;F;WEu\r\n"
                       "9420;0700-0800;;GRC;Voice of Greece;G;Eu\r\n";
    int status = 200;
    bool stall = false;  // the head and a few bytes, then silence
    std::mutex mutex;
    testing::LocalHttpServer server{[this](testing::LocalHttpServer& self, const platform::Socket& fd, const std::string&) {
        std::unique_lock lock(mutex);
        if (stall) {
            lock.unlock();
            testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nkHz;");
            (void)self.pause(std::chrono::minutes(5));
            return;
        }
        testing::send_all(fd, testing::http_answer(status == 200 ? "200 OK" : "500 Internal Server Error", body));
    }};
    const OperatingHarness::Content content = [this] {
        poll_eibi_download(app);  // the frame cycle's step, before the windows
        eibi_tab(app);
    };

    Download() { app.stations.eibi_base_url = server.base_url(); }

    ImGuiID button() { return ui.id_of({"###eibi_download"}); }

    // Frames until the download has closed its channel (10 s at most).
    bool run_to_end() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (eibi_download_running(app)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ui.frame(content);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ui.frame(content);
        return true;
    }
};

TEST_F(Download, StatusTextsShowAndTheButtonComesBackForASecondDownload) {
    app.radio.vfo.selected().frequency = 9'420'000;
    ui.frame(content);
    ASSERT_TRUE(ui.click(button(), content));
    EXPECT_FALSE(ui.locate(button(), content).has_value() && eibi_download_running(app));
    ASSERT_TRUE(run_to_end());
    const std::vector<std::string>& texts = app.stations.download.texts;
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[0].starts_with("Téléchargement de la base EiBi (")) << texts[0];
    EXPECT_TRUE(texts[1].starts_with("Importation de sked-")) << texts[1];
    EXPECT_TRUE(texts[1].ends_with(".csv dans SQLite (Transaction)...")) << texts[1];
    EXPECT_TRUE(texts[2].starts_with("Succès ! 2 stations enregistrées depuis sked-")) << texts[2];
    EXPECT_TRUE(ui.locate(button(), content).has_value());
    // The lists show the new table at once, without a search or a retune.
    ASSERT_EQ(app.stations.eibi_results.size(), 1u);  // within 100 kHz of 9420 kHz
    EXPECT_EQ(app.stations.eibi_results[0].station, "Voice of Greece");
    ASSERT_EQ(app.stations.probable_stations.size(), 1u);
    EXPECT_EQ(app.stations.probable_stations[0].station, "Voice of Greece");

    // Again in the same run: a server error this time, then a good file.
    {
        std::lock_guard lock(mutex);
        status = 500;
    }
    ASSERT_TRUE(ui.click(button(), content));
    ASSERT_TRUE(run_to_end());
    ASSERT_FALSE(app.stations.download.texts.empty());
    EXPECT_TRUE(app.stations.download.texts.back().starts_with("Erreur réseau (sked-"))
        << app.stations.download.texts.back();
    EXPECT_EQ(RawDb(app.database_path()).one("SELECT COUNT(*) FROM eibi"), "2");

    {
        std::lock_guard lock(mutex);
        status = 200;
        body += "9425;1200-1300;;GRC;Another;G;Eu\n";
    }
    ASSERT_TRUE(ui.click(button(), content));
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(app.stations.download.texts.back().starts_with("Succès ! 3 stations enregistrées depuis sked-"));
    EXPECT_EQ(RawDb(app.database_path()).one("SELECT COUNT(*) FROM eibi"), "3");
    EXPECT_TRUE(ui.locate(button(), content).has_value());
}

TEST_F(Download, CancelEndsAStalledDownloadAndTheButtonComesBack) {
    {
        std::lock_guard lock(mutex);
        stall = true;
    }
    ui.frame(content);
    ASSERT_TRUE(ui.click(button(), content));
    while (server.request_lines().empty() && eibi_download_running(app)) ui.frame(content);
    const ImGuiID cancel = ui.id_of({"###eibi_cancel"});
    ASSERT_TRUE(ui.click(cancel, content));
    ASSERT_TRUE(run_to_end()) << "the download did not end after the cancel";
    const std::vector<std::string>& texts = app.stations.download.texts;
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts.back().starts_with("Téléchargement annulé (sked-")) << texts.back();
    EXPECT_TRUE(ui.locate(button(), content).has_value());
    EXPECT_FALSE(ui.locate(cancel, content).has_value());
    EXPECT_EQ(RawDb(app.database_path()).one("SELECT COUNT(*) FROM eibi"), "0");
}

// A status line longer than the panel is wide goes on over several lines
// instead of running off its right edge.
TEST_F(Download, LongStatusLinesWrap) {
    app.stations.download.texts = {
        "Erreur réseau (sked-b26.csv) : connexion au serveur impossible (Failed to connect to www.example.org "
        "port 80 after 21042 ms: Couldn't connect to server)"};
    ui.frame(content);
    ImGui::SetCurrentContext(ui.context());
    const ImGuiWindow* w = ImGui::FindWindowByName(OperatingHarness::kWindowName);
    float top = FLT_MAX, bottom = -FLT_MAX, right = -FLT_MAX;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col != IM_COL32(160, 160, 160, 255)) continue;
        top = std::min(top, v.pos.y);
        bottom = std::max(bottom, v.pos.y);
        right = std::max(right, v.pos.x);
    }
    ASSERT_LT(top, bottom) << "the status line was not drawn";
    EXPECT_GT(bottom - top, 2 * 11.0f) << "three lines at least in 460 points";
    EXPECT_LE(right, w->WorkRect.Max.x + 1);
}

}  // namespace
}  // namespace velmora
