// Measuring a message file's playing time, on files the test writes with
// libsndfile.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "keyer/keyer_sound.hpp"
#include "support/temp_dir.hpp"
#include "util/utf8_path.hpp"

namespace velmora {
namespace {

// A 440 Hz tone of `frames` frames at `rate`, mono 16-bit, in `format`.
void write_tone(const std::filesystem::path& file, int rate, sf_count_t frames, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* out = sf_open(utf8_of(file).c_str(), SFM_WRITE, &info);
    // ASSERT inside a void helper only returns from write_tone, so the caller goes on and the
    // measurement reports the failure.
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<size_t>(frames));
    // 6.2831853 is 2π, so sample i holds the 440 Hz phase at i / rate seconds; the 0.5 amplitude
    // keeps every sample inside the [-1, 1] float range.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(6.2831853f * 440.0f * i / rate);
    // EXPECT rather than ASSERT, so a short write still reaches sf_close.
    EXPECT_EQ(sf_writef_float(out, samples.data(), frames), frames);
    sf_close(out);
}

TEST(MeasureAudioFile, GivesTheLengthInSeconds) {
    velmora::testing::TempDir dir;
    struct Case {
        const char* name;
        int rate;
        sf_count_t frames;
        int format;
        float seconds;
    };
    // Lengths are frames / rate: 12000 / 8000 = 1.5 s, 3 307 500 / 44100 = 75 s, and 100 / 48000 ≈
    // 0.00208 s for a file shorter than a tenth of a second.
    for (const Case c : {Case{"a.wav", 8000, 12000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.5f},
                         Case{"b.flac", 44100, 44100 * 75, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 75.0f},
                         Case{"c.wav", 48000, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100.0f / 48000}}) {
        write_tone(dir / c.name, c.rate, c.frames, c.format);
        const auto measured = measure_audio_file(dir / c.name);
        ASSERT_TRUE(measured.is_ok()) << c.name << ": " << measured.error();
        // An ok result may still hold no length; only audio files carry one.
        ASSERT_TRUE(measured.value().has_value()) << c.name;
        EXPECT_FLOAT_EQ(*measured.value(), c.seconds) << c.name;
    }
}

TEST(MeasureAudioFile, MissingFileIsAnErrorAndNonAudioHasNoLength) {
    velmora::testing::TempDir dir;
    const auto missing = measure_audio_file(dir / "gone.mp3");
    EXPECT_FALSE(missing.is_ok());
    EXPECT_FALSE(missing.error().empty());

    // Readable text under a sound extension: the call succeeds with an empty length, unlike the
    // missing file above.
    std::ofstream(dir / "notes.mp3") << "not a sound at all\n";
    const auto text = measure_audio_file(dir / "notes.mp3");
    ASSERT_TRUE(text.is_ok()) << text.error();
    EXPECT_FALSE(text.value().has_value());
}

}  // namespace
}  // namespace velmora
