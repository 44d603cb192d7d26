// Windows side of platform/file.hpp: the C runtime's descriptors (what
// mpg123_open_fd and sf_open_fd read through), opened by wide name so that
// any UTF-8 name the program holds reaches the file system intact.
#include "platform/file.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velmora::platform {

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::_close(fd_);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Status ReadOnlyFile::rewind() const {
    if (::_lseeki64(fd_, 0, SEEK_SET) == 0) return Status::ok();
    return Status::fail(std::strerror(errno));
}

// The C runtime has no pread: seek, read, and seek back. The descriptor is
// used by one thread at a time (the file's owner), so nothing moves it
// in between.
Result<size_t> ReadOnlyFile::read_at(std::span<unsigned char> buffer, uint64_t offset) const {
    const __int64 was = ::_lseeki64(fd_, 0, SEEK_CUR);
    if (was < 0 || ::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0)
        return Result<size_t>::fail(std::strerror(errno));
    const unsigned wanted = static_cast<unsigned>(std::min<size_t>(buffer.size(), 1u << 30));
    const int got = ::_read(fd_, buffer.data(), wanted);
    const int error = errno;
    ::_lseeki64(fd_, was, SEEK_SET);
    if (got < 0) return Result<size_t>::fail(std::strerror(error));
    return static_cast<size_t>(got);
}

Result<int> ReadOnlyFile::duplicate() const {
    const int own = ::_dup(fd_);
    if (own < 0) return Result<int>::fail(std::strerror(errno));
    return own;
}

Result<ReadOnlyFile, FileOpenError> open_regular_file(const std::filesystem::path& path) {
    using Opened = Result<ReadOnlyFile, FileOpenError>;
    // The C runtime refuses a folder with "Permission denied": asked first,
    // so that the text says what it is.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return Opened::fail({false, std::strerror(EISDIR)});
    // Shared for deletion and renaming, as on Linux: the operator may
    // replace or remove a file the program holds open (a beacon message
    // being played); the open handle keeps reading the old data.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                             error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
        const int code = missing ? ENOENT : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES : EIO;
        return Opened::fail({missing, std::strerror(code)});
    }
    ReadOnlyFile file(::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY));
    if (file.descriptor() < 0) {
        const int error = errno;
        ::CloseHandle(h);
        return Opened::fail({false, std::strerror(error)});
    }
    struct _stat64 status {};
    if (::_fstat64(file.descriptor(), &status) != 0) return Opened::fail({false, std::strerror(errno)});
    // Devices (CON, NUL, COM1) and pipes have no length, and some never end.
    if ((status.st_mode & _S_IFMT) != _S_IFREG) return Opened::fail({false, "not a regular file"});
    return file;
}

// The C runtime of MinGW (msvcrt) knows no "x" in a mode: the exclusive
// create is _wopen's _O_EXCL, and the stream is opened over its descriptor.
std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
    const std::string_view m(mode);
    if (m.find('x') != std::string_view::npos) {
        const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd < 0) return nullptr;
        std::FILE* file = ::_fdopen(fd, "wb");
        if (file == nullptr) ::_close(fd);
        return file;
    }
    const std::wstring wide_mode(m.begin(), m.end());
    std::FILE* file = ::_wfopen(path.c_str(), wide_mode.c_str());
    // Windows refuses a folder with "Permission denied", which would send the
    // operator after the file's rights: say what it is.
    if (file == nullptr && errno == EACCES) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) errno = EISDIR;
    }
    return file;
}

}  // namespace velmora::platform
