// Message box and URL opening: SDL's own, so that they work before any
// window exists and never go through a command interpreter. The open-file
// dialog: GTK's, on a thread of its own that alone calls GTK.
#include <SDL.h>
#include <gtk/gtk.h>

#include <cctype>
#include <functional>
#include <utility>

#include "platform/dialog_thread.hpp"
#include "platform/ui.hpp"

namespace velmora::platform {

namespace {
// The update check asks before the GUI starts; SDL's video part must then be
// up for the box and is left up for the host, which initialises it again
// (SDL counts the initialisations).
bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
}  // namespace

MessageBoxAnswer ask_yes_no(const std::string& caption, const std::string& text) {
    if (!video_ready()) return MessageBoxAnswer::Failed;
    enum : int { kNo = 0, kYes = 1 };
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "Non"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Oui"},
    };
    const SDL_MessageBoxData box{
        SDL_MESSAGEBOX_INFORMATION, nullptr, caption.c_str(), text.c_str(), SDL_arraysize(buttons), buttons, nullptr,
    };
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return MessageBoxAnswer::Failed;
    return pressed == kYes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

Status open_url(const std::string& url) {
    // SDL_OpenURL runs xdg-open with the address as a single argument.
    if (SDL_OpenURL(url.c_str()) != 0) return Status::fail(SDL_GetError());
    return Status::ok();
}

namespace {
// "*.[mM][pP]3": GTK's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// The dialog is gone from the screen only once GTK has served its events.
void flush_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}
}  // namespace

std::optional<std::filesystem::path> choose_file_to_open(const std::string& title, std::span<const FileFilter> filters) {
    // GTK would otherwise set the process locale from the environment, and
    // numbers written afterwards would take its decimal comma.
    static const bool ready = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    if (!ready) return std::nullopt;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Annuler",
                                                    GTK_RESPONSE_CANCEL, "_Ouvrir", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& extension : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser owns it
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    flush_gtk_events();
    return chosen;
}

void run_on_dialog_thread(std::function<void()> job) { dialog_thread().post(std::move(job)); }

}  // namespace velmora::platform
