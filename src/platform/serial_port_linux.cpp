// Serial ports on Linux through termios. Any character device with termios
// works: USB adapters (/dev/ttyUSB0, /dev/ttyACM0), their /dev/serial/by-id
// symlinks, and pseudo-terminals, which the tests and virtual CAT set-ups use.
//
// Supported: raw 8N1, no flow control, the usual baud rates, reads with a
// timeout, bounded blocking writes, drain. DTR and RTS are held low. Not
// supported: other modem lines, break, odd rates.
//
// A port is held exclusively while open: TIOCEXCL makes any later open() of
// the device fail with EBUSY (the kernel lets CAP_SYS_ADMIN through), and an
// advisory flock() covers programs that take one, root included. Two
// programs reading one CI-V port would each see half of the radio's replies.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <libserialport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

// A radio never holds a write back for long (there is no flow control); a
// write still blocked after this long means the other side stopped reading
// (a pty nobody drains) and is reported rather than waited on for ever.
constexpr std::chrono::milliseconds kWriteTimeout{1000};

bool speed_for(uint32_t baud, speed_t* out) {
    switch (baud) {
        case 1200: *out = B1200; return true;
        case 2400: *out = B2400; return true;
        case 4800: *out = B4800; return true;
        case 9600: *out = B9600; return true;
        case 19200: *out = B19200; return true;
        case 38400: *out = B38400; return true;
        case 57600: *out = B57600; return true;
        case 115200: *out = B115200; return true;
        case 230400: *out = B230400; return true;
        case 460800: *out = B460800; return true;
        case 500000: *out = B500000; return true;
        case 576000: *out = B576000; return true;
        case 921600: *out = B921600; return true;
        case 1000000: *out = B1000000; return true;
        case 2000000: *out = B2000000; return true;
        default: return false;
    }
}

SerialErrorKind kind_of(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return SerialErrorKind::NotFound;
        case EACCES:
        case EPERM: return SerialErrorKind::PermissionDenied;
        // What a pulled USB adapter or a pty whose other end closed gives.
        case EIO:
        case EPIPE:
        case ENOTCONN: return SerialErrorKind::Disconnected;
        default: return SerialErrorKind::Io;
    }
}

// Rounded up, so that a wait never ends before its deadline.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Linux raises DTR and RTS when a port opens, and again when its speed
// leaves B0. A radio whose USB SEND or USB keying menu item is set to DTR or
// RTS would transmit for as long as the port stays open. Ports without modem
// lines (pseudo-terminals) refuse the request, which is fine.
Status lower_dtr_and_rts(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &lines) == 0 || errno == ENOTTY || errno == EINVAL) return Status::ok();
    return Status::fail(std::strerror(errno));
}

// The port for this process alone. A busy lock reads like a busy device:
// the operator learns that another program holds the port.
Status take_port(int fd, bool* exclusive) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Status::fail(std::strerror(EBUSY));
        // Some file systems know no locks; TIOCEXCL still guards the device.
        if (errno != ENOLCK && errno != EINVAL) return Status::fail(std::strerror(errno));
    }
    if (::ioctl(fd, TIOCEXCL) == 0) *exclusive = true;
    else if (errno != ENOTTY) return Status::fail(std::strerror(errno));
    return Status::ok();
}

class PosixSerialPort final : public SerialPort {
public:
    explicit PosixSerialPort(int fd) : fd_(fd) {}
    ~PosixSerialPort() override {
        // The exclusive flag belongs to the device, not to this descriptor:
        // while anything else keeps the device open it would outlive us and
        // refuse our own next connection.
        if (exclusive) (void)::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool exclusive = false;  // TIOCEXCL set by us

    SerialRead read(std::span<uint8_t> buf, std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd pfd{fd_, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, remaining_ms(deadline));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return fail(kind_of(errno), std::strerror(errno));
            }
            if (ready == 0) return fail(SerialErrorKind::Timeout, "Operation timed out");
            if (pfd.revents & POLLNVAL) return fail(SerialErrorKind::Io, std::strerror(EBADF));
            // POLLHUP and POLLERR fall through to read(), which returns the
            // bytes still queued first and then the error itself.
            const ssize_t n = ::read(fd_, buf.data(), buf.size());
            if (n > 0) return static_cast<size_t>(n);
            if (n == 0) {
                if (buf.empty()) return size_t{0};
                // A terminal reports end of file only after a hang-up.
                return fail(SerialErrorKind::Disconnected, "Device disconnected");
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (remaining_ms(deadline) == 0) return fail(SerialErrorKind::Timeout, "Operation timed out");
                continue;
            }
            return fail(kind_of(errno), std::strerror(errno));
        }
    }

    // ppoll rather than poll: the link's deadlines (poll timers, command
    // spacing) are kept to the microsecond, not rounded up to milliseconds.
    SerialRead read_or_wake(std::span<uint8_t> buf, std::chrono::microseconds timeout, const WakeFd* wake) override {
        const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::microseconds{0});
        const bool with_wake = wake != nullptr && wake->valid();
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {with_wake ? wake->native() : -1, POLLIN, 0}};
            const auto left = std::max(std::chrono::nanoseconds{0}, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                        deadline - std::chrono::steady_clock::now()));
            const timespec ts{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
            const int ready = ::ppoll(fds, with_wake ? 2 : 1, &ts, nullptr);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return fail(kind_of(errno), std::strerror(errno));
            }
            bool woken = false;
            if (with_wake && (fds[1].revents & POLLIN)) woken = wake->clear();
            if (fds[0].revents & POLLNVAL) return fail(SerialErrorKind::Io, std::strerror(EBADF));
            if (fds[0].revents != 0) {
                // As in read(): POLLHUP and POLLERR let read() give the bytes
                // still queued first, then the error itself.
                const ssize_t n = ::read(fd_, buf.data(), buf.size());
                if (n > 0) return static_cast<size_t>(n);
                if (n == 0) {
                    if (buf.empty()) return size_t{0};
                    return fail(SerialErrorKind::Disconnected, "Device disconnected");
                }
                if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                    return fail(kind_of(errno), std::strerror(errno));
            }
            if (ready == 0 || woken || left.count() == 0) return size_t{0};
        }
    }

    Status write_all(std::span<const uint8_t> bytes) override {
        const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes = bytes.subspan(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Status::fail(std::strerror(errno));
            pollfd pfd{fd_, POLLOUT, 0};
            const int ready = ::poll(&pfd, 1, remaining_ms(deadline));
            if (ready == 0) return Status::fail("Operation timed out");
            if (ready < 0 && errno != EINTR) return Status::fail(std::strerror(errno));
            if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(pfd.revents & POLLOUT))
                return Status::fail(std::strerror(EIO));
        }
        return Status::ok();
    }

    Status flush() override {
        while (::tcdrain(fd_) != 0) {
            if (errno != EINTR) return Status::fail(std::strerror(errno));
        }
        return Status::ok();
    }

    Status discard_input() override {
        if (::tcflush(fd_, TCIFLUSH) != 0) return Status::fail(std::strerror(errno));
        return Status::ok();
    }

