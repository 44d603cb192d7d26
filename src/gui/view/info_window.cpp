#include "gui/view/info_window.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <imgui.h>

#include "gui/app/theme.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/host/fonts.hpp"
#include "platform/file.hpp"
#include "util/text.hpp"
#include "util/utf8_path.hpp"

namespace velmora {

namespace {

constexpr float kTextSize = 13;
constexpr float kMaxScrollHeight = 350;
constexpr float kNoteSize = 11;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class ReadFailure { None, Absent, Other };

Result<std::string> read_whole(const std::filesystem::path& path, ReadFailure& failure) {
    failure = ReadFailure::None;
    errno = 0;
    File file(platform::open_c_file(path, "rb"));
    if (!file) {
        failure = errno == ENOENT ? ReadFailure::Absent : ReadFailure::Other;
        return Result<std::string>::fail(std::string("ouverture impossible de ") + utf8_of(path));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (n == sizeof buffer) continue;
        if (std::ferror(file.get())) {
            // A read interrupted by a signal is taken up again; any other
            // error (a directory named info.txt, a failing disk) is final.
            if (errno == EINTR) {
                std::clearerr(file.get());
                continue;
            }
            failure = ReadFailure::Other;
            return Result<std::string>::fail(std::string("lecture impossible de ") + utf8_of(path));
        }
        break;
    }
    if (!is_valid_utf8(text)) {
        failure = ReadFailure::Other;
        return Result<std::string>::fail(utf8_of(path) + " n'est pas un texte UTF-8");
    }
    return text;
}

// Creates `path` with `text`, never over a file that exists (one may have
// appeared since it was found absent, or be a dangling link): "x" opens
// with O_EXCL. Writes interrupted by a signal are taken up again.
void create_file(const std::filesystem::path& path, std::string_view text) {
    File file(platform::open_c_file(path, "wbx"));
    if (!file) return;
    size_t written = 0;
    while (written < text.size()) {
        errno = 0;
        const size_t n = std::fwrite(text.data() + written, 1, text.size() - written, file.get());
        written += n;
        if (n > 0) continue;
        if (errno != EINTR) return;
        std::clearerr(file.get());
    }
    std::fflush(file.get());
}

}  // namespace

Result<std::string> read_info_file(const std::filesystem::path& path) {
    ReadFailure failure;
    return read_whole(path, failure);
}

std::string load_or_create_info(const std::filesystem::path& path) {
    ReadFailure failure;
    Result<std::string> text = read_whole(path, failure);
    if (text) return std::move(text.value());
    if (failure == ReadFailure::Absent) create_file(path, kDefaultInfoText);
    return std::string(kDefaultInfoText);
}

bool reload_info(AppState& app) {
    Result<std::string> text = read_info_file(app.data_dir / kInfoFileName);
    if (!text) return false;
    app.data.info_text = std::move(text.value());
    return true;
}

void info_window(AppState& app) {
    // The text area shrinks to its content and scrolls past 350 points.
    ImFont* mono = font_of_size(kTextSize, FontKind::Mono);
    ImGui::PushFont(mono != nullptr ? mono : ImGui::GetFont());
    const std::string& text = app.data.info_text;
    // Child windows without a border have no padding: the text wraps at the
    // area's width (less the scroll bar, which only a text taller than the
    // cap brings). An empty text still gets a one-point area (0 would mean
    // "the rest of the window" to ImGui).
    const float width = ImGui::GetContentRegionAvail().x;
    const float text_height = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y;
    const float height = std::clamp(text_height, 1.0f, kMaxScrollHeight);
    if (ImGui::BeginChild("info_text", ImVec2(0, height), false)) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    ImGui::PopFont();

    gap_below_last_item(10);
    if (ImGui::Button(app.tr("btn_reload_info"))) reload_info(app);
    ImGui::SameLine();
    // Centred on the button's line.
    ImFont* italic = font_of_size(kNoteSize, FontKind::Italic);
    const std::string_view note = app.trv("lbl_info_edit_note");
    const float button_height = ImGui::GetItemRectSize().y;
    const float note_height = text_size_in_font(italic, kNoteSize, note).y;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (button_height - note_height) * 0.5f));
    text_in_font(italic, kNoteSize, theme_colors(app.desktop.theme).text.note.u32(), note);
}

}  // namespace velmora
