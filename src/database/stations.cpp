/*
 * Answers the bands panel's questions about one operating frequency: the two schedule look-ups in
 * the database, the memories close to it, on-air marks for schedule entries, and a web search
 * address for a station name. The functions keep no state of their own; each builds and returns a
 * fresh value from its arguments.
 */
#include "database/stations.hpp"

#include "database/eibi.hpp"
#include "util/text.hpp"

namespace velmora {

StationLookups lookup_stations(const std::filesystem::path& database, std::string_view search_text,
                               uint64_t frequency) {
    return {search_eibi(database, search_text, frequency), eibi_near(database, frequency)};
}

std::vector<MemoryRecord> nearby_memories(std::span<const MemoryRecord> memories, uint64_t frequency) {
    std::vector<MemoryRecord> out;
    for (const MemoryRecord& m : memories) {
        // The absolute difference is taken on unsigned values without wrapping: a memory at
        // 7,101,500 Hz against 7,100,000 Hz gives 1,500 and is kept, while 7,102,001 Hz gives
        // 2,001 and is not.
        const uint64_t distance = m.frequency > frequency ? m.frequency - frequency : frequency - m.frequency;
        if (distance <= kNearbyMemoryHz) out.push_back(m);
    }
    return out;
}

std::vector<OnAirStation> mark_on_air(std::span<const EibiEntry> stations, std::chrono::system_clock::time_point now) {
    std::vector<OnAirStation> out;
    out.reserve(stations.size());
    for (const EibiEntry& e : stations) out.push_back({e, is_on_air(e.time, now)});
    return out;
}

std::string web_search_query(std::string_view name, uint64_t frequency) {
    // The integer division truncates, so 7,155,900 Hz gives "<name> 7155 kHz".
    return std::string(name) + " " + std::to_string(frequency / 1000) + " kHz";
}

std::string web_search_url(std::string_view host, std::string_view name, uint64_t frequency) {
    return "https://" + std::string(host) + "/search?q=" + url_encode(web_search_query(name, frequency));
}

}  // namespace velmora
