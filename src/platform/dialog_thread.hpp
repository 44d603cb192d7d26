// The process's one dialog thread (see run_on_dialog_thread in ui.hpp),
// shared by the systems' implementations of the window-system services.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora::platform {

class DialogThread {
public:
    DialogThread() {
        std::thread([this] { run(); }).detach();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        work_.notify_one();
    }

private:
    [[noreturn]] void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void()>> jobs_;
};

// Started at the first call. Never freed: the thread may still be inside a
// dialog when the process exits, and must not find its queue destroyed
// under it.
inline DialogThread& dialog_thread() {
    static DialogThread* const thread = new DialogThread();
    return *thread;
}

}  // namespace velmora::platform
