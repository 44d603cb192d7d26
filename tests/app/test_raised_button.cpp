// The raised key drawn in a bare ImGui context: what it reports and what it
// puts into the draw list (face position, bevel, halo, hover overlay, text).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <imgui.h>

#include "gui/app/raised_button.hpp"
#include "gui/app/theme.hpp"

namespace velmora {
namespace {

// Top-left corner where each frame places the button, so every expected y in the tests is an
// offset from it. For example, the resting face spans y 20 to 42, and the pressed or active face
// spans 21 to 43.
const ImVec2 kOrigin{20, 20};
// Width and height passed straight to raised_button. Together with kOrigin they put the button's
// centre at (70, 31), which is the point kInside uses.
constexpr float kW = 100, kH = 22;

// The vertices one raised_button call added, with the frame's outcome.
struct Drawn {
    // Only the vertices that one raised_button call appended to the host window's draw list. They
    // are copied before End, so nothing drawn later in the frame is mixed in.
    std::vector<ImDrawVert> verts;
    bool clicked = false;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;

    // Matches the packed colour exactly. This is reliable only because frame() turns anti-aliasing
    // off; otherwise edges would gain fringe vertices with faded alpha that no test colour
    // matches.
    std::vector<ImDrawVert> with_color(ImU32 color) const {
        std::vector<ImDrawVert> out;
        for (const auto& v : verts)
            if (v.col == color) out.push_back(v);
        return out;
    }
    // Starts at 1e9, so a colour with no vertices yields a value no expectation can equal. A
    // missing shape then fails the comparison instead of passing by accident.
    float min_y(ImU32 color) const {
        float y = 1e9f;
        for (const auto& v : with_color(color)) y = std::min(y, v.pos.y);
        return y;
    }
    // Mirror of min_y, starting at -1e9, so an absent colour can never equal an expected lower
    // edge.
    float max_y(ImU32 color) const {
        float y = -1e9f;
        for (const auto& v : with_color(color)) y = std::max(y, v.pos.y);
        return y;
    }
};

class RaisedButtonTest : public ::testing::Test {
protected:
    // A fresh context per test keeps ImGui's hover and active-item state from carrying over
    // between tests. Building the font atlas through GetTexDataAsRGBA32 is needed before the first
    // NewFrame can run. A null IniFilename keeps window settings out of any file.
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 200);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        apply_theme(Theme::Dark);
    }
    // Destroys the context created in SetUp, so the next test starts from an empty ImGui state.
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    // One frame with the pointer at `mouse` and the primary button as given.
    Drawn frame(const char* text, bool active, ImVec2 mouse, bool down, const ThemeColors* theme = nullptr) {
        // Mouse position and button state are set before NewFrame, so ImGui sees them as this
        // frame's input. Pressed, held and released are therefore expressed as a sequence of
        // frame() calls.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        // Without anti-aliasing every shape's vertices carry its own colour
        // exactly on its outline.
        ImGui::GetStyle().AntiAliasedFill = false;
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        // A window covering the whole display, without decoration or movement, so the button is
        // the only interactive item and its position is exactly kOrigin.
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(kOrigin);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Vertex count before the call. Begin has already put the host window's own background
        // into this buffer, and starting the copy here leaves it out.
        const int first = dl->VtxBuffer.Size;
        Drawn d;
        // A null theme falls back to the Dark colours, the same table dark_ holds. Tests can
        // therefore compare against dark_ without passing it in.
        d.clicked = raised_button(text, active, kW, kH, theme ? *theme : theme_colors(Theme::Dark));
        d.verts.assign(dl->VtxBuffer.Data + first, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
        ImGui::End();
        ImGui::EndFrame();
        // The cursor is read after EndFrame, when the frame's cursor request is final and before
        // Render finishes the frame.
        d.cursor = ImGui::GetMouseCursor();
        // Render closes the frame so the next frame() call can legally start a new one on the same
        // context.
        ImGui::Render();
        return d;
    }

    // kInside is the button centre. kOutside lies inside the 400×200 display but well clear of the
    // 100×22 button.
    const ImVec2 kInside{kOrigin.x + kW / 2, kOrigin.y + kH / 2};
    const ImVec2 kOutside{350, 180};
    ImGuiContext* ctx_ = nullptr;
    // Reference to the Dark theme table used for expected colours in tests that pass no theme.
    const ThemeColors& dark_ = theme_colors(Theme::Dark);
};

// A click is reported only on the frame where the button is released over the key. Pressing and
// holding report nothing, and the frames after the release report nothing again.
TEST_F(RaisedButtonTest, ClickIsReportedOnceAtRelease) {
    // A first frame with the pointer away, so hovering starts in the next frame rather than in the
    // context's first frame.
    frame("Go", false, kOutside, false);
    EXPECT_FALSE(frame("Go", false, kInside, false).clicked);  // hover only
    EXPECT_FALSE(frame("Go", false, kInside, true).clicked);   // press
    EXPECT_FALSE(frame("Go", false, kInside, true).clicked);   // held
    EXPECT_TRUE(frame("Go", false, kInside, false).clicked);   // release
    EXPECT_FALSE(frame("Go", false, kInside, false).clicked);
    EXPECT_FALSE(frame("Go", false, kInside, false).clicked);
}

// Pressing on the key, then dragging off and releasing, reports no click on either frame.
TEST_F(RaisedButtonTest, ReleaseOutsideIsNoClick) {
    frame("Go", false, kInside, false);
    frame("Go", false, kInside, true);
    EXPECT_FALSE(frame("Go", false, kOutside, true).clicked);
    EXPECT_FALSE(frame("Go", false, kOutside, false).clicked);
}

// With the pointer away and not active, the face sits exactly on the button rect (20 to 42). The
// light bevel is present, while the dark bevel and the halo are absent.
TEST_F(RaisedButtonTest, RestingKeyFaceBevelAndNoHalo) {
    const Drawn d = frame("Go", false, kOutside, false);
    const ImU32 face = dark_.inactive.background.u32();
    EXPECT_FLOAT_EQ(d.min_y(face), kOrigin.y);
    EXPECT_FLOAT_EQ(d.max_y(face), kOrigin.y + kH);
    // Light bevel colour: drawn on the raised key and expected to disappear while it is sunk.
    EXPECT_FALSE(d.with_color(IM_COL32(90, 90, 95, 255)).empty()) << "light bevel";
    EXPECT_TRUE(d.with_color(IM_COL32(10, 10, 12, 255)).empty());
    // Uses the same halo colour formula as the active test, premultiplied at alpha 35 and then
    // turned to straight form, to show that no halo is drawn at rest.
    EXPECT_TRUE(d.with_color(straight_color(premultiply_linear(dark_.inactive.background, 35))).empty());
    // Shadow 1.5 points lower.
    EXPECT_FLOAT_EQ(d.max_y(IM_COL32(15, 15, 18, 255)), kOrigin.y + kH + 1.5f);
    EXPECT_FALSE(d.with_color(IM_COL32(30, 30, 35, 255)).empty()) << "outline";
}

// While the mouse is held on the key, the face moves down one point (top at 21) and the dark bevel
// replaces the light one. Both return once the button is released.
TEST_F(RaisedButtonTest, PressedKeySinksWithDarkBevelUntilRelease) {
    frame("Go", false, kInside, false);
    const Drawn held = frame("Go", false, kInside, true);
    const ImU32 face = dark_.inactive.background.u32();
    EXPECT_FLOAT_EQ(held.min_y(face), kOrigin.y + 1);
    EXPECT_FALSE(held.with_color(IM_COL32(10, 10, 12, 255)).empty());
    EXPECT_TRUE(held.with_color(IM_COL32(90, 90, 95, 255)).empty());

    // The release frame itself is not measured; the frame after it must show the key back at rest.
    frame("Go", false, kInside, false);
    const Drawn released = frame("Go", false, kInside, false);
    EXPECT_FLOAT_EQ(released.min_y(face), kOrigin.y);
    EXPECT_FALSE(released.with_color(IM_COL32(90, 90, 95, 255)).empty());
}

// An active key is drawn one point lower (face 21 to 43) with the dark bevel. A halo extends two
// points beyond the face on each side, so it spans 19 to 45.
TEST_F(RaisedButtonTest, ActiveKeyIsLitSunkWithHaloAndBoldText) {
    const Drawn lit = frame("Go", true, kOutside, false);
    const ImU32 face = dark_.active.background.u32();
    EXPECT_FLOAT_EQ(lit.min_y(face), kOrigin.y + 1);
    EXPECT_FLOAT_EQ(lit.max_y(face), kOrigin.y + kH + 1);
    EXPECT_FALSE(lit.with_color(IM_COL32(10, 10, 12, 255)).empty()) << "dark bevel";

    // Built the same way the expected colour must be, by premultiplying at alpha 35 and converting
    // back to straight form. With anti-aliasing off, the vertices carry this value exactly.
    const ImU32 halo = straight_color(premultiply_linear(dark_.active.background, 35));
    ASSERT_FALSE(lit.with_color(halo).empty());
    EXPECT_FLOAT_EQ(lit.min_y(halo), kOrigin.y + 1 - 2);
    EXPECT_FLOAT_EQ(lit.max_y(halo), kOrigin.y + kH + 1 + 2);

    // Text in the active foreground, drawn twice; the resting key draws it once
    // in the inactive foreground.
    const Drawn rest = frame("Go", false, kOutside, false);
    // Bold text is drawn as two passes, so the active key has twice the text vertices of the
    // resting key for the same label.
    const size_t lit_text = lit.with_color(dark_.active.foreground.u32()).size();
    const size_t rest_text = rest.with_color(dark_.inactive.foreground.u32()).size();
    // Guards the comparison, since zero resting-text vertices would make 2 × 0 == 0 pass without
    // any text.
    ASSERT_GT(rest_text, 0u);
    EXPECT_EQ(lit_text, 2 * rest_text);

    // Releasing `active` restores the light bevel and removes the halo.
    EXPECT_TRUE(rest.with_color(halo).empty());
    EXPECT_FALSE(rest.with_color(IM_COL32(90, 90, 95, 255)).empty());
}

TEST_F(RaisedButtonTest, HoverOverlayAndHandCursorOnlyWhereSpecified) {
    // Hover overlay colour. The StraightFormAddsTheSameLight test pins this same input to white at
    // alpha 69.
    const ImU32 overlay = straight_color({69, 69, 69, 15});
    // A frame already inside, so the measured frame is not the first one with the pointer over the
    // key.
    frame("Go", false, kInside, false);
    const Drawn hovered = frame("Go", false, kInside, false);
    EXPECT_FALSE(hovered.with_color(overlay).empty());
    EXPECT_EQ(hovered.cursor, ImGuiMouseCursor_Hand);

    // While active, the key shows the hand cursor on hover but draws no hover overlay.
    const Drawn hovered_active = frame("Go", true, kInside, false);
    EXPECT_TRUE(hovered_active.with_color(overlay).empty());
    EXPECT_EQ(hovered_active.cursor, ImGuiMouseCursor_Hand);

    // Moving the pointer away removes the overlay and restores the arrow cursor.
    const Drawn away = frame("Go", false, kOutside, false);
    EXPECT_TRUE(away.with_color(overlay).empty());
    EXPECT_EQ(away.cursor, ImGuiMouseCursor_Arrow);
}

// The theme argument decides the colours: the Light and Colorful tables each show their own active
// colours rather than the Dark ones.
TEST_F(RaisedButtonTest, ColoursFollowTheGivenTheme) {
    const ThemeColors& light = theme_colors(Theme::Light);
    const Drawn given = frame("Go", true, kOutside, false, &light);
    EXPECT_FALSE(given.with_color(light.active.background.u32()).empty());
    EXPECT_FALSE(given.with_color(IM_COL32(255, 255, 255, 255)).empty()) << "white text on deep blue";

    const Drawn colorful = frame("Go", true, kOutside, false, &theme_colors(Theme::Colorful));
    EXPECT_FALSE(colorful.with_color(IM_COL32(255, 215, 0, 255)).empty());
}

// ImGui hides everything after "##" from display, so both labels draw the same number of text
// vertices.
TEST_F(RaisedButtonTest, TextAfterDoubleHashIsIdentifierOnly) {
    const Drawn plain = frame("Go", false, kOutside, false);
    const Drawn tagged = frame("Go##second", false, kOutside, false);
    EXPECT_EQ(plain.with_color(dark_.inactive.foreground.u32()).size(),
              tagged.with_color(dark_.inactive.foreground.u32()).size());
}

// premultiply_linear at alpha 35 is not a plain byte scale: white becomes 104, where 255 × 35 /
// 255 would give 35. Alpha 255 leaves a colour unchanged, and alpha 0 gives all zeros.
TEST(PremultipliedColour, LinearLightPremultiplicationOfTheAccents) {
    struct Case {
        Rgba color;
        PremultipliedColor expected;
    };
    const Case cases[] = {
        {{0, 230, 118, 255}, {0, 93, 44, 35}},
        {{200, 150, 20, 255}, {80, 58, 3, 35}},
        {{255, 215, 0, 255}, {104, 86, 0, 35}},
        {{13, 71, 161, 255}, {2, 23, 62, 35}},
        {{255, 255, 255, 255}, {104, 104, 104, 35}},
        {{0, 0, 0, 255}, {0, 0, 0, 35}},
    };
    for (const Case& c : cases) EXPECT_EQ(premultiply_linear(c.color, 35), c.expected);
    EXPECT_EQ(premultiply_linear({10, 20, 30, 255}, 255), (PremultipliedColor{10, 20, 30, 255}));
    EXPECT_EQ(premultiply_linear({10, 20, 30, 255}, 0), (PremultipliedColor{0, 0, 0, 0}));
}

// straight_color must give a colour whose channel × alpha / 255 reproduces each premultiplied
// channel within 0.6, with alpha never below the premultiplied alpha. For example, {69, 69, 69,
// 15} becomes white at alpha 69, and 255 × 69 / 255 = 69.
TEST(PremultipliedColour, StraightFormAddsTheSameLight) {
    // Added light = colour x alpha must equal the premultiplied channel.
    const PremultipliedColor cases[] = {{69, 69, 69, 15}, {0, 93, 44, 35}, {2, 23, 62, 35}, {10, 5, 0, 200}};
    for (const auto& p : cases) {
        const ImU32 c = straight_color(p);
        // Channels are extracted with ImGui's own shift macros, so the checks hold whichever byte
        // order IM_COL32 is configured for.
        const int a = (c >> IM_COL32_A_SHIFT) & 0xFF;
        const int r = (c >> IM_COL32_R_SHIFT) & 0xFF;
        const int g = (c >> IM_COL32_G_SHIFT) & 0xFF;
        const int b = (c >> IM_COL32_B_SHIFT) & 0xFF;
        EXPECT_GE(a, p.a);
        EXPECT_NEAR(r * a / 255.0, p.r, 0.6);
        EXPECT_NEAR(g * a / 255.0, p.g, 0.6);
        EXPECT_NEAR(b * a / 255.0, p.b, 0.6);
    }
    EXPECT_EQ(straight_color({69, 69, 69, 15}), IM_COL32(255, 255, 255, 69));
    // An all-zero premultiplied colour maps to all zeros, so an alpha of zero needs no division.
    EXPECT_EQ(straight_color({0, 0, 0, 0}), IM_COL32(0, 0, 0, 0));
}

}  // namespace
}  // namespace velmora
