// The network server's sockets on loopback: listening, accepting, sending
// and receiving without blocking, the peer's end, and the one wait with its
// wake-up. Every test listens on a free port the system chooses.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/net.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::SocketIo;

constexpr platform::Ipv4Address kLoopback = 0x7F000001;

// A listener, a client connected to it and the server's side of that
// connection.
struct Connection {
    platform::TcpListener listener;
    platform::Socket client;
    platform::Socket server;
};

// Waits until `socket` has something for `interest`; the default limit only
// bounds a failing test.
platform::SocketReady wait_for(const platform::Socket& socket, platform::SocketInterest interest,
                               std::chrono::milliseconds limit = 10s) {
    auto wake = platform::SocketWake::create();
    EXPECT_TRUE(wake) << wake.error();
    platform::SocketPoll poll;
    poll.add(socket, interest);
    EXPECT_TRUE(poll.wait(wake.value(), limit));
    return poll.ready(0);
}

std::optional<Connection> connect_pair() {
    auto listener = platform::listen_tcp(kLoopback, 0);
    EXPECT_TRUE(listener) << listener.error();
    if (!listener) return std::nullopt;
    auto client = platform::connect_tcp(kLoopback, listener->port);
    EXPECT_TRUE(client) << client.error();
    if (!client) return std::nullopt;
    EXPECT_TRUE(wait_for(listener->socket, {.read = true}).readable);
    auto server = platform::accept_connection(listener->socket);
    EXPECT_TRUE(server);
    if (!server) return std::nullopt;
    return Connection{std::move(listener.value()), std::move(client.value()), std::move(*server)};
}

// Everything `socket` receives until the peer's end (or a failure).
std::string receive_to_end(const platform::Socket& socket) {
    std::string all;
    char buffer[256];
    for (;;) {
        const auto got = platform::receive_some(socket, buffer);
        if (got.status == SocketIo::Done) {
            all.append(buffer, got.bytes);
            continue;
        }
        if (got.status != SocketIo::WouldBlock) return all;
        const auto ready = wait_for(socket, {.read = true});
        if (!ready.readable && !ready.hung_up && !ready.failed) return all + "<time-out>";
    }
}

TEST(Ipv4, DottedDecimalOnly) {
    const struct {
        const char* text;
        std::optional<platform::Ipv4Address> address;
    } cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"192.168.1.20", 0xC0A80114},
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"localhost", std::nullopt},  // names are the caller's business
        {"::1", std::nullopt},
        {" 127.0.0.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parse_ipv4(c.text), c.address) << c.text;
}

TEST(TcpSockets, BytesBothWaysAndNothingWaitingWouldBlock) {
    auto pair = connect_pair();
    ASSERT_TRUE(pair);
    EXPECT_NE(pair->listener.port, 0);
    // No second connection waits, and nothing was sent yet: neither blocks.
    EXPECT_FALSE(platform::accept_connection(pair->listener.socket));
    char buffer[64];
    EXPECT_EQ(platform::receive_some(pair->server, buffer).status, SocketIo::WouldBlock);

    const std::string request = "f\n";
    const auto sent = platform::send_some(pair->client, request);
    ASSERT_EQ(sent.status, SocketIo::Done);
    EXPECT_EQ(sent.bytes, request.size());
    EXPECT_TRUE(wait_for(pair->server, {.read = true}).readable);
    const auto got = platform::receive_some(pair->server, buffer);
    ASSERT_EQ(got.status, SocketIo::Done);
    EXPECT_EQ(std::string(buffer, got.bytes), request);

    // The answer, then this side's end: the peer reads both.
    platform::send_without_delay(pair->server);
    ASSERT_EQ(platform::send_some(pair->server, std::string_view("7074000\n")).status, SocketIo::Done);
    platform::shut_down_sending(pair->server);
    EXPECT_EQ(receive_to_end(pair->client), "7074000\n");
}

