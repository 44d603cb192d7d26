/*
 * Saves a built font atlas to disk and reads it back, so the fonts need not be rebuilt. The file
 * holds the magic, the format number, a key describing what the atlas was built from, the body's
 * length and a checksum, then the body: atlas size, white-pixel coordinates, uv lines, fonts with
 * their glyphs, and the RGBA pixels. Writer and Reader carry every number little-endian. Decoding
 * checks the header, key, length and checksum before read_body bounds each count and value. A
 * format or key mismatch returns kAtlasCacheStale, separate from the messages for damage.
 */
#include "gui/host/atlas_cache.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/file.hpp"

namespace velmora {
namespace {

// Eight bytes with no terminator, compared with memcmp over sizeof.
constexpr char kMagic[8] = {'V', 'L', 'M', 'A', 'T', 'L', 'A', 'S'};

// Far beyond what the fonts make (about 2 048 x 1 200, a few thousand glyphs
// per font), low enough that a hostile count cannot make us allocate
// gigabytes before the length check refuses it.
constexpr int32_t kMaxSide = 16384;
constexpr uint32_t kMaxFonts = 64;
constexpr uint32_t kMaxGlyphs = 0xFFFE;  // Dear ImGui indexes glyphs with 16 bits, 0xFFFF reserved
constexpr uint32_t kMaxLines = 1024;
// Upper bound on the stored key's length, checked before the key bytes are taken.
constexpr uint32_t kMaxKey = 1 << 16;
// The highest Unicode code point.
constexpr uint32_t kMaxCodepoint = 0x10FFFF;
// Bytes per stored glyph: a 4-byte code point, one flags byte and nine 4-byte floats, 41 in all.
// read_body checks that this many bytes per glyph remain before resizing.
constexpr size_t kGlyphBytes = 4 + 1 + 9 * 4;

// Appends each value in little-endian order, whatever the host's byte order.
class Writer {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    std::vector<uint8_t>& out() { return out_; }

private:
    std::vector<uint8_t> out_;
};

// Every read checks the bytes left first; once one fails the reader stays
// failed and returns zeros, so a parse can check once at the end of a step.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    // Zero after a failure, so any later length check fails as well.
    size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }
    // Only checks; the caller advances pos_. pos_ moves only after a successful take, so size() -
    // pos_ cannot underflow.
    bool take(size_t n) {
        if (!ok_ || bytes_.size() - pos_ < n) ok_ = false;
        return ok_;
    }
    uint8_t u8() { return take(1) ? bytes_[pos_++] : 0; }
    uint32_t u32() {
        if (!take(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_++]) << (8 * i);
        return v;
    }
    uint64_t u64() {
        if (!take(8)) return 0;
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(bytes_[pos_++]) << (8 * i);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Finite values only: a NaN or an infinity in a glyph's corners is damage.
    float f32() {
        const float v = std::bit_cast<float>(u32());
        if (!std::isfinite(v)) ok_ = false;
        return ok_ ? v : 0.0f;
    }
    std::span<const uint8_t> span(size_t n) {
        if (!take(n)) return {};
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The field order here must match read_body's exactly; neither side stores field tags.
void write_body(Writer& w, const CachedAtlas& a) {
    w.i32(a.width);
    w.i32(a.height);
    w.f32(a.white_u);
    w.f32(a.white_v);
    w.u8(a.uses_colors ? 1 : 0);
    // The count is in groups of four floats; a trailing partial group of uv_lines is not written.
    w.u32(static_cast<uint32_t>(a.uv_lines.size() / 4));
    for (size_t i = 0; i < a.uv_lines.size() / 4 * 4; ++i) w.f32(a.uv_lines[i]);
    w.u32(static_cast<uint32_t>(a.fonts.size()));
    for (const CachedFont& f : a.fonts) {
        w.f32(f.px);
        w.u8(f.kind);
        w.f32(f.size);
        w.f32(f.scale);
        w.f32(f.ascent);
        w.f32(f.descent);
        w.u32(f.fallback_char);
        w.u32(f.ellipsis_char);
        w.u32(f.dot_char);
        w.i32(f.metrics_surface);
        w.u32(static_cast<uint32_t>(f.glyphs.size()));
        for (const CachedGlyph& g : f.glyphs) {
            w.u32(g.codepoint);
            // Bit 0 is colour and bit 1 visibility; read_body rejects any other bit.
            w.u8(static_cast<uint8_t>((g.colored ? 1 : 0) | (g.visible ? 2 : 0)));
            for (float v : {g.advance_x, g.x0, g.y0, g.x1, g.y1, g.u0, g.v0, g.u1, g.v1}) w.f32(v);
        }
    }
    // The pixels as little-endian words, whatever the machine.
    if constexpr (std::endian::native == std::endian::little) w.bytes(a.rgba.data(), a.rgba.size() * 4);
    else
        for (uint32_t p : a.rgba) w.u32(p);
}

std::optional<CachedAtlas> read_body(Reader& r) {
    CachedAtlas a;
    a.width = r.i32();
    a.height = r.i32();
    // The size is validated before anything is allocated from it.
    if (!r.ok() || a.width <= 0 || a.height <= 0 || a.width > kMaxSide || a.height > kMaxSide) return std::nullopt;
    a.white_u = r.f32();
    a.white_v = r.f32();
    const uint8_t colours = r.u8();
    if (colours > 1) return std::nullopt;
    a.uses_colors = colours == 1;
    const uint32_t lines = r.u32();
    // Each line is four 4-byte floats. The bytes left are checked before resize, so a forged count
    // cannot allocate beyond the file's own size, and size_t{lines} widens the count before
    // multiplying.
    if (!r.ok() || lines > kMaxLines || r.left() < size_t{lines} * 16) return std::nullopt;
    a.uv_lines.resize(size_t{lines} * 4);
    for (float& v : a.uv_lines) v = r.f32();
    const uint32_t fonts = r.u32();
    // An atlas with no fonts is treated as damage.
    if (!r.ok() || fonts == 0 || fonts > kMaxFonts) return std::nullopt;
    a.fonts.resize(fonts);
    for (CachedFont& f : a.fonts) {
        f.px = r.f32();
        f.kind = r.u8();
        f.size = r.f32();
        f.scale = r.f32();
        f.ascent = r.f32();
        f.descent = r.f32();
        f.fallback_char = r.u32();
        f.ellipsis_char = r.u32();
        f.dot_char = r.u32();
        f.metrics_surface = r.i32();
        const uint32_t glyphs = r.u32();
        if (!r.ok() || f.px <= 0 || f.size <= 0 || f.scale <= 0) return std::nullopt;
        // The glyph count is bounded both by kMaxGlyphs and by the bytes actually left.
        if (glyphs == 0 || glyphs > kMaxGlyphs || r.left() < size_t{glyphs} * kGlyphBytes) return std::nullopt;
        for (uint32_t c : {f.fallback_char, f.ellipsis_char, f.dot_char})
            if (c > kMaxCodepoint && c != 0xFFFFFFFFu) return std::nullopt;
        f.glyphs.resize(glyphs);
        for (CachedGlyph& g : f.glyphs) {
            g.codepoint = r.u32();
            const uint8_t flags = r.u8();
            g.colored = (flags & 1) != 0;
            g.visible = (flags & 2) != 0;
            for (float* v : {&g.advance_x, &g.x0, &g.y0, &g.x1, &g.y1, &g.u0, &g.v0, &g.u1, &g.v1}) *v = r.f32();
            // Checked once after all of the glyph's reads; a failed Reader has returned zeros
            // meanwhile, which is harmless.
            if (!r.ok() || g.codepoint > kMaxCodepoint || flags > 3) return std::nullopt;
        }
    }
    // At most 16384 x 16384 = 2^28 pixels, so pixels * 4 = 2^30 fits even a 32-bit size_t.
    const size_t pixels = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
    // The pixels must end the body exactly; extra or missing bytes are damage.
    if (!r.ok() || r.left() != pixels * 4) return std::nullopt;
    const std::span<const uint8_t> raw = r.span(pixels * 4);
    a.rgba.resize(pixels);
    if constexpr (std::endian::native == std::endian::little) std::memcpy(a.rgba.data(), raw.data(), raw.size());
    else
        for (size_t i = 0; i < pixels; ++i)
            a.rgba[i] = static_cast<uint32_t>(raw[4 * i]) | static_cast<uint32_t>(raw[4 * i + 1]) << 8 |
                        static_cast<uint32_t>(raw[4 * i + 2]) << 16 | static_cast<uint32_t>(raw[4 * i + 3]) << 24;
    return a;
}

}  // namespace

// A multiply-xor hash over eight-byte little-endian words, with the 0-7 trailing bytes mixed in
// one at a time. It gives the same value on any host.
uint64_t atlas_cache_checksum(std::span<const uint8_t> bytes) {
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k) word |= static_cast<uint64_t>(bytes[i + k]) << (8 * k);
        h = (h ^ word) * kPrime;
        h ^= h >> 29;  // folds the high bits back in: a word-wide multiply moves them only upwards
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * kPrime;
    return h;
}

// Any change of format, version, layout, font path, or a font file's size or modification time
// changes the key, so the old cache reads as stale.
std::string atlas_cache_key(std::string_view version, std::string_view layout, std::span<const std::string> font_paths) {
    // Appended piece by piece: GCC 12 warns (wrongly) on literal + string chains.
    std::string key = "format ";
    key += std::to_string(kAtlasCacheFormat);
    key += "\nversion ";
    key += version;
    key += "\nlayout ";
    key += layout;
    key += '\n';
    for (const std::string& path : font_paths) {
        key += "font ";
        key += path;
        std::error_code size_error, time_error;
        // An empty path, or a file whose size or time cannot be read, contributes only its path.
        const auto size = path.empty() ? 0 : std::filesystem::file_size(path, size_error);
        const auto time = path.empty() ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(path, time_error);
        if (!path.empty() && !size_error && !time_error) {
            key += ' ';
            key += std::to_string(size);
            key += ' ';
            key += std::to_string(time.time_since_epoch().count());
        }
        key += '\n';
    }
    return key;
}

// The body is built first, so its length and checksum can go ahead of it.
std::vector<uint8_t> encode_atlas_cache(const CachedAtlas& atlas, std::string_view key) {
    Writer body;
    write_body(body, atlas);
    Writer w;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kAtlasCacheFormat);
    w.u32(static_cast<uint32_t>(key.size()));
    w.bytes(key.data(), key.size());
    w.u64(body.out().size());
    w.u64(atlas_cache_checksum(body.out()));
    // Reserving once keeps the body's append from reallocating.
    w.out().reserve(w.out().size() + body.out().size());
    w.bytes(body.out().data(), body.out().size());
    return std::move(w.out());
}

