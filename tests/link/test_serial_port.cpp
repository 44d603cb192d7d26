// The Linux serial port on pseudo-terminals: raw bytes both ways, a read
// timeout that can be told from a failure, a pulled cable, open failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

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
        auto n = port.read(buf, 50ms);
        if (n.is_ok()) got.insert(got.end(), buf, buf + n.value());
        else if (n.error().kind != SerialErrorKind::Timeout) break;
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
    const auto start = std::chrono::steady_clock::now();
    auto n = port.value()->read(buf, 30ms);
    EXPECT_FALSE(n.is_ok());
    EXPECT_EQ(n.error().kind, SerialErrorKind::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// The link's one wait: whichever of bytes, a wake-up and the deadline
// comes first ends it.
TEST(SerialPort, ReadOrWakeEndsAtBytesWakeUpOrDeadline) {
    Pty pty;
    auto opened = platform::open_serial_port(pty.path(), 115200);
    ASSERT_TRUE(opened.is_ok()) << opened.error();
    auto& port = *opened.value();
    platform::WakeFd wake;
    ASSERT_TRUE(wake.valid());
    uint8_t buf[16];
    using Clock = std::chrono::steady_clock;
    const auto waited = [&](std::chrono::microseconds timeout, size_t* got = nullptr) {
        const auto start = Clock::now();
        auto n = port.read_or_wake(buf, timeout, &wake);
        EXPECT_TRUE(n.is_ok()) << n.error().text;
        if (got) *got = n.is_ok() ? n.value() : 0;
        return Clock::now() - start;
    };

    size_t got = 99;
    EXPECT_GE(waited(30ms, &got), 30ms) << "nothing: the deadline";
    EXPECT_EQ(got, 0u);

    wake.signal();
    wake.signal();
    EXPECT_LT(waited(5s, &got), 2s) << "signalled before the wait";
    EXPECT_EQ(got, 0u);
    EXPECT_GE(waited(20ms), 20ms) << "signals do not queue up: one wait took them all";

    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        wake.signal();
    });
    EXPECT_LT(waited(5s, &got), 2s) << "signalled during the wait";
    waker.join();

    const auto bytes = hex("FE FE E0 94 FB FD");
    std::thread radio([&] {
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
    EXPECT_LT(waited(5s, &got), 2s) << "bytes during the wait";
    radio.join();
    EXPECT_GT(got, 0u);

    pty.pull_cable();
    auto n = port.read_or_wake(buf, 5s, &wake);
    EXPECT_FALSE(n.is_ok());
    EXPECT_EQ(n.error().kind, SerialErrorKind::Disconnected);
}

TEST(SerialPort, PulledCableIsAnErrorWithTheSystemText) {
    Pty pty;
    auto port = platform::open_serial_port(pty.path(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    pty.pull_cable();
    uint8_t buf[16];
    auto n = port.value()->read(buf, 100ms);
    EXPECT_FALSE(n.is_ok());
    EXPECT_EQ(n.error().kind, SerialErrorKind::Disconnected);
    EXPECT_FALSE(n.error().text.empty());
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

// errno of a plain open() of `path` by a program without CAP_SYS_ADMIN (the
// capability that lets root past TIOCEXCL), or 0 when it opened. Capability
// sets belong to a thread: the attempt runs on a thread of its own.
int open_errno_without_admin_rights(const std::string& path) {
    int result = -1;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, caps) != 0) return;
        caps[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
        if (::syscall(SYS_capset, &header, caps) != 0) return;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        result = fd >= 0 ? 0 : errno;
        if (fd >= 0) ::close(fd);
    }).join();
    return result;
}

TEST(SerialPort, AnOpenPortIsHeldExclusively) {
    Pty pty;
    auto port = platform::open_serial_port(pty.path(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();

    // Another program opening the same device, as a terminal program or a
    // second CAT program would.
    EXPECT_EQ(open_errno_without_admin_rights(pty.path()), EBUSY);
    // One that takes an advisory lock first, as root would pass TIOCEXCL.
    const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0) {
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ::close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
    // Velmora itself, a second time (a second instance, or the radio's port
    // named as the virtual port by mistake).
    auto second = platform::open_serial_port(pty.path(), 115200);
    ASSERT_FALSE(second.is_ok());
    EXPECT_EQ(second.error(), "Device or resource busy");

    // Closed, the port is anyone's again.
    port.value().reset();
    EXPECT_EQ(open_errno_without_admin_rights(pty.path()), 0);
    auto again = platform::open_serial_port(pty.path(), 115200);
    EXPECT_TRUE(again.is_ok()) << again.error();
}

TEST(SerialPort, ListingDoesNotNeedAnyPort) {
    // Whatever the machine has; only the call itself is checked.
    for (const auto& name : platform::list_serial_ports()) EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace velmora
