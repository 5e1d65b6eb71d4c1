/*
 * Turns the audio system's status-and-out-parameter calls into plain return values, with a
 * fallback where a call fails. The list functions build on the single queries, and the setters
 * check their result by reading the device back.
 */
#include "audio/devices.h"

#include "platform/audio/audio_system.h"
#include "platform/main_queue.h"
#include "saturate.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace qv::Devices {

namespace pa = platform::audio;

namespace {
pa::AudioSystem& sys() { return pa::AudioSystem::shared(); }
} // namespace

// A device whose details cannot be read stays in the list with the fallbacks: "Unknown", no
// channels, rate 0. Without channels it then appears in neither inputs() nor outputs().
std::vector<Device> all() {
    std::vector<std::uint32_t> ids;
    if (sys().devices(ids) != pa::status::ok || ids.empty()) return {};
    std::vector<Device> out;
    out.reserve(ids.size());
    for (std::uint32_t id : ids)
        out.push_back(Device{id, name(id), channelCount(id, true), channelCount(id, false), sampleRate(id)});
    return out;
}

std::vector<Device> inputs() {
    std::vector<Device> out;
    for (auto& d : all())
        if (d.ins > 0) out.push_back(d);
    return out;
}

std::vector<Device> outputs() {
    std::vector<Device> out;
    for (auto& d : all())
        if (d.outs > 0) out.push_back(d);
    return out;
}

std::string name(std::uint32_t id) {
    std::string n;
    if (sys().name(id, n) != pa::status::ok || n.empty()) return "Unknown";
    return n;
}

std::int64_t channelCount(std::uint32_t id, bool input) {
    std::int64_t n = 0;
    return sys().channelCount(id, input, n) == pa::status::ok ? n : 0;
}

double sampleRate(std::uint32_t id) {
    double r = 0;
    return sys().nominalSampleRate(id, r) == pa::status::ok ? r : 0;
}

// Half a hertz of slack lets a range end that is slightly off still match. The break lists a rate
// once even if several ranges cover it; a single range of 44100 to 48000 gives both of those
// rates.
std::vector<double> sampleRates(std::uint32_t id) {
    std::vector<pa::RateRange> ranges;
    if (sys().availableSampleRates(id, ranges) != pa::status::ok || ranges.empty()) return {};
    std::vector<double> out;
    for (double rate : standardRates)
        for (const auto& r : ranges)
            if (r.min - 0.5 <= rate && rate <= r.max + 0.5) {
                out.push_back(rate);
                break;
            }
    return out;
}

std::optional<std::uint32_t> systemDefault(bool input) {
    std::uint32_t id = 0;
    // Id 0 means no device, even when the call succeeds.
    if (sys().defaultDevice(input, id) != pa::status::ok || id == 0) return std::nullopt;
    return id;
}

std::int64_t buffer(std::uint32_t id) {
    std::uint32_t n = 0;
    return sys().bufferFrameSize(id, n) == pa::status::ok ? n : 0;
}

std::pair<std::int64_t, std::int64_t> bufferRange(std::uint32_t id) {
    pa::RateRange r;
    if (sys().bufferFrameSizeRange(id, r) != pa::status::ok) return {32, 4096};
    return {saturateInt64(r.min), saturateInt64(r.max)};
}

std::int64_t bitDepth(std::uint32_t id, bool input) {
    std::int32_t b = 0;
    return sys().bitDepth(id, input, b) == pa::status::ok ? b : 0;
}

// The three parts are read independently, so one failed query leaves only its own part at 0.
Latency reportedLatency(std::uint32_t id, bool input) {
    Latency l;
    std::uint32_t v = 0;
    if (sys().deviceLatency(id, input, v) == pa::status::ok) l.device = v;
    if (sys().safetyOffset(id, input, v) == pa::status::ok) l.safety = v;
    if (sys().streamLatency(id, input, v) == pa::status::ok) l.stream = v;
    return l;
}

std::optional<std::string> clockSourceName(std::uint32_t id) {
    std::uint32_t src = 0;
    if (sys().clockSource(id, src) != pa::status::ok) return std::nullopt;
    return std::nullopt; // JACK has no clock sources to name
}

// 176400 becomes "176.4 kHz" and 96000 becomes "96 kHz".
std::string rateLabel(double sr) {
    // %g: six significant digits, no trailing zeros; independent of the locale.
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, sr / 1000, std::chars_format::general, 6);
    return std::string(b, r.ptr) + " kHz";
}

// An accepted request may take effect later, so the rate is polled 40 times, 25 ms apart, and once
// more after the last wait. The calling thread is blocked meanwhile. Within 1 Hz counts as
// reached.
bool setSampleRate(std::uint32_t id, double sr) {
    if (sys().setNominalSampleRate(id, sr) != pa::status::ok) return false;
    for (int i = 0; i < 40; ++i) {
        if (std::abs(sampleRate(id) - sr) < 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::abs(sampleRate(id) - sr) < 1;
}

bool setBuffer(std::uint32_t id, std::int64_t frames) {
    // Checked before the cast, which would turn 4294967296 into 0.
    if (frames < 0 || frames > std::numeric_limits<std::uint32_t>::max()) return false;
    if (sys().setBufferFrameSize(id, static_cast<std::uint32_t>(frames)) != pa::status::ok) return false;
    // The device may settle on another size; that counts as failure although the buffer may have
    // changed.
    return buffer(id) == frames;
}

// Each call adds one more listener and none is removed, so whatever the handler refers to must
// live as long as the process.
void onChange(std::function<void()> handler) {
    pa::AudioSystem::ListenerId id = 0;
    // Installed for the life of the process; its status is not needed.
    (void)sys().addListener(
        pa::systemObject, pa::prop::devices, [handler = std::move(handler)] { platform::postToMain(handler); }, id);
}

} // namespace qv::Devices
