// Windows side of the platform services that need no GUI: timer resolution,
// thread placement and priority, the audio threads' multimedia class,
// wake-ups, paths.
#include "windows_text.hpp"

#include <avrt.h>
#include <timeapi.h>

#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

__attribute__((format(gnu_printf, 2, 3))) ThreadNote note(bool failed, const char* format, ...) {
    ThreadNote n;
    n.failed = failed;
    va_list args;
    va_start(args, format);
    std::vsnprintf(n.buffer.data(), n.buffer.size(), format, args);
    va_end(args);
    return n;
}

// The last error's text, in a buffer of the caller's: nothing is allocated.
struct LastError {
    char text[160];
    LastError() { windows::system_error_text(::GetLastError(), text, sizeof text); }
};

}  // namespace

// The scheduler then wakes threads within a millisecond of their deadline
// instead of the default 15.6 ms tick: the link's command spacing and the
// frame pacing depend on it.
void begin_timer_resolution() { ::timeBeginPeriod(1); }
void end_timer_resolution() { ::timeEndPeriod(1); }

ThreadNote pin_current_thread_to_core(int core) {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) {
        const LastError err;
        return note(true, "Windows Affinity: Echec de la liaison au coeur %d. Erreur: %s", core, err.text);
    }
    // One processor group: the 64 cores a mask can name are plenty here.
    constexpr int kMaskBits = static_cast<int>(sizeof(DWORD_PTR) * 8);
    if (core < 0 || core >= kMaskBits || (process_mask & (DWORD_PTR{1} << core)) == 0)
        return note(false, "Windows Affinity: Pas de coeur %d ici (%d coeurs utilisables), thread non lie a un coeur.",
                    core, std::popcount(static_cast<std::uint64_t>(process_mask)));
    if (::SetThreadAffinityMask(::GetCurrentThread(), DWORD_PTR{1} << core) == 0) {
        const LastError err;
        return note(true, "Windows Affinity: Echec de la liaison au coeur %d. Erreur: %s", core, err.text);
    }
    return note(false, "Windows Affinity: Thread lie au coeur de processeur %d avec succes.", core);
}

ThreadNote raise_current_thread_priority() {
    // Inside the normal class: no privilege is needed, and the thread stays
    // below the system's own real-time work.
    if (::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST))
        return note(false, "Windows Priority: Priorite du thread elevee en HIGHEST.");
    const LastError err;
    return note(true, "Windows Priority: Echec de l'elevation HIGHEST. Erreur: %s", err.text);
}

void write_thread_note(const ThreadNote& note) {
    if (note.empty()) return;
    std::FILE* stream = note.failed ? stderr : stdout;
    const auto text = note.text();
    ::_lock_file(stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    ::_unlock_file(stream);
}

void name_current_thread(std::string_view name) {
    // Windows 10 1607 and later; looked up at run time, as older systems and
    // the import libraries we build with lack it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = [] {
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        const FARPROC proc = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(proc));
    }();
    if (set_description == nullptr) return;
    const std::wstring wide = windows::to_wide(name);
    (void)set_description(::GetCurrentThread(), wide.c_str());
}

ThreadNote join_pro_audio_class(std::string_view task, ProAudioToken& token) {
    token = {};
    const int task_len = static_cast<int>(task.size());
    // The task name is a short key of the multimedia class scheduler's
    // registry ("Pro Audio"): a fixed buffer, nothing allocated.
    wchar_t wide_task[64] = {};
    const int n = task.empty() ? 0
                               : ::MultiByteToWideChar(CP_UTF8, 0, task.data(), task_len, wide_task,
                                                       static_cast<int>(sizeof wide_task / sizeof wide_task[0]) - 1);
    if (n <= 0) {
        const LastError err;
        return note(true, "Windows MMCSS: Echec de l'association (avrt.dll). Erreur: %s", err.text);
    }
    DWORD task_index = 0;
    const HANDLE registration = ::AvSetMmThreadCharacteristicsW(wide_task, &task_index);
    if (registration == nullptr) {
        const LastError err;
        return note(true, "Windows MMCSS: Echec de l'association (avrt.dll). Erreur: %s", err.text);
    }
    token.changed = true;
    token.task = registration;
    return note(false, "Windows MMCSS: Thread associe a la classe \"%.*s\" avec succes.", task_len, task.data());
}

ThreadNote leave_pro_audio_class(const ProAudioToken& token) {
    if (!token.changed) return {};
    if (!::AvRevertMmThreadCharacteristics(static_cast<HANDLE>(token.task))) {
        const LastError err;
        return note(true, "Windows MMCSS: Echec de la sortie du mode multimedial. Erreur: %s", err.text);
    }
    return note(false, "Windows MMCSS: Thread libere et sorti du mode multimedial.");
}

// Auto-reset: the wait that sees the signal also clears it, so that signals
// given while nobody waits are kept as one and none is lost between a wait
// and a separate clear.
WakeFd::WakeFd() : event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

WakeFd::~WakeFd() {
    if (event_ != nullptr) ::CloseHandle(static_cast<HANDLE>(event_));
}

void WakeFd::signal() const {
    if (event_ != nullptr) ::SetEvent(static_cast<HANDLE>(event_));
}

bool WakeFd::clear() const {
    return event_ != nullptr && ::WaitForSingleObject(static_cast<HANDLE>(event_), 0) == WAIT_OBJECT_0;
}

void wait_for_wake(const WakeFd* wake, std::chrono::microseconds timeout) {
    if (timeout.count() < 0) timeout = {};
    if (wake == nullptr || !wake->valid()) {
        std::this_thread::sleep_for(timeout);
        return;
    }
    // The system waits in whole milliseconds and may end one a tick early:
    // rounded up and waited again, so that the deadline is never cut short.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        const DWORD ms = left.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left.count());
        if (::WaitForSingleObject(static_cast<HANDLE>(wake->native()), ms) != WAIT_TIMEOUT) return;
    }
}

std::filesystem::path executable_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return working_dir();
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer).parent_path();
        }
        // Cut to the buffer: a long path (\\?\ prefixed) needs more room.
        if (buffer.size() >= 32768) return working_dir();
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path working_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return ".";
    return dir;
}

std::filesystem::path user_cache_dir() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || local[0] == L'\0') return {};
    return std::filesystem::path(local) / L"velmora" / L"cache";
}

}  // namespace velmora::platform
