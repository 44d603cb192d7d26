/*
 * Draws the memories manager and runs its form: name, category, frequency and radio settings
 * fields, the save, capture and cancel buttons, then every memory under a collapsible header for
 * its category. The form lives in app.memory_form from one frame to the next, and the list is
 * drawn from app.data.memories. Each save or delete writes to the database and then replaces that
 * vector with a fresh read. A click in the list is only recorded while rows are drawn and is run
 * after the last one, so the vector being walked is never replaced mid-loop. Frequencies pass
 * between the form's MHz text and Hz through parse_mhz_text, exact_hz and form_frequency_text.
 */
#include "gui/view/memories_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include <imgui.h>

#include "database/database.hpp"
#include "database/eibi.hpp"
#include "database/memories.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/view/csv_window.hpp"
#include "gui/view/list_widgets.hpp"
#include "util/text.hpp"

namespace velmora {

namespace {

// The value every out-of-range input saturates to, positive infinity included.
constexpr uint64_t kMaxHz = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kHzPerMhz = 1'000'000;
constexpr int kMhzDecimals = 6;  // Hz = MHz with the point moved six places

// The modes the form's combo offers, in this order. f.mode can still hold another mode after
// capture or edit, and the combo then shows it as its preview.
constexpr std::array<Mode, 5> kFormModes{Mode::Lsb, Mode::Usb, Mode::Am, Mode::Cw, Mode::Fm};

// One height for both clipped_rows and each ListRow, so the clipper's index arithmetic matches
// what is drawn.
constexpr float kRowHeight = 24;
constexpr ImU32 kHighlightFill = kFixedColors.near_fill.u32();
constexpr ImU32 kHighlightOutline = kFixedColors.near_outline.u32();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of a number in floating-point syntax, in Hz, truncated: the
// decimal point moved by the exponent plus six, the digits after it dropped.
uint64_t exact_hz(std::string_view text) {
    // parse_mhz_text has already returned 0 for a leading '-', so in practice only a '+' is
    // dropped here.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    std::string digits;
    // Integer and fraction digits go into one string; point records where the decimal point falls
    // in it.
    int64_t point = 0;  // digits before the decimal point
    size_t i = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++point) digits += text[i];
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && is_digit(text[i]); ++i) digits += text[i];
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        for (; i < text.size() && is_digit(text[i]); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    // Leading zeros carry no value.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    // Dropping leading zeros shifts the point left by the same count: "0.0125" gives digits
    // "00125" and point 1, then "125" and point -1.
    point -= static_cast<int64_t>(first);
    digits.erase(0, first);

    // For "0.0125" this is -1 + 0 + 6 = 5, read below as "12500", that is 12500 Hz.
    const int64_t whole = point + exponent + kMhzDecimals;  // digits of the Hz value
    if (whole <= 0) return 0;
    // uint64 holds at most 20 decimal digits, so more is always too large; a 20-digit value is
    // checked digit by digit below.
    if (whole > 20) return kMaxHz;
    uint64_t hz = 0;
    for (int64_t k = 0; k < whole; ++k) {
        // Positions past the typed digits read as zeros: "14.074" has digits "14074" and whole 8,
        // which builds 14074000.
        const unsigned d = k < static_cast<int64_t>(digits.size()) ? static_cast<unsigned>(digits[k] - '0') : 0;
        // Checked before the multiply, so hz * 10 + d can never wrap; a value above the maximum
        // saturates instead.
        if (hz > (kMaxHz - d) / 10) return kMaxHz;
        hz = hz * 10 + d;
    }
    return hz;
}

MemoryFormState& form_of(AppState& app) { return app.memory_form; }

// The whole in-memory list becomes what init_database returns for the database path, so it matches
// the table after any write.
void reload_memories(AppState& app) { app.data.memories = init_database(app.database_path()); }

// ---------------------------------------------------------------- drawing

void label(AppState& app, const char* key) {
    // Puts the text on the baseline of the framed widget that follows it on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(app.tr(key));
    ImGui::SameLine();
}

void category_row(AppState& app, const std::vector<std::string>& categories) {
    MemoryFormState& f = form_of(app);
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    label(app, "lbl_category_band");
    for (const QuickCategory& q : kQuickCategories) {
        if (stock_button(app.tr(q.key), theme, ImVec2(0, 0), true)) f.category = q.category;
        ImGui::SameLine();
    }
    ImGui::NewLine();
    {
        InteractiveText text(theme);
        input_text("##form_category", f.category, nullptr, 260);
    }
    // With no memories there is nothing to pick, so the existing-categories combo is not drawn.
    if (categories.empty()) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    // Typed text that matches no stored category leaves the combo preview empty instead of showing
    // a category that does not exist.
    const bool listed = std::find(categories.begin(), categories.end(), f.category) != categories.end();
    InteractiveText text(theme);
    if (ImGui::BeginCombo(app.tr("lbl_existing_dropdown"), listed ? f.category.c_str() : "")) {
        for (const std::string& c : categories) {
            const bool selected = c == f.category;
            if (list_entry(c.c_str(), selected, theme)) f.category = c;
            // When the popup opens, it scrolls to the current category.
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
}

void settings_rows(AppState& app) {
    MemoryFormState& f = form_of(app);
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    label(app, "lbl_mode");
    ImGui::SetNextItemWidth(100);
    {
        InteractiveText text(theme);
        if (ImGui::BeginCombo("##form_mode", std::string(mode_name(f.mode)).c_str())) {
            for (const Mode m : kFormModes) {
                if (list_entry(std::string(mode_name(m)).c_str(), m == f.mode, theme)) f.mode = m;
            }
            ImGui::EndCombo();
        }
    }

    ImGui::Checkbox(app.tr("chk_mode_data"), &f.data_mode);
    ImGui::SameLine(0, 16);
    label(app, "lbl_filter");
    // f.filter is compared with 1 to 3, so a value outside that range shows no button selected.
    for (uint8_t n = 1; n <= 3; ++n) {
        const std::string caption = "FIL" + std::to_string(n);
        if (ImGui::RadioButton(caption.c_str(), f.filter == n)) f.filter = n;
        ImGui::SameLine();
    }
    ImGui::SameLine(0, 16);
    label(app, "lbl_pamp");
    static constexpr std::array<const char*, 3> kPreamps{"OFF", "AMP1", "AMP2"};
    for (size_t n = 0; n < kPreamps.size(); ++n) {
        // The button's position is the stored preamp value: 0 OFF, 1 AMP1, 2 AMP2.
        if (ImGui::RadioButton(kPreamps[n], f.preamp == n)) f.preamp = static_cast<uint8_t>(n);
        if (n + 1 < kPreamps.size()) ImGui::SameLine();
    }
}

void button_row(AppState& app) {
    MemoryFormState& f = form_of(app);
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    // The same check save_memory_form repeats before writing.
    const bool valid = memory_form_valid(f);
    // A memories import replaces the table: a write now would wait on its
    // lock with the interface frozen, and be lost at its commit.
    ImGui::BeginDisabled(!valid || csv_import_running(app, CsvTable::Memories));
    const char* save = app.tr(f.editing_memory_id ? "btn_save_modifications" : "btn_add_to_database");
    // One identifier for both captions: the button stays the same widget.
    if (stock_button((std::string(save) + "###save_memory").c_str(), theme)) save_memory_form(app);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (stock_button(app.tr("btn_capture_current_state"), theme)) capture_radio_state(app);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.tr("tooltip_capture_current_state"));
    // Cancel only appears while an existing memory is being modified.
    if (f.editing_memory_id) {
        ImGui::SameLine();
        if (stock_button(app.tr("btn_cancel"), theme)) cancel_memory_edit(app);
    }
    // The error stays on screen until a save succeeds or the edit is cancelled.
    if (!f.save_error.empty()) {
        const ImU32 error = theme_colors(app.desktop.theme).text.error.u32();
        text_sized_wrapped(ImGui::GetFontSize(), error, f.save_error);
    }
}

// What a click in the list asks for; run once the whole list is drawn, so
// that the list being drawn never changes under it.
struct ListAction {
    // Each assignment replaces the previous one, so if several land in one frame, only the last
    // one drawn runs.
    enum Kind : uint8_t { None, Recall, Edit, Delete } kind = None;
    // Held by value rather than as a reference into app.data.memories, because remove_memory
    // replaces that vector.
    MemoryRecord memory;
};

void memory_row(AppState& app, const MemoryRecord& m, ListAction& action) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float icon_width = ImGui::GetFrameHeight() + 4;
    // Room for the two icon buttons, the spacing between them, and 4 px before the first.
    const float buttons = 2 * icon_width + ImGui::GetStyle().ItemSpacing.x + 4;
    // Scopes the "row" and button identifiers to this memory, so rows with identical captions stay
    // distinct widgets.
    ImGui::PushID(m.id);
    // The floor keeps the row a positive size when the window is narrower than the buttons.
    const ListRow row("row", ImVec2(std::max(width - buttons, 1.0f), kRowHeight));
    // A memory within kMemoryHighlightHz of the selected VFO is outlined, and this takes
    // precedence over the hover fill.
    if (within_hz(m.frequency, app.radio.vfo.selected().frequency, kMemoryHighlightHz)) {
        row.fill(kHighlightFill, 4, kHighlightOutline, 1, width);
    } else if (row.hovered()) {
        row.hand_when_hovered();
        row.fill(theme_colors(app.desktop.theme).memory_row_hover.u32(), 4, 0, 1, width);
    }
    if (row.clicked()) action = {ListAction::Recall, m};

    const ThemeColors& theme = theme_colors(app.desktop.theme);
    row.content_start(6, ImGui::GetTextLineHeight());
    const float px = ImGui::GetFontSize();
    text_sized(px, theme.inactive.foreground.u32(), memory_list_frequency(m.frequency));
    ImGui::SameLine(0, 10);
    text_sized(px, theme.noninteractive.foreground.u32(), memory_list_settings(m));
    ImGui::SameLine(0, 10);
    // A long name stops short of the buttons, whole in its tooltip.
    text_elided(px, theme.inactive.foreground.u32(), m.name,
                std::max(0.0f, row.max().x - ImGui::GetCursorScreenPos().x - 6));

    // The buttons start just right of the row and are centred vertically in kRowHeight.
    ImGui::SetCursorScreenPos(ImVec2(row.max().x + 4, row.min().y + (kRowHeight - ImGui::GetFrameHeight()) * 0.5f));
    ImGui::BeginDisabled(csv_import_running(app, CsvTable::Memories));  // as the save button
    if (stock_button("🗑", theme, ImVec2(icon_width, 0))) action = {ListAction::Delete, m};
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.tr("tooltip_delete"));
    ImGui::SameLine();
    if (stock_button("✏", theme, ImVec2(icon_width, 0))) action = {ListAction::Edit, m};
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.tr("tooltip_modify"));
    row.finish(width);
    ImGui::PopID();
}

