// A redraw sink that records what it was asked: the count of immediate
// requests and every timed one.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "util/wakeup.hpp"

namespace velmora::testing {

class RecordingRedraw final : public RedrawSink {
public:
    void request_now() override { ++now_count; }
    void request_in(std::chrono::milliseconds delay) override { delays.push_back(delay); }
    std::atomic<int> now_count = 0;  // other threads may ask
    std::vector<std::chrono::milliseconds> delays;
};

}  // namespace velmora::testing
