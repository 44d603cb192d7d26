// Linux side of the network server's sockets: poll, and the platform's
// eventfd wake-up (WakeFd) as the SocketWake.
#include "platform/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace velmora::platform {

// Resetting the handle after closing makes a second call, or the destructor after an explicit
// close, do nothing.
void Socket::close() {
    if (handle_ != kNoSocket) ::close(handle_);
    handle_ = kNoSocket;
}

std::optional<Ipv4Address> parse_ipv4(std::string_view text) {
    const std::string terminated(text);
    in_addr a{};
    if (::inet_pton(AF_INET, terminated.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

Result<TcpListener> listen_tcp(Ipv4Address address, uint16_t port) {
    // The flags make the socket non-blocking and close-on-exec as it is created, with no separate
    // fcntl calls.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return Result<TcpListener>::fail(std::strerror(errno));
    // Linux refuses a port that closed connections still hold (TIME_WAIT)
    // without it; a port someone listens on stays refused with it.
    const int yes = 1;
    ::setsockopt(socket.native(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (::bind(socket.native(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(socket.native(), SOMAXCONN) != 0)
        return Result<TcpListener>::fail(std::strerror(errno));
    // When port 0 was asked, bind picked a free port; getsockname reads back the one actually
    // bound.
    socklen_t len = sizeof sa;
    ::getsockname(socket.native(), reinterpret_cast<sockaddr*>(&sa), &len);
    return TcpListener{std::move(socket), ntohs(sa.sin_port)};
}

namespace {

// One attempt on one resolved address, until `deadline`: the connect is
// started non-blocking and its end waited for in poll. The error number on
// failure (ETIMEDOUT when the time ran out).
int connect_one(const addrinfo& to, Socket& out, std::chrono::steady_clock::time_point deadline) {
    // The socket's family follows the resolved address, so an IPv6 entry such as "::1" gets an
    // IPv6 socket.
    Socket socket(::socket(to.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return errno;
    if (::connect(socket.native(), to.ai_addr, to.ai_addrlen) != 0) {
        // EINPROGRESS, and likewise an interrupted connect, means the connection goes on in the
        // background; any other error ends this attempt at once.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        for (;;) {
            // Rounding up keeps a remaining 0.4 ms as a 1 ms wait instead of a 0 ms poll that
            // returns at once.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return ETIMEDOUT;
            pollfd p{socket.native(), POLLOUT, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            // A zero result means poll timed out; the loop recomputes `left`, finds it at or below
            // zero and returns ETIMEDOUT.
            if (n > 0) break;
        }
        // Writability only says the connect finished; SO_ERROR tells how, for example
        // ECONNREFUSED.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(socket.native(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
        if (error != 0) return error;
    }
    // Only a finished connection reaches `out`; on every earlier return the local socket closes as
    // it leaves scope.
    out = std::move(socket);
    return 0;
}

}  // namespace

Result<Socket> connect_tcp(std::string_view host, uint16_t port, std::chrono::milliseconds timeout) {
    // The deadline is taken before the name lookup, so time spent resolving is taken from what the
    // attempts may use.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string name(host);
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0)
        return Result<Socket>::fail(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
    // If no attempt runs, the reported text is ETIMEDOUT's.
    int error = ETIMEDOUT;
    Socket socket;
    // All attempts share one deadline: once it has passed, an attempt whose connect does not
    // finish at once returns ETIMEDOUT without waiting.
    for (const addrinfo* a = found; a != nullptr && !socket; a = a->ai_next) error = connect_one(*a, socket, deadline);
    ::freeaddrinfo(found);
    if (!socket) return Result<Socket>::fail(std::strerror(error));
    return socket;
}

std::optional<Socket> accept_connection(const Socket& listener) {
    for (;;) {
        // accept4 gives the new connection the same non-blocking and close-on-exec flags as the
        // listener.
        const int fd = ::accept4(listener.native(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return Socket(fd);
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return std::nullopt;  // EAGAIN, or out of descriptors
    }
}

void send_without_delay(const Socket& socket) {
    const int one = 1;
    ::setsockopt(socket.native(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

namespace {

// A send that returns 0, as for an empty span, counts as Failed; only a receive maps 0 to Closed.
SocketTransfer transferred(ssize_t n, bool receiving) {
    if (n > 0) return {SocketIo::Done, static_cast<size_t>(n)};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {SocketIo::WouldBlock, 0};
    if (n == 0 && receiving) return {SocketIo::Closed, 0};
    return {SocketIo::Failed, 0};
}

}  // namespace

SocketTransfer receive_some(const Socket& socket, std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::recv(socket.native(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return transferred(n, true);
    }
}

SocketTransfer send_some(const Socket& socket, std::span<const char> bytes) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE.
        const ssize_t n = ::send(socket.native(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return transferred(n, false);
    }
}

void shut_down_sending(const Socket& socket) { ::shutdown(socket.native(), SHUT_WR); }

// ---------------------------------------------------------------- wake-up
struct SocketWake::Impl {
    WakeFd fd;
};

Result<SocketWake> SocketWake::create() {
    auto impl = std::make_unique<Impl>();
    // errno is still the eventfd's: nothing ran since.
    if (!impl->fd.valid()) return Result<SocketWake>::fail(std::strerror(errno));
    return SocketWake(std::move(impl));
}

SocketWake::SocketWake(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SocketWake::SocketWake(SocketWake&&) noexcept = default;
SocketWake& SocketWake::operator=(SocketWake&&) noexcept = default;
SocketWake::~SocketWake() = default;

void SocketWake::signal() const { impl_->fd.signal(); }

// ---------------------------------------------------------------- poll
// The wake-up's descriptor first, then the sockets in the order added.
struct SocketPoll::Impl {
    std::vector<pollfd> fds;
    bool woken = false;
};

// Calling clear here puts the wake-up slot at index 0 before any add.
SocketPoll::SocketPoll() : impl_(std::make_unique<Impl>()) { clear(); }
SocketPoll::~SocketPoll() = default;

void SocketPoll::clear() {
    // The -1 placeholder is ignored by poll until wait puts the wake-up's descriptor there. assign
    // keeps the vector's capacity for the next round.
    impl_->fds.assign(1, pollfd{-1, POLLIN, 0});
    impl_->woken = false;
}

size_t SocketPoll::add(const Socket& socket, SocketInterest interest) {
    short events = 0;
    if (interest.read) events |= POLLIN;
    if (interest.write) events |= POLLOUT;
    impl_->fds.push_back({socket.native(), events, 0});
    // The first add leaves fds with size 2, so it returns index 0 while the socket sits at fds[1].
    return impl_->fds.size() - 2;
}

bool SocketPoll::wait(const SocketWake& wake, std::optional<std::chrono::milliseconds> timeout) {
    // The wake-up's descriptor is set on every wait, so the same poll works with whichever
    // SocketWake is passed.
    impl_->fds[0].fd = wake.impl_->fd.native();
    // Zeroing here means that, after a failed or interrupted poll, no socket reads as ready from
    // an earlier round.
    for (pollfd& p : impl_->fds) p.revents = 0;
    // No timeout gives -1 (no limit). A negative one becomes 0 (return at once), and one above
    // INT32_MAX ms is capped.
    const int ms = timeout ? static_cast<int>(std::clamp<int64_t>(timeout->count(), 0, INT32_MAX)) : -1;
    const bool ok = ::poll(impl_->fds.data(), impl_->fds.size(), ms) >= 0 || errno == EINTR;
    impl_->woken = (impl_->fds[0].revents & POLLIN) != 0;
    // Draining the eventfd stops the next wait from returning at once for signals already
    // reported.
    if (impl_->woken) wake.impl_->fd.clear();
    return ok;
}

bool SocketPoll::woken() const { return impl_->woken; }

SocketReady SocketPoll::ready(size_t index) const {
    // The +1 skips the wake-up slot; at() throws for an index that add did not hand out this
    // round.
    const short revents = impl_->fds.at(index + 1).revents;
    return {(revents & POLLIN) != 0, (revents & POLLOUT) != 0, (revents & POLLHUP) != 0,
            (revents & (POLLERR | POLLNVAL)) != 0};
}

}  // namespace velmora::platform
