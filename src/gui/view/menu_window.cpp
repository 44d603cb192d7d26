#include "gui/view/menu_window.hpp"

#include <cfloat>
#include <iostream>
#include <system_error>

#include <imgui.h>

#include "gui/app/operating_widgets.hpp"
#include "gui/app/theme.hpp"
#include "gui/app/windows.hpp"
#include "platform/platform.hpp"
#include "platform/ui.hpp"
#include "util/utf8_path.hpp"

namespace velmora {

namespace {


std::string labelled(const AppState& app, const char* emoji, const char* key) {
    std::string label = emoji;
    label += ' ';
    label += app.trv(key);
    return label;
}

void heading(const AppState& app, size_t section) {
    const auto& [emoji, key] = kMenuSections[section];
    text_in_font(nullptr, ImGui::GetFontSize(), theme_colors(app.desktop.theme).text.menu_heading.u32(),
                 labelled(app, emoji, key), true);
}

void check_boxes(AppState& app, const auto& checks) {
    for (const MenuCheck& c : checks) ImGui::Checkbox(labelled(app, c.emoji, c.key).c_str(), &menu_flag(app, c.window));
}

}  // namespace

bool& menu_flag(AppState& app, WindowId window) { return shown_flag(app, window); }

std::optional<std::filesystem::path> guide_path(std::string_view file, const std::filesystem::path& exe_dir,
                                                const std::filesystem::path& work_dir) {
    // Names are UTF-8 bytes, as Linux takes them. A directory that is not
    // absolute is one the system could not tell (the platform then answers
    // "."): no address can be built from it.
    const std::filesystem::path name = path_from_utf8(file);
    if (exe_dir.is_absolute()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(exe_dir / name, ec)) return exe_dir / name;
    }
    if (!work_dir.is_absolute()) return std::nullopt;
    return work_dir / name;
}

std::string file_url(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Forward slashes where the system writes backslashes; on Linux a
    // backslash is a character of a name and is encoded as one. UTF-8 on
    // every system: the ANSI code page would garble an accented folder.
    const std::string text = generic_utf8_of(path);
    std::string url = "file://";
    if (text.empty() || text.front() != '/') url += '/';  // "C:/..." -> "file:///C:/..."
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
        if (plain) {
            url += ch;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

void open_guide(const char* file) {
    const auto path = guide_path(file, platform::executable_dir(), platform::working_dir());
    if (!path) return;
    if (const Status s = platform::open_url(file_url(*path)); !s)
        std::cerr << "Ouverture du guide impossible : " << s.error() << std::endl;
}

void menu_content(AppState& app, GuideOpener open) {
    heading(app, 0);
    check_boxes(app, kToolChecks);
    ImGui::Separator();

    heading(app, 1);
    check_boxes(app, kDesktopChecks);
    ImGui::Separator();

    heading(app, 2);
    for (const ThemeChoice& t : kThemeChoices)
        if (ImGui::RadioButton(app.tr(t.key), app.desktop.theme == t.theme)) app.desktop.theme = t.theme;
    ImGui::Separator();

    heading(app, 3);
    for (const Guide& g : kGuides)
        if (ImGui::Button(labelled(app, g.emoji, g.key).c_str(), ImVec2(-FLT_MIN, 0))) open(g.file);
}

void menu_window(AppState& app) { menu_content(app, &open_guide); }

}  // namespace velmora
