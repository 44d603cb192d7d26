// The link thread's loop on a scripted port in simulated time: exact bytes,
// pacing, poll schedule, watchdog, power-on grace, ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "comm/fake_link.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeLink;
using testing::hex;
using testing::to_hex;
using testing::Written;
using K = CommandKind;

std::vector<uint8_t> reply(const char* after_header) {
    return testing::concat({hex("FE FE E0 94"), hex(after_header), hex("FD")});
}

bool is_request(const std::vector<uint8_t>& w, const char* request) {
    return to_hex(w) == "FE FE 94 E0 " + std::string(request) + " FD";
}

// The writes that are the given request, by their instants in ms after the start.
std::vector<double> times_of(const FakeLink& link, const char* request) {
    std::vector<double> out;
    for (const auto& w : link.wire->writes)
        if (is_request(w.bytes, request)) out.push_back(link.at(w.at));
    return out;
}

std::vector<double> gaps(const std::vector<double>& times) {
    std::vector<double> out;
    for (size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
    return out;
}

std::vector<RadioEvent> errors_in(const std::vector<RadioEvent>& events) {
    std::vector<RadioEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [](const RadioEvent& e) { return e.kind == EventKind::LinkError; });
    return out;
}

// A radio that answers every transmit-state poll, which alone keeps the
// watchdog fed (every 200 ms, or 400 ms while the scope streams).
void answer_transmit_state(FakeLink& link, const bool* keyed = nullptr) {
    link.wire->answer = [keyed](const std::vector<uint8_t>& w) {
        if (is_request(w, "1C 00")) return reply(keyed && *keyed ? "1C 00 01" : "1C 00 00");
        return std::vector<uint8_t>{};
    };
}

// ---------------------------------------------------------------- exact bytes

TEST(LinkSession, ScriptedExchangeByteForByte) {
    FakeLink link;
    struct Step {
        const char* request;
        const char* reply;
    };
    const std::vector<Step> script = {
        // Three commands, 20 ms apart; the radio acknowledges each one.
        {"FE FE 94 E0 05 00 00 10 07 00 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 06 00 02 FD", "FE FE E0 94 FB FD"},
        {"FE FE 94 E0 1A 06 01 02 FD", "FE FE E0 94 FB FD"},  // data mode on repeats the filter of SetMode
        // Then the poll timers: meters at 120 ms, transmit state at 200, slow table at 300.
        {"FE FE 94 E0 15 01 FD", "FE FE E0 94 15 01 00 01 FD"},
        {"FE FE 94 E0 1C 00 FD", "FE FE E0 94 1C 00 00 FD"},
        {"FE FE 94 E0 15 02 FD", "FE FE E0 94 15 02 01 20 FD"},
        // A short transceive mode report takes the data flag last sent.
        {"FE FE 94 E0 03 FD", "FE FE E0 94 03 00 00 10 07 00 FD FE FE 00 94 01 00 02 FD"},
        // Noise, another controller's reply and another radio's: nothing.
        {"FE FE 94 E0 15 01 FD", "12 34 FE FE E1 94 15 01 00 01 FD FE FE E0 A2 15 01 00 01 FD"},
        {"FE FE 94 E0 1C 00 FD", "FE FE E0 94 1C 00 00 FD"},
        {"FE FE 94 E0 15 02 FD", "FE FE E0 94 15 02 02 99 FD"},
    };
    size_t next = 0;
    link.wire->answer = [&](const std::vector<uint8_t>& w) {
        if (next >= script.size()) return std::vector<uint8_t>{};
        EXPECT_EQ(to_hex(w), script[next].request) << "step " << next;
        auto bytes = hex(script[next].reply);
        if (++next == script.size()) link.stop->store(true);
        return bytes;
    };
    link.send(RadioCommand::set_frequency(7'100'000));
    link.send(RadioCommand::set_mode(Mode::Lsb, 2));
    link.send(RadioCommand::with_flag(K::SetDataMode, true));

    EXPECT_FALSE(link.run_for(2s));
    EXPECT_EQ(next, script.size());
    const std::vector<RadioEvent> expected = {
        RadioEvent::meter(0x01, 1),
        RadioEvent::with_flag(EventKind::Transmitting, false),
        RadioEvent::meter(0x02, 120),
        RadioEvent::with_value(EventKind::Frequency, 7'100'000),
        RadioEvent::mode_event(Mode::Lsb, 2, true),
        // The second 1C 00 00 repeats the first: not news, not sent.
        RadioEvent::meter(0x02, 255),
    };
    EXPECT_EQ(link.drain(), expected);
    EXPECT_EQ(link.redraw_times.size(), expected.size());  // one redraw request per event sent

    const auto& w = link.wire->writes;
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(link.at(w[0].at), 0);
    EXPECT_GE(link.at(w[1].at), 20);
    EXPECT_GE(link.at(w[2].at) - link.at(w[1].at), 20);
}

