// TCP sockets for the network server: a listening socket, connections
// accepted and served without ever blocking, and one wait over all of them
// plus a wake-up that other threads give. Linux: net_linux.cpp (poll and an
// eventfd); Windows: net_windows.cpp (Winsock, WSAPoll, and a loopback
// datagram pair as the wake-up, since WSAPoll cannot wait on an event).
//
// The server listens on IPv4; a client connects over either family. Every
// socket is non-blocking and not inherited by programs this one starts; a
// send to a peer that went away fails, it never raises a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace velmora::platform {

// The system's handle: a descriptor on Linux, a SOCKET on Windows (an
// unsigned pointer-sized integer, spelt here without the system's header).
#if defined(_WIN32)
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// One socket, closed when its owner lets it go.
class Socket {
public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : handle_(handle) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, kNoSocket);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    explicit operator bool() const { return handle_ != kNoSocket; }
    void close();
    SocketHandle native() const { return handle_; }

private:
    SocketHandle handle_ = kNoSocket;
};

// An IPv4 address in host byte order (127.0.0.1 is 0x7F000001).
using Ipv4Address = uint32_t;

// The address written in dotted decimal ("127.0.0.1"), as the system reads
// it; nothing for anything else (names, IPv6, a missing part).
std::optional<Ipv4Address> parse_ipv4(std::string_view text);

struct TcpListener {
    Socket socket;
    uint16_t port = 0;  // the one bound: the system's choice when 0 was asked
};

// A socket listening on `address`:`port` (port 0: any free one). A port
// still held by connections that closed a moment ago can be taken again; one
// that another program listens on cannot. On failure the system's text
// ("Address already in use", "Cannot assign requested address"...).
Result<TcpListener> listen_tcp(Ipv4Address address, uint16_t port);

// A connection to `host`:`port`, waited for at most `timeout`: the client's
// side (a cluster node, the tests' clients; the server never connects).
// `host` is a name or an address of either family ("localhost",
// "dxc.example.org", "127.0.0.1", "::1"); each address the name resolves to
// is tried in the system's order until one answers, within the one timeout.
// The name lookup is the system's and not bounded by `timeout`. The socket
// is then non-blocking like the others. On failure the system's text
// ("Connection refused", the lookup's text for an unknown name, "Connection
// timed out" when the time ran out).
Result<Socket> connect_tcp(std::string_view host, uint16_t port, std::chrono::milliseconds timeout);
// The same to an IPv4 address, waited for at most five seconds.
inline Result<Socket> connect_tcp(Ipv4Address address, uint16_t port) {
    const std::string dotted = std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
                               std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
    return connect_tcp(dotted, port, std::chrono::seconds(5));
}

// The next waiting connection, non-blocking; nothing when none waits (or
// when the system is out of descriptors: try again at the next wake-up).
// Connections that were aborted while waiting are skipped.
std::optional<Socket> accept_connection(const Socket& listener);

// Sends small writes at once instead of gathering them (Nagle's algorithm
// off): answers are lines that a client waits for.
void send_without_delay(const Socket& socket);

// What a send or a receive did. Done moves `bytes` (> 0); WouldBlock: not
// now, wait for the socket; Closed: the peer sent all it will (receive
// only); Failed: the connection broke.
enum class SocketIo { Done, WouldBlock, Closed, Failed };
struct SocketTransfer {
    SocketIo status = SocketIo::Failed;
    size_t bytes = 0;
};

// Never blocks; an interrupted call is retried.
SocketTransfer receive_some(const Socket& socket, std::span<char> buffer);
SocketTransfer send_some(const Socket& socket, std::span<const char> bytes);

// Ends this side's sending: the peer reads what was sent, then the end.
void shut_down_sending(const Socket& socket);

// A signal another thread gives the thread that waits in a SocketPoll.
// Signals do not queue up: one wait reports any number of them, and clears
// them.
class SocketWake {
public:
    // On failure the system's text.
    static Result<SocketWake> create();
    SocketWake(SocketWake&&) noexcept;
    SocketWake& operator=(SocketWake&&) noexcept;
    ~SocketWake();

    // Any thread; cheap, never blocks.
    void signal() const;

    struct Impl;

private:
    explicit SocketWake(std::unique_ptr<Impl> impl);
    friend class SocketPoll;
    std::unique_ptr<Impl> impl_;
};

struct SocketInterest {
    bool read = false;   // bytes, or the peer's end
    bool write = false;  // room to send
};

// What the wait found on one socket.
struct SocketReady {
    bool readable = false;  // bytes wait (or the peer's end, on some systems)
    bool writable = false;
    bool hung_up = false;   // the peer closed; bytes may still wait
    bool failed = false;    // the connection broke, or the socket is not one
};

// One wait over a round's sockets and a wake-up. A round: clear(), add()
// each socket, wait(), then read each socket's ready() by the index add()
// gave. The poll keeps its storage from round to round.
class SocketPoll {
public:
    SocketPoll();
    ~SocketPoll();
    SocketPoll(const SocketPoll&) = delete;
    SocketPoll& operator=(const SocketPoll&) = delete;

    void clear();
    size_t add(const Socket& socket, SocketInterest interest);
    // Blocks until an added socket is ready, `wake` is signalled or
    // `timeout` has passed (none: no limit). False when the wait itself
    // failed; an interrupted wait returns true with nothing ready.
    bool wait(const SocketWake& wake, std::optional<std::chrono::milliseconds> timeout);
    // Whether this round's wait was woken (the signal is then cleared).
    bool woken() const;
    SocketReady ready(size_t index) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform
