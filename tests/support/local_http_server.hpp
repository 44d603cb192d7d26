// A plain-HTTP server on 127.0.0.1, on a port of the system's choice, for
// tests of the code that downloads. One thread, one connection at a time:
// the handler gets the request's head and writes the whole answer on the
// socket, which the server then closes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net.hpp"

namespace velmora::testing {

// Sends all of `data`, waiting for room while the peer reads; false when the
// connection broke or the peer read nothing for ten seconds.
inline bool send_all(const platform::Socket& socket, std::string_view data) {
    std::optional<platform::SocketWake> wake;
    while (!data.empty()) {
        const auto sent = platform::send_some(socket, data);
        if (sent.status == platform::SocketIo::Done) {
            data.remove_prefix(sent.bytes);
            continue;
        }
        if (sent.status != platform::SocketIo::WouldBlock) return false;
        if (!wake) {
            auto made = platform::SocketWake::create();
            if (!made) return false;
            wake.emplace(std::move(made.value()));
        }
        platform::SocketPoll poll;
        poll.add(socket, {.write = true});
        if (!poll.wait(*wake, std::chrono::seconds(10))) return false;
        const auto ready = poll.ready(0);
        if (!ready.writable && !ready.failed && !ready.hung_up) return false;
    }
    return true;
}

// A complete answer with a length.
inline std::string http_answer(const std::string& status, const std::string& body,
                               const std::string& content_type = "text/plain") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + content_type +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class LocalHttpServer {
public:
    using Handler = std::function<void(LocalHttpServer&, const platform::Socket& connection, const std::string& request)>;

    explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
        auto listener = platform::listen_tcp(kLoopback, 0);
        if (!listener) throw std::runtime_error("listen: " + listener.error());
        auto wake = platform::SocketWake::create();
        if (!wake) throw std::runtime_error("wake-up: " + wake.error());
        listener_ = std::move(listener->socket);
        port_ = listener->port;
        wake_socket_.emplace(std::move(wake.value()));
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        wake_socket_->signal();
        thread_.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path = "/") const { return base_url() + path; }

    // The request lines ("GET /dx/sked-a26.csv HTTP/1.1") seen so far.
    std::vector<std::string> request_lines() {
        std::lock_guard lock(mutex_);
        return request_lines_;
    }

    // For slow handlers: waits `delay`, or less when the server is being
    // torn down; true when the whole delay passed.
    bool pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, delay, [this] { return stopping_; });
    }

    // A port on this machine on which nothing listens: one the system just
    // handed out, closed again.
    static uint16_t closed_port() {
        auto listener = platform::listen_tcp(kLoopback, 0);
        if (!listener) throw std::runtime_error("listen: " + listener.error());
        return listener->port;
    }

private:
    static constexpr platform::Ipv4Address kLoopback = 0x7F000001;

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    // One wait until `socket` is readable, the server is torn down, or
    // `limit` passed; true when readable.
    bool wait_readable(const platform::Socket& socket, std::optional<std::chrono::milliseconds> limit) {
        platform::SocketPoll poll;
        poll.add(socket, {.read = true});
        if (!poll.wait(*wake_socket_, limit)) return false;
        const auto ready = poll.ready(0);
        return ready.readable || ready.hung_up || ready.failed;
    }

    void serve() {
        while (!stopping()) {
            if (!wait_readable(listener_, std::nullopt)) continue;
            auto connection = platform::accept_connection(listener_);
            if (!connection) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos && !stopping()) {
                const auto got = platform::receive_some(*connection, buf);
                if (got.status == platform::SocketIo::Done) {
                    request.append(buf, got.bytes);
                    continue;
                }
                if (got.status != platform::SocketIo::WouldBlock ||
                    !wait_readable(*connection, std::chrono::milliseconds(2000)))
                    break;
            }
            {
                std::lock_guard lock(mutex_);
                request_lines_.push_back(request.substr(0, request.find("\r\n")));
            }
            handler_(*this, *connection, request);
        }
    }

    Handler handler_;
    platform::Socket listener_;
    uint16_t port_ = 0;
    std::optional<platform::SocketWake> wake_socket_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::string> request_lines_;
};

// The path of a request ("/dx/sked-a26.csv"), from its first line.
inline std::string request_path(const std::string& request) {
    const size_t start = request.find(' ');
    if (start == std::string::npos) return {};
    const size_t end = request.find(' ', start + 1);
    return request.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace velmora::testing
