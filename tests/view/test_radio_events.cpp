// The GUI thread's side of the link: the drain of the link's events into
// AppState, the state push at first contact, and the coalesced frequency
// sending. A channel pair stands in for the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gui/app/windows.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/radio_events.hpp"
#include "support/recording_redraw.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using K = CommandKind;
using E = EventKind;

using CountingRedraw = velmora::testing::RecordingRedraw;

// The fixture makes two channels and keeps their far ends. The test receives what the GUI sends on
// the command channel and sends what the link would deliver on the event channel. It starts
// connected and answered, with the last local change 10 s back.
class RadioEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // make_channel returns a sender and receiver pair. The app keeps the command sender and
        // the event receiver.
        auto [tx, rx] = make_channel<RadioCommand>();
        auto [etx, erx] = make_channel<RadioEvent>();
        app.link.command_tx = std::move(tx);
        app.link.event_rx = std::move(erx);
        commands = std::move(rx);
        events = std::move(etx);
        // The recording redraw counts whole redraws, named window requests and timed delays, so
        // each test can check which redraw a drain asked for.
        app.redraw = redraw;
        app.link.connected = true;
        app.link.radio_alive = true;
        // Ten seconds puts the guard well clear, so readings apply unless a test moves this time
        // closer.
        app.radio.last_local_change = now - 10s;
    }

    // The link delivers these, then the GUI drains at `when`.
    DrainResult deliver(std::initializer_list<RadioEvent> list, Clock::time_point when) {
        // All events are queued before a single drain, so the drain sees them together. This is
        // why tests can expect one redraw for a whole batch.
        for (const auto& e : list) events.send(e);
        return drain_events(app, when);
    }
    DrainResult deliver(std::initializer_list<RadioEvent> list) { return deliver(list, now); }

    // try_recv empties the command queue, so each call returns only the commands sent since the
    // previous call.
    std::vector<RadioCommand> queued() {
        std::vector<RadioCommand> out;
        while (auto c = commands.try_recv()) out.push_back(*c);
        return out;
    }

    AppState app;
    std::shared_ptr<CountingRedraw> redraw = std::make_shared<CountingRedraw>();
    Receiver<RadioCommand> commands;
    Sender<RadioEvent> events;
    // The time is fixed once per fixture, and tests place the local change, the drain and the
    // sends as offsets from it.
    Clock::time_point now = Clock::now();
};

// This builds a frequency reading in Hz.
RadioEvent frequency(uint64_t hz) { return RadioEvent::with_value(E::Frequency, hz); }

// ---------------------------------------------------------------- the guard

