// The network radio server: station software (loggers, digital-mode
// programs) connects over TCP and speaks Hamlib's rigctld protocol to it.
//
// One thread serves every client with one poll: the listening socket, the
// clients, and a wake-up through which answers and the stop arrive. Reads
// are answered at once from the last published snapshot; a set is handed to
// the interface (`submit`), the client waits, and its answer goes out when
// the interface calls RigAnswerHandle::answer, after it has applied the set
// and published the new snapshot. Nothing here waits on the interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/net.hpp"
#include "rigctl/rig_protocol.hpp"
#include "util/result.hpp"

namespace velmora {

namespace rigctl_detail {
struct ServerCore;
}

// How the interface answers one set, from any thread, at most once. It may
// outlive the server: the answer is then dropped.
class RigAnswerHandle {
public:
    RigAnswerHandle() = default;
    RigAnswerHandle(std::shared_ptr<rigctl_detail::ServerCore> core, uint64_t client, uint64_t sequence)
        : core_(std::move(core)), client_(client), sequence_(sequence) {}
    // `code`: 0 once applied, or one of rig_error's numbers.
    void answer(int code) const;

private:
    std::shared_ptr<rigctl_detail::ServerCore> core_;
    uint64_t client_ = 0;
    uint64_t sequence_ = 0;
};

struct RigServerOptions {
    std::string address = "127.0.0.1";  // IPv4, dotted
    uint16_t port = 4532;                // 0: any free port (tests)
    size_t max_clients = 8;
    size_t output_limit = 64 * 1024;      // bytes waiting for a client that does not read
    // A set the interface has not answered by then gets the timeout code.
    std::chrono::milliseconds answer_timeout{5000};
    // A client that keyed the transmitter and went away (it crashed, or its
    // connection broke) has it unkeyed. Off for one-shot scripts
    // ("rigctl -m 2 ... T 1" keys and exits).
    bool unkey_when_client_leaves = true;
};

// Called on the server's thread for each set; must not block.
using RigSubmit = std::function<void(const RigRequest&, RigAnswerHandle)>;

class RigServer {
public:
    // The serving thread's name, as the system lists it.
    static constexpr const char* kThreadName = "velmora-rigctl";

    // Binds and listens, then serves on its own thread. Fails with one line
    // that says what could not be bound and why.
    static Result<std::unique_ptr<RigServer>> start(const RigServerOptions& options, RigSubmit submit);

    ~RigServer();
    RigServer(const RigServer&) = delete;
    RigServer& operator=(const RigServer&) = delete;

    // Any thread: the state reads are answered from, from now on.
    void publish(const RigSnapshot& snapshot);

    size_t client_count() const;
    // Any thread: changes RigServerOptions::unkey_when_client_leaves.
    void set_unkey_when_client_leaves(bool on);
    uint16_t port() const { return port_; }
    const RigServerOptions& options() const { return options_; }

    // Closes every connection and ends the thread; also done on destruction.
    void stop();

private:
    RigServer(RigServerOptions options, std::shared_ptr<rigctl_detail::ServerCore> core, platform::TcpListener listener);
    void serve();

    RigServerOptions options_;
    std::shared_ptr<rigctl_detail::ServerCore> core_;
    platform::Socket listener_;
    uint16_t port_ = 0;
    RigSubmit submit_;
    std::thread thread_;
};

// True when `address` is an IPv4 loopback address (127.0.0.0/8).
bool is_loopback_address(std::string_view address);

}  // namespace velmora
