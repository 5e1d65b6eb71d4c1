// The queries and setters on the audio layer that the program uses, each with
// a fixed fallback instead of an error. Main thread.
#pragma once

#include "audio/device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::Devices {

inline constexpr std::array<double, 8> standardRates = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

struct Latency {
    std::int64_t device = 0;
    std::int64_t safety = 0;
    std::int64_t stream = 0;
};

std::vector<Device> all();
std::vector<Device> inputs();
std::vector<Device> outputs();
std::string name(std::uint32_t id);
std::int64_t channelCount(std::uint32_t id, bool input);
double sampleRate(std::uint32_t id);
// The standard rates the device offers, in table order.
std::vector<double> sampleRates(std::uint32_t id);
std::optional<std::uint32_t> systemDefault(bool input);
std::int64_t buffer(std::uint32_t id);
std::pair<std::int64_t, std::int64_t> bufferRange(std::uint32_t id);
std::int64_t bitDepth(std::uint32_t id, bool input);
Latency reportedLatency(std::uint32_t id, bool input);
std::optional<std::string> clockSourceName(std::uint32_t id);
// "44.1 kHz", "48 kHz".
std::string rateLabel(double sr);

// Waits up to about a second for the device to reach the rate.
bool setSampleRate(std::uint32_t id, double sr);
bool setBuffer(std::uint32_t id, std::int64_t frames);

// The handler runs on the main thread after every change of the device list.
void onChange(std::function<void()> handler);

} // namespace qv::Devices