TEST_F(RadioEventsTest, ReadingsWithin500msOfALocalChangeAreDropped) {
    // every_window marks readings that redraw the whole desktop. Those left false ask for a few
    // named windows instead.
    struct Case {
        const char* name;
        RadioEvent event;
        std::function<bool(const AppState&)> applied;
        bool every_window = true;  // else it shows in a few windows, asked for by name
    };
    const Case cases[] = {
        {"frequency", frequency(7'100'000), [](const AppState& a) { return a.radio.vfo.selected().frequency == 7'100'000; }, false},
        {"mode", RadioEvent::mode_event(Mode::Cw, 3, false), [](const AppState& a) { return a.radio.vfo.selected().mode == Mode::Cw; }, false},
        {"active VFO", RadioEvent::with_flag(E::ActiveVfo, true), [](const AppState& a) { return a.radio.vfo.active == Vfo::B; }, false},
        {"split", RadioEvent::with_flag(E::Split, true), [](const AppState& a) { return a.radio.split_active; }},
        {"transmitting", RadioEvent::with_flag(E::Transmitting, true), [](const AppState& a) { return a.radio.transmitting; }},
        {"level", RadioEvent::with_value(E::AfGain, 201), [](const AppState& a) { return a.radio.af_gain == 201; }},
        {"USB level", RadioEvent::with_value(E::UsbTxLevel, 3), [](const AppState& a) { return a.radio.usb_tx_level == 3; }},
        {"switch", RadioEvent::with_flag(E::Tuner, true), [](const AppState& a) { return a.radio.tuner; }},
        {"span", RadioEvent::with_value(E::ScopeSpan, 200'000), [](const AppState& a) { return a.scope.span == 200'000; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 300 ms and 499 ms after a local change fall inside the 500 ms guard and are dropped; at
        // 600 ms the reading applies.
        for (auto [since, applied] : {std::pair{300ms, false}, std::pair{499ms, false}, std::pair{600ms, true}}) {
            // Reassigning the app drops its channels and redraw sink, so SetUp rebuilds them. The
            // recorder object itself survives, so its counts are reset here by hand.
            app = AppState();  // a fresh record and link stand-in for every reading
            SetUp();
            redraw->now_count = 0;
            app.radio.last_local_change = now - since;
            // Every window is shown so that a named-window redraw is not suppressed by a closed
            // window.
            app.desktop.show.fill(true);
            redraw->window_requests.clear();
            const auto result = deliver({c.event});
            EXPECT_EQ(c.applied(app), applied) << since.count();
            EXPECT_EQ(result.changed, applied);
            // An applied reading asks for either one whole redraw or named windows, never both. A
            // dropped reading asks for neither.
            EXPECT_EQ(redraw->now_count, applied && c.every_window ? 1 : 0);
            EXPECT_EQ(redraw->window_requests.empty(), !applied || c.every_window);
        }
    }
}

// Only 10 ms after a local change, a meter and a sweep still apply. Meter 0x02 is the S-meter, and
// the sweep becomes the first waterfall row.
TEST_F(RadioEventsTest, MetersAndSweepsPassTheGuard) {
    app.radio.last_local_change = now - 10ms;
    const auto result = deliver({RadioEvent::meter(0x02, 120), RadioEvent::scope_data(ScopeFrame(475, 9))});
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(app.radio.s_meter, 120);
    ASSERT_EQ(app.scope.waterfall.waterfall_rows.size(), 1u);
    EXPECT_EQ(app.scope.waterfall.waterfall_rows[0], ScopeFrame(475, 9));
}

// ---------------------------------------------------------------- VFOs

TEST_F(RadioEventsTest, WithVfoBActiveReadingsGoToVfoB) {
    // With VFO B active, both readings go to vfo.b and the selected copy. VFO A keeps 14.074 MHz,
    // its mode, and data off. The mode event carries mode, filter and data flag.
    app.radio.vfo.active = Vfo::B;
    app.radio.vfo.a.frequency = 14'074'000;
    const auto result = deliver({frequency(7'074'000), RadioEvent::mode_event(Mode::Lsb, 2, true)});
    EXPECT_EQ(app.radio.vfo.a.frequency, 14'074'000u);
    EXPECT_EQ(app.radio.vfo.b.frequency, 7'074'000u);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'074'000u);
    EXPECT_TRUE(result.frequency_changed);
    EXPECT_EQ(app.radio.vfo.a.mode, Mode::Usb);
    EXPECT_EQ(app.radio.vfo.b.mode, Mode::Lsb);
    EXPECT_EQ(app.radio.vfo.b.filter, 2);
    EXPECT_TRUE(app.radio.vfo.b.data);
    EXPECT_FALSE(app.radio.vfo.a.data);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Lsb);
    EXPECT_EQ(app.radio.vfo.selected().filter, 2);
    EXPECT_TRUE(app.radio.vfo.selected().data);
}

// A true ActiveVfo flag selects B, and the selected copy is reloaded from vfo.b's frequency, mode,
// filter and data. The move from 14.074 to 3.573 MHz counts as a frequency change.
TEST_F(RadioEventsTest, ActiveVfoLoadsTheSelectedVfoIntoTheCurrentCopy) {
    app.radio.vfo.a.frequency = 14'074'000;
    app.radio.vfo.b.frequency = 3'573'000;
    app.radio.vfo.b.mode = Mode::Am;
    app.radio.vfo.b.filter = 3;
    app.radio.vfo.b.data = true;
    app.radio.vfo.selected().frequency = 14'074'000;
    const auto result = deliver({RadioEvent::with_flag(E::ActiveVfo, true)});
    EXPECT_EQ(app.radio.vfo.active, Vfo::B);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 3'573'000u);
    EXPECT_EQ(app.radio.vfo.selected().mode, Mode::Am);
    EXPECT_EQ(app.radio.vfo.selected().filter, 3);
    EXPECT_TRUE(app.radio.vfo.selected().data);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.frequency_changed);  // the station look-ups follow the VFO
}

