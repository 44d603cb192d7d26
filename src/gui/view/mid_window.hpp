// The reception and metering window: the receive-chain switches, the meters
// (S-meter while receiving; Po, SWR, ALC and compression while transmitting)
// and the toggle of the gains window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/app/app_state.hpp"

namespace velmora {

inline constexpr int kMeterSegments = 24;

// Raw value (0-255) at which each meter's bar is full.
inline constexpr int kSMeterFullScale = 241;
inline constexpr int kPoFullScale = 213;
inline constexpr int kSwrFullScale = 120;
inline constexpr int kAlcFullScale = 120;
inline constexpr int kCompFullScale = 210;

// Value texts of the meters, from the raw readings.
std::string s_meter_text(uint8_t raw);     // "S0" ... "S9", "S9 +{}dB"
std::string po_text(uint8_t raw);          // "{}W", at most 100
std::string swr_text(uint8_t raw);         // "1.0" ... "3.0", ">3.0"
std::string alc_text(uint8_t raw);         // "{}%", at most 100
std::string comp_text(uint8_t raw);        // "{}dB", at most 25

// The S-meter's value colour: green through yellow to red as the signal rises.
ImU32 s_meter_color(uint8_t raw);

// Number of lit segments (0-24) for a raw value on a meter of `full_scale`.
int lit_segments(uint8_t raw, int full_scale);

// Colour of segment `index` (0-23), lit or not: green, yellow, then red zone.
ImU32 segment_color(int index, bool lit);

// One meter as shown: label, value text and colour, raw reading and scale.
struct MeterView {
    std::string label;
    std::string value;
    ImU32 value_color = 0;
    uint8_t raw = 0;
    int full_scale = 1;
};

// The meters shown in this frame: the S-meter alone while receiving; Po,
// SWR, ALC and compression, in that order, while transmitting.
std::vector<MeterView> visible_meters(const AppState& app);

// The window content; runs inside the window's own frame.
void mid_window(AppState& app);

}  // namespace velmora