private:
    static SerialRead fail(SerialErrorKind kind, std::string text) {
        return SerialRead::fail(SerialError{kind, std::move(text)});
    }

    int fd_;
};

}  // namespace

Result<std::unique_ptr<SerialPort>> open_serial_port(const std::string& path, uint32_t baud) {
    using R = Result<std::unique_ptr<SerialPort>>;
    speed_t speed{};
    if (!speed_for(baud, &speed)) return R::fail("Unsupported baud rate " + std::to_string(baud));

    // O_NOCTTY: the port must never become our controlling terminal.
    // O_NONBLOCK: open() returns at once even if the driver waits for carrier
    // (CLOCAL is set just below); it stays set, reads and writes wait in poll().
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return R::fail(std::strerror(errno));
    auto port = std::make_unique<PosixSerialPort>(fd);  // closes fd on every early return
    if (auto s = lower_dtr_and_rts(fd); !s.is_ok()) return R::fail(s.error());

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return R::fail(std::strerror(errno));  // not a terminal
    if (auto s = take_port(fd, &port->exclusive); !s.is_ok()) return R::fail(s.error());
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetspeed(&tio, speed) != 0) return R::fail(std::strerror(errno));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return R::fail(std::strerror(errno));
    // The new speed may have raised them again.
    if (auto s = lower_dtr_and_rts(fd); !s.is_ok()) return R::fail(s.error());
    return R(std::unique_ptr<SerialPort>(std::move(port)));
}

std::vector<std::string> list_serial_ports() {
    std::vector<std::string> names;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) return names;
    for (sp_port** p = ports; *p != nullptr; ++p) {
        if (const char* name = sp_get_port_name(*p)) names.emplace_back(name);
    }
    sp_free_port_list(ports);
    return names;
}

namespace {

// The device a path designates once every link is followed; the path itself
// when it cannot be resolved (a port node that vanished meanwhile).
std::string resolved(const std::filesystem::path& p) {
    std::error_code ec;
    const std::filesystem::path c = std::filesystem::canonical(p, ec);
    return ec ? p.lexically_normal().string() : c.string();
}

}  // namespace

std::vector<SerialPortChoice> serial_port_choices(const std::filesystem::path& by_id_dir,
                                                  const std::vector<std::string>& ports) {
    namespace fs = std::filesystem;
    std::vector<SerialPortChoice> stable;
    std::error_code ec;
    for (fs::directory_iterator it(by_id_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        if (!it->is_symlink(link_ec)) continue;
        // A link whose adapter was unplugged points to nothing: not a port.
        std::error_code target_ec;
        const fs::path target = fs::canonical(it->path(), target_ec);
        if (target_ec) continue;
        stable.push_back({it->path().string(), target.string()});
    }
    std::sort(stable.begin(), stable.end(),
              [](const SerialPortChoice& a, const SerialPortChoice& b) { return a.name < b.name; });

    std::vector<SerialPortChoice> choices = stable;
    for (const std::string& port : ports) {
        const std::string device = resolved(port);
        const bool named = std::any_of(stable.begin(), stable.end(), [&](const SerialPortChoice& s) {
            return s.device == device || s.name == port;
        });
        if (!named) choices.push_back({port, {}});
    }
    return choices;
}

std::vector<SerialPortChoice> list_serial_port_choices() {
    return serial_port_choices(kSerialByIdDir, list_serial_ports());
}

}  // namespace velmora::platform
