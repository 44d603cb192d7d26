// The font atlas kept between runs: what is read back is what was built, a
// file made under other fonts or another version is refused, and no damaged
// file is ever trusted.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/host/atlas_cache.hpp"
#include "gui/host/fonts.hpp"
#include "support/imgui_harness.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A folder of its own per test, removed afterwards.
class TempDir {
public:
    // Named after the suite and the test, so each test gets its own folder. Anything left from an
    // earlier run is removed first, so a test never starts with an old cache file in place.
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() / (std::string("velmora_atlas_") + info->test_suite_name() + "_" + info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Owner rights are put back before removal because
    // AnUnwritableFolderIsReportedAndLeavesTheOldFile takes owner_write off the folder, and
    // remove_all could not delete its entries without it. The error_code overloads keep the
    // destructor from throwing.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Truncates any existing file, so the bytes given become its whole content. Write errors are not
// checked.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Its only use sits in the non-Windows branch below, so on Windows it is unused and the attribute
// keeps that build from warning.
[[maybe_unused]] std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 4 x 3 texture, so 12 RGBA pixels. There are two fonts: the second is a copy of the first with
// px 22, kind 1 and only its first glyph left. The glyphs include a codepoint above 0xFFFF, a
// coloured one and an invisible space.
CachedAtlas small_atlas() {
    CachedAtlas a;
    a.width = 4;
    a.height = 3;
    a.white_u = 0.125f;
    a.white_v = 0.5f;
    a.uses_colors = true;
    a.uv_lines = {0, 0.25f, 1, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f};
    CachedFont f;
    f.px = 13;
    f.size = 13;
    f.ascent = 12;
    f.descent = -3;
    f.fallback_char = 0xFFFD;
    f.ellipsis_char = 0x2026;
    f.dot_char = '.';
    f.metrics_surface = 1234;
    f.glyphs = {{'A', false, true, 8, 0, 1, 7, 12, 0, 0, 0.5f, 0.25f}, {0x1F4FB, true, true, 13, 0.5f, 0, 12.5f, 12, 0.5f, 0, 1, 1},
                {' ', false, false, 4, 0, 0, 0, 0, 0, 0, 0, 0}};
    a.fonts.push_back(f);
    f.px = 22;
    f.kind = 1;
    f.glyphs.resize(1);
    a.fonts.push_back(f);
    // Pixel i is 0x01020304 * (i + 1), for example 0x01020304 for i = 0 and 0x0C182430 for i = 11.
    // Its four bytes all differ, so a byte-order mix-up shows.
    for (uint32_t i = 0; i < 12; ++i) a.rgba.push_back(0x01020304u * (i + 1));
    return a;
}

TEST(AtlasCacheFormat, RoundTripKeepsEveryField) {
    const CachedAtlas a = small_atlas();
    const auto bytes = encode_atlas_cache(a, "key one");
    auto back = decode_atlas_cache(bytes, "key one");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value(), a);
    // Little-endian whatever the machine: the first pixel's low byte first.
    const size_t first_pixel = bytes.size() - 12 * 4;
    EXPECT_EQ(bytes[first_pixel], 0x04);
    EXPECT_EQ(bytes[first_pixel + 3], 0x01);
}

// Every way a file can be wrong: each is refused, with "autre version" only
// where it was written under another key (the log tells stale from damaged).
TEST(AtlasCacheFormat, DamagedTruncatedOrForeignFilesAreRefused) {
    // At 23 characters this key makes the header 8 + 4 + 4 + 23 + 8 + 8 = 55 bytes.
    const std::string key = "format 1\nversion 1.2.3\n";
    const auto good = encode_atlas_cache(small_atlas(), key);
    // The flips below show the layout: the format sits at byte 8, the key length at bytes 12 to 15
    // and the key from byte 16.
    const size_t header = 8 + 4 + 4 + key.size() + 8 + 8;
    const auto with = [&](std::function<void(CachedAtlas&)> change) {
        CachedAtlas a = small_atlas();
        change(a);
        return encode_atlas_cache(a, key);
    };
    // XOR with 0x40 changes exactly one bit of one byte.
    const auto flipped = [&](size_t at) {
        auto b = good;
        b[at] ^= 0x40;
        return b;
    };
    // Keeps the first n bytes of the good file.
    const auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(n)); };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool stale;
    };
    // Only the format and key flips must report kAtlasCacheStale; every other case must fail as
    // damage. The "with" cases are encoded afresh, so their checksum is right and only the
    // decoder's value checks can refuse them.
    const Case cases[] = {
        {"empty", {}, false},
        {"magic only", cut(8), false},
        {"cut in the key", cut(20), false},
        {"cut after the header", cut(header), false},
        {"cut in the fonts", cut(header + 60), false},
        {"one byte short", cut(good.size() - 1), false},
        {"one byte more", [&] { auto b = good; b.push_back(0); return b; }(), false},
        {"another magic", flipped(0), false},
        {"another format", flipped(8), true},
        {"another key", flipped(16 + 3), true},
        {"a pixel flipped", flipped(good.size() - 5), false},
        {"a line flipped", flipped(header + 50), false},
        {"key length beyond the file", [&] { auto b = good; b[15] = 0x7F; return b; }(), false},
        // Checksummed, yet nonsense: what a hostile writer could make.
        {"pixels short of the size", with([](CachedAtlas& a) { a.rgba.pop_back(); }), false},
        {"a huge width", with([](CachedAtlas& a) { a.width = 1 << 30; }), false},
        {"no width", with([](CachedAtlas& a) { a.width = 0; }), false},
        {"no font", with([](CachedAtlas& a) { a.fonts.clear(); }), false},
        {"a font without glyphs", with([](CachedAtlas& a) { a.fonts[1].glyphs.clear(); }), false},
        {"a codepoint beyond Unicode", with([](CachedAtlas& a) { a.fonts[0].glyphs[0].codepoint = 0x110000; }), false},
        {"a NaN corner", with([](CachedAtlas& a) { a.fonts[0].glyphs[1].x1 = std::numeric_limits<float>::quiet_NaN(); }), false},
        {"an infinite size", with([](CachedAtlas& a) { a.fonts[0].size = std::numeric_limits<float>::infinity(); }), false},
        {"a zero scale", with([](CachedAtlas& a) { a.fonts[0].scale = 0; }), false},
    };
    // error() is read only when the decode failed. A case that is wrongly accepted is reported by
    // the EXPECT_FALSE alone.
    for (const Case& c : cases) {
        auto got = decode_atlas_cache(c.bytes, key);
        EXPECT_FALSE(got) << c.what;
        if (!got) {
            EXPECT_EQ(got.error() == kAtlasCacheStale, c.stale) << c.what << ": " << got.error();
        }
    }
}

