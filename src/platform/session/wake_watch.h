// Tells when the machine has woken from sleep: logind's PrepareForSleep(false).
// Main thread only; the callback runs on the main thread, from the Qt event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qv::platform {

class WakeWatch {
public:
    // Listens on the system bus.
    WakeWatch();
    // Listens to whoever owns logind's name on the bus at `busAddress` (tests).
    explicit WakeWatch(std::string busAddress);
    ~WakeWatch();
    WakeWatch(const WakeWatch&) = delete;
    WakeWatch& operator=(const WakeWatch&) = delete;

    // Replaces any earlier watch. Without a bus nothing is ever called.
    void start(std::function<void()> onWake);
    // After it returns, onWake is not called again.
    void stop();

    struct Impl;

private:
    std::string address_;
    std::unique_ptr<Impl> impl_;
};

} // namespace qv::platform
