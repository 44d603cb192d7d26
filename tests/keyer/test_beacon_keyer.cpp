// The beacon keyer's loop driven frame by frame with a clock moved by hand,
// a fake radio link that records the commands it carries, and a fake sound
// output whose failures each test chooses.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "keyer/beacon_keyer.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Commands = std::vector<std::string>;

struct FakeRadio : KeyerRadio {
    bool is_connected = true;
    bool is_transmitting = false;
    bool data_mode = false;
    KeyerClock::time_point last_local_change{};
    Commands sent;

    bool connected() const override { return is_connected; }
    bool transmitting() const override { return is_transmitting; }
    void set_transmitting(bool on, KeyerClock::time_point now) override {
        is_transmitting = on;
        last_local_change = now;
    }
    void set_data_mode(bool on, KeyerClock::time_point now) override {
        data_mode = on;
        last_local_change = now;
    }
    void send_ptt(bool on) override { sent.push_back(on ? "ptt on" : "ptt off"); }
    void send_data_mode(bool on) override { sent.push_back(on ? "data on" : "data off"); }
    Commands take() { return std::exchange(sent, {}); }
};

// What the fake sound service did, shared with the outputs it made.
struct SoundLog {
    std::optional<std::string> device_error;  // open_output fails with it
    bool target_missing = false;              // the chosen device is absent
    std::string routing = "Auto (Icom) : USB Audio CODEC";
    std::optional<std::string> file_error;    // the preparation fails: unreadable
    std::optional<std::string> decode_error;  // the preparation fails: undecodable
    bool pending = false;  // the preparation is not over yet
    int outputs_opened = 0;
    int outputs_alive = 0;
    int playing = 0;  // outputs playing now
    std::vector<std::string> files;
    std::string last_device;
};

struct FakeOutput : KeyerOutput {
    explicit FakeOutput(SoundLog& l) : log(l) { ++log.outputs_alive; }
    ~FakeOutput() override {
        stop();
        --log.outputs_alive;
    }
    SoundLog& log;
    bool started = false;
    void prepare(const std::filesystem::path& file) override { log.files.push_back(file.generic_string()); }
    KeyerMessageState state() const override {
        using S = KeyerMessageState;
        if (log.pending) return {};
        if (log.file_error) return {S::Stage::Failed, S::Failure::Unreadable, *log.file_error};
        if (log.decode_error) return {S::Stage::Failed, S::Failure::Undecodable, *log.decode_error};
        return {S::Stage::Ready, S::Failure::None, {}};
    }
    void play() override {
        if (state().stage != KeyerMessageState::Stage::Ready || started) return;
        started = true;
        ++log.playing;
    }
    void stop() override {
        if (started) --log.playing;
        started = false;
    }
};

struct FakeAudio : KeyerAudio {
    SoundLog log;
    KeyerOpening open_output(std::string_view device) override {
        log.last_device = std::string(device);
        KeyerOpening opening;
        opening.routing_status = log.routing;
        opening.target_missing = log.target_missing;
        if (log.target_missing) return opening;
        if (log.device_error) {
            opening.error = *log.device_error;
            return opening;
        }
        ++log.outputs_opened;
        opening.output = std::make_unique<FakeOutput>(log);
        return opening;
    }
};

struct Keyer : ::testing::Test {
    FakeRadio radio;
    FakeAudio audio;
    KeyerClock::time_point now = KeyerClock::time_point{} + 1000s;
    std::vector<std::chrono::milliseconds> redraws;
    KeyerContext context{radio, audio, [this] { return now; },
                         [](std::string_view key) { return "<" + std::string(key) + ">"; },
                         [this](std::chrono::milliseconds d) { redraws.push_back(d); }, "/data"};
    BeaconKeyer keyer;

    KeyerSlot& slot() { return keyer.slots[keyer.selected]; }
    void step() { keyer_step(keyer, context); }
    // Moves the clock and runs one frame.
    void after(KeyerClock::duration d) {
        now += d;
        step();
    }
    void start() {
        start_beacon(keyer);
        step();
    }
};