TEST(LinkSession, SettlesFor150msBeforeAnything) {
    FakeLink link;
    const auto before = link.clock.now();
    link.send(RadioCommand::set_frequency(14'074'000));
    link.run_for(1ms);
    EXPECT_EQ(testing::ms_between(before, link.t0), 150);
    ASSERT_FALSE(link.wire->writes.empty());
    EXPECT_EQ(link.wire->writes[0].at, link.t0);
}

TEST(LinkSession, QueuedCommandsLeaveInOrderAtLeast20msApart) {
    FakeLink link;
    answer_transmit_state(link);
    std::vector<std::string> expected;
    for (uint8_t level = 0; level < 10; ++level) {
        link.send(RadioCommand::with_value(K::SetAfGain, level));
        expected.push_back("FE FE 94 E0 14 01 00 0" + std::to_string(level) + " FD");
    }
    link.run_for(400ms);
    std::vector<std::string> sent;
    std::vector<double> at;
    for (const auto& w : link.wire->writes)
        if (w.bytes[4] == 0x14) {
            sent.push_back(to_hex(w.bytes));
            at.push_back(link.at(w.at));
        }
    EXPECT_EQ(sent, expected);
    for (double g : gaps(at)) EXPECT_GE(g, 20.0);
}

// ---------------------------------------------------------------- poll schedule

TEST(LinkSession, PollIntervalsFollowTheScopeStream) {
    struct Case {
        bool streaming;
        double meters, transmit_state, slow;
    };
    for (const auto& c : {Case{false, 120, 200, 300}, Case{true, 250, 400, 800}}) {
        SCOPED_TRACE(c.streaming ? "streaming" : "not streaming");
        FakeLink link;
        answer_transmit_state(link);
        if (c.streaming) link.send(RadioCommand::with_flag(K::SetScope, true));
        ASSERT_TRUE(link.run_for(6s));
        std::vector<double> meters, slow;
        for (const auto& w : link.wire->writes) {
            if (w.bytes[4] == 0x15) meters.push_back(link.at(w.at));
            if (w.bytes[4] != 0x15 && !is_request(w.bytes, "1C 00") && !is_request(w.bytes, "27 10 01") &&
                !is_request(w.bytes, "27 11 01"))
                slow.push_back(link.at(w.at));
        }
        // Each timer restarts when it fires; a pass takes a few ms.
        for (double g : gaps(meters)) EXPECT_TRUE(g >= c.meters && g <= c.meters + 5) << g;
        for (double g : gaps(times_of(link, "1C 00"))) EXPECT_TRUE(g >= c.transmit_state && g <= c.transmit_state + 5) << g;
        for (double g : gaps(slow)) EXPECT_TRUE(g >= c.slow && g <= c.slow + 5) << g;
        EXPECT_GE(meters.size(), size_t(6000 / (c.meters + 5)));
    }
}

TEST(LinkSession, ReceiveMetersAlternateFromSquelchStatusAndTheSlowTableCycles) {
    FakeLink link;
    answer_transmit_state(link);
    ASSERT_TRUE(link.run_for(8s));
    std::vector<std::string> meters, slow;
    for (const auto& w : link.wire->writes) {
        if (w.bytes[4] == 0x15) meters.push_back(to_hex(w.bytes));
        else if (!is_request(w.bytes, "1C 00")) slow.push_back(to_hex(w.bytes));
    }
    ASSERT_GE(meters.size(), 4u);
    for (size_t i = 0; i < meters.size(); ++i)
        EXPECT_EQ(meters[i], i % 2 == 0 ? "FE FE 94 E0 15 01 FD" : "FE FE 94 E0 15 02 FD") << i;
    const auto table = slow_polls(RadioModel::Ic7300);
    ASSERT_GE(slow.size(), table.size() + 1);
    for (size_t i = 0; i < slow.size(); ++i) EXPECT_EQ(slow[i], to_hex(poll_frame(table[i % table.size()], 0x94))) << i;
}

