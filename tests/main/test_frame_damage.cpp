// Frame damage: which part of a window a new frame must redraw, from the
// draw commands of the frame presented before and of the new one.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gui/host/frame_damage.hpp"

namespace velmora {
namespace {

// Texture ids made from small distinct integers, so commands can be told apart by texture and the
// tests' `written` lists can name the textures whose contents changed.
const auto kFont = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1));
const auto kSpectrum = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2));
const auto kWaterfall = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(3));
// Default clear colour handed to frame_print; passing another one is how a test changes only the
// window's background.
const ImVec4 kClear(0.1f, 0.1f, 0.1f, 1.0f);
// The window size serves three places in Frame: the shared fullscreen clip, the outermost pushed
// clip and the draw data's display size, so all three agree.
constexpr float kWidth = 600, kHeight = 400;

// A window's frame drawn by `draw` into one list, as a host receives it.
struct Frame {
    // `list` is constructed with the address of `shared`, and `data.CmdLists` is later pointed at
    // `lists`, which points at `list`: the draw data refers back into this same Frame object.
    ImDrawListSharedData shared;
    ImDrawList list{&shared};
    ImDrawList* lists[1] = {&list};
    ImDrawData data;

    // Builds one frame as a host would receive it. The list is reset, and the font texture and a
    // whole-window clip are pushed as its base state. The caller then draws, and the pops follow
    // in reverse order of the pushes.
    explicit Frame(const std::function<void(ImDrawList&)>& draw) {
        shared.ClipRectFullscreen = ImVec4(0, 0, kWidth, kHeight);
        list._ResetForNewFrame();
        list.PushTextureID(kFont);
        list.PushClipRect(ImVec2(0, 0), ImVec2(kWidth, kHeight));
        draw(list);
        list.PopClipRect();
        list.PopTextureID();
        // Drops the last command when it holds no elements, so two frames cannot differ only by an
        // empty trailing command.
        list._PopUnusedDrawCmd();
        // The draw data describes this single list; origin 0,0 and scale 1 make clip rectangles
        // equal window pixels.
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(kWidth, kHeight);
        data.FramebufferScale = ImVec2(1, 1);
    }
    // The summary that frame_damage compares, built from the draw data with the clear colour as
    // one of its inputs.
    FramePrint print(ImVec4 clear = kClear) const { return frame_print(data, clear); }
};

// A scope-like window: controls on top, then the spectrum and the waterfall
// each within their own clip, `trace_y` moving with the sweep.
void scope_like(ImDrawList& dl, float controls_x, float trace_y, float band_split) {
    // The controls are a 100 by 20 block whose left edge is controls_x, so moving it from 10 to 14
    // touches x 10..114.
    dl.AddRectFilled(ImVec2(controls_x, 10), ImVec2(controls_x + 100, 30), IM_COL32(0, 200, 100, 255));
    // The spectrum's backing rectangle, texture and trace are all cut by the spectrum's own clip.
    dl.PushClipRect(ImVec2(8, 120), ImVec2(592, 200), true);
    dl.AddRectFilled(ImVec2(8, 120), ImVec2(592, 200), IM_COL32(20, 20, 20, 255));
    dl.AddImage(kSpectrum, ImVec2(8, 120), ImVec2(592, 200));
    dl.AddLine(ImVec2(8, trace_y), ImVec2(592, trace_y), IM_COL32(255, 255, 0, 255));
    dl.PopClipRect();
    // The waterfall's clip starts at the fractional y 215.5, which damage rectangles must round
    // outwards to 215.
    dl.PushClipRect(ImVec2(8, 215.5f), ImVec2(592, 380), true);
    // The waterfall is drawn as two images that show swapped halves of the texture and meet at
    // band_split. Moving the split by one pixel changes the vertices of both images, as a scroll
    // does.
    dl.AddImage(kWaterfall, ImVec2(8, 215.5f), ImVec2(592, band_split), ImVec2(0, 0.5f), ImVec2(1, 1));
    dl.AddImage(kWaterfall, ImVec2(8, band_split), ImVec2(592, 380), ImVec2(0, 0), ImVec2(1, 0.5f));
    dl.PopClipRect();
}