// The key depends on the version text, the layout text, the list of font paths (an empty entry
// included), and each file's time and size, or its absence.
TEST(AtlasCacheKey, ChangesWithWhatTheAtlasIsMadeOf) {
    TempDir dir;
    const fs::path font = dir.path() / "Font.ttf";
    write_file(font, {1, 2, 3, 4});
    const std::vector<std::string> paths = {font.string(), ""};
    const std::string key = atlas_cache_key("16.1.3", "layout", paths);
    // Calling again with the same inputs must give the same key.
    EXPECT_EQ(atlas_cache_key("16.1.3", "layout", paths), key) << "the same inputs give the same key";

    EXPECT_NE(atlas_cache_key("16.1.4", "layout", paths), key);
    EXPECT_NE(atlas_cache_key("16.1.3", "other ranges", paths), key);
    EXPECT_NE(atlas_cache_key("16.1.3", "layout", std::vector<std::string>{font.string(), font.string()}), key)
        << "a family installed since";
    const auto mtime = fs::last_write_time(font);
    fs::last_write_time(font, mtime + std::chrono::seconds(5));
    EXPECT_NE(atlas_cache_key("16.1.3", "layout", paths), key) << "the font file touched";
    // Putting the old time back restores the key, so the key reflects the file as it is now, not
    // what happened to it.
    fs::last_write_time(font, mtime);
    EXPECT_EQ(atlas_cache_key("16.1.3", "layout", paths), key);
    // A five-byte file with the original time must still change the key, so size counts, not only
    // the time.
    write_file(font, {1, 2, 3, 4, 5});
    fs::last_write_time(font, mtime);
    EXPECT_NE(atlas_cache_key("16.1.3", "layout", paths), key) << "the font file replaced, same time";
    fs::remove(font);
    EXPECT_NE(atlas_cache_key("16.1.3", "layout", paths), key) << "the font file gone";
}

