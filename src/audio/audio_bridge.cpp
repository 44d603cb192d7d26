/*
 * Bridges audio between two SDL devices: the capture callback converts each device sample to float
 * and pushes it into a queue shared with the playback callback, which pops samples, converts them
 * to the output format and writes silence where the queue is empty. AudioBridge::start resolves
 * both devices, reads each one's own format, opens both streams paused, sizes the queue depth from
 * the buffers SDL granted, and only then starts capture and then playback. The callbacks store
 * counters that status() reads in a fixed order, and status() also reports a device that has
 * stopped. The slot functions and supervise_audio_bridges start, stop and retry the RX monitor and
 * the TX bridge on each call, based on the conditions, and wait kBridgeRetryInterval after a
 * failure or a lost stream.
 */
#include "audio/audio_bridge.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "audio/audio_system.hpp"
#include "audio/bridge_queue.hpp"
#include "audio/queue_depth.hpp"
#include "audio/sample_convert.hpp"
#include "platform/platform.hpp"

namespace velmora {

namespace {

// The initialisation is positional, so each text lands in the BridgeTexts field at its position;
// the order must follow that declaration. For the RX monitor the capture side is the radio's audio
// and the playback side is the PC listening device.
constexpr BridgeTexts kRxTexts{
    "Périphérique de réception audio RX introuvable",
    "Périphérique d'écoute audio PC introuvable",
    "Erreur format entrée RX : ",
    "Erreur format sortie PC : ",
    "Format d'entrée RX non géré",
    "Format d'écoute PC non géré",
    "Échec d'ouverture flux capture RX : ",
    "Échec d'ouverture flux écoute PC : ",
    "Échec démarrage capture RX : ",
    "Échec démarrage écoute PC : ",
    "Erreur flux capture RX : ",
    "Erreur flux écoute PC : ",
    "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)",
    "Pont audio d'écoute RX désactivé",
};

// For the TX bridge the roles swap: the PC microphone is captured and the radio's sound card is
// played to, so the capture texts name the microphone.
constexpr BridgeTexts kTxTexts{
    "Microphone d'entrée PC introuvable",
    "Carte son Icom d'émission TX introuvable",
    "Erreur format entrée micro : ",
    "Erreur format sortie TX : ",
    "Format d'entrée micro non géré",
    "Format d'émission TX non géré",
    "Échec d'ouverture flux capture micro : ",
    "Échec d'ouverture flux émission TX : ",
    "Échec démarrage capture micro : ",
    "Échec démarrage émission TX : ",
    "Erreur flux capture micro : ",
    "Erreur flux émission TX : ",
    "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)",
    "Pont audio d'émission TX désactivé",
};

// ---------------------------------------------------------------- thread scheduling class
constexpr std::string_view kProAudioTask = "Pro Audio";

// The first callback on a thread asks for the low-latency audio class; the
// class is left when the thread ends (thread_local destruction runs at the
// end of the library's callback thread, before it is joined). The console
// is told what the system really granted; nothing is allocated.
class ProAudioClass {
public:
    // attempted_ is set before the platform call, so a join that fails is not tried again on every
    // later callback on this thread.
    void join_once() {
        if (attempted_) return;
        attempted_ = true;
        platform::write_thread_note(platform::join_pro_audio_class(kProAudioTask, token_));
    }
    // The class is left only when a join was tried, so a thread that never ran a callback writes
    // no note.
    ~ProAudioClass() {
        if (attempted_) platform::write_thread_note(platform::leave_pro_audio_class(token_));
    }

private:
    bool attempted_ = false;
    // The same token is passed to the join and to the leave of this thread's class.
    platform::ProAudioToken token_;
};

// There is one object per callback kind, so the capture and playback callbacks each join once on
// whichever thread runs them.
thread_local ProAudioClass t_capture_class;
thread_local ProAudioClass t_playback_class;

// ---------------------------------------------------------------- what the callbacks share
struct BridgeShared {
    // Capture pushes and playback pops. Once pause() has closed the queue, try_push fails and the
    // capture callback counts the sample as dropped.
    BridgeQueue queue;
    // Set once both streams are open and before either starts (starting a
    // stream takes the library's device lock, which orders it before the
    // first callback); read-only afterwards.
    QueueDepth depth;
    // Playback callback only.
    DepthKeeper keeper;
    // Each counter has one writer (the capture or the playback callback),
    // which stores rather than adds. `captured` is stored before the sample
    // is appended and `played` after it is taken, so that a reader loading
    // `played` first never sees more played than captured.
    std::atomic<uint64_t> captured{0};
    std::atomic<uint64_t> played{0};
    // Samples of output written as silence because the queue was empty, summed over callbacks.
    std::atomic<uint64_t> silence{0};
    // Captured samples that never entered the queue: whole chunks refused by the depth check, plus
    // pushes that failed.
    std::atomic<uint64_t> dropped{0};
    // Queued samples popped and thrown away by the DepthKeeper to bring the queue back down.
    std::atomic<uint64_t> skipped{0};
};

// ---------------------------------------------------------------- formats
struct S16 {
    using Sample = int16_t;
    // Each format ties SDL's native-endian tag to its conversion helpers and its silence value, so
    // one callback template serves all three.
    static constexpr SDL_AudioFormat kSdl = AUDIO_S16SYS;
    static float to_float(Sample s) { return capture_s16(s); }
    static Sample from_float(float x) { return playback_s16(x); }
    static constexpr Sample kSilence = kSilenceS16;
};
struct U16 {
    using Sample = uint16_t;
    static constexpr SDL_AudioFormat kSdl = AUDIO_U16SYS;
    static float to_float(Sample s) { return capture_u16(s); }
    static Sample from_float(float x) { return playback_u16(x); }
    static constexpr Sample kSilence = kSilenceU16;
};
struct F32 {
    using Sample = float;
    static constexpr SDL_AudioFormat kSdl = AUDIO_F32SYS;
    static float to_float(Sample s) { return capture_f32(s); }
    static Sample from_float(float x) { return playback_f32(x); }
    static constexpr Sample kSilence = kSilenceF32;
};

// Any SDL format other than these three maps to Other, which makes the callback lookups return
// null, so start() fails with the format-unsupported text.
SampleFormat sample_format(SDL_AudioFormat f) {
    switch (f) {
        case S16::kSdl: return SampleFormat::S16;
        case U16::kSdl: return SampleFormat::U16;
        case F32::kSdl: return SampleFormat::F32;
        default: return SampleFormat::Other;
    }
}

// ---------------------------------------------------------------- callbacks
// Nothing here allocates or waits: one queue operation per sample, counters
// stored. Depth control: queue_depth.hpp.
template <class Format>
void capture_callback(void* userdata, Uint8* stream, int len) {
    // After the first call on a thread this only tests a flag.
    t_capture_class.join_once();
    auto& shared = *static_cast<BridgeShared*>(userdata);
    using Sample = typename Format::Sample;
    // len is in bytes, so count is in samples across all channels; a trailing partial sample is
    // ignored.
    const size_t count = static_cast<size_t>(len) / sizeof(Sample);
    const size_t frame = shared.depth.frame;
    // Each counter has this callback as its only writer, so it is loaded once, advanced locally
    // and stored.
    uint64_t captured = shared.captured.load(std::memory_order_relaxed);
    uint64_t dropped = shared.dropped.load(std::memory_order_relaxed);
    // The buffer is walked in chunks of depth.frame samples, and the last chunk may be shorter.
    // For example, 2048 samples with a frame of 2 give 1024 chunks.
    for (size_t first = 0; first < count; first += frame) {
        const size_t n = std::min(frame, count - first);
        // When a chunk would not fit below the depth limit, all of it is counted as dropped rather
        // than queued in part.
        if (!capture_frame_fits(shared.queue.size(), shared.depth)) {
            dropped += n;
            continue;
        }
        for (size_t i = first; i < first + n; ++i) {
            Sample s;
            std::memcpy(&s, stream + i * sizeof(Sample), sizeof(Sample));
            // captured is stored one ahead before the push, so a reader never sees a sample played
            // that is not yet counted. If the push fails, the store below takes it back.
            shared.captured.store(captured + 1, std::memory_order_release);
            if (shared.queue.try_push(Format::to_float(s))) {
                ++captured;
            } else {
                shared.captured.store(captured, std::memory_order_release);
                ++dropped;  // closed (the bridge is stopping) or, below the ceiling, never
            }
        }
    }
    // dropped is stored once per callback; relaxed order is enough because no other counter is
    // ordered against it.
    shared.dropped.store(dropped, std::memory_order_relaxed);
}

template <class Format>
void playback_callback(void* userdata, Uint8* stream, int len) {
    t_playback_class.join_once();
    auto& shared = *static_cast<BridgeShared*>(userdata);
    using Sample = typename Format::Sample;
    const size_t count = static_cast<size_t>(len) / sizeof(Sample);
    uint64_t played = shared.played.load(std::memory_order_relaxed);
    float x;
    // skip_before returns how many queued samples to discard before this buffer is filled, and
    // zero when the depth is in range. The loop stops early if the queue empties first.
    if (size_t skip = shared.keeper.skip_before(shared.queue.size(), count)) {
        uint64_t skipped = shared.skipped.load(std::memory_order_relaxed);
        // Stored before `played` moves on: captured >= played + skipped holds for a reader.
        while (skip-- && shared.queue.try_pop(x)) ++skipped;
        shared.skipped.store(skipped, std::memory_order_release);
    }
    uint64_t silent = 0;
    for (size_t i = 0; i < count; ++i) {
        // Every position starts as silence and tries its own pop, so samples that capture pushes
        // during this callback can still fill later positions.
        Sample out = Format::kSilence;
        if (shared.queue.try_pop(x)) {
            out = Format::from_float(x);
            // played is stored after the pop, following the rule in BridgeShared.
            shared.played.store(++played, std::memory_order_release);
        } else {
            ++silent;
        }
        std::memcpy(stream + i * sizeof(Sample), &out, sizeof(Sample));
    }
    // silence is written only when something was silent, and then once per callback.
    if (silent) shared.silence.store(shared.silence.load(std::memory_order_relaxed) + silent, std::memory_order_relaxed);
}

// Null for Other; start() checks for it before opening the stream.
SDL_AudioCallback capture_callback_for(SampleFormat f) {
    switch (f) {
        case SampleFormat::S16: return capture_callback<S16>;
        case SampleFormat::U16: return capture_callback<U16>;
        case SampleFormat::F32: return capture_callback<F32>;
        case SampleFormat::Other: break;
    }
    return nullptr;
}

SDL_AudioCallback playback_callback_for(SampleFormat f) {
    switch (f) {
        case SampleFormat::S16: return playback_callback<S16>;
        case SampleFormat::U16: return playback_callback<U16>;
        case SampleFormat::F32: return playback_callback<F32>;
        case SampleFormat::Other: break;
    }
    return nullptr;
}

// ---------------------------------------------------------------- devices
struct DeviceChoice {
    bool system_default = false;
    int index = -1;    // position in the library's list (named devices)
    std::string name;  // the library's name (named devices)
};

// A stored name that is empty or only whitespace counts as the system default, as does
// kSystemDefaultDevice with surrounding whitespace trimmed; for example "  " and "\t" both choose
// the default.
bool is_default_choice(std::string_view stored) {
    size_t b = stored.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return true;
    size_t e = stored.find_last_not_of(" \t\r\n\f\v");
    return stored.substr(b, e - b + 1) == kSystemDefaultDevice;
}

// For the default choice no name is kept, and SDL is later given a null name. A named device
// becomes its index and name in SDL's list, found by resolve_audio_device.
std::optional<DeviceChoice> find_device(std::string_view stored, bool capture) {
    const int iscapture = capture ? 1 : 0;
    if (is_default_choice(stored)) {
        char* name = nullptr;
        SDL_AudioSpec stream_format{};
        const bool has_default = SDL_GetDefaultAudioInfo(&name, &stream_format, iscapture) == 0;
        SDL_free(name);
        // The default is refused only when SDL reports no default and also lists no device in that
        // direction.
        if (!has_default && SDL_GetNumAudioDevices(iscapture) <= 0) return std::nullopt;
        return DeviceChoice{true, -1, {}};
    }
    const auto devices = list_sound_devices(capture ? AudioDirection::Input : AudioDirection::Output);
    const auto index = resolve_audio_device(stored, devices);
    if (!index) return std::nullopt;
    return DeviceChoice{false, static_cast<int>(*index), *devices[*index].name};
}

// Reads the device's own rate, format and channel count, through the default-device query or
// through the list index, so that the stream can be opened without conversion.
Result<SDL_AudioSpec> default_config(const DeviceChoice& device, bool capture) {
    SDL_AudioSpec stream_format{};
    if (device.system_default) {
        char* name = nullptr;
        const int rc = SDL_GetDefaultAudioInfo(&name, &stream_format, capture ? 1 : 0);
        SDL_free(name);
        if (rc != 0) return Result<SDL_AudioSpec>::fail(SDL_GetError());
    } else if (SDL_GetAudioDeviceSpec(device.index, capture ? 1 : 0, &stream_format) != 0) {
        return Result<SDL_AudioSpec>::fail(SDL_GetError());
    }
    return stream_format;
}

// Buffers: the power of two of frames at or above 20 ms for a capture and
// 10 ms for a playback (1024 and 512 frames at 44.1 or 48 kHz). SDL's
// default (2048 frames, 46 ms, for both) put the two buffers alone at 93 ms
// of lag, over the bridge's whole budget. Captures get the longer buffer:
// with 512 frames the PulseAudio server delivered a capture that also had a
// playback going at 40 % of its rate, losing the rest.
constexpr int kCaptureBufferMs = 20;
constexpr int kPlaybackBufferMs = 10;

// The result is the smallest power of two, starting at 64, that reaches the wanted frame count.
// For a capture at 96000 Hz, wanted is 1920, giving 2048; a rate of 0 gives 64.
int stream_buffer_frames(int rate, bool capture) {
    const int wanted = rate * (capture ? kCaptureBufferMs : kPlaybackBufferMs) / 1000;
    int frames = 64;
    while (frames < wanted) frames *= 2;
    return frames;
}

// Opens a paused stream at the device's own configuration.
Result<SDL_AudioDeviceID> open_stream(const DeviceChoice& device, bool capture, const SDL_AudioSpec& config,
                                      SDL_AudioCallback callback, void* userdata, SDL_AudioSpec& have) {
    // The request copies the device's own format, so the callback chosen for config.format matches
    // the bytes SDL hands it; granted.samples reports the buffer size actually used.
    SDL_AudioSpec want{};
    want.freq = config.freq;
    want.format = config.format;
    want.channels = config.channels;
    want.samples = static_cast<Uint16>(stream_buffer_frames(config.freq, capture));
    want.callback = callback;
    want.userdata = userdata;
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(device.system_default ? nullptr : device.name.c_str(), capture ? 1 : 0, &want, &have, 0);
    if (id == 0) return Result<SDL_AudioDeviceID>::fail(SDL_GetError());
    return id;
}

Status start_stream(SDL_AudioDeviceID id) {
    // Unpausing starts the callbacks. A stream that is not playing right afterwards is reported as
    // a lost device.
    SDL_PauseAudioDevice(id, 0);
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_PLAYING) return Status::fail(std::string(kDeviceLostText));
    return Status::ok();
}

std::string with_error(std::string_view text, const std::string& error) {
    std::string line(text);
    line += error;
    return line;
}

}  // namespace