// ---------------------------------------------------------------- fields

TEST_F(RadioEventsTest, EveryReadingLandsInItsField) {
    // One drain carries every reading kind. The meter codes 0x02, 0x11, 0x12, 0x13 and 0x14 land
    // in the S, output, SWR, ALC and compression meters; no field is checked for 0x01.
    deliver({
        RadioEvent::with_value(E::AfGain, 1), RadioEvent::with_value(E::RfGain, 2),
        RadioEvent::with_value(E::Squelch, 3), RadioEvent::with_value(E::RfPower, 4),
        RadioEvent::with_value(E::MicGain, 5), RadioEvent::with_value(E::CompLevel, 6),
        RadioEvent::with_value(E::MonitorLevel, 7), RadioEvent::with_value(E::NoiseBlankerLevel, 8),
        RadioEvent::with_value(E::NoiseReductionLevel, 9), RadioEvent::with_value(E::UsbRxLevel, 10),
        RadioEvent::with_value(E::UsbTxLevel, 11), RadioEvent::with_value(E::Preamp, 2),
        RadioEvent::with_value(E::Agc, 3), RadioEvent::with_flag(E::Attenuator, true),
        RadioEvent::with_flag(E::Tuner, true), RadioEvent::with_flag(E::NoiseBlanker, true),
        RadioEvent::with_flag(E::NoiseReduction, true), RadioEvent::with_flag(E::Split, true),
        RadioEvent::with_flag(E::Transmitting, true), RadioEvent::with_value(E::ScopeSpan, 1'000'000),
        RadioEvent::meter(0x02, 21), RadioEvent::meter(0x11, 22), RadioEvent::meter(0x12, 23),
        RadioEvent::meter(0x13, 24), RadioEvent::meter(0x14, 25), RadioEvent::meter(0x01, 99),
    });
    EXPECT_EQ(app.radio.af_gain, 1);
    EXPECT_EQ(app.radio.rf_gain, 2);
    EXPECT_EQ(app.radio.squelch, 3);
    EXPECT_EQ(app.radio.rf_power, 4);
    EXPECT_EQ(app.radio.mic_gain, 5);
    EXPECT_EQ(app.radio.comp_level, 6);
    EXPECT_EQ(app.radio.monitor_level, 7);
    EXPECT_EQ(app.radio.noise_blanker_level, 8);
    EXPECT_EQ(app.radio.noise_reduction_level, 9);
    EXPECT_EQ(app.radio.usb_rx_level, 10);
    EXPECT_EQ(app.radio.usb_tx_level, 11);
    EXPECT_EQ(app.radio.preamp, 2);
    EXPECT_EQ(app.radio.agc, 3);
    EXPECT_TRUE(app.radio.attenuator);
    EXPECT_TRUE(app.radio.tuner);
    EXPECT_TRUE(app.radio.noise_blanker);
    EXPECT_TRUE(app.radio.noise_reduction);
    EXPECT_TRUE(app.radio.split_active);
    EXPECT_TRUE(app.radio.transmitting);
    EXPECT_EQ(app.scope.span, 1'000'000u);
    EXPECT_EQ(app.radio.s_meter, 21);
    EXPECT_EQ(app.radio.po_meter, 22);
    EXPECT_EQ(app.radio.swr_meter, 23);
    EXPECT_EQ(app.radio.alc_meter, 24);
    EXPECT_EQ(app.radio.comp_meter, 25);
    EXPECT_EQ(redraw->now_count, 1);  // one redraw for the whole drain
}