Result<CachedAtlas> decode_atlas_cache(std::span<const uint8_t> bytes, std::string_view key) {
    using R = Result<CachedAtlas>;
    Reader r(bytes);
    const auto magic = r.span(sizeof kMagic);
    // A file shorter than the magic leaves r failed, and the short-circuit skips the memcmp on an
    // empty span.
    if (!r.ok() || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) return R::fail("pas un atlas de polices");
    const uint32_t format = r.u32();
    const uint32_t key_size = r.u32();
    if (!r.ok()) return R::fail("tronqué");
    // The format is checked before the key's bound, so a file of another format counts as stale
    // rather than damaged.
    if (format != kAtlasCacheFormat) return R::fail(std::string(kAtlasCacheStale));
    if (key_size > kMaxKey) return R::fail("clé endommagée");
    const auto stored_key = r.span(key_size);
    if (!r.ok()) return R::fail("tronqué");
    if (std::string_view(reinterpret_cast<const char*>(stored_key.data()), stored_key.size()) != key)
        return R::fail(std::string(kAtlasCacheStale));
    const uint64_t body_size = r.u64();
    const uint64_t checksum = r.u64();
    // The body length must equal the bytes left exactly; this also makes the narrowing cast below
    // exact.
    if (!r.ok() || body_size != r.left()) return R::fail("tronqué");
    const auto body = r.span(static_cast<size_t>(body_size));
    if (atlas_cache_checksum(body) != checksum) return R::fail("somme de contrôle fausse");
    Reader body_reader(body);
    auto atlas = read_body(body_reader);
    if (!atlas) return R::fail("contenu endommagé");
    return std::move(*atlas);
}

