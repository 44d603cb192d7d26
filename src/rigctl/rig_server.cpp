#include "rigctl/rig_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

namespace rigctl_detail {

struct Answered {
    uint64_t client;
    uint64_t sequence;
    int code;
};

// What the server's thread shares with the rest of the program. Held by the
// answer handles too, so that an answer given after the server stopped
// lands here harmlessly.
struct ServerCore {
    int event_fd = -1;
    std::mutex mutex;
    RigSnapshot snapshot;
    std::vector<Answered> answered;
    bool stopping = false;
    std::atomic<size_t> clients{0};
    std::atomic<bool> unkey_when_client_leaves{true};

    ~ServerCore() {
        if (event_fd >= 0) ::close(event_fd);
    }
    void wake() const {
        const uint64_t one = 1;
        // A full counter already wakes the thread: nothing to retry.
        [[maybe_unused]] const ssize_t n = ::write(event_fd, &one, sizeof one);
    }
};

}  // namespace rigctl_detail

using rigctl_detail::ServerCore;

void RigAnswerHandle::answer(int code) const {
    if (!core_) return;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->stopping) return;
        core_->answered.push_back({client_, sequence_, code});
    }
    core_->wake();
}

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one client per wake-up: a client that floods is served in
// turns with the others.
constexpr size_t kReadPerWake = 16 * 1024;

struct Pending {
    RigReply reply;
    uint64_t sequence;
    Clock::time_point deadline;
};

// A connection beyond the limit: told so, then drained until it hangs up.
struct Refused {
    int fd = -1;
    Clock::time_point deadline;
};
constexpr auto kRefusalLinger = std::chrono::seconds(2);
constexpr size_t kMaxRefused = 32;

struct Client {
    int fd = -1;
    uint64_t id = 0;
    RigLineBuffer input;
    std::deque<std::string> commands;  // the rest of a line that held several
    std::string output;
    std::optional<Pending> pending;
    bool keyed = false;      // its last PTT set keyed the transmitter
    bool closing = false;    // said goodbye: closed once its answer is out
    bool peer_done = false;  // sends no more: closed once what it sent is answered
    bool dead = false;

    // Moves the commands of the next complete line, or of held bytes that
    // need no line end ("f" alone: rigctld answers it at once), to
    // `commands`. False when nothing is ready.
    bool queue_commands() {
        if (auto line = input.next()) {
            if (line->too_long) {
                output += overlong_line_reply();
                return true;
            }
            for (auto& command : split_commands(line->text)) commands.push_back(std::move(command));
            return true;
        }
        const auto ready = input.take_ready();
        if (!ready) return false;
        for (auto& command : ready_commands(*ready)) commands.push_back(std::move(command));
        return true;
    }
};

// Reads and drops what waits on `fd`. True once the peer has hung up or the
// socket broke.
bool drain_until_hang_up(int fd) {
    char sink[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        return true;  // hung up, or broken
    }
}

std::optional<in_addr> parse_address(std::string_view address) {
    if (address == "localhost") address = "127.0.0.1";
    const std::string text(address);
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return a;
}

std::string endpoint(const RigServerOptions& o) { return o.address + ":" + std::to_string(o.port); }

}  // namespace

bool is_loopback_address(std::string_view address) {
    const auto a = parse_address(address);
    return a && (ntohl(a->s_addr) >> 24) == 127;
}

Result<std::unique_ptr<RigServer>> RigServer::start(const RigServerOptions& options, RigSubmit submit) {
    const std::string where = "Serveur rigctl : impossible d'écouter sur " + endpoint(options) + " : ";
    const auto address = parse_address(options.address);
    if (!address) return Result<std::unique_ptr<RigServer>>::fail(where + "adresse IPv4 invalide");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Result<std::unique_ptr<RigServer>>::fail(where + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(options.port);
    sa.sin_addr = *address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        return Result<std::unique_ptr<RigServer>>::fail(where + std::strerror(err));
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    auto core = std::make_shared<ServerCore>();
    core->event_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->event_fd < 0) {
        const int err = errno;
        ::close(fd);
        return Result<std::unique_ptr<RigServer>>::fail(where + std::strerror(err));
    }
    std::unique_ptr<RigServer> server(new RigServer(options, std::move(core), fd, ntohs(sa.sin_port)));
    server->submit_ = std::move(submit);
    server->core_->unkey_when_client_leaves.store(options.unkey_when_client_leaves);
    server->thread_ = std::thread([s = server.get()] { s->serve(); });
    // Named for top -H and the CPU measurements.
    ::pthread_setname_np(server->thread_.native_handle(), kThreadName);
    return server;
}

RigServer::RigServer(RigServerOptions options, std::shared_ptr<ServerCore> core, int listen_fd, uint16_t port)
    : options_(std::move(options)), core_(std::move(core)), listen_fd_(listen_fd), port_(port) {}

RigServer::~RigServer() { stop(); }

