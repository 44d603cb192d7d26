// waterfall_history.bin: rows cut at the stored width, written whole or
// not at all.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "scope/scope_test_support.hpp"
#include "scope/waterfall_history.hpp"

namespace velmora {
namespace {

using testing::ramp_sweep;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

std::vector<uint8_t> file_of(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    // Byte i is i × 7 mod 251, so adjacent rows differ and a row cut at the wrong offset fails:
    // byte 475 is 3325 mod 251 = 62.
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 % 251);
    return v;
}

// Only the rows the image shows are read: a file of 500 MB once took 20 s
// and 700 MB at start-up and made every sweep shift a million rows.
TEST(WaterfallHistoryLoad, FileIsCutIntoRowsOfTheStoredWidthUpToTheImageHeight) {
    struct Case {
        size_t bytes, width, height, rows;
        bool whole_file;
    };
    // whole_file is true only when every byte became a row: 47,500 = 100 × 475 is whole, while
    // 47,600 leaves 100 bytes, 1000 at width 400 leaves 200, and 250 × 475 stops at the image's
    // 100 rows.
    for (const Case c : {Case{47'500, 475, 100, 100, true}, Case{47'600, 475, 100, 100, false},
                         Case{474, 475, 100, 0, false}, Case{950, 475, 100, 2, true}, Case{1000, 400, 100, 2, false},
                         Case{0, 475, 100, 0, true}, Case{250 * 475, 475, 100, 100, false},
                         Case{250 * 475 + 3, 475, 100, 100, false}, Case{5 * 20, 20, 5, 5, true},
                         Case{6 * 20, 20, 5, 5, false}, Case{1, 1, 1, 1, true}}) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes at width " << c.width << ", height " << c.height);
        TempDir dir;
        const auto bytes = file_of(c.bytes);
        write_bytes(dir / "waterfall_history.bin", bytes);
        WaterfallState state = make_waterfall({.width = c.width, .height = c.height});
        const auto loaded = load_waterfall_history(state, dir / "waterfall_history.bin");
        ASSERT_TRUE(loaded.is_ok());
        EXPECT_EQ(loaded.value().rows, c.rows);
        EXPECT_EQ(loaded.value().whole_file, c.whole_file);
        ASSERT_EQ(state.waterfall_rows.size(), c.rows);
        // Row r is bytes [r × width, (r + 1) × width) of the file, so the file's first row becomes
        // the newest.
        for (size_t r = 0; r < c.rows; ++r)
            ASSERT_EQ(state.waterfall_rows[r],
                      std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(r * c.width),
                                           bytes.begin() + static_cast<ptrdiff_t>((r + 1) * c.width)))
                << "row " << r;
    }
}

