#include "keyer/keyer_sound.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_file.hpp"
#include "audio/audio_playback.hpp"

namespace velmora {

namespace {

using Piece = std::shared_ptr<const std::vector<float>>;

// A beacon plays the same file every cycle: the message made ready once is
// kept for the next cycles, one message at a time and only while it is no
// larger than KeyerSoundLimits says once converted (64 MB, about three
// minutes of 48 kHz stereo). A longer one is streamed from its file at every
// cycle, so that a twenty-minute recording never sits whole in memory.
//
// The pieces a message is converted in: the most a stop waits for.
constexpr double kPieceSeconds = 0.25;

struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
    std::error_code ec;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    stamp.modified = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return stamp;
}

// The message kept, as converted for one output format. The file's size and
// modification time tell a replaced file apart.
struct KeptMessage {
    std::filesystem::path file;
    FileStamp stamp;
    int rate = 0;
    int channels = 0;
    std::vector<Piece> pieces;
};

// Shared by the outputs of one service; written by their workers.
class MessageKeeper {
public:
    std::optional<std::vector<Piece>> find(const std::filesystem::path& file, const FileStamp& stamp, int rate, int channels) {
        std::lock_guard lock(mutex_);
        if (kept_ && kept_->file == file && kept_->stamp == stamp && kept_->rate == rate && kept_->channels == channels)
            return kept_->pieces;
        return std::nullopt;
    }
    void keep(std::optional<KeptMessage> message) {
        std::optional<KeptMessage> old;  // freed outside the lock
        std::lock_guard lock(mutex_);
        old.swap(kept_);
        kept_ = std::move(message);
    }
    size_t kept_bytes() {
        std::lock_guard lock(mutex_);
        size_t bytes = 0;
        if (kept_)
            for (const Piece& p : kept_->pieces) bytes += p->size() * sizeof(float);
        return bytes;
    }

private:
    std::mutex mutex_;
    std::optional<KeptMessage> kept_;
};

// The output and the worker that makes its message ready: opened (paused)
// on the GUI thread, the file read, converted and queued on the worker,
// played from the GUI thread's play().
class ServerOutput final : public KeyerOutput {
public:
    ServerOutput(AudioOutput output, std::shared_ptr<MessageKeeper> keeper, KeyerSoundLimits limits)
        : output_(std::move(output)), keeper_(std::move(keeper)), limits_(limits) {}
    ~ServerOutput() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();  // at most one piece's conversion
        output_.stop();
    }

    void prepare(const std::filesystem::path& file) override {
        if (worker_.joinable()) return;
        try {
            worker_ = std::thread([this, file] { make_ready(file); });
        } catch (const std::system_error& e) {
            finish({KeyerMessageState::Stage::Failed, KeyerMessageState::Failure::Undecodable, e.what()});
        }
    }

    KeyerMessageState state() const override {
        std::lock_guard lock(mutex_);
        return state_;
    }

    void play() override { output_.resume(); }
    void stop() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        output_.stop();
    }

