/*
 * Prints a frame's draw data command by command and compares two prints to find what must be
 * redrawn. frame_print walks every draw list; print_command splits each command's indices into
 * runs of kTrianglesPerRun triangles, hashing each run's vertices and boxing them, with all runs
 * in one shared vector that each command indexes by first_run and run_count. frame_damage first
 * checks that the two frames match in shape, and redraws the whole window when they don't.
 * Otherwise it unites the old and new boxes of each differing command or run, clips them, merges
 * them with add_rect and rounds them to pixels. clip_draw_data then narrows every command to one
 * such rectangle before rendering.
 */
#include "gui/host/frame_damage.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// An inverted box: it is empty, extending it with a first point gives that point, and uniting it
// with a box leaves the box.
const ImVec4 kNoBox(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);

bool same_rect(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool same_vec(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
bool empty(const ImVec4& r) { return r.z <= r.x || r.w <= r.y; }
float area(const ImVec4& r) { return empty(r) ? 0.0f : (r.z - r.x) * (r.w - r.y); }

ImVec4 united(const ImVec4& a, const ImVec4& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
}
ImVec4 intersected(const ImVec4& a, const ImVec4& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)};
}
// Inclusive, so boxes that share only an edge or a corner count as touching and are merged.
bool touching(const ImVec4& a, const ImVec4& b) { return a.x <= b.z && b.x <= a.z && a.y <= b.w && b.y <= a.w; }

void extend(ImVec4& box, ImVec2 p) {
    box = {std::min(box.x, p.x), std::min(box.y, p.y), std::max(box.z, p.x), std::max(box.w, p.y)};
}

// Order matters: the same values mixed in another order give another hash.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// The raw bits of the floats are hashed, so any bit change in position, texture coordinate or
// colour changes the word.
uint64_t vertex_word(const ImDrawVert& v) {
    uint32_t x = 0, y = 0, u = 0, w = 0;
    std::memcpy(&x, &v.pos.x, 4);
    std::memcpy(&y, &v.pos.y, 4);
    std::memcpy(&u, &v.uv.x, 4);
    std::memcpy(&w, &v.uv.y, 4);
    const uint64_t a = (static_cast<uint64_t>(x) << 32) | y;
    const uint64_t b = (static_cast<uint64_t>(u) << 32) | w;
    return mix(mix(a * 0xff51afd7ed558ccdULL, b), v.col);
}

void print_command(const ImDrawList& list, const ImDrawCmd& cmd, FramePrint& print) {
    DrawCommandPrint p;
    p.clip = cmd.ClipRect;
    p.texture = cmd.TextureId;
    p.callback = cmd.UserCallback != nullptr;
    p.box = kNoBox;
    p.first_run = print.runs.size();
    // Callbacks and commands whose indices run past the index buffer get no runs and zero
    // elements.
    if (!p.callback && cmd.IdxOffset + cmd.ElemCount <= static_cast<unsigned>(list.IdxBuffer.Size)) {
        p.elements = cmd.ElemCount;
        const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
        const unsigned per_run = 3 * kTrianglesPerRun;
        for (unsigned start = 0; start < cmd.ElemCount; start += per_run) {
            // The run's hash is seeded with the elements left from its start: 200 elements give
            // runs at 0, 96 and 192, seeded 200, 104 and 8, the last holding 8 indices.
            TrianglesPrint run{cmd.ElemCount - start, kNoBox};
            const unsigned end = std::min(cmd.ElemCount, start + per_run);
            for (unsigned i = start; i < end; ++i) {
                const size_t at = cmd.VtxOffset + indices[i];
                // An index past the vertex buffer is skipped rather than read.
                if (at >= static_cast<size_t>(list.VtxBuffer.Size)) continue;
                const ImDrawVert& v = list.VtxBuffer.Data[at];
                run.hash = mix(run.hash, vertex_word(v));
                extend(run.box, v.pos);
            }
            p.geometry = mix(p.geometry, run.hash);
            p.box = united(p.box, run.box);
            print.runs.push_back(run);
        }
    }
    p.run_count = print.runs.size() - p.first_run;
    print.commands.push_back(p);
}