TEST(LinkSession, TransmittingPollsOnlyTransmitMetersUntilTheRadioSaysReceive) {
    FakeLink link;
    bool keyed = true;
    answer_transmit_state(link, &keyed);
    link.send(RadioCommand::with_flag(K::SetPtt, true));
    ASSERT_TRUE(link.run_for(2s));
    EXPECT_TRUE(link.session->transmitting());
    std::vector<std::string> polls;
    for (size_t i = 1; i < link.wire->writes.size(); ++i) polls.push_back(to_hex(link.wire->writes[i].bytes));
    const std::vector<std::string> transmit_meters = {"FE FE 94 E0 15 11 FD", "FE FE 94 E0 15 12 FD",
                                                      "FE FE 94 E0 15 13 FD", "FE FE 94 E0 15 14 FD"};
    size_t meter = 0;
    for (const auto& p : polls) {
        if (p == "FE FE 94 E0 1C 00 FD") continue;
        EXPECT_EQ(p, transmit_meters[meter % 4]);
        ++meter;
    }
    EXPECT_GE(meter, 8u);

    // The radio drops out of transmit (its own timer, or the operator at the
    // front panel): the next 1C 00 reply puts the receive schedule back.
    keyed = false;
    const size_t before = link.wire->writes.size();
    ASSERT_TRUE(link.run_for(3s));
    EXPECT_FALSE(link.session->transmitting());
    bool receive_meter = false, slow = false;
    for (size_t i = before; i < link.wire->writes.size(); ++i) {
        const auto& b = link.wire->writes[i].bytes;
        receive_meter |= is_request(b, "15 01") || is_request(b, "15 02");
        slow |= is_request(b, "03");
    }
    EXPECT_TRUE(receive_meter);
    EXPECT_TRUE(slow);
    EXPECT_EQ(link.drain().back(), RadioEvent::with_flag(EventKind::Transmitting, false));
}

// ---------------------------------------------------------------- wake-ups

// The thread blocks until something is due: over a quiet period it wakes
// for the poll timers (and the replies they bring), not every few ms.
TEST(LinkSession, WakesOnlyForPollsAndRepliesWhileQuiet) {
    FakeLink link;
    answer_transmit_state(link);
    ASSERT_TRUE(link.run_for(1s));
    const size_t waits_before = link.wire->waits;
    const size_t writes_before = link.wire->writes.size();
    ASSERT_TRUE(link.run_for(11s));
    std::set<double> write_instants;
    for (size_t i = writes_before; i < link.wire->writes.size(); ++i) write_instants.insert(link.at(link.wire->writes[i].at));
    const size_t waits = link.wire->waits - waits_before;
    // 120, 200 and 300 ms timers meet on 8 instants every 600 ms; each
    // instant costs one wait for the deadline and one for the reply.
    EXPECT_NEAR(write_instants.size(), 10 * 8 / 0.6, 2);
    EXPECT_LE(waits, 2 * write_instants.size() + 1);
    EXPECT_EQ(link.session->waits(), link.wire->waits);
}

TEST(LinkSession, WaitsOutTheGraceWithoutSpinningOnAVanishedPort) {
    FakeLink link;
    link.send(RadioCommand::with_flag(K::SetPower, true));
    link.wire->read_error = platform::SerialError{platform::SerialErrorKind::Disconnected, "Input/output error"};
    ASSERT_TRUE(link.run_for(4900ms));
    // The port fails at once every time; the link waits for the grace's end.
    EXPECT_LE(link.wire->waits, 3u);
}

// ---------------------------------------------------------------- news for the GUI

