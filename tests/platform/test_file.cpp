// Regular files opened for the decoding libraries: what refuses to open and
// how, and the descriptor handed to a library that closes it.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "platform/file.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

TEST(RegularFile, MissingAndFolderAreToldApart) {
    testing::TempDir dir;
    auto missing = platform::open_regular_file(dir / "absent.wav");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_EQ(missing.error().text, "No such file or directory");
    // A missing folder on the way is "not found" too: another spelling of
    // the path may still find the file.
    EXPECT_TRUE(platform::open_regular_file(dir / "no-folder" / "a.wav").error().not_found);

    auto folder = platform::open_regular_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().not_found);
    EXPECT_EQ(folder.error().text, "Is a directory");
}

TEST(RegularFile, ReadAtKeepsThePositionAndADuplicateOutlivesItsCloser) {
    testing::TempDir dir;
    std::ofstream(dir / "data.bin", std::ios::binary) << "RIFF0123456789";
    auto file = platform::open_regular_file(dir / "data.bin");
    ASSERT_TRUE(file) << file.error().text;

    std::array<unsigned char, 4> head{};
    auto got = file->read_at(head, 0);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got.value(), 4u);
    EXPECT_EQ(std::string(head.begin(), head.end()), "RIFF");
    std::array<unsigned char, 8> tail{};
    got = file->read_at(tail, 10);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got.value())), "6789");
    got = file->read_at(tail, 100);
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value(), 0u);

    // What a library is given it may close; the file stays readable.
    auto duplicate = file->duplicate();
    ASSERT_TRUE(duplicate) << duplicate.error();
    EXPECT_NE(duplicate.value(), file->descriptor());
    { platform::ReadOnlyFile taken(duplicate.value()); }
    EXPECT_TRUE(file->rewind());
    got = file->read_at(head, 4);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(head.begin(), head.end()), "0123");
}

}  // namespace
}  // namespace velmora
