// Thread names as the system's tools show them.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/platform.hpp"
#include "support/thread_name.hpp"

namespace velmora {
namespace {

// The name shown for a thread that names itself `name`.
std::string shown_name(std::string_view name) {
    std::string shown;
    std::thread([&] {
        platform::name_current_thread(name);
        shown = testing::current_thread_name_shown();
    }).join();
    return shown;
}

#ifdef _WIN32
// Windows keeps the whole name, in UTF-16: nothing is cut, accents survive.
TEST(ThreadName, NamesAreShownWholeWithTheirAccents) {
    EXPECT_EQ(shown_name("link"), "link");
    EXPECT_EQ(shown_name("a-much-longer-thread-name"), "a-much-longer-thread-name");
    EXPECT_EQ(shown_name("balise télégraphie"), "balise télégraphie");
    EXPECT_EQ(shown_name(""), "");
}
#else
// Linux keeps 15 bytes; a longer name is cut rather than refused (the call
// fails on it), and an empty one is allowed.
TEST(ThreadName, ShortNamesAsGivenLongOnesCutToFifteenBytes) {
    EXPECT_EQ(shown_name("link"), "link");
    EXPECT_EQ(shown_name("exactly15-bytes"), "exactly15-bytes");
    EXPECT_EQ(shown_name("a-much-longer-thread-name"), "a-much-longer-t");
    EXPECT_EQ(shown_name(""), "");
}
#endif

}  // namespace
}  // namespace velmora