void memory_list(AppState& app, const std::vector<std::string>& categories) {
    MemoryFormState& f = form_of(app);
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    const std::vector<MemoryRecord>& memories = app.data.memories;
    ListAction action;
    for (const std::string& category : categories) {
        bool& open = f.category_open[category];  // a header seen for the first time is closed
        // expand_request, set by the expand and collapse buttons, forces every header for this one
        // frame only; it is reset after the loop.
        if (f.expand_request) open = *f.expand_request;
        // ImGuiCond_Always makes category_open the only source of a header's state, overriding
        // ImGui's own stored one.
        ImGui::SetNextItemOpen(open, ImGuiCond_Always);
        // The header is drawn on the selection fill: its text is the selection's.
        const Rgba header_text = list_entry_text_color(ImGui::GetID(category.c_str()), true, theme);
        ImGui::PushStyleColor(ImGuiCol_Text, header_text.u32());
        // The result after this frame's click is stored, so the next frame reopens the header as
        // the operator left it.
        open = ImGui::TreeNodeEx(category.c_str(), ImGuiTreeNodeFlags_CollapsingHeader, "%s", category.c_str());
        ImGui::PopStyleColor();
        if (!open) continue;
        // The list is ordered by category, then frequency: each category is
        // one run of rows.
        const auto begin = std::find_if(memories.begin(), memories.end(),
                                        [&](const MemoryRecord& m) { return m.category == category; });
        const auto end = std::find_if(begin, memories.end(), [&](const MemoryRecord& m) { return m.category != category; });
        ImGui::PushID(category.c_str());
        // Only the visible rows of the run are drawn, indexed from begin; this relies on every row
        // being kRowHeight tall.
        clipped_rows(static_cast<int>(end - begin), kRowHeight,
                     [&](int i) { memory_row(app, *(begin + i), action); });
        ImGui::PopID();
    }
    f.expand_request.reset();

    // Runs only after every header and row has been drawn.
    switch (action.kind) {
        case ListAction::None: break;
        case ListAction::Recall: {
            const MemoryRecord& m = action.memory;
            // Recall uses only the frequency and radio settings; the name and category play no
            // part.
            recall_memory(app, m.frequency, m.mode, m.is_data, m.filter, m.preamp);
            break;
        }
        case ListAction::Edit: edit_memory(app, action.memory); break;
        case ListAction::Delete: remove_memory(app, action.memory.id); break;
    }
}

}  // namespace

