/*
 * Checks startup decisions that need no window. It covers which renderer the command-line switches
 * and stored settings pick, and how a stored language replaces the one the translator already
 * holds. It also checks the fixed options of the main window and how set_text_locale separates the
 * character locale from the number locale. The locale tests change process-wide state through
 * LC_ALL and setlocale, so their fixture restores both after each test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/app/settings/settings_store.hpp"
#include "main/startup.hpp"
#include "support/process.hpp"

namespace velmora {
namespace {

// One renderer case: the argument list as main receives it with the program path first, the stored
// settings, and the expected choice.
struct RendererCase {
    const char* name;
    std::vector<std::string> args;
    SettingsMap settings;
    RendererChoice expected;
};

// Switches count only as exact whole arguments, even in the program-path position. A stored
// "Modern" or "Classic", in that exact case, overrides any switch. Any other stored text, empty
// included, leaves the choice to the switches.
TEST(ChooseRenderer, SwitchesThenStoredChoice) {
    const std::vector<RendererCase> cases = {
        {"nothing", {"velmora"}, {}, RendererChoice::OpenGL},
        {"--directx", {"velmora", "--directx"}, {}, RendererChoice::Gpu},
        {"--modern", {"velmora", "--modern"}, {}, RendererChoice::Gpu},
        {"switch as the program path", {"--modern"}, {}, RendererChoice::Gpu},
        {"near miss", {"velmora", "--Modern", "-modern", "--modern=1"}, {}, RendererChoice::OpenGL},
        {"stored Modern", {"velmora"}, {{"graphics_renderer", "Modern"}}, RendererChoice::Gpu},
        {"stored Classic beats the switch", {"velmora", "--directx"}, {{"graphics_renderer", "Classic"}}, RendererChoice::OpenGL},
        {"other text keeps the switch", {"velmora", "--modern"}, {{"graphics_renderer", "modern"}}, RendererChoice::Gpu},
        {"other text keeps OpenGL", {"velmora"}, {{"graphics_renderer", "Vulkan"}}, RendererChoice::OpenGL},
        {"empty text", {"velmora", "--directx"}, {{"graphics_renderer", ""}}, RendererChoice::Gpu},
        {"unrelated keys", {"velmora"}, {{"selected_theme", "Modern"}}, RendererChoice::OpenGL},
    };
    for (const RendererCase& c : cases) EXPECT_EQ(choose_renderer(c.args, c.settings), c.expected) << c.name;
}

TEST(StoredLanguage, WinsOverTheFileAndIsOptional) {
    Translator t;
    t.active_language = "de";  // as read from languages.json
    // A stored active_language replaces the one already held, here "de"; settings without that key
    // leave it as it is.
    apply_stored_language(t, {{"active_language", "it"}});
    EXPECT_EQ(t.active_language, "it");
    apply_stored_language(t, {{"graphics_renderer", "Modern"}});
    EXPECT_EQ(t.active_language, "it");
}

TEST(MainWindowOptions, BarAtTheTopLeftAlwaysOnTop) {
    // The main window is a 900 by 45 bar pinned at the top-left, kept on top and not resizable.
    // Its title carries 16.1.3, the same version that own_version returns in the update tests.
    const NativeWindowOptions o = main_window_options();
    EXPECT_EQ(o.title, "Velmora - V16.1.3");
    ASSERT_TRUE(o.position.has_value());
    EXPECT_EQ(o.position->x, 0);
    EXPECT_EQ(o.position->y, 0);
    ASSERT_TRUE(o.inner_size.has_value());
    EXPECT_EQ(o.inner_size->x, 900);
    EXPECT_EQ(o.inner_size->y, 45);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_FALSE(o.resizable);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

using velmora::testing::set_environment;

// The Windows C runtime takes its locale from the system's settings and
// never reads LC_ALL: there only the numbers' part is checked.
#ifdef _WIN32
constexpr bool kLocaleFromEnvironment = false;
#else
constexpr bool kLocaleFromEnvironment = true;
#endif

class TextLocale : public ::testing::Test {
protected:
    // Restores what each test changed: LC_ALL is emptied and every category goes back to "C", so
    // later tests see the default locale.
    void TearDown() override {
        set_environment("LC_ALL", "");
        std::setlocale(LC_ALL, "C");
    }
};

TEST_F(TextLocale, UnknownEnvironmentFallsBackToUtf8AndNumbersStayC) {
    // A locale name that cannot exist: set_text_locale must still keep numbers in "C" and fall
    // back to C.UTF-8 for characters.
    set_environment("LC_ALL", "xx_XX.NOPE");
    set_text_locale();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // Numbers are checked before the skip, so platforms whose runtime ignores LC_ALL still test
    // them.
    if (!kLocaleFromEnvironment) GTEST_SKIP() << "the C runtime reads no LC_ALL here";
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
}

TEST_F(TextLocale, EnvironmentLocaleIsTakenForCharactersOnly) {
    // A valid UTF-8 locale in LC_ALL is taken for characters only; numbers stay in "C".
    set_environment("LC_ALL", "C.UTF-8");
    set_text_locale();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    if (!kLocaleFromEnvironment) GTEST_SKIP() << "the C runtime reads no LC_ALL here";
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
}

}  // namespace
}  // namespace velmora
