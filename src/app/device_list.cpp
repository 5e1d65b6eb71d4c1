// The "--devices" list: what the audio system offers, two lines a device.
#include <cmath>

#include "app/app_delegate.h"
#include "audio/devices.h"
#include "findings/text.h"
#include "saturate.h"

namespace qv {

// The first line of a device ends with its current buffer size and the allowed range in brackets,
// the second lists its rates. Without devices the text is empty.
std::string deviceListText() {
    std::string out;
    for (const Device& d : Devices::all()) {
        const auto [lo, hi] = Devices::bufferRange(d.id);
        out += d.summary() + "  buffer " + decimal(Devices::buffer(d.id)) + " [" + decimal(lo) + "\u2026" + decimal(hi) +
               "]\n";
        out += "   rates: [";
        bool first = true;
        for (double r : Devices::sampleRates(d.id)) {
            if (!first) out += ", ";
            first = false;
            // Rates lose any fraction: 44100.5 would show as 44100.
            out += decimal(saturateInt64(std::trunc(r)));
        }
        out += "]\n";
    }
    return out;
}

}  // namespace qv
