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

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {
// Windows' THREAD_PRIORITY_HIGHEST lifts a thread two steps above normal
// inside its class; a nice value of -5 is the same modest lift on Linux.
constexpr int kHighestNormalNice = -5;
// The audio threads' real-time priority: low among real-time threads (the
// sound server's own run above it), above every normal thread.
constexpr int kProAudioPriority = 10;

// Formats into the note's fixed buffer with vsnprintf, so nothing is allocated and a message
// longer than 223 characters is cut, always terminated; the format attribute lets the compiler
// check each call's arguments.
__attribute__((format(printf, 2, 3))) ThreadNote note(bool failed, const char* format, ...) {
    ThreadNote n;
    n.failed = failed;
    va_list args;
    va_start(args, format);
    std::vsnprintf(n.buffer.data(), n.buffer.size(), format, args);
    va_end(args);
    return n;
}

// Any policy not listed here, SCHED_OTHER included, is reported as SCHED_OTHER.
const char* policy_name(int policy) {
    switch (policy) {
        case SCHED_FIFO: return "SCHED_FIFO";
        case SCHED_RR: return "SCHED_RR";
        case SCHED_BATCH: return "SCHED_BATCH";
        case SCHED_IDLE: return "SCHED_IDLE";
        default: return "SCHED_OTHER";
    }
}

// Both codes mean the system withheld the right; callers report that as an unfailed note, on
// standard output.
bool not_permitted(int err) { return err == EPERM || err == EACCES; }
}  // namespace

void begin_timer_resolution() {}
void end_timer_resolution() {}

// The process's allowed set is read first, so a core the process may not use is reported rather
// than pinned; e.g. core 3 where only cores 0 and 1 are allowed gives a note naming 2 usable
// cores, not failed.
ThreadNote pin_current_thread_to_core(int core) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (const int rc = pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed); rc != 0)
        return note(true, "Linux Affinity: Echec de la liaison au coeur %d. Erreur: %s", core, std::strerror(rc));
    // The range check comes before CPU_ISSET, which must not be given a negative core or one past
    // CPU_SETSIZE.
    if (core < 0 || core >= CPU_SETSIZE || !CPU_ISSET(core, &allowed))
        return note(false, "Linux Affinity: Pas de coeur %d ici (%d coeurs utilisables), thread non lie a un coeur.",
                    core, CPU_COUNT(&allowed));
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    if (const int rc = pthread_setaffinity_np(pthread_self(), sizeof(set), &set); rc != 0)
        return note(true, "Linux Affinity: Echec de la liaison au coeur %d. Erreur: %s", core, std::strerror(rc));
    return note(false, "Linux Affinity: Thread lie au coeur de processeur %d avec succes (sched_setaffinity).", core);
}

ThreadNote raise_current_thread_priority() {
    // With PRIO_PROCESS and a thread id, Linux changes that one thread only.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, kHighestNormalNice) == 0)
        return note(false, "Linux Priority: Priorite du thread elevee (nice %d, setpriority).", kHighestNormalNice);
    // errno is saved before strerror and the note's formatting can overwrite it.
    const int err = errno;
    if (not_permitted(err))
        return note(false,
                    "Linux Priority: Priorite elevee non disponible (nice %d refuse: %s), le thread reste en priorite "
                    "normale.",
                    kHighestNormalNice, std::strerror(err));
    return note(true, "Linux Priority: Echec de l'elevation (nice %d). Erreur: %s", kHighestNormalNice,
                std::strerror(err));
}

