// The bridges and the device listing against a real sound server: the
// private PulseAudio of scripts/session.sh (scripts/test.sh starts it before
// the tests). Without it every test here reports skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "audio/audio_bridge.hpp"
#include "audio/bridge_queue.hpp"
#include "audio/audio_system.hpp"
#include "audio_server/sound_probe.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace velmora::testing;

class SoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = session_missing();
        if (!missing.empty()) GTEST_SKIP() << "no test sound server (" << missing << "): source scripts/session.sh; start_test_session";
        auto system = AudioSystem::open();
        ASSERT_TRUE(system.is_ok()) << system.error();
        system_.emplace(std::move(system.value()));
    }

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    void clear_console() {
        out_.str("");
        err_.str("");
    }

    std::optional<AudioSystem> system_;
    std::ostringstream out_;
    std::ostringstream err_;
    AudioConsole console_{&out_, &err_};
};

std::string line(std::string_view text) { return std::string(text) + "\n"; }

TEST_F(SoundServer, ListingShowsTheServersDevicesAndItsDefaults) {
    if (const std::string via = through_sound_service(); !via.empty())
        GTEST_SKIP() << via << "its default device \"PulseAudio\" stands first, so the defaults are not the server's";
    const AudioDeviceListing listing = list_sound_devices();
    SoundCardLabels labels;
    AudioDeviceSettings settings;
    settings.audio_output_device = "Speakers";
    EXPECT_TRUE(refresh_sound_cards(listing, labels, settings));
    EXPECT_EQ(labels.output_device_labels, (std::vector<std::string>{"USB_Audio_CODEC", "Speakers", "Slow_Line"}));
    EXPECT_EQ(labels.input_device_labels,
              (std::vector<std::string>{"USB_Audio_CODEC", "Speakers_Monitor", "Line_In_32bit"}));
    // The session's default sink and source are the radio's: they go to the
    // radio's roles only, the PC's roles take the first other device.
    EXPECT_EQ(settings.audio_input_device, "USB_Audio_CODEC");
    EXPECT_EQ(settings.audio_mic_device, "Speakers_Monitor");
    // Neither the codec nor what the radio's output was set to.
    EXPECT_EQ(settings.audio_monitor_device, "Slow_Line");
    EXPECT_EQ(settings.audio_output_device, "Speakers");  // kept
    AudioDeviceSettings fresh;
    EXPECT_TRUE(refresh_sound_cards(listing, labels, fresh));
    EXPECT_EQ(fresh.audio_output_device, "USB_Audio_CODEC");
    EXPECT_EQ(fresh.audio_monitor_device, "Speakers");
    EXPECT_EQ(fresh.audio_mic_device, "Speakers_Monitor");

    EXPECT_EQ(resolve_keyer_target("Sélection automatique").status, "Auto (Icom) : USB_Audio_CODEC");
    EXPECT_EQ(resolve_keyer_target("Speakers").status, "Manuel : Speakers");
    EXPECT_EQ(resolve_keyer_target("Unplugged headset").status, "Système (Défaut) : USB_Audio_CODEC");
}

TEST_F(SoundServer, RxMonitorCarriesAToneUnchangedFromTheRadioToTheSpeakers) {
    if (const std::string via = through_sound_service(); !via.empty())
        GTEST_SKIP() << via << "streams are float there, never the devices' 16-bit integers";
    ToneSource tone;
    ASSERT_TRUE(tone.open(kRadioOut, 1000.0, 0.5f));
    Recorder speakers;
    ASSERT_TRUE(speakers.open(kSpeakersIn, 20.0));

    AudioBridges bridges;
    AudioDeviceSettings devices;
    devices.audio_input_device = kRadioIn;
    devices.audio_monitor_device = kSpeakersOut;
    ASSERT_TRUE(start_rx_monitor(bridges, devices, console_).is_ok());
    EXPECT_EQ(out(), line(bridge_texts(BridgeKind::RxMonitor).started));

    const int rate = speakers.rate();
    const auto settle = static_cast<size_t>(rate / 10);
    const auto window = static_cast<size_t>(rate);
    const auto onset = speakers.wait_for_signal(0.25f, settle, window, 15s);
    ASSERT_TRUE(onset.has_value()) << "the tone never reached the speakers";
    const ToneMeasure m = measure_tone(speakers.data() + *onset + settle, window, rate);
    EXPECT_NEAR(m.frequency, 1000.0, 5.0);  // 0.5 %
    EXPECT_NEAR(m.amplitude, 0.5, 0.01);    // no gain on the way
    EXPECT_GT(m.cycles, 900u);

    const BridgeStatus running = rx_monitor_status(bridges);
    EXPECT_TRUE(running.running);
    EXPECT_EQ(running.capture.rate, 44100);
    EXPECT_EQ(running.capture.channels, 2);
    EXPECT_EQ(running.capture.format, SampleFormat::S16);
    EXPECT_EQ(running.playback.format, SampleFormat::S16);
    EXPECT_LE(running.played, running.captured);
    EXPECT_GT(running.captured, static_cast<uint64_t>(rate));  // more than half a second of stereo
    EXPECT_LE(running.captured - running.played - running.skipped, running.ceiling + 1);  // +1: a sample on its way in

    // Paused, the counters settle: every captured sample was played, skipped or is still queued.
    bridges.rx_monitor->pause();
    const BridgeStatus paused = rx_monitor_status(bridges);
    EXPECT_FALSE(paused.running);
    EXPECT_EQ(paused.captured, paused.played + paused.skipped + paused.queued);

    stop_rx_monitor(bridges, console_);
    EXPECT_FALSE(bridges.rx_monitor);
    EXPECT_EQ(out(), line(bridge_texts(BridgeKind::RxMonitor).started) + line(bridge_texts(BridgeKind::RxMonitor).stopped));
    EXPECT_EQ(err(), "");
}