Result<CachedAtlas> load_atlas_cache(const std::filesystem::path& path, std::string_view key) {
    using R = Result<CachedAtlas>;
    std::FILE* f = platform::open_c_file(path, "rb");
    // A missing file reads as "absent"; any other errno becomes its message.
    if (f == nullptr) return R::fail(errno == ENOENT ? std::string("absent") : std::generic_category().message(errno));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // One read of the whole file into a buffer left uninitialised; one more
    // byte asked for tells a file that grew since its length was taken.
    std::unique_ptr<uint8_t[]> bytes;
    size_t got = 0;
    // Files of 2 GiB or more are not read. Asking for size + 1 bytes makes got == size hold only
    // when the file did not grow.
    if (!ec && size < (uint64_t{1} << 31)) {
        bytes.reset(new uint8_t[static_cast<size_t>(size) + 1]);
        got = std::fread(bytes.get(), 1, static_cast<size_t>(size) + 1, f);
    }
    // A file that shrank gives got < size and fails the same way.
    const bool failed = ec || bytes == nullptr || std::ferror(f) != 0 || got != size;
    std::fclose(f);
    if (failed) return R::fail("lecture impossible");
    return decode_atlas_cache(std::span<const uint8_t>(bytes.get(), got), key);
}

Status save_atlas_cache(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Status::fail(path.parent_path().string() + ": " + ec.message());
    std::filesystem::path temp = path;
    temp += ".part";
    std::FILE* f = platform::open_c_file(temp, "wb");
    if (f == nullptr) return Status::fail(temp.string() + ": " + std::generic_category().message(errno));
    // errno is captured before fclose can overwrite it; EIO stands in when none was set.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    std::error_code ignored;
    if (!written || !closed) {
        std::filesystem::remove(temp, ignored);
        return Status::fail(temp.string() + ": " + std::generic_category().message(write_errno != 0 ? write_errno : EIO));
    }
    // The cache is written under ".part" and renamed only when complete, so a failed write leaves
    // any existing cache untouched.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ignored);
        return Status::fail(path.string() + ": " + ec.message());
    }
    return Status::ok();
}

}  // namespace velmora
