// The CSV backups window: for each of the settings, the memories and the
// broadcast schedule, a file name with an export and an import button, and
// one status line for the result of the last operation.
//
// Every operation runs whole on the GUI thread when its button is clicked:
// the files are small and the imports write in one transaction, so the
// window never waits on anything but the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "database/csv_backup.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

enum class CsvTable : uint8_t { Settings, Memories, Eibi };

// The backup file of `table` as typed in the window, inside the data
// directory unless the name is absolute.
std::filesystem::path csv_file_path(const AppState& app, CsvTable table);

// What the buttons do: write or read the table's file, take the result over
// into the running program, and set the status line.
void export_csv_table(AppState& app, CsvTable table);
void import_csv_table(AppState& app, CsvTable table);

// After a settings import: the four settings the running program takes at
// once. The port and baud rate serve the next connection; the frequency is
// tuned like any operator change (clamped to the radio's range, sent by the
// coalesced sending).
void apply_imported_settings(AppState& app, const RuntimeSettings& settings);

// The window's status line: "{lbl_status} : {csv_status}".
std::string csv_status_text(const AppState& app);

// The window content; runs inside the window's own frame.
void csv_window(AppState& app);

}  // namespace velmora
