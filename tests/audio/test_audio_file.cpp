// Audio files as the keyer reads them: the exact playing time of each
// format (MP3 without its Xing/Info header too), decoding with the one rate
// and channel conversion, and what a missing, empty or non-audio file gives.
// Every file is written by the test itself, with libsndfile.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "audio/audio_file.hpp"
#include "audio/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace velmora::testing;

// One MPEG-1 Layer III frame: the most an MP3 length may be off by.
constexpr int64_t kMp3FrameSamples = 1152;

int64_t frames_of(std::chrono::nanoseconds d, int rate) {
    return static_cast<int64_t>(std::llround(static_cast<double>(d.count()) * rate / 1e9));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct DurationCase {
    const char* name;
    int format;
    int rate;
    int channels;
    size_t frames;
    bool variable_bitrate;
    bool strip_header;
    int64_t tolerance;  // samples per channel
};
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

// Without its header an MP3 file no longer records the encoder's delay and
// padding: the scan counts every decoded frame, the 1105 samples of delay
// (LAME's 576 and the decoder's 529) and the last frame's padding included.
constexpr int64_t kHeaderlessMp3Tolerance = 2 * kMp3FrameSamples;

class Durations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(Durations, AreTheWrittenLength) {
    const DurationCase& c = GetParam();
    if (c.format == kMp3Format && !sndfile_writes_mp3()) GTEST_SKIP() << kNoMp3Encoder;
    TempDir dir;
    const auto path = dir / c.name;
    const auto signal = c.variable_bitrate ? uneven_signal(c.rate, c.channels, c.frames)
                                           : sine(c.rate, c.channels, c.frames, 1000.0, 0.5f);
    const auto error = write_audio(path, c.format, c.rate, c.channels, signal, c.variable_bitrate);
    ASSERT_FALSE(error) << *error;
    if (c.strip_header) {
        ASSERT_TRUE(strip_xing_frame(path)) << "no Xing/Info frame to cut";
    }

    auto file = open_audio_file(path);
    ASSERT_TRUE(file) << file.error();
    const auto duration = audio_duration(file.value());
    ASSERT_TRUE(duration);
    const int64_t measured = frames_of(*duration, c.rate);
    EXPECT_NEAR(measured, static_cast<int64_t>(c.frames), c.tolerance) << c.name;

    if (c.strip_header) {
        // Trusting the first frame's bitrate (silence: the lowest) would
        // make the file several times longer than it is.
        const double naive = naive_cbr_frames(path);
        EXPECT_GT(std::fabs(naive - static_cast<double>(c.frames)), 10.0 * kMp3FrameSamples)
            << "the fixture does not tell a scan from an estimate (naive " << naive << ")";
    }

    // The decoder agrees with the measure: what plays is what was measured.
    auto decoded = decode_audio(file.value(), c.rate, c.channels);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(static_cast<int64_t>(decoded->frames()), measured);
    EXPECT_EQ(decoded->length(), *duration);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Durations,
    ::testing::Values(DurationCase{"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 110'313, false, false, 0},
                      DurationCase{"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 84'007, false, false, 0},
                      DurationCase{"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, 66'150, false, false, 0},
                      DurationCase{"cbr.mp3", kMp3Format, 44100, 1, 145'555, false, false, kMp3FrameSamples},
                      DurationCase{"vbr.mp3", kMp3Format, 44100, 2, 220'500, true, false, kMp3FrameSamples},
                      DurationCase{"vbr_no_header.mp3", kMp3Format, 48000, 2, 240'017, true, true,
                                   kHeaderlessMp3Tolerance}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST(AudioFileOpen, ReportsTheSystemsTextForWhatCannotBeRead) {
    TempDir dir;
    auto missing = open_audio_file(dir / "absent.mp3");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");

    auto folder = open_audio_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory");

#ifndef _WIN32
    // A named pipe with no writer: refused at once instead of waited on.
    // (Windows keeps its named pipes out of the file system.)
    ASSERT_EQ(mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    auto pipe = open_audio_file(dir / "pipe.mp3");
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error(), "not a regular file");
#endif
    // A device that never ends.
#ifdef _WIN32
    auto endless = open_audio_file("NUL");
#else
    auto endless = open_audio_file("/dev/zero");
#endif
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "not a regular file");
}

// Files that open but hold no audio: never a duration, never a crash, a
// decoder error text for the keyer's message.
TEST(AudioFileOpen, FilesWithoutAudioGiveNoDurationAndADecodeError) {
    TempDir dir;
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"letter.mp3", "Dear operator,\nthis is not a beacon message.\n"},
        {"empty.mp3", ""},
        {"empty.wav", ""},
        {"letter.wav", "RIFF but nothing after"},
        {"noise.flac", noise},
        {"noise", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir / c.name, c.content);
        auto file = open_audio_file(dir / c.name);
        if (!file) continue;  // refusing at open is as good
        auto decoded = decode_audio(file.value(), 48000, 2);
        ASSERT_FALSE(decoded);
        EXPECT_FALSE(decoded.error().empty());
        EXPECT_FALSE(audio_duration(file.value()));
        // The decoder's own verdict, again on a second try: a failed attempt
        // leaves the file as it was.
        auto again = decode_audio(file.value(), 48000, 2);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), decoded.error());
    }
    // And a file that fails does not take another one down with it.
    ASSERT_FALSE(write_audio(dir / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, sine(8000, 1, 800, 400.0, 0.5f)));
    auto bad = open_audio_file(dir / "letter.wav");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(audio_duration(bad.value()));
    auto good = open_audio_file(dir / "good.wav");
    ASSERT_TRUE(good);
    EXPECT_FALSE(decode_audio(bad.value(), 8000, 1));
    EXPECT_TRUE(decode_audio(good.value(), 8000, 1));
}

// A file cut short (a copy interrupted) plays what it holds.
TEST(AudioFileOpen, TruncatedFilesDecodeWhatTheyHold) {
    if (!sndfile_writes_mp3()) GTEST_SKIP() << kNoMp3Encoder;
    TempDir dir;
    for (const auto& [name, format] : {std::pair{"cut.mp3", kMp3Format}, std::pair{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                        std::pair{"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}}) {
        SCOPED_TRACE(name);
        const auto path = dir / name;
        ASSERT_FALSE(write_audio(path, format, 44100, 1, sine(44100, 1, 88'200, 500.0, 0.5f)));
        auto bytes = read_bytes(path);
        bytes.resize(bytes.size() / 2);
        write_bytes(path, bytes);

        auto file = open_audio_file(path);
        ASSERT_TRUE(file) << file.error();
        if (const auto duration = audio_duration(file.value())) {
            EXPECT_LE(*duration, 2s);
        }
        auto decoded = decode_audio(file.value(), 44100, 1);
        if (decoded) {
            EXPECT_LT(decoded->frames(), 88'200u);
        }
    }
}

TEST(AudioFileOpen, ContentDecidesOverTheNameAndTheOpenedFileStays) {
    TempDir dir;
    // A WAV file named .mp3 is read as the WAV it is.
    const auto path = dir / "really_a_wav.mp3";
    ASSERT_FALSE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, sine(8000, 1, 4000, 400.0, 0.5f)));
    auto file = open_audio_file(path);
    ASSERT_TRUE(file) << file.error();
    // Removing the name after opening does not take the data away.
    std::filesystem::remove(path);
    EXPECT_EQ(audio_duration(file.value()), 500ms);
    auto decoded = decode_audio(file.value(), 8000, 1);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->frames(), 4000u);
}

TEST(AudioFileOpen, BackslashPathsFromWindowsFindTheFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "samples");
    ASSERT_FALSE(write_audio(dir / "samples" / "beacon.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                             sine(8000, 1, 8000, 400.0, 0.5f)));
    auto file = open_audio_file(dir.path().string() + "/samples\\beacon.wav");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path(), dir / "samples" / "beacon.wav");
    EXPECT_EQ(audio_duration(file.value()), 1s);

#ifndef _WIN32
    // A name that really holds a backslash is taken as it is (on Linux: on
    // Windows it is a separator).
    ASSERT_FALSE(write_audio(dir / "samples\\beacon.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                             sine(8000, 1, 4000, 400.0, 0.5f)));
    auto literal = open_audio_file(dir.path().string() + "/samples\\beacon.wav");
    ASSERT_TRUE(literal) << literal.error();
    EXPECT_EQ(audio_duration(literal.value()), 500ms);
#endif

    auto missing = open_audio_file(dir.path().string() + "/samples\\absent.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(AudioDecode, SameFormatPassesSamplesUnchanged) {
    TempDir dir;
    const auto path = dir / "float.wav";
    const auto signal = sine(48000, 2, 4800, 750.0, 0.8f);
    ASSERT_FALSE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, signal));
    auto file = open_audio_file(path);
    ASSERT_TRUE(file);
    auto decoded = decode_audio(file.value(), 48000, 2);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->rate, 48000);
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_EQ(decoded->samples, signal);
}

// The conversion a keyer file meets most: a 44.1 kHz mono recording played
// on a 48 kHz stereo device.
TEST(AudioDecode, RateConversionKeepsTheLengthAndTheTone) {
    TempDir dir;
    const auto path = dir / "mono44.wav";
    ASSERT_FALSE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, sine(44100, 1, 44100, 1000.0, 0.5f)));
    auto file = open_audio_file(path);
    ASSERT_TRUE(file);
    auto decoded = decode_audio(file.value(), 48000, 2);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->rate, 48000);
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_NEAR(static_cast<double>(decoded->frames()), 48000.0, 2.0);
    EXPECT_NEAR(tone_frequency(decoded->samples, 2, 0, 48000), 1000.0, 0.5);
    bool duplicated = true;
    float peak = 0;
    for (size_t f = 0; f < decoded->frames(); ++f) {
        duplicated = duplicated && decoded->samples[2 * f] == decoded->samples[2 * f + 1];
        peak = std::max(peak, std::fabs(decoded->samples[2 * f]));
    }
    EXPECT_TRUE(duplicated);
    EXPECT_NEAR(peak, 0.5f, 0.02f);  // volume 1.0: the level is kept

    // Down as well: 48 kHz to 8 kHz, the tone still at 1 kHz.
    auto low = convert_audio(std::move(decoded.value()), 8000, 1);
    ASSERT_TRUE(low) << low.error();
    EXPECT_NEAR(static_cast<double>(low->frames()), 8000.0, 2.0);
    EXPECT_NEAR(tone_frequency(low->samples, 1, 0, 8000), 1000.0, 0.5);
}

// Long enough for the conversion to be split between threads (on a machine
// with more than one core): the joins must not show. Every output sample is compared with the ideal tone at the
// new rate, away from the first and last tenth of a second where the
// converter's filter starts and ends on silence.
TEST(AudioDecode, ConvertedToneMatchesTheIdealToneThroughout) {
    constexpr double kTone = 1000.0;
    constexpr float kAmplitude = 0.5f;
    for (const auto& [from, to] : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{22050, 48000},
                                   std::pair{48000, 8000}, std::pair{44100, 47999}}) {
        SCOPED_TRACE(std::to_string(from) + " Hz to " + std::to_string(to) + " Hz");
        const size_t frames = 20 * static_cast<size_t>(from) + 123;
        auto converted = convert_audio(DecodedAudio{sine(from, 1, frames, kTone, kAmplitude), from, 1}, to, 1);
        ASSERT_TRUE(converted) << converted.error();
        const double expected_frames = static_cast<double>(frames) * to / from;
        EXPECT_NEAR(static_cast<double>(converted->frames()), expected_frames, 2.0);
        double worst = 0;
        size_t worst_at = 0;
        const auto edge = static_cast<size_t>(to / 10);
        for (size_t j = edge; j + edge < converted->frames(); ++j) {
            const double ideal = kAmplitude * std::sin(2.0 * std::numbers::pi * kTone * static_cast<double>(j) / to);
            const double error = std::fabs(converted->samples[j] - ideal);
            if (error > worst) {
                worst = error;
                worst_at = j;
            }
        }
        EXPECT_LT(worst, 1e-5) << "at output sample " << worst_at;
    }
}

TEST(AudioDecode, ChannelsAreMixedDuplicatedOrKept) {
    const DecodedAudio stereo{{0.5f, 0.25f, -0.5f, -0.25f}, 8000, 2};
    struct Case {
        int channels;
        std::vector<float> expected;
    };
    for (const auto& c : {Case{1, {0.375f, -0.375f}},
                          Case{2, {0.5f, 0.25f, -0.5f, -0.25f}},
                          Case{4, {0.5f, 0.25f, 0.0f, 0.0f, -0.5f, -0.25f, 0.0f, 0.0f}}}) {
        auto converted = convert_audio(stereo, 8000, c.channels);
        ASSERT_TRUE(converted) << converted.error();
        EXPECT_EQ(converted->samples, c.expected) << c.channels << " channels";
    }
    auto mono_up = convert_audio(DecodedAudio{{0.1f, 0.2f}, 8000, 1}, 8000, 3);
    ASSERT_TRUE(mono_up);
    EXPECT_EQ(mono_up->samples, (std::vector<float>{0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f}));
}

TEST(AudioDecode, RefusesFormatsThatCannotBePlayed) {
    const DecodedAudio tone{sine(8000, 1, 800, 400.0, 0.5f), 8000, 1};
    for (const auto& [rate, channels] : {std::pair{0, 2}, std::pair{48000, 0}, std::pair{-1, 1}})
        EXPECT_FALSE(convert_audio(tone, rate, channels)) << rate << " Hz " << channels << " ch";
    EXPECT_FALSE(convert_audio(DecodedAudio{{0.1f}, 0, 1}, 8000, 1));
    // More than the converter's 256:1.
    EXPECT_FALSE(convert_audio(tone, 8000 * 300, 1));
    // A partial last frame is dropped, not read past.
    auto odd = convert_audio(DecodedAudio{{0.1f, 0.2f, 0.3f}, 8000, 2}, 8000, 2);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->samples, (std::vector<float>{0.1f, 0.2f}));
}

TEST(AudioDecode, LengthIsFramesOverRate) {
    EXPECT_EQ((DecodedAudio{std::vector<float>(96000), 48000, 2}.length()), 1s);
    EXPECT_EQ((DecodedAudio{std::vector<float>(3), 3, 1}.length()), 1s);
    EXPECT_EQ((DecodedAudio{std::vector<float>(1), 3, 1}.length()), 333'333'333ns);
    EXPECT_EQ((DecodedAudio{std::vector<float>(10), 0, 0}.length()), 0ns);
}


// ---------------------------------------------------------------- streamed in pieces
// The pieces of a streamed message, joined.
struct Streamed {
    std::vector<float> samples;
    size_t pieces = 0;
    size_t largest = 0;  // frames
};
Result<Streamed> stream_all(const std::filesystem::path& path, int rate, int channels, size_t piece_frames) {
    auto file = open_audio_file(path);
    if (!file) return Result<Streamed>::fail(file.error());
    auto stream = AudioStream::open(std::move(file.value()), rate, channels);
    if (!stream) return Result<Streamed>::fail(stream.error());
    Streamed out;
    for (;;) {
        auto piece = stream->read(piece_frames);
        if (!piece) return Result<Streamed>::fail(piece.error());
        if (piece->empty()) break;
        if (piece->size() % static_cast<size_t>(channels) != 0) return Result<Streamed>::fail("partial frame");
        ++out.pieces;
        out.largest = std::max(out.largest, piece->size() / static_cast<size_t>(channels));
        out.samples.insert(out.samples.end(), piece->begin(), piece->end());
    }
    // Read again after the end: still the end.
    auto after = stream->read(piece_frames);
    if (!after || !after->empty()) return Result<Streamed>::fail("read past the end");
    return out;
}

// A message streamed in pieces is the message decoded whole: same length,
// same tone with no seam at the joins, whatever the conversion (none, rate,
// channels both ways), and no piece much larger than asked.
TEST(AudioStreamPieces, JoinToTheWholeMessage) {
    if (!sndfile_writes_mp3()) GTEST_SKIP() << kNoMp3Encoder;
    TempDir dir;
    struct Case {
        const char* name;
        int format;
        int rate, channels;  // the file's
        int to_rate, to_channels;  // the output's
    };
    for (const Case c : {Case{"same.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 48000, 2},
                         Case{"up.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 48000, 2},
                         Case{"down.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 8000, 1},
                         Case{"odd.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 47999, 1},
                         Case{"tone.mp3", kMp3Format, 44100, 2, 48000, 2}}) {
        SCOPED_TRACE(c.name);
        const size_t frames = 3 * static_cast<size_t>(c.rate) + 77;
        ASSERT_FALSE(write_audio(dir / c.name, c.format, c.rate, c.channels, sine(c.rate, c.channels, frames, 1000.0, 0.5f)));
        auto file = open_audio_file(dir / c.name);
        ASSERT_TRUE(file);
        auto whole = decode_audio(file.value(), c.to_rate, c.to_channels);
        ASSERT_TRUE(whole) << whole.error();
        constexpr size_t kPiece = 4000;
        auto streamed = stream_all(dir / c.name, c.to_rate, c.to_channels, kPiece);
        ASSERT_TRUE(streamed) << streamed.error();
        EXPECT_GT(streamed->pieces, 3u);
        EXPECT_LE(streamed->largest, 2 * kPiece);
        const size_t got = streamed->samples.size() / static_cast<size_t>(c.to_channels);
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(whole->frames()), 2.0);
        EXPECT_NEAR(tone_frequency(streamed->samples, c.to_channels, 0, c.to_rate), 1000.0, 0.5);
        // Sample by sample against the whole decode, away from the ends.
        double worst = 0;
        const size_t n = std::min(got, whole->frames()) * static_cast<size_t>(c.to_channels);
        for (size_t i = static_cast<size_t>(c.to_rate / 10); i + static_cast<size_t>(c.to_rate / 10) < n; ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(streamed->samples[i] - whole->samples[i])));
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(AudioStreamPieces, FilesWithoutAudioFailAsTheWholeDecodeDoes) {
    TempDir dir;
    write_text(dir / "notes.wav", "not audio at all");
    write_text(dir / "notes.mp3", std::string(4000, 'x'));
    for (const char* name : {"notes.wav", "notes.mp3"}) {
        auto streamed = stream_all(dir / name, 48000, 2, 4000);
        EXPECT_FALSE(streamed) << name;
    }
    auto file = open_audio_file(dir / "notes.wav");
    ASSERT_TRUE(file);
    EXPECT_FALSE(AudioStream::open(std::move(file.value()), 0, 2));
}

}  // namespace
}  // namespace velmora
