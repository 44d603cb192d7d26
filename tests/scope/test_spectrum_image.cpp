// The spectrum trace rendered into an image: where the fill and the line
// fall, how they fade, and that no spectrum or area writes outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scope/scope_view.hpp"
#include "scope/spectrum_image.hpp"

namespace velmora {
namespace {

constexpr ScopeColour kLine{200, 220, 40, 255};
constexpr ScopeColour kFill{180, 90, 30, 120};

SpectrumPalette flat_palette() {
    SpectrumPalette p;
    p.line.fill(kLine);
    p.fill.fill(kFill);
    return p;
}

SpectrumArea area_of(int width, int height) {
    SpectrumArea a;
    a.width = width;
    a.height = height;
    a.bottom = static_cast<float>(height);
    a.trace_width = static_cast<float>(width);
    a.trace_height = static_cast<float>(height);
    return a;
}

const ScopeColour& pixel(const std::vector<ScopeColour>& image, const SpectrumArea& a, int x, int y) {
    return image[static_cast<size_t>(y) * a.width + x];
}

// A level trace at half height: empty above the line, the line's own colour
// on it, the fill under it fading to nothing at the bottom.
TEST(SpectrumImage, ALevelTraceHasTheLineOverAFillThatFadesToTheBottom) {
    const SpectrumArea a = area_of(100, 80);
    const std::vector<uint8_t> spectrum(50, 80);  // 80 of a full scale of 160: y = 40
    std::vector<ScopeColour> image;
    render_spectrum_image(spectrum, a, flat_palette(), image);
    ASSERT_EQ(image.size(), 100u * 80u);

    const int x = 50;
    EXPECT_EQ(pixel(image, a, x, 10).a, 0) << "above the trace";
    EXPECT_EQ(pixel(image, a, x, 37).a, 0) << "beyond the line's soft edge";
    // The line runs through y = 40.5 (pixel centres): row 40 is on its core.
    EXPECT_EQ(pixel(image, a, x, 40), kLine);
    // Under the line the fill's alpha falls with the distance to the bottom.
    int last_alpha = 256;
    for (int y = 45; y < 80; y += 5) {
        const ScopeColour p = pixel(image, a, x, y);
        EXPECT_LT(p.a, last_alpha) << "row " << y;
        EXPECT_LE(p.a, kFill.a);
        last_alpha = p.a;
    }
    EXPECT_LE(pixel(image, a, x, 79).a, 3) << "almost transparent at the bottom";
    // Right of the last point nothing is drawn (the trace ends one step short).
    EXPECT_EQ(pixel(image, a, 99, 60).a, 0);
}

// A one-pixel spike: the line climbs and falls steeply and stays
// continuous (every row between the floor and the peak is touched).
TEST(SpectrumImage, ASteepSegmentIsDrawnWithoutGaps) {
    const SpectrumArea a = area_of(40, 80);
    std::vector<uint8_t> spectrum(20, 0);
    spectrum[10] = 160;  // full scale: the top edge
    std::vector<ScopeColour> image;
    render_spectrum_image(spectrum, a, flat_palette(), image);
    for (int y = 2; y < 78; ++y) {
        bool touched = false;
        for (int x = 16; x <= 24; ++x) touched = touched || pixel(image, a, x, y).a > 100;
        EXPECT_TRUE(touched) << "row " << y;
    }
}

TEST(SpectrumImage, EverySpectrumAndAreaStaysInsideTheImage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> spectrum;
        SpectrumArea area;
        bool empty;
    };
    SpectrumArea shifted = area_of(101, 81);
    shifted.left = 0.6f;  // an area that starts between two pixels
    shifted.bottom = 80.4f;
    shifted.trace_width = 100.0f;
    shifted.trace_height = 80.0f;
    SpectrumArea taller_trace = area_of(30, 20);
    taller_trace.trace_height = 200;  // points far above the image's top
    const Case cases[] = {
        {"no points", {}, area_of(50, 80), true},
        {"one point", {100}, area_of(50, 80), true},
        {"above full scale", std::vector<uint8_t>(475, 255), area_of(604, 80), false},
        {"more points than pixels", std::vector<uint8_t>(475, 90), area_of(100, 80), false},
        {"two points", {0, 160}, area_of(7, 5), false},
        {"between pixels", std::vector<uint8_t>(60, 70), shifted, false},
        {"trace taller than the image", std::vector<uint8_t>(10, 120), taller_trace, false},
        {"empty area", std::vector<uint8_t>(10, 120), area_of(0, 0), true},
    };
    for (const Case& c : cases) {
        std::vector<ScopeColour> image(3, kLine);  // anything before is replaced
        render_spectrum_image(c.spectrum, c.area, flat_palette(), image);
        ASSERT_EQ(image.size(), static_cast<size_t>(c.area.width) * static_cast<size_t>(c.area.height)) << c.what;
        bool any = false;
        for (const ScopeColour& p : image) any = any || p.a != 0;
        EXPECT_EQ(any, !c.empty) << c.what;
    }
}

// The segments take the palette's colours by the mean of their two points.
TEST(SpectrumImage, EachSegmentTakesTheColoursOfItsMeanAmplitude) {
    SpectrumPalette palette;
    for (unsigned m = 0; m < 256; ++m) {
        palette.line[m] = {static_cast<uint8_t>(m), 0, 0, 255};
        palette.fill[m] = {0, static_cast<uint8_t>(m), 0, 255};
    }
    const SpectrumArea a = area_of(40, 80);
    const std::vector<uint8_t> spectrum{40, 40, 40, 40, 120, 120, 120, 120};  // 5 px a step
    std::vector<ScopeColour> image;
    render_spectrum_image(spectrum, a, palette, image);
    EXPECT_LE(pixel(image, a, 2, 79).g, 1) << "faded to nothing at the bottom";
    EXPECT_GT(pixel(image, a, 2, 70).g, 0);
    // Left: the fill of 40, the line of 40 at y = 60.5. Right: 120 at y = 20.5.
    EXPECT_EQ(pixel(image, a, 7, 60), (ScopeColour{40, 0, 0, 255}));
    EXPECT_EQ(pixel(image, a, 32, 20), (ScopeColour{120, 0, 0, 255}));
    EXPECT_NEAR(pixel(image, a, 7, 61 + 4).g, 40 * (80 - 65.5) / (80 - 60.0), 1.5);
}

}  // namespace
}  // namespace velmora
