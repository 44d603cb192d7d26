// What the tests need to know about the process they run in.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

namespace velmora::testing {

// Whether taking permissions away from a file (std::filesystem::permissions)
// really refuses this process: root reads and writes whatever the mode bits
// say, and on Windows they only set the read-only attribute, which refuses
// writes but never reads. The tests of refused files skip those checks
// where this is false.
inline bool file_modes_are_enforced() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() != 0;
#endif
}

}  // namespace velmora::testing
