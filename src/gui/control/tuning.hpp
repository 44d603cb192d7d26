// The operator's tuning gestures turned into frequency changes: the steps the
// read-out digits and the arrow keys move along, the knob, the wheel's and
// the arrow keys' step. The VFO window and the scope window both tune with
// them; the frequency itself goes through set_frequency_local
// (radio_control.hpp), which clamps it to the model's range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app/app_state.hpp"

namespace velmora {

// The seven tuning steps the read-out digits and the arrow keys move along.
inline constexpr std::array<uint64_t, 7> kTuningSteps{1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};

// "07.074.000", "144.300.000", "1.296.000.000": zero-padded to 8 digits
// below 100 MHz, 9 below 1 GHz, with a dot before each group of three
// digits counted from the right.
std::string dotted_frequency(uint64_t hz);

// "1 Hz" ... "1 MHz" for the seven steps, "Custom" for any other value.
std::string_view step_name(uint64_t step);

// The next coarser / finer step of kTuningSteps, or nothing at either end or
// when `step` is not one of them.
std::optional<uint64_t> coarser_step(uint64_t step);
std::optional<uint64_t> finer_step(uint64_t step);

// The place value of digit `index` (0 = leftmost) of the read-out of `hz`:
// for 14.074.000 digit 2 is worth 100 000.
uint64_t digit_place_value(uint64_t hz, size_t index);

// Tunes by `steps` times `tuning_step`. The arithmetic saturates, so that
// tuning down by more than the frequency lands on the lower limit instead of
// wrapping around to the top of the range.
void tune_by_steps(AppState& app, int64_t steps);

// One pointer movement while the knob is held: `knob_angle` follows the
// drag, and every 5 points of (dx - dy) take one tuning step.
void knob_drag(AppState& app, float dx, float dy);

// Arrow keys: Up / Down tune by one step; Left / Right change the step.
enum class TuningKey : uint8_t { Up, Down, Left, Right };
void apply_tuning_key(AppState& app, TuningKey key);
// The arrow keys pressed in this frame of the current window's context, unless
// a text field holds the keyboard. The one place here that reads ImGui: both
// windows that tune take their keys through it.
void tuning_keys(AppState& app);

}  // namespace velmora