// Any kind other than RxMonitor gets the TX texts.
const BridgeTexts& bridge_texts(BridgeKind kind) { return kind == BridgeKind::RxMonitor ? kRxTexts : kTxTexts; }

// ---------------------------------------------------------------- AudioBridge
struct AudioBridge::Impl {
    Impl(BridgeKind k, AudioSystem s) : kind(k), system(std::move(s)) {}
    // Pausing first closes the queue, so a capture callback still running finishes its buffer
    // without queuing.
    ~Impl() {
        pause();
        // Closing joins the callback threads; the shared block outlives them.
        if (capture) SDL_CloseAudioDevice(capture);
        if (playback) SDL_CloseAudioDevice(playback);
    }
    void pause() {
        // The queue first: a capture callback still running drops the rest
        // of its buffer.
        shared.queue.close();
        if (capture) SDL_PauseAudioDevice(capture, 1);
        if (playback) SDL_PauseAudioDevice(playback, 1);
        paused = true;
    }

    BridgeKind kind;
    AudioSystem system;  // keeps the audio subsystem up while the streams live
    BridgeShared shared;
    SDL_AudioDeviceID capture = 0;
    SDL_AudioDeviceID playback = 0;
    StreamInfo capture_info;
    StreamInfo playback_info;
    bool paused = false;
    // These flags make each direction's lost-stream message print once for the life of this
    // bridge.
    bool capture_error_reported = false;
    bool playback_error_reported = false;
};

