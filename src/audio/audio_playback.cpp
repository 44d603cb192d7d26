#include "audio/audio_playback.hpp"

namespace velmora {

struct AudioOutput::Impl {};

AudioOutput::AudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioOutput::AudioOutput(AudioOutput&& other) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&& other) noexcept = default;
AudioOutput::~AudioOutput() = default;
Result<AudioOutput> AudioOutput::open(std::optional<std::string>) { return Result<AudioOutput>::fail("not built yet"); }
int AudioOutput::rate() const { return 0; }
int AudioOutput::channels() const { return 0; }
void AudioOutput::play(DecodedAudio) {}
bool AudioOutput::playing() const { return false; }
void AudioOutput::stop() {}

}  // namespace velmora
