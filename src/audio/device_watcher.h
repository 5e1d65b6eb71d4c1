// Watches the devices of a live run: processor overloads (counted on the
// overload queue, polled by the main thread) and format changes (nominal
// rate, clock source, stream layout), reported to the main thread.
#pragma once

#include "relaxed.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class DeviceWatcher {
public:
    struct Registration {
        std::uint32_t device = 0;
        std::uint32_t selector = 0;
        std::uint64_t listener = 0; // the layer's listener id
    };
    struct Overloads {
        std::int64_t count = 0;
        std::uint32_t device = 0;
    };

    DeviceWatcher();
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // Main thread. Watches exactly these devices (duplicates merged, 0 skipped).
    void watch(const std::vector<std::uint32_t>& devices);
    void stop();
    // Overloads since the last watch or takeOverloads, and the latest one's device.
    Overloads takeOverloads();

    std::vector<Registration> registered;
    // Main thread, after a rate, clock-source or stream-layout change of a watched device.
    std::function<void(std::uint32_t device, std::uint32_t selector)> onFormat;
    Relaxed<std::int64_t> overloads{0};        // written on the overload queue only
    Relaxed<std::uint32_t> overloadDevice{0};  // likewise
    std::int64_t seenOverloads = 0;            // main thread

private:
    // Handlers hold this, not the watcher: once it is gone they do nothing.
    struct Token {
        DeviceWatcher* self;
    };
    std::shared_ptr<Token> token_;
};

} // namespace qv