TEST(TcpSockets, PeerEndIsClosedAndAFullPeerWouldBlock) {
    auto pair = connect_pair();
    ASSERT_TRUE(pair);
    // A peer that reads nothing: sends stop at "would block" once the
    // buffers are full, never waiting.
    const std::string chunk(64 * 1024, 'x');
    SocketIo last = SocketIo::Done;
    for (int i = 0; i < 10'000 && last == SocketIo::Done; ++i) last = platform::send_some(pair->server, chunk).status;
    EXPECT_EQ(last, SocketIo::WouldBlock);
    EXPECT_FALSE(wait_for(pair->server, {.read = true}, 0ms).readable);

    // A peer that sent a line and went away: the line, then the end.
    ASSERT_EQ(platform::send_some(pair->client, std::string_view("q\n")).status, SocketIo::Done);
    platform::shut_down_sending(pair->client);
    EXPECT_EQ(receive_to_end(pair->server), "q\n");
    char buffer[8];
    EXPECT_EQ(platform::receive_some(pair->server, buffer).status, SocketIo::Closed);
}

// The peer closed with bytes unread: the connection is reset, and sends to
// it fail rather than raise a signal that would end the program.
TEST(TcpSockets, SendingToAResetPeerFails) {
    auto pair = connect_pair();
    ASSERT_TRUE(pair);
    ASSERT_EQ(platform::send_some(pair->server, std::string_view("unread")).status, SocketIo::Done);
    ASSERT_TRUE(wait_for(pair->client, {.read = true}).readable);
    pair->client.close();
    const auto ready = wait_for(pair->server, {.read = true});
    EXPECT_TRUE(ready.readable || ready.hung_up || ready.failed);
    SocketIo last = SocketIo::Done;
    for (int i = 0; i < 100 && last != SocketIo::Failed; ++i) last = platform::send_some(pair->server, std::string_view("more")).status;
    EXPECT_EQ(last, SocketIo::Failed);
}

TEST(TcpSockets, APortSomeoneListensOnIsRefused) {
    auto first = platform::listen_tcp(kLoopback, 0);
    ASSERT_TRUE(first) << first.error();
    auto second = platform::listen_tcp(kLoopback, first->port);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Address already in use");
    EXPECT_FALSE(second.error().empty());
    // Once the first lets it go, the port is free again at once.
    const uint16_t port = first->port;
    first->socket.close();
    auto again = platform::listen_tcp(kLoopback, port);
    EXPECT_TRUE(again) << again.error();
}

// A client reaches the listener by name or by address; "localhost" may
// resolve to ::1 first, where nobody listens: the next address is tried.
// The socket it gives is non-blocking like the others.
TEST(TcpConnect, ByNameOrAddressTheNextAddressIsTriedAndTheSocketDoesNotBlock) {
    auto listener = platform::listen_tcp(kLoopback, 0);
    ASSERT_TRUE(listener) << listener.error();
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto client = platform::connect_tcp(host, listener->port, 5s);
        ASSERT_TRUE(client) << client.error();
        ASSERT_TRUE(wait_for(listener->socket, {.read = true}).readable);
        auto server = platform::accept_connection(listener->socket);
        ASSERT_TRUE(server);
        char buffer[8];
        EXPECT_EQ(platform::receive_some(client.value(), buffer).status, SocketIo::WouldBlock);
        ASSERT_EQ(platform::send_some(*server, std::string_view("RPRT 0\n")).status, SocketIo::Done);
        ASSERT_TRUE(wait_for(client.value(), {.read = true}).readable);
        const auto got = platform::receive_some(client.value(), buffer);
        ASSERT_EQ(got.status, SocketIo::Done);
        EXPECT_EQ(std::string(buffer, got.bytes), "RPRT 0\n");
    }
}

// Failures are values with the system's text: a port nobody listens on, a
// name that does not resolve (".invalid" never does), an address that
// never answers within the time given.
TEST(TcpConnect, RefusedUnknownAndSilentPeersFailWithTheSystemsText) {
    uint16_t closed = 0;
    {
        auto listener = platform::listen_tcp(kLoopback, 0);
        ASSERT_TRUE(listener) << listener.error();
        closed = listener->port;
    }
    auto refused = platform::connect_tcp("127.0.0.1", closed, 5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Connection refused");
    EXPECT_FALSE(refused.error().empty());

    auto unknown = platform::connect_tcp("no-such-node.invalid", 7300, 5s);
    ASSERT_FALSE(unknown);
    EXPECT_FALSE(unknown.error().empty());

    // TEST-NET-1 is never routed: the connect either waits out the timeout
    // or is refused by the network at once, depending on the machine.
    auto silent = platform::connect_tcp("192.0.2.1", 7300, 200ms);
    ASSERT_FALSE(silent);
    EXPECT_FALSE(silent.error().empty());

    auto no_time = platform::connect_tcp("192.0.2.1", 7300, 0ms);
    ASSERT_FALSE(no_time);
}

TEST(SocketWait, TheWakeUpEndsAWaitWithoutLimitAndIsCleared) {
    auto wake = platform::SocketWake::create();
    ASSERT_TRUE(wake) << wake.error();
    auto listener = platform::listen_tcp(kLoopback, 0);
    ASSERT_TRUE(listener) << listener.error();
    platform::SocketPoll poll;
    poll.add(listener->socket, {.read = true});

    // Signals do not queue up: two give one wake-up, which clears them.
    wake->signal();
    wake->signal();
    EXPECT_TRUE(poll.wait(wake.value(), std::nullopt));
    EXPECT_TRUE(poll.woken());
    EXPECT_FALSE(poll.ready(0).readable);
    EXPECT_TRUE(poll.wait(wake.value(), 0ms));
    EXPECT_FALSE(poll.woken());

    // Another thread ends a wait that has no limit.
    std::thread waker([&] { wake->signal(); });
    EXPECT_TRUE(poll.wait(wake.value(), std::nullopt));
    waker.join();
    EXPECT_TRUE(poll.woken());

    // A new round with a connection waiting: ready, not woken.
    auto client = platform::connect_tcp(kLoopback, listener->port);
    ASSERT_TRUE(client) << client.error();
    poll.clear();
    const size_t index = poll.add(listener->socket, {.read = true});
    EXPECT_TRUE(poll.wait(wake.value(), 10s));
    EXPECT_FALSE(poll.woken());
    EXPECT_TRUE(poll.ready(index).readable);
}

}  // namespace
}  // namespace velmora