// Commas become points, so "14,074" and "14.074" both give 14074000 Hz.
std::optional<uint64_t> parse_mhz_text(std::string_view text) {
    std::string dotted(text);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    // The double only decides whether the text is a number and catches NaN and infinity; the Hz
    // come from exact_hz on the digits, so no binary rounding enters the result.
    const auto value = parse_float_syntax(dotted);
    if (!value) return std::nullopt;
    if (std::isnan(*value)) return 0;
    // A leading minus covers negative numbers, "-0" and negative infinity alike.
    if (dotted.front() == '-') return 0;
    if (*value == std::numeric_limits<double>::infinity()) return kMaxHz;
    return exact_hz(dotted);
}

bool memory_form_valid(const MemoryFormState& form) {
    return parse_mhz_text(form.frequency_text).has_value() && !trim_whitespace(form.category).empty() &&
           !trim_whitespace(form.name).empty();
}

// save_memory_form checks validity first, so from there the 0 fallback is never used.
MemoryRecord memory_from_form(const MemoryFormState& form) {
    MemoryRecord m;
    m.category = form.category;
    m.name = form.name;
    m.frequency = parse_mhz_text(form.frequency_text).value_or(0);
    m.mode = form.mode;
    m.is_data = form.data_mode;
    m.filter = form.filter;
    m.preamp = form.preamp;
    return m;
}

