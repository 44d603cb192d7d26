// What the bands panel shows about the operating frequency: the schedule
// look-ups that follow `current_frequency`, the memories close to it, and the
// web search for a station's name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/records.hpp"

namespace velmora {

// The two schedule lists the interface keeps in step with the frequency.
struct StationLookups {
    std::vector<EibiEntry> eibi_results;       // search_eibi(search text, frequency)
    std::vector<EibiEntry> probable_stations;  // eibi_near(frequency)
};

// Both look-ups for `frequency` (each opens its own connection; a failed one
// gives an empty list).
StationLookups lookup_stations(const std::filesystem::path& database, std::string_view search_text,
                               uint64_t frequency);

// How close a memory must be to be listed among the probable stations.
inline constexpr uint64_t kNearbyMemoryHz = 2000;

// The memories within 2 kHz of `frequency` (both ends included), in list order.
std::vector<MemoryRecord> nearby_memories(std::span<const MemoryRecord> memories, uint64_t frequency);

struct OnAirStation {
    EibiEntry entry;
    bool on_air = false;
};

// The probable stations marked on or off the air at `now` (UTC).
std::vector<OnAirStation> mark_on_air(std::span<const EibiEntry> stations, std::chrono::system_clock::time_point now);

// The search engine's host (a setting); searches go to https://<host>/search?q=.
inline constexpr std::string_view kDefaultWebSearchHost = "www.google.com";

// "<name> <kHz> kHz", the kHz an integer division of `frequency` by 1000.
std::string web_search_query(std::string_view name, uint64_t frequency);
// The address that searches the web for that query on `host`.
std::string web_search_url(std::string_view host, std::string_view name, uint64_t frequency);

}  // namespace velmora
