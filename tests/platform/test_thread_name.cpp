// Thread names as the system's tools show them.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.hpp"

namespace velmora {
namespace {

// The name /proc shows for the thread that names itself `name`.
std::string shown_name(std::string_view name) {
    std::string shown;
    std::thread([&] {
        platform::name_current_thread(name);
        std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/comm");
        std::getline(in, shown);
    }).join();
    return shown;
}

// Linux keeps 15 bytes; a longer name is cut rather than refused (the call
// fails on it), and an empty one is allowed.
TEST(ThreadName, ShortNamesAsGivenLongOnesCutToFifteenBytes) {
    EXPECT_EQ(shown_name("link"), "link");
    EXPECT_EQ(shown_name("exactly15-bytes"), "exactly15-bytes");
    EXPECT_EQ(shown_name("a-much-longer-thread-name"), "a-much-longer-t");
    EXPECT_EQ(shown_name(""), "");
}

}  // namespace
}  // namespace velmora
