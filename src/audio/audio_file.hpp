// Audio files for the beacon keyer's messages: opening, measuring and
// decoding to the PCM an output stream plays.
//
// MP3 (and the other MPEG audio layers) goes through libmpg123; WAV, FLAC,
// OGG/Vorbis and whatever else libsndfile reads go through libsndfile. The
// decoder is chosen at opening from the file's first bytes and its name's
// extension, but opening only checks that a regular file can be read: a
// file that is not audio opens and then fails to measure or decode, as the
// keyer's messages tell the two cases apart.
//
// Not thread-safe: one AudioFile is used by one thread at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "util/result.hpp"

namespace velmora {

struct DecodedAudio;

// A file opened for reading. It keeps its descriptor open, so the data
// measured and decoded is that of the file opened, even if the name is
// replaced or removed in between.
class AudioFile {
public:
    AudioFile(AudioFile&& other) noexcept;
    AudioFile& operator=(AudioFile&& other) noexcept;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;
    ~AudioFile();

    const std::filesystem::path& path() const;

    struct Impl;

private:
    friend Result<AudioFile> open_audio_file(const std::filesystem::path& path);
    friend std::optional<std::chrono::nanoseconds> audio_duration(AudioFile& file);
    friend Result<DecodedAudio> decode_audio(AudioFile& file, int rate, int channels);
    friend class AudioStream;
    explicit AudioFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Opens the file for reading; the system's error text ("No such file or
// directory", "Permission denied", "Is a directory"...) when it cannot be
// opened or read, "not a regular file" for a device or a named pipe (never
// waited on). A missing path with backslashes is tried again with them as
// folder separators, as paths stored on Windows are written; path() is then
// the form that opened.
Result<AudioFile> open_audio_file(const std::filesystem::path& path);

// The exact total playing time when the format gives one. MP3 files are
// scanned in full, so a variable-bitrate file without its Xing/Info header
// is exact too (at worst by the encoder's delay and padding, which only that
// header records). Nothing when the decoder cannot tell or the data cannot
// be decoded.
std::optional<std::chrono::nanoseconds> audio_duration(AudioFile& file);

// Decoded PCM, interleaved 32-bit float, `channels` samples per frame.
struct DecodedAudio {
    std::vector<float> samples;
    int rate = 0;
    int channels = 0;

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    // frames / rate; zero for an empty or shapeless buffer.
    std::chrono::nanoseconds length() const;
};

// The whole file decoded at `rate` Hz with `channels` channels. Channels
// are mixed (down to mono: the mean of the source's channels), duplicated
// (mono up: the same sample on every channel) or, between other counts,
// the first ones kept and the others silent; the rate is converted once,
// here, with libsamplerate's fastest sinc converter (a message for a
// transmitter needs no more than its 80 % pass band and 97 dB). The decoder's
// error text when the data cannot be decoded (corrupt, not audio), or when
// `rate` or `channels` is not positive.
Result<DecodedAudio> decode_audio(AudioFile& file, int rate, int channels);

// A message decoded piece by piece at an output format, so that a long file
// is never held whole: the decoder's position and a streaming rate
// converter carry over from one piece to the next. The pieces joined are the
// message decode_audio gives, up to the converter's rounding. Used by one
// thread at a time.
class AudioStream {
public:
    // Takes the file and reads its format. The decoder's error text when the
    // data cannot be decoded, or when `rate` or `channels` is not positive.
    static Result<AudioStream> open(AudioFile file, int rate, int channels);

    AudioStream(AudioStream&& other) noexcept;
    AudioStream& operator=(AudioStream&& other) noexcept;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    ~AudioStream();

    int rate() const;
    int channels() const;

    // The next samples (interleaved, whole frames), about `frames` frames;
    // empty once the message has ended. The decoder's error text when the
    // data turns bad midway, or when the file holds no audio at all.
    Result<std::vector<float>> read(size_t frames);

    struct Impl;

private:
    explicit AudioStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The same conversion on PCM already decoded (used by decode_audio, and by
// the player for a source at another rate or channel count).
Result<DecodedAudio> convert_audio(DecodedAudio source, int rate, int channels);

}  // namespace velmora
