#include "rigctl/rig_server.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net.hpp"
#include "platform/platform.hpp"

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
    explicit ServerCore(platform::SocketWake w) : wake_up(std::move(w)) {}
    platform::SocketWake wake_up;
    std::mutex mutex;
    RigSnapshot snapshot;
    std::vector<Answered> answered;
    bool stopping = false;
    std::atomic<size_t> clients{0};
    std::atomic<bool> unkey_when_client_leaves{true};

    void wake() const { wake_up.signal(); }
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
    platform::Socket socket;
    Clock::time_point deadline;
};
constexpr auto kRefusalLinger = std::chrono::seconds(2);
constexpr size_t kMaxRefused = 32;

struct Client {
    platform::Socket socket;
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

// Reads and drops what waits on `socket`. True once the peer has hung up or
// the socket broke.
bool drain_until_hang_up(const platform::Socket& socket) {
    char sink[1024];
    for (;;) {
        const auto got = platform::receive_some(socket, sink);
        if (got.status == platform::SocketIo::Done) continue;
        return got.status != platform::SocketIo::WouldBlock;  // hung up, or broken
    }
}

std::optional<platform::Ipv4Address> parse_address(std::string_view address) {
    if (address == "localhost") address = "127.0.0.1";
    return platform::parse_ipv4(address);
}

std::string endpoint(const RigServerOptions& o) { return o.address + ":" + std::to_string(o.port); }

}  // namespace

bool is_loopback_address(std::string_view address) {
    const auto a = parse_address(address);
    return a && (*a >> 24) == 127;
}

Result<std::unique_ptr<RigServer>> RigServer::start(const RigServerOptions& options, RigSubmit submit) {
    const std::string where = "Serveur rigctl : impossible d'écouter sur " + endpoint(options) + " : ";
    const auto address = parse_address(options.address);
    if (!address) return Result<std::unique_ptr<RigServer>>::fail(where + "adresse IPv4 invalide");
    auto listener = platform::listen_tcp(*address, options.port);
    if (!listener) return Result<std::unique_ptr<RigServer>>::fail(where + listener.error());
    auto wake = platform::SocketWake::create();
    if (!wake) return Result<std::unique_ptr<RigServer>>::fail(where + wake.error());
    auto core = std::make_shared<ServerCore>(std::move(wake.value()));
    std::unique_ptr<RigServer> server(new RigServer(options, std::move(core), std::move(listener.value())));
    server->submit_ = std::move(submit);
    server->core_->unkey_when_client_leaves.store(options.unkey_when_client_leaves);
    server->thread_ = std::thread([s = server.get()] {
        // Named for top -H and the CPU measurements.
        platform::name_current_thread(kThreadName);
        s->serve();
    });
    return server;
}

RigServer::RigServer(RigServerOptions options, std::shared_ptr<ServerCore> core, platform::TcpListener listener)
    : options_(std::move(options)), core_(std::move(core)), listener_(std::move(listener.socket)), port_(listener.port) {}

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
    listener_.close();
}

namespace {

// One run of the serving thread: the connections it holds and the steps of
// one wake-up (wait, take the interface's answers, receive, accept, expire,
// flush, drop who left). Lives on that thread alone; it meets the rest of the
// program only through ServerCore.
class ServeLoop {
public:
    ServeLoop(std::shared_ptr<ServerCore> core, const platform::Socket& listener, const RigServerOptions& options,
              const RigSubmit& submit)
        : core_(std::move(core)), listener_(listener), options_(options), submit_(submit) {}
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
    void receive(Client& c, platform::SocketReady ready);
    void take_lines(Client& c);
    void submit(Client& c, RigReply reply);
    void settle(Client& c, int code);
    void accept();
    void refuse(platform::Socket socket);
    void expire();
    void flush(Client& c);
    void drop_gone();

