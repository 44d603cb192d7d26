// The name the system's tools show for the calling thread: /proc's comm on
// Linux, the thread description on Windows (what debuggers and Process
// Explorer show). Empty when the system keeps none.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#endif

namespace velmora::testing {

inline std::string current_thread_name_shown() {
#ifdef _WIN32
    // Looked up at run time like the program does: older systems lack it.
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC proc = kernel ? ::GetProcAddress(kernel, "GetThreadDescription") : nullptr;
    const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(proc));
    PWSTR wide = nullptr;
    if (get == nullptr || FAILED(get(::GetCurrentThread(), &wide)) || wide == nullptr) return {};
    std::string utf8;
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
        utf8.resize(static_cast<size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
        utf8.pop_back();  // the terminating zero
    }
    ::LocalFree(wide);
    return utf8;
#else
    std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/comm");
    std::string shown;
    std::getline(in, shown);
    return shown;
#endif
}

}  // namespace velmora::testing
