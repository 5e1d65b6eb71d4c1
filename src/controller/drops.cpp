// Input dropouts paired with output skips, echo windows of output skips, and
// dead channels that went silent together.
#include "controller/controller.h"

#include "findings/c_format.h"

namespace qv {

// Until the pairing lands every held dropout and dead channel is written as a
// plain row, so nothing held is lost and nothing stays pending.
void Controller::flushDrops(bool) {
    for (const RawFinding& d : heldDrops)
        if (addRow(Fault::dropout, -1, d.sample, formatC("input: %.0f frames missing", d.extra), {.value = d.value}))
            markRow(Fault::dropout, -1, d.sample);
    heldDrops.clear();
    heldSkips.clear();
}

void Controller::flushDead(bool) {
    for (const HeldDead& d : heldDead)
        if (addRow(Fault::dead, d.r.channel, d.r.sample, d.text, {.value = d.r.value}))
            markRow(Fault::dead, d.r.channel, d.r.sample);
    heldDead.clear();
}

void Controller::expectEcho(std::int64_t, std::int64_t) {}

void Controller::markDrop(std::int64_t) {}

}  // namespace qv