    std::shared_ptr<ServerCore> core_;
    const platform::Socket& listener_;
    const RigServerOptions& options_;
    const RigSubmit& submit_;
    std::vector<Client> clients_;
    std::vector<Refused> refused_;
    // This round's wait: the listening socket, the clients, then the refused
    // connections, in that order.
    platform::SocketPoll poll_;
    std::vector<rigctl_detail::Answered> answered_;
    uint64_t next_client_ = 1;
    uint64_t next_sequence_ = 1;
};

ServeLoop::~ServeLoop() {
    clients_.clear();
    refused_.clear();
    core_->clients.store(0);
}

void ServeLoop::run() {
    while (!stopping() && wait()) {
        if (poll_.woken()) take_answers();
        // The clients polled this round are those present before accepting.
        const size_t polled = clients_.size();
        linger_refused(polled);
        for (size_t i = 0; i < polled; ++i) receive(clients_[i], poll_.ready(1 + i));
        if (poll_.ready(0).readable) accept();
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

// Blocks in one wait until a client, a connection, an answer or the stop
// wakes the thread, or the nearest deadline passes. False when the wait
// fails.
bool ServeLoop::wait() {
    poll_.clear();
    poll_.add(listener_, {.read = true});
    std::optional<Clock::time_point> deadline;
    for (const Client& c : clients_) {
        poll_.add(c.socket, {.read = !c.pending && !c.closing && !c.peer_done, .write = !c.output.empty()});
        if (c.pending && (!deadline || c.pending->deadline < *deadline)) deadline = c.pending->deadline;
    }
    for (const Refused& r : refused_) {
        poll_.add(r.socket, {.read = true});
        if (!deadline || r.deadline < *deadline) deadline = r.deadline;
    }
    std::optional<std::chrono::milliseconds> timeout;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = std::chrono::milliseconds(std::clamp<int64_t>(left, 0, 60'000));
    }
    return poll_.wait(core_->wake_up, timeout);
}

// The interface's answers to the sets it was handed, each to the client
// still waiting for it.
void ServeLoop::take_answers() {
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
        const platform::SocketReady ready = poll_.ready(1 + polled + i);
        bool done = r.deadline <= now || ready.failed;
        if (!done && (ready.readable || ready.hung_up)) done = drain_until_hang_up(r.socket);
        if (done) r.socket.close();
    }
    std::erase_if(refused_, [](const Refused& r) { return !r.socket; });
}

void ServeLoop::receive(Client& c, platform::SocketReady ready) {
    if (ready.failed) c.dead = true;
    // A client waiting for a set is read again once it is answered, unless
    // it hung up meanwhile.
    if (c.dead || c.peer_done || !(ready.readable || ready.hung_up) || (c.pending && !ready.hung_up)) return;
    char buffer[4096];
    size_t total = 0;
    while (total < kReadPerWake && !c.dead) {
        const auto got = platform::receive_some(c.socket, buffer);
        if (got.status == platform::SocketIo::Done) {
            total += got.bytes;
            c.input.append(std::string_view(buffer, got.bytes));
            take_lines(c);
            // A set waits for the interface: what follows stays in the
            // socket until it is answered.
            if (c.pending) break;
            if (c.input.size() > options_.output_limit) c.dead = true;
            continue;
        }
        if (got.status == platform::SocketIo::WouldBlock) break;
        // The client has sent all it will ("printf 'f\n' | nc"): what it
        // sent is still answered; half a command at the end is dropped.
        if (got.status == platform::SocketIo::Closed) c.peer_done = true;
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
    // Nothing more waiting, or out of descriptors: tried again at the next
    // wake.
    while (auto socket = platform::accept_connection(listener_)) {
        if (clients_.size() >= options_.max_clients) {
            refuse(std::move(*socket));
            continue;
        }
        platform::send_without_delay(*socket);
        Client c;
        c.socket = std::move(*socket);
        c.id = next_client_++;
        clients_.push_back(std::move(c));
    }
}

// A connection beyond the limit. Closed with its request unread, the socket
// would be reset and the refusal lost with it: the refusal goes out, the
// write side is shut, and what the client sends is read until it hangs up
// (or kRefusalLinger has passed).
void ServeLoop::refuse(platform::Socket socket) {
    const std::string refusal = busy_reply();
    platform::send_some(socket, refusal);
    platform::shut_down_sending(socket);
    if (refused_.size() >= kMaxRefused) return;  // closed as it goes
    refused_.push_back({std::move(socket), Clock::now() + kRefusalLinger});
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
        const auto sent = platform::send_some(c.socket, c.output);
        if (sent.status == platform::SocketIo::Done) {
            c.output.erase(0, sent.bytes);
            continue;
        }
        if (sent.status == platform::SocketIo::WouldBlock) break;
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
    std::erase_if(clients_, [](const Client& c) { return c.dead; });
    core_->clients.store(clients_.size());
}

}  // namespace

void RigServer::serve() { ServeLoop(core_, listener_, options_, submit_).run(); }

}  // namespace velmora