// Two frames built apart from the same drawing give equal prints, so nothing is redrawn; the empty
// list means no texture changed.
TEST(FrameDamage, TheSameFrameRedrawsNothing) {
    const Frame a([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    const Frame b([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    EXPECT_EQ(frame_damage(a.print(), b.print(), {}).kind, FrameDamage::Nothing);
    // A texture that no command draws changes nothing either.
    const ImTextureID elsewhere[] = {reinterpret_cast<ImTextureID>(static_cast<intptr_t>(9))};
    EXPECT_EQ(frame_damage(a.print(), b.print(), elsewhere).kind, FrameDamage::Nothing);
}

// True when rectangle r, given as (x1, y1, x2, y2), lies wholly within area.
bool inside(const ImVec4& r, const ImVec4& area) { return r.x >= area.x && r.y >= area.y && r.z <= area.z && r.w <= area.w; }

// Every point of `what` lies in one of the damage's rectangles.
bool covered(const FrameDamage& d, const ImVec4& what) {
    // Samples each pixel centre of `what` against half-open damage edges, so a whole-pixel
    // rectangle holds a pixel exactly when it holds its centre. For `what` starting at y 215.5,
    // the first sample is at y 216.
    for (float y = what.y + 0.5f; y < what.w; y += 1.0f)
        for (float x = what.x + 0.5f; x < what.z; x += 1.0f) {
            bool in = false;
            for (const ImVec4& r : d.rects) in = in || (x >= r.x && x < r.z && y >= r.y && y < r.w);
            if (!in) return false;
        }
    return true;
}

// Every edge of every damage rectangle must be an integer; the scroll case starts at 215.5 and
// must come out at 215.
bool on_whole_pixels(const FrameDamage& d) {
    for (const ImVec4& r : d.rects)
        if (r.x != std::floor(r.x) || r.y != std::floor(r.y) || r.z != std::floor(r.z) || r.w != std::floor(r.w)) return false;
    return true;
}

TEST(FrameDamage, WhatChangedIsRedrawnWithinItsClipOnWholePixels) {
    const Frame before([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    // line_150 and line_160 are the pixel rows filled by a one-pixel line drawn at y 150 or 160,
    // because AddLine shifts its points by half a pixel.
    const ImVec4 spectrum(8, 120, 592, 200), waterfall(8, 215, 592, 380), line_150(8, 150, 592, 151),
        line_160(8, 160, 592, 161);
    // Each case redraws the frame with one thing changed. `written` names the textures whose
    // contents changed, and `must_cover` lists the areas the damage must include. `within` bounds
    // every damage rectangle, leaving slack for rounding or padding.
    struct Case {
        const char* what;
        float controls_x, trace_y, band_split;
        std::vector<ImTextureID> written;
        std::vector<ImVec4> must_cover;
        ImVec4 within;
    };
    const Case cases[] = {
        {"the spectrum's texture rewritten", 10, 150, 300, {kSpectrum}, {spectrum}, spectrum},
        {"the trace moved: its old and new places", 10, 160, 300, {}, {line_150, line_160}, ImVec4(8, 140, 592, 170)},
        {"the waterfall scrolled (outwards to whole pixels)", 10, 150, 301, {}, {ImVec4(8, 215.5f, 592, 380)}, waterfall},
        {"the waterfall's texture rewritten", 10, 150, 300, {kWaterfall}, {waterfall}, waterfall},
        {"a control moved: where it was and where it is", 14, 150, 300, {}, {ImVec4(10, 10, 114, 30)}, ImVec4(0, 0, 130, 40)},
    };
    // ASSERT on the kind leaves the test at the first case not reported as a part, since the
    // rectangle checks mean nothing otherwise.
    for (const Case& c : cases) {
        const Frame after([&](ImDrawList& dl) { scope_like(dl, c.controls_x, c.trace_y, c.band_split); });
        const FrameDamage d = frame_damage(before.print(), after.print(), c.written);
        ASSERT_EQ(d.kind, FrameDamage::Part) << c.what;
        EXPECT_TRUE(on_whole_pixels(d)) << c.what;
        for (const ImVec4& r : c.must_cover) EXPECT_TRUE(covered(d, r)) << c.what;
        for (const ImVec4& r : d.rects) EXPECT_TRUE(inside(r, c.within)) << c.what;
    }
    // Both areas of a sweep: two rectangles, not one around the line between.
    const Frame sweep([](ImDrawList& dl) { scope_like(dl, 10, 160, 301); });
    const ImTextureID both[] = {kSpectrum, kWaterfall};
    const FrameDamage d = frame_damage(before.print(), sweep.print(), both);
    ASSERT_EQ(d.kind, FrameDamage::Part);
    // Two rectangles and not one: a single bounding box would span y 120..380 and redraw the strip
    // between the two clips.
    EXPECT_EQ(d.rects.size(), 2u);
    EXPECT_TRUE(covered(d, spectrum));
    EXPECT_TRUE(covered(d, waterfall));
}

TEST(FrameDamage, ManyScatteredChangesAreGatheredInAFewRectanglesThatCoverThemAll) {
    // dots(shift) gives a drawing of nine 4x4 dots along a diagonal, 60 apart across and 40 down,
    // each moved right by shift.
    const auto dots = [](float shift) {
        return [shift](ImDrawList& dl) {
            for (int i = 0; i < 9; ++i) {
                const float x = 20.0f + 60.0f * i, y = 20.0f + 40.0f * i;
                // 40 rectangles a dot: more than one run of triangles each.
                for (int k = 0; k < 40; ++k)
                    dl.AddRectFilled(ImVec2(x + shift, y), ImVec2(x + shift + 4, y + 4), IM_COL32(255, 0, k, 255));
            }
        };
    };
    // A shift of 2 makes each dot's change span 6 pixels across: x..x+4 before and x+2..x+6 after.
    const Frame before(dots(0)), after(dots(2));
    const FrameDamage d = frame_damage(before.print(), after.print(), {});
    ASSERT_EQ(d.kind, FrameDamage::Part);
    // Nine separate changes must be merged into at most kMaxDamageRects rectangles that still
    // cover every dot's old and new place.
    EXPECT_LE(d.rects.size(), kMaxDamageRects);
    for (int i = 0; i < 9; ++i) {
        const float x = 20.0f + 60.0f * i, y = 20.0f + 40.0f * i;
        EXPECT_TRUE(covered(d, ImVec4(x, y, x + 6, y + 4))) << i;
    }
}

TEST(FrameDamage, AnythingElseRedrawsTheWholeWindow) {
    const Frame before([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    struct Case {
        const char* what;
        std::function<void(ImDrawList&)> draw;
        // Defaults to the same clear colour as `before`, so only the background case differs
        // there.
        ImVec4 clear = kClear;
    };
    const Case cases[] = {
        {"a command more (a popup)",
         [](ImDrawList& dl) {
             scope_like(dl, 10, 150, 300);
             dl.PushClipRect(ImVec2(50, 50), ImVec2(90, 90));
             dl.AddRectFilled(ImVec2(50, 50), ImVec2(90, 90), IM_COL32_WHITE);
             dl.PopClipRect();
         }},
        {"a clip rectangle changed",
         [](ImDrawList& dl) {
             dl.AddRectFilled(ImVec2(10, 10), ImVec2(110, 30), IM_COL32(0, 200, 100, 255));
             // The same as scope_like with the trace at 150 and the split at 300, except that the
             // spectrum's clip ends at 210 instead of 200.
             dl.PushClipRect(ImVec2(8, 120), ImVec2(592, 210), true);
             dl.AddRectFilled(ImVec2(8, 120), ImVec2(592, 200), IM_COL32(20, 20, 20, 255));
             dl.AddImage(kSpectrum, ImVec2(8, 120), ImVec2(592, 200));
             dl.AddLine(ImVec2(8, 150), ImVec2(592, 150), IM_COL32(255, 255, 0, 255));
             dl.PopClipRect();
             dl.PushClipRect(ImVec2(8, 215.5f), ImVec2(592, 380), true);
             dl.AddImage(kWaterfall, ImVec2(8, 215.5f), ImVec2(592, 300), ImVec2(0, 0.5f), ImVec2(1, 1));
             dl.AddImage(kWaterfall, ImVec2(8, 300), ImVec2(592, 380), ImVec2(0, 0), ImVec2(1, 0.5f));
             dl.PopClipRect();
         }},
        {"the theme's background", [](ImDrawList& dl) { scope_like(dl, 10, 150, 300); }, ImVec4(1, 1, 1, 1)},
    };
    for (const Case& c : cases) {
        const Frame after(c.draw);
        EXPECT_EQ(frame_damage(before.print(), after.print(c.clear), {}).kind, FrameDamage::Whole) << c.what;
    }
    // A changed window size, and parts too large to be worth clipping.
    const Frame same([](ImDrawList& dl) { scope_like(dl, 10, 160, 300); });
    // print() returns a value, so the copy's display size can be changed alone; a window one pixel
    // taller gives Whole.
    FramePrint resized = same.print();
    resized.display_size = ImVec2(kWidth, kHeight + 1);
    EXPECT_EQ(frame_damage(before.print(), resized, {}).kind, FrameDamage::Whole);
    // With the fourth argument at 0.01, the small trace move that otherwise gives a part is
    // reported as Whole.
    EXPECT_EQ(frame_damage(before.print(), same.print(), {}, 0.01f).kind, FrameDamage::Whole);
}

TEST(FrameDamage, ClippingLeavesEveryCommandWithinTheDamage) {
    // Not const, because clip_draw_data rewrites the clip rectangles of the frame's own draw data
    // in place.
    Frame f([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    const ImVec4 damage(8, 215, 592, 380);
    clip_draw_data(f.data, damage);
    int drawn = 0;
    for (const ImDrawCmd& cmd : f.list.CmdBuffer) {
        const ImVec4& c = cmd.ClipRect;
        ASSERT_LE(c.x, c.z);
        ASSERT_LE(c.y, c.w);
        // Empty clip rectangles are allowed, since renderers draw nothing for them; every
        // non-empty one must lie inside the damage.
        if (c.z == c.x || c.w == c.y) continue;  // skipped by the renderers
        ++drawn;
        EXPECT_GE(c.x, damage.x);
        EXPECT_GE(c.y, damage.y);
        EXPECT_LE(c.z, damage.z);
        EXPECT_LE(c.w, damage.w);
    }
    EXPECT_GE(drawn, 2) << "the window's own command and the waterfall's";
}

}  // namespace
}  // namespace velmora
