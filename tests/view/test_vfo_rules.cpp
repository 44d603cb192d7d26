// Tuning rules of the VFO window that need no drawing: the read-out format,
// the per-model limits, the steps, the knob and the VFO selection.
#include <gtest/gtest.h>

#include "gui/app/app_state.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/tuning.hpp"
#include "util/channel.hpp"

namespace velmora {
namespace {

TEST(DottedFrequency, PadsAndGroupsByThree) {
    const struct {
        uint64_t hz;
        const char* text;
    } cases[] = {
        {7'074'000, "07.074.000"},
        {144'300'000, "144.300.000"},
        {1'296'000'000, "1.296.000.000"},
        {14'074'000, "14.074.000"},
        {30'000, "00.030.000"},
        {0, "00.000.000"},
        {99'999'999, "99.999.999"},
        {100'000'000, "100.000.000"},
        {999'999'999, "999.999.999"},
        {1'000'000'000, "1.000.000.000"},
        // Not reachable by tuning, but a stored value may be anything:
        // longer numbers keep the grouping instead of misplacing dots.
        {12'345'678'901, "12.345.678.901"},
    };
    for (const auto& c : cases) EXPECT_EQ(dotted_frequency(c.hz), c.text) << c.hz;
}

// Every model here clamps from below to 30'000 Hz. The upper limits are 74'800'000 for the Ic7300
// and Ic7610, and 1'300'000'000 for the Ic9700 and Ic7100. Both limits are inclusive: 74'800'000
// stays as it is, while 74'800'001 drops to 74'800'000. A value inside the range, such as 145 MHz
// on the Ic705, passes unchanged.
TEST(ClampFrequency, UsesEachModelsRange) {
    const struct {
        RadioModel model;
        uint64_t in;
        uint64_t out;
    } cases[] = {
        {RadioModel::Ic7300, 80'000'000, 74'800'000},
        {RadioModel::Ic7610, 74'800'001, 74'800'000},
        {RadioModel::Ic7300, 74'800'000, 74'800'000},
        {RadioModel::Ic705, 145'000'000, 145'000'000},
        {RadioModel::Ic9700, 1'400'000'000, 1'300'000'000},
        {RadioModel::Ic7100, 1'300'000'000, 1'300'000'000},
        {RadioModel::Ic7300, 29'999, 30'000},
        {RadioModel::Ic9700, 0, 30'000},
        {RadioModel::Ic7610, 10, 30'000},
    };
    // The model is cast to int so that a failure message shows which enum value failed.
    for (const auto& c : cases)
        EXPECT_EQ(clamp_frequency(c.model, c.in), c.out) << static_cast<int>(c.model) << " " << c.in;
}

// Only the seven powers of ten from 1 Hz to 1 MHz have names. Every other value gets "Custom",
// including 0, 500 and 10 MHz, which is the next power of ten above the largest named step.
TEST(StepName, NamesTheSevenStepsAndCustom) {
    const struct {
        uint64_t step;
        const char* name;
    } cases[] = {{1, "1 Hz"},         {10, "10 Hz"},         {100, "100 Hz"}, {1'000, "1 kHz"},
                 {10'000, "10 kHz"},  {100'000, "100 kHz"},  {1'000'000, "1 MHz"},
                 {500, "Custom"},     {0, "Custom"},         {10'000'000, "Custom"}};
    for (const auto& c : cases) EXPECT_EQ(step_name(c.step), c.name) << c.step;
}

// Each test starts from a default-constructed AppState, so no tuning state carries over between
// tests.
struct VfoRules : ::testing::Test {
    AppState app;
};

// Left makes the step ten times coarser and Right ten times finer. The step stops at 1'000'000
// going coarser and at 1 going finer. A step that is not on this ladder, such as 500, is left
// alone by both keys.
TEST_F(VfoRules, LeftAndRightMoveAlongTheStepsAndStopAtTheEnds) {
    const struct {
        uint64_t before;
        TuningKey key;
        uint64_t after;
    } cases[] = {
        {10, TuningKey::Left, 100},
        {100'000, TuningKey::Left, 1'000'000},
        {1'000'000, TuningKey::Left, 1'000'000},  // already the coarsest
        {10, TuningKey::Right, 1},
        {1, TuningKey::Right, 1},                 // already the finest
        {500, TuningKey::Left, 500},              // a custom step stays
        {500, TuningKey::Right, 500},
    };
    // Each case sets the step again before pressing its key, so every case is checked on its own
    // and not from the previous result.
    for (const auto& c : cases) {
        app.radio.tuning_step = c.before;
        apply_tuning_key(app, c.key);
        EXPECT_EQ(app.radio.tuning_step, c.after) << c.before;
    }
    // A step the keys cannot reach is still a valid step: it keeps the name "Custom" rather than
    // being replaced.
    app.radio.tuning_step = 500;
    EXPECT_EQ(step_name(app.radio.tuning_step), "Custom");
}

// Up adds one step and Down subtracts one. Starting at 7'000'000 with a step of 500, Up gives
// 7'000'500. Two Downs then take off 1'000, giving 6'999'500. The stored VFO A must follow the
// selected view.
TEST_F(VfoRules, UpAndDownTuneByTheStepEvenWhenItIsCustom) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 7'000'000;
    app.radio.tuning_step = 500;
    apply_tuning_key(app, TuningKey::Up);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'000'500u);
    apply_tuning_key(app, TuningKey::Down);
    apply_tuning_key(app, TuningKey::Down);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 6'999'500u);
    EXPECT_EQ(app.radio.vfo.a.frequency, 6'999'500u);
}

// tune_by_steps moves n steps and then clamps to the model's range. On the Ic7300, 74'500'000 plus
// 1 MHz would be 75'500'000, which clamps to 74'800'000. On the Ic9700, 1'299'500'000 plus 3 MHz
// clamps to 1'300'000'000. In the loop, 40'000 minus 50 × 1'000 would go below zero, and every
// model lands on 30'000.
TEST_F(VfoRules, TuningStopsAtTheModelLimits) {
    app.config.selected_radio = RadioModel::Ic7300;
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 74'500'000;
    app.radio.tuning_step = 1'000'000;
    tune_by_steps(app, 1);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 74'800'000u);

    app.config.selected_radio = RadioModel::Ic9700;
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 1'299'500'000;
    tune_by_steps(app, 3);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 1'300'000'000u);

    for (RadioModel m : {RadioModel::Ic7300, RadioModel::Ic705, RadioModel::Ic9700, RadioModel::Ic7100,
                         RadioModel::Ic7610}) {
        app.config.selected_radio = m;
        app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 40'000;
        app.radio.tuning_step = 1'000;
        tune_by_steps(app, -50);
        EXPECT_EQ(app.radio.vfo.selected().frequency, 30'000u) << static_cast<int>(m);
    }
}

// A step larger than the frequency must not wrap the unsigned arithmetic
// around to the top of the range.
TEST_F(VfoRules, TuningDownByMoreThanTheFrequencyLandsOnTheLowerLimit) {
    // The result is 30'000 and not a value near UINT64_MAX, even though 500'000 minus 1'000'000 is
    // negative.
    app.config.selected_radio = RadioModel::Ic9700;
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 500'000;
    app.radio.tuning_step = 1'000'000;
    apply_tuning_key(app, TuningKey::Down);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 30'000u);

    // With this step, two steps overflow even in the upward direction. The frequency must still
    // reach exactly the Ic9700's upper limit, and then its lower limit when tuned back.
    app.radio.tuning_step = UINT64_MAX;  // a stored step may be anything
    tune_by_steps(app, 2);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 1'300'000'000u);
    tune_by_steps(app, -2);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 30'000u);
}

// With B active, set_frequency_local writes both the selected view and the stored VFO B. It leaves
// A's 14 MHz alone and moves last_local_change later than the captured time.
TEST_F(VfoRules, SetFrequencyLocalWritesTheActiveVfoAndNotesTheChange) {
    app.radio.vfo.active = Vfo::B;
    app.radio.vfo.selected().frequency = app.radio.vfo.b.frequency = 7'000'000;
    app.radio.vfo.a.frequency = 14'000'000;
    const auto before = app.radio.last_local_change;
    set_frequency_local(app, 7'100'000);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'100'000u);
    EXPECT_EQ(app.radio.vfo.b.frequency, 7'100'000u);
    EXPECT_EQ(app.radio.vfo.a.frequency, 14'000'000u);
    EXPECT_GT(app.radio.last_local_change, before);
}

TEST_F(VfoRules, SetFrequencyLocalToTheSameValueChangesNothing) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 74'800'000;
    // The timestamp is zeroed so that any write would show up as a later time. Since the clamped
    // result equals the current frequency, nothing is written.
    app.radio.last_local_change = Clock::time_point{};
    set_frequency_local(app, 90'000'000);  // clamps to the value already there
    EXPECT_EQ(app.radio.last_local_change, Clock::time_point{});
}

// knob_drag adds dx minus dy to the kept residue and takes one step for every whole five points;
// the remainder goes back into the residue. For example, 12 points give 2 steps of 10 Hz, so +20,
// with a residue of 2. Adding 2 more makes 4, which is still no step. Adding 1 upward makes 5,
// which is one step with a residue of 0.
TEST_F(VfoRules, KnobTakesOneStepPerFivePointsAndKeepsTheRest) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    app.radio.tuning_step = 10;
    knob_drag(app, 12, 0);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'020u);
    EXPECT_FLOAT_EQ(app.radio.knob_residue, 2);
    EXPECT_FLOAT_EQ(app.radio.knob_angle, 0.6f);

    knob_drag(app, 2, 0);  // 4 points: still no step
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'020u);
    knob_drag(app, 0, -1);  // upward movement turns the same way as rightward
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'074'030u);
    EXPECT_FLOAT_EQ(app.radio.knob_residue, 0);
}

// The integer division truncates toward zero, so a negative drag keeps a negative residue. For
// example, -7 gives -1 step (-100 Hz) with a residue of -2. Adding +4 gives 2, which is no step.
TEST_F(VfoRules, KnobTurnedBackTruncatesTowardZero) {
    app.radio.vfo.selected().frequency = app.radio.vfo.a.frequency = 14'074'000;
    app.radio.tuning_step = 100;
    knob_drag(app, -7, 0);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'073'900u);
    EXPECT_FLOAT_EQ(app.radio.knob_residue, -2);
    knob_drag(app, 4, 0);  // residue 2: no step back
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'073'900u);
    knob_drag(app, 0, 40);  // downward: residue 2 - 40 gives seven steps down
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'073'200u);
    EXPECT_FLOAT_EQ(app.radio.knob_residue, -3);
}