TEST(EventChangeFilter, ReadingsAreNewsWhenTheirValueChanges) {
    using E = EventKind;
    struct Step {
        const char* what;
        RadioEvent event;
        bool news;
    };
    const std::vector<Step> steps = {
        {"first S-meter", RadioEvent::meter(0x02, 40), true},
        {"same S-meter", RadioEvent::meter(0x02, 40), false},
        {"S-meter moved", RadioEvent::meter(0x02, 41), true},
        {"squelch status is another meter", RadioEvent::meter(0x01, 41), true},
        {"same squelch status", RadioEvent::meter(0x01, 41), false},
        {"S-meter unchanged by it", RadioEvent::meter(0x02, 41), false},
        {"first frequency", RadioEvent::with_value(E::Frequency, 7'100'000), true},
        {"same frequency", RadioEvent::with_value(E::Frequency, 7'100'000), false},
        {"AF gain of the same value is another kind", RadioEvent::with_value(E::AfGain, 7'100'000), true},
        {"first mode", RadioEvent::mode_event(Mode::Usb, 1, false), true},
        {"filter changed", RadioEvent::mode_event(Mode::Usb, 2, false), true},
        {"data flag changed", RadioEvent::mode_event(Mode::Usb, 2, true), true},
        {"same mode", RadioEvent::mode_event(Mode::Usb, 2, true), false},
        {"transmit state", RadioEvent::with_flag(E::Transmitting, false), true},
        {"same transmit state", RadioEvent::with_flag(E::Transmitting, false), false},
        {"VFO A, as the readings so far", RadioEvent::with_flag(E::ActiveVfo, false), true},
        {"frequency of VFO A again", RadioEvent::with_value(E::Frequency, 7'100'000), false},
        {"VFO B selected", RadioEvent::with_flag(E::ActiveVfo, true), true},
        {"same frequency, now of VFO B", RadioEvent::with_value(E::Frequency, 7'100'000), true},
        {"same mode, now of VFO B", RadioEvent::mode_event(Mode::Usb, 2, true), true},
        {"VFO B still", RadioEvent::with_flag(E::ActiveVfo, true), false},
        {"frequency of VFO B again", RadioEvent::with_value(E::Frequency, 7'100'000), false},
        {"a sweep adds a waterfall row", RadioEvent::scope_data(ScopeFrame(475, 10)), true},
        {"so does an identical one", RadioEvent::scope_data(ScopeFrame(475, 10)), true},
        {"a failure", RadioEvent::link_error("x"), true},
        {"the same failure", RadioEvent::link_error("x"), true},
    };
    EventChangeFilter filter;
    for (const auto& step : steps) EXPECT_EQ(filter.is_news(step.event), step.news) << step.what;
    filter.forget();
    EXPECT_TRUE(filter.is_news(RadioEvent::meter(0x02, 41))) << "after forget";
    EXPECT_TRUE(filter.is_news(RadioEvent::with_value(E::Frequency, 7'100'000))) << "after forget";
}

std::vector<RadioEvent> transmit_states(const std::vector<RadioEvent>& events) {
    std::vector<RadioEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [](const RadioEvent& e) { return e.kind == EventKind::Transmitting; });
    return out;
}

// The radio says "receiving" five times a second: the GUI hears it once per
// connection, again when it asks for a resync, and when it changes.
TEST(LinkSession, GuiHearsOnlyNewsOnceForEachConnectionAndAfterAResync) {
    const auto receiving = RadioEvent::with_flag(EventKind::Transmitting, false);
    const auto keyed_event = RadioEvent::with_flag(EventKind::Transmitting, true);
    bool keyed = false;
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        FakeLink link;
        answer_transmit_state(link, &keyed);
        keyed = false;
        ASSERT_TRUE(link.run_for(2s));
        EXPECT_EQ(transmit_states(link.drain()), std::vector<RadioEvent>{receiving});
        EXPECT_EQ(link.redraw_times.size(), 1u);
        if (connection == 1) break;

        keyed = true;  // the radio keyed from its front panel
        ASSERT_TRUE(link.run_for(4s));
        EXPECT_EQ(transmit_states(link.drain()), std::vector<RadioEvent>{keyed_event});
        EXPECT_EQ(link.redraw_times.size(), 2u);
    }

    // The GUI set a reading aside (or changed the value itself): it asks to
    // hear the next readings again.
    FakeLink link;
    answer_transmit_state(link);
    ASSERT_TRUE(link.run_for(1s));
    EXPECT_EQ(transmit_states(link.drain()).size(), 1u);
    link.resync->store(true);
    ASSERT_TRUE(link.run_for(2s));
    const auto after = link.drain();
    EXPECT_EQ(transmit_states(after), std::vector<RadioEvent>{receiving});
    EXPECT_FALSE(link.resync->load()) << "taken by the link";
    EXPECT_EQ(link.redraw_times.size(), 1 + after.size());
}