AudioBridge::AudioBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioBridge::~AudioBridge() = default;

// Devices and configurations are checked before any stream opens. Each failure returns the kind's
// text, with SDL's error appended where there is one.
Result<std::unique_ptr<AudioBridge>> AudioBridge::start(BridgeKind kind, std::string_view capture_device,
                                                        std::string_view playback_device) {
    using R = Result<std::unique_ptr<AudioBridge>>;
    const BridgeTexts& t = bridge_texts(kind);
    auto system = AudioSystem::open();
    if (!system) return R::fail(std::string(t.capture_not_found));  // no sound server: no device

    const auto capture = find_device(capture_device, true);
    if (!capture) return R::fail(std::string(t.capture_not_found));
    const auto playback = find_device(playback_device, false);
    if (!playback) return R::fail(std::string(t.playback_not_found));

    const auto capture_config = default_config(*capture, true);
    if (!capture_config) return R::fail(with_error(t.capture_config_error, capture_config.error()));
    const auto playback_config = default_config(*playback, false);
    if (!playback_config) return R::fail(with_error(t.playback_config_error, playback_config.error()));

    // From here on the Impl owns whatever is open: an early return closes it.
    auto impl = std::make_unique<Impl>(kind, std::move(system.value()));

    const SampleFormat capture_format = sample_format(capture_config.value().format);
    const SDL_AudioCallback on_capture = capture_callback_for(capture_format);
    // An unsupported format fails after the Impl exists; its destructor then has nothing to close
    // yet.
    if (!on_capture) return R::fail(std::string(t.capture_format_unsupported));
    SDL_AudioSpec granted{};
    // Both callbacks get a pointer to impl->shared. The Impl stays on the heap and is moved as a
    // unique_ptr, so the address stays valid while the streams run.
    auto capture_id = open_stream(*capture, true, capture_config.value(), on_capture, &impl->shared, granted);
    if (!capture_id) return R::fail(with_error(t.capture_open_failed, capture_id.error()));
    impl->capture = capture_id.value();
    impl->capture_info = {capture_config.value().freq, capture_config.value().channels, capture_format, granted.samples};

    const SampleFormat playback_format = sample_format(playback_config.value().format);
    const SDL_AudioCallback on_playback = playback_callback_for(playback_format);
    if (!on_playback) return R::fail(std::string(t.playback_format_unsupported));
    // granted is reused, now holding the playback buffer size.
    auto playback_id = open_stream(*playback, false, playback_config.value(), on_playback, &impl->shared, granted);
    if (!playback_id) return R::fail(with_error(t.playback_open_failed, playback_id.error()));
    impl->playback = playback_id.value();
    impl->playback_info = {playback_config.value().freq, playback_config.value().channels, playback_format,
                           granted.samples};

    // The depth comes from both streams' channel counts and granted buffers and from the queue's
    // capacity. It must be set here, while both streams are still paused, because the callbacks
    // read it without locking.
    impl->shared.depth = queue_depth_for(
        QueueStreams{impl->capture_info.channels, impl->capture_info.buffer_frames, impl->playback_info.rate,
                     impl->playback_info.channels, impl->playback_info.buffer_frames},
        impl->shared.queue.capacity());
    impl->shared.keeper = DepthKeeper(impl->shared.depth);

    // Capture starts before playback. If playback fails to start, the Impl's destructor pauses and
    // closes both streams.
    if (auto s = start_stream(impl->capture); !s) return R::fail(with_error(t.capture_start_failed, s.error()));
    if (auto s = start_stream(impl->playback); !s) return R::fail(with_error(t.playback_start_failed, s.error()));
    return std::unique_ptr<AudioBridge>(new AudioBridge(std::move(impl)));
}

