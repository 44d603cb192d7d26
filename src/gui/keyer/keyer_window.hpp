// The beacon keyer's window: the list of the twenty slots on the left; on
// the right the selected slot's editor, the output device and its routing,
// the start/stop key, the phase with its countdown and the error line.
#pragma once

#include <string>

#include <imgui.h>

#include "gui/app/app_state.hpp"

namespace velmora {

// Widget identifiers the tests reach the controls by.
inline constexpr const char* kKeyerSlotsColumn = "##keyer_slots";
inline constexpr const char* kKeyerConfigColumn = "##keyer_config";
inline constexpr const char* kKeyerSlotList = "##slot_list";
inline constexpr const char* kKeyerLoopButton = "###keyer_loop";
inline constexpr const char* kKeyerDeviceCombo = "##keyer_device";
inline constexpr const char* kKeyerRescanButton = "🔄##keyer_rescan";

inline constexpr const char* kKeyerSlotLine = "##slot";  // each line's selectable, under its index

// A slot's line in the list, in the current font: the number 1..20 and its
// dot, right-aligned on the widest number's width (a space is narrower than
// a digit, so padding with one would not align 1 with 10), then a space and
// the label. Offsets from the line's left edge.
struct KeyerSlotLine {
    std::string number;  // "7."
    float number_x = 0;
    float label_x = 0;
};
KeyerSlotLine keyer_slot_line(size_t index);

// The phase line as shown: its text and colour in the theme.
struct KeyerPhaseLine {
    std::string text;
    ImU32 color = 0;
};
KeyerPhaseLine keyer_phase_line(const AppState& app, KeyerClock::time_point now);

// Green when the routing found the radio's codec ("Icom" or "CODEC" in it),
// orange otherwise.
ImU32 keyer_routing_color(const std::string& status, Theme theme);

// The colour of slot `index`'s line; the selected line's colour as it reads
// on the selection fill.
ImU32 keyer_slot_color(const AppState& app, size_t index);

// The window content.
void keyer_window(AppState& app);

}  // namespace velmora
