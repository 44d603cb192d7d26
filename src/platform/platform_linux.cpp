// Linux side of the platform services that need no GUI: timer resolution,
// thread placement and priority, the audio threads' scheduling class,
// wake-ups, paths.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {
// Windows' THREAD_PRIORITY_HIGHEST lifts a thread two steps above normal
// inside its class; a nice value of -5 is the same modest lift on Linux. It
// needs CAP_SYS_NICE (or a matching RLIMIT_NICE); without it the call fails
// and the caller only reports it.
constexpr int kHighestNormalNice = -5;
}  // namespace

void begin_timer_resolution() {}
void end_timer_resolution() {}

Status pin_current_thread_to_core(int core) {
    if (core < 0 || core >= CPU_SETSIZE) return Status::fail(std::strerror(EINVAL));
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    const int rc = pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    if (rc != 0) return Status::fail(std::strerror(rc));
    return Status::ok();
}

Status raise_current_thread_priority() {
    // With PRIO_PROCESS and a thread id, Linux changes that one thread only.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, kHighestNormalNice) != 0) return Status::fail(std::strerror(errno));
    return Status::ok();
}

void name_current_thread(std::string_view name) {
    char buf[16] = {};  // the kernel's limit, terminator included
    name.copy(buf, sizeof buf - 1);
    pthread_setname_np(pthread_self(), buf);
}

Result<ProAudioToken> join_pro_audio_class(std::string_view) { return ProAudioToken{}; }
Status leave_pro_audio_class(ProAudioToken) { return Status::ok(); }

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeFd::signal() const {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    // A full counter (2^64 - 2 signals) still reads as signalled: nothing lost.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool WakeFd::clear() const {
    if (fd_ < 0) return false;
    uint64_t count = 0;
    for (;;) {
        if (::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return true;
        if (errno != EINTR) return false;  // EAGAIN: nothing pending
    }
}

void wait_for_wake(const WakeFd* wake, std::chrono::microseconds timeout) {
    if (timeout.count() < 0) timeout = {};
    if (wake == nullptr || !wake->valid()) {
        std::this_thread::sleep_for(timeout);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return;
        const timespec ts{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
        pollfd pfd{wake->native(), POLLIN, 0};
        const int ready = ::ppoll(&pfd, 1, &ts, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) (void)wake->clear();
        return;
    }
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return working_dir();
    return exe.parent_path();
}

std::filesystem::path working_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return ".";
    return dir;
}

}  // namespace velmora::platform
