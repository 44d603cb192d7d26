// The interface's font files on Windows: no fontconfig there, so the
// program ships DejaVu Sans and Noto Color Emoji (from Debian's font
// packages) in a fonts folder beside velmora.exe.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.hpp"
#include "platform/ui.hpp"

namespace velmora::platform {

namespace {

// The shipped file's path as UTF-8, or empty when it is not there.
std::string shipped_font(const std::filesystem::path& dir, const char* name) {
    const std::filesystem::path file = dir / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    const std::u8string text = file.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

FontFiles find_font_files() {
    const std::filesystem::path dir = executable_dir() / "fonts";
    FontFiles files;
    files.regular = shipped_font(dir, "DejaVuSans.ttf");
    files.mono = shipped_font(dir, "DejaVuSansMono.ttf");
    files.italic = shipped_font(dir, "DejaVuSans-Oblique.ttf");
    files.emoji = shipped_font(dir, "NotoColorEmoji.ttf");
    return files;
}

}  // namespace velmora::platform
