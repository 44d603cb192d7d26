#include "audio/audio_file.hpp"

#include <mpg123.h>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "util/utf8_path.hpp"

namespace velmora {

namespace {

enum class Decoder { Mpeg, Sndfile };

// ---------------------------------------------------------------- choosing the decoder
bool starts_with(std::span<const unsigned char> head, std::string_view magic) {
    return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = utf8_of(path.extension());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The containers libsndfile reads are named by their first bytes, which
// win over the name: a WAV file called .mp3 is still a WAV file. MPEG audio
// has no magic of its own beyond an ID3 tag or a frame's sync bits, so the
// name decides for the rest.
Decoder choose_decoder(std::span<const unsigned char> head, const std::filesystem::path& path) {
    for (std::string_view magic : {"RIFF", "RIFX", "RF64", "fLaC", "OggS", "FORM", ".snd", "caff", "wvpk"})
        if (starts_with(head, magic)) return Decoder::Sndfile;
    if (starts_with(head, "ID3")) return Decoder::Mpeg;
    if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return Decoder::Mpeg;
    const std::string ext = lower_extension(path);
    if (ext == ".mp3" || ext == ".mp2" || ext == ".mp1" || ext == ".mpga" || ext == ".mpa") return Decoder::Mpeg;
    return Decoder::Sndfile;
}

// Whole seconds and the rest apart, so that no product overflows for any
// length a file can hold.
std::optional<std::chrono::nanoseconds> frames_to_duration(int64_t frames, int64_t rate) {
    if (frames < 0 || rate <= 0) return std::nullopt;
    constexpr int64_t kNano = 1'000'000'000;
    const int64_t seconds = frames / rate;
    if (seconds > std::chrono::nanoseconds::max().count() / kNano - 1) return std::nullopt;
    return std::chrono::nanoseconds(seconds * kNano + (frames % rate) * kNano / rate);
}

// ---------------------------------------------------------------- libmpg123
void init_mpg123_once() {
    // Required before 1.27, a no-op since; harmless either way, once.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

struct Mpg123Handle {
    mpg123_handle* mh = nullptr;
    ~Mpg123Handle() {
        if (mh) {
            mpg123_close(mh);
            mpg123_delete(mh);
        }
    }
};

std::string mpg123_error_text(mpg123_handle* mh, int code) {
    if (code == MPG123_DONE) return "no MPEG audio frame found";
    if (code == MPG123_ERR && mh) return mpg123_strerror(mh);
    return mpg123_plain_strerror(code);
}

// A decoder over the file from its start, float output, its first frame's
// format read. Float samples at every rate and mono or stereo: the decoder
// never converts, so the stream's own format comes out.
Result<long> open_mpeg(const platform::ReadOnlyFile& file, Mpg123Handle& handle, int& channels) {
    init_mpg123_once();
    if (auto rewound = file.rewind(); !rewound) return Result<long>::fail(rewound.error());
    int code = MPG123_OK;
    handle.mh = mpg123_new(nullptr, &code);
    if (!handle.mh) return Result<long>::fail(mpg123_plain_strerror(code));
    mpg123_handle* mh = handle.mh;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if ((code = mpg123_open_fd(mh, file.descriptor())) != MPG123_OK) return Result<long>::fail(mpg123_error_text(mh, code));
    long rate = 0;
    int encoding = 0;
    if ((code = mpg123_getformat(mh, &rate, &channels, &encoding)) != MPG123_OK)
        return Result<long>::fail(mpg123_error_text(mh, code));
    if (encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || channels <= 0)
        return Result<long>::fail("unsupported MPEG output format");
    return rate;
}

std::optional<std::chrono::nanoseconds> mpeg_duration(const platform::ReadOnlyFile& file) {
    Mpg123Handle handle;
    int channels = 0;
    auto rate = open_mpeg(file, handle, channels);
    if (!rate) return std::nullopt;
    // Without the scan the length is an estimate from the first frame's
    // bitrate, which is wrong for a VBR file without its Xing/Info header.
    if (mpg123_scan(handle.mh) != MPG123_OK) return std::nullopt;
    const off_t samples = mpg123_length(handle.mh);
    if (samples <= 0) return std::nullopt;
    return frames_to_duration(static_cast<int64_t>(samples), rate.value());
}

Result<DecodedAudio> mpeg_decode(const platform::ReadOnlyFile& file) {
    Mpg123Handle handle;
    int channels = 0;
    auto rate = open_mpeg(file, handle, channels);
    if (!rate) return Result<DecodedAudio>::fail(rate.error());
    DecodedAudio out;
    out.rate = static_cast<int>(rate.value());
    out.channels = channels;
    std::array<float, 16384> buffer{};
    for (;;) {
        size_t done = 0;
        const int code = mpg123_read(handle.mh, buffer.data(), sizeof buffer, &done);
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(done / sizeof(float)));
        if (code == MPG123_DONE) break;
        if (code == MPG123_NEW_FORMAT) {
            long r = 0;
            int c = 0, e = 0;
            mpg123_getformat(handle.mh, &r, &c, &e);
            // One stream, one format: a file that changes rate or channel
            // count midway is not a message we can play as one source.
            if (r != rate.value() || c != channels || e != MPG123_ENC_FLOAT_32)
                return Result<DecodedAudio>::fail("the MPEG stream changes its format midway");
            continue;
        }
        if (code != MPG123_OK) return Result<DecodedAudio>::fail(mpg123_error_text(handle.mh, code));
    }
    if (out.samples.empty()) return Result<DecodedAudio>::fail("no MPEG audio frame found");
    out.samples.resize(out.frames() * static_cast<size_t>(channels));
    return out;
}

// ---------------------------------------------------------------- libsndfile
struct SndfileHandle {
    SNDFILE* file = nullptr;
    ~SndfileHandle() {
        if (file) sf_close(file);
    }
};

Result<SF_INFO> open_sndfile(const platform::ReadOnlyFile& file, SndfileHandle& handle) {
    if (auto rewound = file.rewind(); !rewound) return Result<SF_INFO>::fail(rewound.error());
    // libsndfile closes the descriptor it is given when it fails to open,
    // whatever it was told: it gets a duplicate of its own (sharing the
    // offset), and the file's descriptor stays ours.
    const auto own = file.duplicate();
    if (!own) return Result<SF_INFO>::fail(own.error());
    SF_INFO info{};
    handle.file = sf_open_fd(own.value(), SFM_READ, &info, SF_TRUE);
    if (!handle.file) return Result<SF_INFO>::fail(sf_strerror(nullptr));
    if (info.samplerate <= 0 || info.channels <= 0) return Result<SF_INFO>::fail("no audio format in the file");
    return info;
}

std::optional<std::chrono::nanoseconds> sndfile_duration(const platform::ReadOnlyFile& file) {
    SndfileHandle handle;
    auto info = open_sndfile(file, handle);
    // SF_COUNT_MAX: the format does not say (a pipe, a stream cut short).
    if (!info || info->frames == SF_COUNT_MAX) return std::nullopt;
    return frames_to_duration(info->frames, info->samplerate);
}

Result<DecodedAudio> sndfile_decode(const platform::ReadOnlyFile& file) {
    SndfileHandle handle;
    auto info = open_sndfile(file, handle);
    if (!info) return Result<DecodedAudio>::fail(info.error());
    DecodedAudio out;
    out.rate = info->samplerate;
    out.channels = info->channels;
    // The header's count only sizes the buffer (within reason); reading
    // goes on until the data ends, whatever the header said.
    constexpr sf_count_t kReserveLimit = sf_count_t{1} << 26;
    if (info->frames > 0 && info->frames < kReserveLimit / info->channels)
        out.samples.reserve(static_cast<size_t>(info->frames * info->channels));
    const size_t chunk_frames = 8192;
    std::vector<float> buffer(chunk_frames * static_cast<size_t>(info->channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(handle.file, buffer.data(), static_cast<sf_count_t>(chunk_frames));
        if (got <= 0) break;
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got * info->channels));
    }
    if (const int code = sf_error(handle.file); code != SF_ERR_NO_ERROR) return Result<DecodedAudio>::fail(sf_error_number(code));
    return out;
}

// ---------------------------------------------------------------- conversion
std::vector<float> remix(const std::vector<float>& in, int from, int to) {
    const size_t frames = in.size() / static_cast<size_t>(from);
    std::vector<float> out(frames * static_cast<size_t>(to), 0.0f);
    for (size_t f = 0; f < frames; ++f) {
        const float* src = &in[f * static_cast<size_t>(from)];
        float* dst = &out[f * static_cast<size_t>(to)];
        if (to == 1) {
            float sum = 0;
            for (int c = 0; c < from; ++c) sum += src[c];
            dst[0] = sum / static_cast<float>(from);
        } else if (from == 1) {
            std::fill(dst, dst + to, src[0]);
        } else {
            std::copy(src, src + std::min(from, to), dst);
        }
    }
    return out;
}

// One converter run over `frames` input frames: the frames it made, or
// libsamplerate's error code.
struct ConverterRun {
    std::vector<float> out;
    int code = 0;
};

ConverterRun convert_span(const float* in, size_t frames, int channels, double ratio) {
    ConverterRun run;
    const auto capacity = static_cast<size_t>(static_cast<double>(frames) * ratio) + 64;
    run.out.resize(capacity * static_cast<size_t>(channels));
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = static_cast<long>(frames);
    data.data_out = run.out.data();
    data.output_frames = static_cast<long>(capacity);
    data.src_ratio = ratio;
    run.code = src_simple(&data, SRC_SINC_FASTEST, channels);
    run.out.resize(run.code == 0 ? static_cast<size_t>(data.output_frames_gen) * static_cast<size_t>(channels) : 0);
    return run;
}

size_t round_up(size_t n, size_t step) { return (n + step - 1) / step * step; }

// Even the fastest sinc converter costs a good fraction of a second per
// minute of stereo (bench_audio_file), paid on the GUI thread when the first
// transmission starts, so a long message is cut into as many pieces as there are cores and the
// pieces converted at once. The output is the same as one run's: with the
// rates reduced to p/q, a piece that starts at a multiple of q input frames
// starts exactly on an output sample (number start * p / q), and each piece
// is converted with `margin` real input frames either side, well beyond the
// filter's reach, whose output is then dropped.
Result<std::vector<float>> resample(const std::vector<float>& in, int channels, int from_rate, int to_rate) {
    const size_t in_frames = in.size() / static_cast<size_t>(channels);
    const double ratio = static_cast<double>(to_rate) / from_rate;
    if (!src_is_valid_ratio(ratio)) return Result<std::vector<float>>::fail("sample rate ratio out of range");
    const auto whole = [&]() -> Result<std::vector<float>> {
        ConverterRun run = convert_span(in.data(), in_frames, channels, ratio);
        if (run.code != 0) return Result<std::vector<float>>::fail(src_strerror(run.code));
        return std::move(run.out);
    };

    const auto divisor = static_cast<size_t>(std::gcd(from_rate, to_rate));
    const size_t q = static_cast<size_t>(from_rate) / divisor;
    const size_t p = static_cast<size_t>(to_rate) / divisor;
    constexpr size_t kMinPieceSeconds = 2;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t pieces_wanted = std::min(cores, in_frames / (kMinPieceSeconds * static_cast<size_t>(from_rate)));
    if (pieces_wanted <= 1) return whole();
    const size_t margin = round_up(static_cast<size_t>(std::ceil(256.0 / std::min(ratio, 1.0))), q);
    const size_t piece = round_up((in_frames + pieces_wanted - 1) / pieces_wanted, q);
    if (piece >= in_frames || margin >= piece) return whole();
    const size_t pieces = (in_frames + piece - 1) / piece;

    std::vector<ConverterRun> runs(pieces);
    std::vector<size_t> skip(pieces);
    const auto convert_piece = [&](size_t i) {
        const size_t start = i * piece;
        const size_t from = start >= margin ? start - margin : 0;
        const size_t to = std::min(in_frames, start + piece + margin);
        skip[i] = (start - from) * p / q;
        runs[i] = convert_span(in.data() + from * static_cast<size_t>(channels), to - from, channels, ratio);
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < pieces; ++i) {
        try {
            helpers.emplace_back(convert_piece, i);
        } catch (const std::system_error&) {
            convert_piece(i);  // no thread to be had: convert it here
        }
    }
    convert_piece(0);
    for (auto& t : helpers) t.join();

    std::vector<float> out;
    out.reserve((static_cast<size_t>(static_cast<double>(in_frames) * ratio) + 64) * static_cast<size_t>(channels));
    for (size_t i = 0; i < pieces; ++i) {
        const ConverterRun& run = runs[i];
        if (run.code != 0) return Result<std::vector<float>>::fail(src_strerror(run.code));
        const size_t made = run.out.size() / static_cast<size_t>(channels);
        // The last piece ends with the input, as the one run would.
        const size_t take = i + 1 == pieces ? made - std::min(made, skip[i]) : piece * p / q;
        if (skip[i] + take > made) return whole();  // cannot happen with the margin above; never a gap
        const auto first = run.out.begin() + static_cast<std::ptrdiff_t>(skip[i] * static_cast<size_t>(channels));
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(take * static_cast<size_t>(channels)));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- AudioFile
struct AudioFile::Impl {
    std::filesystem::path path;
    platform::ReadOnlyFile file;
    Decoder decoder = Decoder::Sndfile;
};

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFile::AudioFile(AudioFile&& other) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&& other) noexcept = default;
AudioFile::~AudioFile() = default;

const std::filesystem::path& AudioFile::path() const {
    static const std::filesystem::path none;
    return impl_ ? impl_->path : none;
}

std::chrono::nanoseconds DecodedAudio::length() const {
    if (rate <= 0) return std::chrono::nanoseconds(0);
    return frames_to_duration(static_cast<int64_t>(frames()), rate).value_or(std::chrono::nanoseconds(0));
}

Result<AudioFile> open_audio_file(const std::filesystem::path& path) {
    auto impl = std::make_unique<AudioFile::Impl>();
    impl->path = path;
    auto opened = platform::open_regular_file(path);
    // Paths stored on Windows name the folder with a backslash
    // ("samples\\beacon.mp3"). A file whose name really holds one wins;
    // failing that, the backslashes are read as separators.
    if (!opened && opened.error().not_found && path.native().find('\\') != std::filesystem::path::string_type::npos) {
        std::filesystem::path::string_type native = path.native();
        std::replace(native.begin(), native.end(), '\\', '/');
        opened = platform::open_regular_file(native);
        if (opened) impl->path = native;
    }
    if (!opened) return Result<AudioFile>::fail(opened.error().text);
    impl->file = std::move(opened.value());
    // Reading the first bytes proves the file readable and chooses the decoder.
    std::array<unsigned char, 16> head{};
    const auto got = impl->file.read_at(head, 0);
    if (!got) return Result<AudioFile>::fail(got.error());
    impl->decoder = choose_decoder(std::span<const unsigned char>(head.data(), got.value()), path);
    return AudioFile(std::move(impl));
}

std::optional<std::chrono::nanoseconds> audio_duration(AudioFile& file) {
    if (!file.impl_) return std::nullopt;
    return file.impl_->decoder == Decoder::Mpeg ? mpeg_duration(file.impl_->file) : sndfile_duration(file.impl_->file);
}

Result<DecodedAudio> decode_audio(AudioFile& file, int rate, int channels) {
    if (!file.impl_) return Result<DecodedAudio>::fail("no file");
    if (rate <= 0 || channels <= 0) return Result<DecodedAudio>::fail("invalid output format");
    auto decoded = file.impl_->decoder == Decoder::Mpeg ? mpeg_decode(file.impl_->file) : sndfile_decode(file.impl_->file);
    if (!decoded) return decoded;
    return convert_audio(std::move(decoded.value()), rate, channels);
}

Result<DecodedAudio> convert_audio(DecodedAudio source, int rate, int channels) {
    if (rate <= 0 || channels <= 0) return Result<DecodedAudio>::fail("invalid output format");
    if (source.rate <= 0 || source.channels <= 0) return Result<DecodedAudio>::fail("invalid source format");
    source.samples.resize(source.frames() * static_cast<size_t>(source.channels));  // no partial frame
    // Fewer channels are mixed before the rate conversion and more are made
    // after it, so the converter works on the fewest channels.
    if (channels < source.channels) {
        source.samples = remix(source.samples, source.channels, channels);
        source.channels = channels;
    }
    if (rate != source.rate && !source.samples.empty()) {
        auto converted = resample(source.samples, source.channels, source.rate, rate);
        if (!converted) return Result<DecodedAudio>::fail(converted.error());
        source.samples = std::move(converted.value());
    }
    source.rate = rate;
    if (channels > source.channels) {
        source.samples = remix(source.samples, source.channels, channels);
        source.channels = channels;
    }
    return source;
}

// ---------------------------------------------------------------- AudioStream
struct AudioStream::Impl {
    AudioFile file;  // keeps the descriptor the decoders read
    Decoder decoder = Decoder::Sndfile;
    Mpg123Handle mpeg;
    SndfileHandle sndfile;
    int source_rate = 0;
    int source_channels = 0;
    int rate = 0;
    int channels = 0;
    int convert_channels = 0;  // the converter works on the fewest channels
    SRC_STATE* converter = nullptr;  // none when the rates are equal
    std::vector<float> pending;  // mixed source frames the converter has not taken yet
    bool source_ended = false;
    bool ended = false;
    bool any = false;  // some audio came out