TEST(KeyerSlots, DefaultsAndLabels) {
    const BeaconKeyer keyer;
    EXPECT_EQ(keyer.slots[0].label, "Slot Mémoire #1");
    EXPECT_EQ(keyer.slots[19].label, "Slot Mémoire #20");
    EXPECT_EQ(keyer.slots[3].tx_duration, 5.0f);
    EXPECT_EQ(keyer.slots[3].rx_interval, 10.0f);
    EXPECT_TRUE(keyer.slots[3].data_mode);
    EXPECT_TRUE(keyer.slots[3].audio_path.empty());
    EXPECT_EQ(keyer.selected, 0u);
    EXPECT_FALSE(keyer.running);
    EXPECT_EQ(keyer.routing_status, "Recherche...");
    EXPECT_EQ(keyer.chosen_device, "Sélection automatique");
}

TEST(KeyerSlots, DamagedStoredSecondsReadAsTheDefault) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float stored;
        float read;
    };
    for (const Case c : {Case{5.5f, 5.5f}, Case{0.0f, 0.0f}, Case{75.0f, 75.0f}, Case{86400.0f, 86400.0f},
                         Case{86400.5f, 7.0f}, Case{1e30f, 7.0f}, Case{-0.5f, 7.0f}, Case{-inf, 7.0f}, Case{inf, 7.0f},
                         Case{nan, 7.0f}}) {
        EXPECT_EQ(keyer_seconds_or(c.stored, 7.0f), c.read) << c.stored;
    }
}

TEST(KeyerSlots, AudioPathsOpenFromTheDataDirectory) {
    EXPECT_EQ(keyer_audio_file("/data", "samples\\beacon.mp3").generic_string(), "/data/samples/beacon.mp3");
    EXPECT_EQ(keyer_audio_file("/data", "  samples/beacon.mp3 ").generic_string(), "/data/samples/beacon.mp3");
    EXPECT_EQ(keyer_audio_file("/data", "/music/cq.wav").generic_string(), "/music/cq.wav");
    EXPECT_TRUE(keyer_audio_file("/data", " \t ").empty());
}

// Start with 5 s of transmission and 10 s of reception: data mode and PTT on
// at once, PTT alone off after 5 s, both on again 10 s later.
TEST_F(Keyer, LoopSendsTheTimedCommands) {
    slot().audio_path = "samples/beacon.mp3";
    start_beacon(keyer);
    EXPECT_TRUE(radio.take().empty()) << "the start button only arms the loop";
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Idle);

    step();
    EXPECT_EQ(radio.take(), (Commands{"data on", "ptt on"}));
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);
    EXPECT_TRUE(radio.is_transmitting);
    EXPECT_TRUE(radio.data_mode);
    EXPECT_EQ(radio.last_local_change, now);
    EXPECT_EQ(audio.log.playing, 1);
    EXPECT_EQ(audio.log.files, (std::vector<std::string>{"/data/samples/beacon.mp3"}));

    after(4999ms);
    EXPECT_TRUE(radio.take().empty());
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);

    after(1ms);
    EXPECT_EQ(radio.take(), (Commands{"ptt off"}));
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Receive);
    EXPECT_FALSE(radio.is_transmitting);
    EXPECT_TRUE(radio.data_mode) << "data mode stays on between transmissions";
    EXPECT_EQ(audio.log.playing, 0) << "the message ends with the phase";

    after(9999ms);
    EXPECT_TRUE(radio.take().empty());
    after(1ms);
    EXPECT_EQ(radio.take(), (Commands{"data on", "ptt on"}));
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);
    EXPECT_EQ(audio.log.playing, 1);

    EXPECT_FALSE(redraws.empty());
    for (const auto d : redraws) EXPECT_EQ(d, 50ms);
}

TEST_F(Keyer, SlotWithoutDataModeKeysOnlyThePtt) {
    slot().data_mode = false;
    start();
    EXPECT_EQ(radio.take(), (Commands{"ptt on"}));
    EXPECT_FALSE(radio.data_mode);
    after(5s);
    EXPECT_EQ(radio.take(), (Commands{"ptt off"}));
}

// The lengths are read when a phase begins: an edit shows from the next phase.
TEST_F(Keyer, SlotEditsTakeEffectAtTheNextPhase) {
    start();
    slot().tx_duration = 2;
    slot().rx_interval = 3;
    after(2s);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);
    after(3s);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Receive);
    after(3s);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);
    after(2s);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Receive);
}