// The radio answers in order: a data-mode read it was asked before the
// program turned data mode on answers "off". Taken, that answer would put
// the flag back off in the parser, and every later mode report with it,
// until the slow table reads the flag again seconds later.
TEST(LinkSession, DataModeReadAskedBeforeADataModeSetDoesNotUndoIt) {
    FakeLink link;
    std::vector<uint8_t> held;  // the answer to the first data-mode read, still on its way
    int data_reads = 0;
    link.wire->answer = [&](const std::vector<uint8_t>& w) {
        if (is_request(w, "1C 00")) return reply("1C 00 00");
        if (is_request(w, "04")) return reply("04 01 01");
        if (is_request(w, "1A 06")) {
            // The later reads go unanswered: what is seen after the set
            // comes from the mode reports alone.
            if (++data_reads == 1) held = reply("1A 06 00 00");
            return std::vector<uint8_t>{};
        }
        if (is_request(w, "1A 06 01 01")) return testing::concat({held, reply("FB")});
        return std::vector<uint8_t>{};
    };
    std::chrono::milliseconds t{0};
    while (data_reads == 0 && t < 10s) ASSERT_TRUE(link.run_for(t += 10ms));
    ASSERT_EQ(data_reads, 1);
    link.drain();
    link.send(RadioCommand::with_flag(K::SetDataMode, true));
    ASSERT_TRUE(link.run_for(t + 8s));
    ASSERT_GE(data_reads, 2) << "a whole turn of the slow table";

    std::vector<RadioEvent> modes;
    for (const auto& e : link.drain())
        if (e.kind == EventKind::Mode) modes.push_back(e);
    ASSERT_FALSE(modes.empty());
    for (const auto& e : modes) EXPECT_TRUE(e.on) << "a mode report without the data flag just set";
}

// ---------------------------------------------------------------- watchdog

TEST(LinkSession, SilentRadioIsLost2500msAfterTheStartEchoesAndStrangersNotwithstanding) {
    struct Case {
        const char* name;
        const char* chatter;  // what the bus carries after each of our frames, besides the echo
    };
    const Case cases[] = {
        {"silence", ""},
        {"other controllers and radios", "FE FE E1 94 1C 00 00 FD FE FE E0 A2 1C 00 00 FD 00 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        const auto chatter = hex(c.chatter);
        link.wire->answer = [&](const std::vector<uint8_t>&) { return chatter; };
        EXPECT_FALSE(link.run_for(10s));
        const auto events = link.drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], RadioEvent::link_error(kRadioSilentText));
        ASSERT_EQ(link.redraw_times.size(), 1u);
        EXPECT_GE(link.at(link.redraw_times[0]), 2500);
        EXPECT_LE(link.at(link.redraw_times[0]), 2505);
    }
}

TEST(LinkSession, RadioAnsweringEveryFewHundredMsIsNeverLost) {
    FakeLink link;
    answer_transmit_state(link);
    EXPECT_TRUE(link.run_for(20s));
    EXPECT_TRUE(errors_in(link.drain()).empty());
}

TEST(LinkSession, ReadErrorEndsTheLinkWithTheSerialText) {
    FakeLink link;
    link.wire->read_error = platform::SerialError{platform::SerialErrorKind::Disconnected, "Input/output error"};
    EXPECT_FALSE(link.run_for(1s));
    EXPECT_EQ(link.drain(), std::vector<RadioEvent>{RadioEvent::link_error("Liaison série perdue : Input/output error")});
}

// A port that tells a quiet wait as a time-out error has lost nothing: the
// radio is silent, and only the watchdog says so.
TEST(LinkSession, ReadTimeOutsAreSilenceNotALostPort) {
    FakeLink link;
    link.wire->read_error = platform::SerialError{platform::SerialErrorKind::Timeout, "Operation timed out"};
    EXPECT_FALSE(link.run_for(10s));
    EXPECT_EQ(link.drain(), std::vector<RadioEvent>{RadioEvent::link_error(kRadioSilentText)});
    EXPECT_GE(link.at(link.redraw_times.at(0)), 2500);
}

TEST(LinkSession, WriteFailuresAreLeftToTheWatchdog) {
    FakeLink link;
    link.wire->fail_writes = true;
    link.send(RadioCommand::set_frequency(14'074'000));
    EXPECT_FALSE(link.run_for(10s));
    EXPECT_EQ(link.drain(), std::vector<RadioEvent>{RadioEvent::link_error(kRadioSilentText)});
    EXPECT_GE(link.at(link.redraw_times.at(0)), 2500);
}

// ---------------------------------------------------------------- power on

