// A serial queue: one named worker thread running posted tasks in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qv::platform {

// Names the calling thread; the kernel keeps 15 bytes, so a longer name is cut
// (at a character boundary) rather than refused.
void setCurrentThreadName(std::string_view name) noexcept;
// The name as the kernel will keep it.
std::string kernelThreadName(std::string_view name);

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();  // runs what was posted, then ends the thread
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Runs `task` on the queue's thread after everything posted before it.
    // Ignored once the queue is stopping.
    void post(std::function<void()> task);
    // Runs `task` on the queue's thread and waits for it; runs it at once when
    // called from the queue's own thread (so it cannot deadlock).
    void sync(const std::function<void()>& task);
    // Finishes the posted tasks, ends the thread; later posts are ignored.
    // Not from the queue's own thread (it cannot wait for itself).
    void stop();

    const std::string& name() const noexcept { return name_; }
    bool isCurrent() const noexcept { return std::this_thread::get_id() == id_; }

private:
    void loop();

    std::string name_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id id_;
};

} // namespace qv::platform