    explicit Impl(AudioFile f) : file(std::move(f)) {}
    ~Impl() {
        if (converter) src_delete(converter);
    }

    // Up to `frames` source frames, interleaved; empty at the end.
    Result<std::vector<float>> read_source(size_t frames) {
        std::vector<float> out(frames * static_cast<size_t>(source_channels));
        if (decoder == Decoder::Sndfile) {
            const sf_count_t got = sf_readf_float(sndfile.file, out.data(), static_cast<sf_count_t>(frames));
            if (const int code = sf_error(sndfile.file); code != SF_ERR_NO_ERROR)
                return Result<std::vector<float>>::fail(sf_error_number(code));
            out.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)) * static_cast<size_t>(source_channels));
            return out;
        }
        size_t filled = 0;  // samples
        while (filled < out.size()) {
            size_t done = 0;
            const int code = mpg123_read(mpeg.mh, out.data() + filled, (out.size() - filled) * sizeof(float), &done);
            filled += done / sizeof(float);
            if (code == MPG123_DONE) break;
            if (code == MPG123_NEW_FORMAT) {
                long r = 0;
                int c = 0, e = 0;
                mpg123_getformat(mpeg.mh, &r, &c, &e);
                if (r != source_rate || c != source_channels || e != MPG123_ENC_FLOAT_32)
                    return Result<std::vector<float>>::fail("the MPEG stream changes its format midway");
                continue;
            }
            if (code != MPG123_OK) return Result<std::vector<float>>::fail(mpg123_error_text(mpeg.mh, code));
        }
        out.resize(filled / static_cast<size_t>(source_channels) * static_cast<size_t>(source_channels));
        return out;
    }
};

