// The memories manager: the form that adds and modifies frequency memories,
// and the list of every memory by category, from which a click recalls one.
// Changes go straight into the memories table; the list is then read back
// whole (init_database), so it always shows what the table holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/records.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

// The quick category buttons: translation key of the caption, category text.
struct QuickCategory {
    const char* key;
    const char* category;
};
inline constexpr std::array<QuickCategory, 4> kQuickCategories{{
    {"tag_urgency", "🔴 URGENCE & SÉCURITÉ HF"},
    {"tag_swl", "📻 RADIODIFFUSION (SWL)"},
    {"tag_aero", "\u2708\uFE0F AVIATION & VOLMET"},
    {"tag_time", "⏰ SIGNAUX HORAIRES"},
}};

// How close to the operating frequency a memory is highlighted.
inline constexpr uint64_t kMemoryHighlightHz = 1000;

// The frequency field: MHz as a decimal number in floating-point syntax
// (a comma may stand for the point; no blanks), in Hz truncated toward zero.
// The conversion is exact on the decimal digits, so that any text of six
// decimals gives its Hz back unchanged. Negative and not-a-number give 0,
// beyond the 64-bit range the largest value. Empty when it is no number.
std::optional<uint64_t> parse_mhz_text(std::string_view text);

// Frequency, category and name (the last two not blank) all hold.
bool memory_form_valid(const MemoryFormState& form);

// The record the save button stores (category and name untrimmed).
MemoryRecord memory_from_form(const MemoryFormState& form);

// "14.074000": MHz with exactly six decimals, as the capture and modify
// buttons put it into the form.
std::string form_frequency_text(uint64_t hz);

// "002.182 MHz".
std::string memory_list_frequency(uint64_t hz);
// "[USB / FIL2 / AMP1]", "[USB-D / FIL2 / AMP1]" with the data flag.
std::string memory_list_settings(const MemoryRecord& memory);

// The distinct categories, sorted by their bytes.
std::vector<std::string> memory_categories(std::span<const MemoryRecord> memories);

// The form's operations, as its buttons run them.
// Add or modify, reread the list, reset the form; when the row cannot be
// written the form keeps what was typed and shows the database's error.
void save_memory_form(AppState& app);
void capture_radio_state(AppState& app);  // frequency, mode, data, filter, preamp of the radio
void cancel_memory_edit(AppState& app);
void edit_memory(AppState& app, const MemoryRecord& memory);
void remove_memory(AppState& app, int32_t id);

// The window content; runs inside the window's own frame.
void memories_manager_window(AppState& app);

}  // namespace velmora