void RigServer::publish(const RigSnapshot& snapshot) {
    std::lock_guard lock(core_->mutex);
    core_->snapshot = snapshot;
}

size_t RigServer::client_count() const { return core_->clients.load(); }

void RigServer::set_unkey_when_client_leaves(bool on) { core_->unkey_when_client_leaves.store(on); }

void RigServer::stop() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->wake();
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

namespace {

// One run of the serving thread: the connections it holds and the steps of
// one wake-up (wait, take the interface's answers, receive, accept, expire,
// flush, drop who left). Lives on that thread alone; it meets the rest of the
// program only through ServerCore.
class ServeLoop {
public:
    ServeLoop(std::shared_ptr<ServerCore> core, int listen_fd, const RigServerOptions& options, const RigSubmit& submit)
        : core_(std::move(core)), listen_fd_(listen_fd), options_(options), submit_(submit) {}
    ~ServeLoop();
    ServeLoop(const ServeLoop&) = delete;
    ServeLoop& operator=(const ServeLoop&) = delete;

    // Serves until the server stops.
    void run();

private:
    bool stopping() const;
    RigSnapshot snapshot() const;
    bool wait();
    void take_answers();
    void linger_refused(size_t polled);
    void receive(Client& c, short revents);
    void take_lines(Client& c);
    void submit(Client& c, RigReply reply);
    void settle(Client& c, int code);
    void accept();
    void refuse(int fd);
    void expire();
    void flush(Client& c);
    void drop_gone();

    std::shared_ptr<ServerCore> core_;
    const int listen_fd_;
    const RigServerOptions& options_;
    const RigSubmit& submit_;
    std::vector<Client> clients_;
    std::vector<Refused> refused_;
    // This round's poll: the event fd, the listening socket, the clients,
    // then the refused connections, in that order.
    std::vector<pollfd> fds_;
    std::vector<rigctl_detail::Answered> answered_;
    uint64_t next_client_ = 1;
    uint64_t next_sequence_ = 1;
};

ServeLoop::~ServeLoop() {
    for (const Client& c : clients_) ::close(c.fd);
    for (const Refused& r : refused_) ::close(r.fd);
    core_->clients.store(0);
}

void ServeLoop::run() {
    while (!stopping() && wait()) {
        if (fds_[0].revents & POLLIN) take_answers();
        // The clients polled this round are those present before accepting.
        const size_t polled = clients_.size();
        linger_refused(polled);
        for (size_t i = 0; i < polled; ++i) receive(clients_[i], fds_[2 + i].revents);
        if (fds_[1].revents & POLLIN) accept();
        expire();
        for (Client& c : clients_) flush(c);
        drop_gone();
    }
}

bool ServeLoop::stopping() const {
    std::lock_guard lock(core_->mutex);
    return core_->stopping;
}

RigSnapshot ServeLoop::snapshot() const {
    std::lock_guard lock(core_->mutex);
    return core_->snapshot;
}

// Blocks in one poll until a client, a connection, an answer or the stop
// wakes the thread, or the nearest deadline passes. False when poll fails.
bool ServeLoop::wait() {
    fds_.clear();
    fds_.push_back({core_->event_fd, POLLIN, 0});
    fds_.push_back({listen_fd_, POLLIN, 0});
    std::optional<Clock::time_point> deadline;
    for (const Client& c : clients_) {
        short events = 0;
        if (!c.pending && !c.closing && !c.peer_done) events |= POLLIN;
        if (!c.output.empty()) events |= POLLOUT;
        fds_.push_back({c.fd, events, 0});
        if (c.pending && (!deadline || c.pending->deadline < *deadline)) deadline = c.pending->deadline;
    }
    for (const Refused& r : refused_) {
        fds_.push_back({r.fd, POLLIN, 0});
        if (!deadline || r.deadline < *deadline) deadline = r.deadline;
    }
    int timeout = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
    }
    return ::poll(fds_.data(), fds_.size(), timeout) >= 0 || errno == EINTR;
}

// The interface's answers to the sets it was handed, each to the client
// still waiting for it.
void ServeLoop::take_answers() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(core_->event_fd, &count, sizeof count);
    {
        std::lock_guard lock(core_->mutex);
        answered_.swap(core_->answered);
    }
    for (const auto& a : answered_) {
        for (Client& c : clients_) {
            if (c.id != a.client || !c.pending || c.pending->sequence != a.sequence) continue;
            settle(c, a.code);
            take_lines(c);
        }
    }
    answered_.clear();
}

// Reads what a refused connection sends until it hangs up or its time is up.
void ServeLoop::linger_refused(size_t polled) {
    const auto now = Clock::now();
    for (size_t i = 0; i < refused_.size(); ++i) {
        Refused& r = refused_[i];
        const short revents = fds_[2 + polled + i].revents;
        bool done = r.deadline <= now || (revents & (POLLERR | POLLNVAL));
        if (!done && (revents & (POLLIN | POLLHUP))) done = drain_until_hang_up(r.fd);
        if (done) {
            ::close(r.fd);
            r.fd = -1;
        }
    }
    std::erase_if(refused_, [](const Refused& r) { return r.fd < 0; });
}