TEST(AtlasCacheFile, SavedWholeOverTheOldOneAndLoadedBack) {
    TempDir dir;
    // "deeper" does not exist yet; save_atlas_cache must create it.
    const fs::path file = dir.path() / "deeper" / kAtlasCacheFile;  // the folder is made
    // A missing file is reported as "absent" rather than as damage.
    EXPECT_EQ(load_atlas_cache(file, "k").error(), "absent");
    const auto first = encode_atlas_cache(small_atlas(), "k");
    ASSERT_TRUE(save_atlas_cache(file, first));
    CachedAtlas other = small_atlas();
    other.white_u = 0.75f;
    // The second save replaces the first file, and the load must return the second atlas, with
    // white_u 0.75.
    ASSERT_TRUE(save_atlas_cache(file, encode_atlas_cache(other, "k")));
    auto loaded = load_atlas_cache(file, "k");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded.value(), other);
    // Exactly one entry in the folder: the saved file, with no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1) << "no temporary left";
}

// A cache folder that cannot be made or written: the save says why, the old
// file (if any) stays as it was.
TEST(AtlasCacheFile, AnUnwritableFolderIsReportedAndLeavesTheOldFile) {
    TempDir dir;
    const fs::path blocker = dir.path() / "not_a_folder";
    write_file(blocker, {0});
    // The cache folder would have to be a regular file, so no folder can be made there and the
    // save must fail with a non-empty reason.
    const Status through_file = save_atlas_cache(blocker / kAtlasCacheFile, encode_atlas_cache(small_atlas(), "k"));
    EXPECT_FALSE(through_file);
    EXPECT_FALSE(through_file.error().empty());

#ifndef _WIN32
    const fs::path file = dir.path() / kAtlasCacheFile;
    const auto old = encode_atlas_cache(small_atlas(), "old");
    write_file(file, old);
    // Without write rights on the folder no new file can be created in it. The probe checks that
    // this really holds, since some accounts ignore folder permissions.
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    if (std::FILE* probe = std::fopen((dir.path() / "probe").c_str(), "wb")) {
        std::fclose(probe);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    // The save must fail and leave the old file's bytes as they were, which read_file checks
    // below.
    EXPECT_FALSE(save_atlas_cache(file, encode_atlas_cache(small_atlas(), "new")));
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(read_file(file), old);
#endif
}

// The ImGui side: the fonts read back are those that were built, glyph for
// glyph and pixel for pixel, and font_of_size answers with them.
class CachedFonts : public ::testing::Test {
protected:
    // Loading or building makes those fonts current: default_font() points into them. The test's
    // atlases are locals, so the shared test atlas gets the built-in fonts back after each test.
    void TearDown() override { build_builtin_fonts(testing::test_font_atlas()); }

    // Glyph tables and index lookups are compared byte for byte, so any field that differs fails,
    // not just the metrics.
    static void expect_same_fonts(const ImFontAtlas& a, const ImFontAtlas& b) {
        ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
        ASSERT_EQ(a.TexWidth, b.TexWidth);
        ASSERT_EQ(a.TexHeight, b.TexHeight);
        EXPECT_EQ(a.TexUvWhitePixel.x, b.TexUvWhitePixel.x);
        EXPECT_EQ(a.TexUvWhitePixel.y, b.TexUvWhitePixel.y);
        EXPECT_EQ(std::memcmp(a.TexUvLines, b.TexUvLines, sizeof a.TexUvLines), 0);
        ASSERT_NE(b.TexPixelsRGBA32, nullptr);
        EXPECT_EQ(std::memcmp(a.TexPixelsRGBA32, b.TexPixelsRGBA32, static_cast<size_t>(a.TexWidth) * a.TexHeight * 4), 0);
        for (int i = 0; i < a.Fonts.Size; ++i) {
            const ImFont& fa = *a.Fonts[i];
            const ImFont& fb = *b.Fonts[i];
            EXPECT_EQ(fa.FontSize, fb.FontSize);
            EXPECT_EQ(fa.Ascent, fb.Ascent);
            EXPECT_EQ(fa.Descent, fb.Descent);
            EXPECT_EQ(fa.FallbackChar, fb.FallbackChar);
            EXPECT_EQ(fa.EllipsisChar, fb.EllipsisChar);
            EXPECT_EQ(fa.FallbackAdvanceX, fb.FallbackAdvanceX);
            ASSERT_EQ(fa.Glyphs.Size, fb.Glyphs.Size) << "font " << i;
            EXPECT_EQ(std::memcmp(fa.Glyphs.Data, fb.Glyphs.Data, sizeof(ImFontGlyph) * static_cast<size_t>(fa.Glyphs.Size)), 0) << "font " << i;
            ASSERT_EQ(fa.IndexLookup.Size, fb.IndexLookup.Size);
            EXPECT_EQ(std::memcmp(fa.IndexLookup.Data, fb.IndexLookup.Data, sizeof(ImWchar) * static_cast<size_t>(fa.IndexLookup.Size)), 0);
        }
        EXPECT_TRUE(b.IsBuilt());
    }
};

TEST_F(CachedFonts, BuiltInFontsComeBackIdenticalAndAnswerFontOfSize) {
    TempDir dir;
    const FontCache cache{dir.path() / kAtlasCacheFile, "key"};
    ImFontAtlas built;
    build_builtin_fonts(built);
    // Encoded from the built atlas's own pixels, with the cache's key.
    ASSERT_TRUE(save_atlas_cache(cache.file, encode_built_fonts(built, cache)));

    ImFontAtlas loaded;
    FontReport report;
    std::string why;
    // why receives the reason when the load fails.
    ASSERT_TRUE(load_cached_fonts(loaded, cache, &report, &why)) << why;
    EXPECT_TRUE(report.from_cache);
    expect_same_fonts(built, loaded);
    // The loaded atlas must be the current one: the 22 px monospace font is its font 9 and the
    // default font is its font 0.
    EXPECT_EQ(font_of_size(22, FontKind::Mono), loaded.Fonts[9]);
    EXPECT_EQ(default_font(), loaded.Fonts[0]);

    // The atlas draws: a frame with the loaded fonts renders text.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext(&loaded);
    testing::prepare_headless_context(ctx, ImVec2(200, 100));
    ImGui::NewFrame();
    ImGui::Begin("##t");
    ImGui::TextUnformatted("Velmora\t...");
    // A width above 40 px shows that the loaded glyphs have advances, so the text really takes
    // room.
    EXPECT_GT(ImGui::GetItemRectSize().x, 40);
    ImGui::End();
    ImGui::Render();
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
}

TEST_F(CachedFonts, ARefusedFileLeavesTheFontsInPlace) {
    TempDir dir;
    const FontCache cache{dir.path() / kAtlasCacheFile, "key"};
    ImFontAtlas built;
    build_builtin_fonts(built);
    auto bytes = encode_built_fonts(built, cache);
    ASSERT_FALSE(bytes.empty());
    // Flipping one bit in the middle must trip the checksum. The reason given is the checksum
    // message.
    bytes[bytes.size() / 2] ^= 1;
    write_file(cache.file, bytes);

    ImFontAtlas target;
    std::string why;
    EXPECT_FALSE(load_cached_fonts(target, cache, nullptr, &why));
    EXPECT_EQ(why, "somme de contrôle fausse");
    // A refused file changes nothing: the current fonts are still the built ones, and target stays
    // empty.
    EXPECT_EQ(default_font(), built.Fonts[0]) << "the fonts in use stay";
    EXPECT_EQ(target.Fonts.Size, 0);

    // A key mismatch is refused, and so is an empty FontCache with no file at all.
    EXPECT_FALSE(load_cached_fonts(target, FontCache{cache.file, "other key"}, nullptr, &why));
    EXPECT_FALSE(load_cached_fonts(target, FontCache{}, nullptr, &why)) << "no cache folder";
}

TEST_F(CachedFonts, NothingToStoreOnceTheRendererTookThePixels) {
    ImFontAtlas built;
    build_builtin_fonts(built);
    // After ClearTexData the atlas no longer holds its pixels, so encode_built_fonts returns an
    // empty vector, which means there is nothing to save.
    built.ClearTexData();
    EXPECT_TRUE(encode_built_fonts(built, FontCache{"x", "k"}).empty());
}

}  // namespace
}  // namespace velmora
