// The keyer's message player on the private sound server of
// scripts/session.sh: a decoded file played on a chosen or the default
// output, heard on the sink's monitor; stop and drop silence it at once.
// Without the server every test here reports skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "audio/audio_file.hpp"
#include "audio/audio_fixtures.hpp"
#include "audio/audio_playback.hpp"
#include "audio_server/sound_probe.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace velmora::testing;

class MessagePlayback : public ::testing::Test {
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

// Waits until the recorder holds `count` samples; false at the limit.
bool wait_for_samples(const Recorder& recorder, size_t count, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (recorder.size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Samples in 10 ms windows whose peak reaches `threshold`, from `from` to `to`.
size_t loud_samples(const Recorder& recorder, size_t from, size_t to, float threshold) {
    const auto window = static_cast<size_t>(recorder.rate() / 100);
    size_t loud = 0;
    for (size_t start = from; start + window <= to; start += window) {
        float peak = 0;
        for (size_t i = start; i < start + window; ++i) peak = std::max(peak, std::fabs(recorder.data()[i]));
        if (peak >= threshold) loud += window;
    }
    return loud;
}

TEST_F(MessagePlayback, ADecodedFilePlaysUnchangedOnTheChosenOrDefaultOutput) {
    struct Case {
        std::optional<std::string> device;
        const char* monitor;
    };
    // The session's default output is the radio's codec.
    for (const auto& c : {Case{std::string(kSpeakersOut), kSpeakersIn}, Case{std::nullopt, kRadioIn}}) {
        SCOPED_TRACE(c.device.value_or("system default"));
        TempDir dir;
        const auto path = dir / "beacon.wav";
        ASSERT_FALSE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, sine(44100, 1, 3 * 44100, 1000.0, 0.5f)));
        Recorder monitor;
        ASSERT_TRUE(monitor.open(c.monitor, 20.0));

        auto output = AudioOutput::open(c.device);
        ASSERT_TRUE(output) << output.error();
        auto file = open_audio_file(path);
        ASSERT_TRUE(file) << file.error();
        auto message = decode_audio(file.value(), output->rate(), output->channels());
        ASSERT_TRUE(message) << message.error();
        output->play(std::move(message.value()));
        EXPECT_TRUE(output->playing());

        const int rate = monitor.rate();
        const auto settle = static_cast<size_t>(rate / 10);
        const auto window = static_cast<size_t>(rate);
        const auto onset = monitor.wait_for_signal(0.25f, settle, window, 15s);
        ASSERT_TRUE(onset) << "the message never reached the sink";
        const ToneMeasure m = measure_tone(monitor.data() + *onset + settle, window, rate);
        EXPECT_NEAR(m.frequency, 1000.0, 5.0);
        EXPECT_NEAR(m.amplitude, 0.5, 0.02);  // volume 1.0
    }
}

TEST_F(MessagePlayback, StopAndDropSilenceTheMessageAtOnce) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "stopped");
        Recorder monitor;
        ASSERT_TRUE(monitor.open(kSpeakersIn, 20.0));
        std::optional<AudioOutput> output;
        {
            auto opened = AudioOutput::open(std::string(kSpeakersOut));
            ASSERT_TRUE(opened) << opened.error();
            output.emplace(std::move(opened.value()));
        }
        const int out_rate = output->rate();
        output->play(DecodedAudio{sine(out_rate, output->channels(), 8 * static_cast<size_t>(out_rate), 1000.0, 0.5f),
                                  out_rate, output->channels()});

        const int rate = monitor.rate();
        const auto heard_before = static_cast<size_t>(rate * 3 / 10);
        const auto onset = monitor.wait_for_signal(0.25f, 0, heard_before, 15s);
        ASSERT_TRUE(onset) << "the message never reached the sink";
        if (drop) {
            output.reset();
        } else {
            output->stop();
            EXPECT_FALSE(output->playing());
        }
        const size_t at_stop = monitor.size();
        ASSERT_TRUE(wait_for_samples(monitor, at_stop + static_cast<size_t>(rate) * 3 / 2, 10s));
        // What was already on its way through the server may still come out;
        // the remaining seven seconds and more of the message must not.
        const double after = static_cast<double>(loud_samples(monitor, at_stop, monitor.size(), 0.25f)) / rate;
        EXPECT_LT(after, 0.5) << "seconds of message heard after the stop";
        EXPECT_EQ(loud_samples(monitor, monitor.size() - static_cast<size_t>(rate / 2), monitor.size(), 0.01f), 0u);
    }
}

TEST_F(MessagePlayback, QueuedMessagesPlayInTurnThenTheOutputIsIdle) {
    // Under Wine the capture of the speakers' monitor hears 0.07 to 0.9 s of
    // the second played (its level mostly under half the tone's), and not
    // the same from one run to the next; the keyer's own playback tests pass
    // there. Until that is understood this one runs on the server directly.
    if (const std::string via = through_sound_service(); !via.empty())
        GTEST_SKIP() << via << "its capture of a sink's monitor loses most of a played second";
    Recorder monitor;
    ASSERT_TRUE(monitor.open(kSpeakersIn, 20.0));
    auto output = AudioOutput::open(std::string(kSpeakersOut));
    ASSERT_TRUE(output) << output.error();
    // Sources at another format than the stream's are converted by play().
    const int rate = 22050;
    output->play(DecodedAudio{sine(rate, 1, static_cast<size_t>(rate) / 2, 500.0, 0.5f), rate, 1});
    output->play(DecodedAudio{sine(rate, 1, static_cast<size_t>(rate) / 2, 1000.0, 0.5f), rate, 1});
    output->play(DecodedAudio{});  // nothing to play: ignored
    EXPECT_TRUE(output->playing());

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (output->playing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(output->playing()) << "the messages never ended";

    const int heard_rate = monitor.rate();
    const auto onset = monitor.wait_for_signal(0.25f, 0, static_cast<size_t>(heard_rate), 10s);
    ASSERT_TRUE(onset) << "the messages never reached the sink";
    const auto tenth = static_cast<size_t>(heard_rate / 10);
    EXPECT_NEAR(measure_tone(monitor.data() + *onset + tenth, 2 * tenth, heard_rate).frequency, 500.0, 5.0);
    EXPECT_NEAR(measure_tone(monitor.data() + *onset + 6 * tenth, 2 * tenth, heard_rate).frequency, 1000.0, 5.0);
    const double heard = static_cast<double>(loud_samples(monitor, *onset, *onset + 10 * tenth, 0.25f)) / heard_rate;
    EXPECT_NEAR(heard, 1.0, 0.05);
}

TEST_F(MessagePlayback, TheStreamTakesTheDevicesRateAndChannels) {
    auto slow = AudioOutput::open(std::string(kSlowOut));  // 8 kHz mono
    ASSERT_TRUE(slow) << slow.error();
    EXPECT_EQ(slow->rate(), 8000);
    EXPECT_EQ(slow->channels(), 1);
    auto speakers = AudioOutput::open(std::string(kSpeakersOut));
    ASSERT_TRUE(speakers) << speakers.error();
    EXPECT_GT(speakers->rate(), 0);
    EXPECT_EQ(speakers->channels(), 2);
    EXPECT_FALSE(speakers->playing());
}

TEST_F(MessagePlayback, AnUnknownDeviceIsAnErrorText) {
    auto output = AudioOutput::open(std::string("Unplugged headset"));
    ASSERT_FALSE(output);
    EXPECT_FALSE(output.error().empty());
}

}  // namespace
}  // namespace velmora
