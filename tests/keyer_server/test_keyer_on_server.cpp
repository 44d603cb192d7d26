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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_system.hpp"
#include "audio_server/sound_probe.hpp"
#include "gui/keyer/beacon_keyer.hpp"
#include "gui/keyer/keyer_sound.hpp"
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
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<size_t>(seconds * info.samplerate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / info.samplerate));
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
        keyer_step(keyer, context);
        ASSERT_FALSE(keyer.error) << *keyer.error;
        ASSERT_TRUE(keyer.playback);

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
        auto output = sound->open_output("Speakers");
        if (!output.is_ok()) {
            ADD_FAILURE() << output.error();
            return std::nullopt;
        }
        if (auto s = output.value()->open_file(file); !s.is_ok()) {
            ADD_FAILURE() << s.error();
            return std::nullopt;
        }
        if (!output.value()->decode().is_ok()) return std::nullopt;
        const size_t from = speakers.size();
        output.value()->play();
        const auto onset = speakers.wait_for_signal(0.1f, static_cast<size_t>(speakers.rate() / 10),
                                                    static_cast<size_t>(speakers.rate() / 2), 5s, from);
        if (!onset) {
            ADD_FAILURE() << "nothing heard";
            return std::nullopt;
        }
        const ToneMeasure tone = measure_tone(speakers.data() + *onset + speakers.rate() / 10,
                                              static_cast<size_t>(speakers.rate() / 2), speakers.rate());
        output.value()->stop();
        // Let the silence after the stop reach the monitor before the next cycle.
        peak_after(speakers, speakers.size(), static_cast<size_t>(speakers.rate() / 2), 3s);
        return tone.frequency;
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

}  // namespace
}  // namespace velmora
