// The fonts of every window, all in the one atlas that the windows share.
//
// DejaVu Sans carries the texts (Latin, Greek, Cyrillic, punctuation,
// arrows, symbols...), Noto Color Emoji the pictographs of the titles and of
// the default memories, shown in colour. The fonts are found through
// fontconfig; a missing text font falls back to Dear ImGui's built-in font
// and a missing emoji font to plain glyphs.
#pragma once

#include <string>

#include <imgui.h>

namespace velmora {

enum class FontKind : uint8_t { Regular, Mono, Italic };

// Pixel size of the default text font.
inline constexpr float kDefaultFontSize = 13.0f;

struct FontReport {
    double build_ms = 0;       // loading, emoji decoding and atlas packing
    int atlas_width = 0;
    int atlas_height = 0;
    int emoji_count = 0;       // colour glyphs per font size
    std::string regular_path;  // empty: the built-in font stands in
    std::string emoji_path;    // empty: no colour emoji
};

// Fills `atlas` with every font the windows use and builds it, colour glyphs
// included (the RGBA32 texture data is ready afterwards). Call once, before
// any context draws.
FontReport build_fonts(ImFontAtlas& atlas);

// The same sizes from Dear ImGui's built-in font only: fast, no files, for
// tests that need font_of_size but not the real glyphs.
void build_builtin_fonts(ImFontAtlas& atlas);

// The font of `kind` nearest to `px` among those built (10, 11, 12, 13, 14,
// 22 and 36 px regular; 13 px mono and italic). Null before a build.
ImFont* font_of_size(float px, FontKind kind = FontKind::Regular);
inline ImFont* default_font() { return font_of_size(kDefaultFontSize); }

}  // namespace velmora
