#include "scope/waterfall_history.hpp"
#include "util/utf8_path.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace velmora {

namespace {

// "waterfall_history.bin: Permission denied": the file and the OS's words.
std::string os_error(const std::filesystem::path& path, int err) {
    return utf8_of(path.filename()) + ": " + std::strerror(err != 0 ? err : EIO);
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
        return Status::fail(utf8_of(path.filename()) + ": " + ec.message());
    }
    return Status::ok();
}

Result<HistoryLoad> load_waterfall_history(WaterfallState& state, const std::filesystem::path& path) {
    if (state.waterfall_width == 0) state.waterfall_width = kDefaultWaterfallWidth;
    const size_t width = state.waterfall_width;
    const size_t keep = state.waterfall_height;

    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<HistoryLoad>::fail(os_error(path, errno));

    // All or nothing: a read error part-way leaves the history as it was.
    WaterfallHistory loaded;
    loaded.reserve(keep);
    while (loaded.size() < keep) {
        ScopeFrame row(width);
        in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(width));
        if (static_cast<size_t>(in.gcount()) == width) loaded.push_back(std::move(row));
        if (!in) break;  // the end of the file, a short last piece, or an error
    }
    if (in.bad()) return Result<HistoryLoad>::fail(os_error(path, errno));
    // Rows beyond the window, or a short tail: the file is more than the
    // history, and the next save makes it match.
    HistoryLoad found{loaded.size(), true};
    if (in)
        found.whole_file = in.peek() == std::ifstream::traits_type::eof();  // stopped at the window's height
    else
        found.whole_file = in.gcount() == 0;  // stopped at the end of the file

    state.waterfall_rows.insert(state.waterfall_rows.end(), std::make_move_iterator(loaded.begin()),
                                std::make_move_iterator(loaded.end()));
    rebuild_waterfall(state);
    return found;
}

// ---------------------------------------------------------------- writer

WaterfallHistoryWriter::WaterfallHistoryWriter(std::filesystem::path path) : path_(std::move(path)) {}

WaterfallHistoryWriter::~WaterfallHistoryWriter() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void WaterfallHistoryWriter::mark_stored(const WaterfallHistory& rows) {
    stored_ = std::make_shared<const WaterfallHistory>(rows);
}

bool WaterfallHistoryWriter::save(const WaterfallHistory& rows) {
    {
        std::lock_guard lock(mutex_);
        if (stored_ && !failed_ && *stored_ == rows) return false;
        failed_ = false;
        stored_ = std::make_shared<const WaterfallHistory>(rows);
        pending_ = stored_;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return true;
}

Status WaterfallHistoryWriter::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
    return last_;
}

size_t WaterfallHistoryWriter::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void WaterfallHistoryWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || ending_; });
        if (!pending_) return;  // ending, and everything handed over is written
        const auto rows = std::move(pending_);
        pending_.reset();
        writing_ = true;
        lock.unlock();
        Status result = save_waterfall_history(*rows, path_);
        lock.lock();
        writing_ = false;
        ++writes_;
        // A newer history may already wait; it is written next either way.
        if (!result.is_ok() && !pending_) failed_ = true;
        last_ = std::move(result);
        idle_.notify_all();
    }
}

}  // namespace velmora
