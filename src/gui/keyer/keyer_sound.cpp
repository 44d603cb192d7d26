/*
 * Provides the keyer's playback port and the measuring of a file's playing time. ServerSound
 * resolves the chosen device against a fresh device listing at every open_output and wraps the
 * opened AudioOutput in a ServerOutput, which is used in the order open_file, decode, play, with
 * stop possible at any point. Every ServerOutput made by one ServerSound shares a single cache
 * slot holding the last decoded message. A file unchanged in path, size, write time and device
 * format is then taken from the cache instead of being decoded again. measure_audio_file opens a
 * file only to read its length as float seconds.
 */
#include "gui/keyer/keyer_sound.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <string>
#include <utility>

#include "audio/audio_file.hpp"
#include "audio/audio_playback.hpp"

namespace velmora {

namespace {

// The last message decoded, kept for the next cycles: a beacon plays the same
// file every cycle, and decoding plus rate conversion of a long message costs
// a good fraction of a second on the GUI thread. The file's size and
// modification time tell a replaced file apart.
struct DecodedMessage {
    std::filesystem::path file;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    int rate = 0;
    int channels = 0;
    DecodedAudio audio;
};

// Size and write time of a file on disk, compared with the cached DecodedMessage to tell a
// replaced file apart.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
};

// Nothing when either query fails, as for a missing or unreadable file; decode then treats the
// file as uncacheable, neither reusing nor storing a cache entry.
std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
    std::error_code ec;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    stamp.modified = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return stamp;
}

// One opened output device. Its destructor stops playback, so dropping the port silences the
// device.
class ServerOutput final : public KeyerOutput {
public:
    ServerOutput(AudioOutput output, std::shared_ptr<std::optional<DecodedMessage>> cache)
        : output_(std::move(output)), cache_(std::move(cache)) {}
    ~ServerOutput() override { output_.stop(); }

    // A failed open returns the open error text and leaves any previous file_ and path_ untouched.
    Status open_file(const std::filesystem::path& file) override {
        auto opened = open_audio_file(file);
        if (!opened.is_ok()) return Status::fail(opened.error());
        file_.emplace(std::move(opened.value()));
        path_ = file;
        return Status::ok();
    }

    // Fails unless open_file succeeded since the last decode. Past that check, every path releases
    // the opened file; on success decoded_ holds samples ready for play.
    Status decode() override {
        if (!file_) return Status::fail("no file");
        const auto stamp = stamp_of(path_);
        auto& cached = *cache_;
        // A hit needs the same path, an unchanged stamp and the output's current rate and channel
        // count, because samples converted for another device format cannot be reused.
        if (stamp && cached && cached->file == path_ && cached->size == stamp->size &&
            cached->modified == stamp->modified && cached->rate == output_.rate() &&
            cached->channels == output_.channels()) {
            file_.reset();
            decoded_.emplace(cached->audio);
            return Status::ok();
        }
        // Resampled once, here, to what the device plays.
        auto decoded = decode_audio(*file_, output_.rate(), output_.channels());
        file_.reset();
        if (!decoded.is_ok()) {
            // A failed decode also empties the cache, so the next attempt decodes from scratch.
            cached.reset();
            return Status::fail(decoded.error());
        }
        if (stamp) {
            // The cache entry is stored before decoded_ takes the samples below, so that both hold
            // them.
            cached = DecodedMessage{path_, stamp->size, stamp->modified, output_.rate(), output_.channels(),
                                    decoded.value()};
        } else {
            cached.reset();
        }
        decoded_.emplace(std::move(decoded.value()));
        return Status::ok();
    }

    // At most one play per decode: decoded_ is emptied after handing the samples over, so a second
    // play without a new decode does nothing.
    void play() override {
        if (!decoded_) return;
        output_.play(std::move(*decoded_));
        decoded_.reset();
    }

    void stop() override { output_.stop(); }

private:
    AudioOutput output_;
    std::shared_ptr<std::optional<DecodedMessage>> cache_;
    std::filesystem::path path_;
    std::optional<AudioFile> file_;
    std::optional<DecodedAudio> decoded_;
};

class ServerSound final : public KeyerAudio {
public:
    explicit ServerSound(std::function<AudioDeviceListing()> list) : list_(std::move(list)) {}

    // Listing read on every call, so cards added or removed between transmissions are seen. No
    // target, or a target that is the system default, leaves device empty and opens the default
    // output.
    Result<std::unique_ptr<KeyerOutput>> open_output(std::string_view chosen_device) override {
        const AudioDeviceListing listing = list_ ? list_() : AudioDeviceListing{};
        const KeyerTarget target = resolve_keyer_target(chosen_device, listing);
        std::optional<std::string> device;  // nothing: the default output
        if (target.device && !target.device->system_default) device = target.device->name;
        auto output = AudioOutput::open(device);
        if (!output.is_ok()) return Result<std::unique_ptr<KeyerOutput>>::fail(output.error());
        return std::unique_ptr<KeyerOutput>(std::make_unique<ServerOutput>(std::move(output.value()), cache_));
    }

private:
    std::function<AudioDeviceListing()> list_;
    // Made once per ServerSound and given to every output it opens, so a decoded message outlives
    // the output that decoded it.
    std::shared_ptr<std::optional<DecodedMessage>> cache_ = std::make_shared<std::optional<DecodedMessage>>();
};

}  // namespace

std::unique_ptr<KeyerAudio> make_keyer_sound(std::function<AudioDeviceListing()> list_devices) {
    return std::make_unique<ServerSound>(std::move(list_devices));
}

// A failed open gives the error text; an empty optional means the file opened but its length is
// unknown.
Result<std::optional<float>> measure_audio_file(const std::filesystem::path& file) {
    auto opened = open_audio_file(file);
    if (!opened.is_ok()) return Result<std::optional<float>>::fail(opened.error());
    const std::optional<std::chrono::nanoseconds> length = audio_duration(opened.value());
    if (!length) return std::optional<float>();
    // Split into whole seconds and a nanosecond rest before the division. For example,
    // 12.345678901 s becomes 12 + 345678901 / 1e9, computed in double and only then narrowed to
    // float.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(*length);
    const auto rest = *length - whole;
    const double seconds = static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
    return std::optional<float>(static_cast<float>(seconds));
}

}  // namespace velmora
