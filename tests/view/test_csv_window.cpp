// The CSV backups window driven through its real buttons: round trips of the
// three tables into a private data directory, what a settings import hands
// to the running program, and that a file that cannot be read changes
// nothing and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/radio_types.hpp"
#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/settings.hpp"
#include "gui/app/app_state.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/theme.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/view/csv_window.hpp"
#include "support/fake_live_link.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"
#include "util/channel.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;
using testing::RawDb;

// Texts that the files must carry through unchanged.
const std::vector<std::string> kAwkward = {"semi;colon", "say \"hi\"", "two\nlines", "cr\ronly", "crlf\r\nend"};

std::string sql_text(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The inbox's wake-up as a signal a test can wait on.
class PostSignal final : public RedrawSink {
public:
    void request_now() override {
        {
            std::lock_guard lock(mutex_);
            ++posts_;
        }
        posted_.notify_all();
    }
    void request_in(std::chrono::milliseconds) override {}

    // Waits until more than `seen` posts were made; false after `limit`.
    bool wait_beyond(int seen, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, limit, [&] { return posts_ > seen; });
    }
    int posts() {
        std::lock_guard lock(mutex_);
        return posts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    int posts_ = 0;
};

struct CsvWindow : ::testing::Test {
    velmora::testing::TempDir dir;
    AppState app;
    OperatingHarness ui{ImVec2(420, 640)};
    OperatingHarness::Content content = [this] { csv_window(app); };
    testing::FakeLiveLink link{app};
    std::shared_ptr<PostSignal> posts = std::make_shared<PostSignal>();

    CsvWindow() {
        app.inbox->set_wakeup(posts);
        app.data_dir = dir.path();
        const Status loaded = load_languages(app.translator, std::filesystem::path(VELMORA_SOURCE_DIR) / "data" / "languages.json");
        EXPECT_TRUE(loaded.is_ok()) << loaded.error();
        app.data.memories = init_database(app.database_path());
        app.desktop.show[idx(WindowId::Csv)] = true;
        ui.frame(content);
    }

    // Clicks the export or import button of one group ("settings_csv",
    // "memories_csv", "eibi_csv"): the two texts are the same in every group.
    void start(const char* group, const char* button_key) {
        ASSERT_TRUE(ui.click(ui.id_of({group, app.tr(button_key)}), content)) << group << " " << button_key;
    }

    // Takes over what the worker posts, as the frame cycle does, until the
    // operation has ended; false when it has not within 30 s.
    bool finish() {
        for (;;) {
            const int seen = posts->posts();
            app.inbox->drain(app);
            if (!csv_job_running(app)) break;
            if (!posts->wait_beyond(seen, std::chrono::seconds(30))) return false;
        }
        ui.frame(content);
        return true;
    }

    // A click and the whole operation it starts.
    void click(const char* group, const char* button_key) {
        start(group, button_key);
        ASSERT_TRUE(csv_job_running(app)) << "the operation runs on its worker";
        ASSERT_TRUE(finish());
    }

    std::vector<std::string> rows(const std::string& sql) { return RawDb(app.database_path()).rows(sql); }
    std::vector<std::string> memory_rows() {
        return rows("SELECT category, name, frequency, mode, is_data, filter, preamp FROM memories ORDER BY category, frequency, name");
    }
    std::vector<std::string> eibi_rows() {
        return rows("SELECT frequency, station, time, language, target FROM eibi ORDER BY frequency, station");
    }
    std::vector<std::string> settings_rows() { return rows("SELECT key, value FROM settings ORDER BY key"); }
};

TEST_F(CsvWindow, StartsWaitingWithTheDefaultFileNames) {
    EXPECT_EQ(csv_status_text(app), "Statut : En attente...");
    EXPECT_EQ(app.csv.settings_csv_file, "settings_backup.csv");
    EXPECT_EQ(app.csv.memories_csv_file, "memories_backup.csv");
    EXPECT_EQ(app.csv.eibi_csv_file, "eibi_backup.csv");
    EXPECT_EQ(csv_file_path(app, CsvTable::Eibi), dir / "eibi_backup.csv");
}

// Everything shows without scrolling at the window's minimum size, with the
// whole status line of a long error.
TEST(CsvWindowLayout, FitsItsMinimumSize) {
    AppState app;
    const ImVec2 min_size = floating_window(WindowId::Csv).min_size;
    OperatingHarness ui{min_size};
    app.csv.csv_status = "Erreur: No such file or directory";
    const auto content = [&app] { csv_window(app); };
    ui.frame([&] { apply_theme(app.desktop.theme); });
    ui.frames(2, content);
    ImGui::SetCurrentContext(ui.context());
    const ImGuiWindow* window = ImGui::FindWindowByName(OperatingHarness::kWindowName);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ScrollMax.y, 0.0f) << "content height " << window->ContentSize.y;
}

