// The CSV backups window: for each of the settings, the memories and the
// broadcast schedule, a file name with an export and an import button, and
// one status line for the result of the last operation.
//
// Every operation runs on a worker thread of its own, one at a time: a
// memories file of tens of megabytes takes seconds to read and store, and
// the interface must keep drawing (and the keyboard push-to-talk keep
// working) meanwhile. The status line shows its progress; the result is
// taken over by the frame cycle through the inbox.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "database/csv_backup.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

// The backup file of `table` as typed in the window, inside the data
// directory unless the name is absolute.
std::filesystem::path csv_file_path(const AppState& app, CsvTable table);

// What the buttons do: start writing or reading the table's file on the
// worker. When it ends, the frame cycle's drain of the inbox takes the result
// over into the running program and sets the status line. Nothing happens
// while another operation runs, nor for a schedule import while the
// schedule download runs.
void export_csv_table(AppState& app, CsvTable table);
void import_csv_table(AppState& app, CsvTable table);

// Whether an operation runs (from the click until its result is taken over).
bool csv_job_running(const AppState& app);
// Whether an import into `table` runs: other windows that write the same
// table hold their writes back meanwhile.
bool csv_import_running(const AppState& app, CsvTable table);

// After a settings import: the four settings the running program takes at
// once. The port and baud rate serve the next connection; the frequency is
// tuned like any operator change (clamped to the radio's range, sent by the
// coalesced sending).
void apply_imported_settings(AppState& app, const RuntimeSettings& settings);

// The window's status line: "{lbl_status} : {csv_status}", or, while an
// operation runs, its progress in place of csv_status.
std::string csv_status_text(const AppState& app);

// The window content; runs inside the window's own frame.
void csv_window(AppState& app);

}  // namespace velmora
