// Widgets shared by the memories manager and the bands panel: a text field
// over a std::string, the clickable rows of their lists, and the clipping
// of long lists (only the rows in view are laid out).
#pragma once

#include <cstdint>
#include <string>

#include <imgui.h>

namespace velmora {

// A single-line text field bound to `text`; true in the frame it changed.
// `hint` (may be null) shows while it is empty; width <= 0 keeps the current
// item width.
bool input_text(const char* id, std::string& text, const char* hint = nullptr, float width = 0);

// Frequency in MHz with three decimals, zero-padded to `width` characters:
// width 7 gives "014.074" for 14 074 000 Hz, width 6 "14.074", and "02.182"
// for 2 182 000 Hz.
std::string mhz_text(uint64_t hz, int width);

// |a - b| <= tolerance, without wrapping.
constexpr bool within_hz(uint64_t a, uint64_t b, uint64_t tolerance) {
    return (a > b ? a - b : b - a) <= tolerance;
}

// One clickable row of a list: `size` allocated as one invisible button
// (the row's identifier is `id`). Its fill is painted at once, so that the
// content laid out next, from `content_start()`, shows above it.
class ListRow {
public:
    ListRow(const char* id, ImVec2 size);

    bool hovered() const { return hovered_; }
    bool clicked() const { return clicked_; }
    ImVec2 min() const { return min_; }
    ImVec2 max() const { return max_; }

    // A fill (and an optional outline) behind the row, over `width` when
    // given (the row and the buttons beside it), else the row itself.
    void fill(ImU32 color, float rounding, ImU32 outline = 0, float outline_width = 1, float width = 0) const;
    // The pointing hand while the pointer is over the row.
    void hand_when_hovered() const;
    // Places the cursor for the content, `x` points from the row's left edge
    // and centred vertically for a line of `line_height`.
    void content_start(float x, float line_height) const;
    // Places the cursor below the row (and anything beside it) for the next one.
    void finish(float width = 0) const;

private:
    ImVec2 min_;
    ImVec2 max_;
    bool hovered_ = false;
    bool clicked_ = false;
};

// Lays out rows [0, count) of `row_height` each (plus the item spacing)
// through ImGuiListClipper: rows outside the visible area are skipped and
// only their height is kept.
template <class DrawRow>
void clipped_rows(int count, float row_height, DrawRow&& draw_row) {
    if (count <= 0) return;
    ImGuiListClipper clipper;
    clipper.Begin(count, row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw_row(i);
    clipper.End();
}

}  // namespace velmora
