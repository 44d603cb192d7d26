// Windows side of the network server's sockets: Winsock 2, started once for
// the process. WSAPoll waits on sockets only, so the wake-up is a datagram
// socket pair on loopback: a signal is one byte sent from one end, the wait
// watches the other.
//
// Differences from Linux worth knowing: SO_REUSEADDR on Windows lets a
// second program take a port that someone listens on, so it is not set;
// SO_EXCLUSIVEADDRUSE keeps the port ours, and Windows reuses a port held
// by closed connections without being asked. No SIGPIPE exists: a send to a
// reset peer just fails.
#include "platform/net.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows_text.hpp"

namespace velmora::platform {

namespace {

// The system's text for a Winsock error, in UTF-8, without its line end.
// The errors an operator meets (a port taken, a node that refuses) read as
// on Linux, so that the messages built on them are the same on both; Wine's
// message table has no Winsock texts at all.
std::string socket_error_text(int code) {
    switch (code) {
        case WSAEADDRINUSE: return "Address already in use";
        case WSAEADDRNOTAVAIL: return "Cannot assign requested address";
        case WSAEACCES: return "Permission denied";
        case WSAECONNREFUSED: return "Connection refused";
        case WSAECONNRESET: return "Connection reset by peer";
        case WSAETIMEDOUT: return "Connection timed out";
        case WSAENETUNREACH: return "Network is unreachable";
        case WSAEHOSTUNREACH: return "No route to host";
        case WSAHOST_NOT_FOUND: return "Name or service not known";
        case WSATRY_AGAIN: return "Temporary failure in name resolution";
        default: break;
    }
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (n > 0 && text) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        utf8.resize(static_cast<size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), utf8.data(), size, nullptr, nullptr);
    }
    if (text) ::LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ')) utf8.pop_back();
    if (utf8.empty()) utf8 = "Winsock error " + std::to_string(code);
    return utf8;
}

std::string last_error_text() { return socket_error_text(::WSAGetLastError()); }

// Winsock must be started before any call; once for the process, never
// cleaned up (the process's end does that).
int start_winsock() {
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return started;
}

