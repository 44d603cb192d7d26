// A regular file opened for reading by decoding libraries that take the C
// runtime's descriptor (mpg123_open_fd, sf_open_fd). Linux: file_linux.cpp;
// Windows: file_windows.cpp (the C runtime's descriptors over wide names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "util/result.hpp"

namespace velmora::platform {

struct FileOpenError {
    bool not_found = false;  // no such file or folder: another spelling may be tried
    std::string text;        // the system's ("No such file or directory"...)
};

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    explicit ReadOnlyFile(int descriptor) : fd_(descriptor) {}
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int descriptor() const { return fd_; }
    // Back to the first byte; on failure the system's text.
    Status rewind() const;
    // Up to `buffer.size()` bytes from `offset`, leaving the position where
    // it was. The count (0 at the end), or the system's text.
    Result<size_t> read_at(std::span<unsigned char> buffer, uint64_t offset) const;
    // A second descriptor of the file, sharing its position, for a library
    // that closes what it is given (libsndfile closes it even when it fails
    // to open it): the taker owns it. Not inherited by programs started
    // later. On failure the system's text.
    Result<int> duplicate() const;

private:
    int fd_ = -1;
};

// Opens `path` for reading without ever waiting on it: a named pipe would
// otherwise hold the caller until something writes to it. Errors: the
// system's text; "Is a directory" for a folder; "not a regular file" for a
// device or a pipe (they have no length, and some never end).
Result<ReadOnlyFile, FileOpenError> open_regular_file(const std::filesystem::path& path);

// std::fopen for a path of any spelling (Windows takes the wide name, not
// the ANSI code page's). `mode` is fopen's: "rb", "wb", and "wbx" to create
// a file that must not exist yet. Null with errno set on failure.
std::FILE* open_c_file(const std::filesystem::path& path, const char* mode);

}  // namespace velmora::platform
