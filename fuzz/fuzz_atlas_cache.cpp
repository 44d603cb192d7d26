// Arbitrary bytes as the font atlas file of the user's cache folder: the
// loader must never crash or read past the bytes, and whatever it accepts
// must be consistent (pixels for the whole texture, glyphs within Unicode)
// and come back the same when written again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gui/host/atlas_cache.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The bytes as the body of a file with a right header and checksum, so that
// the fuzzer's changes reach the body's parser rather than stop at the sum.
std::vector<uint8_t> as_body(std::span<const uint8_t> body, std::string_view key) {
    std::vector<uint8_t> out = {'V', 'L', 'M', 'A', 'T', 'L', 'A', 'S'};
    const auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(kAtlasCacheFormat, 4);
    put(key.size(), 4);
    out.insert(out.end(), key.begin(), key.end());
    put(body.size(), 8);
    put(atlas_cache_checksum(body), 8);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void check_accepted(const Result<CachedAtlas>& atlas, std::string_view key) {
    if (!atlas) return;
    const CachedAtlas& a = atlas.value();
    check(a.width > 0 && a.height > 0);
    check(a.rgba.size() == static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    check(!a.fonts.empty());
    for (const CachedFont& f : a.fonts) {
        check(!f.glyphs.empty());
        for (const CachedGlyph& g : f.glyphs) check(g.codepoint <= 0x10FFFF);
    }
    auto again = decode_atlas_cache(encode_atlas_cache(a, key), key);
    check(again.is_ok() && again.value() == a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    // The key as the file states it, so that the fuzzer reaches the body.
    std::string_view key;
    if (size >= 16) {
        const uint32_t n = data[12] | data[13] << 8 | data[14] << 16 | static_cast<uint32_t>(data[15]) << 24;
        if (n <= size - 16) key = std::string_view(reinterpret_cast<const char*>(data + 16), n);
    }
    check_accepted(decode_atlas_cache(bytes, key), key);
    (void)decode_atlas_cache(bytes, "another key");
    check_accepted(decode_atlas_cache(as_body(bytes, "k"), "k"), "k");
    return 0;
}
