// Audio files made at run time for the decoding tests and benchmarks: a
// signal written with libsndfile in any format it writes (MP3 included,
// through its LAME encoder), and the surgery that takes the Xing/Info header
// frame off an MP3 file.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Relative: the benchmarks include this file without the tests root.
#include "../support/sound_file.hpp"
#include "../support/temp_dir.hpp"

namespace velmora::testing {

// A sine of `amplitude` at `frequency` Hz, the same on every channel.
inline std::vector<float> sine(int rate, int channels, size_t frames, double frequency, float amplitude) {
    std::vector<float> x(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        const auto v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(f) / rate));
        for (int c = 0; c < channels; ++c) x[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    return x;
}

// Silence, then a tone under loud noise, then silence again: a VBR encoder
// spends very different bitrates on the parts, so the file's length cannot
// be guessed from one frame's bitrate.
inline std::vector<float> uneven_signal(int rate, int channels, size_t frames) {
    std::vector<float> x = sine(rate, channels, frames, 440.0, 0.3f);
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> amp(-0.5f, 0.5f);
    for (size_t f = 0; f < frames; ++f) {
        const bool loud = f >= frames / 3 && f < frames * 2 / 3;
        for (int c = 0; c < channels; ++c) {
            float& s = x[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            s = loud ? s + amp(noise) : 0.0f;
        }
    }
    return x;
}

// Writes interleaved float samples; libsndfile's error text on failure.
// `variable_bitrate` applies to compressed formats (MP3, Vorbis).
inline std::optional<std::string> write_audio(const std::filesystem::path& path, int format, int rate, int channels,
                                              const std::vector<float>& samples, bool variable_bitrate = false) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return "libsndfile cannot write this format";
    SNDFILE* file = open_sound_file(path, SFM_WRITE, &info);
    if (!file) return std::string(sf_strerror(nullptr));
    if (variable_bitrate) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    std::optional<std::string> error;
    if (written != frames) error = std::string(sf_strerror(file));
    sf_close(file);
    return error;
}

inline constexpr int kMp3Format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// Whether this libsndfile writes MP3: a build without LAME accepts the
// format and then refuses to open the file ("unimplemented format"), as the
// Windows build does. The MP3 cases skip without it.
inline bool sndfile_writes_mp3() {
    static const bool writes = [] {
        const TempDir dir;
        return !write_audio(dir / "probe.mp3", kMp3Format, 44100, 1, std::vector<float>(4410, 0.0f));
    }();
    return writes;
}
inline constexpr const char* kNoMp3Encoder = "this libsndfile cannot write MP3 (built without LAME)";

inline std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One Layer III frame header, read from the raw bytes.
struct Mp3Frame {
    size_t offset = 0;
    size_t length = 0;        // bytes, header included
    int bitrate_kbps = 0;
    int sample_rate = 0;
};

inline std::optional<Mp3Frame> mp3_frame_at(const std::vector<unsigned char>& b, size_t at) {
    if (at + 4 > b.size() || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (b[at + 1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (b[at + 1] >> 1) & 3;    // 1 Layer III
    if (version == 1 || layer != 1) return std::nullopt;
    static constexpr int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kRates[] = {44100, 48000, 32000};
    const int bitrate_index = b[at + 2] >> 4;
    const int rate_index = (b[at + 2] >> 2) & 3;
    if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
    Mp3Frame f;
    f.offset = at;
    f.bitrate_kbps = version == 3 ? kMpeg1[bitrate_index] : kMpeg2[bitrate_index];
    f.sample_rate = kRates[rate_index] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    const int per_frame = version == 3 ? 144000 : 72000;
    f.length = static_cast<size_t>(per_frame * f.bitrate_kbps / f.sample_rate + ((b[at + 2] >> 1) & 1));
    return f;
}

// The first frame, after an ID3v2 tag if there is one.
inline std::optional<Mp3Frame> first_mp3_frame(const std::vector<unsigned char>& b) {
    size_t at = 0;
    if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        at = 10 + ((size_t{b[6]} << 21) | (size_t{b[7]} << 14) | (size_t{b[8]} << 7) | size_t{b[9]});
    return mp3_frame_at(b, at);
}

// Removes the Xing/Info frame (the first frame, when it holds one); false
// when the file has none.
inline bool strip_xing_frame(const std::filesystem::path& path) {
    auto bytes = read_bytes(path);
    const auto frame = first_mp3_frame(bytes);
    if (!frame || frame->offset + frame->length > bytes.size()) return false;
    const std::string body(bytes.begin() + static_cast<std::ptrdiff_t>(frame->offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(frame->offset + frame->length));
    if (body.find("Xing") == std::string::npos && body.find("Info") == std::string::npos) return false;
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(frame->offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(frame->offset + frame->length));
    write_bytes(path, bytes);
    return true;
}

// What a reader that trusts the first frame would say: the file's size at
// that frame's bitrate, in samples per channel.
inline double naive_cbr_frames(const std::filesystem::path& path) {
    const auto bytes = read_bytes(path);
    const auto frame = first_mp3_frame(bytes);
    if (!frame) return 0;
    const double seconds = static_cast<double>(bytes.size() - frame->offset) * 8.0 / (frame->bitrate_kbps * 1000.0);
    return seconds * frame->sample_rate;
}

// The frequency of the strongest tone from the mean period between rising
// zero crossings of one channel.
inline double tone_frequency(const std::vector<float>& x, int channels, int channel, int rate) {
    std::optional<double> first;
    double last = 0;
    size_t count = 0;
    const size_t frames = x.size() / static_cast<size_t>(channels);
    auto at = [&](size_t f) { return x[f * static_cast<size_t>(channels) + static_cast<size_t>(channel)]; };
    for (size_t f = 1; f < frames; ++f) {
        if (at(f - 1) < 0 && at(f) >= 0) {
            const double t = static_cast<double>(f - 1) + at(f - 1) / (at(f - 1) - at(f));
            if (!first) first = t;
            else ++count;
            last = t;
        }
    }
    if (!first || count == 0) return 0;
    return rate * static_cast<double>(count) / (last - *first);
}

}  // namespace velmora::testing