TEST_F(Keyer, DamagedSecondsRunTheDefaultLengths) {
    slot().tx_duration = std::numeric_limits<float>::quiet_NaN();
    slot().rx_interval = -3;
    start();
    ASSERT_TRUE(keyer.phase.length);
    EXPECT_EQ(*keyer.phase.length, 5s);
    after(5s);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Receive);
    EXPECT_EQ(*keyer.phase.length, 10s);
}

TEST_F(Keyer, FractionalSecondsAreKept) {
    slot().tx_duration = 2.25f;
    start();
    after(2249ms);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);
    after(1ms);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Receive);
}

// Stopping during Receive still sends PTT off, then data mode off.
TEST_F(Keyer, StopSendsPttOffThenDataOff) {
    slot().data_mode = false;  // also when the slot never switched it on
    start();
    after(5s);
    radio.take();
    stop_beacon(keyer, context);
    EXPECT_EQ(radio.take(), (Commands{"ptt off", "data off"}));
    EXPECT_FALSE(keyer.running);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Idle);
    EXPECT_FALSE(keyer.phase.length);
    EXPECT_FALSE(radio.is_transmitting);
    EXPECT_FALSE(radio.data_mode);
    after(30s);
    EXPECT_TRUE(radio.take().empty()) << "a stopped keyer sends nothing";
}

TEST_F(Keyer, StopDuringTransmitDropsTheMessage) {
    slot().audio_path = "beacon.mp3";
    start();
    ASSERT_EQ(audio.log.playing, 1);
    radio.take();
    stop_beacon(keyer, context);
    EXPECT_EQ(audio.log.playing, 0);
    EXPECT_FALSE(keyer.playback);
    EXPECT_EQ(radio.take(), (Commands{"ptt off", "data off"}));
}

// The radio keyed by hand while the keyer listens: the loop ends in the frame
// that sees it, and unkeys.
TEST_F(Keyer, ManualKeyingDuringReceiveStopsTheLoop) {
    start();
    after(5s);
    radio.take();
    radio.is_transmitting = true;  // the radio's report, applied this frame
    after(16ms);
    EXPECT_FALSE(keyer.running);
    EXPECT_EQ(radio.take(), (Commands{"ptt off", "data off"}));
    EXPECT_FALSE(radio.is_transmitting);
}

TEST_F(Keyer, RadioReportingReceiveDuringTransmitStopsTheLoop) {
    slot().audio_path = "beacon.mp3";
    start();
    radio.take();
    radio.is_transmitting = false;
    after(1s);
    EXPECT_FALSE(keyer.running);
    EXPECT_EQ(audio.log.playing, 0);
    EXPECT_EQ(radio.take(), (Commands{"ptt off", "data off"}));
}

// Offline the loop runs on its own records: no command goes out, the local
// state follows the phases.
TEST_F(Keyer, CommandsOnlyWhileConnected) {
    radio.is_connected = false;
    start();
    EXPECT_TRUE(radio.is_transmitting);
    EXPECT_TRUE(radio.data_mode);
    after(5s);
    EXPECT_FALSE(radio.is_transmitting);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Receive);
    radio.is_connected = true;  // connected again during Receive
    after(10s);
    EXPECT_EQ(radio.take(), (Commands{"data on", "ptt on"}));
    radio.is_connected = false;
    stop_beacon(keyer, context);
    EXPECT_TRUE(radio.take().empty());
    EXPECT_FALSE(radio.is_transmitting);
    EXPECT_FALSE(radio.data_mode);
}

// A missing file is reported for the first transmission; later cycles
// transmit silently and keep the message until a stream opens again.
TEST_F(Keyer, MissingFileReportedOnceThenSilent) {
    slot().audio_path = "samples/gone.mp3";
    audio.log.file_error = "No such file or directory";
    start();
    EXPECT_EQ(keyer.error, "<status_error_audio_not_found>: No such file or directory");
    EXPECT_FALSE(keyer.playback);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);
    EXPECT_EQ(radio.take(), (Commands{"data on", "ptt on"}));

    audio.log.device_error = "device gone";
    after(5s);
    after(10s);
    EXPECT_EQ(radio.take(), (Commands{"ptt off", "data on", "ptt on"})) << "the transmission goes on without audio";
    EXPECT_EQ(keyer.error, "<status_error_audio_not_found>: No such file or directory") << "kept, not replaced";

    audio.log.device_error.reset();
    after(5s);
    after(10s);
    EXPECT_FALSE(keyer.error) << "a stream opened: the earlier message is cleared";
    EXPECT_EQ(audio.log.playing, 0);
}