BridgeKind AudioBridge::kind() const { return impl_->kind; }

void AudioBridge::pause() {
    // Pausing is done once; later calls change nothing.
    if (!impl_->paused) impl_->pause();
}

BridgeStatus AudioBridge::status() const {
    BridgeStatus s;
    s.running = !impl_->paused;
    s.capture = impl_->capture_info;
    s.playback = impl_->playback_info;
    // What was taken before what was appended: see BridgeShared.
    s.skipped = impl_->shared.skipped.load(std::memory_order_acquire);
    s.played = impl_->shared.played.load(std::memory_order_acquire);
    s.captured = impl_->shared.captured.load(std::memory_order_acquire);
    s.silence = impl_->shared.silence.load(std::memory_order_relaxed);
    s.dropped = impl_->shared.dropped.load(std::memory_order_relaxed);
    s.ceiling = impl_->shared.depth.ceiling;
    s.queued = impl_->shared.queue.size();
    // A stream is lost only while the bridge runs and SDL reports it stopped.
    s.capture_lost = !impl_->paused && SDL_GetAudioDeviceStatus(impl_->capture) == SDL_AUDIO_STOPPED;
    s.playback_lost = !impl_->paused && SDL_GetAudioDeviceStatus(impl_->playback) == SDL_AUDIO_STOPPED;
    return s;
}

