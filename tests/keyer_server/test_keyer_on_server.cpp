// The keyer's loop with its real sound on the private sound server of
// scripts/session.sh: the message plays on the device the routing picks
// (the radio's codec automatically, a device chosen by name otherwise), and
// the end of the Transmit phase silences it. Without the server every test
// here reports skipped.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_system.hpp"
#include "audio_server/sound_probe.hpp"
#include "keyer/beacon_keyer.hpp"
#include "keyer/keyer_sound.hpp"
#include "support/sound_file.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace velmora::testing;

struct QuietRadio : KeyerRadio {
    bool is_transmitting = false;
    bool connected() const override { return false; }
    bool transmitting() const override { return is_transmitting; }
    void set_transmitting(bool on, KeyerClock::time_point) override { is_transmitting = on; }
    void set_data_mode(bool, KeyerClock::time_point) override {}
    void send_ptt(bool) override {}
    void send_data_mode(bool) override {}
};

void write_tone(const std::filesystem::path& file, double hz, double seconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = velmora::testing::open_sound_file(file, SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<size_t>(seconds * info.samplerate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / info.samplerate));
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
}

// The peak of the samples recorded from `from` on, once `count` exist.
std::optional<float> peak_after(const Recorder& recorder, size_t from, size_t count, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (recorder.size() < from + count) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    float peak = 0;
    for (size_t i = from; i < from + count; ++i) peak = std::max(peak, std::fabs(recorder.data()[i]));
    return peak;
}

// Runs the keyer's frames until the message is ready and the radio keyed.
bool step_until_keyed(BeaconKeyer& keyer, KeyerContext& context) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    keyer_step(keyer, context);
    while (keyer.running && keyer.phase.phase == KeyerPhase::Prepare) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
        keyer_step(keyer, context);
    }
    return keyer.phase.phase == KeyerPhase::Transmit;
}

// An output's message, prepared to its end (ready or failed).
KeyerMessageState wait_prepared(const KeyerOutput& output) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    KeyerMessageState state = output.state();
    while (state.stage == KeyerMessageState::Stage::Preparing && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        state = output.state();
    }
    return state;
}

// Where a tone is heard after `from`: its onset and frequency.
struct Heard {
    size_t onset = 0;
    double frequency = 0;
};
std::optional<Heard> listen(const Recorder& recorder, size_t from) {
    const auto onset = recorder.wait_for_signal(0.1f, static_cast<size_t>(recorder.rate() / 10),
                                                static_cast<size_t>(recorder.rate() / 2), 5s, from);
    if (!onset) return std::nullopt;
    const ToneMeasure tone = measure_tone(recorder.data() + *onset + recorder.rate() / 10,
                                          static_cast<size_t>(recorder.rate() / 2), recorder.rate());
    return Heard{*onset, tone.frequency};
}

class KeyerOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = session_missing();
        if (!missing.empty()) GTEST_SKIP() << "no test sound server (" << missing << "): source scripts/session.sh; start_test_session";
        auto system = AudioSystem::open();
        ASSERT_TRUE(system.is_ok()) << system.error();
        system_.emplace(std::move(system.value()));
    }
    std::optional<AudioSystem> system_;
};

TEST_F(KeyerOnServer, MessagePlaysWhereTheRoutingPointsAndStopsWithThePhase) {
    TempDir dir;
    write_tone(dir / "beacon.wav", 880, 4);
    struct Case {
        const char* chosen;
        const char* heard_on;
        const char* silent_on;
    };
    for (const Case c : {Case{"Sélection automatique", kRadioIn, kSpeakersIn}, Case{"Speakers", kSpeakersIn, kRadioIn}}) {
        SCOPED_TRACE(c.chosen);
        const std::unique_ptr<KeyerAudio> sound = make_keyer_sound([] { return list_sound_devices(); });
        QuietRadio radio;
        KeyerClock::time_point now = KeyerClock::now();
        KeyerContext context{radio, *sound, [&now] { return now; }, [](std::string_view key) { return std::string(key); },
                             {}, dir.path()};
        BeaconKeyer keyer;
        keyer.chosen_device = c.chosen;
        keyer.slots[0].audio_path = "beacon.wav";
        keyer.slots[0].tx_duration = 3;

        Recorder heard;
        Recorder other;
        ASSERT_TRUE(heard.open(c.heard_on, 8));
        ASSERT_TRUE(other.open(c.silent_on, 8));
        start_beacon(keyer);
        ASSERT_TRUE(step_until_keyed(keyer, context));
        ASSERT_FALSE(keyer.error) << *keyer.error;
        ASSERT_TRUE(keyer.playback);
        EXPECT_EQ(keyer.routing_status.rfind(c.chosen == std::string("Speakers") ? "Manuel : " : "Auto (Icom) : ", 0), 0u)
            << keyer.routing_status;

        const auto onset = heard.wait_for_signal(0.1f, static_cast<size_t>(heard.rate() / 10),
                                                 static_cast<size_t>(heard.rate() / 2), 5s);
        ASSERT_TRUE(onset) << "the message never reached " << c.heard_on;
        const ToneMeasure tone = measure_tone(heard.data() + *onset + heard.rate() / 10, static_cast<size_t>(heard.rate() / 2),
                                              heard.rate());
        EXPECT_NEAR(tone.frequency, 880, 5);
        EXPECT_NEAR(tone.amplitude, 0.5, 0.05) << "played at volume 1.0";
        const auto elsewhere = peak_after(other, other.size(), static_cast<size_t>(other.rate() / 5), 3s);
        ASSERT_TRUE(elsewhere);
        EXPECT_LT(*elsewhere, 0.01f) << "nothing on " << c.silent_on;

        // The end of the transmission drops the message, well before its end.
        now += 3s;
        keyer_step(keyer, context);
        ASSERT_EQ(keyer.phase.phase, KeyerPhase::Receive);
        EXPECT_FALSE(keyer.playback);
        const size_t dropped_at = heard.size();
        const auto after = peak_after(heard, dropped_at + static_cast<size_t>(heard.rate() / 4),
                                      static_cast<size_t>(heard.rate() / 2), 3s);
        ASSERT_TRUE(after);
        EXPECT_LT(*after, 0.01f) << "the message goes on after the phase ended";
        stop_beacon(keyer, context);
    }
}