TEST(LinkSession, PowerOnWakesThePortThenWaitsOutTheGrace) {
    FakeLink link;
    link.send(RadioCommand::with_flag(K::SetPower, true));
    EXPECT_FALSE(link.run_for(20s));
    const auto& w = link.wire->writes;
    ASSERT_FALSE(w.empty());
    // 350 ms after the command was taken: 150 preambles and 18 01 in one flushed write.
    EXPECT_EQ(link.at(w[0].at), 350);
    EXPECT_TRUE(w[0].flushed);
    EXPECT_EQ(w[0].bytes.size(), 157u);
    EXPECT_EQ(to_hex(std::span(w[0].bytes).last(8)), "FE FE FE 94 E0 18 01 FD");
    // No poll during the 5 s grace.
    ASSERT_GE(w.size(), 2u);
    EXPECT_GE(link.at(w[1].at), 5000);
    // A radio that stays silent is lost 2.5 s after the grace: 7.5 s after power on.
    ASSERT_EQ(link.drain(), std::vector<RadioEvent>{RadioEvent::link_error(kRadioSilentText)});
    EXPECT_GE(link.at(link.redraw_times[0]), 7500);
    EXPECT_LE(link.at(link.redraw_times[0]), 7505);
}

TEST(LinkSession, ReadErrorsDuringTheGraceAreIgnored) {
    // The radio's USB port vanishes while it boots and never comes back.
    FakeLink link;
    link.send(RadioCommand::with_flag(K::SetPower, true));
    link.wire->read_error = platform::SerialError{platform::SerialErrorKind::Disconnected, "Input/output error"};
    ASSERT_TRUE(link.run_for(4900ms));
    EXPECT_TRUE(link.drain().empty());
    EXPECT_FALSE(link.run_for(6s));
    EXPECT_EQ(link.drain(), std::vector<RadioEvent>{RadioEvent::link_error("Liaison série perdue : Input/output error")});
}

TEST(LinkSession, RadioThatBootsWithinTheGraceIsKept) {
    FakeLink link;
    link.send(RadioCommand::with_flag(K::SetPower, true));
    link.wire->read_error = platform::SerialError{platform::SerialErrorKind::Disconnected, "Input/output error"};
    ASSERT_TRUE(link.run_for(3s));
    link.wire->read_error.reset();
    answer_transmit_state(link);
    EXPECT_TRUE(link.run_for(15s));
    EXPECT_TRUE(errors_in(link.drain()).empty());
    const auto polls = times_of(link, "1C 00");
    ASSERT_FALSE(polls.empty());
    EXPECT_GE(polls.front(), 5000);
}

TEST(LinkSession, PowerOffIsOneFlushedFrame) {
    FakeLink link;
    link.send(RadioCommand::with_flag(K::SetPower, false));
    link.run_for(1ms);
    ASSERT_EQ(link.wire->writes.size(), 1u);
    EXPECT_EQ(to_hex(link.wire->writes[0].bytes), "FE FE 94 E0 18 00 FD");
    EXPECT_TRUE(link.wire->writes[0].flushed);
}

// ---------------------------------------------------------------- ending

TEST(LinkSession, StopFlagEndsTheLinkInTheSamePass) {
    FakeLink link;
    answer_transmit_state(link);
    ASSERT_TRUE(link.run_for(500ms));
    link.stop->store(true);
    const auto before = link.clock.now();
    EXPECT_FALSE(link.session->pass());
    EXPECT_LE(testing::ms_between(before, link.clock.now()), 3);
}

TEST(LinkSession, StopCommandEndsTheLinkAtOnce) {
    FakeLink link;
    link.send(RadioCommand::with_value(K::SetAfGain, 1));
    link.send(RadioCommand::plain(K::Stop));
    link.send(RadioCommand::with_value(K::SetRfGain, 1));
    EXPECT_FALSE(link.run_for(1s));
    EXPECT_LT(link.at(link.clock.now()), 25);
    ASSERT_EQ(link.wire->writes.size(), 1u);
    EXPECT_TRUE(is_request(link.wire->writes[0].bytes, "14 01 00 01"));
}

TEST(LinkSession, LinkEndsWhenEveryCommandSenderIsGoneAndLeavesTheRadioSafe) {
    FakeLink link;
    answer_transmit_state(link);
    link.send(RadioCommand::with_flag(K::SetPtt, true));
    ASSERT_TRUE(link.run_for(100ms));
    const size_t before = link.wire->writes.size();
    // The program went down without a word (its record dropped).
    link.commands = Sender<RadioCommand>();
    EXPECT_FALSE(link.session->pass());
    link.session->finish();
    const auto& w = link.wire->writes;
    ASSERT_EQ(w.size(), before + 2);
    EXPECT_TRUE(is_request(w[before].bytes, "1C 00 00"));
    EXPECT_TRUE(is_request(w[before + 1].bytes, "1A 06 00 00"));
    EXPECT_TRUE(w[before + 1].flushed);
    EXPECT_GE(link.at(w[before + 1].at) - link.at(w[before].at), 20);
}