TEST_F(Keyer, EachSoundFailureHasItsMessage) {
    struct Case {
        const char* name;
        void (*fail)(SoundLog&);
        const char* error;
    };
    const Case cases[] = {
        {"device", [](SoundLog& l) { l.device_error = "busy"; }, "<status_error_soundcard_init>: busy"},
        {"file", [](SoundLog& l) { l.file_error = "denied"; }, "<status_error_audio_not_found>: denied"},
        {"decode", [](SoundLog& l) { l.decode_error = "bad frame"; }, "<status_error_mp3_decode>: bad frame"},
    };
    for (const Case& c : cases) {
        BeaconKeyer k;
        FakeAudio sound;
        FakeRadio r;
        KeyerContext ctx{r, sound, [this] { return now; }, context.text, {}, "/data"};
        k.slots[0].audio_path = "beacon.mp3";
        k.chosen_device = "USB Audio CODEC";
        c.fail(sound.log);
        start_beacon(k);
        keyer_step(k, ctx);
        EXPECT_EQ(k.error, c.error) << c.name;
        EXPECT_FALSE(k.playback) << c.name;
        EXPECT_EQ(sound.log.playing, 0) << c.name;
        EXPECT_EQ(sound.log.last_device, "USB Audio CODEC") << c.name;
        EXPECT_EQ(r.sent, (Commands{"data on", "ptt on"})) << c.name << ": the radio transmits anyway";
    }
}

TEST_F(Keyer, EmptyPathTransmitsWithoutAudioAndReportsNothing) {
    slot().audio_path = "   ";
    keyer.error = "older";
    start();
    EXPECT_EQ(audio.log.outputs_opened, 0);
    EXPECT_EQ(keyer.error, "older");
    EXPECT_EQ(radio.take(), (Commands{"data on", "ptt on"}));
}

// ---------------------------------------------------------------- preparing the message
// The message is made ready before the radio is keyed: while it is, the
// phase waits unkeyed as long as it takes, and keys in the frame that sees
// it ready. A later cycle prepares again from the end of the pause.
TEST_F(Keyer, PreparationWaitsUnkeyedThenKeys) {
    slot().audio_path = "samples/long.wav";
    audio.log.pending = true;
    start();
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Prepare);
    EXPECT_FALSE(keyer.phase.length);
    EXPECT_TRUE(radio.take().empty());
    EXPECT_FALSE(radio.is_transmitting);
    after(30s);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Prepare) << "a slow preparation is waited for";
    EXPECT_TRUE(radio.take().empty());
    EXPECT_EQ(audio.log.playing, 0);

    audio.log.pending = false;
    after(16ms);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Transmit);
    EXPECT_EQ(keyer.phase.began, now) << "the transmission's length counts from the keying";
    EXPECT_EQ(radio.take(), (Commands{"data on", "ptt on"}));
    EXPECT_EQ(audio.log.playing, 1);

    after(5s);
    audio.log.pending = true;
    after(10s);
    EXPECT_EQ(keyer.phase.phase, KeyerPhase::Prepare);
    EXPECT_EQ(radio.take(), (Commands{"ptt off"})) << "data mode stays on, PTT stays off";
    EXPECT_EQ(audio.log.outputs_alive, 1) << "the last cycle's output is gone, the next one prepares";
}

// The stop button acts in the frame it is pressed, whatever the phase; the
// output (and the preparation under way) goes with it.
TEST_F(Keyer, StopEndsEveryPhaseAndItsOutput) {
    slot().audio_path = "beacon.wav";
    for (const KeyerPhase phase : {KeyerPhase::Prepare, KeyerPhase::Transmit, KeyerPhase::Receive}) {
        SCOPED_TRACE(static_cast<int>(phase));
        audio.log.pending = phase == KeyerPhase::Prepare;
        start();
        if (phase == KeyerPhase::Receive) after(5s);
        ASSERT_EQ(keyer.phase.phase, phase);
        ASSERT_EQ(audio.log.outputs_alive, phase == KeyerPhase::Receive ? 0 : 1);
        radio.take();
        stop_beacon(keyer, context);
        EXPECT_FALSE(keyer.running);
        EXPECT_EQ(audio.log.outputs_alive, 0);
        EXPECT_EQ(audio.log.playing, 0);
        EXPECT_EQ(radio.take(), (Commands{"ptt off", "data off"}));
        audio.log.pending = false;
        after(1s);
        EXPECT_TRUE(radio.take().empty()) << "a preparation that ends after the stop keys nothing";
    }
}