// The stream lock is held across the text, the newline and the flush, so one note stays one whole
// line; the flush makes it appear at once even on a buffered stream.
void write_thread_note(const ThreadNote& note) {
    if (note.empty()) return;
    std::FILE* stream = note.failed ? stderr : stdout;
    const auto text = note.text();
    ::flockfile(stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    ::funlockfile(stream);
}

void name_current_thread(std::string_view name) {
    // Zero-filled and copied to at most 15 bytes, so the name is always terminated; a longer name
    // is cut, and setpriority-style errors from pthread_setname_np are ignored.
    char buf[16] = {};  // the kernel's limit, terminator included
    name.copy(buf, sizeof buf - 1);
    pthread_setname_np(pthread_self(), buf);
}

ThreadNote join_pro_audio_class(std::string_view task, ProAudioToken& token) {
    // Reset first, so every early return leaves changed false and leave_pro_audio_class then does
    // nothing.
    token = {};
    // The length goes to "%.*s" because a string_view need not be terminated.
    const int task_len = static_cast<int>(task.size());
    sched_param param{};
    int policy = SCHED_OTHER;
    if (const int rc = pthread_getschedparam(pthread_self(), &policy, &param); rc != 0)
        return note(true, "Linux audio: Echec de la lecture de l'ordonnancement. Erreur: %s", std::strerror(rc));
    // The audio library may have made its thread real-time already (through
    // the system's RealtimeKit): that is kept as it is.
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return note(false, "Linux audio: Thread deja en temps reel (%s, priorite %d), garde pour la classe \"%.*s\".",
                    policy_name(policy), param.sched_priority, task_len, task.data());
    // Kept inside the range the system reports for SCHED_FIFO.
    const int priority = std::clamp(kProAudioPriority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    const sched_param raised{priority};
    if (const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised); rc != 0) {
        if (not_permitted(rc))
            return note(false,
                        "Linux audio: Temps reel non disponible pour la classe \"%.*s\" (SCHED_FIFO refuse: %s), "
                        "le thread reste en %s.",
                        task_len, task.data(), std::strerror(rc), policy_name(policy));
        return note(true, "Linux audio: Echec du passage en temps reel (SCHED_FIFO). Erreur: %s", std::strerror(rc));
    }
    // Only after a successful switch does the token record the previous policy and priority.
    token = {true, policy, param.sched_priority};
    return note(false, "Linux audio: Thread passe en temps reel (SCHED_FIFO, priorite %d) pour la classe \"%.*s\".",
                priority, task_len, task.data());
}

// Acts on the calling thread, so it must run on the thread that joined.
ThreadNote leave_pro_audio_class(const ProAudioToken& token) {
    if (!token.changed) return {};
    const sched_param before{token.priority};
    if (const int rc = pthread_setschedparam(pthread_self(), token.policy, &before); rc != 0)
        return note(true, "Linux audio: Echec du retour a %s. Erreur: %s", policy_name(token.policy), std::strerror(rc));
    return note(false, "Linux audio: Thread rendu a son ordonnancement d'origine (%s).", policy_name(token.policy));
}

// Non-blocking so that clear() returns on an empty counter instead of blocking; if eventfd fails,
// fd_ is -1 and valid() is false.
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

// One read returns the whole counter and resets it to zero, however many signals were given.
bool WakeFd::clear() const {
    if (fd_ < 0) return false;
    uint64_t count = 0;
    for (;;) {
        if (::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return true;
        if (errno != EINTR) return false;  // EAGAIN: nothing pending
    }
}

// A negative timeout becomes zero; the deadline comes from steady_clock so that a wait interrupted
// by a signal resumes with only the time left.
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
        // Nanoseconds split for timespec: 1,500,000,000 ns left gives 1 s and 500,000,000 ns.
        const timespec ts{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
        pollfd pfd{wake->native(), POLLIN, 0};
        const int ready = ::ppoll(&pfd, 1, &ts, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        // Cleared only when the eventfd was ready, so the next wait does not return at once; a
        // timeout or an error returns without reading it.
        if (ready > 0) (void)wake->clear();
        return;
    }
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    // /proc/self/exe links to the running binary; when it cannot be read, the working directory
    // stands in.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return working_dir();
    return exe.parent_path();
}

std::filesystem::path working_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    // A failed current_path yields the relative ".".
    if (ec) return ".";
    return dir;
}

std::filesystem::path user_cache_dir() {
    // A relative XDG_CACHE_HOME is invalid by the base-directory rules: ignored.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "velmora";
    // An unset or empty HOME falls through to the empty path.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".cache" / "velmora";
    return {};
}

}  // namespace velmora::platform
