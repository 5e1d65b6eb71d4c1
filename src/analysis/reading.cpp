/*
 * Copies the fields of a channel's slot out to a plain record and back in, one relaxed atomic at a
 * time. Both directions go through the sequence counter, which is what turns the separate fields
 * into one version.
 */
#include "analysis/reading.h"

namespace qv {

Reading ReadingSlot::load() const noexcept {
    Reading r;
    // copyOut() assigns every field of r, so running it again leaves nothing of an earlier pass
    // behind. A field added to Reading needs a line there and in store().
    seq.read([&] { copyOut(r); });
    return r;
}

void ReadingSlot::copyOut(Reading& r) const noexcept {
    r.peak = peak.load();
    r.rms = rms.load();
    r.tone = tone.load();
    r.snr = snr.load();
    r.dc = dc.load();
    r.bits = bits.load();
    r.ppm = ppm.load();
    r.active = active.load();
    r.recent = recent.load();
    r.source = source.load();
    r.clipping = clipping.load();
    r.held = held.load();
    r.level = level.load();
    r.reference = reference.load();
    r.latency = latency.load();
    r.latencyHal = latencyHal.load();
    r.latencyCount = latencyCount.load();
    r.latencyRef = latencyRef.load();
    r.latencyDelta = latencyDelta.load();
    r.pulses = pulses.load();
    r.polarity = polarity.load();
}

void ReadingSlot::store(const Reading& r) noexcept {
    // No field may be stored outside this bracket, or a reader could pair it with fields of
    // another version.
    seq.beginWrite();
    peak.store(r.peak);
    rms.store(r.rms);
    tone.store(r.tone);
    snr.store(r.snr);
    dc.store(r.dc);
    bits.store(r.bits);
    ppm.store(r.ppm);
    active.store(r.active);
    recent.store(r.recent);
    source.store(r.source);
    clipping.store(r.clipping);
    held.store(r.held);
    level.store(r.level);
    reference.store(r.reference);
    latency.store(r.latency);
    latencyHal.store(r.latencyHal);
    latencyCount.store(r.latencyCount);
    latencyRef.store(r.latencyRef);
    latencyDelta.store(r.latencyDelta);
    pulses.store(r.pulses);
    polarity.store(r.polarity);
    seq.endWrite();
}

} // namespace qv