// Each table goes out through its export button and comes back through its
// import button after the table was changed, awkward texts included; the
// memory list of the program follows the table.
TEST_F(CsvWindow, EachTableComesBackThroughItsButtons) {
    {
        RawDb db(app.database_path());
        for (size_t i = 0; i < kAwkward.size(); ++i) {
            db.must("INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (" +
                    sql_text("cat " + kAwkward[i]) + ", " + sql_text(kAwkward[i]) + ", " + std::to_string(7'000'000 + i) +
                    ", 'CW', 1, 2, 1)");
            db.must("INSERT INTO eibi (frequency, station, time, language, target) VALUES (" +
                    std::to_string(6'000'000 + i) + ", " + sql_text(kAwkward[i]) + ", '0000-2400', " +
                    sql_text(kAwkward[(i + 1) % kAwkward.size()]) + ", 'Eu')");
            db.must("INSERT INTO settings (key, value) VALUES (" + sql_text("key " + kAwkward[i]) + ", " +
                    sql_text(kAwkward[i]) + ")");
        }
    }
    const auto memories_before = memory_rows();
    const auto eibi_before = eibi_rows();
    const auto settings_before = settings_rows();
    const auto list_before = load_memories(app.database_path());
    ASSERT_EQ(memories_before.size(), 23 + kAwkward.size());

    click("settings_csv", "btn_export");
    EXPECT_EQ(app.csv.csv_status, "Paramètres exportés.");
    click("memories_csv", "btn_export");
    EXPECT_EQ(app.csv.csv_status, "Mémoires exportées.");
    click("eibi_csv", "btn_export");
    EXPECT_EQ(app.csv.csv_status, "Base EiBi exportée.");
    EXPECT_EQ(csv_status_text(app), "Statut : Base EiBi exportée.");
    for (const char* name : {"settings_backup.csv", "memories_backup.csv", "eibi_backup.csv"})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;

    {
        RawDb db(app.database_path());
        db.must("DELETE FROM memories WHERE category LIKE 'cat %'");
        db.must("DELETE FROM eibi");
        db.must("UPDATE settings SET value = 'changed'");
    }
    app.data.memories.clear();

    click("settings_csv", "btn_import");
    EXPECT_EQ(app.csv.csv_status, "Paramètres importés. Redémarrez pour tout appliquer.");
    click("memories_csv", "btn_import");
    EXPECT_EQ(app.csv.csv_status, "Mémoires restaurées.");
    click("eibi_csv", "btn_import");
    EXPECT_EQ(app.csv.csv_status, "Base EiBi importée.");

    EXPECT_EQ(settings_rows(), settings_before);
    EXPECT_EQ(memory_rows(), memories_before);
    EXPECT_EQ(eibi_rows(), eibi_before);
    // Row ids are new; everything the operator sees is the same.
    ASSERT_EQ(app.data.memories.size(), list_before.size());
    for (size_t i = 0; i < list_before.size(); ++i) {
        MemoryRecord expected = list_before[i];
        expected.id = app.data.memories[i].id;
        EXPECT_EQ(app.data.memories[i], expected) << i;
    }
}

// An import runs on its worker: here it waits on another writer's lock while
// the window goes on drawing, shows that it runs, and takes no second
// operation; once the lock is gone it ends and its result is taken over.
TEST_F(CsvWindow, AnImportRunsOnItsWorkerWhileTheWindowGoesOnDrawing) {
    write_file(dir / "memories_backup.csv", "h\nC;one;7000000;CW;0;1;0\nC;two;7100000;USB;1;2;1\n");
    RawDb other(app.database_path());
    other.must("BEGIN IMMEDIATE");

    start("memories_csv", "btn_import");
    ui.frames(3, content);
    EXPECT_TRUE(csv_import_running(app, CsvTable::Memories));
    EXPECT_FALSE(csv_import_running(app, CsvTable::Eibi));
    EXPECT_EQ(csv_status_text(app).rfind("Statut : Importation en cours... ", 0), 0u) << csv_status_text(app);
    EXPECT_EQ(csv_status_text(app).back(), '%');
    // Every button is held back meanwhile.
    start("eibi_csv", "btn_export");
    EXPECT_EQ(app.csv.job->table, CsvTable::Memories);
    other.must("ROLLBACK");

    ASSERT_TRUE(finish());
    EXPECT_EQ(app.csv.csv_status, "Mémoires restaurées.");
    EXPECT_EQ(memory_rows(), (std::vector<std::string>{"C|one|7000000|CW|0|1|0", "C|two|7100000|USB|1|2|1"}));
    ASSERT_EQ(app.data.memories.size(), 2u);
    EXPECT_EQ(app.data.memories[1].name, "two");
    EXPECT_FALSE(std::filesystem::exists(dir / "eibi_backup.csv"));

    // The buttons are back.
    click("eibi_csv", "btn_export");
    EXPECT_EQ(app.csv.csv_status, "Base EiBi exportée.");
}

