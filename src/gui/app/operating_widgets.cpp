/*
 * Small ImGui helpers for the operating windows: text at a chosen pixel size and colour, a
 * one-line elided text with the full text in a tooltip, text drawn straight into a given font, and
 * a framed box around content. FontSize pushes the font of the requested size for its scope, so
 * each helper measures and draws in the same font. FramedBox draws its content first and paints
 * the frame behind it on destruction, so it must end in the window where it began.
 */
#include "gui/app/operating_widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "gui/host/fonts.hpp"

namespace velmora {

FontSize::FontSize(float px) {
    // When no font of that size exists, the current font stays and the destructor pops nothing.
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

std::string elided_line(float px, std::string_view text, float width) {
    FontSize font(px);
    std::string line(text);
    // Line breaks and tabs become spaces so that the text measures and draws as a single line.
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    const auto measure = [](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; };
    if (measure(line) <= width) return line;
    // Where a cut may fall: before every character that starts a UTF-8 sequence.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) cuts.push_back(i);
    const auto candidate = [&](size_t cut) {
        std::string_view kept(line.data(), cut);
        while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
        return std::string(kept) + "…";
    };
    // The longest start that fits with the ellipsis (the width grows with
    // the cut, so a bisection finds it); at least the ellipsis itself.
    size_t lo = 0, hi = cuts.size();
    // lo holds a cut that fits (index 0 by assumption) and hi one that does not; with five cuts,
    // mid 2 fitting and mid 3 too wide end at cuts[2].
    while (lo + 1 < hi) {
        const size_t mid = (lo + hi) / 2;
        (measure(candidate(cuts[mid])) <= width ? lo : hi) = mid;
    }
    // cuts[0] is 0 for a non-empty line, giving the bare ellipsis as the floor even if that alone
    // overflows.
    return candidate(cuts.empty() ? 0 : cuts[lo]);
}

bool text_elided(float px, ImU32 color, std::string_view text, float width) {
    const std::string shown = elided_line(px, text, width);
    text_sized(px, color, shown);
    // The comparison is with the unmodified text, so a line whose tabs or newlines were replaced
    // also counts as cut and gets the tooltip.
    const bool cut = shown != text;
    if (cut && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    return cut;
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
    // FLT_MAX as the width limit and 0 as the wrap width measure the text as one unwrapped run at
    // px.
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
    // Bold is drawn by repeating the text half a pixel to the right.
    if (bold) dl->AddText(font, px, ImVec2(pos.x + 0.5f, pos.y), color, begin, end);
    // Dummy reserves the measured size, so the layout cursor advances as if a normal item had been
    // drawn.
    ImGui::Dummy(size);
}

void gap_below_last_item(float points) {
    // Puts the cursor `points` below the last item's bottom edge, keeping the current x.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMax().y + points));
}

FramedBox::FramedBox(const FrameStyle& style, float outer_width)
    : style_(style), outer_width_(outer_width), draw_list_(ImGui::GetWindowDrawList()) {
    start_ = ImGui::GetCursorScreenPos();
    const float width = outer_width > 0 ? outer_width : ImGui::GetContentRegionAvail().x;
    // The inner width leaves out both side margins and never drops below zero; an outer_width of 0
    // or less takes the available content width.
    inner_width_ = std::max(0.0f, width - 2 * style.margin.x);
    splitter_.Split(draw_list_, 2);
    // Content goes to channel 1; the frame added later to channel 0 is merged beneath it.
    splitter_.SetCurrentChannel(draw_list_, 1);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + style.margin.x, start_.y + style.margin.y));
    ImGui::BeginGroup();
}

FramedBox::~FramedBox() {
    ImGui::EndGroup();
    const ImVec2 content_max = ImGui::GetItemRectMax();
    // Without a fixed width the frame ends one margin right of the content; its bottom is always
    // one margin below it.
    const ImVec2 end(outer_width_ > 0 ? start_.x + outer_width_ : content_max.x + style_.margin.x,
                     content_max.y + style_.margin.y);
    splitter_.SetCurrentChannel(draw_list_, 0);
    if (style_.fill != 0) draw_list_->AddRectFilled(start_, end, style_.fill, style_.rounding);
    if (style_.stroke != 0 && style_.stroke_width > 0)
        draw_list_->AddRect(start_, end, style_.stroke, style_.rounding, 0, style_.stroke_width);
    splitter_.Merge(draw_list_);
    ImGui::SetCursorScreenPos(start_);
    // Returning to the start and reserving the frame's size makes the whole box a single layout
    // item.
    ImGui::Dummy(ImVec2(end.x - start_.x, end.y - start_.y));
}

FrameStyle group_frame_style(ImVec2 margin) {
    FrameStyle s;
    s.margin = margin;
    // Rounding and border colour come from the current ImGui style; fill keeps FrameStyle's
    // default.
    s.rounding = ImGui::GetStyle().FrameRounding;
    s.stroke = ImGui::GetColorU32(ImGuiCol_Border);
    s.stroke_width = 1;
    return s;
}

}  // namespace velmora
