#include "gui/keyer/keyer_sound.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "audio/audio_file.hpp"
#include "audio/audio_playback.hpp"

namespace velmora {

namespace {

class ServerOutput final : public KeyerOutput {
public:
    explicit ServerOutput(AudioOutput output) : output_(std::move(output)) {}
    ~ServerOutput() override { output_.stop(); }

    Status open_file(const std::filesystem::path& file) override {
        auto opened = open_audio_file(file);
        if (!opened.is_ok()) return Status::fail(opened.error());
        file_.emplace(std::move(opened.value()));
        return Status::ok();
    }

    Status decode() override {
        if (!file_) return Status::fail("no file");
        // Resampled once, here, to what the device plays.
        auto decoded = decode_audio(*file_, output_.rate(), output_.channels());
        file_.reset();
        if (!decoded.is_ok()) return Status::fail(decoded.error());
        decoded_.emplace(std::move(decoded.value()));
        return Status::ok();
    }

    void play() override {
        if (!decoded_) return;
        output_.play(std::move(*decoded_));
        decoded_.reset();
    }

    void stop() override { output_.stop(); }

private:
    AudioOutput output_;
    std::optional<AudioFile> file_;
    std::optional<DecodedAudio> decoded_;
};

class ServerSound final : public KeyerAudio {
public:
    explicit ServerSound(std::function<AudioDeviceListing()> list) : list_(std::move(list)) {}

    Result<std::unique_ptr<KeyerOutput>> open_output(std::string_view chosen_device) override {
        const AudioDeviceListing listing = list_ ? list_() : AudioDeviceListing{};
        const KeyerTarget target = resolve_keyer_target(chosen_device, listing);
        std::optional<std::string> device;  // nothing: the default output
        if (target.device && !target.device->system_default) device = target.device->name;
        auto output = AudioOutput::open(device);
        if (!output.is_ok()) return Result<std::unique_ptr<KeyerOutput>>::fail(output.error());
        return std::unique_ptr<KeyerOutput>(std::make_unique<ServerOutput>(std::move(output.value())));
    }

private:
    std::function<AudioDeviceListing()> list_;
};

}  // namespace

std::unique_ptr<KeyerAudio> make_keyer_sound(std::function<AudioDeviceListing()> list_devices) {
    return std::make_unique<ServerSound>(std::move(list_devices));
}

Result<std::optional<float>> measure_audio_file(const std::filesystem::path& file) {
    auto opened = open_audio_file(file);
    if (!opened.is_ok()) return Result<std::optional<float>>::fail(opened.error());
    const std::optional<std::chrono::nanoseconds> length = audio_duration(opened.value());
    if (!length) return std::optional<float>();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(*length);
    const auto rest = *length - whole;
    const double seconds = static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
    return std::optional<float>(static_cast<float>(seconds));
}

}  // namespace velmora