TEST(WaterfallHistoryLoad, RowsArePaintedNewestFirstAndMarkedForUpload) {
    TempDir dir;
    std::vector<uint8_t> bytes;
    for (unsigned r = 0; r < 3; ++r) {
        // Three distinct ramps into a five-row image: rows 0 to 2 are painted, rows 3 and 4 stay
        // black.
        const auto row = ramp_sweep(475, r * 40);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    write_bytes(dir / "h.bin", bytes);
    WaterfallState state = make_waterfall({.offset = 0.0f, .gain = 1.0f, .palette = 6, .height = 5});
    ASSERT_TRUE(load_waterfall_history(state, dir / "h.bin").is_ok());
    // A loaded history replaces the image, so the texture must take it whole.
    EXPECT_TRUE(pending_waterfall_upload(state).whole);
    EXPECT_EQ(waterfall_row(state, 1)[10], waterfall_colour(state, ramp_sweep(475, 40)[10]));
    EXPECT_EQ(waterfall_row(state, 3)[10], kOpaqueBlack);
}

TEST(WaterfallHistoryLoad, SweepsOfTheSameWidthContinueTheLoadedHistory) {
    TempDir dir;
    WaterfallHistory saved{ramp_sweep(475, 1), ramp_sweep(475, 2), ramp_sweep(475, 3)};
    ASSERT_TRUE(save_waterfall_history(saved, dir / "h.bin").is_ok());
    WaterfallState state = make_waterfall({.height = 5});
    ASSERT_TRUE(load_waterfall_history(state, dir / "h.bin").is_ok());

    const ScopeFrame next = ramp_sweep(475, 9);
    apply_scope_sweep(state, next);
    // The loaded rows keep their order after the new sweep is prepended.
    EXPECT_EQ(state.waterfall_rows, (WaterfallHistory{next, saved[0], saved[1], saved[2]}));
    for (size_t r = 0; r < 4; ++r) {
        const auto row = waterfall_row(state, r);
        for (size_t i : {0u, 200u, 474u})
            ASSERT_EQ(row[i], waterfall_colour(state, state.waterfall_rows[r][i])) << "row " << r;
    }
    EXPECT_EQ(waterfall_row(state, 4)[0], kOpaqueBlack);

    // A sweep of another width restarts the history with itself alone.
    apply_scope_sweep(state, ramp_sweep(500, 9));
    EXPECT_EQ(state.waterfall_rows.size(), 1u);
}

TEST(WaterfallHistoryLoad, EmptyFileStillRebuildsToAnAllBlackImage) {
    TempDir dir;
    // An empty file still loads, unlike the missing file below, so the image is rebuilt and
    // marked.
    write_bytes(dir / "waterfall_history.bin", {});
    WaterfallState state = make_waterfall({.width = 20, .height = 4});
    ASSERT_TRUE(load_waterfall_history(state, dir / "waterfall_history.bin").is_ok());
    EXPECT_TRUE(state.waterfall_rows.empty());
    // 20 × 4 = 80 black pixels.
    EXPECT_EQ(state.waterfall_pixels, std::vector<ScopeColour>(80, kOpaqueBlack));
    EXPECT_TRUE(waterfall_dirty(state));  // the waterfall view appears
}

TEST(WaterfallHistoryLoad, MissingOrUnreadableFileLeavesTheStateAlone) {
    TempDir dir;
    WaterfallState state = make_waterfall({});
    // A path that is absent and one that is a directory both fail, leaving the history empty and
    // nothing to upload.
    EXPECT_FALSE(load_waterfall_history(state, dir / "absent.bin").is_ok());
    std::filesystem::create_directory(dir / "a_directory");
    EXPECT_FALSE(load_waterfall_history(state, dir / "a_directory").is_ok());
    EXPECT_TRUE(state.waterfall_rows.empty());
    EXPECT_FALSE(waterfall_dirty(state));
}

TEST(WaterfallHistoryLoad, StoredWidthOfZeroCutsAtTheDefaultWidth) {
    TempDir dir;
    write_bytes(dir / "h.bin", file_of(950));
    WaterfallState state = make_waterfall({.width = 0});
    // The zero width falls back to 475, so 950 bytes make exactly two rows.
    ASSERT_TRUE(load_waterfall_history(state, dir / "h.bin").is_ok());
    EXPECT_EQ(state.waterfall_rows.size(), 2u);
    EXPECT_EQ(state.waterfall_rows[0].size(), 475u);
}

TEST(WaterfallHistorySave, RowsAreWrittenNewestFirstWithNothingElse) {
    TempDir dir;
    WaterfallHistory rows;
    for (unsigned r = 0; r < 37; ++r) rows.push_back(ramp_sweep(475, r));
    ASSERT_TRUE(save_waterfall_history(rows, dir / "waterfall_history.bin").is_ok());
    const auto bytes = read_bytes(dir / "waterfall_history.bin");
    // 37 rows × 475 = 17,575 bytes: no header or trailer.
    ASSERT_EQ(bytes.size(), 17'575u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 475), rows[0]);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 475, bytes.end()), rows[36]);
    // The temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(WaterfallHistorySave, SaveThenLoadGivesTheSameHistoryAndEmptyWritesAnEmptyFile) {
    TempDir dir;
    WaterfallState state = make_waterfall({.height = 10});
    // Fourteen sweeps into a ten-row image leave the ten newest.
    for (unsigned i = 0; i < 14; ++i) apply_scope_sweep(state, ramp_sweep(475, i));
    ASSERT_TRUE(save_waterfall_history(state.waterfall_rows, dir / "h.bin").is_ok());
    WaterfallState loaded = make_waterfall({.height = 10});
    ASSERT_TRUE(load_waterfall_history(loaded, dir / "h.bin").is_ok());
    EXPECT_EQ(loaded.waterfall_rows, state.waterfall_rows);
    EXPECT_EQ(loaded.waterfall_pixels.size(), state.waterfall_pixels.size());
    for (size_t r = 0; r < 10; ++r) {
        const auto a = waterfall_row(loaded, r), b = waterfall_row(state, r);
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << r;
    }

    // An empty history writes an empty file rather than leaving the old one.
    ASSERT_TRUE(save_waterfall_history({}, dir / "h.bin").is_ok());
    EXPECT_TRUE(read_bytes(dir / "h.bin").empty());
}

TEST(WaterfallHistorySave, FileThatCannotBeCreatedOrReplacedIsReported) {
    TempDir dir;
    write_bytes(dir / "plain_file", {1, 2, 3});
    // The parent is a plain file, so the file cannot be created; the error names the target file.
    const Status not_created = save_waterfall_history({ramp_sweep(475, 1)}, dir / "plain_file" / "h.bin");
    EXPECT_FALSE(not_created.is_ok());
    EXPECT_NE(not_created.error().find("h.bin"), std::string::npos) << not_created.error();

    // The name is taken by a directory: the finished temporary file cannot
    // replace it, and is cleaned away.
    std::filesystem::create_directories(dir / "h.bin" / "inside");
    const Status not_replaced = save_waterfall_history({ramp_sweep(475, 1)}, dir / "h.bin");
    EXPECT_FALSE(not_replaced.is_ok());
    EXPECT_NE(not_replaced.error().find("h.bin"), std::string::npos) << not_replaced.error();
    // The temporary file is the target's name with .tmp appended.
    EXPECT_FALSE(std::filesystem::exists(dir / "h.bin.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "h.bin" / "inside"));
}

TEST(WaterfallHistorySave, WriteErrorPartWayKeepsThePreviousFile) {
    TempDir dir;
    const auto previous = file_of(950);
    write_bytes(dir / "h.bin", previous);
    // The temporary file is the full device: every write fails after the
    // open succeeds, as on a full disk.
    std::error_code ec;
    // Opening h.bin.tmp opens the device instead; when the symlink or the device is unavailable
    // the test is skipped.
    std::filesystem::create_symlink("/dev/full", dir / "h.bin.tmp", ec);
    if (ec || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
    // 40 × 475 = 19,000 bytes, so the failure surfaces during writing, not only at close.
    WaterfallHistory rows(40, ramp_sweep(475, 3));  // more than the stream buffers
    const Status s = save_waterfall_history(rows, dir / "h.bin");
    EXPECT_FALSE(s.is_ok());
    EXPECT_EQ(read_bytes(dir / "h.bin"), previous);
}

// ---------------------------------------------------------------- writer

std::vector<uint8_t> joined(const WaterfallHistory& rows) {
    // The file's expected contents: rows concatenated newest first.
    std::vector<uint8_t> out;
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

TEST(WaterfallHistoryWriter, WritesOnlyWhatChanged) {
    TempDir dir;
    const auto path = dir / "h.bin";
    WaterfallHistory rows{ramp_sweep(475, 1), ramp_sweep(475, 2)};
    WaterfallHistoryWriter writer(path);

    // save returns true when a write is queued; wait_idle waits for it and returns its status.
    EXPECT_TRUE(writer.save(rows));
    ASSERT_TRUE(writer.wait_idle().is_ok());
    EXPECT_EQ(read_bytes(path), joined(rows));
    EXPECT_FALSE(writer.save(rows)) << "the same history again";
    // An equal copy is also refused, so rows are compared by content, not by object.
    EXPECT_FALSE(writer.save(WaterfallHistory(rows)));

    rows.insert(rows.begin(), ramp_sweep(475, 3));  // a sweep arrived
    EXPECT_TRUE(writer.save(rows));
    ASSERT_TRUE(writer.wait_idle().is_ok());
    EXPECT_EQ(read_bytes(path), joined(rows));
    // A single flipped bit in a row of the same length is still seen as a change.
    rows[1][7] ^= 1;  // same length, one byte differs
    EXPECT_TRUE(writer.save(rows));
    ASSERT_TRUE(writer.wait_idle().is_ok());
    // Three writes: the first save, the inserted sweep and the flipped byte.
    EXPECT_EQ(writer.writes(), 3u);
    EXPECT_EQ(read_bytes(path), joined(rows));
}

TEST(WaterfallHistoryWriter, HistoryFoundWholeInTheFileIsNotWrittenAgain) {
    TempDir dir;
    const WaterfallHistory rows{ramp_sweep(475, 1)};
    WaterfallHistoryWriter writer(dir / "h.bin");
    // Records the rows as already in the file, so an equal save queues nothing and the file is
    // never created.
    writer.mark_stored(rows);
    EXPECT_FALSE(writer.save(rows));
    EXPECT_TRUE(writer.wait_idle().is_ok());
    EXPECT_EQ(writer.writes(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "h.bin"));
    // An empty history differs from the stored one, so an empty file is written.
    EXPECT_TRUE(writer.save({}));  // emptied: the file is written, empty
    ASSERT_TRUE(writer.wait_idle().is_ok());
    EXPECT_TRUE(read_bytes(dir / "h.bin").empty());
}

TEST(WaterfallHistoryWriter, FailedWriteIsTriedAgainByTheNextSaveOfTheSameRows) {
    TempDir dir;
    // The parent directory does not exist yet, so the first write fails.
    const auto path = dir / "later" / "h.bin";
    const WaterfallHistory rows{ramp_sweep(475, 4)};
    WaterfallHistoryWriter writer(path);
    EXPECT_TRUE(writer.save(rows));
    const Status failed = writer.wait_idle();
    EXPECT_FALSE(failed.is_ok());
    EXPECT_NE(failed.error().find("h.bin"), std::string::npos) << failed.error();

    std::filesystem::create_directory(dir / "later");
    // The failed write was not recorded as stored, so the same rows are queued again.
    EXPECT_TRUE(writer.save(rows));
    ASSERT_TRUE(writer.wait_idle().is_ok());
    EXPECT_EQ(read_bytes(path), joined(rows));
}

// The settings are saved from the interface's thread, which must never
// wait for the disk: a save returns while the write is stuck.
TEST(WaterfallHistoryWriter, SaveReturnsWhileTheWriteIsStuckAndTheEndWritesTheLatest) {
    TempDir dir;
    const auto path = dir / "h.bin";
    // A pipe with no reader yet stands for a disk that does not answer: the
    // writer's thread blocks opening the temporary file until it is read.
    std::filesystem::path stuck = path;
    stuck += ".tmp";
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipe in the file system to stand for a stuck disk";
#else
    // The named pipe sits at the temporary path, so the writer's open blocks until a reader opens
    // it.
    if (::mkfifo(stuck.c_str(), 0600) != 0) GTEST_SKIP() << "no named pipe to stand for a stuck disk";
    const WaterfallHistory first{ramp_sweep(475, 1)};
    const WaterfallHistory latest{ramp_sweep(475, 2), ramp_sweep(475, 1)};
    std::vector<uint8_t> through_the_pipe;
    {
        WaterfallHistoryWriter writer(path);
        // save returns at once although the writer's thread is blocked opening the pipe.
        EXPECT_TRUE(writer.save(first));  // returned: the pipe has no reader yet
        std::ifstream pipe(stuck, std::ios::binary);  // the disk answers
        // Opening the pipe unblocks the writer; reading to the end collects everything it wrote
        // into the temporary file.
        through_the_pipe.assign(std::istreambuf_iterator<char>(pipe), std::istreambuf_iterator<char>());
        // Queued while the first write may still be finishing; the writer's destruction at the end
        // of the scope waits for it.
        EXPECT_TRUE(writer.save(latest));
        // Leaving the scope waits for the latest history to be written.
    }
    EXPECT_EQ(through_the_pipe, joined(first));
    // The latest history reached the target path, replacing what went through the pipe.
    EXPECT_EQ(read_bytes(path), joined(latest));
#endif
}

}  // namespace
}  // namespace velmora
