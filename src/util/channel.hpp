// Unbounded multi-producer channel, first in first out.
//
// A send to a channel whose receiver is gone is dropped silently (send
// reports false). A receiver learns that every sender is gone through
// disconnected(). Senders are copyable; each copy counts as one producer.
//
// A receiver that waits for more than the channel (a port, a deadline) can
// have a wake-up hook called on every send and when the last sender goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> wakeup;  // called with the lock held
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
    Sender(const Sender& o) : core_(o.core_) { attach(); }
    Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
    Sender& operator=(Sender o) noexcept { std::swap(core_, o.core_); return *this; }
    ~Sender() { detach(); }

    // False when the receiver is gone (the value is dropped) or the sender is empty.
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
            if (core_->wakeup) core_->wakeup();
        }
        core_->ready.notify_one();
        return true;
    }
    explicit operator bool() const { return core_ != nullptr; }

private:
    void attach() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    void detach() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            if (--core_->senders == 0 && core_->wakeup) core_->wakeup();
        }
        core_->ready.notify_all();
        core_.reset();
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& o) noexcept : core_(std::move(o.core_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) { close(); core_ = std::move(o.core_); }
        return *this;
    }
    ~Receiver() { close(); }

    std::optional<T> try_recv() {
        if (!core_) return std::nullopt;
        std::lock_guard lock(core_->mutex);
        if (core_->queue.empty()) return std::nullopt;
        T v = std::move(core_->queue.front());
        core_->queue.pop_front();
        return v;
    }

    // Waits up to `timeout`; empty when nothing arrived or every sender is gone.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!core_) return std::nullopt;
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_for(lock, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
        if (core_->queue.empty()) return std::nullopt;
        T v = std::move(core_->queue.front());
        core_->queue.pop_front();
        return v;
    }

    // How many values are waiting.
    size_t pending() const {
        if (!core_) return 0;
        std::lock_guard lock(core_->mutex);
        return core_->queue.size();
    }

    // `wakeup` is called after every send and when the last sender goes, on
    // the sending thread and under the channel's lock: it must be quick and
    // must not use the channel. Empty: no hook.
    void set_wakeup(std::function<void()> wakeup) {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        core_->wakeup = std::move(wakeup);
    }

    // True once every sender is gone and nothing is left to take.
    bool disconnected() const {
        if (!core_) return true;
        std::lock_guard lock(core_->mutex);
        return core_->senders == 0 && core_->queue.empty();
    }
    explicit operator bool() const { return core_ != nullptr; }

private:
    void close() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            core_->queue.clear();
            core_->wakeup = nullptr;  // whatever it wakes may go with the receiver
        }
        core_.reset();
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace velmora
