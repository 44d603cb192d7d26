// What changed between two frames of a window, command by command, so that
// presenting can redraw only that part.
//
// A streaming scope changes two rectangles of its window per sweep (the
// spectrum's image and the waterfall): a software GL spends as much on the
// rest of the window (texts, controls, the clear) as on those two. Each draw
// command of a frame is printed (its clip rectangle, its texture, a hash of
// its geometry); two frames whose command lists have the same shape differ
// only inside the clip rectangles of the commands whose geometry differs or
// whose texture was written since, because a command never draws outside
// its clip rectangle. Redrawing every command clipped to that union, over a
// back buffer that still holds the previous frame, gives the new frame.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <imgui.h>

namespace velmora {

struct DrawCommandPrint {
    ImVec4 clip;
    ImTextureID texture = nullptr;
    size_t geometry = 0;    // hash of its indices and the vertices they use
    bool callback = false;  // a renderer callback: never compared, always whole
};

struct FramePrint {
    ImVec2 display_pos;
    ImVec2 display_size;
    ImVec2 framebuffer_scale;
    ImVec4 clear;
    std::vector<DrawCommandPrint> commands;
};

FramePrint frame_print(const ImDrawData& data, const ImVec4& clear);

struct FrameDamage {
    enum Kind { Nothing, Part, Whole } kind = Whole;
    ImVec4 rect;  // Part: the area to redraw, in display coordinates, on whole pixels
};

// What presenting `after` over `before` must redraw. `written` lists the
// textures whose pixels changed since `before` was presented. A part that
// covers more than `whole_fraction` of the window is drawn whole: the
// little it would spare is not worth the clipping. (A streaming scope
// window's sweep changes about two thirds of it: the spectrum, the line
// between and the waterfall.)
FrameDamage frame_damage(const FramePrint& before, const FramePrint& after, std::span<const ImTextureID> written,
                         float whole_fraction = 0.9f);

// Clips every command of `data` to `rect` (display coordinates); a command
// left with no area is skipped by the renderers.
void clip_draw_data(ImDrawData& data, const ImVec4& rect);

}  // namespace velmora