private:
    void finish(KeyerMessageState state) {
        std::lock_guard lock(mutex_);
        if (state_.stage == KeyerMessageState::Stage::Preparing) state_ = std::move(state);
    }
    bool cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // Worker thread.
    void make_ready(const std::filesystem::path& path) {
        using Stage = KeyerMessageState::Stage;
        using Failure = KeyerMessageState::Failure;
        auto opened = open_audio_file(path);
        if (!opened.is_ok()) return finish({Stage::Failed, Failure::Unreadable, opened.error()});
        const std::filesystem::path file = opened.value().path();  // the form that opened
        const int rate = output_.rate();
        const int channels = output_.channels();
        const std::optional<FileStamp> stamp = stamp_of(file);
        if (stamp) {
            if (auto kept = keeper_->find(file, *stamp, rate, channels)) {
                for (Piece& piece : *kept) output_.append(std::move(piece));
                return finish({Stage::Ready, Failure::None, {}});
            }
        }
        auto stream = AudioStream::open(std::move(opened.value()), rate, channels);
        if (!stream.is_ok()) return finish({Stage::Failed, Failure::Undecodable, stream.error()});

        const auto frames_of = [rate](double seconds) { return static_cast<size_t>(seconds * rate); };
        std::optional<KeptMessage> keeping;
        if (stamp) keeping = KeptMessage{file, *stamp, rate, channels, {}};
        size_t kept_bytes = 0;
        size_t made = 0;  // frames
        bool ready = false;
        while (!cancelled()) {
            auto piece = stream->read(frames_of(kPieceSeconds));
            if (!piece.is_ok()) {
                // Midway through a message that already plays, it just ends.
                if (!ready) finish({Stage::Failed, Failure::Undecodable, piece.error()});
                return;
            }
            if (piece->empty()) {
                if (keeping) keeper_->keep(std::move(keeping));
                return finish({Stage::Ready, Failure::None, {}});
            }
            made += piece->size() / static_cast<size_t>(channels);
            auto shared = std::make_shared<const std::vector<float>>(std::move(piece.value()));
            if (keeping) {
                kept_bytes += shared->size() * sizeof(float);
                if (kept_bytes <= limits_.kept_message_bytes) keeping->pieces.push_back(shared);
                else keeping.reset();  // too long to keep: streamed at every cycle
            }
            output_.append(std::move(shared));
            if (!ready && made >= frames_of(limits_.lead_seconds)) {
                ready = true;
                finish({Stage::Ready, Failure::None, {}});
            }
            // A message that is kept is converted at full speed: it is
            // bounded already. One that is not waits for the playback.
            if (!keeping) wait_for_playback(frames_of(limits_.ahead_seconds), rate);
        }
    }

    // Until no more than `ahead` frames are queued, or a stop. The device
    // takes its frames at `rate`, so the time to wait is known.
    void wait_for_playback(size_t ahead, int rate) {
        for (;;) {
            const size_t queued = output_.queued_frames();
            if (queued <= ahead) return;
            const auto wait = std::chrono::duration<double>(static_cast<double>(queued - ahead) / rate);
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, wait, [this] { return cancelled_; })) return;
        }
    }

    AudioOutput output_;
    std::shared_ptr<MessageKeeper> keeper_;
    KeyerSoundLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    KeyerMessageState state_;
    std::thread worker_;  // last: joined before the rest goes
};

class ServerSound final : public KeyerSound {
public:
    ServerSound(std::function<AudioDeviceListing()> list, KeyerSoundLimits limits) : list_(std::move(list)), limits_(limits) {}

    KeyerOpening open_output(std::string_view chosen_device) override {
        const AudioDeviceListing listing = list_ ? list_() : AudioDeviceListing{};
        const KeyerTarget target = resolve_keyer_target(chosen_device, listing);
        KeyerOpening opening;
        opening.routing_status = target.status;
        if (target.stand_in) {
            opening.target_missing = true;
            return opening;
        }
        std::optional<std::string> device;  // nothing: the default output
        if (target.device && !target.device->system_default) device = target.device->name;
        auto output = AudioOutput::open(device, AudioOutput::Start::Paused);
        if (!output.is_ok()) {
            opening.error = output.error();
            return opening;
        }
        opening.output = std::make_unique<ServerOutput>(std::move(output.value()), keeper_, limits_);
        return opening;
    }

    size_t kept_bytes() const override { return keeper_->kept_bytes(); }

private:
    std::function<AudioDeviceListing()> list_;
    KeyerSoundLimits limits_;
    std::shared_ptr<MessageKeeper> keeper_ = std::make_shared<MessageKeeper>();
};

}  // namespace

std::unique_ptr<KeyerSound> make_keyer_sound(std::function<AudioDeviceListing()> list_devices, KeyerSoundLimits limits) {
    return std::make_unique<ServerSound>(std::move(list_devices), limits);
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
