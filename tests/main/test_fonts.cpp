// The real fonts: every text the program shows has its glyphs, pictographs
// come out in colour, and the sizes the windows ask for exist.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/host/atlas_cache.hpp"
#include "gui/host/fonts.hpp"
#include "gui/view/info_window.hpp"
#include "gui/view/menu_window.hpp"
#include "support/imgui_harness.hpp"

namespace velmora {
namespace {

std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

class RealFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        atlas_ = new ImFontAtlas();
        files_ = find_font_files();
        emoji_ = load_emoji(files_.emoji);  // decoded once for the whole suite
        report_ = build_fonts(*atlas_, files_, emoji_.get());
    }
    static void TearDownTestSuite() {
        // Give the process's other tests back the built-in fonts they expect.
        build_builtin_fonts(testing::test_font_atlas());
        delete atlas_;
        atlas_ = nullptr;
        emoji_.reset();
    }
    void SetUp() override {
        if (report_.regular_path.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    }

    // Characters of `text` the default font (or `font`) has no glyph for.
    static std::set<char32_t> missing(const std::string& text, const ImFont* font = nullptr) {
        std::set<char32_t> out;
        if (font == nullptr) font = default_font();
        for (char32_t cp : decode_utf8(text))
            if (cp >= 0x20 && font->FindGlyphNoFallback(static_cast<ImWchar>(cp)) == nullptr) out.insert(cp);
        return out;
    }

    static inline ImFontAtlas* atlas_ = nullptr;
    static inline FontFiles files_;
    static inline std::shared_ptr<const EmojiSet> emoji_;
    static inline FontReport report_;
};

TEST_F(RealFonts, EveryTextTheProgramShowsHasItsGlyphs) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/data/languages.json");
    ASSERT_TRUE(in) << "data/languages.json";
    std::stringstream all;
    all << in.rdbuf();
    const std::set<char32_t> gaps = missing(all.str());
    std::string listed;
    for (char32_t cp : gaps) listed += " U+" + std::to_string(static_cast<unsigned>(cp));
    EXPECT_TRUE(gaps.empty()) << "no glyph for" << listed;

    for (const char* text : {"🎛 Double VFO & Modes", "📊 Réception & Métrologie", "📋 Bandes, Mémoires & Base EiBi",
                             "📈 Analyseur de Spectre & Waterfall", "⏰ Horloge Station", "📂 ", "🔴 URGENCE & SÉCURITÉ HF",
                             "⏰ SIGNAUX HORAIRES", "\u2708\uFE0F AVIATION & VOLMET", "📻 RADIODIFFUSION (SWL)",
                             "Velmora - Bureau Virtuel Flottant", "⚠️ Dimensions", "Сигналы точного времени", "Ελληνικά ±≤≥ →"}) {
        EXPECT_TRUE(missing(text).empty()) << text;
    }
}

