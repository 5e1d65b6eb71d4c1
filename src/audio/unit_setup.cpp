#include "audio/unit_setup.h"

#include "audio/audio_error.h"
#include "audio/devices.h"
#include "platform/audio/audio_system.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace qv {

namespace pa = platform::audio;

DeviceFormat openUnit(pa::IOUnit::Direction direction, std::uint32_t device, std::unique_ptr<pa::IOUnit>& unit,
                      const std::function<void()>& cleanup) {
    const bool out = direction == pa::IOUnit::Direction::output;
    const std::string side = out ? "output" : "input";
    // Labels name the JACK call behind each step.
    const std::string deviceStep = "jack_get_sample_rate(" + side + ")";
    auto fail = [&](const std::string& step, pa::Status st) {
        cleanup();
        throw AudioError::failed(step, st);
    };
    if (!pa::AudioSystem::shared().serverRunning()) throw AudioError::noComponent();
    pa::Status st = pa::IOUnit::make(direction, unit);
    if (st == pa::status::noServer) throw AudioError::noComponent();
    if (st != pa::status::ok) fail("jack_client_open(" + side + ")", st);
    // The device's ports are looked up first, then the unit's client is opened.
    if ((st = unit->setDevice(device)) != pa::status::ok)
        fail((st == pa::status::clientOpen ? "jack_client_open(" : "jack_get_ports(") + side + ")", st);
    DeviceFormat f;
    double devRate = 0;
    if ((st = unit->deviceFormat(devRate, f.channels)) != pa::status::ok) fail(deviceStep, st);
    const double nominal = Devices::sampleRate(device);
    for (int i = 0; i < 40 && nominal > 0 && std::abs(devRate - nominal) > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        (void)unit->deviceFormat(devRate, f.channels);
    }
    f.sr = nominal > 0 ? nominal : devRate;
    // Neither side knows a rate: frames could not be turned into time.
    if (!(f.sr > 0)) fail(deviceStep, pa::status::badFormat);
    return f;
}

std::string startStep(pa::Status status, const std::string& side) {
    // Activation, then the connections to the device's ports, which are looked up first.
    const char* call = status == pa::status::activate  ? "jack_activate("
                       : status == pa::status::connect ? "jack_connect("
                                                       : "jack_get_ports(";
    return call + side + ")";
}

} // namespace qv