AudioStream::AudioStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioStream::AudioStream(AudioStream&& other) noexcept = default;
AudioStream& AudioStream::operator=(AudioStream&& other) noexcept = default;
AudioStream::~AudioStream() = default;

int AudioStream::rate() const { return impl_ ? impl_->rate : 0; }
int AudioStream::channels() const { return impl_ ? impl_->channels : 0; }

Result<AudioStream> AudioStream::open(AudioFile file, int rate, int channels) {
    if (!file.impl_) return Result<AudioStream>::fail("no file");
    if (rate <= 0 || channels <= 0) return Result<AudioStream>::fail("invalid output format");
    auto impl = std::make_unique<Impl>(std::move(file));
    const platform::ReadOnlyFile& source = impl->file.impl_->file;
    impl->decoder = impl->file.impl_->decoder;
    if (impl->decoder == Decoder::Mpeg) {
        int source_channels = 0;
        auto source_rate = open_mpeg(source, impl->mpeg, source_channels);
        if (!source_rate) return Result<AudioStream>::fail(source_rate.error());
        impl->source_rate = static_cast<int>(source_rate.value());
        impl->source_channels = source_channels;
    } else {
        auto info = open_sndfile(source, impl->sndfile);
        if (!info) return Result<AudioStream>::fail(info.error());
        impl->source_rate = info->samplerate;
        impl->source_channels = info->channels;
    }
    impl->rate = rate;
    impl->channels = channels;
    impl->convert_channels = std::min(channels, impl->source_channels);
    if (rate != impl->source_rate) {
        if (!src_is_valid_ratio(static_cast<double>(rate) / impl->source_rate))
            return Result<AudioStream>::fail("sample rate ratio out of range");
        int code = 0;
        impl->converter = src_new(SRC_SINC_FASTEST, impl->convert_channels, &code);
        if (!impl->converter) return Result<AudioStream>::fail(src_strerror(code));
    }
    return AudioStream(std::move(impl));
}

