#include "audio/audio_playback.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "audio/audio_system.hpp"

namespace velmora {

namespace {

// 1024 frames: about 21 ms at 48 kHz, the most that still plays after a
// stop besides what the sound server itself holds.
constexpr Uint16 kBufferFrames = 1024;

// The device's own configuration: by its position in SDL's list for a named
// device, the default output's for none. Nothing when SDL cannot tell (the
// stream then asks for 48 kHz stereo and the server converts).
std::optional<SDL_AudioSpec> device_config(const std::optional<std::string>& name) {
    SDL_AudioSpec config{};
    if (!name) {
        char* default_name = nullptr;
        const int rc = SDL_GetDefaultAudioInfo(&default_name, &config, 0);
        SDL_free(default_name);
        if (rc != 0) return std::nullopt;
        return config;
    }
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* listed = SDL_GetAudioDeviceName(i, 0);
        if (listed && *name == listed && SDL_GetAudioDeviceSpec(i, 0, &config) == 0) return config;
    }
    return std::nullopt;
}

}  // namespace

// The queue belongs to the audio thread while the callback runs; the owner
// touches it only under SDL's lock of the device. The callback only moves
// `current` past a finished message: freeing it (megabytes) is left to the
// owner, outside the lock, so the audio thread never waits on the allocator.
struct AudioOutput::Impl {
    using Piece = std::shared_ptr<const std::vector<float>>;
    explicit Impl(AudioSystem s) : system(std::move(s)) {}
    ~Impl() {
        if (device) SDL_CloseAudioDevice(device);
    }

    static void callback(void* self_ptr, Uint8* stream, int len) {
        auto& self = *static_cast<Impl*>(self_ptr);
        auto* out = reinterpret_cast<float*>(stream);
        size_t wanted = static_cast<size_t>(len) / sizeof(float);
        while (wanted > 0 && self.current < self.queue.size()) {
            const std::vector<float>& playing = *self.queue[self.current];
            const size_t n = std::min(wanted, playing.size() - self.position);
            std::memcpy(out, playing.data() + self.position, n * sizeof(float));
            out += n;
            wanted -= n;
            self.position += n;
            if (self.position == playing.size()) {
                ++self.current;
                self.position = 0;
            }
        }
        std::fill(out, out + wanted, 0.0f);
    }

    // Under the device's lock: the messages already played, taken out of the
    // queue for the caller to free after unlocking.
    std::deque<Piece> take_played() {
        std::deque<Piece> played;
        for (; current > 0; --current) {
            played.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        return played;
    }

    AudioSystem system;  // released after the device is closed
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    std::deque<Piece> queue;  // never an empty piece
    size_t current = 0;   // the message playing now; those before it are over
    size_t position = 0;  // samples of queue[current] already played
};

AudioOutput::AudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioOutput::AudioOutput(AudioOutput&& other) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&& other) noexcept = default;
AudioOutput::~AudioOutput() = default;

Result<AudioOutput> AudioOutput::open(std::optional<std::string> device_name, Start start) {
    auto system = AudioSystem::open();
    if (!system) return Result<AudioOutput>::fail(system.error());
    auto impl = std::make_unique<Impl>(std::move(system.value()));

    const auto config = device_config(device_name);
    SDL_AudioSpec want{};
    want.freq = config && config->freq > 0 ? config->freq : 48000;
    want.format = AUDIO_F32SYS;
    // A message is mono or stereo; a surround device gets stereo, spread by
    // the server, rather than silent extra channels.
    want.channels = config && config->channels == 1 ? 1 : 2;
    want.samples = kBufferFrames;
    want.callback = &Impl::callback;
    want.userdata = impl.get();
    // Float and the channel count as asked (SDL converts if the device
    // differs); the rate the device takes, so the message is resampled once,
    // at load, to what is really played.
    impl->device = SDL_OpenAudioDevice(device_name ? device_name->c_str() : nullptr, 0, &want, &impl->have,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (impl->device == 0) return Result<AudioOutput>::fail(SDL_GetError());
    if (start == Start::Playing) SDL_PauseAudioDevice(impl->device, 0);
    return AudioOutput(std::move(impl));
}

int AudioOutput::rate() const { return impl_ ? impl_->have.freq : 0; }
int AudioOutput::channels() const { return impl_ ? impl_->have.channels : 0; }

void AudioOutput::play(DecodedAudio source) {
    if (!impl_ || source.frames() == 0) return;
    if (source.rate != rate() || source.channels != channels()) {
        auto converted = convert_audio(std::move(source), rate(), channels());
        if (!converted || converted->frames() == 0) return;
        source = std::move(converted.value());
    }
    source.samples.resize(source.frames() * static_cast<size_t>(source.channels));
    append(std::make_shared<const std::vector<float>>(std::move(source.samples)));
}

void AudioOutput::append(std::shared_ptr<const std::vector<float>> samples) {
    if (!impl_ || !samples || samples->size() < static_cast<size_t>(channels())) return;
    if (samples->size() % static_cast<size_t>(channels()) != 0) {
        auto whole = std::make_shared<std::vector<float>>(*samples);
        whole->resize(whole->size() / static_cast<size_t>(channels()) * static_cast<size_t>(channels()));
        samples = std::move(whole);
    }
    SDL_LockAudioDevice(impl_->device);
    std::deque<Impl::Piece> played = impl_->take_played();
    impl_->queue.push_back(std::move(samples));
    SDL_UnlockAudioDevice(impl_->device);
}

void AudioOutput::resume() {
    if (impl_) SDL_PauseAudioDevice(impl_->device, 0);
}

size_t AudioOutput::queued_frames() const {
    if (!impl_ || channels() <= 0) return 0;
    size_t samples = 0;
    SDL_LockAudioDevice(impl_->device);
    for (size_t i = impl_->current; i < impl_->queue.size(); ++i) samples += impl_->queue[i]->size();
    samples -= std::min(samples, impl_->position);
    SDL_UnlockAudioDevice(impl_->device);
    return samples / static_cast<size_t>(channels());
}

bool AudioOutput::playing() const {
    if (!impl_) return false;
    SDL_LockAudioDevice(impl_->device);
    const bool queued = impl_->current < impl_->queue.size();
    SDL_UnlockAudioDevice(impl_->device);
    return queued;
}

void AudioOutput::stop() {
    if (!impl_) return;
    // Freed outside the lock: the audio thread never waits on a large free.
    std::deque<Impl::Piece> dropped;
    SDL_LockAudioDevice(impl_->device);
    dropped.swap(impl_->queue);
    impl_->current = 0;
    impl_->position = 0;
    SDL_UnlockAudioDevice(impl_->device);
}

}  // namespace velmora