TEST_F(Keyer, ManualKeyingDuringPreparationStopsTheLoop) {
    slot().audio_path = "beacon.wav";
    audio.log.pending = true;
    start();
    radio.is_transmitting = true;
    audio.log.pending = false;
    after(16ms);
    EXPECT_FALSE(keyer.running);
    EXPECT_EQ(radio.take(), (Commands{"ptt off", "data off"}));
    EXPECT_EQ(audio.log.outputs_alive, 0);
}

// ---------------------------------------------------------------- the output device
// The routing is resolved again at every transmission and shown as it is.
// When the chosen device (the radio's codec, for the automatic choice) is
// absent the radio is not keyed: the message would go to the PC's speakers
// and the radio would send silence. The loop stops and says why.
TEST_F(Keyer, AbsentTargetIsNeverKeyed) {
    slot().audio_path = "beacon.wav";
    audio.log.target_missing = true;
    audio.log.routing = "Système (Défaut) : Speakers";
    start();
    EXPECT_FALSE(keyer.running);
    EXPECT_FALSE(radio.is_transmitting);
    EXPECT_EQ(audio.log.outputs_opened, 0);
    EXPECT_EQ(keyer.routing_status, "Système (Défaut) : Speakers");
    EXPECT_EQ(keyer.error, "<status_error_keyer_target_missing> (Sélection automatique)");
    for (const std::string& c : radio.take()) EXPECT_NE(c, "ptt on");

    // Present at the start, pulled out during the pause.
    audio.log.target_missing = false;
    audio.log.routing = "Auto (Icom) : USB Audio CODEC";
    start();
    EXPECT_EQ(keyer.routing_status, "Auto (Icom) : USB Audio CODEC");
    EXPECT_FALSE(keyer.error);
    after(5s);
    radio.take();
    audio.log.target_missing = true;
    audio.log.routing = "Système (Défaut) : Speakers";
    after(10s);
    EXPECT_FALSE(keyer.running);
    EXPECT_EQ(radio.take(), (Commands{"ptt off", "data off"}));
    EXPECT_FALSE(radio.is_transmitting);
    EXPECT_EQ(keyer.routing_status, "Système (Défaut) : Speakers");
    EXPECT_TRUE(keyer.error) << "reported also after the first cycle";
}

// A slot without a message keys without looking for a device.
TEST_F(Keyer, NoMessageNeedsNoDevice) {
    audio.log.target_missing = true;
    start();
    EXPECT_TRUE(keyer.running);
    EXPECT_EQ(radio.take(), (Commands{"data on", "ptt on"}));
}

TEST_F(Keyer, StoppedKeyerDoesNothing) {
    for (int i = 0; i < 3; ++i) after(10s);
    EXPECT_TRUE(radio.take().empty());
    EXPECT_TRUE(redraws.empty());
    EXPECT_FALSE(radio.is_transmitting);
}

TEST(KeyerCountdown, NeverNegative) {
    const KeyerClock::time_point t0 = KeyerClock::time_point{} + 100s;
    const KeyerPhaseState phase{KeyerPhase::Transmit, t0, std::chrono::duration_cast<KeyerClock::duration>(5s)};
    struct Case {
        KeyerClock::duration at;
        const char* text;
    };
    for (const Case c : {Case{0s, "5.0 s"}, Case{-3s, "5.0 s"}, Case{1500ms, "3.5 s"}, Case{4960ms, "0.0 s"},
                         Case{5s, "0.0 s"}, Case{60s, "0.0 s"}}) {
        EXPECT_EQ(remaining_time_text(phase, t0 + c.at, " s"), c.text)
            << std::chrono::duration<double>(c.at).count();
    }
    EXPECT_EQ(remaining_time_text(KeyerPhaseState{}, t0, "s"), "0.0s");
    EXPECT_EQ(time_in_phase(phase, t0 - 1s), KeyerClock::duration::zero());
}

}  // namespace
}  // namespace velmora
