// Operating-system services of the user interface: a message box, the
// opening of an address in the system browser and the open-file dialog. They need the window system
// (SDL on Linux), so they form a library of their own that only the program's
// interface links; the core libraries cannot reach them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmora::platform {

// The files of the interface's font families; an empty path for a family
// that is not there. Linux asks fontconfig; Windows has no fontconfig and
// looks in the fonts folder shipped beside the program.
struct FontFiles {
    std::string regular;  // DejaVu Sans Book
    std::string mono;     // DejaVu Sans Mono
    std::string italic;   // DejaVu Sans Oblique
    std::string emoji;    // Noto Color Emoji
};
FontFiles find_font_files();

enum class MessageBoxAnswer { Yes, No, Failed };
// A modal Yes/No box with the information icon and no owner window.
MessageBoxAnswer ask_yes_no(const std::string& caption, const std::string& text);
// Opens an address in the system browser, without a command interpreter.
Status open_url(const std::string& url);

// One entry of the dialog's type list: its name and the extensions it shows
// (without the dot, matched in any letter case).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};
// The system's modal open-file dialog with these filters, the first one
// selected. The chosen file, or nothing when the operator cancels or no
// dialog can be shown (no display). Blocks until the dialog closes: call it
// on the dialog thread only (run_on_dialog_thread), never on the
// interface's, which must go on drawing and ending transmissions.
std::optional<std::filesystem::path> choose_file_to_open(const std::string& title, std::span<const FileFilter> filters);

// Runs `job` on the process's one dialog thread, which owns every call into
// the dialog toolkit (it must be used from one thread only), after the jobs
// queued before it; returns at once. The job hands its result back itself
// (through the interface's inbox). The thread starts at the first job and
// lasts the process; a dialog still open at exit does not hold the exit.
void run_on_dialog_thread(std::function<void()> job);

// For the one way out that never returns to the program's loop: the window
// system's connection breaking (the X display gone). `handler` runs (it must
// leave the radio safe and say why), then the process ends with status 1.
// Where the window system has no such end (Windows), nothing is installed.
// Call it once the host's windows exist.
void on_display_lost(void (*handler)());

}  // namespace velmora::platform
