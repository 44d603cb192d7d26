// Frame damage: which part of a window a new frame must redraw, from the
// draw commands of the frame presented before and of the new one.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <vector>

#include "gui/host/frame_damage.hpp"

namespace velmora {
namespace {

const auto kFont = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1));
const auto kSpectrum = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2));
const auto kWaterfall = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(3));
const ImVec4 kClear(0.1f, 0.1f, 0.1f, 1.0f);
constexpr float kWidth = 600, kHeight = 400;

// A window's frame drawn by `draw` into one list, as a host receives it.
struct Frame {
    ImDrawListSharedData shared;
    ImDrawList list{&shared};
    ImDrawList* lists[1] = {&list};
    ImDrawData data;

    explicit Frame(const std::function<void(ImDrawList&)>& draw) {
        shared.ClipRectFullscreen = ImVec4(0, 0, kWidth, kHeight);
        list._ResetForNewFrame();
        list.PushTextureID(kFont);
        list.PushClipRect(ImVec2(0, 0), ImVec2(kWidth, kHeight));
        draw(list);
        list.PopClipRect();
        list.PopTextureID();
        list._PopUnusedDrawCmd();
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(kWidth, kHeight);
        data.FramebufferScale = ImVec2(1, 1);
    }
    FramePrint print(ImVec4 clear = kClear) const { return frame_print(data, clear); }
};

// A scope-like window: controls on top, then the spectrum and the waterfall
// each within their own clip, `trace_y` moving with the sweep.
void scope_like(ImDrawList& dl, float controls_x, float trace_y, float band_split) {
    dl.AddRectFilled(ImVec2(controls_x, 10), ImVec2(controls_x + 100, 30), IM_COL32(0, 200, 100, 255));
    dl.PushClipRect(ImVec2(8, 120), ImVec2(592, 200), true);
    dl.AddRectFilled(ImVec2(8, 120), ImVec2(592, 200), IM_COL32(20, 20, 20, 255));
    dl.AddImage(kSpectrum, ImVec2(8, 120), ImVec2(592, 200));
    dl.AddLine(ImVec2(8, trace_y), ImVec2(592, trace_y), IM_COL32(255, 255, 0, 255));
    dl.PopClipRect();
    dl.PushClipRect(ImVec2(8, 215.5f), ImVec2(592, 380), true);
    dl.AddImage(kWaterfall, ImVec2(8, 215.5f), ImVec2(592, band_split), ImVec2(0, 0.5f), ImVec2(1, 1));
    dl.AddImage(kWaterfall, ImVec2(8, band_split), ImVec2(592, 380), ImVec2(0, 0), ImVec2(1, 0.5f));
    dl.PopClipRect();
}

TEST(FrameDamage, TheSameFrameRedrawsNothing) {
    const Frame a([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    const Frame b([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    EXPECT_EQ(frame_damage(a.print(), b.print(), {}).kind, FrameDamage::Nothing);
    // A texture that no command draws changes nothing either.
    const ImTextureID elsewhere[] = {reinterpret_cast<ImTextureID>(static_cast<intptr_t>(9))};
    EXPECT_EQ(frame_damage(a.print(), b.print(), elsewhere).kind, FrameDamage::Nothing);
}

TEST(FrameDamage, ASweepRedrawsTheClipsOfWhatItChangedOnWholePixels) {
    const Frame before([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    struct Case {
        const char* what;
        float trace_y, band_split;
        std::vector<ImTextureID> written;
        ImVec4 rect;
    };
    const Case cases[] = {
        {"the spectrum's texture rewritten", 150, 300, {kSpectrum}, ImVec4(8, 120, 592, 200)},
        {"the trace moved", 160, 300, {}, ImVec4(8, 120, 592, 200)},
        {"the waterfall scrolled (outwards to whole pixels)", 150, 301, {}, ImVec4(8, 215, 592, 380)},
        {"the waterfall's texture rewritten", 150, 300, {kWaterfall}, ImVec4(8, 215, 592, 380)},
        {"both: one rectangle around them", 160, 301, {kWaterfall}, ImVec4(8, 120, 592, 380)},
    };
    for (const Case& c : cases) {
        const Frame after([&](ImDrawList& dl) { scope_like(dl, 10, c.trace_y, c.band_split); });
        const FrameDamage d = frame_damage(before.print(), after.print(), c.written);
        ASSERT_EQ(d.kind, FrameDamage::Part) << c.what;
        EXPECT_EQ(d.rect.x, c.rect.x) << c.what;
        EXPECT_EQ(d.rect.y, c.rect.y) << c.what;
        EXPECT_EQ(d.rect.z, c.rect.z) << c.what;
        EXPECT_EQ(d.rect.w, c.rect.w) << c.what;
    }
}

TEST(FrameDamage, AnythingElseRedrawsTheWholeWindow) {
    const Frame before([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    struct Case {
        const char* what;
        std::function<void(ImDrawList&)> draw;
        ImVec4 clear = kClear;
    };
    const Case cases[] = {
        {"a control moved (its clip is the window)", [](ImDrawList& dl) { scope_like(dl, 12, 150, 300); }},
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
    // A changed window size, and a part too large to be worth clipping.
    const Frame same([](ImDrawList& dl) { scope_like(dl, 10, 160, 300); });
    FramePrint resized = same.print();
    resized.display_size = ImVec2(kWidth, kHeight + 1);
    EXPECT_EQ(frame_damage(before.print(), resized, {}).kind, FrameDamage::Whole);
    EXPECT_EQ(frame_damage(before.print(), same.print(), {}, 0.1f).kind, FrameDamage::Whole);
}

TEST(FrameDamage, ClippingLeavesEveryCommandWithinTheDamage) {
    Frame f([](ImDrawList& dl) { scope_like(dl, 10, 150, 300); });
    const ImVec4 damage(8, 215, 592, 380);
    clip_draw_data(f.data, damage);
    int drawn = 0;
    for (const ImDrawCmd& cmd : f.list.CmdBuffer) {
        const ImVec4& c = cmd.ClipRect;
        ASSERT_LE(c.x, c.z);
        ASSERT_LE(c.y, c.w);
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
