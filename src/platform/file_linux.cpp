// Linux side of platform/file.hpp.
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::platform {

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so its destructor closes nothing and each descriptor has one owner.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    // Without this check, a self-move would close the descriptor and then keep the closed number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Status ReadOnlyFile::rewind() const {
    // lseek returns the new offset, so only 0 means the rewind succeeded.
    if (::lseek(fd_, 0, SEEK_SET) == 0) return Status::ok();
    return Status::fail(std::strerror(errno));
}

Result<size_t> ReadOnlyFile::read_at(std::span<unsigned char> buffer, uint64_t offset) const {
    for (;;) {
        // pread does not move the shared offset; a signal that interrupts it (EINTR) simply
        // retries.
        const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return Result<size_t>::fail(std::strerror(errno));
    }
}

Result<int> ReadOnlyFile::duplicate() const {
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return Result<int>::fail(std::strerror(errno));
    return own;
}

Result<ReadOnlyFile, FileOpenError> open_regular_file(const std::filesystem::path& path) {
    using Opened = Result<ReadOnlyFile, FileOpenError>;
    // O_NONBLOCK keeps a FIFO from blocking the open; wrapping at once closes the descriptor on
    // every early return.
    ReadOnlyFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.descriptor() < 0) return Opened::fail({errno == ENOENT, std::strerror(errno)});
    struct stat status {};
    if (::fstat(file.descriptor(), &status) != 0) return Opened::fail({false, std::strerror(errno)});
    // Tested before S_ISREG so a folder gets the system's "Is a directory" text.
    if (S_ISDIR(status.st_mode)) return Opened::fail({false, std::strerror(EISDIR)});
    if (!S_ISREG(status.st_mode)) return Opened::fail({false, "not a regular file"});
    return file;
}

std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace velmora::platform
