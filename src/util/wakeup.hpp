// Redraw requests: how work done elsewhere (the link, downloads, audio, the
// keyer's playback) wakes the interface. The interface's host implements it;
// the threads that deliver something only call request_now.
#pragma once

#include <chrono>
#include <string_view>

namespace velmora {

class RedrawSink {
public:
    virtual ~RedrawSink() = default;
    // Any thread: a frame of every window as soon as possible.
    virtual void request_now() = 0;
    // The interface's thread only: a frame after `delay` at the latest.
    virtual void request_in(std::chrono::milliseconds delay) = 0;

    // Any thread: a frame of the window `id` as soon as possible, the other
    // windows keeping what they show. A request made while the interface's
    // thread builds a cycle is served in that cycle when the window has not
    // been drawn yet, in the next one otherwise. A host that cannot draw one
    // window alone draws them all.
    virtual void request_window(std::string_view id) {
        (void)id;
        request_now();
    }

    // Any thread: something was delivered whose effect is not known yet (the
    // link's events). The interface takes it in as soon as possible and asks
    // for the windows that show what changed; a host that cannot tell draws
    // every window.
    virtual void request_intake() { request_now(); }
};

// A sink that asks for nothing: the default before a host exists, and in tests
// that do not count frames.
class NoRedraw final : public RedrawSink {
public:
    void request_now() override {}
    void request_in(std::chrono::milliseconds) override {}
    void request_window(std::string_view) override {}
    void request_intake() override {}
};

}  // namespace velmora
