/*
 * Registers listeners for a set of devices and brings their events to the main thread in two ways:
 * overloads are counted and polled, format changes are posted as tasks. The handlers reach the
 * watcher through a weak token.
 */
#include "audio/device_watcher.h"

#include "platform/audio/audio_system.h"
#include "platform/main_queue.h"

#include <algorithm>

namespace qv {

namespace pa = platform::audio;

DeviceWatcher::DeviceWatcher() : token_(std::make_shared<Token>(Token{this})) {}

DeviceWatcher::~DeviceWatcher() {
    stop();
    token_.reset();
}

void DeviceWatcher::watch(const std::vector<std::uint32_t>& devices) {
    // Earlier listeners go first, so a repeated watch() does not count a device twice.
    stop();
    seenOverloads = overloads.load();
    std::vector<std::uint32_t> ids = devices;
    std::sort(ids.begin(), ids.end());
    // unique() merges only neighbours, hence the sort.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto& sys = pa::AudioSystem::shared();
    const std::weak_ptr<Token> weak = token_;
    for (std::uint32_t id : ids) {
        if (id == 0) continue;
        pa::AudioSystem::ListenerId lid = 0;
        // The overload listener runs on the layer's overload queue and only counts.
        if (sys.addListener(
                id, pa::prop::processorOverload,
                [weak, id] {
                    if (auto t = weak.lock()) {
                        t->self->overloadDevice = id;
                        t->self->overloads = t->self->overloads.load() + 1;
                    }
                },
                lid) == pa::status::ok)
            registered.push_back({id, pa::prop::processorOverload, lid});
        for (std::uint32_t sel : {pa::prop::nominalSampleRate, pa::prop::clockSource, pa::prop::streamConfiguration}) {
            // The token is checked when the task runs on the main thread, so a change still queued
            // when the watcher is destroyed is dropped. One queued before a mere stop() is still
            // reported.
            auto handler = [weak, id, sel] {
                platform::postToMain([weak, id, sel] {
                    auto t = weak.lock();
                    if (t && t->self->onFormat) t->self->onFormat(id, sel);
                });
            };
            if (sys.addListener(id, sel, handler, lid) == pa::status::ok) registered.push_back({id, sel, lid});
        }
    }
}

void DeviceWatcher::stop() {
    auto& sys = pa::AudioSystem::shared();
    for (const auto& r : registered) (void)sys.removeListener(r.listener);
    registered.clear();
}

// The counter itself is not reset: with 7 seen and 10 now, this returns 3, and 0 if asked again at
// once.
DeviceWatcher::Overloads DeviceWatcher::takeOverloads() {
    const std::int64_t now = overloads.load();
    const Overloads o{now - seenOverloads, overloadDevice.load()};
    seenOverloads = now;
    return o;
}

} // namespace qv
