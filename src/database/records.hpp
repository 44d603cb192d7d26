// Rows of the memories and eibi tables as the program holds them.
#pragma once

#include <cstdint>
#include <string>

#include "base/radio_types.hpp"

namespace velmora {

struct MemoryRecord {
    int32_t id = 0;
    std::string category;
    std::string name;
    uint64_t frequency = 0;
    Mode mode = Mode::Am;
    bool is_data = false;
    uint8_t filter = 1;
    uint8_t preamp = 0;

    friend bool operator==(const MemoryRecord&, const MemoryRecord&) = default;
};

struct EibiEntry {
    uint64_t frequency = 0;
    std::string station;
    std::string time;
    std::string language;
    std::string target;

    friend bool operator==(const EibiEntry&, const EibiEntry&) = default;
};

}  // namespace velmora
