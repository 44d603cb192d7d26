// What a rendered frame drew as text: every glyph triangle with its colour
// and the colour of the opaque shape it was drawn over, read from ImGui's
// draw data. Shapes are the triangles sampling the atlas's white pixel;
// glyphs sample anywhere else. Translucent shapes (halos, hover overlays,
// anti-aliased fringes) are not backgrounds. Draw with the style's
// AntiAliasedLinesUseTex off: textured strokes would pass for glyphs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <imgui.h>

namespace velmora::testing {

struct DrawnGlyph {
    ImU32 text = 0;
    ImU32 background = 0;  // 0: nothing opaque under it
    ImVec2 at{0, 0};       // the triangle's centroid
};

namespace detail {

inline float cross(ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

inline bool inside(const ImDrawVert* v[3], ImVec2 p) {
    const float d0 = cross(v[0]->pos, v[1]->pos, p);
    const float d1 = cross(v[1]->pos, v[2]->pos, p);
    const float d2 = cross(v[2]->pos, v[0]->pos, p);
    const bool neg = d0 < 0 || d1 < 0 || d2 < 0;
    const bool pos = d0 > 0 || d1 > 0 || d2 > 0;
    return !(neg && pos);
}

inline uint8_t alpha_of(ImU32 c) { return static_cast<uint8_t>(c >> IM_COL32_A_SHIFT); }

}  // namespace detail

// How many glyph triangles `list` holds (two per drawn character): how much
// text a window drew, without telling which.
inline size_t glyph_triangles(const ImDrawList& list) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    size_t n = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback != nullptr) continue;
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            const ImDrawVert& v = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
            if (std::fabs(v.uv.x - white.x) >= 1e-6f || std::fabs(v.uv.y - white.y) >= 1e-6f) ++n;
        }
    }
    return n;
}

// The glyph triangles of the current context's last rendered frame, in
// drawing order, each with the last opaque shape under its centroid.
inline std::vector<DrawnGlyph> drawn_glyphs() {
    std::vector<DrawnGlyph> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return out;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const auto is_white = [&](const ImDrawVert* v) {
        return std::fabs(v->uv.x - white.x) < 1e-6f && std::fabs(v->uv.y - white.y) < 1e-6f;
    };
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        struct Shape {
            const ImDrawVert* v[3];
        };
        std::vector<Shape> shapes;  // opaque, in drawing order
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = &list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
                if (is_white(v[0]) && is_white(v[1]) && is_white(v[2])) {
                    if (detail::alpha_of(v[0]->col) == 255 && detail::alpha_of(v[1]->col) == 255 &&
                        detail::alpha_of(v[2]->col) == 255)
                        shapes.push_back({{v[0], v[1], v[2]}});
                    continue;
                }
                DrawnGlyph g;
                g.text = v[0]->col;
                g.at = ImVec2((v[0]->pos.x + v[1]->pos.x + v[2]->pos.x) / 3, (v[0]->pos.y + v[1]->pos.y + v[2]->pos.y) / 3);
                for (auto s = shapes.rbegin(); s != shapes.rend(); ++s) {
                    if (detail::inside(s->v, g.at)) {
                        g.background = s->v[0]->col;
                        break;
                    }
                }
                out.push_back(g);
            }
        }
    }
    return out;
}

}  // namespace velmora::testing
