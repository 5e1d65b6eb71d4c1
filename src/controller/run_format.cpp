// What the devices of a running test tell us: one gone, or its rate, clock,
// channel layout or buffer size changed.
#include "controller/controller.h"

#include <algorithm>

#include "audio/devices.h"
#include "interface/chrome_button.h"
#include "platform/audio/properties.h"
#include "saturate.h"

namespace qv {

namespace {

namespace prop = platform::audio::prop;

// Turns device notifications into log rows and, where the running units no longer fit the device,
// into a stop or a rebuild. A device that left the list ends the test. A changed rate, channel
// layout or buffer size goes through rebuild(), which logs the change, stops the units and calls
// start(true), so the log and the run carry on. The values compared against are those the units
// and startReal() recorded at the last start.
bool listed(const std::vector<Device>& list, std::uint32_t id) {
    return std::any_of(list.begin(), list.end(), [id](const Device& d) { return d.id == id; });
}

std::string whole(double x) { return std::to_string(saturateInt64(x)); }

}  // namespace

void Controller::deviceListChanged() {
    if (demoRunning()) return;
    if (running) {
        const auto in = selectedInput();
        const auto out = selectedOutput();
        if (in && !listed(Devices::inputs(), in->id)) {
            // The row goes in before stop(), because systemFinding() drops rows when no test is
            // running.
            systemFinding(Fault::format, "input device disappeared \u2014 test stopped", 0);
            stopReason = "stopped: the input device disappeared";
            stop();
        } else if (genCheck->isChecked() && out && !listed(Devices::outputs(), out->id)) {
            systemFinding(Fault::format, "output device disappeared \u2014 test stopped", 0);
            stopReason = "stopped: the output device disappeared";
            stop();
        }
    }
    refreshDevices();
}

void Controller::rebuild(const std::string& text, std::int64_t side) {
    systemFinding(Fault::format, text, side);
    // Each format change gets its own full set of retries in failedStart().
    rebuildAttempts = 0;
    stopUnits();
    // A start still waiting for the permission answer will set up the units itself, so no second
    // one is requested.
    if (!starting) start(true);
}

void Controller::formatChanged(std::uint32_t device, std::uint32_t selector) {
    if (!running || demo) return;
    // Recorded for every notification during a real test, including those that turn out to need no
    // rebuild.
    lastFormatAt = nowPos();
    const std::string name = Devices::name(device);
    const auto in = selectedInput();
    // With the generator off there is no output side, so a change on the selected output device
    // does not count as one of this run's output.
    const auto out = genCheck->isChecked() ? selectedOutput() : std::nullopt;
    const bool isInput = in && in->id == device;
    // One device may serve both sides of the run.
    const bool isOutput = out && out->id == device;

    if (selector == prop::clockSource) {
        // A new clock source is only logged; the units keep running.
        systemFinding(Fault::format,
                      "clock source of " + name + " changed to " +
                          Devices::clockSourceName(device).value_or("another source"),
                      isInput ? 7 : 8);
        return;
    }
    if (selector == prop::streamConfiguration) {
        const std::int64_t ins = Devices::channelCount(device, true);
        const std::int64_t outs = Devices::channelCount(device, false);
        bool changed = false;
        // The device is compared with what the units were opened with: an input unit with 2
        // channels on a device that now has 4 means a rebuild. A device serving both sides is
        // checked on both, and its row carries the input's side number.
        if (isInput) changed = ins != input.channels;
        if (isOutput) changed = changed || outs != output.channels;
        const std::int64_t side = isInput ? 5 : 6;
        if (changed) {
            rebuild("channel layout of " + name + " changed: now " + std::to_string(ins) + " in / " +
                        std::to_string(outs) + " out",
                    side);
            return;
        }
        // A new buffer size changes every unit's cycle: what was recorded at the
        // start (buffer sizes, echo windows, the cycle-share period) would go stale.
        const std::int64_t was = isInput ? reportedIn.buf : reportedOut.buf;
        const std::int64_t now = Devices::buffer(device);
        // A buffer size of 0 or less is no usable reading and must not trigger a rebuild. Going
        // from 512 to 256 frames does.
        if ((isInput || isOutput) && now > 0 && now != was)
            rebuild("buffer size of " + name + " changed from " + std::to_string(was) + " to " +
                        std::to_string(now) + " frames",
                    side);
        return;
    }
    if (selector == prop::nominalSampleRate) {
        const double was = isInput ? input.sr : output.sr;
        const double now = Devices::sampleRate(device);
        // Differences of up to 1 Hz count as the same rate: 48000.4 against 48000 is ignored,
        // 44100 against 48000 rebuilds.
        if (std::abs(now - was) <= 1) return;
        rebuild("sample rate of " + name + " changed from " + whole(was) + " to " + whole(now) + " Hz",
                isInput ? 3 : 4);
    }
}

}  // namespace qv
