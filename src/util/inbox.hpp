// The inbox: how results of background work reach the interface's thread.
//
// A worker thread posts a job (a closure over the owned result); the
// interface's thread drains the inbox once per frame and runs the jobs, in
// the order they were posted, against its own state. Posting wakes the
// interface. The jobs are swapped out under the lock and run unlocked, so a
// job may post again (it then runs in the next drain) and a slow job never
// holds a worker back.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "util/wakeup.hpp"

namespace velmora {

template <class Target>
class Inbox {
public:
    using Job = std::function<void(Target&)>;

    // Interface thread, before any worker posts: who to wake on a post.
    void set_wakeup(std::shared_ptr<RedrawSink> wakeup) {
        std::lock_guard lock(mutex_);
        wakeup_ = std::move(wakeup);
    }

    // Any thread.
    void post(Job job) {
        std::shared_ptr<RedrawSink> wakeup;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            wakeup = wakeup_;
        }
        if (wakeup) wakeup->request_now();
    }

    // Interface thread: runs every job posted before the call; the count.
    size_t drain(Target& target) {
        {
            std::lock_guard lock(mutex_);
            running_.swap(jobs_);
        }
        const size_t n = running_.size();
        for (auto& job : running_) job(target);
        running_.clear();
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<Job> jobs_;
    std::vector<Job> running_;  // interface thread only
    std::shared_ptr<RedrawSink> wakeup_;
};

}  // namespace velmora
