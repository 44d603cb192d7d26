// waterfall_history.bin: the waterfall rows kept between runs. No header, no
// count: row 0 (the newest sweep) first, each row its raw amplitude bytes,
// so the file is rows x width bytes. The width is not in the file; it is the
// setting scope_waterfall_width, saved alongside.
//
// The history never holds more rows than the image shows: a load takes the
// newest `waterfall_height` rows and leaves the rest of the file unread (a
// file of 500 MB once took 20 s and 700 MB to start, and made every sweep
// shift a million rows), and the next save writes the shorter history back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "scope/waterfall.hpp"
#include "util/result.hpp"

namespace velmora {

inline constexpr const char* kWaterfallHistoryFile = "waterfall_history.bin";

// Writes every row, newest first. The bytes go to a temporary file beside
// `path` that replaces it only once complete, so a failed or interrupted save
// leaves the previous history whole. Returns the OS's error text when the
// file cannot be created or written.
Status save_waterfall_history(const WaterfallHistory& rows, const std::filesystem::path& path);

// What a load took from the file.
struct HistoryLoad {
    size_t rows = 0;
    // The rows taken are the whole file: nothing beyond the image's height,
    // no short tail. When false the file differs from the history, and the
    // next save must rewrite it.
    bool whole_file = true;
};

// Reads the first `state.waterfall_height` rows of `path`, cut at
// `state.waterfall_width` bytes (a shorter last piece is dropped), appends
// them to the history and repaints the image; the rest of the file is not
// read. A missing or unreadable file leaves the state untouched and returns
// the reason, which start-up does not report.
Result<HistoryLoad> load_waterfall_history(WaterfallState& state, const std::filesystem::path& path);

// Saves the history off the interface's thread, and only when it changed.
//
// `save` compares the history with the one last handed over (or found whole
// in the file at start-up, `mark_stored`): when they are equal nothing
// happens; otherwise one copy goes to the writer's thread, replacing a copy
// that is still waiting, and the call returns at once. The thread writes
// with `save_waterfall_history` (atomically) and starts with the first write.
// A failed write is tried again by the next save, even of the same rows.
// Destruction writes what is still waiting, then ends the thread: the last
// history of a run reaches the disk.
class WaterfallHistoryWriter {
public:
    explicit WaterfallHistoryWriter(std::filesystem::path path);
    ~WaterfallHistoryWriter();
    WaterfallHistoryWriter(const WaterfallHistoryWriter&) = delete;
    WaterfallHistoryWriter& operator=(const WaterfallHistoryWriter&) = delete;

    // Caller's thread. The file holds exactly `rows`.
    void mark_stored(const WaterfallHistory& rows);
    // Caller's thread. True when a write was handed to the writer's thread.
    bool save(const WaterfallHistory& rows);
    // Any thread: waits until nothing is waiting or being written; the
    // result of the last write (ok when none was made).
    Status wait_idle();
    // How many files were written (failed ones included).
    size_t writes() const;

    const std::filesystem::path& path() const { return path_; }

private:
    void run();

    const std::filesystem::path path_;
    // Caller's thread only: what the file holds or is about to hold.
    std::shared_ptr<const WaterfallHistory> stored_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;   // the writer: something to write, or the end
    std::condition_variable idle_;   // wait_idle: a write finished
    std::shared_ptr<const WaterfallHistory> pending_;
    bool writing_ = false;
    bool ending_ = false;
    bool failed_ = false;  // the last write failed: the next save writes again
    size_t writes_ = 0;
    Status last_ = Status::ok();
    std::thread thread_;
};

}  // namespace velmora