// Every reading repeats the current value. The 0x01 meter does not count as a change either, so
// the drain reports nothing and asks for no redraw.
TEST_F(RadioEventsTest, UnchangedValuesAskForNoRedraw) {
    app.radio.af_gain = 60;
    app.radio.s_meter = 40;
    const auto result = deliver({RadioEvent::with_value(E::AfGain, 60), RadioEvent::meter(0x02, 40),
                                 RadioEvent::meter(0x01, 1), frequency(app.radio.vfo.selected().frequency)});
    EXPECT_FALSE(result.changed);
    EXPECT_FALSE(result.frequency_changed);
    EXPECT_EQ(redraw->now_count, 0);
}

TEST_F(RadioEventsTest, SweepsFillTheWaterfallNewestFirstUpToItsStoredHeight) {
    // Five sweeps arrive, each marked by its first byte, 1 to 5. With a height of 3, rows keep the
    // newest first, so 5, 4 and 3 remain and 1 and 2 are dropped.
    app.scope.waterfall_height = 3;  // the waterfall follows the stored height
    for (uint8_t i = 1; i <= 5; ++i) deliver({RadioEvent::scope_data(ScopeFrame(475, i))});
    const auto& rows = app.scope.waterfall.waterfall_rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], 5);
    EXPECT_EQ(rows[1][0], 4);
    EXPECT_EQ(rows[2][0], 3);
    // The spectrum holds the latest sweep at its full 475 points.
    EXPECT_EQ(app.scope.waterfall.scope_spectrum.size(), 475u);
}

