// What changed between two frames of a window, so that presenting can
// redraw only that part.
//
// A streaming scope changes two rectangles of its window per sweep (the
// spectrum's image and the waterfall), a turn of the dial a few digits: a
// software GL spends as much on the rest of the window (texts, controls,
// the clear) as on them. Each frame is printed command by command (clip
// rectangle, texture, and its triangles in runs of kTrianglesPerRun, each
// run a hash of its vertices in drawing order and the box around them).
// Two frames whose commands match in shape differ only inside the boxes of
// the runs that differ (as they were and as they are) and of the commands
// whose texture was written since, within their clip rectangles: a triangle
// never covers a pixel outside the box of its vertices, nor a command
// outside its clip. Redrawing every command clipped to those boxes, over a
// back buffer that still holds the previous frame, gives the new frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

namespace velmora {

inline constexpr unsigned kTrianglesPerRun = 32;
inline constexpr size_t kMaxDamageRects = 4;

struct TrianglesPrint {
    uint64_t hash = 0;  // the vertices (position, texture coordinates, colour) in index order
    ImVec4 box;         // around them
};

struct DrawCommandPrint {
    ImVec4 clip;
    ImTextureID texture = nullptr;
    unsigned elements = 0;
    uint64_t geometry = 0;  // all its runs
    ImVec4 box;             // around all its vertices (empty: none)
    size_t first_run = 0;   // in FramePrint::runs
    size_t run_count = 0;
    bool callback = false;  // a renderer callback: never compared, always whole
};

struct FramePrint {
    ImVec2 display_pos;
    ImVec2 display_size;
    ImVec2 framebuffer_scale;
    ImVec4 clear;
    std::vector<DrawCommandPrint> commands;
    std::vector<TrianglesPrint> runs;
};

FramePrint frame_print(const ImDrawData& data, const ImVec4& clear);

struct FrameDamage {
    enum Kind { Nothing, Part, Whole } kind = Whole;
    // Part: the areas to redraw (at most kMaxDamageRects, apart from each
    // other), in display coordinates, on whole pixels.
    std::vector<ImVec4> rects;
};

// What presenting `after` over `before` must redraw. `written` lists the
// textures whose pixels changed since `before` was presented. Parts that
// cover more than `whole_fraction` of the window are drawn whole: the
// little they would spare is not worth the clipping. (A streaming scope
// window's sweep changes about two thirds of it: the spectrum and the
// waterfall.)
FrameDamage frame_damage(const FramePrint& before, const FramePrint& after, std::span<const ImTextureID> written,
                         float whole_fraction = 0.9f);

// Clips every command of `data` to `rect` (display coordinates); a command
// left with no area is skipped by the renderers.
void clip_draw_data(ImDrawData& data, const ImVec4& rect);

}  // namespace velmora
