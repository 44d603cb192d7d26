// The station clock: UTC and Central European time and date, the summer
// time decided by the program from UTC (util/civil_time.hpp), redrawn when
// its second changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "gui/app/app_state.hpp"

namespace velmora {

// How long until the window must show the next second: from `now` to the
// next whole second of the system clock, rounded up, plus 1 ms so that the
// frame never comes a hair early and shows the old second again. Redrawing
// on a fixed period would build frames that show the same texts.
std::chrono::milliseconds clock_redraw_delay(std::chrono::system_clock::time_point now);

// Brings `texts` to the Unix second `seconds`: formats the four texts and
// the summer-time flag when they show another second (or none yet), and
// leaves them alone otherwise. True when it formatted.
bool update_clock_texts(ClockTexts& texts, uint64_t seconds);

// "CEST (UTC+2) :" in summer time, "CET (UTC+1) :" otherwise.
std::string_view central_european_label(bool summer_time);

// The window content at the system clock's time.
void clock_window(AppState& app);

// The same at `now`: updates app.clock, draws, asks for the next redraw.
void clock_window_at(AppState& app, std::chrono::system_clock::time_point now);

}  // namespace velmora