// Playback eleven times slower than capture: the queue used to fill to its
// 48000 samples (six seconds at this playback's pace) and hold the capture
// back. Now it stays under its ceiling, the capture side drops whole frames
// and never waits, and the delay through the queue stays short.
TEST_F(SoundServer, SlowPlaybackKeepsTheQueueShallowAndDropsWholeFrames) {
    ToneSource tone;
    ASSERT_TRUE(tone.open(kRadioOut, 1000.0, 0.5f));
    AudioBridges bridges;
    AudioDeviceSettings devices;
    devices.audio_input_device = kRadioIn;        // 44.1 kHz stereo in
    devices.audio_monitor_device = kSlowOut;      // 8 kHz mono float out
    ASSERT_TRUE(start_rx_monitor(bridges, devices, console_).is_ok());
    BridgeStatus s = rx_monitor_status(bridges);
    ASSERT_EQ(s.playback.format, SampleFormat::F32);
    ASSERT_EQ(s.playback.rate, 8000);
    // The ceiling in time at the playback's pace: within the lag allowed.
    const double per_ms = s.playback.rate * s.playback.channels / 1000.0;
    EXPECT_LE(s.ceiling / per_ms + 1000.0 * s.playback.buffer_frames / s.playback.rate, 150.0);

    // Two seconds of playback, the queue read all along.
    const uint64_t until = s.played + 2 * 8000;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    size_t deepest = 0;
    while (s.played < until && std::chrono::steady_clock::now() < deadline) {
        deepest = std::max(deepest, s.queued);
        std::this_thread::sleep_for(3ms);
        s = rx_monitor_status(bridges);
    }
    ASSERT_GE(s.played, until) << "the slow line stopped playing";
    EXPECT_LE(deepest, s.ceiling);
    EXPECT_GT(s.dropped, 0u);
    EXPECT_EQ(s.dropped % 2, 0u) << "a stereo frame was cut in two";
    EXPECT_LE(s.played + s.skipped + s.queued, s.captured + s.ceiling);

    stop_rx_monitor(bridges, console_);
    EXPECT_FALSE(bridges.rx_monitor);
    EXPECT_EQ(out(), line(bridge_texts(BridgeKind::RxMonitor).started) + line(bridge_texts(BridgeKind::RxMonitor).stopped));
}