// Every character of the program's own texts (the translations, the string
// literals of the windows and of the seeded memories) at every text size a
// label may take (the monospace face shows the handbook and figures, checked
// below), pictographs in colour: the sizes other than 11 and 13 px
// carry only what these texts use, so a new label character must reach them.
TEST_F(RealFonts, EveryProgramTextHasItsGlyphsAtEveryTextSize) {
    std::vector<std::string> texts;
    const std::filesystem::path root(VELMORA_SOURCE_DIR);
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    texts.push_back(read(root / "data/languages.json"));
    ASSERT_FALSE(texts.back().empty()) << "data/languages.json";
    // String literals outside comments: a quoted text on a line that is not
    // a comment line.
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    for (const char* dir : {"src/gui", "src/database"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".hpp") continue;
            std::istringstream lines(read(entry.path()));
            for (std::string line; std::getline(lines, line);) {
                const auto first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line.compare(first, 2, "//") == 0 || line[first] == '*') continue;
                for (std::sregex_iterator m(line.begin(), line.end(), literal), end; m != end; ++m) texts.push_back((*m)[1]);
            }
        }
    }
    std::set<char32_t> chars;
    for (const std::string& t : texts)
        for (char32_t cp : decode_utf8(t))
            if (cp > 0x7E && cp != 0xFE0F && cp != 0x200D) chars.insert(cp);
    ASSERT_GT(chars.size(), 50u) << "the texts were not found";

    const auto is_pictograph = [](char32_t cp) { return cp >= 0x1F000 || (cp >= 0x2300 && cp <= 0x23FF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF); };
    const bool colour = !report_.emoji_path.empty();
    struct Size {
        float px;
        FontKind kind;
    };
    for (const Size size : {Size{10, FontKind::Regular}, Size{11, FontKind::Regular}, Size{12, FontKind::Regular},
                            Size{13, FontKind::Regular}, Size{14, FontKind::Regular}, Size{14, FontKind::Italic}}) {
        const ImFont* font = font_of_size(size.px, size.kind);
        ASSERT_FLOAT_EQ(font->FontSize, size.px);
        std::string gaps;
        for (char32_t cp : chars) {
            const bool pictograph = is_pictograph(cp);
            // The italic face has no colour pictographs (its texts hold none);
            // without the colour font the pictographs are the text font's business.
            if (pictograph && (size.kind == FontKind::Italic || !colour)) continue;
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(cp));
            // In colour wherever the colour font has the pictograph at all.
            const ImFontGlyph* reference = default_font()->FindGlyphNoFallback(static_cast<ImWchar>(cp));
            const bool in_colour = pictograph && reference != nullptr && reference->Colored;
            if (g == nullptr || (in_colour && !g->Colored)) {
                char hex[16];
                std::snprintf(hex, sizeof hex, " U+%04X", static_cast<unsigned>(cp));
                gaps += hex;
            }
        }
        EXPECT_TRUE(gaps.empty()) << size.px << " px (kind " << static_cast<int>(size.kind) << "): no glyph for" << gaps;
    }
}

// The menu's pictographs, the handbook in its monospace face and the
// clock's texts in their sizes.
TEST_F(RealFonts, MenuInfoAndClockTextsHaveTheirGlyphs) {
    std::vector<const char*> pictographs;
    for (const MenuCheck& c : kToolChecks) pictographs.push_back(c.emoji);
    for (const MenuCheck& c : kDesktopChecks) pictographs.push_back(c.emoji);
    for (const Guide& g : kGuides) pictographs.push_back(g.emoji);
    for (const auto& [emoji, key] : kMenuSections) pictographs.push_back(emoji);
    for (const char* p : pictographs) EXPECT_TRUE(missing(p).empty()) << p;

    const ImFont* mono = font_of_size(13, FontKind::Mono);
    EXPECT_FLOAT_EQ(mono->FontSize, 13);
    EXPECT_TRUE(missing(std::string(kDefaultInfoText), mono).empty());

    EXPECT_FLOAT_EQ(font_of_size(16)->FontSize, 16);
    for (const char* label : {"UTC :", "CEST (UTC+2) :", "CET (UTC+1) :"})
        EXPECT_TRUE(missing(label, font_of_size(16)).empty()) << label;
    const ImFont* digits = font_of_size(22, FontKind::Mono);
    EXPECT_FLOAT_EQ(digits->FontSize, 22);
    EXPECT_TRUE(missing("0123456789:", digits).empty());
    EXPECT_TRUE(missing("Date UTC : 2024-03-31 Date Locale : ", font_of_size(11)).empty());
}