void ServeLoop::receive(Client& c, short revents) {
    if (revents & (POLLERR | POLLNVAL)) c.dead = true;
    // A client waiting for a set is read again once it is answered, unless
    // it hung up meanwhile.
    if (c.dead || c.peer_done || !(revents & (POLLIN | POLLHUP)) || (c.pending && !(revents & POLLHUP))) return;
    char buffer[4096];
    size_t total = 0;
    while (total < kReadPerWake && !c.dead) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<size_t>(n);
            c.input.append(std::string_view(buffer, static_cast<size_t>(n)));
            take_lines(c);
            // A set waits for the interface: what follows stays in the
            // socket until it is answered.
            if (c.pending) break;
            if (c.input.size() > options_.output_limit) c.dead = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The client has sent all it will ("printf 'f\n' | nc"): what it
        // sent is still answered; half a command at the end is dropped.
        if (n == 0) c.peer_done = true;
        else c.dead = true;  // broken
        break;
    }
}

// Answers every complete line the client has sent, up to the first set,
// which waits for the interface.
void ServeLoop::take_lines(Client& c) {
    while (!c.pending && !c.closing && !c.dead) {
        if (c.commands.empty()) {
            if (!c.queue_commands()) break;
            continue;
        }
        const std::string command = std::move(c.commands.front());
        c.commands.pop_front();
        RigReply reply = dispatch_line(command, snapshot());
        if (reply.request) {
            submit(c, std::move(reply));
            continue;
        }
        c.output += reply.text;
        if (reply.close) c.closing = true;
    }
    if (c.output.size() > options_.output_limit) c.dead = true;  // it stopped reading
}

// Hands a set to the interface; the client waits for its answer.
void ServeLoop::submit(Client& c, RigReply reply) {
    const uint64_t sequence = next_sequence_++;
    const RigRequest request = *reply.request;
    c.pending = Pending{std::move(reply), sequence, Clock::now() + options_.answer_timeout};
    if (submit_) submit_(request, RigAnswerHandle(core_, c.id, sequence));
    else settle(c, rig_error::kNotImplemented);
}

// Answers the client's waiting set with `code`: the interface's, or the
// time-out.
void ServeLoop::settle(Client& c, int code) {
    const auto& request = c.pending->reply.request;
    // Keyed by this client only once the interface has applied its PTT set.
    if (code == rig_error::kOk && request && request->kind == RigRequestKind::SetPtt) c.keyed = request->on;
    c.output += finish_reply(c.pending->reply, code);
    c.pending.reset();
}

void ServeLoop::accept() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN, or out of descriptors: try again at the next wake
        }
        if (clients_.size() >= options_.max_clients) {
            refuse(fd);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Client c;
        c.fd = fd;
        c.id = next_client_++;
        clients_.push_back(std::move(c));
    }
}

// A connection beyond the limit. Closed with its request unread, the socket
// would be reset and the refusal lost with it: the refusal goes out, the
// write side is shut, and what the client sends is read until it hangs up
// (or kRefusalLinger has passed).
void ServeLoop::refuse(int fd) {
    const std::string refusal = busy_reply();
    [[maybe_unused]] const ssize_t n = ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    if (refused_.size() >= kMaxRefused) {
        ::close(fd);
        return;
    }
    refused_.push_back({fd, Clock::now() + kRefusalLinger});
}

// Sets the interface has not answered in time get the time-out code.
void ServeLoop::expire() {
    const auto now = Clock::now();
    for (Client& c : clients_) {
        if (!c.pending || c.pending->deadline > now) continue;
        settle(c, rig_error::kTimeout);
        take_lines(c);
    }
}

void ServeLoop::flush(Client& c) {
    while (!c.output.empty() && !c.dead) {
        const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.output.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        c.dead = true;
    }
    if (c.output.empty() && (c.closing || (c.peer_done && !c.pending))) c.dead = true;
}

// Closes the connections that ended. A program that keyed the transmitter
// and then went away (it crashed, or its connection broke) must not leave it
// keyed, unless the operator chose to let scripts key and leave.
void ServeLoop::drop_gone() {
    const bool unkey = core_->unkey_when_client_leaves.load();
    for (const Client& c : clients_) {
        if (!unkey || !c.dead || !c.keyed || !submit_ || !snapshot().transmitting) continue;
        RigRequest release;
        release.kind = RigRequestKind::SetPtt;
        release.on = false;
        submit_(release, RigAnswerHandle());
    }
    std::erase_if(clients_, [](const Client& c) {
        if (c.dead) ::close(c.fd);
        return c.dead;
    });
    core_->clients.store(clients_.size());
}

}  // namespace

void RigServer::serve() { ServeLoop(core_, listen_fd_, options_, submit_).run(); }

}  // namespace velmora
