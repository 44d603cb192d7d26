/*
 * Runs the simulator's text control channel. execute_control splits one line into words,
 * dispatches on the first word to a RadioSimulator call, and returns either text ending in "ok" or
 * a single "error:" line. ControlServer binds a Unix stream socket, and a background thread polls
 * it together with a wake pipe and the connected clients. That thread splits each client's input
 * on newlines and sends back one reply per line, so all clients' commands run one at a time on it.
 * stop writes to the pipe to end the loop, joins the thread, then closes and unlinks the socket;
 * the destructor calls stop.
 */
#include "radiosim/control.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "radiosim/simulator.hpp"

namespace velmora::radiosim {

namespace {

constexpr std::string_view kHelp =
    "dial <hz>                      main dial (transceive broadcast)\n"
    "mode <LSB|USB|AM|CW|RTTY|FM|CW-R|RTTY-R|WFM|DV|DD> [filter 1-3]\n"
    "data on|off [filter 1-3]       data mode of the current VFO\n"
    "ptt on|off                     transmit from the microphone\n"
    "silent on|off                  answer nothing, port stays\n"
    "echo on|off                    bus echo of received frames\n"
    "unplug | plug                  USB port vanishes / returns\n"
    "reboot                         power cycle: port gone while booting\n"
    "power on|off                   front-panel power button\n"
    "state                          one JSON line\n"
    "log [n] | log clear            last n received frames (default 50)\n"
    "help\n";

// Spaces, tabs and carriage returns all separate words, so CRLF lines parse, and runs of
// separators yield no empty words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

template <class T>
std::optional<T> parse_number(std::string_view s) {
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<bool> parse_on_off(std::string_view s) {
    if (s == "on" || s == "1") return true;
    if (s == "off" || s == "0") return false;
    return std::nullopt;
}

// Status tests true on success; on failure its error text becomes the reply.
std::string done(const Status& s) { return s ? "ok\n" : "error: " + s.error() + "\n"; }
std::string fail(std::string_view why) { return "error: " + std::string(why) + "\n"; }

}  // namespace

std::string execute_control(RadioSimulator& sim, std::string_view line) {
    const auto w = split_words(line);
    if (w.empty()) return fail("empty command (try help)");
    const std::string_view cmd = w[0];
    // Accepts exactly one argument; a missing or extra word gives nothing.
    auto on_off_arg = [&]() -> std::optional<bool> { return w.size() == 2 ? parse_on_off(w[1]) : std::nullopt; };

    if (cmd == "help") return std::string(kHelp) + "ok\n";
    if (cmd == "state") return sim.state_json() + "\nok\n";
    if (cmd == "dial") {
        const auto hz = w.size() == 2 ? parse_number<uint64_t>(w[1]) : std::nullopt;
        if (!hz) return fail("usage: dial <hz>");
        return done(sim.dial(*hz));
    }
    if (cmd == "mode") {
        const auto mode = w.size() >= 2 ? mode_from_text(w[1]) : std::nullopt;
        // The filter defaults to 1 when omitted and is clamped to 255 before narrowing to a byte.
        const auto filter = w.size() == 3 ? parse_number<unsigned>(w[2]) : std::optional<unsigned>(1);
        if (!mode || !filter || w.size() > 3) return fail("usage: mode <name> [filter]");
        return done(sim.set_mode(*mode, static_cast<uint8_t>(std::min(*filter, 255u))));
    }
    if (cmd == "data") {
        const auto on = w.size() >= 2 ? parse_on_off(w[1]) : std::nullopt;
        auto filter = w.size() == 3 ? parse_number<unsigned>(w[2]) : std::nullopt;
        // When only on or off is given, the current VFO's filter is kept.
        if (w.size() == 2 && on) filter = sim.state().current().filter;
        if (!on || !filter || w.size() > 3) return fail("usage: data on|off [filter]");
        return done(sim.set_data(*on, static_cast<uint8_t>(std::min(*filter, 255u))));
    }
    if (cmd == "ptt" || cmd == "silent" || cmd == "echo" || cmd == "power") {
        const auto on = on_off_arg();
        if (!on) return fail("usage: " + std::string(cmd) + " on|off");
        if (cmd == "ptt") sim.set_ptt(*on);
        else if (cmd == "silent") sim.set_silent(*on);
        else if (cmd == "echo") sim.set_echo(*on);
        else sim.power_button(*on);
        return "ok\n";
    }
    // The comma operator runs the call and then returns "ok"; with extra words these fall through
    // to the unknown-command reply.
    if (cmd == "unplug" && w.size() == 1) return sim.unplug(), "ok\n";
    if (cmd == "plug" && w.size() == 1) return sim.plug(), "ok\n";
    if (cmd == "reboot" && w.size() == 1) return sim.reboot(), "ok\n";
    if (cmd == "log") {
        if (w.size() == 2 && w[1] == "clear") return sim.clear_received(), "ok\n";
        // Defaults to 50; only the last n frames are printed, oldest first.
        const auto n = w.size() == 2 ? parse_number<size_t>(w[1]) : std::optional<size_t>(50);
        if (!n || w.size() > 2) return fail("usage: log [n] | log clear");
        const auto frames = sim.received();
        std::string out;
        for (size_t i = frames.size() > *n ? frames.size() - *n : 0; i < frames.size(); ++i)
            out += sim.format_frame(frames[i]) + "\n";
        return out + "ok\n";
    }
    return fail("unknown command '" + std::string(cmd) + "' (try help)");
}

ControlServer::~ControlServer() { stop(); }

Status ControlServer::start(const std::string& path) {
    sockaddr_un addr{};
    // sun_path needs room for the terminating NUL, hence the >=.
    if (path.size() >= sizeof addr.sun_path) return Status::fail("control path too long: " + path);
    struct stat st {};
    // lstat does not follow a symlink. A leftover socket is removed, and any other kind of file
    // makes start fail without deleting it.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return Status::fail(path + " exists and is not a socket");
        ::unlink(path.c_str());  // left by a run that did not end cleanly
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return Status::fail(std::string("socket: ") + std::strerror(errno));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
        const auto s = Status::fail("control socket " + path + ": " + std::strerror(errno));
        ::close(listen_fd_);
        listen_fd_ = -1;
        return s;
    }
    // The pipe lets stop interrupt the blocking poll; if it cannot be made, the socket file just
    // bound is removed.
    if (pipe2(wake_fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        ::unlink(path.c_str());
        return Status::fail(std::string("pipe: ") + std::strerror(errno));
    }
    path_ = path;
    // The thread starts only after every descriptor it polls exists.
    thread_ = std::thread([this] { run(); });
    return Status::ok();
}

void ControlServer::stop() {
    // The byte's value is never read; any event on the pipe ends the loop.
    if (wake_fds_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(wake_fds_[1], &c, 1);
    }
    // Joining first means the thread never polls a listener that has already been closed.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        ::unlink(path_.c_str());
    }
    for (int& fd : wake_fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void ControlServer::run() {
    struct Client {
        int fd;
        std::string in;
    };
    std::vector<Client> clients;
    for (;;) {
        // The list is rebuilt on every pass: index 0 is the pipe, 1 the listener, and client i
        // sits at index i + 2.
        std::vector<pollfd> fds{{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
        // An infinite timeout; EINTR just loops again, and any other poll error ends the thread.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const timeval limit{2, 0};  // a client that stops reading cannot hold the server
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                clients.push_back({fd, {}});
            }
        }
        // Clients accepted just now have no entry in `fds` yet.
        for (size_t i = 0; i + 2 < fds.size(); ++i) {
            if (!fds[i + 2].revents) continue;
            auto& c = clients[i];
            char buf[512];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            // A read of 0 means the peer closed and a negative read is an error; either closes the
            // client.
            bool close_it = n <= 0;
            if (n > 0) c.in.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = c.in.find('\n')) != std::string::npos) {
                const std::string reply = execute_control(sim_, std::string_view(c.in).substr(0, nl));
                // Each line is erased after it runs, so several lines from one read are answered
                // in order.
                c.in.erase(0, nl + 1);
                // Replies are short; a client that does not read them is dropped.
                if (::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                    close_it = true;
            }
            // An unterminated line longer than 4096 bytes drops the client.
            if (c.in.size() > 4096) close_it = true;
            // A closed client is marked -1 and removed only after this loop, so client indices
            // keep matching fds while it runs.
            if (close_it) c.fd = (::close(c.fd), -1);
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    // Clients still open are closed here; the listener and pipe are left to stop.
    for (auto& c : clients) ::close(c.fd);
}

}  // namespace velmora::radiosim