TEST_F(SoundServer, StartFailuresGiveTheBridgesOwnTextsAndLeaveTheSlotEmpty) {
    if (const std::string via = through_sound_service(); !via.empty())
        GTEST_SKIP() << via << "streams are float there, so \"Line_In_32bit\" never delivers 32-bit integers";
    struct Case {
        BridgeKind kind;
        std::string capture;
        std::string playback;
        std::string text;
    };
    const Case cases[] = {
        {BridgeKind::RxMonitor, "No such radio", kSpeakersOut, "Périphérique de réception audio RX introuvable"},
        {BridgeKind::RxMonitor, kRadioIn, "No such speakers", "Périphérique d'écoute audio PC introuvable"},
        {BridgeKind::TxAudio, "No such microphone", kRadioOut, "Microphone d'entrée PC introuvable"},
        {BridgeKind::TxAudio, kSpeakersIn, "No such codec", "Carte son Icom d'émission TX introuvable"},
        {BridgeKind::RxMonitor, kLine32In, kSpeakersOut, "Format d'entrée RX non géré"},
        {BridgeKind::TxAudio, kLine32In, kRadioOut, "Format d'entrée micro non géré"},
    };
    for (const auto& c : cases) {
        AudioBridges bridges;
        AudioDeviceSettings devices;
        Status s = Status::ok();
        if (c.kind == BridgeKind::RxMonitor) {
            devices.audio_input_device = c.capture;
            devices.audio_monitor_device = c.playback;
            s = start_rx_monitor(bridges, devices, console_);
        } else {
            devices.audio_mic_device = c.capture;
            devices.audio_output_device = c.playback;
            s = start_tx_bridge(bridges, devices, console_);
        }
        EXPECT_FALSE(s.is_ok()) << c.text;
        EXPECT_EQ(s.error(), c.text);
        EXPECT_FALSE(bridges.rx_monitor);
        EXPECT_FALSE(bridges.tx_bridge);
    }
    EXPECT_EQ(out(), "");  // a failed start writes nothing itself
    EXPECT_EQ(err(), "");
}

// The radio's codec as the microphone, by name or as the system default:
// the transmit bridge refuses to play the radio's audio back into it.
TEST_F(SoundServer, TransmitBridgeRefusesTheRadiosOwnAudioAsItsSource) {
    if (const std::string via = through_sound_service(); !via.empty())
        GTEST_SKIP() << via << "the default input is its own \"PulseAudio\" device, not named after the radio's";
    const std::string refused = "Échec de l'activation du pont d'émission TX : " + std::string(kTxSourceIsRadioText) + "\n";
    const BridgeConditions tx{.connected = true, .radio_alive = true, .transmitting = true, .current_data_mode = true};
    for (const std::string mic : {kRadioIn, "Par défaut", ""}) {
        AudioBridges bridges;
        AudioDeviceSettings devices;
        devices.audio_input_device = kRadioIn;
        devices.audio_mic_device = mic;
        devices.audio_output_device = kRadioOut;
        const Status s = start_tx_bridge(bridges, devices, console_);
        EXPECT_EQ(s.error(), kTxSourceIsRadioText) << "'" << mic << "'";
        EXPECT_FALSE(bridges.tx_bridge);
        clear_console();
        supervise_audio_bridges(bridges, tx, devices, console_);
        EXPECT_FALSE(bridges.tx_bridge);
        EXPECT_EQ(err(), refused);
    }
    // The same radio with the PC's microphone: the bridge runs.
    AudioBridges bridges;
    AudioDeviceSettings devices;
    devices.audio_input_device = kRadioIn;
    devices.audio_mic_device = kSpeakersIn;
    devices.audio_output_device = kRadioOut;
    EXPECT_TRUE(start_tx_bridge(bridges, devices, console_).is_ok());
    EXPECT_TRUE(bridges.tx_bridge);
}

TEST_F(SoundServer, SystemDefaultDevicesByEmptyNameOrParDefaut) {
    for (const std::string name : {"", "Par défaut", "  Par défaut "}) {
        AudioBridges bridges;
        AudioDeviceSettings devices;
        devices.audio_input_device = name;
        devices.audio_monitor_device = name;
        ASSERT_TRUE(start_rx_monitor(bridges, devices, console_).is_ok()) << "'" << name << "'";
        EXPECT_TRUE(rx_monitor_status(bridges).running);
        EXPECT_EQ(rx_monitor_status(bridges).capture.rate, 44100);
    }
}