// The program ends while keyed, with commands still queued (a state push, a
// keyer message): transmit off and data off go out first, 20 ms apart after
// the last command, and nothing else follows.
TEST(LinkSession, ShutdownPutsTransmitAndDataOffAheadOfTheQueueAndEnds) {
    FakeLink link;
    answer_transmit_state(link);
    link.send(RadioCommand::with_flag(K::SetPtt, true));
    ASSERT_TRUE(link.run_for(30ms));
    const auto keyed_at = link.wire->writes_of({0x1C, 0x00, 0x01}).at(0).at;
    for (int i = 0; i < 30; ++i) link.send(RadioCommand::with_value(K::SetAfGain, 7));
    link.send(RadioCommand::plain(K::Shutdown));
    link.stop->store(true);
    const size_t before = link.wire->writes.size();
    EXPECT_FALSE(link.session->pass());
    link.session->finish();
    std::vector<std::string> after;
    for (size_t i = before; i < link.wire->writes.size(); ++i) after.push_back(to_hex(link.wire->writes[i].bytes));
    // At most one queued command (and a poll) went out in that last pass.
    ASSERT_GE(after.size(), 2u);
    ASSERT_LE(after.size(), 4u);
    EXPECT_EQ(after[after.size() - 2], "FE FE 94 E0 1C 00 00 FD");
    EXPECT_EQ(after.back(), "FE FE 94 E0 1A 06 00 00 FD");
    const auto& w = link.wire->writes;
    EXPECT_TRUE(w.back().flushed);
    EXPECT_GE(link.at(w.back().at) - link.at(w[w.size() - 2].at), 20);
    EXPECT_GE(link.at(w[w.size() - 2].at) - link.at(keyed_at), 20);
    EXPECT_LE(link.wire->writes_of({0x14, 0x01, 0x00, 0x07}).size(), 1u);
}

TEST(LinkSession, ShutdownServedInTurnEndsTheLink) {
    FakeLink link;
    answer_transmit_state(link);
    link.send(RadioCommand::with_flag(K::SetPtt, true));
    link.send(RadioCommand::plain(K::Shutdown));
    link.send(RadioCommand::with_value(K::SetAfGain, 1));
    EXPECT_FALSE(link.run_for(1s));
    std::vector<std::string> commands;
    for (const auto& w : link.wire->writes)
        if (!is_request(w.bytes, "1C 00") && w.bytes[4] != 0x15) commands.push_back(to_hex(w.bytes));
    EXPECT_EQ(commands, (std::vector<std::string>{"FE FE 94 E0 1C 00 01 FD", "FE FE 94 E0 1C 00 00 FD",
                                                  "FE FE 94 E0 1A 06 00 00 FD"}));
    EXPECT_LT(link.at(link.clock.now()), 100);
}

TEST(LinkSession, ReleaseOfTheTransmitterIsNotLostToTheStopFlag) {
    // Disconnect queues SetPtt off and Stop and sets the flag at once, maybe
    // only a few ms after the previous command left.
    FakeLink link;
    link.send(RadioCommand::with_flag(K::SetPtt, true));
    ASSERT_TRUE(link.run_for(1ms));
    link.send(RadioCommand::with_flag(K::SetPtt, false));
    link.send(RadioCommand::plain(K::Stop));
    link.stop->store(true);
    EXPECT_FALSE(link.session->pass());
    link.session->finish();
    const auto& w = link.wire->writes;
    ASSERT_EQ(w.size(), 2u);
    EXPECT_TRUE(is_request(w[0].bytes, "1C 00 01"));
    EXPECT_TRUE(is_request(w[1].bytes, "1C 00 00"));
    EXPECT_TRUE(w[1].flushed);
    EXPECT_GE(link.at(w[1].at) - link.at(w[0].at), 20);
}

