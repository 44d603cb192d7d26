// Test instruments on the private sound server of scripts/session.sh: a tone
// source playing into an output device, a recorder listening to an input
// device, and the tone's measurement. They talk to SDL directly, beside the
// bridge under test, each stream at its device's own configuration.
//
// The session's devices: outputs "USB_Audio_CODEC" (the radio), "Speakers"
// and "Slow_Line" (8 kHz mono float); inputs "USB_Audio_CODEC" and
// "Speakers_Monitor" hear what is played into the sinks of the same name,
// "Line_In_32bit" delivers 32-bit integers.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_system.hpp"

namespace velmora::testing {

inline constexpr const char* kRadioOut = "USB_Audio_CODEC";
inline constexpr const char* kRadioIn = "USB_Audio_CODEC";
inline constexpr const char* kSpeakersOut = "Speakers";
inline constexpr const char* kSpeakersIn = "Speakers_Monitor";
inline constexpr const char* kSlowOut = "Slow_Line";
inline constexpr const char* kLine32In = "Line_In_32bit";

// Empty when the test server's devices are all there; why not otherwise.
inline std::string session_missing() {
    auto system = AudioSystem::open();
    if (!system) return "no audio subsystem: " + system.error();
    // Linux talks to the server itself; Windows (Wine) reaches it through
    // the system's sound service, which lists the same sinks and sources by
    // their descriptions, beside a default "PulseAudio" device and the
    // sinks' monitors.
    const std::string driver = system.value().driver();
    if (driver != "pulseaudio" && driver != "wasapi" && driver != "directsound")
        return "driver is " + driver + ", not pulseaudio, wasapi or directsound";
    const auto has = [](const std::vector<AudioDeviceInfo>& list, const char* name) {
        return std::any_of(list.begin(), list.end(), [&](const AudioDeviceInfo& d) { return d.name == name; });
    };
    const auto in = list_sound_devices(AudioDirection::Input);
    const auto out = list_sound_devices(AudioDirection::Output);
    for (const char* n : {kRadioOut, kSpeakersOut, kSlowOut})
        if (!has(out, n)) return std::string("no output device ") + n;
    for (const char* n : {kRadioIn, kSpeakersIn, kLine32In})
        if (!has(in, n)) return std::string("no input device ") + n;
    return {};
}

// Empty when the tests talk to the session's server directly; otherwise
// that they reach it through Wine's sound service, which adds a default
// device named "PulseAudio" and the sinks' monitors to the listing and
// hands every stream over as 32-bit float (shared mode).
inline std::string through_sound_service() {
    auto system = AudioSystem::open();
    if (!system || system.value().driver() == "pulseaudio") return {};
    return "the server is reached through Wine's sound service (" + system.value().driver() + "): ";
}

inline std::optional<SDL_AudioSpec> device_format(const char* name, bool capture) {
    const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        const char* listed = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
        SDL_AudioSpec stream_format{};
        if (listed && std::strcmp(listed, name) == 0 && SDL_GetAudioDeviceSpec(i, capture ? 1 : 0, &stream_format) == 0)
            return stream_format;
    }
    return std::nullopt;
}

// Plays a sine on every channel of an output device; the amplitude may be
// changed while it plays (bursts for latency measurements).
class ToneSource {
public:
    ~ToneSource() { close(); }
    bool open(const char* device, double frequency, float amplitude) {
        auto stream_format = device_format(device, false);
        if (!stream_format || (stream_format->format != AUDIO_S16SYS && stream_format->format != AUDIO_F32SYS)) return false;
        frequency_ = frequency;
        amplitude_.store(amplitude);
        SDL_AudioSpec want = *stream_format;
        want.samples = 0;
        want.callback = &ToneSource::callback;
        want.userdata = this;
        id_ = SDL_OpenAudioDevice(device, 0, &want, &spec_, 0);
        if (id_ == 0) return false;
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }
    void close() {
        if (id_) SDL_CloseAudioDevice(id_);
        id_ = 0;
    }
    void set_amplitude(float a) { amplitude_.store(a); }
    // Frames played since open: the burst edges are placed by frame count.
    uint64_t frames() const { return frames_.load(); }

private:
    static void callback(void* self_ptr, Uint8* stream, int len) {
        auto& self = *static_cast<ToneSource*>(self_ptr);
        const int ch = self.spec_.channels;
        const size_t bytes = self.spec_.format == AUDIO_F32SYS ? 4 : 2;
        const size_t frames = static_cast<size_t>(len) / bytes / static_cast<size_t>(ch);
        const float a = self.amplitude_.load();
        const double step = 2.0 * std::numbers::pi * self.frequency_ / self.spec_.freq;
        for (size_t f = 0; f < frames; ++f) {
            const float v = a * static_cast<float>(std::sin(self.phase_));
            self.phase_ = std::fmod(self.phase_ + step, 2.0 * std::numbers::pi);
            for (int c = 0; c < ch; ++c) {
                Uint8* at = stream + (f * static_cast<size_t>(ch) + static_cast<size_t>(c)) * bytes;
                if (bytes == 4) {
                    std::memcpy(at, &v, 4);
                } else {
                    const auto s = static_cast<int16_t>(std::lround(v * 32767.0f));
                    std::memcpy(at, &s, 2);
                }
            }
        }
        self.frames_.fetch_add(frames);
    }

    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec spec_{};
    double frequency_ = 1000;
    double phase_ = 0;
    std::atomic<float> amplitude_{0};
    std::atomic<uint64_t> frames_{0};
};

