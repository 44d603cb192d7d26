// The network radio server on loopback, as station software uses it: four
// clients each polling "f", "m" and "t" ten times a second, one command at a
// time, each waiting for its answer (as Hamlib's client does).
//
//  - poll_latency: request-to-answer time of every command over 5 s.
//    Goal: p99 under 5 ms. Counters: p50_us, p99_us, max_us, answers.
//  - poll_cpu: the server thread's CPU time over 5 s of that polling, less
//    its CPU time over 5 s with the same four clients connected and silent.
//    Goal: under 1 % of one core. Counters: cpu_percent_above_idle,
//    idle_cpu_percent, and with_clients_cpu_percent (the whole process,
//    clients included: an upper bound).
// The server answers reads from the published snapshot: the interface's
// thread takes no part in them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rigctl/rig_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 4;
constexpr auto kPollPeriod = 100ms;
constexpr auto kRun = 5s;

// CPU seconds of this process's threads named `name` (/proc, in clock ticks).
double thread_cpu_seconds(const std::string& name) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::vector<std::string> f{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
        if (f.size() > 12) total += (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return total;
}

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int connect_to(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends `line` and reads until `lines` answer lines have come; false on error.
bool ask(int fd, const std::string& line, int lines, std::string& buffer) {
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
    buffer.clear();
    while (std::count(buffer.begin(), buffer.end(), '\n') < lines) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
        char b[512];
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) return false;
        buffer.append(b, static_cast<size_t>(n));
    }
    return true;
}

struct Bench {
    std::unique_ptr<RigServer> server;
    std::vector<int> fds;

    Bench() {
        RigServerOptions o;
        o.port = 0;
        auto started = RigServer::start(o, [](const RigRequest&, RigAnswerHandle h) { h.answer(0); });
        if (!started) return;
        server = std::move(*started);
        RigSnapshot rig;
        rig.connected = true;
        server->publish(rig);
        for (int i = 0; i < kClients; ++i) fds.push_back(connect_to(server->port()));
    }
    ~Bench() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return server && std::none_of(fds.begin(), fds.end(), [](int fd) { return fd < 0; }); }

    // Every client polls for `run`; the latencies of every command, or empty
    // on a failed exchange.
    std::vector<double> poll(Clock::duration run) {
        std::mutex mutex;
        std::vector<double> all;
        std::atomic<bool> failed = false;
        std::vector<std::thread> threads;
        const auto end = Clock::now() + run;
        for (int i = 0; i < kClients; ++i) {
            threads.emplace_back([&, fd = fds[static_cast<size_t>(i)], i] {
                std::vector<double> mine;
                std::string buffer;
                // Clients out of step with each other, as separate programs are.
                auto next = Clock::now() + kPollPeriod * i / kClients;
                while (next < end && !failed) {
                    std::this_thread::sleep_until(next);
                    next += kPollPeriod;
                    for (const auto& [line, lines] : {std::pair{"f\n", 1}, std::pair{"m\n", 2}, std::pair{"t\n", 1}}) {
                        const auto start = Clock::now();
                        if (!ask(fd, line, lines, buffer)) {
                            failed = true;
                            return;
                        }
                        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                    }
                }
                std::lock_guard lock(mutex);
                all.insert(all.end(), mine.begin(), mine.end());
            });
        }
        for (auto& t : threads) t.join();
        if (failed) all.clear();
        return all;
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

void poll_latency(benchmark::State& state) {
    Bench b;
    if (!b.ok()) {
        state.SkipWithError("the server could not start on loopback");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) latencies = b.poll(kRun);
    if (latencies.empty()) {
        state.SkipWithError("a client lost its answer");
        return;
    }
    state.counters["p50_us"] = percentile(latencies, 0.50);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["max_us"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["answers"] = static_cast<double>(latencies.size());
}
BENCHMARK(poll_latency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void poll_cpu(benchmark::State& state) {
    Bench b;
    if (!b.ok()) {
        state.SkipWithError("the server could not start on loopback");
        return;
    }
    const std::string thread = RigServer::kThreadName;
    double idle = 0, polling = 0, idle_all = 0, polling_all = 0;
    for (auto _ : state) {
        const double idle_start = thread_cpu_seconds(thread);
        const double idle_all_start = process_cpu_seconds();
        std::this_thread::sleep_for(kRun);
        idle = thread_cpu_seconds(thread) - idle_start;
        idle_all = process_cpu_seconds() - idle_all_start;
        const double poll_start = thread_cpu_seconds(thread);
        const double poll_all_start = process_cpu_seconds();
        if (b.poll(kRun).empty()) {
            state.SkipWithError("a client lost its answer");
            return;
        }
        polling = thread_cpu_seconds(thread) - poll_start;
        polling_all = process_cpu_seconds() - poll_all_start;
    }
    const double seconds = std::chrono::duration<double>(kRun).count();
    // The server's thread: what the program spends on it.
    state.counters["idle_cpu_percent"] = idle / seconds * 100;
    state.counters["cpu_percent_above_idle"] = (polling - idle) / seconds * 100;
    // With the four clients, which run in this process too: an upper bound.
    state.counters["with_clients_cpu_percent"] = (polling_all - idle_all) / seconds * 100;
}
BENCHMARK(poll_cpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
