// Small drawing helpers shared by the operating windows (VFO, reception and
// metering, gains): colours, text at a given pixel size, and a framed box
// whose frame is painted behind content of unknown height.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

namespace velmora {

constexpr ImU32 rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return IM_COL32(r, g, b, a);
}

// Makes the font of `px` pixels current for the scope's lifetime. Without a
// font of that size the current font stays (text is then merely smaller or
// larger than designed, never missing).
class FontSize {
public:
    explicit FontSize(float px);
    ~FontSize();
    FontSize(const FontSize&) = delete;
    FontSize& operator=(const FontSize&) = delete;

private:
    bool pushed_ = false;
};

// One line of text at `px` pixels in `color`.
void text_sized(float px, ImU32 color, std::string_view text);

// `text` as one line (line breaks and tabs shown as spaces), cut at the end
// with "…" so that it is at most `width` wide at `px` pixels; unchanged when
// it fits. Cuts fall between characters, never inside one.
std::string elided_line(float px, std::string_view text, float width);

// One line of `text` at `px` pixels in `color`, at most `width` wide: a text
// that does not fit (or has several lines) ends in "…" and shows whole in a
// tooltip while the pointer is over it. True when it was cut.
bool text_elided(float px, ImU32 color, std::string_view text, float width);

// `text` at `px` pixels in `color`, wrapped at the right edge of the
// content region (status lines longer than a narrow window).
void text_sized_wrapped(float px, ImU32 color, std::string_view text);

// Text width at `px` pixels.
float text_width(float px, std::string_view text);

// The size of `text` in `font` (null: the current one) scaled to `px`.
ImVec2 text_size_in_font(ImFont* font, float px, std::string_view text);

// One line of `text` in `font` (null: the current one) drawn at `px` pixels
// whatever size the font was built at, so that a family with few built sizes
// (italic, monospace) still gives every size a window asks for. `bold` draws
// it a second time half a point to the right. Takes the text's size in the
// layout like a label.
void text_in_font(ImFont* font, float px, ImU32 color, std::string_view text, bool bold = false);

// Places the next item `points` below the bottom of the last one, whatever
// the theme's item spacing.
void gap_below_last_item(float points);

struct FrameStyle {
    ImVec2 margin{8, 6};   // inner margin, x and y
    float rounding = 4;
    ImU32 fill = 0;        // 0: no fill
    ImU32 stroke = 0;
    float stroke_width = 1;
};

// A framed box around the content laid out between construction and
// destruction. With `outer_width` > 0 the box is that wide; otherwise it fits
// its content. The frame is drawn after the content (so its height is known)
// into a draw-list channel underneath it.
class FramedBox {
public:
    FramedBox(const FrameStyle& style, float outer_width = 0);
    ~FramedBox();
    FramedBox(const FramedBox&) = delete;
    FramedBox& operator=(const FramedBox&) = delete;

    // Width available to the content inside the margins.
    float inner_width() const { return inner_width_; }

private:
    FrameStyle style_;
    float outer_width_;
    float inner_width_;
    ImVec2 start_;
    ImDrawList* draw_list_;
    ImDrawListSplitter splitter_;
};

// The frame of a plain group: the theme's border colour and widget rounding,
// no fill.
FrameStyle group_frame_style(ImVec2 margin);

}  // namespace velmora
