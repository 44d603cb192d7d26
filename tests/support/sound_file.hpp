// libsndfile over a path of any spelling: Windows takes the wide name (the
// ANSI code page cannot spell every temporary folder), other systems the
// bytes as they are.
#pragma once

#include <sndfile.h>

#include <filesystem>

namespace velmora::testing {

inline SNDFILE* open_sound_file(const std::filesystem::path& path, int mode, SF_INFO* info) {
#ifdef _WIN32
    return sf_wchar_open(path.c_str(), mode, info);
#else
    return sf_open(path.c_str(), mode, info);
#endif
}

}  // namespace velmora::testing