bool set_non_blocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in ipv4(Ipv4Address address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

// A socket not inherited by programs this one starts.
Socket new_socket(int type, int protocol) {
    return Socket(::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

constexpr Ipv4Address kLoopback = 0x7F000001;

}  // namespace

void Socket::close() {
    if (handle_ != kNoSocket) ::closesocket(static_cast<SOCKET>(handle_));
    handle_ = kNoSocket;
}

std::optional<Ipv4Address> parse_ipv4(std::string_view text) {
    const std::string terminated(text);
    in_addr a{};
    if (::inet_pton(AF_INET, terminated.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

Result<TcpListener> listen_tcp(Ipv4Address address, uint16_t port) {
    if (const int rc = start_winsock(); rc != 0) return Result<TcpListener>::fail(socket_error_text(rc));
    Socket socket = new_socket(SOCK_STREAM, IPPROTO_TCP);
    if (!socket) return Result<TcpListener>::fail(last_error_text());
    const SOCKET s = static_cast<SOCKET>(socket.native());
    const BOOL yes = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in sa = ipv4(address, port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, SOMAXCONN) != 0 || !set_non_blocking(s))
        return Result<TcpListener>::fail(last_error_text());
    int len = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    return TcpListener{std::move(socket), ntohs(sa.sin_port)};
}

namespace {

// One attempt on one resolved address, until `deadline`. The connect is
// started non-blocking and its end waited for in select, not WSAPoll: older
// Windows never reports a refused connect to WSAPoll. The Winsock error on
// failure (WSAETIMEDOUT when the time ran out).
int connect_one(const ADDRINFOW& to, Socket& out, std::chrono::steady_clock::time_point deadline) {
    Socket socket(::WSASocketW(to.ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket) return ::WSAGetLastError();
    const SOCKET s = static_cast<SOCKET>(socket.native());
    if (!set_non_blocking(s)) return ::WSAGetLastError();
    if (::connect(s, to.ai_addr, static_cast<int>(to.ai_addrlen)) != 0) {
        if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK) return error;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return WSAETIMEDOUT;
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            const auto capped = std::min<int64_t>(left.count(), int64_t{3600} * 1000000);
            timeval tv{static_cast<long>(capped / 1000000), static_cast<long>(capped % 1000000)};
            const int n = ::select(0, nullptr, &writable, &failed, &tv);
            if (n == SOCKET_ERROR) return ::WSAGetLastError();
            if (n > 0) break;
        }
        int error = 0;
        int len = sizeof error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) return ::WSAGetLastError();
        if (error != 0) return error;
    }
    out = std::move(socket);
    return 0;
}

}  // namespace

Result<Socket> connect_tcp(std::string_view host, uint16_t port, std::chrono::milliseconds timeout) {
    if (const int rc = start_winsock(); rc != 0) return Result<Socket>::fail(socket_error_text(rc));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    const std::wstring name = windows::to_wide(host);
    const std::wstring service = std::to_wstring(port);
    // GetAddrInfoW returns its error rather than setting the last one.
    if (const int rc = ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found); rc != 0)
        return Result<Socket>::fail(socket_error_text(rc));
    int error = WSAETIMEDOUT;
    Socket socket;
    for (const ADDRINFOW* a = found; a != nullptr && !socket; a = a->ai_next) error = connect_one(*a, socket, deadline);
    ::FreeAddrInfoW(found);
    if (!socket) return Result<Socket>::fail(socket_error_text(error));
    return socket;
}

std::optional<Socket> accept_connection(const Socket& listener) {
    for (;;) {
        const SOCKET s = ::accept(static_cast<SOCKET>(listener.native()), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            // Accepted sockets take the listener's non-blocking mode; said
            // again so that nothing rests on it.
            set_non_blocking(s);
            ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
            return Socket(static_cast<SocketHandle>(s));
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR || error == WSAECONNRESET || error == WSAECONNABORTED) continue;
        return std::nullopt;  // WSAEWOULDBLOCK, or out of resources
    }
}

void send_without_delay(const Socket& socket) {
    const BOOL one = TRUE;
    ::setsockopt(static_cast<SOCKET>(socket.native()), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

namespace {

// Winsock counts in int: larger buffers are moved in several calls.
int chunk(size_t size) { return static_cast<int>(std::min<size_t>(size, INT32_MAX)); }

SocketTransfer transferred(int n, bool receiving) {
    if (n > 0) return {SocketIo::Done, static_cast<size_t>(n)};
    if (n == 0 && receiving) return {SocketIo::Closed, 0};
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return {SocketIo::WouldBlock, 0};
    return {SocketIo::Failed, 0};
}

}  // namespace

SocketTransfer receive_some(const Socket& socket, std::span<char> buffer) {
    for (;;) {
        const int n = ::recv(static_cast<SOCKET>(socket.native()), buffer.data(), chunk(buffer.size()), 0);
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR) continue;
        return transferred(n, true);
    }
}

SocketTransfer send_some(const Socket& socket, std::span<const char> bytes) {
    for (;;) {
        const int n = ::send(static_cast<SOCKET>(socket.native()), bytes.data(), chunk(bytes.size()), 0);
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR) continue;
        return transferred(n, false);
    }
}

void shut_down_sending(const Socket& socket) { ::shutdown(static_cast<SOCKET>(socket.native()), SD_SEND); }

// ---------------------------------------------------------------- wake-up
struct SocketWake::Impl {
    Socket watched;  // what the wait polls
    Socket sender;   // connected to `watched`: only it can wake the wait
};

Result<SocketWake> SocketWake::create() {
    if (const int rc = start_winsock(); rc != 0) return Result<SocketWake>::fail(socket_error_text(rc));
    auto impl = std::make_unique<Impl>();
    impl->watched = new_socket(SOCK_DGRAM, IPPROTO_UDP);
    impl->sender = new_socket(SOCK_DGRAM, IPPROTO_UDP);
    if (!impl->watched || !impl->sender) return Result<SocketWake>::fail(last_error_text());
    const SOCKET watched = static_cast<SOCKET>(impl->watched.native());
    const SOCKET sender = static_cast<SOCKET>(impl->sender.native());
    sockaddr_in at = ipv4(kLoopback, 0);
    sockaddr_in from = ipv4(kLoopback, 0);
    int len = sizeof at;
    if (::bind(watched, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(watched, reinterpret_cast<sockaddr*>(&at), &len) != 0 ||
        ::bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::getsockname(sender, reinterpret_cast<sockaddr*>(&from), &(len = sizeof from)) != 0 ||
        ::connect(sender, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::connect(watched, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 || !set_non_blocking(watched) ||
        !set_non_blocking(sender))
        return Result<SocketWake>::fail(last_error_text());
    return SocketWake(std::move(impl));
}

SocketWake::SocketWake(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SocketWake::SocketWake(SocketWake&&) noexcept = default;
SocketWake& SocketWake::operator=(SocketWake&&) noexcept = default;
SocketWake::~SocketWake() = default;

void SocketWake::signal() const {
    // A full queue already wakes the wait: nothing to retry.
    const char one = 1;
    ::send(static_cast<SOCKET>(impl_->sender.native()), &one, 1, 0);
}

// ---------------------------------------------------------------- poll
// The wake-up's socket first, then the sockets in the order added.
struct SocketPoll::Impl {
    std::vector<WSAPOLLFD> fds;
    bool woken = false;
};

SocketPoll::SocketPoll() : impl_(std::make_unique<Impl>()) { clear(); }
SocketPoll::~SocketPoll() = default;

void SocketPoll::clear() {
    impl_->fds.assign(1, WSAPOLLFD{INVALID_SOCKET, POLLRDNORM, 0});
    impl_->woken = false;
}

size_t SocketPoll::add(const Socket& socket, SocketInterest interest) {
    // WSAPoll refuses any flag beyond these (POLLIN is RDNORM and RDBAND).
    SHORT events = 0;
    if (interest.read) events |= POLLRDNORM;
    if (interest.write) events |= POLLWRNORM;
    impl_->fds.push_back({static_cast<SOCKET>(socket.native()), events, 0});
    return impl_->fds.size() - 2;
}

bool SocketPoll::wait(const SocketWake& wake, std::optional<std::chrono::milliseconds> timeout) {
    impl_->fds[0].fd = static_cast<SOCKET>(wake.impl_->watched.native());
    for (WSAPOLLFD& p : impl_->fds) p.revents = 0;
    const INT ms = timeout ? static_cast<INT>(std::clamp<int64_t>(timeout->count(), 0, INT32_MAX)) : -1;
    const bool ok = ::WSAPoll(impl_->fds.data(), static_cast<ULONG>(impl_->fds.size()), ms) != SOCKET_ERROR ||
                    ::WSAGetLastError() == WSAEINTR;
    impl_->woken = (impl_->fds[0].revents & POLLRDNORM) != 0;
    if (impl_->woken) {
        char sink[64];
        while (::recv(static_cast<SOCKET>(wake.impl_->watched.native()), sink, sizeof sink, 0) > 0) {
        }
    }
    return ok;
}

bool SocketPoll::woken() const { return impl_->woken; }

SocketReady SocketPoll::ready(size_t index) const {
    const SHORT revents = impl_->fds.at(index + 1).revents;
    return {(revents & POLLRDNORM) != 0, (revents & POLLWRNORM) != 0, (revents & POLLHUP) != 0,
            (revents & (POLLERR | POLLNVAL)) != 0};
}

}  // namespace velmora::platform