// The index counts the digits of the dotted read-out from the left, skipping the dots, and the
// result is that digit's place value. "14.074.000" has eight digits, so index 0 is 10^7 and index
// 7 is 1. For 1'296'000'000, which has ten digits, index 0 is 10^9.
TEST_F(VfoRules, DigitPlaceValues) {
    EXPECT_EQ(digit_place_value(14'074'000, 2), 100'000u);  // the zero after the first dot
    EXPECT_EQ(digit_place_value(14'074'000, 7), 1u);
    EXPECT_EQ(digit_place_value(14'074'000, 0), 10'000'000u);
    EXPECT_EQ(digit_place_value(7'074'000, 1), 1'000'000u);  // 07.074.000: the 7
    EXPECT_EQ(digit_place_value(1'296'000'000, 0), 1'000'000'000u);
}

// select_vfo_local copies the target VFO's stored frequency, mode, filter and data flag into the
// selected view. It queues commands only when the link is connected and the radio is alive.
TEST_F(VfoRules, SelectVfoLoadsItsStateAndSendsOnlyToALiveRadio) {
    app.radio.vfo.b.frequency = 7'050'000;
    app.radio.vfo.b.mode = Mode::Lsb;
    app.radio.vfo.b.filter = 3;
    app.radio.vfo.b.data = true;
    // The test keeps the receiving end so it can read exactly what select_vfo_local queued.
    auto [tx, rx] = make_channel<RadioCommand>();
    app.link.command_tx = tx;

    app.link.connected = true;
    app.link.radio_alive = false;
    select_vfo_local(app, Vfo::B);
    EXPECT_EQ(app.radio.vfo.active, Vfo::B);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'050'000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Lsb);
    EXPECT_EQ(app.radio.vfo.selected().filter, 3);
    EXPECT_TRUE(app.radio.vfo.selected().data);
    // The link is connected but the radio is silent, so the local state changed but nothing was
    // queued.
    EXPECT_FALSE(rx.try_recv().has_value());

    app.link.radio_alive = true;
    // This records that the radio already holds both frequencies, so only the selection command is
    // expected.
    app.radio.radio_frequency = {app.radio.vfo.a.frequency, app.radio.vfo.b.frequency};
    select_vfo_local(app, Vfo::A);
    EXPECT_EQ(rx.try_recv(), RadioCommand::select_vfo(Vfo::A));
    EXPECT_EQ(app.radio.vfo.selected().frequency, app.radio.vfo.a.frequency);

    // A frequency not sent yet goes to the VFO it belongs to, before the
    // selection moves: after it, it would reach the other VFO or nothing.
    app.radio.vfo.a.frequency = 7'074'000;
    // A's 7'074'000 differs from what the radio holds for A, so set_frequency is queued ahead of
    // select_vfo. Afterwards, radio_frequency_of(A) records the value that was sent.
    select_vfo_local(app, Vfo::B);
    EXPECT_EQ(rx.try_recv(), RadioCommand::set_frequency(7'074'000));
    EXPECT_EQ(rx.try_recv(), RadioCommand::select_vfo(Vfo::B));
    EXPECT_EQ(app.radio.radio_frequency_of(Vfo::A), 7'074'000u);
}

}  // namespace
}  // namespace velmora
