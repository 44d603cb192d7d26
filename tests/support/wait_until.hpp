// Waiting on what a test can observe rather than on the clock: a condition
// polled every few milliseconds until it holds or a generous limit passes.
// The limit only bounds a failing test; a passing one goes on as soon as the
// condition holds, however loaded the machine (sanitizers, parallel ctest).
#pragma once

#include <chrono>
#include <thread>

namespace velmora::testing {

// True as soon as `done()` holds; false when it still does not after
// `limit` (it is asked once more then: a stalled test thread is not the
// program's fault).
template <class Predicate>
bool wait_until(Predicate&& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace velmora::testing
