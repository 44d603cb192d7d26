// Playback of decoded messages on one output device (the beacon keyer's).
//
// An AudioOutput is an SDL playback stream at the device's own rate, float
// samples, mono or stereo as the device prefers (a device with more
// channels gets stereo, which the sound server spreads). The stream's
// callback runs on SDL's audio thread and takes samples from the sources
// queued by play(); with nothing queued it plays silence.
//
// Threads. The owner (the GUI thread) alone opens, resumes, stops and drops
// outputs; a worker that streams a long message may append pieces and read
// the queue's length while the output lives. They meet the audio thread
// only under SDL's device lock, held for no longer than a queue operation or
// one callback's copy.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_file.hpp"
#include "util/result.hpp"

namespace velmora {

class AudioOutput {
public:
    // Opens and starts a stream on the output device of that name as SDL
    // lists it, or on the system's default output for nothing. Takes its own
    // hold of the audio subsystem. The library's error text when the
    // subsystem cannot start or the device cannot be opened (an unknown name
    // included).
    // Paused: the stream is opened silent and queues what is appended until
    // resume() (a message prepared before the transmitter is keyed).
    enum class Start { Playing, Paused };
    static Result<AudioOutput> open(std::optional<std::string> device_name, Start start = Start::Playing);

    AudioOutput(AudioOutput&& other) noexcept;
    AudioOutput& operator=(AudioOutput&& other) noexcept;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    // Stops at once and closes the device; its audio thread has ended when
    // this returns.
    ~AudioOutput();

    // The stream's format: decode to these to play without a conversion.
    int rate() const;
    int channels() const;

    // Appends the source to what is queued, at volume 1.0; it starts playing
    // at once when nothing else is queued. A source at another rate or
    // channel count is converted here first (convert_audio), on the
    // caller's thread; an empty or shapeless source is ignored.
    void play(DecodedAudio source);
    // Appends samples already in the stream's format (interleaved, whole
    // frames); shared, so that a kept message is queued without a copy. Any
    // thread.
    void append(std::shared_ptr<const std::vector<float>> samples);
    // Starts a stream opened paused.
    void resume();
    // Something is still queued or being handed to the device.
    bool playing() const;
    // The frames queued that the device has not taken yet. Any thread.
    size_t queued_frames() const;
    // Drops everything queued: silence from the next callback on.
    void stop();

    struct Impl;

private:
    explicit AudioOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
