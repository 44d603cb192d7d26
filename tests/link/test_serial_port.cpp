// The Linux serial port on pseudo-terminals: raw bytes both ways, a read
// timeout that can be told from a failure, a pulled cable, open failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "link/pty_radio.hpp"
#include "platform/platform.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::SerialErrorKind;
using testing::hex;
using testing::Pty;

std::vector<uint8_t> read_some(platform::SerialPort& port, size_t want) {
    std::vector<uint8_t> got;
    uint8_t buf[256];
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        platform::SerialError error;
        auto n = port.read(buf, 50ms, &error);
        if (n.is_ok()) got.insert(got.end(), buf, buf + n.value());
        else if (error.kind != SerialErrorKind::Timeout) break;
    }
    return got;
}

TEST(SerialPort, EveryByteValuePassesUntouchedBothWays) {
    Pty pty;
    auto port = platform::open_serial_port(pty.path(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    // Line ends, XON/XOFF, interrupt and erase characters, NUL: raw mode must
    // neither translate nor swallow any of them.
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);

    ASSERT_EQ(::write(pty.master(), all.data(), all.size()), 256);
    EXPECT_EQ(read_some(*port.value(), all.size()), all);

    ASSERT_TRUE(port.value()->write_all(all).is_ok());
    ASSERT_TRUE(port.value()->flush().is_ok());
    std::vector<uint8_t> back(256);
    size_t got = 0;
    while (got < back.size()) {
        const ssize_t n = ::read(pty.master(), back.data() + got, back.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    EXPECT_EQ(back, all);
}

TEST(SerialPort, QuietLineIsATimeoutNotAnError) {
    Pty pty;
    auto port = platform::open_serial_port(pty.path(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    uint8_t buf[16];
    platform::SerialError error;
    const auto start = std::chrono::steady_clock::now();
    auto n = port.value()->read(buf, 30ms, &error);
    EXPECT_FALSE(n.is_ok());
    EXPECT_EQ(error.kind, SerialErrorKind::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(SerialPort, PulledCableIsAnErrorWithTheSystemText) {
    Pty pty;
    auto port = platform::open_serial_port(pty.path(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    pty.pull_cable();
    uint8_t buf[16];
    platform::SerialError error;
    auto n = port.value()->read(buf, 100ms, &error);
    EXPECT_FALSE(n.is_ok());
    EXPECT_EQ(error.kind, SerialErrorKind::Disconnected);
    EXPECT_FALSE(n.error().empty());
    EXPECT_EQ(error.text, n.error());
}

TEST(SerialPort, OpensThroughSymlinksLikeByIdNames) {
    Pty pty;
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-serial-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto link = dir / "usb-Icom_IC-7300_02012345-if00-port0";
    std::filesystem::create_symlink(pty.path(), link);
    auto port = platform::open_serial_port(link.string(), 19200);
    EXPECT_TRUE(port.is_ok()) << port.error();
    std::filesystem::remove_all(dir);
}

TEST(SerialPort, OpenFailuresCarryTheSystemText) {
    auto missing = platform::open_serial_port("/dev/ttyUSB-velmora-missing", 115200);
    ASSERT_FALSE(missing.is_ok());
    EXPECT_EQ(missing.error(), "No such file or directory");

    auto not_a_tty = platform::open_serial_port("/dev/null", 115200);
    ASSERT_FALSE(not_a_tty.is_ok());
    EXPECT_EQ(not_a_tty.error(), "Inappropriate ioctl for device");

    Pty pty;
    auto odd_rate = platform::open_serial_port(pty.path(), 12345);
    ASSERT_FALSE(odd_rate.is_ok());
    EXPECT_EQ(odd_rate.error(), "Unsupported baud rate 12345");
}

TEST(SerialPort, ListingDoesNotNeedAnyPort) {
    // Whatever the machine has; only the call itself is checked.
    for (const auto& name : platform::list_serial_ports()) EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace velmora