TEST(LinkSession, NothingIsAddedAtTheEndWithoutAPendingRelease) {
    FakeLink link;
    link.send(RadioCommand::with_flag(K::SetPtt, true));
    ASSERT_TRUE(link.run_for(1ms));
    link.send(RadioCommand::with_flag(K::SetPtt, false));
    link.send(RadioCommand::with_flag(K::SetPtt, true));  // keyed again before the disconnect
    link.stop->store(true);
    EXPECT_FALSE(link.session->pass());
    link.session->finish();
    EXPECT_EQ(link.wire->writes.size(), 1u);
}


// Whatever ends the link, a scope stream it turned on is turned off as it
// lets go (the next program on the port would be flooded otherwise), after
// the transmitter is released and data mode is off, paced like a command.
TEST(LinkSession, ScopeOutputTurnedOnIsTurnedOffOnEveryWayOut) {
    struct Case {
        const char* name;
        std::function<void(FakeLink&)> end;  // from a link streaming in data mode, keyed
        std::vector<std::string> tail;       // the commands after the last poll, in order
    };
    const auto end_with = [](std::initializer_list<RadioCommand> commands, bool flag) {
        return [commands = std::vector<RadioCommand>(commands), flag](FakeLink& link) {
            for (const auto& c : commands) link.send(c);
            if (flag) link.stop->store(true);
        };
    };
    const Case cases[] = {
        {"disconnect (release, Stop, stop flag)",
         end_with({RadioCommand::with_flag(K::SetPtt, false), RadioCommand::plain(K::Stop)}, true),
         {"1C 00 00", "27 11 00"}},
        {"Stop command alone", end_with({RadioCommand::plain(K::Stop)}, false), {"27 11 00"}},
        {"shutdown", end_with({RadioCommand::plain(K::Shutdown)}, true), {"1C 00 00", "1A 06 00 00", "27 11 00"}},
        {"every producer gone", [](FakeLink& link) { link.commands = Sender<RadioCommand>(); },
         {"1C 00 00", "1A 06 00 00", "27 11 00"}},
        {"radio silent", [](FakeLink& link) { link.wire->answer = nullptr; link.wire->echo = false; },
         {"27 11 00"}},
        {"read error", [](FakeLink& link) {
             link.wire->read_error = platform::SerialError{platform::SerialErrorKind::Disconnected, "Input/output error"};
         },
         {"27 11 00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        answer_transmit_state(link);
        link.send(RadioCommand::with_flag(K::SetDataMode, true));
        link.send(RadioCommand::with_flag(K::SetScope, true));
        ASSERT_TRUE(link.run_for(500ms));
        ASSERT_EQ(link.wire->writes_of({0x27, 0x11, 0x01}).size(), 1u);
        const size_t before = link.wire->writes.size();
        c.end(link);
        EXPECT_FALSE(link.run_for(10s));

        std::vector<std::string> tail;
        std::vector<Written> commands;
        for (size_t i = before; i < link.wire->writes.size(); ++i) {
            const auto& w = link.wire->writes[i];
            // Polls carry no data beyond their sub-command (27 15 names its receiver).
            if (w.bytes.size() <= 7 || is_request(w.bytes, "27 15 00")) continue;
            const auto text = to_hex(w.bytes);
            tail.push_back(text.substr(12, text.size() - 15));  // between the header and FD
            commands.push_back(w);
        }
        EXPECT_EQ(tail, c.tail);
        ASSERT_FALSE(commands.empty());
        EXPECT_TRUE(commands.back().flushed);
        for (size_t i = 1; i < commands.size(); ++i)
            EXPECT_GE(link.at(commands[i].at) - link.at(commands[i - 1].at), 20);
        EXPECT_FALSE(link.session->streaming());
    }
}

// Only what the link turned on is turned off: a stream it never started, or
// one the operator already stopped, adds nothing at the end.
TEST(LinkSession, ScopeOutputNotLeftOnAddsNothingAtTheEnd) {
    for (const bool started_then_stopped : {false, true}) {
        SCOPED_TRACE(started_then_stopped ? "stopped by the operator" : "never started");
        FakeLink link;
        answer_transmit_state(link);
        if (started_then_stopped) {
            link.send(RadioCommand::with_flag(K::SetScope, true));
            link.send(RadioCommand::with_flag(K::SetScope, false));
        }
        ASSERT_TRUE(link.run_for(500ms));
        link.send(RadioCommand::plain(K::Stop));
        link.stop->store(true);
        EXPECT_FALSE(link.run_for(1s));
        EXPECT_EQ(link.wire->writes_of({0x27, 0x11, 0x00}).size(), started_then_stopped ? 1u : 0u);
    }
}

}  // namespace
}  // namespace velmora
