/*
 * Runs tasks one at a time, in the order queued, on one worker thread. post() and sync() append
 * under the mutex and wake the worker, which takes a task out under the lock but runs it unlocked,
 * so a task may itself post.
 */
#include "platform/audio/serial_queue.h"

#include <pthread.h>

#include <future>

namespace qv::platform::audio::detail {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void SerialQueue::sync(std::function<void()> task) {
    if (onQueue()) {
        task();
        return;
    }
    std::promise<void> done;
    auto f = done.get_future();
    {
        std::lock_guard<std::mutex> g(m_);
        // Once stopping, the task is dropped without running and the caller does not wait.
        if (stopping_) return;
        tasks_.push_back([&] {
            task();
            done.set_value();
        });
    }
    cv_.notify_one();
    f.wait();
}

void SerialQueue::stop() {
    {
        std::lock_guard<std::mutex> g(m_);
        stopping_ = true;
    }
    cv_.notify_one();
    // A task may call stop() itself: a thread cannot join itself, so the join is skipped there.
    if (thread_.joinable() && !onQueue()) thread_.join();
}

void SerialQueue::run() {
    // The kernel keeps 15 bytes of a thread name.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [&] { return stopping_ || !tasks_.empty(); });
            // The wait ends with an empty deque only when stopping, so queued tasks run first.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace qv::platform::audio::detail
