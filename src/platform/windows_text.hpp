// Windows side of the platform layer only: text at the system's calls. The
// program's strings are UTF-8; the system's wide calls take UTF-16, and its
// messages come back as UTF-16 to be turned into UTF-8 for the console.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora::platform::windows {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD rather than
// failing the whole call.
inline std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

inline std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// The system's words for `code` in UTF-8, written into `out` (always
// terminated), without its trailing full stop and line end; "erreur <code>"
// when the system has no text for it. Allocates nothing: the audio threads
// report from a real-time callback.
inline void system_error_text(DWORD code, char* out, size_t size) {
    if (size == 0) return;
    wchar_t wide[256];
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, wide,
                               static_cast<DWORD>(sizeof wide / sizeof wide[0]), nullptr);
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' || wide[n - 1] == L'.')) --n;
    int written = 0;
    if (n > 0)
        written = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), out, static_cast<int>(size - 1), nullptr,
                                        nullptr);
    if (written <= 0) {
        std::snprintf(out, size, "erreur %lu", static_cast<unsigned long>(code));
        return;
    }
    out[written] = '\0';
}

inline std::string system_error_text(DWORD code) {
    char text[512];
    system_error_text(code, text, sizeof text);
    return text;
}

}  // namespace velmora::platform::windows