TEST_F(RadioEventsTest, SweepsAndTheSpanRedrawTheScopeWindowAloneAndOnlyWhileItIsShown) {
    app.desktop.show[idx(WindowId::Scope)] = true;
    // Two sweeps in one drain, and then a new span in a second drain, ask only for the scope
    // window, never a whole redraw.
    deliver({RadioEvent::scope_data(ScopeFrame(475, 1)), RadioEvent::scope_data(ScopeFrame(475, 2))});
    deliver({RadioEvent::with_value(E::ScopeSpan, 500'000)});
    EXPECT_EQ(redraw->now_count, 0);
    EXPECT_EQ(redraw->window_requests, (std::vector<std::string>{"scope_window", "scope_window"}));  // one per drain

    // The same span again changes nothing.
    deliver({RadioEvent::with_value(E::ScopeSpan, 500'000)});
    // A repeated span adds no request.
    EXPECT_EQ(redraw->window_requests.size(), 2u);

    // Closed, the window asks for nothing, and the sweeps still build the waterfall.
    app.desktop.show[idx(WindowId::Scope)] = false;
    deliver({RadioEvent::scope_data(ScopeFrame(475, 3))});
    EXPECT_EQ(redraw->now_count, 0);
    EXPECT_EQ(redraw->window_requests.size(), 2u);
    // The closed window gets no request, yet the third sweep is still stored as a row.
    EXPECT_EQ(app.scope.waterfall.waterfall_rows.size(), 3u);

    // A sweep with a reading that several windows show: every window.
    deliver({RadioEvent::scope_data(ScopeFrame(475, 4)), RadioEvent::with_flag(E::Split, !app.radio.split_active)});
    // Split is flipped so it is a real change. A reading shown in several windows turns the drain
    // into one whole redraw, and the sweep adds no separate scope request.
    EXPECT_EQ(redraw->now_count, 1);
    EXPECT_EQ(redraw->window_requests.size(), 2u);
}

// The meters show in the reception window alone: a moving S-meter costs the
// other windows no frame, and nothing at all while that window is closed.
TEST_F(RadioEventsTest, MetersRedrawTheReceptionWindowAloneAndOnlyWhileItIsShown) {
    app.desktop.show[idx(WindowId::Mid)] = true;
    // An S-meter and an SWR reading in one drain give one mid_window request.
    deliver({RadioEvent::meter(0x02, 31), RadioEvent::meter(0x12, 3)});
    EXPECT_EQ(redraw->now_count, 0);
    EXPECT_EQ(redraw->window_requests, std::vector<std::string>{"mid_window"});

    app.desktop.show[idx(WindowId::Mid)] = false;
    // With the window closed, the value is still stored and reported as a change, but no redraw of
    // any kind is asked for.
    const auto result = deliver({RadioEvent::meter(0x02, 32)});
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(app.radio.s_meter, 32);
    EXPECT_EQ(redraw->now_count, 0);
    EXPECT_EQ(redraw->window_requests.size(), 1u);
}

// What the operator watches turn (the dial, a mode key, the VFO selected at
// the radio) redraws the windows that show it, those that are shown, and
// marks the drain so that its frame is not paced behind other redraws.
TEST_F(RadioEventsTest, WatchedReadingsRedrawTheShownWindowsThatShowThem) {
    // Each case lists the windows its reading should redraw, with every window shown except the
    // memories manager. watched is true only for the frequency, mode and active-VFO readings.
    struct Case {
        const char* name;
        RadioEvent event;
        std::vector<std::string> windows;  // with every window shown but the memories manager
        bool watched;
    };
    const Case cases[] = {
        {"frequency", frequency(7'100'000), {"vfo_window", "right_window", "scope_window"}, true},
        {"mode", RadioEvent::mode_event(Mode::Cw, 3, false), {"vfo_window", "mid_window"}, true},
        {"active VFO", RadioEvent::with_flag(E::ActiveVfo, true),
         {"vfo_window", "mid_window", "right_window", "scope_window"}, true},
        {"meter", RadioEvent::meter(0x02, 77), {"mid_window"}, false},
        {"sweep", RadioEvent::scope_data(ScopeFrame(475, 1)), {"scope_window"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = AppState();
        SetUp();
        app.desktop.show.fill(true);
        app.desktop.show[idx(WindowId::MemManager)] = false;
        redraw->window_requests.clear();
        redraw->now_count = 0;
        const auto result = deliver({c.event});
        EXPECT_EQ(redraw->now_count, 0);
        auto asked = redraw->window_requests;
        auto expected = c.windows;
        // Sorting both lists makes the check ignore the order in which windows were requested.
        std::sort(asked.begin(), asked.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(result.watched_changed, c.watched);
    }

    // With a level in the same drain every window is drawn; the frequency
    // still counts as watched. A repeated frequency is no news.
    redraw->window_requests.clear();
    // The frequency differs from the state the last case left, so it is news. The AF level beside
    // it turns the drain into a whole redraw with no named requests.
    auto result = deliver({frequency(7'200'000), RadioEvent::with_value(E::AfGain, 3)});
    EXPECT_EQ(redraw->now_count, 1);
    EXPECT_TRUE(redraw->window_requests.empty());
    EXPECT_TRUE(result.watched_changed);
    result = deliver({frequency(7'200'000)});
    EXPECT_FALSE(result.watched_changed);
    EXPECT_TRUE(redraw->window_requests.empty());
}

// The link sends a reading only when it changed. A reading the guard sets
// aside, or the program's own change, leaves the record and the radio
// apart: the link is asked to send its next readings even if they repeat.
TEST_F(RadioEventsTest, SettingAReadingAsideOrChangingAValueAsksTheLinkToRepeatItsReadings) {
    // The resync flag is shared with the link and starts false.
    app.link.resync = std::make_shared<std::atomic<bool>>(false);
    deliver({RadioEvent::meter(0x02, 10), frequency(7'074'000)});
    EXPECT_FALSE(app.link.resync->load()) << "applied: record and radio agree";

    // The local change is now 100 ms back, inside the guard. The meter still applies, while the
    // frequency is set aside, which raises resync and keeps 7.074 MHz.
    app.radio.last_local_change = now - 100ms;
    deliver({RadioEvent::meter(0x02, 11)});
    EXPECT_FALSE(app.link.resync->load()) << "meters pass the guard";
    deliver({frequency(7'000'000)});
    EXPECT_TRUE(app.link.resync->load()) << "set aside";
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'074'000u);

    app.link.resync->store(false);
    // note_local_change raises resync by itself, with no reading involved.
    note_local_change(app);
    EXPECT_TRUE(app.link.resync->load()) << "the operator's change";

    // The radio's first answer: the state push is the program's own change.
    app.link.resync->store(false);
    // The guard is clear again, but the radio has not answered yet. Its first reading starts the
    // state push, and that push raises resync.
    app.radio.last_local_change = now - 10s;
    app.link.radio_alive = false;
    deliver({RadioEvent::meter(0x02, 12)});
    EXPECT_TRUE(app.link.resync->load()) << "state push";
}

TEST_F(RadioEventsTest, TheFirstAnswerRedrawsEveryWindowWhateverItCarries) {
    // The radio's first answer carries only a sweep, yet it asks for a whole redraw and no named
    // windows.
    app.link.radio_alive = false;
    deliver({RadioEvent::scope_data(ScopeFrame(475, 1))});  // the bar and every window change
    EXPECT_EQ(redraw->now_count, 1);
    EXPECT_TRUE(redraw->window_requests.empty());
}

// ---------------------------------------------------------------- link errors

TEST_F(RadioEventsTest, LinkErrorsAreHandedOnTheLastOneWinning) {
    // Two errors in one drain: the result carries the second. Errors change no state and ask for
    // no redraw.
    const auto result = deliver({RadioEvent::link_error("Liaison série perdue : Input/output error"),
                                 RadioEvent::link_error("Liaison CAT perdue : l'émetteur ne répond plus (hors tension ou câble déconnecté)")});
    ASSERT_TRUE(result.link_error);
    EXPECT_EQ(*result.link_error, "Liaison CAT perdue : l'émetteur ne répond plus (hors tension ou câble déconnecté)");
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(redraw->now_count, 0);
    // A later drain with no new error reports none, so an error is handed on only once.
    EXPECT_FALSE(drain_events(app, now).link_error);
}

// ---------------------------------------------------------------- first contact

TEST_F(RadioEventsTest, FirstAnswerPushesTheStoredStateBeforeAnyReadingIsApplied) {
    // The fixture marks the radio as answered, so it is reset here to await first contact. The
    // budget starts at 2 so its reset at first contact shows.
    app.link.radio_alive = false;
    app.link.reconnect_budget = 2;
    app.radio.vfo.a.frequency = 14'074'000;
    app.radio.vfo.a.mode = Mode::Usb;
    app.radio.vfo.a.filter = 1;
    app.radio.vfo.a.data = false;
    app.radio.vfo.b.frequency = 7'100'000;
    app.radio.vfo.b.mode = Mode::Lsb;
    app.radio.vfo.b.filter = 2;
    app.radio.vfo.b.data = true;
    app.radio.vfo.active = Vfo::B;
    app.radio.split_active = true;
    app.radio.af_gain = 11;
    app.radio.rf_gain = 12;
    app.radio.squelch = 13;
    app.radio.mic_gain = 14;
    app.radio.rf_power = 15;
    app.radio.comp_level = 16;
    app.radio.monitor_level = 17;
    app.radio.preamp = 1;
    app.radio.attenuator = true;
    app.radio.agc = 3;
    app.radio.tuner = true;
    app.radio.noise_blanker = true;
    app.radio.noise_reduction = false;
    app.radio.noise_blanker_level = 18;
    app.radio.noise_reduction_level = 19;
    app.scope.streaming = true;
    app.scope.span = 100'000;
    app.radio.usb_rx_level = 20;
    app.radio.usb_tx_level = 21;
    app.radio.transmitting = false;
    app.radio.vfo.selected().frequency = 7'100'000;

    // A LinkError is no sign of life.
    deliver({RadioEvent::link_error("x")});
    // A link error neither marks the radio as answered nor starts the push.
    EXPECT_FALSE(app.link.radio_alive);
    EXPECT_TRUE(queued().empty());

    // The radio's first answers: its meter, then its own (other) frequency.
    const auto result = deliver({RadioEvent::meter(0x02, 50), frequency(3'600'000)});
    EXPECT_TRUE(app.link.radio_alive);
    // The first answer resets the reconnect budget to 0.
    EXPECT_EQ(app.link.reconnect_budget, 0u);

    using R = RadioCommand;
    // The push sets VFO A and then VFO B, each as select, frequency, mode with filter, then data
    // mode. It then reselects the active VFO (B) before split, and runs through levels, switches,
    // scope on and span, and USB levels, with PTT off last: 30 commands.
    const std::vector<RadioCommand> expected = {
        R::select_vfo(Vfo::A),
        R::set_frequency(14'074'000),
        R::set_mode(Mode::Usb, 1),
        R::with_flag(K::SetDataMode, false),
        R::select_vfo(Vfo::B),
        R::set_frequency(7'100'000),
        R::set_mode(Mode::Lsb, 2),
        R::with_flag(K::SetDataMode, true),
        R::select_vfo(Vfo::B),
        R::with_flag(K::SetSplit, true),
        R::with_value(K::SetAfGain, 11),
        R::with_value(K::SetRfGain, 12),
        R::with_value(K::SetSquelch, 13),
        R::with_value(K::SetMicGain, 14),
        R::with_value(K::SetRfPower, 15),
        R::with_value(K::SetCompLevel, 16),
        R::with_value(K::SetMonitorLevel, 17),
        R::with_value(K::SetPreamp, 1),
        R::with_flag(K::SetAttenuator, true),
        R::with_value(K::SetAgc, 3),
        R::with_flag(K::SetTuner, true),
        R::with_flag(K::SetNoiseBlanker, true),
        R::with_flag(K::SetNoiseReduction, false),
        R::with_value(K::SetNoiseBlankerLevel, 18),
        R::with_value(K::SetNoiseReductionLevel, 19),
        R::with_flag(K::SetScope, true),
        R::with_value(K::SetSpan, 100'000),
        R::with_value(K::SetUsbRxLevel, 20),
        R::with_value(K::SetUsbTxLevel, 21),
        R::with_flag(K::SetPtt, false),
    };
    EXPECT_EQ(queued(), expected);
    // state_push_commands builds the list that was queued, so its size matches.
    EXPECT_EQ(state_push_commands(app).size(), 30u);

    // The meter counts; the radio's frequency, read before the push reached
    // it, does not overwrite the stored state that is on its way.
    EXPECT_EQ(app.radio.s_meter, 50);
    // The radio's 3.6 MHz reading is ignored, and the stored 7.1 MHz stays in both the selected
    // copy and vfo.b.
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'100'000u);
    EXPECT_EQ(app.radio.vfo.b.frequency, 7'100'000u);
    EXPECT_FALSE(result.frequency_changed);

    // Only once per connection.
    deliver({RadioEvent::meter(0x02, 51)});
    // A later answer starts no second push.
    EXPECT_TRUE(queued().empty());

    // Readings taken after the push has reached the radio (30 commands at
    // 20 ms, 45 ms of pauses) and the guard's 500 ms apply again.
    deliver({frequency(7'100'500)}, now + 1200ms);
    // 30 × 20 ms plus 45 ms of pauses is 645 ms, and the 500 ms guard brings that to 1145 ms. The
    // reading at 1200 ms is past both and applies.
    EXPECT_EQ(app.radio.vfo.selected().frequency, 7'100'500u);
}

TEST_F(RadioEventsTest, StatePushNeverKeysAStaleTransmitState) {
    // A transmit state left from while no radio answered (a beacon loop
    // running offline) must not key the radio that comes back.
    app.link.radio_alive = false;
    // The push must end with PTT off, send no PTT on at any point, and clear the local transmit
    // flag.
    app.radio.transmitting = true;
    deliver({RadioEvent::meter(0x02, 50)});
    const auto sent = queued();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), RadioCommand::with_flag(K::SetPtt, false));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), RadioCommand::with_flag(K::SetPtt, true)), 0);
    EXPECT_FALSE(app.radio.transmitting);
}

// ---------------------------------------------------------------- sending

TEST_F(RadioEventsTest, CommandsAreQueuedOnlyWhenTheirGuardHolds) {
    // Connected needs a live link and a sender. RadioAnswered also needs the radio to have
    // answered, and with the sender gone even Connected fails. Only commands 1 to 3 are queued.
    EXPECT_TRUE(send_to_radio(app, RadioCommand::set_frequency(1), SendGuard::Connected));
    EXPECT_TRUE(send_to_radio(app, RadioCommand::set_frequency(2), SendGuard::RadioAnswered));
    app.link.radio_alive = false;
    EXPECT_TRUE(send_to_radio(app, RadioCommand::set_frequency(3), SendGuard::Connected));
    EXPECT_FALSE(send_to_radio(app, RadioCommand::set_frequency(4), SendGuard::RadioAnswered));
    app.link.connected = false;
    EXPECT_FALSE(send_to_radio(app, RadioCommand::set_frequency(5), SendGuard::Connected));
    app.link.connected = true;
    app.link.command_tx.reset();
    EXPECT_FALSE(send_to_radio(app, RadioCommand::set_frequency(6), SendGuard::Connected));
    EXPECT_EQ(queued(), (std::vector<RadioCommand>{RadioCommand::set_frequency(1), RadioCommand::set_frequency(2),
                                                   RadioCommand::set_frequency(3)}));
}

TEST_F(RadioEventsTest, DraggingTheFrequencySendsAtMostOnePer50msEndingOnTheLast) {
    // The selected frequency and the radio's record both start at 14 MHz, and the last send is 1 s
    // back, so the first change can go out at once.
    app.radio.radio_frequency_of(app.radio.vfo.active) = app.radio.vfo.selected().frequency = 14'000'000;
    app.radio.last_frequency_sent_at = now - 1s;
    std::vector<std::pair<int, uint64_t>> sent;  // ms, Hz
    // A frame every 10 ms for 300 ms, the frequency moving 100 Hz a frame.
    for (int t = 0; t <= 300; t += 10) {
        // Frames 0 to 240 ms each add 100 Hz, 25 steps that end at 14.0025 MHz. The frames through
        // 300 ms let the last held value get out.
        if (t < 250) app.radio.vfo.selected().frequency += 100;
        flush_frequency(app, now + std::chrono::milliseconds(t));
        for (const auto& c : queued()) {
            EXPECT_EQ(c.kind, K::SetFrequency);
            sent.emplace_back(t, c.value);
        }
    }
    ASSERT_GE(sent.size(), 5u);
    // Each send follows the previous one by at least 50 ms.
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].first - sent[i - 1].first, 50);
    EXPECT_EQ(sent.back().second, app.radio.vfo.selected().frequency);  // the final frequency got out
    EXPECT_EQ(app.radio.radio_frequency_of(app.radio.vfo.active), app.radio.vfo.selected().frequency);
    // Held back values ask to come back in 10 ms.
    ASSERT_FALSE(redraw->delays.empty());
    for (auto d : redraw->delays) EXPECT_EQ(d, 10ms);
}

TEST_F(RadioEventsTest, FrequencyIsSentOnlyToALiveRadio) {
    // The radio's record is cleared, so the selected frequency differs from it, and the last send
    // is 1 s back, so only the link state decides.
    app.radio.radio_frequency = {};
    app.radio.last_frequency_sent_at = now - 1s;
    app.link.radio_alive = false;
    flush_frequency(app, now);
    app.link.radio_alive = true;
    app.link.connected = false;
    flush_frequency(app, now);
    EXPECT_TRUE(queued().empty());
    // Neither attempt recorded a send, so the radio's record stays 0.
    EXPECT_EQ(app.radio.radio_frequency_of(app.radio.vfo.active), 0u);
    app.link.connected = true;
    flush_frequency(app, now);
    // Once connected and answered, exactly one frequency command goes out, carrying the selected
    // frequency.
    EXPECT_EQ(queued(), std::vector<RadioCommand>{RadioCommand::set_frequency(app.radio.vfo.selected().frequency)});
    // Nothing new: nothing sent.
    flush_frequency(app, now + 1s);
    EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace velmora