// A settings save while an import holds (or waits for) the database's write
// lock would wait out the busy time-out on the interface thread and then be
// lost: it is made when the import ends.
TEST_F(CsvWindow, SettingsSavedDuringAnImportAreStoredWhenItEnds) {
    write_file(dir / "memories_backup.csv", "h\nC;one;7000000;CW;0;1;0\n");
    RawDb other(app.database_path());
    other.must("BEGIN IMMEDIATE");
    start("memories_csv", "btn_import");
    ASSERT_TRUE(csv_import_running(app, CsvTable::Memories));
    app.radio.af_gain = 201;
    save_all_settings(app);
    other.must("ROLLBACK");

    ASSERT_TRUE(finish());
    EXPECT_EQ(app.csv.csv_status, "Mémoires restaurées.");
    EXPECT_EQ(load_settings(app.database_path()).at("af_gain"), "201");
    EXPECT_FALSE(app.csv.settings_save_waiting);
}

// The status line in French for what the imports say in their own words:
// lines skipped by stray quotes, and a file that is not UTF-8.
TEST_F(CsvWindow, ImportsReportInTheInterfaceLanguage) {
    write_file(dir / "memories_backup.csv",
               "h\nC;Stray \"quote;7000000;USB;0;1;0\nC;good;7100000;USB;0;1;0\nC;quote\" two;7200000;USB;0;1;0\n");
    click("memories_csv", "btn_import");
    EXPECT_EQ(app.csv.csv_status, "Mémoires restaurées. Lignes ignorées : 2");
    ASSERT_EQ(app.data.memories.size(), 1u);
    EXPECT_EQ(app.data.memories[0].name, "good");

    write_file(dir / "memories_backup.csv", "h\nC;caf\xE9;7000000;USB\n");
    click("memories_csv", "btn_import");
    EXPECT_EQ(app.csv.csv_status, "Erreur: Fichier non UTF-8, octet invalide à la position 7");
}

// A file name typed into a group's field is the file its buttons use.
TEST_F(CsvWindow, TheTypedFileNameIsUsed) {
    const ImGuiID field = ui.id_of({"memories_csv", "##file"});
    ASSERT_TRUE(ui.click(field, content));
    ui.tap(ImGuiKey_End, content);
    for (int i = 0; i < 4; ++i) ui.tap(ImGuiKey_Backspace, content);  // ".csv"
    ui.type("_2.csv");
    ui.frame(content);
    EXPECT_EQ(app.csv.memories_csv_file, "memories_backup_2.csv");
    click("memories_csv", "btn_export");
    EXPECT_EQ(app.csv.csv_status, "Mémoires exportées.");
    EXPECT_TRUE(std::filesystem::exists(dir / "memories_backup_2.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "memories_backup.csv"));
}

// The four settings the program takes at once, all in one import: the port
// and baud rate for the next connection, the lock, and the frequency tuned on
// the selected VFO, clamped to the radio's range (-5 reads as 2^64 - 5) and
// sent by the coalesced sending, not by the window.
TEST_F(CsvWindow, SettingsImportAppliesTheFourSettingsAtOnce) {
    app.config.selected_radio = RadioModel::Ic7300;
    app.config.port_name = "/dev/ttyUSB0";
    app.config.baud_rate = 115200;
    app.radio.tx_lock = false;
    app.radio.vfo.active = Vfo::B;
    const VfoSettings vfo_a = app.radio.vfo.a;
    app.link.connected = true;
    app.link.radio_alive = true;
    const auto before = app.radio.last_local_change;

    write_file(dir / "settings_backup.csv",
               "key;value\n"
               "port_name;/dev/ttyS7\n"
               "baud_rate;+9600\n"
               "frequency;-5\n"
               "tx_lock;1\n"
               "af_gain;12\n"
               "lonely line\n");
    click("settings_csv", "btn_import");

    EXPECT_EQ(app.csv.csv_status, "Paramètres importés. Redémarrez pour tout appliquer. Lignes ignorées : 1");
    EXPECT_EQ(app.config.port_name, "/dev/ttyS7");
    EXPECT_EQ(app.config.baud_rate, 9600u);
    EXPECT_TRUE(app.radio.tx_lock);
    const uint64_t top = kModels[static_cast<size_t>(RadioModel::Ic7300)].max_hz;
    EXPECT_EQ(app.radio.vfo.b.frequency, top);
    EXPECT_EQ(app.radio.vfo.a, vfo_a);
    EXPECT_GT(app.radio.last_local_change, before);
    // Other keys wait for the next start.
    EXPECT_EQ(app.radio.af_gain, 60);
    EXPECT_EQ(load_settings(app.database_path()).at("af_gain"), "12");
    EXPECT_EQ(load_settings(app.database_path()).count("lonely line"), 0u);

    EXPECT_TRUE(link.queued().empty()) << "the window sends nothing itself";
    flush_frequency(app, Clock::now() + std::chrono::seconds(1));
    const auto sent = link.queued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], RadioCommand::set_frequency(top));
}