// Adds `r` to the set, merging what touches it; past the set's limit, the
// two whose union grows least are merged.
void add_rect(std::vector<ImVec4>& rects, ImVec4 r) {
    if (empty(r)) return;
    // Repeats, because the grown rectangle may now touch one it missed before.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = rects.begin(); it != rects.end(); ++it) {
            if (!touching(*it, r)) continue;
            r = united(*it, r);
            rects.erase(it);
            merged = true;
            break;
        }
    }
    rects.push_back(r);
    // The loop ends only when the set is within kMaxDamageRects again.
    while (rects.size() > kMaxDamageRects) {
        size_t best_a = 0, best_b = 1;
        float best_growth = FLT_MAX;
        for (size_t a = 0; a < rects.size(); ++a)
            for (size_t b = a + 1; b < rects.size(); ++b) {
                const float growth = area(united(rects[a], rects[b])) - area(rects[a]) - area(rects[b]);
                if (growth < best_growth) best_growth = growth, best_a = a, best_b = b;
            }
        const ImVec4 u = united(rects[best_a], rects[best_b]);
        // best_b is above best_a, so it is erased first and best_a's index stays valid.
        rects.erase(rects.begin() + static_cast<ptrdiff_t>(best_b));
        rects.erase(rects.begin() + static_cast<ptrdiff_t>(best_a));
        // Re-added through add_rect because the union may now touch a third rectangle.
        add_rect(rects, u);
    }
}

}  // namespace

FramePrint frame_print(const ImDrawData& data, const ImVec4& clear) {
    FramePrint print{data.DisplayPos, data.DisplaySize, data.FramebufferScale, clear, {}, {}};
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        for (const ImDrawCmd& cmd : list.CmdBuffer) print_command(list, cmd, print);
    }
    return print;
}

FrameDamage frame_damage(const FramePrint& before, const FramePrint& after, std::span<const ImTextureID> written,
                         float whole_fraction) {
    const FrameDamage whole{FrameDamage::Whole, {}};
    // A moved or resized window, another scale, another clear colour or another command count
    // makes the whole window redrawn.
    if (!same_vec(before.display_pos, after.display_pos) || !same_vec(before.display_size, after.display_size) ||
        !same_vec(before.framebuffer_scale, after.framebuffer_scale) || !same_rect(before.clear, after.clear) ||
        before.commands.size() != after.commands.size())
        return whole;
    std::vector<ImVec4> changed;  // in display coordinates, before rounding
    for (size_t i = 0; i < after.commands.size(); ++i) {
        const DrawCommandPrint& a = before.commands[i];
        const DrawCommandPrint& b = after.commands[i];
        // Callbacks cannot be compared, and a changed clip or texture moves pixels outside any
        // run's box.
        if (a.callback || b.callback || !same_rect(a.clip, b.clip) || a.texture != b.texture) return whole;
        const bool rewritten = std::find(written.begin(), written.end(), b.texture) != written.end();
        if (a.geometry == b.geometry && !rewritten) continue;
        // When the element or run counts differ, runs cannot be paired, so the command's whole
        // box, old and new, is redrawn; a rewritten texture changes pixels without changing
        // vertices.
        if (rewritten || a.elements != b.elements || a.run_count != b.run_count) {
            add_rect(changed, intersected(united(a.box, b.box), b.clip));
            continue;
        }
        for (size_t r = 0; r < b.run_count; ++r) {
            const TrianglesPrint& old_run = before.runs[a.first_run + r];
            const TrianglesPrint& new_run = after.runs[b.first_run + r];
            if (old_run.hash != new_run.hash) add_rect(changed, intersected(united(old_run.box, new_run.box), b.clip));
        }
    }
    // Within the window, on whole pixels (outwards); rounding may join some.
    const ImVec4 window(after.display_pos.x, after.display_pos.y, after.display_pos.x + after.display_size.x,
                        after.display_pos.y + after.display_size.y);
    FrameDamage part{FrameDamage::Part, {}};
    for (const ImVec4& r : changed) {
        // Rounded outwards: (10.3, 4.7, 20.2, 8.0) becomes (10, 4, 21, 8).
        const ImVec4 pixels(std::floor(r.x), std::floor(r.y), std::ceil(r.z), std::ceil(r.w));
        add_rect(part.rects, intersected(pixels, window));
    }
    if (part.rects.empty()) return {FrameDamage::Nothing, {}};
    float covered = 0;
    for (const ImVec4& r : part.rects) covered += area(r);
    // In an 800×600 window, 0.9 of its 480000 pixels is 432000; parts covering more are drawn
    // whole.
    if (covered > whole_fraction * area(window)) return whole;
    return part;
}

void clip_draw_data(ImDrawData& data, const ImVec4& rect) {
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
            ImVec4& c = cmd.ClipRect;
            // This replaces each command's own clip, so presenting restores the original clips
            // before the next rectangle.
            c = intersected(c, rect);
            if (c.z < c.x) c.z = c.x;  // empty: the renderers skip it
            if (c.w < c.y) c.w = c.y;
        }
    }
}

}  // namespace velmora