// 14074000 gives "14.074000"; six decimals make parse_mhz_text return exactly the same Hz.
std::string form_frequency_text(uint64_t hz) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(hz / kHzPerMhz),
                  static_cast<unsigned long long>(hz % kHzPerMhz));
    return buf;
}

std::string memory_list_frequency(uint64_t hz) { return mhz_text(hz, 7) + " MHz"; }

std::string memory_list_settings(const MemoryRecord& memory) {
    std::string s = "[";
    s += mode_name(memory.mode);
    if (memory.is_data) s += "-D";
    s += " / FIL" + std::to_string(memory.filter) + " / AMP" + std::to_string(memory.preamp) + "]";
    return s;
}

std::vector<std::string> memory_categories(std::span<const MemoryRecord> memories) {
    // The set removes duplicates and sorts them, and memory_list draws its headers in that order.
    std::set<std::string> distinct;
    for (const MemoryRecord& m : memories) distinct.insert(m.category);
    return {distinct.begin(), distinct.end()};
}

void save_memory_form(AppState& app) {
    MemoryFormState& f = form_of(app);
    if (!memory_form_valid(f)) return;
    const MemoryRecord m = memory_from_form(f);
    // An id being edited means the existing row is updated; otherwise a new one is added.
    const Status saved = f.editing_memory_id ? update_memory(app.database_path(), *f.editing_memory_id, m)
                                             : add_memory(app.database_path(), m);
    // Reloaded whether or not the write succeeded, so the list shows what the table actually
    // holds.
    reload_memories(app);
    if (!saved) {
        // Field report: a read-only memories.db took the memory silently and
        // cleared the form. What the operator typed stays, to try again once
        // the file can be written.
        f.save_error = std::string(app.tr("status_memory_not_saved")) + " (" + saved.error() + ")";
        return;
    }
    // Category, mode and settings stay after a successful save, ready for the next memory in the
    // same group.
    f.save_error.clear();
    f.name.clear();
    f.frequency_text.clear();
    f.editing_memory_id.reset();
}

