// A small serial queue: one named worker thread running posted tasks in order.
// Private to the audio layer (its listener and overload queues).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qv::platform::audio::detail {

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> task);
    // Runs the task on the queue and waits for it; runs it inline on the queue's own thread.
    void sync(std::function<void()> task);
    // Finishes what is queued, then ends the thread. Later posts are dropped.
    void stop();
    bool onQueue() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& name() const noexcept { return name_; }

private:
    void run();

    std::string name_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace qv::platform::audio::detail
