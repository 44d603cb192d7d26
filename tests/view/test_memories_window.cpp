// The memories manager driven through its real widgets on a memories.db of
// its own: what reaches the table, what the form keeps, what a click on the
// list recalls and queues for the radio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/eibi.hpp"
#include "database/memories.hpp"
#include "gui/app/app_state.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/theme.hpp"
#include "gui/view/memories_window.hpp"
#include "support/drawn_text.hpp"
#include "support/fake_live_link.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"
#include "util/channel.hpp"

namespace velmora {
namespace {

using testing::OperatingHarness;
using testing::RawDb;
using testing::TempDir;

// The value that parse_mhz_text saturates to when a frequency in hertz does not fit in 64 bits.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
// The time-signal category exactly as stored, which the tag_time button writes into the form.
const std::string kHoraires = "\u23F0 SIGNAUX HORAIRES";

// parse_mhz_text reads megahertz text into whole hertz. It accepts a dot or a comma as the decimal
// mark, a sign and an exponent. Over-range values saturate, negative and NaN values give 0, and
// malformed text gives nullopt.
TEST(MemoryForm, FrequencyTextTable) {
    struct Case {
        const char* text;
        std::optional<uint64_t> hz;
    };
    const Case cases[] = {
        {"7,0741", 7'074'100},        // comma decimal
        {"14.074", 14'074'000},
        {"4.000011", 4'000'011},      // exact: a binary double would give 4 000 010
        {"1.000001", 1'000'001},
        {"0.0000019", 1},             // truncated toward zero
        {"1e1", 10'000'000},
        {"1.5E-3", 1'500},
        {"+2.5", 2'500'000},
        {"007.1", 7'100'000},
        {".5", 500'000},
        {"5.", 5'000'000},
        {"-5", 0},                    // negative gives 0
        {"-0.000001", 0},
        {"nan", 0},
        {"inf", kMax},
        {"1e30", kMax},
        {"18446744073709.551615", kMax},
        {"18446744073709.551614", kMax - 1},
        {"1e-999999999999", 0},
        {"", std::nullopt},
        {" 14.074", std::nullopt},    // no blanks around it
        {"14.074 ", std::nullopt},
        {"14 074", std::nullopt},
        {"7,07,1", std::nullopt},
        {"abc", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
    };
    // Prints the quoted input on failure, so blanks in the failing case stay visible.
    for (const Case& c : cases) EXPECT_EQ(parse_mhz_text(c.text), c.hz) << '"' << c.text << '"';
}

// The capture and modify buttons write six decimals; saving the form
// unchanged must give the very same frequency back.
TEST(MemoryForm, SixDecimalTextGivesItsFrequencyBack) {
    // Steps 999,983 Hz at a time from 30 kHz up to 74.8 MHz. The offsets 0, 1, 11 and 999 Hz
    // exercise the last decimals, and every six-decimal text must parse back to the exact hertz
    // value.
    for (uint64_t hz = 30'000; hz < 74'800'000; hz += 999'983)
        for (uint64_t offset : {0u, 1u, 11u, 999u})
            ASSERT_EQ(parse_mhz_text(form_frequency_text(hz + offset)), hz + offset) << form_frequency_text(hz + offset);
    // Six decimals are always written, even when trailing zeros follow: 1,296,000,001 Hz becomes
    // 1296.000001.
    EXPECT_EQ(form_frequency_text(14'074'000), "14.074000");
    EXPECT_EQ(form_frequency_text(2'182'000), "2.182000");
    EXPECT_EQ(form_frequency_text(1'296'000'001), "1296.000001");
}

// The name and the category each need at least one character that is not a space or a tab, and the
// frequency must parse. "10,5" counts as a valid frequency because a comma is accepted as the
// decimal mark.
TEST(MemoryForm, ValidityTable) {
    struct Case {
        const char* name;
        const char* category;
        const char* frequency;
        bool valid;
    };
    const Case cases[] = {
        {"WWV", "Temps", "10", true},
        {"  WWV", "Temps", "10", true},    // leading spaces are fine (and kept)
        {"   ", "Temps", "10", false},     // spaces only
        {"WWV", "  \t ", "10", false},
        {"", "Temps", "14.074", false},
        {"WWV", "Temps", "", false},
        {"WWV", "Temps", "dix", false},
        {"WWV", "Temps", "10,5", true},
    };
    for (const Case& c : cases) {
        // A fresh form for each case, so no field carries over from the previous row.
        MemoryFormState form;
        form.name = c.name;
        form.category = c.category;
        form.frequency_text = c.frequency;
        EXPECT_EQ(memory_form_valid(form), c.valid) << c.name << " / " << c.category << " / " << c.frequency;
    }
}

TEST(MemoryForm, ListRowForms) {
    const MemoryRecord m{1, "Cat", "Détresse", 2'182'000, Mode::Usb, true, 2, 1};
    // List frequencies are padded to three integer digits with three decimals, so 2,182,000 Hz is
    // shown as 002.182. From 1000 MHz upward the integer part grows to four digits.
    EXPECT_EQ(memory_list_frequency(m.frequency), "002.182 MHz");
    // The fields are, in order: mode with -D when the data flag is set, then the filter number,
    // then the preamp number.
    EXPECT_EQ(memory_list_settings(m), "[USB-D / FIL2 / AMP1]");
    EXPECT_EQ(memory_list_frequency(14'074'000), "014.074 MHz");
    EXPECT_EQ(memory_list_frequency(1'296'000'000), "1296.000 MHz");
    EXPECT_EQ(memory_list_settings({1, "", "", 0, Mode::Am, false, 1, 0}), "[AM / FIL1 / AMP0]");
    std::vector<MemoryRecord> list(5);
    // The list holds a duplicate "b", mixed case, and a two-byte UTF-8 sequence. The expected
    // result is unique and sorted by byte: 'Z' (0x5A) comes before 'a' (0x61), and the 0xC3 lead
    // byte comes last.
    const char* categories[] = {"b", "a", "\xC3\xA9", "b", "Z"};
    for (size_t i = 0; i < list.size(); ++i) list[i].category = categories[i];
    EXPECT_EQ(memory_categories(list),
              (std::vector<std::string>{"Z", "a", "b", "\xC3\xA9"}));
}

// ---------------------------------------------------------------- the window

struct MemoriesWindow : ::testing::Test {
    TempDir dir;
    AppState app;
    OperatingHarness ui{ImVec2(900, 1600)};
    // The link starts offline and queues nothing until go_live, as the recall test checks.
    testing::FakeLiveLink link{app};
    OperatingHarness::Content content = [this] { memories_manager_window(app); };

    MemoriesWindow() {
        app.data_dir = dir.path();
        // init_database creates memories.db in the temporary directory with the 23 default
        // memories and returns them as the list the window shows.
        app.data.memories = init_database(app.database_path());
        ui.frame(content);
    }

    // Returns every row as text, ordered by id, so before-and-after comparisons catch any write.
    std::vector<std::string> table() { return RawDb(app.database_path()).rows("SELECT * FROM memories ORDER BY id"); }

    void click(ImGuiID id, const char* what) { ASSERT_TRUE(ui.click(id, content)) << what; }
    void click(const char* label) { click(ui.id_of({label}), label); }
    // Clicks the field to focus it, types, then draws one more frame so the typed text reaches the
    // form state.
    void type_into(const char* field, const std::string& text) {
        click(field);
        ui.type(text);
        ui.frame(content);
    }
    // Rows exist only under open headers, so tests expand every header before looking up row IDs.
    void expand_all() { click(app.tr("btn_expand_all")); }
    // Returns a reference into app.data.memories. Callers copy the record because the list is
    // replaced whenever it is reloaded.
    const MemoryRecord& memory_named(const std::string& name) {
        const auto it = std::find_if(app.data.memories.begin(), app.data.memories.end(),
                                     [&](const MemoryRecord& m) { return m.name == name; });
        EXPECT_NE(it, app.data.memories.end()) << name;
        return *it;
    }
    // Builds the same ID path the window pushes for a row: category, memory id, then the widget
    // part.
    ImGuiID row_id(const MemoryRecord& m, const char* part) { return ui.id_of({m.category.c_str(), m.id, part}); }

    // Whether any vertex of the window was drawn in `color` in the last frame.
    bool drawn_in(ImU32 color) {
        ImGui::SetCurrentContext(ui.context());
        const ImGuiWindow* w = ImGui::FindWindowByName(OperatingHarness::kWindowName);
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == color) return true;
        return false;
    }
};

TEST_F(MemoriesWindow, AddingKeepsCategoryAndSettingsAndClearsNameAndFrequency) {
    // The tag button fills the category field. The form's default mode, AM, is kept, and the
    // stored row below shows it.
    click(app.tr("tag_time"));
    EXPECT_EQ(app.memory_form.category, kHoraires);
    type_into("##form_name", "  Balise locale");
    type_into("##form_frequency", "7,0741");
    click("FIL3");
    click("AMP2");
    click(app.tr("chk_mode_data"));
    // The ### prefix gives the save button an ID that stays the same whether its visible label
    // reads add or save.
    click("###save_memory");

    // The new row gets id 24, after the 23 defaults. The name keeps its leading spaces, and 7,0741
    // is stored as 7074100.
    EXPECT_EQ(RawDb(app.database_path()).one("SELECT category, name, frequency, mode, is_data, filter, preamp FROM "
                                             "memories WHERE id = 24"),
              kHoraires + "|  Balise locale|7074100|AM|1|3|2");
    EXPECT_EQ(app.data.memories.size(), 24u);
    const MemoryFormState& f = app.memory_form;
    // After a successful add, only the name and frequency are cleared; category, mode, data flag,
    // filter and preamp are kept for the next entry.
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.frequency_text, "");
    EXPECT_EQ(f.category, kHoraires);
    EXPECT_EQ(f.mode, Mode::Am);
    EXPECT_TRUE(f.data_mode);
    EXPECT_EQ(f.filter, 3);
    EXPECT_EQ(f.preamp, 2);
    EXPECT_FALSE(f.editing_memory_id);

    // A name of spaces only keeps the button disabled: nothing is stored.
    type_into("##form_name", "   ");
    type_into("##form_frequency", "14.074");
    const auto before = table();
    // The result is not asserted because a disabled button may not register the click at all.
    ui.click(ui.id_of({"###save_memory"}), content);
    EXPECT_EQ(table(), before);
    EXPECT_EQ(app.memory_form.name, "   ");
}

TEST_F(MemoriesWindow, ModifyThenCancelLeavesTheTableAndReturnsToAddMode) {
    expand_all();
    const MemoryRecord wwv = memory_named("WWV Colorado USA (Standard)");
    const auto before = table();
    click(row_id(wwv, "✏"), "modify");
    const MemoryFormState& f = app.memory_form;
    EXPECT_EQ(f.editing_memory_id, wwv.id);
    EXPECT_EQ(f.name, wwv.name);
    EXPECT_EQ(f.category, kHoraires);
    // The form shows the stored frequency with six decimals, so 10 MHz becomes "10.000000".
    EXPECT_EQ(f.frequency_text, "10.000000");
    EXPECT_EQ(f.mode, Mode::Am);

    click(app.tr("btn_cancel"));
    EXPECT_FALSE(f.editing_memory_id);
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.frequency_text, "");
    EXPECT_EQ(table(), before);
    // The cancel button exists only in modify mode, so it disappears once the edit is cancelled.
    EXPECT_FALSE(ui.locate(ui.id_of({app.tr("btn_cancel")}), content).has_value());
}

TEST_F(MemoriesWindow, SavingAMemoryDeletedMeanwhileChangesNoRow) {
    expand_all();
    const MemoryRecord wwv = memory_named("WWV Colorado USA (Standard)");
    click(row_id(wwv, "✏"), "modify");
    type_into("##form_name", " modifié");
    // Deletes the memory while its edit is still open in the form.
    click(row_id(wwv, "🗑"), "delete");
    EXPECT_EQ(app.memory_form.editing_memory_id, wwv.id);  // deleting does not leave modify mode
    const auto after_delete = table();
    // Twenty-two rows remain: the 23 defaults minus the deleted one.
    ASSERT_EQ(after_delete.size(), 22u);

    // The update matches no row, so the table is unchanged, and the form still leaves modify mode
    // and clears itself.
    click("###save_memory");
    EXPECT_EQ(table(), after_delete);
    EXPECT_FALSE(app.memory_form.editing_memory_id);
    EXPECT_EQ(app.memory_form.name, "");
}

TEST_F(MemoriesWindow, DeletingEveryMemoryBringsTheDefaultsBack) {
    expand_all();
    const MemoryRecord last = app.data.memories.back();
    // Iterates over a copy because remove_memory changes app.data.memories during the loop.
    for (const MemoryRecord& m : std::vector<MemoryRecord>(app.data.memories))
        if (m.id != last.id) remove_memory(app, m.id);
    ASSERT_EQ(app.data.memories.size(), 1u);
    click(row_id(last, "🗑"), "delete the last one");
    // Removing the last memory re-creates the 23 defaults. Their ids are all above 23, so the old
    // ids are not reused.
    ASSERT_EQ(app.data.memories.size(), 23u);
    for (const MemoryRecord& m : app.data.memories) EXPECT_GT(m.id, 23);
}

// A memory that cannot be written is never lost in silence: the form keeps
// what was typed and says why, until a save works or the edit is cancelled.
TEST_F(MemoriesWindow, MemoryThatCannotBeWrittenKeepsTheFormAndShowsTheError) {
    RawDb raw(app.database_path());
    // The triggers make every insert and update abort. The message they raise is appended in
    // parentheses to the translated status and kept in save_error.
    raw.must("CREATE TRIGGER refuse_insert BEFORE INSERT ON memories BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    raw.must("CREATE TRIGGER refuse_update BEFORE UPDATE ON memories BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    const auto before = table();
    const std::string shown = std::string(app.tr("status_memory_not_saved")) + " (disk says no)";
    const MemoryFormState& f = app.memory_form;

    type_into("##form_name", "Balise locale");
    type_into("##form_frequency", "7.0741");
    click("###save_memory");
    EXPECT_EQ(table(), before);
    EXPECT_EQ(f.name, "Balise locale");
    EXPECT_EQ(f.frequency_text, "7.0741");
    EXPECT_EQ(f.save_error, shown);
    EXPECT_TRUE(ui.locate(ui.id_of({"###save_memory"}), content).has_value());
    // The error is drawn in the theme's error colour as adjusted by window_text, which is the
    // exact value drawn_in must find.
    const ImU32 error_colour = window_text(theme_colors(app.desktop.theme).error_text.u32(), app.desktop.theme);
    // One more frame so the draw list holds the error line.
    ui.frame(content);
    EXPECT_TRUE(drawn_in(error_colour)) << "the error is on screen";

    // Modify mode stays too, with the memory it was editing.
    expand_all();
    const MemoryRecord wwv = memory_named("WWV Colorado USA (Standard)");
    click(row_id(wwv, "✏"), "modify");
    type_into("##form_name", " modifié");
    // Holds the original name with " modifié" appended.
    const std::string typed = f.name;
    ASSERT_NE(typed, wwv.name);
    click("###save_memory");
    EXPECT_EQ(table(), before);
    EXPECT_EQ(f.editing_memory_id, wwv.id);
    EXPECT_EQ(f.name, typed);

    // Once the table takes it, the error goes and the form resets.
    raw.must("DROP TRIGGER refuse_update;");
    click("###save_memory");
    EXPECT_EQ(RawDb(app.database_path()).one("SELECT name FROM memories WHERE id = " + std::to_string(wwv.id)), typed);
    EXPECT_EQ(f.save_error, "");
    EXPECT_FALSE(f.editing_memory_id);
    ui.frame(content);
    EXPECT_FALSE(drawn_in(error_colour));
}

TEST_F(MemoriesWindow, HighlightWithinOneKilohertz) {
    const ImU32 fill = IM_COL32(14, 50, 16, 40);
    const ImU32 outline = IM_COL32(30, 88, 33, 120);
    expand_all();
    // The WWV memory is at 10 MHz. 10,000,500 Hz is 500 Hz away, within one kilohertz, so its row
    // is filled and outlined.
    app.radio.vfo.selected().frequency = 10'000'500;
    ui.frame(content);
    EXPECT_TRUE(drawn_in(fill));
    EXPECT_TRUE(drawn_in(outline));
    // 10,001,001 Hz is 1,001 Hz away, just over one kilohertz, so neither highlight colour is
    // drawn.
    app.radio.vfo.selected().frequency = 10'001'001;
    ui.frame(content);
    EXPECT_FALSE(drawn_in(fill));
    EXPECT_FALSE(drawn_in(outline));
}

TEST_F(MemoriesWindow, HeadersRememberTheirStateAndFollowExpandAndCollapse) {
    const MemoryRecord wwv = memory_named("WWV Colorado USA (Standard)");
    // Headers start closed, so no row of the category is submitted.
    EXPECT_FALSE(ui.locate(row_id(wwv, "row"), content).has_value());  // closed when first seen
    click(ui.id_of({kHoraires.c_str()}), "open one header");
    EXPECT_TRUE(ui.locate(row_id(wwv, "row"), content).has_value());
    EXPECT_FALSE(ui.locate(row_id(memory_named("Détresse Marine (Fréq d'appel mondiale)"), "row"), content).has_value());
    ui.frames(3, content);
    // After a few frames, the open state of the header is kept per category in the form state.
    EXPECT_TRUE(app.memory_form.category_open[kHoraires]);

    click(app.tr("btn_collapse_all"));
    EXPECT_FALSE(ui.locate(row_id(wwv, "row"), content).has_value());
    // The collapse-all request is consumed within the frame that handles it.
    EXPECT_FALSE(app.memory_form.expand_request);
    expand_all();
    EXPECT_TRUE(ui.locate(row_id(memory_named("Détresse Marine (Fréq d'appel mondiale)"), "row"), content).has_value());
    EXPECT_TRUE(ui.locate(row_id(wwv, "row"), content).has_value());
}

// A name longer than the row stops short of the 🗑 and ✏ buttons, ending in
// "…", and shows whole under the pointer; the buttons stay where they are.
TEST_F(MemoriesWindow, ALongNameIsCutBeforeTheButtons) {
    const std::string long_name = "Station " + std::string(200, 'M');
    // Inserted directly with id 900 in category Z, then the list is reloaded so the window sees
    // the new row.
    RawDb(app.database_path()).must("INSERT INTO memories (id, category, name, frequency, mode) VALUES "
                                    "(900, 'Z', '" + long_name + "', 7000000, 'AM')");
    app.data.memories = init_database(app.database_path());
    expand_all();
    const MemoryRecord m = memory_named(long_name);
    const auto row = ui.rect_of(row_id(m, "row"), content);
    const auto trash = ui.rect_of(row_id(m, "🗑"), content);
    ASSERT_TRUE(row && trash);
    // The clickable row ends at or before the left edge of the delete button.
    EXPECT_LE(row->Max.x, trash->Min.x);
    ui.frame(content);
    ImGui::SetCurrentContext(ui.context());
    // Any glyph on the row's line that lies to the right of the row must belong to the buttons,
    // not to the cut name.
    for (const auto& g : testing::drawn_glyphs()) {
        if (g.at.y > row->Min.y && g.at.y < row->Max.y && g.at.x > row->Max.x) {
            EXPECT_GT(g.at.x, trash->Min.x) << "name text between the row and its buttons";
        }
    }
    // Captures the text submitted during one frame through ImGui's log buffer.
    const auto shown = [&] {
        std::string text;
        ui.frame([&] {
            ImGui::LogToBuffer();
            content();
            text = ui.context()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    };
    // The row shows the cut name, so the full name never reaches the log.
    EXPECT_EQ(shown().find(long_name), std::string::npos);
    // Hovers near the end of the row and waits two frames so the tooltip opens.
    ui.move_to(ImVec2(row->Max.x - 30, row->GetCenter().y));
    ui.frames(2, content);
    // The tooltip draws every character of the name (two triangles each).
    ImGui::SetCurrentContext(ui.context());
    // ImGui names its first tooltip window "##Tooltip_00".
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip != nullptr && tip->Active);
    // Each drawn character is a quad of two triangles. The one space draws nothing, so 208 bytes
    // need at least 207 × 2 = 414 triangles.
    EXPECT_GE(testing::glyph_triangles(*tip->DrawList), 2 * (long_name.size() - 1));
}

// The cut: whole characters, the ellipsis inside the width, one line.
TEST(ElidedLine, CutsBetweenCharactersWithinTheWidth) {
    // elided_line measures with the current font, so it runs inside an ImGui frame.
    testing::ImGuiHarness ui(ImVec2(400, 200));
    ui.frame([] {
        const float px = ImGui::GetFontSize();
        struct Case {
            std::string text;
            float width;
            std::string expected;  // empty: only the rules below
        };
        // A newline or a tab becomes a space. A zero width gives the ellipsis alone unless the
        // text is empty. An empty expected value means only the general rules are checked.
        const Case cases[] = {
            {"Short", 200, "Short"},
            {"Two\nlines", 400, "Two lines"},
            {"Tab\there", 400, "Tab here"},
            {"", 0, ""},
            {"Anything", 0, "…"},
            {std::string(100, 'x'), 50, ""},
            {"été été été été été été été été été été été été été été", 60, ""},
            {"日本語のラジオ放送局の名前はとても長いことがあります", 40, ""},
        };
        for (const Case& c : cases) {
            const std::string got = elided_line(px, c.text, c.width);
            SCOPED_TRACE(c.text);
            if (!c.expected.empty() || c.text.empty()) {
                EXPECT_EQ(got, c.expected);
            }
            if (got == c.text || got == c.expected) continue;
            EXPECT_EQ(got.find('\n'), std::string::npos);
            if (c.width > 0 && got != "…") {
                EXPECT_LE(text_width(px, got), c.width);
                // The ellipsis is three bytes in UTF-8, so any cut result is at least that long.
                ASSERT_GE(got.size(), 3u);
                EXPECT_EQ(got.substr(got.size() - 3), "…");
                // The kept start is a start of the text, cut between characters.
                const std::string kept = got.substr(0, got.size() - 3);
                EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0);
                if (kept.size() < c.text.size()) {
                    // The first byte dropped is not a continuation byte (10xxxxxx), so the cut
                    // falls between characters, for example in the two-byte and three-byte cases.
                    EXPECT_NE(static_cast<unsigned char>(c.text[kept.size()]) & 0xC0, 0x80);
                }
            }
        }
    });
}

TEST_F(MemoriesWindow, RecallQueuesFourCommandsInOrderOnlyWhileTheRadioAnswers) {
    // A schedule entry at the memory's frequency, to see the look-ups follow.
    {
        auto db = open_database(app.database_path());
        ASSERT_TRUE(db);
        // The schedule entry is 500 Hz above the memory. The recall must then list it among the
        // probable stations.
        ASSERT_TRUE(import_schedule(*db, std::vector<EibiEntry>{{2'182'500, "Coast Guard", "0000-2400", "E", "Atl"}}));
    }
    // The default distress memory (USB, AMP1) with the data flag and FIL2.
    MemoryRecord distress = memory_named("Détresse Marine (Fréq d'appel mondiale)");
    ASSERT_EQ(distress.frequency, 2'182'000u);
    distress.is_data = true;
    distress.filter = 2;
    // The change is written to the database, and the list is reloaded so the row recalls the data
    // flag and FIL2.
    ASSERT_TRUE(update_memory(app.database_path(), distress.id, distress).is_ok());
    app.data.memories = init_database(app.database_path());
    expand_all();

    // Offline, a recall still sets the selected VFO, the preamp, the radio frequency and the
    // station look-ups, but queues no command.
    click(row_id(distress, "row"), "recall offline");
    EXPECT_EQ(app.radio.vfo.selected().frequency, 2'182'000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Usb);
    EXPECT_TRUE(app.radio.vfo.selected().data);
    EXPECT_EQ(app.radio.vfo.selected().filter, 2);
    EXPECT_EQ(app.radio.preamp, 1);
    EXPECT_EQ(app.radio.radio_frequency_of(app.radio.vfo.active), 2'182'000u);
    ASSERT_EQ(app.stations.probable_stations.size(), 1u);
    EXPECT_EQ(app.stations.probable_stations[0].station, "Coast Guard");
    EXPECT_TRUE(link.queued().empty());

    link.go_live();
    // Switching to VFO B shows that a recall targets the active VFO.
    app.radio.vfo.active = Vfo::B;
    click(row_id(distress, "row"), "recall live");
    EXPECT_EQ(app.radio.vfo.b.frequency, 2'182'000u);
    EXPECT_EQ(app.radio.vfo.b.mode, Mode::Usb);
    // While live, exactly four commands are queued in this order: frequency, mode with filter,
    // data mode, preamp.
    EXPECT_EQ(link.queued(), (std::vector<RadioCommand>{
                            RadioCommand::set_frequency(2'182'000),
                            RadioCommand::set_mode(Mode::Usb, 2),
                            RadioCommand::with_flag(CommandKind::SetDataMode, true),
                            RadioCommand::with_value(CommandKind::SetPreamp, 1),
                        }));
}

}  // namespace
}  // namespace velmora
