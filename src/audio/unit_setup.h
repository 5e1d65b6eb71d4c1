// The first steps of every audio unit's set-up: make it, point it at the
// device and read the device's format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/io_unit.h"

namespace qv {

struct DeviceFormat {
    double sr = 0;             // the device's nominal rate, else the stream's
    std::int64_t channels = 0; // the device side's channel count
};

// Waits up to a second for a device whose rate is still changing. Throws
// AudioError (noComponent, or failed with the step's label); `cleanup` runs
// first, so nothing of a failed set-up stays registered.
DeviceFormat openUnit(platform::audio::IOUnit::Direction direction, std::uint32_t device,
                      std::unique_ptr<platform::audio::IOUnit>& unit, const std::function<void()>& cleanup);

// The label of a failed IOUnit::start: the JACK call that failed, with the
// side ("output" or "input") in brackets.
std::string startStep(platform::audio::Status status, const std::string& side);

} // namespace qv
