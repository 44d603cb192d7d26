// Colours are roles: the theme alone holds colour numbers. Every interface
// file is read and any colour written as numbers outside theme.* fails,
// named by file and line, as does picking a colour by `is_light`. Checking
// every literal rather than only those equal to a role's value leaves no
// near-copy (a grey one step off a role) and no false alarm on a number that
// happens to match one.
//
// The text roles themselves: each reads on the panel of every theme.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app/theme.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A colour written as numbers: IM_COL32(1, ..., the windows' rgb(1, ...
// helper, ImVec4(0.5f, ..., Rgba{1, ... or Rgba name{1, ..., and a packed
// 0xAABBGGRR.
const std::regex kColourLiteral(
    R"((\bIM_COL32|\brgb|\bImVec4|\bImColor)\s*\(\s*[0-9.]|\bRgba\s*\w*\s*\{\s*[0-9]|\b0[xX][0-9a-fA-F]{8}\b)");
const std::regex kPickedByTheme(R"(\bis_light\s*\()");

struct Finding {
    std::string where;
    std::string line;
};

std::vector<Finding> scan(const fs::path& file, const fs::path& root) {
    std::vector<Finding> found;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = line.substr(0, line.find("//"));  // a comment may show a colour
        if (std::regex_search(code, kColourLiteral) || std::regex_search(code, kPickedByTheme))
            found.push_back({fs::relative(file, root).string() + ":" + std::to_string(number), line});
    }
    return found;
}

std::vector<Finding> scan_interface(const fs::path& root) {
    std::vector<Finding> found;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src" / "gui")) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) continue;
        if (p.stem() == "theme" && p.parent_path().filename() == "app") continue;  // the numbers' one home
        for (Finding& f : scan(p, root)) found.push_back(std::move(f));
    }
    return found;
}

TEST(ColourRoles, NoInterfaceFileHoldsAColourNumber) {
    const fs::path root = VELMORA_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "src" / "gui")) << root;
    for (const Finding& f : scan_interface(root))
        ADD_FAILURE() << f.where << ": a colour outside the theme; name it as a role in gui/app/theme.*\n    " << f.line;
}

// The scanner itself: what it must catch and what it must let pass.
TEST(ColourRoles, ScannerCatchesLiteralsOnly) {
    const struct {
        const char* code;
        bool flagged;
    } cases[] = {
        {"constexpr ImU32 kGrey = IM_COL32(220, 220, 220, 255);", true},
        {"text_sized(10, rgb(0, 255, 0), label);", true},
        {"c[slot] = ImVec4(0.5f, 0.5f, 0.5f, 1);", true},
        {"constexpr Rgba kShadow{15, 15, 18, 255};", true},
        {"return Rgba{0, 0, 0};", true},
        {"const ImU32 c = 0xFF00E676;", true},
        {"const ImU32 c = is_light(theme) ? a : b;", true},
        {"t.line[m] = IM_COL32(c.r, c.g, c.b, c.a);", false},
        {"return rgb(channel(r), channel(g), channel(b));", false},
        {"const ImU32 clear = IM_COL32_BLACK_TRANS;", false},
        {"text_sized(11, theme_colors(theme).text.label.u32(), m.label);", false},
        {"constexpr uint8_t kAddress = 0x94;", false},
        {"return seed ^ (h + 0x9e3779b97f4a7c15ULL);", false},
        {"ImGui::Dummy(ImVec2(0, 4));", false},
    };
    for (const auto& c : cases) {
        const bool flagged = std::regex_search(c.code, kColourLiteral) || std::regex_search(c.code, kPickedByTheme);
        EXPECT_EQ(flagged, c.flagged) << c.code;
    }
}

constexpr Theme kThemes[] = {Theme::Dark, Theme::MediumDark, Theme::Colorful, Theme::Light};

// The keyer's routing line keeps its hand-picked Light green and orange,
// which fall short on white (3.9 and 3.6 : 1). Listed so that they stay the
// only ones, and so that the entry goes once they read.
bool known_short(std::string_view role, Theme theme) {
    return theme == Theme::Light && (role == "running" || role == "route_missing");
}

TEST(ColourRoles, TextRolesReadOnThePanelOfEveryTheme) {
    for (Theme theme : kThemes) {
        const ThemeColors& t = theme_colors(theme);
        for (const TextRoleInfo& role : text_roles()) {
            if (!role.reads_on_panel) continue;
            const Rgba c = t.text.*role.member;
            const bool reads = contrast_ratio(c, t.panel_fill) >= kMinTextContrast;
            EXPECT_EQ(reads, !known_short(role.name, theme))
                << role.name << " in theme " << static_cast<int>(theme) << ": (" << int(c.r) << ", " << int(c.g)
                << ", " << int(c.b) << ") is " << contrast_ratio(c, t.panel_fill) << " : 1";
        }
    }
}

// The roles keep the exact colours the windows were designed with: the
// designed colour in the three dark themes (where it reads), the hand-picked
// Light colour where there is one, and the rule's darker shade otherwise.
TEST(ColourRoles, DesignedAndLightValues) {
    const struct {
        Rgba TextRoles::*role;
        Rgba dark, light;
    } cases[] = {
        {&TextRoles::heading, {100, 200, 255}, {13, 71, 161}},
        {&TextRoles::live_readout, {0, 230, 118}, {13, 71, 161}},
        {&TextRoles::clock_local, {0, 230, 118}, {46, 125, 50}},
        {&TextRoles::keyer_heading, {220, 220, 220}, {70, 70, 75}},
        {&TextRoles::route_missing, {255, 152, 0}, {220, 100, 0}},
        {&TextRoles::playback_error, {255, 152, 0}, readable_on({255, 152, 0}, {255, 255, 255})},
        {&TextRoles::label, {220, 220, 220}, readable_on({220, 220, 220}, {255, 255, 255})},
        {&TextRoles::panel_heading, {100, 200, 255}, readable_on({100, 200, 255}, {255, 255, 255})},
        {&TextRoles::menu_heading, {100, 200, 255}, {100, 200, 255}},
    };
    for (const auto& c : cases) {
        for (Theme theme : {Theme::Dark, Theme::MediumDark, Theme::Colorful})
            EXPECT_EQ(theme_colors(theme).text.*c.role, c.dark) << static_cast<int>(theme);
        EXPECT_EQ(theme_colors(Theme::Light).text.*c.role, c.light);
    }
    // A colour that does not read on a dark panel is lightened there too:
    // the error red on MediumDark, the list's mode tags everywhere.
    EXPECT_EQ(theme_colors(Theme::Dark).text.error, (Rgba{255, 0, 0}));
    EXPECT_NE(theme_colors(Theme::MediumDark).text.error, (Rgba{255, 0, 0}));
    EXPECT_GT(relative_luminance(theme_colors(Theme::Dark).text.faint), relative_luminance({96, 96, 96}));
}

// The walk covers every role: none listed twice, so with the count equal to
// the record's none is left out.
TEST(ColourRoles, EveryRoleListedOnce) {
    const auto roles = text_roles();
    for (size_t i = 0; i < roles.size(); ++i)
        for (size_t j = i + 1; j < roles.size(); ++j) EXPECT_FALSE(roles[i].member == roles[j].member) << roles[j].name;
    EXPECT_EQ(roles.size() * sizeof(Rgba), sizeof(TextRoles));
}

}  // namespace
}  // namespace velmora
