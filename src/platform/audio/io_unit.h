// One audio unit on JACK: the output or the input side of one device.
// Each cycle JACK's process callback hands the unit's callback its ports, to
// fill (output) or to read (input), and always returns 0 to JACK. Units of both
// directions on the same device share one JACK client, whose cycle runs the
// output unit, then the input unit.
//
// Set-up runs in steps, each giving a status: make (a server answers),
// setDevice (opens or shares the client), deviceFormat, setClientFormat
// (registers the ports), setCallback, initialize, start (activates and connects).
// Everything but the callback and render() belongs to one (main) thread.
#pragma once

#include "platform/audio/properties.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv::platform::audio {

struct TimeStamp {
    double sampleTime = 0;      // frames, JACK's frame time unwrapped to 64 bits
    std::uint64_t hostTime = 0; // platform::hostTime() ticks
    std::uint32_t flags = 0;
};
inline constexpr std::uint32_t sampleTimeValid = 1;
inline constexpr std::uint32_t hostTimeValid = 2;

class IOUnit {
public:
    enum class Direction { output, input };

    // One cycle on JACK's process thread. Output units fill `planes` (`count`
    // planes of `frames` floats); input units read theirs, or copy with render().
    // The output time stamp is when the first frame leaves (the next cycle's
    // start), the input's when its first frame was captured (this cycle's start
    // minus one period).
    using Callback = void (*)(void* context, const TimeStamp& ts, std::uint32_t frames, float* const* planes,
                              std::uint32_t count);

    // Fails with status::noServer when no JACK server answers.
    static Status make(Direction direction, std::unique_ptr<IOUnit>& out);
    ~IOUnit();
    IOUnit(const IOUnit&) = delete;
    IOUnit& operator=(const IOUnit&) = delete;

    Status setDevice(ObjectId device);
    // The device side: the server's rate and the device's channels in this direction.
    Status deviceFormat(double& rate, std::int64_t& channels) const;
    // Registers min(channels, MAXCH) ports; the rate must be the server's.
    Status setClientFormat(double rate, std::int64_t channels);
    Status setCallback(Callback fn, void* context);
    Status setMaxFramesPerSlice(std::uint32_t frames);
    Status maxFramesPerSlice(std::uint32_t& frames) const;
    Status initialize();
    // Activates the client and connects the ports to the device's ports.
    Status start();
    Status stop();

    // Input units, inside the callback only: copies the captured frames into
    // `count` planes; planes past the registered ports get zeros. Real-time safe.
    Status render(std::uint32_t frames, float* const* planes, std::uint32_t count) noexcept;

    bool alive() const noexcept;
    bool running() const noexcept;
    ObjectId device() const noexcept { return device_; }
    std::uint32_t portCount() const noexcept;
    // The JACK client that hosts the unit ("" before setDevice).
    std::string clientName() const;
    Direction direction() const noexcept { return dir_; }

    struct Host;

private:
    explicit IOUnit(Direction d) : dir_(d) {}
    void releasePorts();

    Direction dir_;
    ObjectId device_ = 0;
    std::shared_ptr<Host> host_;
    bool formatSet_ = false;
    bool initialized_ = false;
    std::uint32_t maxFrames_ = 4096;
};

} // namespace qv::platform::audio
