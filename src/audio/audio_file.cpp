#include "audio/audio_file.hpp"

namespace velmora {

struct AudioFile::Impl {
    std::filesystem::path path;
};

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFile::AudioFile(AudioFile&& other) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&& other) noexcept = default;
AudioFile::~AudioFile() = default;
const std::filesystem::path& AudioFile::path() const { return impl_->path; }

std::chrono::nanoseconds DecodedAudio::length() const {
    if (rate <= 0) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<int64_t>(frames()) * 1000000000 / rate);
}

Result<AudioFile> open_audio_file(const std::filesystem::path&) { return Result<AudioFile>::fail("not built yet"); }
std::optional<std::chrono::nanoseconds> audio_duration(AudioFile&) { return std::nullopt; }
Result<DecodedAudio> decode_audio(AudioFile&, int, int) { return Result<DecodedAudio>::fail("not built yet"); }
Result<DecodedAudio> convert_audio(DecodedAudio, int, int) { return Result<DecodedAudio>::fail("not built yet"); }

}  // namespace velmora
