// The built font atlas kept on disk, so that later starts show their first
// frame from one file read instead of rasterising every font and decoding
// the colour emoji again.
//
// This part knows nothing of Dear ImGui (fonts.cpp turns an atlas into these
// records and back), so the loader can be fuzzed on its own. The file is
// little-endian, versioned, checksummed and read defensively: a truncated,
// damaged or hostile file is refused, never trusted.
//
//   "VLMATLAS"  u32 format  u32 key length  key bytes
//   u64 body length  u64 checksum of the body (atlas_cache_checksum)  body
//   body: i32 width, height; f32 white pixel u, v; u8 colours;
//         u32 line count, lines (4 f32 each); u32 font count, fonts;
//         width x height RGBA32 pixels
//   font: f32 px; u8 kind; f32 size, scale, ascent, descent;
//         u32 fallback, ellipsis, dot characters; i32 surface;
//         u32 glyph count, glyphs (u32 codepoint, u8 flags, 9 f32)
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora {

// Raised whenever the layout of the file or of what it holds changes.
inline constexpr uint32_t kAtlasCacheFormat = 1;
inline constexpr const char* kAtlasCacheFile = "fonts.atlas";

// A vector whose new elements are left uninitialised: the pixels are
// written over at once, and zeroing megabytes first costs a start-up its
// page faults twice.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelVector = std::vector<uint32_t, UninitAllocator<uint32_t>>;

struct CachedGlyph {
    uint32_t codepoint = 0;
    bool colored = false;
    bool visible = false;
    float advance_x = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    friend bool operator==(const CachedGlyph&, const CachedGlyph&) = default;
};

struct CachedFont {
    float px = 0;      // the size font_of_size looks it up by
    uint8_t kind = 0;  // FontKind
    float size = 0;
    float scale = 1;
    float ascent = 0;
    float descent = 0;
    uint32_t fallback_char = 0;
    uint32_t ellipsis_char = 0;
    uint32_t dot_char = 0;
    int32_t metrics_surface = 0;
    std::vector<CachedGlyph> glyphs;  // in the font's own order
    friend bool operator==(const CachedFont&, const CachedFont&) = default;
};

struct CachedAtlas {
    int32_t width = 0;
    int32_t height = 0;
    float white_u = 0;
    float white_v = 0;
    bool uses_colors = false;
    std::vector<float> uv_lines;  // four per line width
    std::vector<CachedFont> fonts;
    PixelVector rgba;  // width x height
    friend bool operator==(const CachedAtlas&, const CachedAtlas&) = default;
};

// What the atlas was made from: the format, the program's version, the
// fonts' layout (sizes, ranges, pictographs: `layout`), and each font file's
// path, length and modification time. A file written under another key is
// stale. An empty path (a family not installed) counts too: installing it
// changes the key.
std::string atlas_cache_key(std::string_view version, std::string_view layout, std::span<const std::string> font_paths);

// FNV-1a over little-endian 64-bit words (the last few bytes one by one):
// a megabyte in well under a millisecond.
uint64_t atlas_cache_checksum(std::span<const uint8_t> bytes);

std::vector<uint8_t> encode_atlas_cache(const CachedAtlas& atlas, std::string_view key);

// Refusals say why, for the log: "autre version" for a stale key, anything
// else for a damaged file.
inline constexpr std::string_view kAtlasCacheStale = "autre version";
Result<CachedAtlas> decode_atlas_cache(std::span<const uint8_t> bytes, std::string_view key);

// One read of `path`, then decode_atlas_cache. A missing file: "absent".
Result<CachedAtlas> load_atlas_cache(const std::filesystem::path& path, std::string_view key);

// Writes `bytes` beside `path` and renames the copy over it, so a reader
// sees the old file or the whole new one, never half of it; the folder is
// made when missing. On failure the system's text, the old file untouched.
Status save_atlas_cache(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace velmora
