// A private directory for one benchmark run, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora {

// Creates its directory in the constructor and removes it, with everything inside, when the object
// is destroyed.
class BenchDir {
public:
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        // mkdtemp fills in the X's and creates the directory. On failure path_ stays empty, so
        // operator/ and db() give bare relative names and the destructor removes nothing.
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~BenchDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    std::filesystem::path operator/(const char* name) const { return path_ / name; }
    std::filesystem::path db() const { return path_ / "memories.db"; }

private:
    std::filesystem::path path_;
};

}  // namespace velmora