// Later cycles reuse the decoded message, but never once the file changed:
// a replaced message plays in the next cycle, a damaged one fails to decode.
TEST_F(KeyerOnServer, ALaterCycleHearsTheFileAsItIsNow) {
    TempDir dir;
    const std::filesystem::path file = dir / "beacon.wav";
    const std::unique_ptr<KeyerAudio> sound = make_keyer_sound([] { return list_sound_devices(); });
    Recorder speakers;
    ASSERT_TRUE(speakers.open(kSpeakersIn, 20));
    auto play_cycle = [&]() -> std::optional<double> {
        KeyerOpening opening = sound->open_output("Speakers");
        if (!opening.output) {
            ADD_FAILURE() << opening.error;
            return std::nullopt;
        }
        KeyerOutput& output = *opening.output;
        output.prepare(file);
        const KeyerMessageState state = wait_prepared(output);
        if (state.stage != KeyerMessageState::Stage::Ready) return std::nullopt;
        const size_t from = speakers.size();
        output.play();
        const auto heard = listen(speakers, from);
        if (!heard) {
            ADD_FAILURE() << "nothing heard";
            return std::nullopt;
        }
        output.stop();
        // Let the silence after the stop reach the monitor before the next cycle.
        peak_after(speakers, speakers.size(), static_cast<size_t>(speakers.rate() / 2), 3s);
        return heard->frequency;
    };

    write_tone(file, 880, 2);
    auto first = play_cycle();
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first, 880, 5);
    auto again = play_cycle();
    ASSERT_TRUE(again);
    EXPECT_NEAR(*again, 880, 5);

    write_tone(file, 440, 3);
    auto replaced = play_cycle();
    ASSERT_TRUE(replaced);
    EXPECT_NEAR(*replaced, 440, 5) << "the old message was played again";

    {
        std::ofstream damaged(file, std::ios::binary | std::ios::trunc);
        damaged << "not a sound file at all, only text";
    }
    EXPECT_FALSE(play_cycle()) << "a damaged file must fail to decode, not replay the old message";
}

// A message too long to keep is streamed: it plays on well past what was
// converted before the keying, and nothing of it stays once it is over. A
// short one is kept whole for the next cycles, one message at a time.
TEST_F(KeyerOnServer, LongMessagesStreamAndOnlyOneShortMessageIsKept) {
    TempDir dir;
    KeyerSoundLimits limits;
    limits.kept_message_bytes = size_t{1} << 20;  // 1 MB: under 3 s of 48 kHz stereo
    limits.lead_seconds = 0.5;
    limits.ahead_seconds = 1.0;
    const std::unique_ptr<KeyerSound> sound = make_keyer_sound([] { return list_sound_devices(); }, limits);
    Recorder speakers;
    ASSERT_TRUE(speakers.open(kSpeakersIn, 30));

    write_tone(dir / "long.wav", 660, 8);
    {
        KeyerOpening opening = sound->open_output("Speakers");
        ASSERT_TRUE(opening.output) << opening.error;
        opening.output->prepare(dir / "long.wav");
        ASSERT_EQ(wait_prepared(*opening.output).stage, KeyerMessageState::Stage::Ready);
        const size_t from = speakers.size();
        opening.output->play();
        const auto heard = listen(speakers, from);
        ASSERT_TRUE(heard) << "the streamed message never started";
        EXPECT_NEAR(heard->frequency, 660, 5);
        // Five seconds in: far beyond the lead and the look-ahead.
        const size_t later = heard->onset + 5 * static_cast<size_t>(speakers.rate());
        const auto level = peak_after(speakers, later, static_cast<size_t>(speakers.rate() / 5), 10s);
        ASSERT_TRUE(level);
        EXPECT_GT(*level, 0.3f) << "the stream ran dry";
        const ToneMeasure tone = measure_tone(speakers.data() + later, static_cast<size_t>(speakers.rate() / 5), speakers.rate());
        EXPECT_NEAR(tone.frequency, 660, 10);
    }
    EXPECT_EQ(sound->kept_bytes(), 0u) << "a message above the limit is never kept";

    // The worker keeps a message once it has converted it to its end; the
    // next one replaces it: a message twice as long, kept alone, is twice
    // the bytes (both together would be three times).
    std::vector<size_t> kept;
    for (const auto& [name, seconds] : {std::pair{"short_a.wav", 1}, std::pair{"short_b.wav", 2}}) {
        SCOPED_TRACE(name);
        write_tone(dir / name, 880, seconds);
        KeyerOpening opening = sound->open_output("Speakers");
        ASSERT_TRUE(opening.output) << opening.error;
        opening.output->prepare(dir / name);
        ASSERT_EQ(wait_prepared(*opening.output).stage, KeyerMessageState::Stage::Ready);
        const size_t before = kept.empty() ? 0 : kept.back();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (sound->kept_bytes() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        kept.push_back(sound->kept_bytes());
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_GT(kept[0], 0u);
    EXPECT_LE(kept[1], limits.kept_message_bytes);
    EXPECT_NEAR(static_cast<double>(kept[1]) / static_cast<double>(kept[0]), 2.0, 0.05);
}

}  // namespace
}  // namespace velmora