// Each direction's loss is written to the console at most once per bridge.
void AudioBridge::report_stream_errors(const AudioConsole& console) {
    const BridgeStatus s = status();
    const BridgeTexts& t = bridge_texts(impl_->kind);
    if (s.capture_lost && !impl_->capture_error_reported) {
        impl_->capture_error_reported = true;
        *console.err << t.capture_stream_error << kDeviceLostText << std::endl;
    }
    if (s.playback_lost && !impl_->playback_error_reported) {
        impl_->playback_error_reported = true;
        *console.err << t.playback_stream_error << kDeviceLostText << std::endl;
    }
}

// ---------------------------------------------------------------- slots
namespace {

Status start_into(std::unique_ptr<AudioBridge>& slot, BridgeKind kind, std::string_view capture,
                  std::string_view playback, const AudioConsole& console) {
    // A slot that already holds a bridge is left as it is, and success is reported without
    // printing the started line again.
    if (slot) return Status::ok();
    auto bridge = AudioBridge::start(kind, capture, playback);
    if (!bridge) return Status::fail(bridge.error());
    slot = std::move(bridge.value());
    *console.out << bridge_texts(kind).started << std::endl;
    return Status::ok();
}

void stop_slot(std::unique_ptr<AudioBridge>& slot, const AudioConsole& console) {
    if (!slot) return;
    // The slot is emptied first, so it reads as stopped while the bridge is paused, announced and
    // destroyed.
    std::unique_ptr<AudioBridge> bridge = std::move(slot);
    bridge->pause();
    *console.out << bridge_texts(bridge->kind()).stopped << std::endl;
    bridge.reset();
}

// Holds references to one bridge's slot and retry state, its start function, and the device names
// and prefix used in failure reports.
struct Supervised {
    std::unique_ptr<AudioBridge>& slot;
    BridgeRetry& retry;
    std::function<Status(const AudioConsole&)> start;
    std::string_view capture;
    std::string_view playback;
    std::string_view failure_prefix;
};

// A bridge that should not run is stopped and its retry time cleared. A running one is checked for
// a lost stream, and a stopped one is started once its retry time has passed.
void supervise_one(const Supervised& b, bool should_run, const AudioConsole& console,
                   std::chrono::steady_clock::time_point now) {
    if (!should_run) {
        stop_slot(b.slot, console);
        b.retry.next_attempt.reset();
        return;
    }
    if (b.slot) {
        b.slot->report_stream_errors(console);
        const BridgeStatus s = b.slot->status();
        if (!s.capture_lost && !s.playback_lost) return;
        // A lost stream never plays again: let go of it and look for the
        // device again in a second.
        stop_slot(b.slot, console);
        b.retry.next_attempt = now + kBridgeRetryInterval;
        return;
    }
    // Start attempts are spaced by kBridgeRetryInterval; no retry time means the bridge may try
    // now.
    if (b.retry.next_attempt && now < *b.retry.next_attempt) return;
    if (auto s = b.start(console); !s) {
        std::string line(b.failure_prefix);
        line += s.error();
        // The key joins the message with both device names, so the same failure on the same
        // devices prints once, while a new error or a device change prints again.
        std::string reported = line + '\n' + std::string(b.capture) + '\n' + std::string(b.playback);
        if (reported != b.retry.reported) {
            *console.err << line << std::endl;
            b.retry.reported = std::move(reported);
        }
        b.retry.next_attempt = now + kBridgeRetryInterval;
        return;
    }
    // Success clears the retry state, so a later failure prints again even if its text is the
    // same.
    b.retry = BridgeRetry{};
}

}  // namespace

