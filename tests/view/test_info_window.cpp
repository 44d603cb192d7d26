// info.txt: created with the default handbook at the first start, read as it
// is afterwards, reloaded from the window, and never overwritten, not even
// when it cannot be read as UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/app/app_state.hpp"
#include "gui/view/build_app_state.hpp"
#include "gui/view/info_window.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::OperatingHarness;
using testing::TempDir;

// Opens in binary mode so the bytes come back exactly as they are on disk, with carriage returns
// and non-ASCII bytes untouched, on every platform.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates before writing, so an empty string leaves a zero-byte file rather than keeping older
// contents.
void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Checks the layout of the handbook written at the first start: banner, title, editable notice,
// blank line, and the first and last numbered sections.
TEST(InfoText, TheDefaultHandbookIsExact) {
    const std::string text(kDefaultInfoText);
    std::vector<std::string> lines;
    std::stringstream in(text);
    // getline drops each '\n' and adds no extra line after the final one, so ten lines here means
    // ten newline-terminated lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(text.back(), '\n');
    // The default text uses bare line feeds only, so the file written at the first start has no
    // carriage returns on any platform.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The banner is sixty '=' characters, and the third line repeats it exactly.
    EXPECT_EQ(lines[0], std::string(60, '='));
    EXPECT_EQ(lines[1], std::string(14, ' ') + "VELMORA - MINI WIKI (MULTI-POSTES)");
    EXPECT_EQ(lines[2], lines[0]);
    EXPECT_EQ(lines[3], "Fichier info.txt éditable.");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5],
              "1. CONFIGURATION INITIALE : Ouvrez \"📂 Menu Principal -> ⚙ Paramètres de Communication\". Choisissez "
              "votre modèle d'Icom (IC-7300, IC-705, IC-9700, IC-7100, IC-7610), son port COM et connectez.");
    // Only the first and last numbered sections are compared in full; the lines between them are
    // covered by the line count alone.
    EXPECT_EQ(lines[9], "5. BACKUPS : Sauvegardes de vos configurations et de vos mémoires complètes au format CSV.");
}

TEST(InfoText, FirstStartCreatesTheFileWithTheDefaultText) {
    TempDir dir;
    const fs::path file = dir / "info.txt";
    // With no file present, the call returns the default text and also writes it, byte for byte,
    // to the given path.
    EXPECT_EQ(load_or_create_info(file), kDefaultInfoText);
    EXPECT_EQ(read_bytes(file), kDefaultInfoText);

    // The next start reads it back as it is, edits included.
    write_bytes(file, "Mon poste\r\nAntenne : dipôle\r\n");
    EXPECT_EQ(load_or_create_info(file), "Mon poste\r\nAntenne : dipôle\r\n");
    // Reading an existing file never rewrites it, so user edits survive every start.
    EXPECT_EQ(read_bytes(file), "Mon poste\r\nAntenne : dipôle\r\n");
}

// Existence alone decides whether the default is written: a zero-byte file counts as valid text,
// is returned empty, and stays empty.
TEST(InfoText, AnEmptyFileIsShownEmptyAndNotRewritten) {
    TempDir dir;
    const fs::path file = dir / "info.txt";
    write_bytes(file, "");
    EXPECT_EQ(load_or_create_info(file), "");
    EXPECT_EQ(fs::file_size(file), 0u);
}

// Files that exist but are not UTF-8 text, or cannot be read at all: the
// default text is shown and the file is left exactly as it was.
TEST(InfoText, AFileThatCannotBeReadIsKeptAndTheDefaultShown) {
    TempDir dir;
    const fs::path file = dir / "info.txt";
    // These bytes are not valid UTF-8, which makes the file unreadable as text even though it can
    // be opened.
    const std::string latin1 = "Fr\xE9quences d'\xE9t\xE9 : 7,050 MHz\n";
    write_bytes(file, latin1);
    EXPECT_EQ(load_or_create_info(file), kDefaultInfoText);
    EXPECT_EQ(read_bytes(file), latin1);
    // read_info_file reports the failure. load_or_create_info turns it into the default text and
    // does not write anything.
    EXPECT_FALSE(read_info_file(file).is_ok());

    // A directory of that name.
    TempDir other;
    // A directory under the file's name cannot be read. It must come back as the default text and
    // still be a directory afterwards.
    fs::create_directory(other / "info.txt");
    EXPECT_EQ(load_or_create_info(other / "info.txt"), kDefaultInfoText);
    EXPECT_TRUE(fs::is_directory(other / "info.txt"));
}

TEST(InfoText, ALinkToNowhereIsNotFollowedToCreateAFileElsewhere) {
    TempDir linked;
    std::error_code ec;
    // The link points at a file that does not exist. Writing through it would create
    // elsewhere.txt, which the test forbids.
    fs::create_symlink(linked / "elsewhere.txt", linked / "info.txt", ec);
    // Skips instead of failing where the platform refuses to create symbolic links.
    if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
    EXPECT_EQ(load_or_create_info(linked / "info.txt"), kDefaultInfoText);
    EXPECT_FALSE(fs::exists(linked / "elsewhere.txt"));
}

