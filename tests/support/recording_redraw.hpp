// A redraw sink that records what it was asked: the count of immediate
// requests, every timed one, the windows asked for by name, and the
// link's intake wake-ups.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/wakeup.hpp"

namespace velmora::testing {

class RecordingRedraw final : public RedrawSink {
public:
    void request_now() override { ++now_count; }
    void request_in(std::chrono::milliseconds delay) override { delays.push_back(delay); }
    void request_window(std::string_view id) override {
        window_requests.emplace_back(id);
        pending_windows.emplace_back(id);
    }
    void request_intake() override { ++intake_count; }
    std::atomic<int> now_count = 0;  // other threads may ask
    std::atomic<int> intake_count = 0;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::string> window_requests;  // every request_window, in order
    std::vector<std::string> pending_windows;  // those the host has not served yet
};

}  // namespace velmora::testing
