// Font loading for the shared atlas.
//
// Noto Color Emoji is a bitmap-only font (one 109 ppem strike of PNG
// images); Dear ImGui 1.86's FreeType builder sizes it like an outline font
// and gets blank glyphs. So the emoji strike is decoded here with FreeType,
// each image scaled to the text size, and added to the atlas as coloured
// custom glyphs whose pixels are copied in after the atlas is packed.
#include "gui/host/fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include "gui/host/atlas_cache.hpp"
#include "platform/platform.hpp"

namespace velmora {
namespace {

struct RegisteredFont {
    float px;
    FontKind kind;
    ImFont* font;
};

// The fonts live in the one atlas shared by every window for the whole run,
// so their index is process-wide too.
std::vector<RegisteredFont>& registry() {
    static std::vector<RegisteredFont> fonts;
    return fonts;
}

// Every text size the windows ask for; the default size first, so that it
// is the atlas's first font and hence each context's default.
constexpr float kRegularSizes[] = {kDefaultFontSize, 10, 11, 12, 14, 16, 22, 36};
// 13 px: the station handbook (info.txt, any text the operator writes);
// 22 px: the station clock's digits.
constexpr float kMonoSizes[] = {kDefaultFontSize, 22};
constexpr float kItalicSize = 14;

// The default size shows user text too (memory names, broadcast stations):
// everything DejaVu Sans draws that an operator may type.
constexpr ImWchar kBroadRanges[] = {
    0x0020, 0x052F,  // Latin, Latin-1, Extended-A/B, IPA, combining marks, Greek, Cyrillic
    0x1E00, 0x1FFF,  // Latin Extended Additional, Greek Extended
    0x2000, 0x23FF,  // punctuation, super/subscripts, currency, letterlike, arrows, math, technical
    0x2460, 0x27BF,  // enclosed, box drawing, blocks, geometric shapes, misc symbols, dingbats
    0x2B00, 0x2BFF,  // misc symbols and arrows
    0xFB00, 0xFB06,  // ligatures
    0xFFFD, 0xFFFD,
    0,
};

// 11 px shows the memory and station names of the lists besides labels.
constexpr ImWchar kInterfaceRanges[] = {
    0x0020, 0x017F,  // Latin, Latin-1, Extended-A
    0x0400, 0x045F,  // Cyrillic
    0x2000, 0x206F,  // general punctuation
    0x20AC, 0x20AC,  // euro sign
    0x2139, 0x2139,  // ℹ
    0x2190, 0x21FF,  // arrows
    0x2264, 0x2265,  // ≤ ≥
    0x25A0, 0x27BF,  // geometric shapes, misc symbols, dingbats
    0xFFFD, 0xFFFD,
    0,
};

// The remaining text sizes (10, 12, 14 px, the italic) show only the
// program's own labels, in its five languages: their characters and little
// more. The font tests check every label against them.
constexpr ImWchar kProgramTextRanges[] = {
    0x0020, 0x00FF,  // Latin, Latin-1
    0x0152, 0x0153,  // Œ œ
    0x0400, 0x045F,  // Cyrillic
    0x2013, 0x2014,  // – —
    0x2018, 0x201E,  // quotation marks
    0x2022, 0x2022,  // •
    0x2026, 0x2026,  // …
    0x20AC, 0x20AC,  // €
    0x2139, 0x2139,  // ℹ
    0x2190, 0x2193,  // ← ↑ → ↓
    0x2264, 0x2265,  // ≤ ≥
    0x25A0, 0x25A1,  // ■ □
    0x25B2, 0x25BC,  // ▲ ▶ ▼ and their kin
    0x25CB, 0x25CF,  // ○ ●
    0x2605, 0x2606,  // ★ ☆
    0x2713, 0x2717,  // ✓ ✗
    0xFFFD, 0xFFFD,
    0,
};

// The 22 and 36 px read-outs: frequencies, units, modes.
constexpr ImWchar kReadoutRanges[] = {
    0x0020, 0x00FF,
    0x2014, 0x2014,
    0x2026, 0x2026,
    0xFFFD, 0xFFFD,
    0,
};

const ImWchar* ranges_for(float px) {
    if (px == kDefaultFontSize) return kBroadRanges;
    if (px > 14) return kReadoutRanges;
    return px == 11 ? kInterfaceRanges : kProgramTextRanges;
}

// Pictographs taken from the colour font wherever it has them.
constexpr char32_t kEmojiRanges[][2] = {
    {0x2300, 0x23FF},    // ⌚ ⏰ ⏳
    {0x2600, 0x27BF},    // ☀ ✈ ✅
    {0x2B00, 0x2BFF},    // ⭐ ⭕
    {0x1F100, 0x1F2FF},  // enclosed alphanumerics and ideographs
    {0x1F300, 0x1F6FF},  // pictographs, emoticons, transport
    {0x1F900, 0x1F9FF},  // supplemental pictographs
    {0x1FA70, 0x1FAFF},
};

// The sizes that show the operator's own texts (memory and station names,
// the handbook) carry every pictograph of the colour font; the other text
// sizes show the program's texts and carry only the pictographs these use.
// A pictograph added to a label goes here too (the font tests check it).
constexpr float kUserTextSizes[] = {kDefaultFontSize, 11};
constexpr char32_t kProgramPictographs[] = {
    U'⏰', U'★', U'⚙', U'⚠', U'✈', U'✏', U'🎙', U'🎚', U'🎛', U'🎨', U'💻', U'📂', U'📈', U'📊', U'📋',
    U'📕', U'📖', U'📥', U'📻', U'🔄', U'🔌', U'🔍', U'🔒', U'🔓', U'🔴', U'🗑', U'🛠',
};

bool carries_pictograph(float px, char32_t cp) {
    if (std::find(std::begin(kUserTextSizes), std::end(kUserTextSizes), px) != std::end(kUserTextSizes)) return true;
    return std::find(std::begin(kProgramPictographs), std::end(kProgramPictographs), cp) != std::end(kProgramPictographs);
}

// Pictographs go with the text sizes; the 22 and 36 px read-outs show digits.
constexpr float kLargestEmojiSize = 14;
constexpr int kSmallestEmojiLevel = 16;
constexpr float kEmojiHeightRatio = 0.92f;  // of the font size (see build_fonts)
constexpr float kEmojiAspect = 136.0f / 128.0f;  // the colour strike's images

// Joiners and presentation selectors: part of emoji sequences, never drawn.
constexpr ImWchar kZeroWidth[] = {0x200B, 0x200C, 0x200D, 0x20E3, 0xFE0E, 0xFE0F};

// One decoded emoji image, premultiplied BGRA as FreeType delivers it. The
// strike's images (136 x 128) are halved until the next halving would fall
// below the largest size drawn, and only that level is kept: every size is
// box-filtered from it. Keeping the whole strike instead held some 90 MB for
// a few seconds at every start.
struct EmojiLevel {
    int width;
    int height;
    std::vector<uint8_t> bgra;
};
struct EmojiImage {
    char32_t codepoint;
    int full_width;   // the strike's image: its aspect sizes the glyph
    int full_height;
    EmojiLevel level;
};

EmojiLevel halve(const EmojiLevel& src) {
    EmojiLevel out{src.width / 2, src.height / 2, {}};
    out.bgra.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const auto at = [&](int sx, int sy) { return src.bgra[(static_cast<size_t>(sy) * src.width + sx) * 4 + c]; };
                const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                out.bgra[(static_cast<size_t>(y) * out.width + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
    return out;
}

std::vector<EmojiImage> decode_emoji(const std::string& path) {
    std::vector<EmojiImage> images;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return images;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        if (FT_HAS_COLOR(face) && face->num_fixed_sizes > 0) {
            int best = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i)
                if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
            if (FT_Select_Size(face, best) == 0) {
                for (const auto& range : kEmojiRanges) {
                    for (char32_t cp = range[0]; cp <= range[1]; ++cp) {
                        const FT_UInt index = FT_Get_Char_Index(face, cp);
                        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) continue;
                        const FT_Bitmap& bm = face->glyph->bitmap;
                        if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) continue;
                        EmojiLevel full{static_cast<int>(bm.width), static_cast<int>(bm.rows), {}};
                        full.bgra.resize(static_cast<size_t>(full.width) * full.height * 4);
                        for (int y = 0; y < full.height; ++y)
                            std::memcpy(&full.bgra[static_cast<size_t>(y) * full.width * 4],
                                        bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch,
                                        static_cast<size_t>(full.width) * 4);
                        EmojiImage image{cp, full.width, full.height, std::move(full)};
                        while (image.level.width >= 2 * kSmallestEmojiLevel && image.level.height >= 2 * kSmallestEmojiLevel)
                            image.level = halve(image.level);
                        images.push_back(std::move(image));
                    }
                }
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return images;
}

// Box-filters `src` down to w x h into the RGBA32 atlas at (x, y), turning
// FreeType's premultiplied alpha into the straight alpha ImGui blends with.
void blit_scaled(const EmojiLevel& src, uint32_t* atlas, int atlas_width, int x, int y, int w, int h) {
    const double sx = static_cast<double>(src.width) / w;
    const double sy = static_cast<double>(src.height) / h;
    for (int ty = 0; ty < h; ++ty) {
        const int y0 = static_cast<int>(ty * sy);
        const int y1 = std::max(y0 + 1, std::min(src.height, static_cast<int>((ty + 1) * sy)));
        for (int tx = 0; tx < w; ++tx) {
            const int x0 = static_cast<int>(tx * sx);
            const int x1 = std::max(x0 + 1, std::min(src.width, static_cast<int>((tx + 1) * sx)));
            uint64_t b = 0, g = 0, r = 0, a = 0, n = 0;
            for (int yy = y0; yy < y1; ++yy) {
                const uint8_t* p = &src.bgra[(static_cast<size_t>(yy) * src.width + x0) * 4];
                for (int xx = x0; xx < x1; ++xx, p += 4) {
                    b += p[0];
                    g += p[1];
                    r += p[2];
                    a += p[3];
                    ++n;
                }
            }
            uint32_t out = 0;
            if (a > 0) {
                const auto straight = [&](uint64_t c) { return static_cast<uint32_t>(std::min<uint64_t>(255, (c * 255 + a / 2) / a)); };
                const auto alpha = static_cast<uint32_t>((a + n / 2) / n);
                out = IM_COL32(straight(r), straight(g), straight(b), alpha);
            }
            atlas[static_cast<size_t>(y + ty) * atlas_width + x + tx] = out;
        }
    }
}

struct PendingEmoji {
    int rect;
    const EmojiImage* image;
};

ImFont* add_font(ImFontAtlas& atlas, const std::string& path, float px, const ImWchar* ranges, unsigned builder_flags = 0) {
    ImFontConfig cfg;
    cfg.SizePixels = px;
    cfg.PixelSnapH = true;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting | builder_flags;
    if (path.empty()) return atlas.AddFontDefault(&cfg);
    ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), px, &cfg, ranges);
    return font != nullptr ? font : atlas.AddFontDefault(&cfg);
}

void add_zero_width_glyphs(ImFont* font) {
    for (ImWchar cp : kZeroWidth)
        if (font->FindGlyphNoFallback(cp) == nullptr) font->AddGlyph(nullptr, cp, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// While the colour images are being decoded, a pictograph the text font
// lacks would be drawn as U+FFFD for seconds. It gets an invisible glyph of
// about the colour image's width instead, so the label keeps its layout.
void add_pending_emoji_glyphs(ImFont* font, float px) {
    const float advance = std::round(px * kEmojiHeightRatio * kEmojiAspect) + 1;
    for (const auto& range : kEmojiRanges)
        for (char32_t cp = range[0]; cp <= range[1]; ++cp)
            if (carries_pictograph(px, cp) && font->FindGlyphNoFallback(static_cast<ImWchar>(cp)) == nullptr)
                font->AddGlyph(nullptr, static_cast<ImWchar>(cp), 0, 0, 0, 0, 0, 0, 0, 0, advance);
}

// Everything in this file that shapes the atlas, as one number for the
// cache key: a change of sizes, ranges or pictographs makes old files stale.
// (The code that rasterises and scales is covered by the program's version.)
std::string layout_fingerprint() {
    uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&](const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ull;
        }
    };
    const auto mix_ranges = [&](const ImWchar* r) {
        for (; *r != 0; ++r) mix(r, sizeof *r);
        mix(r, sizeof *r);
    };
    mix(kRegularSizes, sizeof kRegularSizes);
    mix(kMonoSizes, sizeof kMonoSizes);
    mix(&kItalicSize, sizeof kItalicSize);
    for (const ImWchar* r : {kBroadRanges, kInterfaceRanges, kProgramTextRanges, kReadoutRanges}) mix_ranges(r);
    mix(kEmojiRanges, sizeof kEmojiRanges);
    mix(kUserTextSizes, sizeof kUserTextSizes);
    mix(kProgramPictographs, sizeof kProgramPictographs);
    for (float v : {kLargestEmojiSize, kEmojiHeightRatio, kEmojiAspect, static_cast<float>(kSmallestEmojiLevel)}) mix(&v, sizeof v);
    mix(kZeroWidth, sizeof kZeroWidth);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

}  // namespace

struct EmojiSet {
    std::vector<EmojiImage> images;
};

FontFiles find_font_files() { return platform::find_font_files(); }

std::shared_ptr<const EmojiSet> load_emoji(const std::string& path) {
    if (path.empty()) return nullptr;
    auto set = std::make_shared<EmojiSet>();
    set->images = decode_emoji(path);
    if (set->images.empty()) return nullptr;
    return set;
}

int emoji_count(const EmojiSet& set) { return static_cast<int>(set.images.size()); }

FontReport build_fonts(ImFontAtlas& atlas) {
    const auto start = std::chrono::steady_clock::now();
    const FontFiles files = find_font_files();
    const auto lookup_done = std::chrono::steady_clock::now();
    const std::shared_ptr<const EmojiSet> emoji = load_emoji(files.emoji);
    const auto decode_done = std::chrono::steady_clock::now();
    FontReport report = build_fonts(atlas, files, emoji.get());
    report.lookup_ms = std::chrono::duration<double, std::milli>(lookup_done - start).count();
    report.emoji_decode_ms = std::chrono::duration<double, std::milli>(decode_done - lookup_done).count();
    report.build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return report;
}

EmojiDecoder::EmojiDecoder(const std::string& path, std::function<void()> on_done, Decode decode) {
    if (path.empty()) return;
    thread_ = std::thread([this, path, on_done = std::move(on_done), decode = std::move(decode)] {
        platform::name_current_thread("emoji");
        set_ = decode(path);
        done_.store(true, std::memory_order_release);
        if (on_done) on_done();
    });
}

EmojiDecoder::~EmojiDecoder() {
    if (thread_.joinable()) thread_.join();
}

std::optional<std::shared_ptr<const EmojiSet>> EmojiDecoder::take() {
    if (!thread_.joinable() || !done_.load(std::memory_order_acquire)) return std::nullopt;
    thread_.join();
    return std::move(set_);
}

FontReport build_fonts(ImFontAtlas& atlas, const FontFiles& files, const EmojiSet* emoji_set, bool emoji_pending) {
    const auto start = std::chrono::steady_clock::now();
    FontReport report;
    registry().clear();
    atlas.Clear();
    // The texture exactly as tall as its glyphs: rounded up to a power of
    // two it would be up to twice the size, in memory and on the GPU.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    report.regular_path = files.regular;
    const std::string& mono_path = files.mono;
    const std::string& italic_path = files.italic;
    static const std::vector<EmojiImage> kNoEmoji;
    const std::vector<EmojiImage>& emoji = emoji_set != nullptr ? emoji_set->images : kNoEmoji;
    if (!emoji.empty()) report.emoji_path = files.emoji;
    report.emoji_count = static_cast<int>(emoji.size());

    std::vector<PendingEmoji> pending;
    const auto add_emoji = [&](ImFont* font, float px) {
        if (px > kLargestEmojiSize) return;
        // The colour images are about 1.17 em tall; DejaVu's line is 1.16 em.
        // A little smaller than the line keeps them clear of the next row.
        const int height = std::max(1, static_cast<int>(std::lround(px * kEmojiHeightRatio)));
        for (const EmojiImage& image : emoji) {
            if (!carries_pictograph(px, image.codepoint)) continue;
            const int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.full_width) * height / image.full_height)));
            const float offset_y = std::floor((px - height) * 0.5f);
            const int rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(image.codepoint), width, height,
                                                          static_cast<float>(width + 1), ImVec2(0.5f, offset_y));
            pending.push_back({rect, &image});
        }
    };
    for (float px : kRegularSizes) {
        ImFont* font = add_font(atlas, report.regular_path, px, ranges_for(px));
        registry().push_back({px, FontKind::Regular, font});
        add_emoji(font, px);
    }
    for (float px : kMonoSizes) {
        ImFont* font = add_font(atlas, mono_path.empty() ? report.regular_path : mono_path, px, ranges_for(px));
        registry().push_back({px, FontKind::Mono, font});
        add_emoji(font, px);
    }
    registry().push_back({kItalicSize, FontKind::Italic,
                          italic_path.empty() ? add_font(atlas, report.regular_path, kItalicSize, kProgramTextRanges, ImGuiFreeTypeBuilderFlags_Oblique)
                                              : add_font(atlas, italic_path, kItalicSize, kProgramTextRanges)});

    const auto pack_start = std::chrono::steady_clock::now();
    atlas.Build();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    report.pack_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pack_start).count();
    report.atlas_width = width;
    report.atlas_height = height;
    auto* rgba = reinterpret_cast<uint32_t*>(pixels);
    for (const PendingEmoji& p : pending) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
        if (r->IsPacked()) blit_scaled(p.image->level, rgba, width, r->X, r->Y, r->Width, r->Height);
    }
    // Glyph pointers move while glyphs are added: mark the colour ones last.
    for (const RegisteredFont& f : registry()) {
        add_zero_width_glyphs(f.font);
        if (emoji_pending && emoji.empty() && f.px <= kLargestEmojiSize) add_pending_emoji_glyphs(f.font, f.px);
        f.font->BuildLookupTable();
    }
    for (const PendingEmoji& p : pending) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
        if (auto* glyph = const_cast<ImFontGlyph*>(r->Font->FindGlyphNoFallback(static_cast<ImWchar>(r->GlyphID)))) glyph->Colored = true;
    }
    // The font files (some 7 MB: one copy per size) and the 8-bit copy of
    // the texture are not needed once the RGBA texture data exists.
    atlas.ClearInputData();
    if (atlas.TexPixelsRGBA32 != nullptr && atlas.TexPixelsAlpha8 != nullptr) {
        IM_FREE(atlas.TexPixelsAlpha8);
        atlas.TexPixelsAlpha8 = nullptr;
    }

    report.build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return report;
}

