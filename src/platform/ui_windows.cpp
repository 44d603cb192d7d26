// Message box, address opening and the open-file dialog through the
// system's own calls: they need no window of ours and never go through a
// command interpreter. The dialog runs on the dialog thread, which alone
// initialises COM for it.
#include "windows_text.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog_thread.hpp"
#include "platform/ui.hpp"

namespace velmora::platform {

MessageBoxAnswer ask_yes_no(const std::string& caption, const std::string& text) {
    // The update check asks before any window exists: the box comes to the
    // front on its own.
    const int pressed = ::MessageBoxW(nullptr, windows::to_wide(text).c_str(), windows::to_wide(caption).c_str(),
                                      MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TASKMODAL);
    if (pressed == IDYES) return MessageBoxAnswer::Yes;
    if (pressed == IDNO) return MessageBoxAnswer::No;
    return MessageBoxAnswer::Failed;
}

Status open_url(const std::string& url) {
    // The shell hands the address to the browser (or a file:// guide to its
    // viewer) as one argument; ShellExecuteW answers above 32 on success.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", windows::to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return Status::ok();
    // The shell sets the last error; its own small codes are the fallback
    // (most of them are system error numbers too).
    DWORD code = ::GetLastError();
    if (code == ERROR_SUCCESS) code = result == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION : static_cast<DWORD>(result);
    return Status::fail(windows::system_error_text(code));
}

namespace {

// A COM interface released on every way out.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

// "*.mp3;*.wav": the system matches patterns in any letter case.
std::wstring patterns(const FileFilter& filter) {
    std::wstring joined;
    for (const std::string& extension : filter.extensions) {
        if (!joined.empty()) joined += L';';
        joined += L"*." + windows::to_wide(extension);
    }
    return joined.empty() ? std::wstring(L"*.*") : joined;
}

}  // namespace

std::optional<std::filesystem::path> choose_file_to_open(const std::string& title, std::span<const FileFilter> filters) {
    // Once for the dialog thread, which lives as long as the process.
    static thread_local const bool com_ready =
        SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    if (!com_ready) return std::nullopt;
    Com<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))))
        return std::nullopt;

    // The texts must outlive the calls that take pointers to them.
    std::vector<std::wstring> names;
    std::vector<std::wstring> specs;
    for (const FileFilter& f : filters) {
        names.push_back(windows::to_wide(f.name));
        specs.push_back(patterns(f));
    }
    std::vector<COMDLG_FILTERSPEC> types;
    for (size_t i = 0; i < names.size(); ++i) types.push_back({names[i].c_str(), specs[i].c_str()});
    if (!types.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        dialog->SetFileTypeIndex(1);  // one-based: the first filter
    }
    dialog->SetTitle(windows::to_wide(title).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options)))
        dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);

    // Cancelled: HRESULT_FROM_WIN32(ERROR_CANCELLED).
    if (FAILED(dialog->Show(nullptr))) return std::nullopt;
    Com<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
    std::optional<std::filesystem::path> chosen = std::filesystem::path(std::wstring(path));
    ::CoTaskMemFree(path);
    return chosen;
}

void run_on_dialog_thread(std::function<void()> job) { dialog_thread().post(std::move(job)); }

// A lost display ends nothing on Windows: the desktop outlives the program.
void on_display_lost(void (*)()) {}

}  // namespace velmora::platform
