// Our audio hardware layer on JACK: devices, their properties, two setters
// and property listeners. A device is the physical audio ports of one JACK
// client name ("system"); its playback ports are its outputs, its capture
// ports its inputs. Rate and buffer size are the server's.
//
// Queries return a status (0 = done) and leave the out value alone on failure.
// Listeners run on the serial queue "quorvadel.hal.listeners", the overload
// listener on "quorvadel.hal.overload". Nothing here ever starts a server.
#pragma once

#include "platform/audio/properties.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv::platform::audio {

struct RateRange {
    double min = 0;
    double max = 0;
};

class AudioSystem {
public:
    // JACK's buffer sizes, in frames.
    static constexpr std::uint32_t minBuffer = 16;
    static constexpr std::uint32_t maxBuffer = 8192;

    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;

    // The one layer of the process, made on first use.
    static AudioSystem& shared();

    // Whether a JACK server answers (connects when it does).
    bool serverRunning();

    Status devices(std::vector<ObjectId>& out);
    Status name(ObjectId device, std::string& out);
    // Physical ports on the capture (input) or playback (output) side.
    Status channelCount(ObjectId device, bool input, std::int64_t& out);
    Status nominalSampleRate(ObjectId device, double& out);
    Status availableSampleRates(ObjectId device, std::vector<RateRange>& out);
    Status bufferFrameSize(ObjectId device, std::uint32_t& out);
    Status bufferFrameSizeRange(ObjectId device, RateRange& out);
    // Largest latency range of the side's ports, in frames.
    Status deviceLatency(ObjectId device, bool input, std::uint32_t& out);
    Status safetyOffset(ObjectId device, bool input, std::uint32_t& out);  // 0
    Status streamLatency(ObjectId device, bool input, std::uint32_t& out); // 0
    Status bitDepth(ObjectId device, bool input, std::int32_t& out);       // 0: JACK does not say
    Status clockSource(ObjectId device, std::uint32_t& out);               // never: JACK has none
    Status alive(ObjectId device, bool& out);
    // JACK's own hardware client "system" when it has ports on that side,
    // else the first device that has.
    Status defaultDevice(bool input, ObjectId& out);

    // Only the server's own rate is accepted; any other fails at once.
    Status setNominalSampleRate(ObjectId device, double rate);
    // Asks the server and waits up to a second for the size to be in force;
    // status::request when the server does not take it.
    Status setBufferFrameSize(ObjectId device, std::uint32_t frames);

    // Called when `selector` of `object` really changes (systemObject + prop::devices
    // for the device list). prop::processorOverload runs on the overload queue.
    Status addListener(ObjectId object, Selector selector, Listener fn, ListenerId& id);
    // After it returns, the listener is not started again.
    Status removeListener(ListenerId id);

    // Overloads (xruns) counted since the layer connected, once per xrun.
    std::uint64_t overloadCount() const noexcept;
    // Waits until the listener queues have run what is posted so far (tests).
    void flushListeners();

    // The id a client name has, or would get: stable for the process, never 0.
    ObjectId idForName(const std::string& client);
    // Full JACK names of the device's physical ports on one side, in JACK's order.
    Status devicePorts(ObjectId device, bool input, std::vector<std::string>& out);

    // Used by IOUnit: the devices of running units, for attributing xruns.
    void unitStarted(ObjectId device);
    void unitStopped(ObjectId device);

    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    struct Impl;

private:
    AudioSystem();
    ~AudioSystem();
    std::unique_ptr<Impl> impl_;
};

} // namespace qv::platform::audio