TEST_F(RealFonts, PictographsInColourJoinersWithoutWidthAndTheSizes) {
    EXPECT_FLOAT_EQ(font_of_size(36)->FontSize, 36);
    EXPECT_FLOAT_EQ(font_of_size(21)->FontSize, 22);
    EXPECT_FLOAT_EQ(font_of_size(10)->FontSize, 10);
    EXPECT_FLOAT_EQ(default_font()->FontSize, kDefaultFontSize);
    EXPECT_EQ(atlas_->Fonts[0], default_font());  // every context's default
    EXPECT_NE(font_of_size(13, FontKind::Mono), default_font());
    EXPECT_NE(font_of_size(13, FontKind::Italic), default_font());

    if (report_.emoji_path.empty()) GTEST_SKIP() << "Noto Color Emoji is not installed";
    EXPECT_GT(report_.emoji_count, 1000);
    for (float px : {10.0f, 13.0f, 14.0f}) {
        const ImFont* font = font_of_size(px);
        for (char32_t cp : {U'📻', U'🔴', U'⏰', U'✈', U'📂', U'🎛'}) {
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(cp));
            ASSERT_NE(g, nullptr) << px << " U+" << std::hex << static_cast<unsigned>(cp);
            EXPECT_TRUE(g->Colored);
            EXPECT_TRUE(g->Visible);
            EXPECT_LE(g->Y1 - g->Y0, px);
        }
        for (char32_t cp : {U'\uFE0F', U'\u200D'}) {
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(cp));
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->AdvanceX, 0);
            EXPECT_FALSE(g->Visible);
        }
    }
    // Letters stay plain glyphs, drawn in the text colour.
    EXPECT_FALSE(default_font()->FindGlyphNoFallback('A')->Colored);

    // The red circle's middle is opaque red in the texture.
    const ImFontGlyph* red = default_font()->FindGlyphNoFallback(static_cast<ImWchar>(U'🔴'));
    const int x = static_cast<int>((red->U0 + red->U1) / 2 * atlas_->TexWidth);
    const int y = static_cast<int>((red->V0 + red->V1) / 2 * atlas_->TexHeight);
    const ImU32 pixel = atlas_->TexPixelsRGBA32[static_cast<size_t>(y) * atlas_->TexWidth + x];
    EXPECT_GT((pixel >> IM_COL32_R_SHIFT) & 0xFF, 180u);
    EXPECT_LT((pixel >> IM_COL32_G_SHIFT) & 0xFF, 120u);
    EXPECT_EQ((pixel >> IM_COL32_A_SHIFT) & 0xFF, 255u);
}

// The whole atlas, colour emoji included, read back from the cache as it
// was built: same glyph tables, same pixels, pictographs still in colour.
TEST_F(RealFonts, TheCachedAtlasIsTheBuiltOne) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmora_real_fonts_cache";
    std::filesystem::remove_all(dir);
    const FontCache cache = font_cache_for(dir, files_, "test");
    ASSERT_TRUE(save_atlas_cache(cache.file, encode_built_fonts(*atlas_, cache)));
    ImFontAtlas loaded;
    std::string why;
    ASSERT_TRUE(load_cached_fonts(loaded, cache, nullptr, &why)) << why;
    std::filesystem::remove_all(dir);

    ASSERT_EQ(loaded.TexWidth, atlas_->TexWidth);
    ASSERT_EQ(loaded.TexHeight, atlas_->TexHeight);
    EXPECT_EQ(std::memcmp(loaded.TexPixelsRGBA32, atlas_->TexPixelsRGBA32, static_cast<size_t>(loaded.TexWidth) * loaded.TexHeight * 4), 0);
    ASSERT_EQ(loaded.Fonts.Size, atlas_->Fonts.Size);
    for (int i = 0; i < loaded.Fonts.Size; ++i) {
        const ImFont& a = *atlas_->Fonts[i];
        const ImFont& b = *loaded.Fonts[i];
        ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size) << "font " << i;
        EXPECT_EQ(std::memcmp(a.Glyphs.Data, b.Glyphs.Data, sizeof(ImFontGlyph) * static_cast<size_t>(a.Glyphs.Size)), 0) << "font " << i;
        EXPECT_EQ(a.Ascent, b.Ascent);
        EXPECT_EQ(a.Descent, b.Descent);
        EXPECT_EQ(a.FallbackChar, b.FallbackChar);
        EXPECT_EQ(a.EllipsisChar, b.EllipsisChar);
    }
    EXPECT_EQ(default_font(), loaded.Fonts[0]);
    EXPECT_EQ(font_of_size(14, FontKind::Italic)->ContainerAtlas, &loaded);
    if (!report_.emoji_path.empty()) {
        EXPECT_TRUE(default_font()->FindGlyph(static_cast<ImWchar>(U'📻'))->Colored);
    }
    std::printf("atlas %d x %d, %zu bytes of RGBA, %d fonts\n", loaded.TexWidth, loaded.TexHeight,
                static_cast<size_t>(loaded.TexWidth) * loaded.TexHeight * 4, loaded.Fonts.Size);

    build_fonts(*atlas_, files_, emoji_.get());  // the suite's fonts again
}

