/*
 * Turns read-out digits, knob drags and arrow keys into changes of the tuning step or of the
 * selected VFO's frequency. Frequency changes go through tune_by_steps and then
 * set_frequency_local. Step changes move along kTuningSteps through step_index, so a custom step
 * is left as it is by Left and Right. knob_drag keeps the movement not yet spent in knob_residue
 * between calls, so slow drags still add up to steps.
 */
#include "gui/control/tuning.hpp"

#include <algorithm>

#include <imgui.h>

#include "gui/control/radio_control.hpp"
#include "util/saturating.hpp"

namespace velmora {

namespace {

// Linear search of the seven steps; nullopt for a custom step, which coarser_step and finer_step
// then leave unchanged.
std::optional<size_t> step_index(uint64_t step) {
    for (size_t i = 0; i < kTuningSteps.size(); ++i)
        if (kTuningSteps[i] == step) return i;
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- the read-out and its steps

std::string dotted_frequency(uint64_t hz) {
    std::string digits = std::to_string(hz);
    // Padding width: 7 074 000 becomes "07074000" (8 digits), 144 300 000 stays 9, and 1 GHz and
    // above keep their own length.
    const size_t width = hz < 100'000'000 ? 8 : hz < 1'000'000'000 ? 9 : digits.size();
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    std::string out;
    // digits.size() / 3 bounds the number of dots, so the appends never reallocate.
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        const size_t left = digits.size() - i;
        // left counts this digit and those after it, and a dot goes where that is a multiple of
        // three. For "07074000": i=2 has left 6 and i=5 has left 3, giving "07.074.000".
        if (i > 0 && left % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
    return out;
}

std::string_view step_name(uint64_t step) {
    switch (step) {
        case 1: return "1 Hz";
        case 10: return "10 Hz";
        case 100: return "100 Hz";
        case 1'000: return "1 kHz";
        case 10'000: return "10 kHz";
        case 100'000: return "100 kHz";
        case 1'000'000: return "1 MHz";
        default: return "Custom";
    }
}

std::optional<uint64_t> coarser_step(uint64_t step) {
    const auto i = step_index(step);
    // Nothing at 1 MHz, the last step, or for a step outside the table.
    if (!i || *i + 1 >= kTuningSteps.size()) return std::nullopt;
    return kTuningSteps[*i + 1];
}

std::optional<uint64_t> finer_step(uint64_t step) {
    const auto i = step_index(step);
    if (!i || *i == 0) return std::nullopt;
    return kTuningSteps[*i - 1];
}

uint64_t digit_place_value(uint64_t hz, size_t index) {
    const std::string text = dotted_frequency(hz);
    // Counts the read-out's digits, padding included, so the index matches the digit the operator
    // sees. For 14 074 000 there are 8 digits, and index 2 gives 10^(8-2-1) = 100 000. An index at
    // or past the last digit gives 1.
    const size_t digits = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != '.'; }));
    uint64_t place = 1;
    for (size_t i = index + 1; i < digits; ++i) place = saturating_mul(place, 10);
    return place;
}

// ---------------------------------------------------------------- tuning operations

void tune_by_steps(AppState& app, int64_t steps) {
    if (steps == 0) return;
    // The magnitude is taken in unsigned arithmetic, so even INT64_MIN negates without overflow: 0
    // - 2^63 wraps to 2^63.
    const uint64_t count = steps > 0 ? static_cast<uint64_t>(steps) : 0 - static_cast<uint64_t>(steps);
    // A huge count times the step caps at the uint64 maximum instead of wrapping.
    const uint64_t delta = saturating_mul(count, app.radio.tuning_step);
    set_frequency_local(app, steps > 0 ? saturating_add(app.radio.vfo.selected().frequency, delta)
                                       : saturating_sub(app.radio.vfo.selected().frequency, delta));
}

void knob_drag(AppState& app, float dx, float dy) {
    // ImGui's y grows downwards, so a drag right (dx > 0) and a drag up (dy < 0) both tune up.
    const float d = dx - dy;
    // The angle turns on every movement, even below one step.
    app.radio.knob_angle += 0.05f * d;
    app.radio.knob_residue += d;
    // Residue 12.5 gives n = 2 and leaves 2.5; residue -7 gives n = -1 and leaves -2. The leftover
    // keeps the drag's sign.
    const auto n = static_cast<int64_t>(app.radio.knob_residue / 5);  // truncates toward zero
    if (n == 0) return;
    app.radio.knob_residue -= 5.0f * static_cast<float>(n);
    tune_by_steps(app, n);
}

void apply_tuning_key(AppState& app, TuningKey key) {
    switch (key) {
        case TuningKey::Up: tune_by_steps(app, 1); break;
        case TuningKey::Down: tune_by_steps(app, -1); break;
        case TuningKey::Left:
            // Left moves to the coarser step and Right to the finer one, as the read-out's digits
            // run from coarse on the left to fine on the right.
            if (auto s = coarser_step(app.radio.tuning_step)) app.radio.tuning_step = *s;
            break;
        case TuningKey::Right:
            if (auto s = finer_step(app.radio.tuning_step)) app.radio.tuning_step = *s;
            break;
    }
}

// ---------------------------------------------------------------- the arrow keys

void tuning_keys(AppState& app) {
    // Arrow keys belong to text fields while one is being edited.
    if (ImGui::GetIO().WantTextInput) return;
    // Each arrow key paired with its tuning action, checked in this order.
    const struct {
        ImGuiKey key;
        TuningKey action;
    } keys[] = {{ImGuiKey_UpArrow, TuningKey::Up},
                {ImGuiKey_DownArrow, TuningKey::Down},
                {ImGuiKey_LeftArrow, TuningKey::Left},
                {ImGuiKey_RightArrow, TuningKey::Right}};
    // Each key pressed this frame acts once through apply_tuning_key, so two arrows in one frame
    // both take effect.
    for (const auto& k : keys)
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(k.key))) apply_tuning_key(app, k.action);
}

}  // namespace velmora