Result<std::vector<float>> AudioStream::read(size_t frames) {
    if (!impl_) return Result<std::vector<float>>::fail("no file");
    Impl& s = *impl_;
    frames = std::max<size_t>(frames, 1);
    const auto finish = [&](std::vector<float> piece) -> Result<std::vector<float>> {
        if (piece.empty()) {
            s.ended = true;
            // As decode_audio: MPEG data that gave not one frame is no message.
            if (!s.any && s.decoder == Decoder::Mpeg) return Result<std::vector<float>>::fail("no MPEG audio frame found");
            return piece;
        }
        s.any = true;
        if (s.channels > s.convert_channels) piece = remix(piece, s.convert_channels, s.channels);
        return piece;
    };
    if (s.ended) return std::vector<float>{};

    if (!s.converter) {
        auto source = s.read_source(frames);
        if (!source) return source;
        if (s.convert_channels < s.source_channels) source.value() = remix(source.value(), s.source_channels, s.convert_channels);
        return finish(std::move(source.value()));
    }

    const double ratio = static_cast<double>(s.rate) / s.source_rate;
    const auto ch = static_cast<size_t>(s.convert_channels);
    std::vector<float> out;
    // The converter holds back what its filter still needs: feed it until
    // something comes out or the message has ended.
    while (out.empty()) {
        const size_t wanted_in = static_cast<size_t>(std::ceil(static_cast<double>(frames) / ratio)) + 1;
        if (!s.source_ended && s.pending.size() / ch < wanted_in) {
            auto source = s.read_source(wanted_in - s.pending.size() / ch);
            if (!source) return Result<std::vector<float>>::fail(source.error());
            if (source.value().empty()) s.source_ended = true;
            if (s.convert_channels < s.source_channels) source.value() = remix(source.value(), s.source_channels, s.convert_channels);
            s.pending.insert(s.pending.end(), source.value().begin(), source.value().end());
        }
        const size_t capacity = static_cast<size_t>(static_cast<double>(s.pending.size() / ch) * ratio) + 64;
        out.resize(capacity * ch);
        SRC_DATA data{};
        data.data_in = s.pending.data();
        data.input_frames = static_cast<long>(s.pending.size() / ch);
        data.data_out = out.data();
        data.output_frames = static_cast<long>(capacity);
        data.end_of_input = s.source_ended ? 1 : 0;
        data.src_ratio = ratio;
        if (const int code = src_process(s.converter, &data); code != 0) return Result<std::vector<float>>::fail(src_strerror(code));
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(data.input_frames_used) * ch));
        out.resize(static_cast<size_t>(data.output_frames_gen) * ch);
        if (out.empty() && s.source_ended && s.pending.empty()) break;  // the converter is drained
    }
    return finish(std::move(out));
}

}  // namespace velmora