Status start_rx_monitor(AudioBridges& bridges, const AudioDeviceSettings& devices, const AudioConsole& console) {
    return start_into(bridges.rx_monitor, BridgeKind::RxMonitor, devices.audio_input_device, devices.audio_monitor_device,
                      console);
}

Status start_tx_bridge(AudioBridges& bridges, const AudioDeviceSettings& devices, const AudioConsole& console) {
    // The check runs only when no TX bridge is running; otherwise start_into leaves the running
    // bridge alone.
    if (!bridges.tx_bridge && transmit_source_is_radio(devices, list_sound_devices()))
        return Status::fail(std::string(kTxSourceIsRadioText));
    return start_into(bridges.tx_bridge, BridgeKind::TxAudio, devices.audio_mic_device, devices.audio_output_device,
                      console);
}

void stop_rx_monitor(AudioBridges& bridges, const AudioConsole& console) { stop_slot(bridges.rx_monitor, console); }
void stop_tx_bridge(AudioBridges& bridges, const AudioConsole& console) { stop_slot(bridges.tx_bridge, console); }

BridgeStatus rx_monitor_status(const AudioBridges& bridges) {
    return bridges.rx_monitor ? bridges.rx_monitor->status() : BridgeStatus{};
}
BridgeStatus tx_bridge_status(const AudioBridges& bridges) {
    return bridges.tx_bridge ? bridges.tx_bridge->status() : BridgeStatus{};
}