// What drawing `text` at 13 px with the fonts of `atlas` adds to a window:
// its vertex count and its width.
struct Drawn {
    int vertices = 0;
    float width = 0;
};
Drawn draw_text(ImFontAtlas& atlas, const char* text) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext(&atlas);
    testing::prepare_headless_context(ctx, ImVec2(400, 100));
    ImGui::NewFrame();
    ImGui::Begin("##text");
    ImGui::PushFont(default_font());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    ImGui::TextUnformatted(text);
    Drawn out{dl->VtxBuffer.Size - before, ImGui::GetItemRectSize().x};
    ImGui::PopFont();
    ImGui::End();
    ImGui::Render();
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
    return out;
}

// The colour images take seconds to decode on a loaded machine; until they
// arrive the labels must not show U+FFFD where a pictograph goes.
TEST_F(RealFonts, PictographsStillBeingDecodedAreBlankNeverReplacementCharacters) {
    if (files_.emoji.empty() || emoji_ == nullptr) GTEST_SKIP() << "Noto Color Emoji is not installed";
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // A decode held back until the test lets it finish.
    EmojiDecoder decoder(
        files_.emoji,
        [&] {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        },
        [gate](const std::string&) {
            gate.wait();
            return emoji_;
        });
    ASSERT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.take()) << "handed over while still decoding";

    // The first frames: text fonts only, the pictographs pending.
    ImFontAtlas first;
    build_fonts(first, files_, nullptr, decoder.pending());
    for (char32_t cp : {U'🎛', U'📂', U'📻', U'🔴', U'⏰', U'📈', U'📋', U'📊'}) {
        const ImFontGlyph* g = default_font()->FindGlyph(static_cast<ImWchar>(cp));
        EXPECT_NE(g, default_font()->FallbackGlyph) << "U+" << std::hex << static_cast<unsigned>(cp);
        EXPECT_FALSE(g->Visible);
    }
    EXPECT_EQ(draw_text(first, "🎛📂📻").vertices, 0);
    // The label keeps room for the picture that will come.
    EXPECT_GT(draw_text(first, "🎛 VFO").width, draw_text(first, " VFO").width + 8);

    // Control: the same fonts without the pending glyphs draw U+FFFD.
    ImFontAtlas plain;
    build_fonts(plain, files_, nullptr, false);
    EXPECT_EQ(default_font()->FindGlyph(static_cast<ImWchar>(U'🎛')), default_font()->FallbackGlyph);
    EXPECT_GT(draw_text(plain, "🎛").vertices, 0);

    // The decode ends: the colour pictographs replace the blanks.
    release.set_value();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
    }
    auto decoded = decoder.take();
    ASSERT_TRUE(decoded.has_value());
    ASSERT_NE(*decoded, nullptr);
    EXPECT_FALSE(decoder.pending());
    EXPECT_FALSE(decoder.take()) << "handed over twice";
    ImFontAtlas colour;
    build_fonts(colour, files_, decoded->get());
    EXPECT_TRUE(default_font()->FindGlyph(static_cast<ImWchar>(U'🎛'))->Colored);
    EXPECT_GT(draw_text(colour, "🎛").vertices, 0);

    build_fonts(*atlas_, files_, emoji_.get());  // the suite's fonts again
}

}  // namespace
}  // namespace velmora
