// What the tests need to know about the process they run in.
#pragma once

#include <cstdlib>
#include <string>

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

// Whether a folder opens like a file (std::fopen, "rb") and only fails at
// the first read: Linux's way. Windows refuses to open it.
inline bool folders_open_as_files() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

// Sets (or, with an empty value, removes) one of this process's
// environment variables.
inline void set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value.c_str());
#else
    if (value.empty()) ::unsetenv(name.c_str());
    else ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace velmora::testing