TEST(InfoText, AFileWithoutReadPermissionIsKept) {
    if (!velmora::testing::file_modes_are_enforced())
        GTEST_SKIP() << "file modes do not refuse reading here (root, or Windows' read-only attribute)";
    TempDir dir;
    const fs::path file = dir / "info.txt";
    write_bytes(file, "privé\n");
    // Removing every permission leaves the file present but impossible to open, so the default
    // must be shown without replacing it.
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(load_or_create_info(file), kDefaultInfoText);
    // Read permission is restored only so the test itself can check that the bytes are unchanged.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_bytes(file), "privé\n");
}

TEST(InfoText, AFolderThatCannotTakeTheFileStillShowsTheDefault) {
    TempDir dir;
    // The parent folder does not exist, so the file cannot be created. The default is still
    // returned, and no folder is made to hold it.
    EXPECT_EQ(load_or_create_info(dir / "missing_folder" / "info.txt"), kDefaultInfoText);
    EXPECT_FALSE(fs::exists(dir / "missing_folder"));
}

TEST(InfoText, StartUpReadsItIntoTheApplicationRecord) {
    TempDir dir;
    write_bytes(dir / "info.txt", "Indicatif : F4XYZ\n");
    // build_app_state loads info.txt from the given data directory into data.info_text, the same
    // way load_or_create_info does.
    const auto app = build_app_state(Translator{}, dir.path());
    EXPECT_EQ(app->data.info_text, "Indicatif : F4XYZ\n");

    TempDir fresh;
    const auto first = build_app_state(Translator{}, fresh.path());
    EXPECT_EQ(first->data.info_text, kDefaultInfoText);
    EXPECT_EQ(read_bytes(fresh / "info.txt"), kDefaultInfoText);
}

// The window, driven through its reload button.
struct InfoWindow : ::testing::Test {
    TempDir dir;
    AppState app;
    OperatingHarness ui{ImVec2(540, 420)};
    // Draws the info window on every frame the harness runs, so reloads act on the fixture's own
    // app.
    OperatingHarness::Content content = [this] { info_window(app); };

    InfoWindow() {
        app.data_dir = dir.path();
        // Loads the text the way start-up does, before the first frame, so the window opens
        // showing the file's text or the default.
        app.data.info_text = load_or_create_info(dir / "info.txt");
        ui.frame(content);
    }
    // Finds the reload button by its ID and returns whether the click landed on it.
    bool click_reload() { return ui.click(ui.id_of({"btn_reload_info"}), content); }
};

TEST_F(InfoWindow, ReloadShowsEditsAndKeepsTheTextWhenTheFileIsGone) {
    // The file changes on disk after the window has loaded it.
    write_bytes(dir / "info.txt", "Nouvelle antenne : loop magnétique\n");
    ui.frames(3, content);
    EXPECT_EQ(app.data.info_text, kDefaultInfoText) << "edits show only after a reload";

    ASSERT_TRUE(click_reload());
    EXPECT_EQ(app.data.info_text, "Nouvelle antenne : loop magnétique\n");

    // With the file gone, a reload keeps the last text it showed instead of falling back to the
    // default.
    fs::remove(dir / "info.txt");
    ASSERT_TRUE(click_reload());
    EXPECT_EQ(app.data.info_text, "Nouvelle antenne : loop magnétique\n");
    EXPECT_FALSE(fs::exists(dir / "info.txt")) << "a reload never creates the file";

    // A reload that meets unreadable bytes also keeps the last good text and leaves the file as it
    // is.
    write_bytes(dir / "info.txt", "caf\xE9\n");  // Latin-1
    ASSERT_TRUE(click_reload());
    EXPECT_EQ(app.data.info_text, "Nouvelle antenne : loop magnétique\n");
    EXPECT_EQ(read_bytes(dir / "info.txt"), "caf\xE9\n");
}

TEST_F(InfoWindow, ATallTextScrollsInsideAtMostThreeHundredFiftyPoints) {
    std::string tall;
    // Four hundred short lines are far taller than the 350-point area, so the text must scroll
    // inside it.
    for (int i = 0; i < 400; ++i) tall += "Ligne " + std::to_string(i) + "\n";
    app.data.info_text = tall;
    ui.frames(2, content);
    const auto button = ui.rect_of(ui.id_of({"btn_reload_info"}), content);
    ASSERT_TRUE(button.has_value());
    ImGui::SetCurrentContext(ui.context());
    // The top of the window's content region is the origin for the button's offset.
    const float top = ImGui::FindWindowByName(OperatingHarness::kWindowName)->ContentRegionRect.Min.y;
    // Upper bound: 350 for the text area, plus a 10-point gap, plus 8 points of theme spacing,
    // which gives 368.
    EXPECT_LE(button->Min.y - top, 350 + 10 + 8);  // the area, the gap, the theme's spacing
    EXPECT_GE(button->Min.y - top, 350);

    // A short text: the area shrinks to it.
    app.data.info_text = "Une ligne\n";
    ui.frames(2, content);
    const auto near = ui.rect_of(ui.id_of({"btn_reload_info"}), content);
    ASSERT_TRUE(near.has_value());
    // A single line needs far less than the full area, so the button rises to within 60 points of
    // the top.
    EXPECT_LT(near->Min.y - top, 60);
}

}  // namespace
}  // namespace velmora