bool rx_monitor_should_run(const BridgeConditions& c) {
    // The RX monitor runs only while connected, the radio is alive, monitoring is on and the radio
    // is not transmitting.
    return c.connected && c.radio_alive && c.rx_audio_monitor && !c.transmitting;
}

bool tx_bridge_should_run(const BridgeConditions& c) {
    // The TX bridge needs data mode and transmitting, so the two bridges never run on the same
    // call.
    return c.connected && c.radio_alive && c.current_data_mode && c.transmitting;
}

void supervise_audio_bridges(AudioBridges& bridges, const BridgeConditions& conditions,
                             const AudioDeviceSettings& devices, const AudioConsole& console,
                             std::chrono::steady_clock::time_point now) {
    // The RX monitor is supervised before the TX bridge on each call; each keeps its own retry
    // state.
    const auto start_rx = [&](const AudioConsole& c) { return start_rx_monitor(bridges, devices, c); };
    const auto start_tx = [&](const AudioConsole& c) { return start_tx_bridge(bridges, devices, c); };
    supervise_one({bridges.rx_monitor, bridges.rx_retry, start_rx, devices.audio_input_device,
                   devices.audio_monitor_device, kRxActivationFailedPrefix},
                  rx_monitor_should_run(conditions), console, now);
    supervise_one({bridges.tx_bridge, bridges.tx_retry, start_tx, devices.audio_mic_device,
                   devices.audio_output_device, kTxActivationFailedPrefix},
                  tx_bridge_should_run(conditions), console, now);
}

// Returns the earlier of the two pending retry times, the only one if just one is set, or nothing
// when neither bridge is waiting.
std::optional<std::chrono::steady_clock::time_point> next_bridge_attempt(const AudioBridges& bridges) {
    const auto& rx = bridges.rx_retry.next_attempt;
    const auto& tx = bridges.tx_retry.next_attempt;
    if (rx && tx) return std::min(*rx, *tx);
    return rx ? rx : tx;
}

}  // namespace velmora
