// Redraw requests: how work done elsewhere (the link, downloads, audio, the
// keyer's playback) wakes the interface. The interface's host implements it;
// the threads that deliver something only call request_now.
#pragma once

#include <chrono>

namespace velmora {

class RedrawSink {
public:
    virtual ~RedrawSink() = default;
    // Any thread: a frame of every window as soon as possible.
    virtual void request_now() = 0;
    // The interface's thread only: a frame after `delay` at the latest.
    virtual void request_in(std::chrono::milliseconds delay) = 0;
};

// A sink that asks for nothing: the default before a host exists, and in tests
// that do not count frames.
class NoRedraw final : public RedrawSink {
public:
    void request_now() override {}
    void request_in(std::chrono::milliseconds) override {}
};

}  // namespace velmora
