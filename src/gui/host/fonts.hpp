// The fonts of every window, all in the one atlas that the windows share.
//
// DejaVu Sans carries the texts (Latin, Greek, Cyrillic, punctuation,
// arrows, symbols...), Noto Color Emoji the pictographs of the titles and of
// the default memories, shown in colour. The platform finds the font
// files; a missing text font falls back to Dear ImGui's built-in font
// and a missing emoji font to plain glyphs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "platform/ui.hpp"

namespace velmora {

enum class FontKind : uint8_t { Regular, Mono, Italic };

// Pixel size of the default text font.
inline constexpr float kDefaultFontSize = 13.0f;

struct FontReport {
    double build_ms = 0;       // the whole build
    double lookup_ms = 0;      // finding the font files
    double emoji_decode_ms = 0;
    double pack_ms = 0;        // rasterising the text glyphs, packing, RGBA conversion
    int atlas_width = 0;
    int atlas_height = 0;
    int emoji_count = 0;       // colour glyphs per font size
    std::string regular_path;  // empty: the built-in font stands in
    std::string emoji_path;    // empty: no colour emoji
    bool from_cache = false;   // read from the atlas cache, nothing rasterised
};

// The font files the system offers (fontconfig on Linux, the fonts shipped
// beside the program on Windows); an empty path for a family that is not
// there.
using FontFiles = platform::FontFiles;
FontFiles find_font_files();

// The colour emoji decoded from the emoji font, ready to be scaled into an
// atlas. Decoding is the slow part of the fonts (a PNG per pictograph) and
// touches no ImGui state, so it may run on another thread. Null when the
// font is missing or has no colour strike.
struct EmojiSet;
std::shared_ptr<const EmojiSet> load_emoji(const std::string& path);
int emoji_count(const EmojiSet& set);

// Decodes the colour emoji on a thread of its own, so that the first frames
// show with the text fonts while it runs. `on_done` runs on that thread when
// the decode has ended, with or without a set.
class EmojiDecoder {
public:
    using Decode = std::function<std::shared_ptr<const EmojiSet>(const std::string& path)>;
    // Nothing is started for an empty path.
    EmojiDecoder(const std::string& path, std::function<void()> on_done, Decode decode = load_emoji);
    ~EmojiDecoder();
    EmojiDecoder(const EmojiDecoder&) = delete;
    EmojiDecoder& operator=(const EmojiDecoder&) = delete;

    // A decode was started and its result has not been taken yet.
    bool pending() const { return thread_.joinable(); }
    // Once the decode has ended: its set (null when the font gave none),
    // handed over once. Nothing while it runs or after the hand-over.
    std::optional<std::shared_ptr<const EmojiSet>> take();

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::shared_ptr<const EmojiSet> set_;  // written by the thread before done_
};

// Fills `atlas` with every font the windows use, with the colour glyphs of
// `emoji` when given, and builds it (the RGBA32 texture data is ready
// afterwards). Without `emoji`, `emoji_pending` keeps the pictographs blank until
// the set arrives instead of drawing U+FFFD. The fonts become those
// font_of_size answers with. GUI thread.
FontReport build_fonts(ImFontAtlas& atlas, const FontFiles& files, const EmojiSet* emoji, bool emoji_pending = false);

// All of it at once: find, decode, build.
FontReport build_fonts(ImFontAtlas& atlas);

// The same sizes from Dear ImGui's built-in font only: fast, no files, for
// tests that need font_of_size but not the real glyphs.
void build_builtin_fonts(ImFontAtlas& atlas);

// The atlas cache (atlas_cache.hpp) as the fonts see it: where the file is
// and the key the current font files, layout and `version` give.
struct FontCache {
    std::filesystem::path file;  // empty: no cache
    std::string key;
};
FontCache font_cache_for(const std::filesystem::path& dir, const FontFiles& files, std::string_view version);

// Fills `atlas` from the cache and makes its fonts those font_of_size
// answers with; the pixels are the RGBA32 texture data. False (the atlas and
// the fonts untouched) for a missing, stale or damaged file, `why` then
// saying which.
bool load_cached_fonts(ImFontAtlas& atlas, const FontCache& cache, FontReport* report = nullptr, std::string* why = nullptr);

// The file contents for the atlas the last build_fonts made, while its
// texture data is still there (before the renderer takes it); empty when it
// is gone.
std::vector<uint8_t> encode_built_fonts(const ImFontAtlas& atlas, const FontCache& cache);

// The font of `kind` nearest to `px` among those built (10, 11, 12, 13, 14,
// 16, 22 and 36 px regular; 13 and 22 px mono; 14 px italic). Null before a
// build.
ImFont* font_of_size(float px, FontKind kind = FontKind::Regular);
inline ImFont* default_font() { return font_of_size(kDefaultFontSize); }

}  // namespace velmora
