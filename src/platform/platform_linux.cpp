// Linux side of the platform services that need no GUI: timer resolution,
// thread placement and priority, the audio threads' scheduling class, paths.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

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