void build_builtin_fonts(ImFontAtlas& atlas) {
    registry().clear();
    atlas.Clear();
    for (float px : kRegularSizes) registry().push_back({px, FontKind::Regular, add_font(atlas, {}, px, nullptr)});
    for (float px : kMonoSizes) registry().push_back({px, FontKind::Mono, add_font(atlas, {}, px, nullptr)});
    registry().push_back({kItalicSize, FontKind::Italic, add_font(atlas, {}, kItalicSize, nullptr)});
    atlas.Build();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const RegisteredFont& f : registry()) {
        add_zero_width_glyphs(f.font);
        f.font->BuildLookupTable();
    }
}

FontCache font_cache_for(const std::filesystem::path& dir, const FontFiles& files, std::string_view version) {
    if (dir.empty()) return {};
    const std::string paths[] = {files.regular, files.mono, files.italic, files.emoji};
    return {dir / kAtlasCacheFile, atlas_cache_key(version, layout_fingerprint(), paths)};
}

std::vector<uint8_t> encode_built_fonts(const ImFontAtlas& atlas, const FontCache& cache) {
    if (atlas.TexPixelsRGBA32 == nullptr || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return {};
    CachedAtlas out;
    out.width = atlas.TexWidth;
    out.height = atlas.TexHeight;
    out.white_u = atlas.TexUvWhitePixel.x;
    out.white_v = atlas.TexUvWhitePixel.y;
    out.uses_colors = atlas.TexPixelsUseColors;
    for (const ImVec4& l : atlas.TexUvLines)
        for (float v : {l.x, l.y, l.z, l.w}) out.uv_lines.push_back(v);
    for (const ImFont* font : atlas.Fonts) {
        const auto reg = std::find_if(registry().begin(), registry().end(), [&](const RegisteredFont& r) { return r.font == font; });
        if (reg == registry().end()) return {};  // not this build's atlas
        CachedFont f;
        f.px = reg->px;
        f.kind = static_cast<uint8_t>(reg->kind);
        f.size = font->FontSize;
        f.scale = font->Scale;
        f.ascent = font->Ascent;
        f.descent = font->Descent;
        f.fallback_char = static_cast<uint32_t>(font->FallbackChar);
        f.ellipsis_char = static_cast<uint32_t>(font->EllipsisChar);
        f.dot_char = static_cast<uint32_t>(font->DotChar);
        f.metrics_surface = font->MetricsTotalSurface;
        f.glyphs.reserve(static_cast<size_t>(font->Glyphs.Size));
        for (const ImFontGlyph& g : font->Glyphs)
            f.glyphs.push_back({g.Codepoint, g.Colored != 0, g.Visible != 0, g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1});
        out.fonts.push_back(std::move(f));
    }
    out.rgba.assign(atlas.TexPixelsRGBA32, atlas.TexPixelsRGBA32 + static_cast<size_t>(atlas.TexWidth) * atlas.TexHeight);
    return encode_atlas_cache(out, cache.key);
}

bool load_cached_fonts(ImFontAtlas& atlas, const FontCache& cache, FontReport* report, std::string* why) {
    const auto start = std::chrono::steady_clock::now();
    const auto refuse = [&](std::string text) {
        if (why != nullptr) *why = std::move(text);
        return false;
    };
    if (cache.file.empty()) return refuse("pas de cache");
    auto loaded = load_atlas_cache(cache.file, cache.key);
    if (!loaded) return refuse(loaded.error());
    CachedAtlas& cached = loaded.value();
    // What the format cannot check: the kinds, and the default size first
    // (every context's default font is the atlas's first).
    for (const CachedFont& f : cached.fonts)
        if (f.kind > static_cast<uint8_t>(FontKind::Italic)) return refuse("contenu endommagé");
    if (cached.fonts.front().px != kDefaultFontSize || cached.fonts.front().kind != static_cast<uint8_t>(FontKind::Regular))
        return refuse("contenu endommagé");
    if (cached.uv_lines.size() != std::size(atlas.TexUvLines) * 4) return refuse("contenu endommagé");

    registry().clear();
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    atlas.TexWidth = cached.width;
    atlas.TexHeight = cached.height;
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(cached.width), 1.0f / static_cast<float>(cached.height));
    atlas.TexUvWhitePixel = ImVec2(cached.white_u, cached.white_v);
    atlas.TexPixelsUseColors = cached.uses_colors;
    for (size_t i = 0; i < std::size(atlas.TexUvLines); ++i)
        atlas.TexUvLines[i] = ImVec4(cached.uv_lines[4 * i], cached.uv_lines[4 * i + 1], cached.uv_lines[4 * i + 2], cached.uv_lines[4 * i + 3]);
    // The renderer frees these pixels with IM_FREE once it has its texture.
    const size_t bytes = cached.rgba.size() * sizeof(uint32_t);
    atlas.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(bytes));
    std::memcpy(atlas.TexPixelsRGBA32, cached.rgba.data(), bytes);
    PixelVector().swap(cached.rgba);
    for (const CachedFont& f : cached.fonts) {
        ImFont* font = IM_NEW(ImFont);
        font->ContainerAtlas = &atlas;
        font->FontSize = f.size;
        font->Scale = f.scale;
        font->Ascent = f.ascent;
        font->Descent = f.descent;
        font->FallbackChar = static_cast<ImWchar>(f.fallback_char);
        font->EllipsisChar = static_cast<ImWchar>(f.ellipsis_char);
        font->DotChar = static_cast<ImWchar>(f.dot_char);
        font->MetricsTotalSurface = f.metrics_surface;
        font->Glyphs.resize(static_cast<int>(f.glyphs.size()));
        for (size_t i = 0; i < f.glyphs.size(); ++i) {
            const CachedGlyph& c = f.glyphs[i];
            ImFontGlyph& g = font->Glyphs[static_cast<int>(i)];
            g.Codepoint = c.codepoint;
            g.Colored = c.colored ? 1 : 0;
            g.Visible = c.visible ? 1 : 0;
            g.AdvanceX = c.advance_x;
            g.X0 = c.x0, g.Y0 = c.y0, g.X1 = c.x1, g.Y1 = c.y1;
            g.U0 = c.u0, g.V0 = c.v0, g.U1 = c.u1, g.V1 = c.v1;
        }
        font->BuildLookupTable();
        atlas.Fonts.push_back(font);
        registry().push_back({f.px, static_cast<FontKind>(f.kind), font});
    }
    atlas.TexReady = true;
    if (report != nullptr) {
        *report = {};
        report->from_cache = true;
        report->atlas_width = cached.width;
        report->atlas_height = cached.height;
        report->build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return true;
}

ImFont* font_of_size(float px, FontKind kind) {
    ImFont* best = nullptr;
    float best_distance = 0;
    for (const RegisteredFont& f : registry()) {
        if (f.kind != kind) continue;
        const float distance = std::fabs(f.px - px);
        if (best == nullptr || distance < best_distance) {
            best = f.font;
            best_distance = distance;
        }
    }
    if (best == nullptr && kind != FontKind::Regular) return font_of_size(px, FontKind::Regular);
    return best;
}

}  // namespace velmora