TEST_F(SoundServer, SupervisionFollowsTheRadioFrameByFrame) {
    AudioBridges bridges;
    AudioDeviceSettings devices;
    devices.audio_input_device = kRadioIn;
    devices.audio_monitor_device = kSpeakersOut;
    devices.audio_mic_device = kSpeakersIn;
    devices.audio_output_device = kRadioOut;
    const BridgeTexts& rx = bridge_texts(BridgeKind::RxMonitor);
    const BridgeTexts& tx = bridge_texts(BridgeKind::TxAudio);

    BridgeConditions c{.connected = true, .radio_alive = true, .rx_audio_monitor = true, .transmitting = false,
                       .current_data_mode = true};
    supervise_audio_bridges(bridges, c, devices, console_);
    EXPECT_TRUE(bridges.rx_monitor);
    EXPECT_FALSE(bridges.tx_bridge);
    EXPECT_EQ(out(), line(rx.started));
    supervise_audio_bridges(bridges, c, devices, console_);  // steady: nothing more
    EXPECT_EQ(out(), line(rx.started));

    clear_console();
    c.transmitting = true;  // keyed in data mode: monitor off, microphone on, same frame
    supervise_audio_bridges(bridges, c, devices, console_);
    EXPECT_FALSE(bridges.rx_monitor);
    EXPECT_TRUE(bridges.tx_bridge);
    EXPECT_EQ(out(), line(rx.stopped) + line(tx.started));

    clear_console();
    c.transmitting = false;  // back to receive: the reverse, receive monitor first
    supervise_audio_bridges(bridges, c, devices, console_);
    EXPECT_TRUE(bridges.rx_monitor);
    EXPECT_FALSE(bridges.tx_bridge);
    EXPECT_EQ(out(), line(rx.started) + line(tx.stopped));

    clear_console();
    c.current_data_mode = false;
    c.transmitting = true;  // keyed outside data mode: nothing runs
    supervise_audio_bridges(bridges, c, devices, console_);
    EXPECT_FALSE(bridges.rx_monitor);
    EXPECT_FALSE(bridges.tx_bridge);
    EXPECT_EQ(out(), line(rx.stopped));
    EXPECT_EQ(err(), "");
}

// A device that cannot be used used to print its failure in every frame
// (15 lines a second for the monitor, 110 to 300 per transmission for the
// microphone). One line per change, one attempt a second.
TEST_F(SoundServer, FailedStartIsReportedOnceAndRetriedOnceASecond) {
    if (const std::string via = through_sound_service(); !via.empty())
        GTEST_SKIP() << via << "streams are float there, so \"Line_In_32bit\" never delivers 32-bit integers";
    using std::chrono::milliseconds;
    AudioBridges bridges;
    AudioDeviceSettings devices;
    devices.audio_input_device = kLine32In;  // 32-bit integers: not accepted
    devices.audio_monitor_device = kSpeakersOut;
    const BridgeConditions rx{.connected = true, .radio_alive = true, .rx_audio_monitor = true};
    const std::string failure = "Échec de l'activation du retour d'écoute RX : Format d'entrée RX non géré\n";
    const auto t0 = std::chrono::steady_clock::now();

    supervise_audio_bridges(bridges, rx, devices, console_, t0);
    EXPECT_FALSE(bridges.rx_monitor);
    EXPECT_EQ(err(), failure);
    ASSERT_TRUE(next_bridge_attempt(bridges).has_value());
    EXPECT_EQ(*next_bridge_attempt(bridges), t0 + kBridgeRetryInterval);
    for (int ms : {16, 500, 1000, 2000, 3000}) supervise_audio_bridges(bridges, rx, devices, console_, t0 + milliseconds(ms));
    EXPECT_FALSE(bridges.rx_monitor);
    EXPECT_EQ(err(), failure) << "the same failure again is not written again";

    devices.audio_input_device = kRadioIn;  // the operator picks a usable device
    supervise_audio_bridges(bridges, rx, devices, console_, t0 + milliseconds(3500));
    EXPECT_FALSE(bridges.rx_monitor) << "tried again before a second had passed";
    supervise_audio_bridges(bridges, rx, devices, console_, t0 + milliseconds(4000));
    ASSERT_TRUE(bridges.rx_monitor);
    EXPECT_EQ(out(), line(bridge_texts(BridgeKind::RxMonitor).started));
    EXPECT_FALSE(next_bridge_attempt(bridges).has_value());

    // Keyed in data mode with the microphone missing: one line for the whole
    // transmission, none at the next one, a new one for another device.
    const std::string tx_failure = "Échec de l'activation du pont d'émission TX : Microphone d'entrée PC introuvable\n";
    const BridgeConditions tx{.connected = true, .radio_alive = true, .transmitting = true, .current_data_mode = true};
    devices.audio_mic_device = "Gone microphone";
    devices.audio_output_device = kRadioOut;
    clear_console();
    auto t = t0 + std::chrono::seconds(5);
    for (int frame = 0; frame < 200; ++frame) supervise_audio_bridges(bridges, tx, devices, console_, t += milliseconds(16));
    EXPECT_FALSE(bridges.tx_bridge);
    EXPECT_EQ(err(), tx_failure);
    supervise_audio_bridges(bridges, rx, devices, console_, t += milliseconds(16));  // back to receive
    EXPECT_TRUE(bridges.rx_monitor);
    supervise_audio_bridges(bridges, tx, devices, console_, t += milliseconds(16));  // keyed again: tried at once
    EXPECT_EQ(err(), tx_failure);
    devices.audio_mic_device = "Another gone microphone";
    supervise_audio_bridges(bridges, tx, devices, console_, t += std::chrono::seconds(1));
    EXPECT_EQ(err(), tx_failure + tx_failure);
}

