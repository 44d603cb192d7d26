// The menu window, switchboard of the floating desktop: check boxes that
// show and hide the other windows, the colour theme, and the HTML guides
// delivered beside the program. It saves nothing itself: its choices reach
// the database with the next save of all settings.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app/app_state.hpp"

namespace velmora {

struct MenuCheck {
    const char* emoji;
    const char* key;  // translated label
    WindowId window;  // the keyer's check box acts on its open flag
};

// "⚙ Outils & gestion".
inline constexpr std::array<MenuCheck, 5> kToolChecks{{
    {"⚙", "chk_config", WindowId::Config},
    {"📕", "chk_memories", WindowId::MemManager},
    {"🎚", "chk_gains", WindowId::Gains},
    {"📥", "chk_import_export", WindowId::Csv},
    {"ℹ", "chk_info", WindowId::Wiki},
}};

// "💻 Bureau flottant".
inline constexpr std::array<MenuCheck, 6> kDesktopChecks{{
    {"🎛", "chk_vfo", WindowId::Vfo},
    {"📊", "chk_rx_view", WindowId::Mid},
    {"📋", "chk_memories_list", WindowId::Right},
    {"📈", "chk_waterfall", WindowId::Scope},
    {"🎙", "chk_keyer", WindowId::Keyer},
    {"⏰", "chk_clock", WindowId::Clock},
}};

struct ThemeChoice {
    const char* key;
    Theme theme;
};
inline constexpr std::array<ThemeChoice, 4> kThemeChoices{{
    {"theme_dark", Theme::Dark},
    {"theme_medium_dark", Theme::MediumDark},
    {"theme_colorful", Theme::Colorful},
    {"theme_light", Theme::Light},
}};

struct Guide {
    const char* emoji;
    const char* key;   // translated button text
    const char* file;  // beside the program
};
inline constexpr std::array<Guide, 3> kGuides{{
    {"📖", "btn_tuto_general", "Tutoriel géneral.html"},
    {"🛠", "btn_tuto_compilation", "Tutoriel compilation.html"},
    {"🔌", "btn_tuto_com0com", "Tutoriel virtual com0com.html"},
}};

// The section headings, in their order: emoji and translation key.
inline constexpr std::array<std::array<const char*, 2>, 4> kMenuSections{{
    {"⚙", "section_tools_mgmt"},
    {"💻", "section_floating_desktop"},
    {"🎨", "section_style_theme"},
    {"📖", "section_guides"},
}};

// The flag a check box of `window` shows and sets: the window's shown flag
// (shown_flag: the keyer's open flag for the keyer, its show flag follows it).
bool& menu_flag(AppState& app, WindowId window);

// Where the guide `file` is: beside the executable when it is there, in the
// working directory otherwise (its existence there is not tested: a missing
// guide shows whatever the browser shows). Nothing when neither directory
// is known (not an absolute path).
std::optional<std::filesystem::path> guide_path(std::string_view file, const std::filesystem::path& exe_dir,
                                                const std::filesystem::path& work_dir);

// The file:// address of an absolute path, percent-encoded so that spaces,
// accents, '#', '?' and '%' in folder and file names reach the browser as
// parts of the path.
std::string file_url(const std::filesystem::path& path);

// Opens the guide `file` in the system's browser; does nothing when no
// directory is known.
void open_guide(const char* file);

// The content, with the guide opener given (tests pass their own).
using GuideOpener = void (*)(const char* file);
void menu_content(AppState& app, GuideOpener open);

// The window content.
void menu_window(AppState& app);

}  // namespace velmora