// Records the first channel of an input device into memory allocated up
// front, with the arrival time of every buffer.
class Recorder {
public:
    struct Arrival {
        size_t end;  // samples recorded once this buffer was in
        std::chrono::steady_clock::time_point at;
    };

    ~Recorder() { close(); }
    bool open(const char* device, double seconds) {
        auto stream_format = device_format(device, true);
        if (!stream_format || (stream_format->format != AUDIO_S16SYS && stream_format->format != AUDIO_F32SYS)) return false;
        samples_.assign(static_cast<size_t>(seconds * stream_format->freq), 0.0f);
        arrivals_.assign(samples_.size() / 64 + 16, Arrival{});
        SDL_AudioSpec want = *stream_format;
        want.samples = 0;
        want.callback = &Recorder::callback;
        want.userdata = this;
        id_ = SDL_OpenAudioDevice(device, 1, &want, &spec_, 0);
        if (id_ == 0) return false;
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }
    void close() {
        if (id_) SDL_CloseAudioDevice(id_);
        id_ = 0;
    }
    int rate() const { return spec_.freq; }
    size_t size() const { return count_.load(std::memory_order_acquire); }
    const float* data() const { return samples_.data(); }
    size_t arrivals() const { return arrival_count_.load(std::memory_order_acquire); }
    const Arrival& arrival(size_t i) const { return arrivals_[i]; }

    // The steady-clock instant at which sample `index` was captured, from the
    // arrival of its buffer (its last sample arrived then).
    std::chrono::steady_clock::time_point time_of(size_t index) const {
        const size_t n = arrivals();
        for (size_t i = 0; i < n; ++i) {
            if (arrivals_[i].end > index) {
                const auto late = std::chrono::duration<double>(static_cast<double>(arrivals_[i].end - 1 - index) / rate());
                return arrivals_[i].at - std::chrono::duration_cast<std::chrono::steady_clock::duration>(late);
            }
        }
        return {};
    }

    // Waits until `want` samples exist after the first one at or above
    // `threshold` plus `settle`; the position of that first loud sample.
    std::optional<size_t> wait_for_signal(float threshold, size_t settle, size_t want, std::chrono::seconds limit,
                                          size_t from = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<size_t> onset;
        size_t scanned = from;
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t n = size();
            for (; !onset && scanned < n; ++scanned)
                if (std::fabs(samples_[scanned]) >= threshold) onset = scanned;
            if (onset && n >= *onset + settle + want) return onset;
            if (n >= samples_.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

private:
    static void callback(void* self_ptr, Uint8* stream, int len) {
        auto& self = *static_cast<Recorder*>(self_ptr);
        const auto now = std::chrono::steady_clock::now();
        const int ch = self.spec_.channels;
        const size_t bytes = self.spec_.format == AUDIO_F32SYS ? 4 : 2;
        const size_t frames = static_cast<size_t>(len) / bytes / static_cast<size_t>(ch);
        size_t n = self.count_.load(std::memory_order_relaxed);
        for (size_t f = 0; f < frames && n < self.samples_.size(); ++f, ++n) {
            const Uint8* at = stream + f * static_cast<size_t>(ch) * bytes;
            if (bytes == 4) {
                std::memcpy(&self.samples_[n], at, 4);
            } else {
                int16_t s;
                std::memcpy(&s, at, 2);
                self.samples_[n] = static_cast<float>(s) / 32767.0f;
            }
        }
        self.count_.store(n, std::memory_order_release);
        const size_t a = self.arrival_count_.load(std::memory_order_relaxed);
        if (a < self.arrivals_.size()) {
            self.arrivals_[a] = {n, now};
            self.arrival_count_.store(a + 1, std::memory_order_release);
        }
    }

    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec spec_{};
    std::vector<float> samples_;
    std::vector<Arrival> arrivals_;
    std::atomic<size_t> count_{0};
    std::atomic<size_t> arrival_count_{0};
};

struct ToneMeasure {
    double frequency = 0;  // Hz
    double amplitude = 0;  // peak, 1.0 = full scale
    size_t cycles = 0;
};

// The tone's frequency from the median period between rising zero
// crossings (interpolated), and its amplitude from the median cycle peak:
// a short gap in the signal moves neither.
inline ToneMeasure measure_tone(const float* x, size_t n, int rate) {
    std::vector<double> crossings;
    for (size_t i = 1; i < n; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    ToneMeasure m;
    if (crossings.size() < 3) return m;
    std::vector<double> periods;
    std::vector<double> peaks;
    for (size_t k = 1; k < crossings.size(); ++k) {
        periods.push_back(crossings[k] - crossings[k - 1]);
        float peak = 0;
        for (auto i = static_cast<size_t>(crossings[k - 1]); i <= static_cast<size_t>(crossings[k]) && i < n; ++i)
            peak = std::max(peak, std::fabs(x[i]));
        peaks.push_back(peak);
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    m.frequency = rate / median(periods);
    m.amplitude = median(peaks);
    m.cycles = periods.size();
    return m;
}

}  // namespace velmora::testing
