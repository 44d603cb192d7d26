/*
 * Helpers for the operating windows: text drawn at a given size and colour, text measured or drawn
 * in a given font, and a frame around a group of widgets. FontSize and FramedBox are scoped
 * guards. FontSize pushes a font on construction and pops it on destruction. FramedBox opens its
 * content in the constructor and draws the frame in the destructor, so it must end in the window
 * and scope where it began.
 */
#include "gui/view/operating_widgets.hpp"

#include <algorithm>
#include <cfloat>

#include "gui/host/fonts.hpp"

namespace velmora {

// The font is pushed only when one of that size exists; pushed_ stops the destructor from popping
// a font it never pushed.
FontSize::FontSize(float px) {
    if (ImFont* font = font_of_size(px)) {
        ImGui::PushFont(font);
        pushed_ = true;
    }
}

FontSize::~FontSize() {
    if (pushed_) ImGui::PopFont();
}

void text_sized(float px, ImU32 color, std::string_view text) {
    FontSize font(px);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void text_sized_wrapped(float px, ImU32 color, std::string_view text) {
    FontSize font(px);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

float text_width(float px, std::string_view text) {
    FontSize font(px);
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

ImVec2 text_size_in_font(ImFont* font, float px, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    // FLT_MAX as the maximum width and 0 as the wrap width measure the text on one line, without
    // wrapping.
    return font->CalcTextSizeA(px, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void text_in_font(ImFont* font, float px, ImU32 color, std::string_view text, bool bold) {
    if (font == nullptr) font = ImGui::GetFont();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = text_size_in_font(font, px, text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const char* begin = text.data();
    const char* end = begin + text.size();
    dl->AddText(font, px, pos, color, begin, end);
    // Bold is faked by drawing the same text again half a pixel to the right.
    if (bold) dl->AddText(font, px, ImVec2(pos.x + 0.5f, pos.y), color, begin, end);
    // Drawing into the draw list does not move the cursor, so the dummy reserves the text's size
    // and the next item is laid out after it.
    ImGui::Dummy(size);
}

void gap_below_last_item(float points) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMax().y + points));
}

FramedBox::FramedBox(const FrameStyle& style, float outer_width)
    : style_(style), outer_width_(outer_width), draw_list_(ImGui::GetWindowDrawList()) {
    start_ = ImGui::GetCursorScreenPos();
    const float width = outer_width > 0 ? outer_width : ImGui::GetContentRegionAvail().x;
    inner_width_ = std::max(0.0f, width - 2 * style.margin.x);
    // Content goes to channel 1. The frame goes to channel 0 and is drawn later, in the
    // destructor, so after merging it lies under the content even though its size is known only at
    // the end.
    splitter_.Split(draw_list_, 2);
    splitter_.SetCurrentChannel(draw_list_, 1);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + style.margin.x, start_.y + style.margin.y));
    ImGui::BeginGroup();
}

FramedBox::~FramedBox() {
    ImGui::EndGroup();
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 end(outer_width_ > 0 ? start_.x + outer_width_ : content_max.x + style_.margin.x,
                     content_max.y + style_.margin.y);
    splitter_.SetCurrentChannel(draw_list_, 0);
    if (style_.fill != 0) draw_list_->AddRectFilled(start_, end, style_.fill, style_.rounding);
    if (style_.stroke != 0 && style_.stroke_width > 0)
        draw_list_->AddRect(start_, end, style_.stroke, style_.rounding, 0, style_.stroke_width);
    splitter_.Merge(draw_list_);
    // Resets the cursor and reserves the whole box, so the following item comes below it.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(end.x - start_.x, end.y - start_.y));
}

FrameStyle group_frame_style(ImVec2 margin) {
    FrameStyle s;
    s.margin = margin;
    s.rounding = ImGui::GetStyle().FrameRounding;
    s.stroke = ImGui::GetColorU32(ImGuiCol_Border);
    s.stroke_width = 1;
    return s;
}

}  // namespace velmora
