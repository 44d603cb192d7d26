// Loading a keyer message (open, decode, one conversion to the output's
// format), and the full scan that measures an MP3 file. The keyer does the
// loading on its output's worker before it keys the radio, in pieces; the
// frames never wait on it.
//
//  - stream_piece_mp3: one 0.25 s piece of the 60 s MP3 below, decoded and
//    converted to 48 kHz stereo by AudioStream: the longest a stop waits
//    for the worker to notice. Goal: under 16 ms (one frame), far under.
//    Counter: realtime_x (audio seconds converted per second).
//  - load_mp3_60s: a 60 s 44.1 kHz stereo MP3 at 128 kbit/s (CBR) opened,
//    decoded and resampled to 48 kHz stereo (the conversion split between
//    the cores). Goal: under 150 ms, the pause one frame may take. Counter:
//    bitrate_kbps (the file's real rate).
//  - load_mp3_60s_native_rate: the same file decoded at its own rate, no
//    conversion: the decoder's share.
//  - measure_mp3_60s: the same file's exact duration (mpg123_scan).
//  - load_wav_60s: a 60 s 44.1 kHz mono 16-bit WAV to 48 kHz stereo, for
//    comparison: mostly the rate conversion.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../tests/audio/audio_fixtures.hpp"
#include "audio/audio_file.hpp"
#include "bench_dir.hpp"

namespace {

using namespace velmora;
using namespace velmora::testing;

constexpr int kSourceRate = 44100;
constexpr size_t kSeconds = 60;

// libsndfile's MPEG encoder maps compression level 0..1 to 320..32 kbit/s.
std::optional<std::string> write_mp3_128k(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = kSourceRate;
    info.channels = 2;
    info.format = kMp3Format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return std::string(sf_strerror(nullptr));
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    double level = (320.0 - 128.0) / (320.0 - 32.0);
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    const auto signal = uneven_signal(kSourceRate, 2, kSeconds * kSourceRate);
    sf_writef_float(file, signal.data(), static_cast<sf_count_t>(kSeconds * kSourceRate));
    sf_close(file);
    return std::nullopt;
}

void load(benchmark::State& state, const std::filesystem::path& path, int rate = 48000) {
    for (auto _ : state) {
        auto file = open_audio_file(path);
        if (!file) {
            state.SkipWithError(file.error().c_str());
            return;
        }
        auto decoded = decode_audio(file.value(), rate, 2);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(decoded->samples.data());
    }
}

void load_mp3_60s(benchmark::State& state) {
    BenchDir dir;
    const auto path = dir / "beacon.mp3";
    if (const auto error = write_mp3_128k(path)) {
        state.SkipWithError(error->c_str());
        return;
    }
    load(state, path);
    state.counters["bitrate_kbps"] =
        static_cast<double>(std::filesystem::file_size(path)) * 8.0 / 1000.0 / static_cast<double>(kSeconds);
}
BENCHMARK(load_mp3_60s)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without a rate conversion: the decoder's share of the load.
void load_mp3_60s_native_rate(benchmark::State& state) {
    BenchDir dir;
    const auto path = dir / "beacon.mp3";
    if (const auto error = write_mp3_128k(path)) {
        state.SkipWithError(error->c_str());
        return;
    }
    load(state, path, kSourceRate);
}
BENCHMARK(load_mp3_60s_native_rate)->Unit(benchmark::kMillisecond)->UseRealTime();

void measure_mp3_60s(benchmark::State& state) {
    BenchDir dir;
    const auto path = dir / "beacon.mp3";
    if (const auto error = write_mp3_128k(path)) {
        state.SkipWithError(error->c_str());
        return;
    }
    for (auto _ : state) {
        auto file = open_audio_file(path);
        if (!file || !audio_duration(file.value())) {
            state.SkipWithError("no duration");
            return;
        }
    }
}
BENCHMARK(measure_mp3_60s)->Unit(benchmark::kMillisecond)->UseRealTime();

void stream_piece_mp3(benchmark::State& state) {
    BenchDir dir;
    const auto path = dir / "beacon.mp3";
    if (const auto error = write_mp3_128k(path)) {
        state.SkipWithError(error->c_str());
        return;
    }
    constexpr int kRate = 48000;
    constexpr size_t kPiece = kRate / 4;
    std::optional<AudioStream> stream;
    size_t frames = 0;
    for (auto _ : state) {
        if (!stream) {
            state.PauseTiming();
            auto file = open_audio_file(path);
            auto opened = file ? AudioStream::open(std::move(file.value()), kRate, 2) : Result<AudioStream>::fail(file.error());
            if (!opened) {
                state.SkipWithError(opened.error().c_str());
                return;
            }
            stream.emplace(std::move(opened.value()));
            state.ResumeTiming();
        }
        auto piece = stream->read(kPiece);
        if (!piece) {
            state.SkipWithError(piece.error().c_str());
            return;
        }
        if (piece->empty()) stream.reset();  // the message ended: again from its start
        frames += piece->size() / 2;
        benchmark::DoNotOptimize(piece->data());
    }
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(stream_piece_mp3)->Unit(benchmark::kMillisecond)->UseRealTime();

void load_wav_60s(benchmark::State& state) {
    BenchDir dir;
    const auto path = dir / "beacon.wav";
    if (const auto error = write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSourceRate, 1,
                                       sine(kSourceRate, 1, kSeconds * kSourceRate, 1000.0, 0.5f))) {
        state.SkipWithError(error->c_str());
        return;
    }
    load(state, path);
}
BENCHMARK(load_wav_60s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