// Name, category and the id being edited are left alone, so a capture also works in the middle of
// a modification.
void capture_radio_state(AppState& app) {
    MemoryFormState& f = form_of(app);
    const VfoSettings& vfo = app.radio.vfo.selected();
    f.frequency_text = form_frequency_text(vfo.frequency);
    f.mode = vfo.mode;
    f.data_mode = vfo.data;
    f.filter = vfo.filter;
    f.preamp = app.radio.preamp;
}

// Category and radio settings are kept; only the edit and the typed name and frequency are
// dropped.
void cancel_memory_edit(AppState& app) {
    MemoryFormState& f = form_of(app);
    f.save_error.clear();
    f.editing_memory_id.reset();
    f.name.clear();
    f.frequency_text.clear();
}

// Every field is filled and the id is set, so the next save updates this memory instead of adding
// one.
void edit_memory(AppState& app, const MemoryRecord& memory) {
    MemoryFormState& f = form_of(app);
    f.editing_memory_id = memory.id;
    f.category = memory.category;
    f.name = memory.name;
    f.frequency_text = form_frequency_text(memory.frequency);
    f.mode = memory.mode;
    f.data_mode = memory.is_data;
    f.filter = memory.filter;
    f.preamp = memory.preamp;
}

void remove_memory(AppState& app, int32_t id) {
    (void)delete_memory(app.database_path(), id);
    reload_memories(app);
}

void memories_manager_window(AppState& app) {
    MemoryFormState& f = form_of(app);
    // Worked out once per frame and shared by the category combo and the list headers.
    const std::vector<std::string> categories = memory_categories(app.data.memories);

    ImGui::TextUnformatted(app.tr(f.editing_memory_id ? "lbl_modify_memory" : "lbl_add_memory"));
    ImGui::Separator();
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    label(app, "lbl_description_name");
    {
        InteractiveText text(theme);
        input_text("##form_name", f.name, nullptr, 320);
    }
    category_row(app, categories);
    label(app, "lbl_frequency_mhz");
    {
        InteractiveText text(theme);
        input_text("##form_frequency", f.frequency_text, nullptr, 140);
    }
    settings_rows(app);
    button_row(app);

    ImGui::Separator();
    label(app, "lbl_current_memories_list");
    // Set here and consumed by memory_list later in this same frame.
    if (stock_button(app.tr("btn_expand_all"), theme, ImVec2(0, 0), true)) f.expand_request = true;
    ImGui::SameLine();
    if (stock_button(app.tr("btn_collapse_all"), theme, ImVec2(0, 0), true)) f.expand_request = false;

    if (app.data.memories.empty()) {
        ImGui::TextUnformatted(app.tr("status_no_memories_saved"));
        // No list is drawn, so the request is cleared here rather than applying to a later frame.
        f.expand_request.reset();
        return;
    }
    memory_list(app, categories);
}

}  // namespace velmora