// The output of a shell command, or nothing when it failed.
std::optional<std::string> run(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return text;
}

// The server's index of a sink or source, from pactl's short listing.
std::optional<std::string> server_index(const char* kind, const std::string& name) {
    const auto listing = run(std::string("pactl list short ") + kind + " 2>/dev/null");
    if (!listing) return std::nullopt;
    std::istringstream lines(*listing);
    std::string row;
    while (std::getline(lines, row)) {
        std::istringstream fields(row);
        std::string index, row_name;
        fields >> index >> row_name;
        if (row_name == name) return index;
    }
    return std::nullopt;
}

// The monitor's speakers unplugged while it plays, then plugged in again:
// the lost stream is reported once and let go, the missing device is looked
// for once a second without a line each time, and the monitor comes back by
// itself (it used to stay dead until the next connection).
TEST_F(SoundServer, DeviceLostWhileRunningIsTakenUpAgainWhenItReturns) {
    const std::string load =
        "pactl load-module module-null-sink sink_name=velmora_unplugged sink_properties=device.description=Unplugged 2>/dev/null";
    const auto loaded = run(load);
    if (!loaded) GTEST_SKIP() << "pactl cannot load a sink on the test server";
    struct Unload {
        std::string module;
        ~Unload() {
            if (!module.empty()) (void)run("pactl unload-module " + module + " 2>/dev/null");
        }
    } unload{loaded->substr(0, loaded->find_first_of("\r\n"))};
    // SDL learns of new devices on its own thread, and not always: start
    // its audio afresh so that the listing holds the new sink for sure.
    system_.reset();
    auto system = AudioSystem::open();
    ASSERT_TRUE(system.is_ok());
    system_.emplace(std::move(system.value()));

    // SDL 2.26 tells open devices apart by the server's index alone, sinks
    // and sources alike: a capture whose source has the new sink's index
    // would be marked lost with it. Take a capture with another index.
    const auto sink = server_index("sinks", "velmora_unplugged");
    ASSERT_TRUE(sink.has_value());
    const char* capture = server_index("sources", "velmora_radio_in") != sink ? kRadioIn : kSpeakersIn;

    AudioBridges bridges;
    AudioDeviceSettings devices;
    devices.audio_input_device = capture;
    devices.audio_monitor_device = "Unplugged";
    const BridgeConditions c{.connected = true, .radio_alive = true, .rx_audio_monitor = true};
    auto t = std::chrono::steady_clock::now();
    supervise_audio_bridges(bridges, c, devices, console_, t);
    ASSERT_TRUE(bridges.rx_monitor);

    // Frames at 100 ms of the supervision's clock, until `done` or 10 s of real time.
    const auto frames_until = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            supervise_audio_bridges(bridges, c, devices, console_, t += 100ms);
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };

    ASSERT_TRUE(run("pactl unload-module " + unload.module + " 2>/dev/null"));
    unload.module.clear();
    const std::string lost = "Erreur flux écoute PC : périphérique audio perdu\n";
    const std::string missing = "Échec de l'activation du retour d'écoute RX : Périphérique d'écoute audio PC introuvable\n";
    ASSERT_TRUE(frames_until([&] { return err() == lost + missing; })) << err();
    EXPECT_FALSE(bridges.rx_monitor);
    // Two seconds more of frames without the device: tried again, quietly.
    for (int i = 0; i < 20; ++i) supervise_audio_bridges(bridges, c, devices, console_, t += 100ms);
    EXPECT_EQ(err(), lost + missing);

    const auto again = run(load);
    ASSERT_TRUE(again);
    unload.module = again->substr(0, again->find_first_of("\r\n"));
    ASSERT_TRUE(frames_until([&] { return bridges.rx_monitor != nullptr; })) << "the returning device was not taken up";
    const BridgeTexts& rx = bridge_texts(BridgeKind::RxMonitor);
    EXPECT_EQ(out(), line(rx.started) + line(rx.stopped) + line(rx.started));
    EXPECT_EQ(err(), lost + missing);
    stop_rx_monitor(bridges, console_);
}

}  // namespace
}  // namespace velmora
