// DTR and RTS after a port opens. Pseudo-terminals have no modem lines, so
// this executable stands in for a serial driver: it takes the process's
// ioctl() (the serial code calls it directly) and keeps a modem-line register
// for each pseudo-terminal, raised at open as Linux raises both lines on a
// real port. Every other request goes to the kernel unchanged.
//
// With a real adapter at hand, VELMORA_TEST_SERIAL_PORT=/dev/ttyUSB0 also
// checks the lines on the hardware.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace {

struct ModemLines {
    std::mutex mutex;
    std::map<int, int> lines;      // fd -> TIOCM_* bits
    std::vector<unsigned long> log;  // modem-line requests, in order
    bool on = false;               // stand in for the driver only inside a test
};

ModemLines& modem() {
    static ModemLines m;
    return m;
}

long kernel_ioctl(int fd, unsigned long request, void* arg) { return ::syscall(SYS_ioctl, fd, request, arg); }

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const bool modem_request = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (modem_request && modem().on) {
        // Only where the kernel has no modem lines: a pty.
        const long real = kernel_ioctl(fd, request, arg);
        if (real == 0 || errno != ENOTTY) return static_cast<int>(real);
        std::lock_guard lock(modem().mutex);
        auto [it, fresh] = modem().lines.try_emplace(fd, TIOCM_DTR | TIOCM_RTS);
        int& lines = it->second;
        int* bits = static_cast<int*>(arg);
        modem().log.push_back(request);
        switch (request) {
            case TIOCMGET: *bits = lines; break;
            case TIOCMSET: lines = *bits; break;
            case TIOCMBIS: lines |= *bits; break;
            case TIOCMBIC: lines &= ~*bits; break;
        }
        return 0;
    }
    return static_cast<int>(kernel_ioctl(fd, request, arg));
}

namespace velmora {
namespace {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        path_ = ::ptsname(master_);
    }
    ~PtyPair() { ::close(master_); }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

TEST(ModemLines, DtrAndRtsAreLowAfterOpenAndStayLow) {
    PtyPair pty;
    {
        std::lock_guard lock(modem().mutex);
        modem().on = true;
        modem().lines.clear();
        modem().log.clear();
    }
    auto port = platform::open_serial_port(pty.path(), 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    // Reading and writing never touches them again.
    const uint8_t ping[] = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    ASSERT_TRUE(port.value()->write_all(ping).is_ok());
    ASSERT_TRUE(port.value()->flush().is_ok());

    std::lock_guard lock(modem().mutex);
    modem().on = false;
    ASSERT_EQ(modem().lines.size(), 1u) << "one port, one register";
    const int lines = modem().lines.begin()->second;
    EXPECT_EQ(lines & TIOCM_DTR, 0);
    EXPECT_EQ(lines & TIOCM_RTS, 0);
    // Never raised, not even for a moment.
    for (unsigned long r : modem().log) {
        EXPECT_NE(r, static_cast<unsigned long>(TIOCMBIS));
        EXPECT_NE(r, static_cast<unsigned long>(TIOCMSET));
    }
}

TEST(ModemLines, APortWithoutModemLinesStillOpens) {
    PtyPair pty;  // the kernel's own answer: a pty has no lines to lower
    auto port = platform::open_serial_port(pty.path(), 115200);
    EXPECT_TRUE(port.is_ok()) << port.error();
}

TEST(ModemLines, OnARealPort) {
    const char* path = std::getenv("VELMORA_TEST_SERIAL_PORT");
    if (!path || !*path) GTEST_SKIP() << "VELMORA_TEST_SERIAL_PORT names no serial adapter";
    auto port = platform::open_serial_port(path, 115200);
    ASSERT_TRUE(port.is_ok()) << port.error();
    // A second descriptor reads the lines; only a process with CAP_SYS_ADMIN
    // gets past the exclusive open, the others skip.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "the port cannot be opened twice here: " << std::strerror(errno);
    int lines = 0;
    ASSERT_EQ(kernel_ioctl(fd, TIOCMGET, &lines), 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_EQ(lines & TIOCM_DTR, 0);
    EXPECT_EQ(lines & TIOCM_RTS, 0);
}

}  // namespace
}  // namespace velmora
