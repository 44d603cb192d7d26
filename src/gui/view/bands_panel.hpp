// The bands panel: one-click tuning from the band table, the memories and
// the broadcast schedule, and the box of stations expected at the current
// frequency (nearby memories, schedule entries on or off the air).
//
// The panel reads the lists as they stand; the look-ups are refreshed by the
// tuning operations (stations.hpp says when).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/radio_types.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

enum class BandGroup : uint8_t { Hf, VhfUhf, CbPirate };

// One band button: its label, where a click tunes, and the range (both ends
// included) that lights it and the star of the bands tab.
struct Band {
    const char* label;
    uint64_t tune_hz;
    Mode mode;
    uint64_t low_hz;
    uint64_t high_hz;
    BandGroup group;
    uint8_t row;  // 1-5, the button rows of the tab
};

// In the tab's order.
extern const std::array<Band, 18> kBands;

constexpr bool band_contains(const Band& band, uint64_t hz) { return band.low_hz <= hz && hz <= band.high_hz; }

// Whether `hz` lies in a band the bands tab stars for `model`: every HF and
// CB band, and the VHF/UHF bands only on the models that reach them.
bool bands_star(RadioModel model, uint64_t hz);

// The bands tab's caption: the translation, a space, then "★" or nothing.
std::string bands_tab_caption(const AppState& app);

// The tab contents and the station box, each laid out at the cursor (the
// panel puts the tabs in a scroll area of their own).
void bands_tab(AppState& app);
void memories_tab(AppState& app);
void eibi_tab(AppState& app);
// The box reads the UTC time `now` for its header and the on-air marks, and
// asks for a frame just after the minute changes: both hold while nothing
// else redraws the window (no radio, the clock window closed).
void station_box(AppState& app, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The window content; runs inside the window's own frame.
void bands_panel(AppState& app);

}  // namespace velmora
