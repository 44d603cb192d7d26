// The gains and levels window: eleven sliders over the radio's levels, from
// AF gain to the USB transmit modulation level.
#pragma once

#include <array>
#include <cstdint>

#include <imgui.h>

#include "comm/messages.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

struct LevelSlider {
    const char* label_key;          // translated
    uint8_t RadioState::*field;     // the level, 0-255
    CommandKind command;
    ImU32 color;                    // fill and value text
};

// Top to bottom. The two transmit-power sliders are red, the others blue.
extern const std::array<LevelSlider, 11> kLevelSliders;

// value / 255 as a rounded percentage.
int level_percent(uint8_t value);

// The level under the pointer at `pointer_x` on a track starting at `left`
// and `width` wide; positions past either end give 0 or 255.
uint8_t level_at(float pointer_x, float left, float width);

// The handle of a track starting at `left`, `width` wide: 8 points wide,
// centred on the value's x and its grip line on that centre, moved inwards
// at the ends so that it never stands more than 2 points past the track.
struct SliderHandle {
    float left;
    float right;
    float grip;
};
SliderHandle slider_handle(uint8_t value, float left, float width);

// The window content; runs inside the window's own frame.
void gains_window(AppState& app);

}  // namespace velmora
