#include "gui/view/csv_window.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/stations.hpp"
#include "platform/platform.hpp"
#include "util/utf8_path.hpp"

namespace velmora {

namespace {

struct CsvGroup {
    CsvTable table;
    const char* id;  // pushed before the group's widgets: the two groups' buttons share their labels
    const char* title_key;
    std::string CsvBackupState::*file;
};

constexpr std::array<CsvGroup, 3> kGroups{{
    {CsvTable::Settings, "settings_csv", "lbl_settings_csv", &CsvBackupState::settings_csv_file},
    {CsvTable::Memories, "memories_csv", "lbl_memories_csv", &CsvBackupState::memories_csv_file},
    {CsvTable::Eibi, "eibi_csv", "lbl_eibi_csv", &CsvBackupState::eibi_csv_file},
}};

const CsvGroup& group_of(CsvTable table) {
    for (const CsvGroup& g : kGroups)
        if (g.table == table) return g;
    return kGroups.front();
}

void show_outcome(AppState& app, const CsvOutcome& outcome) {
    app.csv.csv_status = csv_status_line(outcome, [&app](std::string_view key) { return app.trv(key); });
}

void colored_text(ImU32 color, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void draw_group(AppState& app, const CsvGroup& group) {
    ImGui::PushID(group.id);
    FramedBox box(group_frame_style(ImVec2(8, 8)), ImGui::GetContentRegionAvail().x);
    ImGui::TextUnformatted(app.tr(group.title_key));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(app.tr("lbl_file"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    {
        InteractiveText interactive(theme);
        ImGui::InputText("##file", &(app.csv.*group.file));
    }

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float button_width = std::max(10.0f, (box.inner_width() - spacing) / 2);
    // One operation at a time: two on the same table would interleave, and
    // any two would fight over the database's write lock.
    ImGui::BeginDisabled(csv_job_running(app));
    if (stock_button(app.tr("btn_export"), theme, ImVec2(button_width, 0))) export_csv_table(app, group.table);
    ImGui::SameLine();
    // The schedule download replaces the same table.
    ImGui::BeginDisabled(group.table == CsvTable::Eibi && eibi_download_running(app));
    if (stock_button(app.tr("btn_import"), theme, ImVec2(button_width, 0))) import_csv_table(app, group.table);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::PopID();
}

// The result of an operation as the worker hands it to the interface: the
// job that takes it over.
using CsvTakeOver = Inbox<AppState>::Job;

// Runs one operation whole, on the worker.
CsvTakeOver run_csv_operation(CsvTable table, bool import, const std::filesystem::path& file,
                              const std::filesystem::path& database, const CsvProgress& progress) {
    if (!import) {
        CsvOutcome outcome;
        switch (table) {
            case CsvTable::Settings: outcome = export_settings_csv(file, database, progress); break;
            case CsvTable::Memories: outcome = export_memories_csv(file, database, progress); break;
            case CsvTable::Eibi: outcome = export_eibi_csv(file, database, progress); break;
        }
        return [outcome = std::move(outcome)](AppState& app) { show_outcome(app, outcome); };
    }
    switch (table) {
        case CsvTable::Settings:
            return [result = import_settings_csv(file, database, progress)](AppState& app) {
                show_outcome(app, result.outcome);
                // Present also after a failure that stopped the merge
                // half-way: the lines before it are in the table, and the
                // program follows the table.
                if (result.apply) apply_imported_settings(app, *result.apply);
            };
        case CsvTable::Memories:
            return [result = import_memories_csv(file, database, progress)](AppState& app) mutable {
                show_outcome(app, result.outcome);
                if (!result.memory_list) return;
                app.data.memories = std::move(*result.memory_list);
                refresh_station_lookups(app);
            };
        case CsvTable::Eibi:
            return [outcome = import_eibi_csv(file, database, progress)](AppState& app) {
                show_outcome(app, outcome);
                if (outcome.status.is_ok()) refresh_station_lookups(app);
            };
    }
    return [](AppState&) {};
}

// Starts one operation on the worker unless one runs. The worker gets
// copies of everything it needs and meets the interface only in the inbox:
// its progress (once per percent, so a large file does not flood the
// frames) and, last, the result with the end of the operation.
void start_csv_job(AppState& app, CsvTable table, bool import) {
    if (csv_job_running(app)) return;
    CsvBackupState& csv = app.csv;
    csv.worker.finish();  // a worker whose result was taken over has already ended
    csv.job = CsvJob{table, import, 0};
    csv.worker.stop = std::make_shared<std::atomic<bool>>(false);
    csv.worker.thread = std::thread([table, import, file = csv_file_path(app, table), database = app.database_path(),
                                     inbox = app.inbox, stop = csv.worker.stop] {
        platform::name_current_thread("csv");
        int shown = 0;
        const CsvProgress progress = [&](size_t done, size_t total) {
            const int percent = total == 0 ? 0 : static_cast<int>(std::min(done, total) * 100 / total);
            if (percent != shown) {
                shown = percent;
                inbox->post([percent](AppState& a) {
                    if (a.csv.job) a.csv.job->percent = percent;
                });
            }
            return !stop->load(std::memory_order_relaxed);
        };
        CsvTakeOver take_over = run_csv_operation(table, import, file, database, progress);
        inbox->post([take_over = std::move(take_over)](AppState& a) {
            take_over(a);
            const bool settings_imported = a.csv.job && a.csv.job->table == CsvTable::Settings;
            a.csv.job.reset();
            // Saves asked for meanwhile; after a settings import the file's
            // values are what the operator asked for last, and stay.
            if (std::exchange(a.csv.settings_save_waiting, false) && !settings_imported) save_all_settings(a);
            // The worker's last act was this post: it is ending.
            if (a.csv.worker.thread.joinable()) a.csv.worker.thread.join();
        });
    });
}

}  // namespace

std::filesystem::path csv_file_path(const AppState& app, CsvTable table) {
    // An absolute name replaces the directory (path's operator/).
    return app.data_dir / path_from_utf8(app.csv.*group_of(table).file);
}

void export_csv_table(AppState& app, CsvTable table) { start_csv_job(app, table, false); }

void import_csv_table(AppState& app, CsvTable table) {
    if (table == CsvTable::Eibi && eibi_download_running(app)) return;
    start_csv_job(app, table, true);
}

bool csv_job_running(const AppState& app) { return app.csv.job.has_value(); }

bool csv_import_running(const AppState& app, CsvTable table) {
    return app.csv.job && app.csv.job->import && app.csv.job->table == table;
}

void apply_imported_settings(AppState& app, const RuntimeSettings& settings) {
    if (settings.port_name) app.config.port_name = *settings.port_name;
    if (settings.baud_rate) app.config.baud_rate = *settings.baud_rate;
    if (settings.frequency) set_frequency_local(app, *settings.frequency);
    if (settings.tx_lock) app.radio.tx_lock = *settings.tx_lock;
}

std::string csv_status_text(const AppState& app) {
    std::string text = std::string(app.trv("lbl_status")) + " : ";
    if (const auto& job = app.csv.job) {
        text += app.trv(job->import ? "status_csv_importing" : "status_csv_exporting");
        text += ' ' + std::to_string(job->percent) + " %";
        return text;
    }
    return text + app.csv.csv_status;
}

void csv_window(AppState& app) {
    colored_text(theme_colors(app.desktop.theme).text.heading.u32(), app.trv("lbl_csv_backups_mgmt"));
    gap_below_last_item(8);

    for (const CsvGroup& group : kGroups) {
        draw_group(app, group);
        gap_below_last_item(8);
    }

    ImGui::Separator();
    const std::string status = csv_status_text(app);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colors(app.desktop.theme).text.notice.u32());
    // An error carries the system's message, which may be longer than the window is wide.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(status.c_str(), status.c_str() + status.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace velmora
