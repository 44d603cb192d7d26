#include "scope/waterfall_history.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace velmora {

namespace {

// "waterfall_history.bin: Permission denied": the file and the OS's words.
std::string os_error(const std::filesystem::path& path, int err) {
    return path.filename().string() + ": " + std::strerror(err != 0 ? err : EIO);
}

}  // namespace

Status save_waterfall_history(const WaterfallHistory& rows, const std::filesystem::path& path) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    std::error_code ignored;

    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Status::fail(os_error(temp, errno));
    for (const auto& row : rows) {
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
        if (!out) break;
    }
    out.flush();
    // A row that could not be written would silently shorten the history
    // and shift every later row: the old file stays instead.
    const int write_error = out ? 0 : errno;
    out.close();
    if (write_error != 0 || out.fail()) {
        const int err = write_error != 0 ? write_error : errno;
        std::filesystem::remove(temp, ignored);
        return Status::fail(os_error(temp, err));
    }

    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ignored);
        return Status::fail(path.filename().string() + ": " + ec.message());
    }
    return Status::ok();
}

Status load_waterfall_history(WaterfallState& state, const std::filesystem::path& path) {
    if (state.waterfall_width == 0) state.waterfall_width = kDefaultWaterfallWidth;
    const size_t width = state.waterfall_width;

    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::fail(os_error(path, errno));

    // All or nothing: a read error part-way leaves the history as it was.
    WaterfallHistory loaded;
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path, size_error);
    if (!size_error) loaded.reserve(static_cast<size_t>(size / width));
    for (;;) {
        ScopeFrame row(width);
        in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(width));
        if (static_cast<size_t>(in.gcount()) == width) loaded.push_back(std::move(row));
        if (!in) break;  // the end of the file, a short last piece, or an error
    }
    if (in.bad()) return Status::fail(os_error(path, errno));

    state.waterfall_rows.insert(state.waterfall_rows.end(), std::make_move_iterator(loaded.begin()),
                                std::make_move_iterator(loaded.end()));
    rebuild_waterfall(state);
    return Status::ok();
}

}  // namespace velmora
