#include "gui/host/frame_damage.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string_view>

namespace velmora {

namespace {

size_t mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

size_t hash_bytes(const void* data, size_t size) {
    return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
}

bool same_rect(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool same_vec(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// The command's indices relative to the first vertex they use, and those
// vertices: the same geometry hashes alike wherever it sits in the list.
size_t geometry_hash(const ImDrawList& list, const ImDrawCmd& cmd) {
    const ImDrawIdx* first = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawIdx* last = first + cmd.ElemCount;
    if (cmd.ElemCount == 0 || cmd.IdxOffset + cmd.ElemCount > static_cast<unsigned>(list.IdxBuffer.Size)) return 0;
    const auto [low, high] = std::minmax_element(first, last);
    const size_t from = cmd.VtxOffset + *low;
    const size_t to = std::min<size_t>(cmd.VtxOffset + *high + 1, static_cast<size_t>(list.VtxBuffer.Size));
    size_t h = cmd.ElemCount;
    if (from < to) h = mix(h, hash_bytes(list.VtxBuffer.Data + from, (to - from) * sizeof(ImDrawVert)));
    // Relative indices, hashed in one pass without a copy.
    size_t relative = 0;
    for (const ImDrawIdx* i = first; i != last; ++i) relative = relative * 31 + static_cast<size_t>(*i - *low);
    return mix(h, relative);
}

float area(const ImVec4& r) { return std::max(0.0f, r.z - r.x) * std::max(0.0f, r.w - r.y); }

}  // namespace

FramePrint frame_print(const ImDrawData& data, const ImVec4& clear) {
    FramePrint print{data.DisplayPos, data.DisplaySize, data.FramebufferScale, clear, {}};
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            DrawCommandPrint p;
            p.clip = cmd.ClipRect;
            p.texture = cmd.TextureId;
            p.callback = cmd.UserCallback != nullptr;
            p.geometry = p.callback ? 0 : geometry_hash(list, cmd);
            print.commands.push_back(p);
        }
    }
    return print;
}

FrameDamage frame_damage(const FramePrint& before, const FramePrint& after, std::span<const ImTextureID> written,
                         float whole_fraction) {
    const FrameDamage whole{FrameDamage::Whole, {}};
    if (!same_vec(before.display_pos, after.display_pos) || !same_vec(before.display_size, after.display_size) ||
        !same_vec(before.framebuffer_scale, after.framebuffer_scale) || !same_rect(before.clear, after.clear) ||
        before.commands.size() != after.commands.size())
        return whole;
    bool any = false;
    ImVec4 rect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (size_t i = 0; i < after.commands.size(); ++i) {
        const DrawCommandPrint& a = before.commands[i];
        const DrawCommandPrint& b = after.commands[i];
        if (a.callback || b.callback || !same_rect(a.clip, b.clip) || a.texture != b.texture) return whole;
        const bool rewritten = std::find(written.begin(), written.end(), b.texture) != written.end();
        if (a.geometry == b.geometry && !rewritten) continue;
        any = true;
        rect = ImVec4(std::min(rect.x, b.clip.x), std::min(rect.y, b.clip.y), std::max(rect.z, b.clip.z),
                      std::max(rect.w, b.clip.w));
    }
    if (!any) return {FrameDamage::Nothing, {}};
    // Within the window, on whole pixels (outwards).
    const ImVec2 lo = after.display_pos;
    const ImVec2 hi(lo.x + after.display_size.x, lo.y + after.display_size.y);
    rect = ImVec4(std::max(lo.x, std::floor(rect.x)), std::max(lo.y, std::floor(rect.y)), std::min(hi.x, std::ceil(rect.z)),
                  std::min(hi.y, std::ceil(rect.w)));
    if (rect.z <= rect.x || rect.w <= rect.y) return {FrameDamage::Nothing, {}};
    if (area(rect) > whole_fraction * after.display_size.x * after.display_size.y) return whole;
    return {FrameDamage::Part, rect};
}

void clip_draw_data(ImDrawData& data, const ImVec4& rect) {
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
            ImVec4& c = cmd.ClipRect;
            c = ImVec4(std::max(c.x, rect.x), std::max(c.y, rect.y), std::min(c.z, rect.z), std::min(c.w, rect.w));
            if (c.z < c.x) c.z = c.x;  // empty: the renderers skip it
            if (c.w < c.y) c.w = c.y;
        }
    }
}

}  // namespace velmora
