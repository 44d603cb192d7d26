// The broadcast schedule as the interface uses it: the look-ups that follow
// the operating frequency, the download started from the bands panel, and
// the web search for a station's name.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "gui/app/app_state.hpp"

namespace velmora {

// How often the frame cycle looks at a running download (its spinner turns
// at that pace too).
inline constexpr std::chrono::milliseconds kDownloadPollInterval{100};

// Keeps the station lists of `app` in step with the selected VFO's
// frequency: the schedule search for the search text, and the entries
// within 2 kHz. Called by every operator-side tuning operation once the
// frequency has changed, by the frame cycle when a reading of the radio
// moved it, at start-up and when the operator starts a search.
void refresh_station_lookups(AppState& app);

// Starts downloading the schedule of the season in force from the
// configured site on a thread of its own; nothing when one is running.
void start_eibi_download(AppState& app);

// Asks a running download to stop: the transfer or the import ends within
// about a second, the table unchanged, and the thread sends its last text.
void cancel_eibi_download(AppState& app);

// Once per frame: takes the texts the download has sent and, once its
// channel is closed, ends it (the download button comes back) and refreshes
// the station lists, so that a new table shows at once. While it runs, asks
// for the next frame.
void poll_eibi_download(AppState& app);

bool eibi_download_running(const AppState& app);

// Opens the web search for "<name> <kHz> kHz" on the configured engine.
void web_search(AppState& app, std::string_view name, uint64_t frequency);

}  // namespace velmora