// Settings that are absent or do not read leave the running values alone;
// tx_lock is set only by the exact text 1.
TEST_F(CsvWindow, SettingsThatDoNotReadLeaveTheProgramAlone) {
    app.config.port_name = "/dev/ttyUSB0";
    app.config.baud_rate = 115200;
    app.radio.tx_lock = true;
    const DualVfo vfo = app.radio.vfo;
    write_file(dir / "settings_backup.csv", "key;value\nbaud_rate;-9600\nfrequency;14.2\ntx_lock;true\n");
    click("settings_csv", "btn_import");
    EXPECT_EQ(app.config.port_name, "/dev/ttyUSB0");
    EXPECT_EQ(app.config.baud_rate, 115200u);
    EXPECT_EQ(app.radio.vfo, vfo);
    EXPECT_FALSE(app.radio.tx_lock);
}

// A file that is missing or not UTF-8 gives the error status and changes
// neither the tables nor the running program.
TEST_F(CsvWindow, AFileThatCannotBeReadChangesNothing) {
    RawDb(app.database_path()).must("INSERT INTO eibi (frequency, station, time, language, target) VALUES (6175000, 'R', '0000-2400', 'F', 'Eu')");
    RawDb(app.database_path()).must("INSERT INTO settings (key, value) VALUES ('port_name', '/dev/ttyS1')");
    app.config.port_name = "/dev/ttyUSB0";
    const auto tables = [this] {
        auto all = memory_rows();
        for (auto& r : eibi_rows()) all.push_back("eibi " + r);
        for (auto& r : settings_rows()) all.push_back("settings " + r);
        return all;
    };
    const auto before = tables();
    const auto list = app.data.memories;
    const DualVfo vfo = app.radio.vfo;

    struct Case {
        const char* group;
        const char* file;
    };
    const Case cases[] = {{"settings_csv", "settings_backup.csv"},
                          {"memories_csv", "memories_backup.csv"},
                          {"eibi_csv", "eibi_backup.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        std::filesystem::remove(dir / c.file);
        click(c.group, "btn_import");
        EXPECT_EQ(app.csv.csv_status, "Erreur: No such file or directory");

        // A valid first line, then a byte that is no UTF-8.
        write_file(dir / c.file, "key;value\nport_name;/dev/ttyS9\n\xff;1\n");
        click(c.group, "btn_import");
        EXPECT_EQ(app.csv.csv_status.rfind("Erreur: ", 0), 0u) << app.csv.csv_status;
        EXPECT_NE(app.csv.csv_status.find("UTF-8"), std::string::npos) << app.csv.csv_status;

        EXPECT_EQ(tables(), before);
        EXPECT_EQ(app.data.memories, list);
        EXPECT_EQ(app.config.port_name, "/dev/ttyUSB0");
        EXPECT_EQ(app.radio.vfo, vfo);
    }
    EXPECT_EQ(csv_status_text(app).rfind("Statut : Erreur: ", 0), 0u);
}

// An export that cannot create its file says so; the database file itself
// is refused as a backup name.
TEST_F(CsvWindow, AnExportThatCannotWriteSaysSo) {
    app.csv.settings_csv_file = "no_such_dir/settings.csv";
    click("settings_csv", "btn_export");
    EXPECT_EQ(app.csv.csv_status, "Erreur: No such file or directory");

    const auto memories = memory_rows();
    app.csv.memories_csv_file = "memories.db";
    click("memories_csv", "btn_export");
    EXPECT_EQ(app.csv.csv_status, "Erreur: Le fichier de sauvegarde est la base de données elle-même.");
    EXPECT_EQ(memory_rows(), memories);
}

}  // namespace
}  // namespace velmora
