// waterfall_history.bin: the waterfall rows kept between runs. No header, no
// count: row 0 (the newest sweep) first, each row its raw amplitude bytes,
// so the file is rows x width bytes. The width is not in the file; it is the
// setting scope_waterfall_width, saved alongside.
#pragma once

#include <filesystem>

#include "scope/waterfall.hpp"
#include "util/result.hpp"

namespace velmora {

inline constexpr const char* kWaterfallHistoryFile = "waterfall_history.bin";

// Writes every row, newest first. The bytes go to a temporary file beside
// `path` that replaces it only once complete, so a failed or interrupted save
// leaves the previous history whole. Returns the OS's error text when the
// file cannot be created or written.
Status save_waterfall_history(const WaterfallHistory& rows, const std::filesystem::path& path);

// Reads `path` cut into rows of `state.waterfall_width` bytes (a shorter last
// piece is dropped), appends them to the history and repaints the image.
// A missing or unreadable file leaves the state untouched and returns the
// reason, which start-up does not report.
Status load_waterfall_history(WaterfallState& state, const std::filesystem::path& path);

}  // namespace velmora
