#include "gui/view/list_widgets.hpp"

#include <algorithm>
#include <cstdio>

namespace velmora {

namespace {
// ImGui writes into the string's own buffer and asks for more room here.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}
}  // namespace

bool input_text(const char* id, std::string& text, const char* hint, float width) {
    if (width > 0) ImGui::SetNextItemWidth(width);
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    // capacity() + 1: the buffer ImGui sees includes the terminating NUL.
    if (hint != nullptr)
        return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, grow_string, &text);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, grow_string, &text);
}

std::string mhz_text(uint64_t hz, int width) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%0*.3f", width, static_cast<double>(hz) / 1'000'000.0);
    return buf;
}

ListRow::ListRow(const char* id, ImVec2 size) {
    size.x = std::max(size.x, 1.0f);
    size.y = std::max(size.y, 1.0f);
    min_ = ImGui::GetCursorScreenPos();
    clicked_ = ImGui::InvisibleButton(id, size);
    hovered_ = ImGui::IsItemHovered();
    max_ = ImVec2(min_.x + size.x, min_.y + size.y);
}

void ListRow::fill(ImU32 color, float rounding, ImU32 outline, float outline_width, float width) const {
    const ImVec2 right(width > 0 ? min_.x + width : max_.x, max_.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (color != 0) dl->AddRectFilled(min_, right, color, rounding);
    if (outline != 0) dl->AddRect(min_, right, outline, rounding, 0, outline_width);
}

void ListRow::hand_when_hovered() const {
    if (hovered_) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void ListRow::content_start(float x, float line_height) const {
    ImGui::SetCursorScreenPos(ImVec2(min_.x + x, min_.y + std::max(0.0f, (max_.y - min_.y - line_height) * 0.5f)));
}

void ListRow::finish(float width) const {
    // A zero-height item at the row's left edge under its bottom: the next
    // row starts one item spacing lower, however far the content reached.
    ImGui::SetCursorScreenPos(ImVec2(min_.x, max_.y));
    ImGui::Dummy(ImVec2(width > 0 ? width : max_.x - min_.x, 0));
}

}  // namespace velmora
