/*
 * Runs queued tasks in order on one named worker thread, and cuts thread names to what the kernel
 * accepts. The constructor returns once the worker has tried to set its name. After that post()
 * and sync() feed the deque, and stop() lets the worker drain it before joining.
 */
#include "platform/serial_queue.h"

#include <pthread.h>

#include <future>

namespace qv::platform {

std::string kernelThreadName(std::string_view name) {
    constexpr std::size_t keep = 15;
    if (name.size() <= keep) return std::string(name);
    // name[n] is the first byte dropped; while it is a continuation byte the cut moves back. If a
    // two-byte character fills bytes 14 and 15, n goes from 15 to 14 and the whole character is
    // left out.
    std::size_t n = keep;
    // Do not cut inside a UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

void setCurrentThreadName(std::string_view name) noexcept {
    char buf[16] = {};
    // Building the string may throw, which must not leave a noexcept function; on failure the
    // thread keeps its old name.
    try {
        const std::string k = kernelThreadName(name);
        k.copy(buf, sizeof buf - 1);
    } catch (...) {
        return;
    }
    pthread_setname_np(pthread_self(), buf);
}

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
        setCurrentThreadName(name_);
        ready.set_value();
        loop();
    });
    id_ = thread_.get_id();
    started.wait();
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

void SerialQueue::sync(const std::function<void()>& task) {
    // Waiting here on the queue's own thread would deadlock, as the worker could never reach the
    // new task.
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard<std::mutex> g(m_);
        if (stopping_) return;
        tasks_.push_back([&task, &done] {
            // An escaping exception would skip set_value() and end the worker. It is swallowed, so
            // the caller wakes but does not learn that the task failed.
            try {
                task();
            } catch (...) {
            }
            done.set_value();
        });
    }
    cv_.notify_one();
    finished.wait();
}

void SerialQueue::stop() {
    {
        std::lock_guard<std::mutex> g(m_);
        stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace qv::platform
