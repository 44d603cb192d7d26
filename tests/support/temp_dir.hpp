// A private directory per test case, removed with everything in it (even
// when a test made it read-only). Tests that need data files give this
// directory to the code under test (AppState::data_dir, explicit paths);
// none changes the process's working directory.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::testing {

class TempDir {
public:
    // A fresh name, created here: create_directory says whether it was new,
    // so two tests (or two runs) never share one.
    TempDir() {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 pick(seed());
        std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = "velmora-db-";
            for (int i = 0; i < 8; ++i) name += kLetters[letter(pick)];
            std::error_code ec;
            if (std::filesystem::create_directory(base / name, ec)) {
                path_ = base / name;
                return;
            }
            if (ec) throw std::runtime_error("cannot create a directory in " + base.string() + ": " + ec.message());
        }
        throw std::runtime_error("no free temporary directory name in " + base.string());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Names of everything in the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::testing
