// Read access to the engine's private detector state, for tests only.
#pragma once

#include "analysis/analysis.h"

namespace qv {

struct AnalysisProbe {
    const Analysis& a;
    std::int64_t bkN() const { return a.bkN; }
    std::int64_t winN() const { return a.winN; }
    std::int64_t latN(int c) const { return a.pulse.ch[c].count; }
    std::int64_t latAt(int c) const { return a.pulse.ch[c].at; }
    float slewLimit(int c) const { return a.glitches.ch[c].slewLimit; }
    float silentLevel(int c) const { return a.silence.ch[c].silentLevel; }
    float pulseThr(int c) const { return a.pulse.ch[c].threshold; }
    float jumpLimit(int c) const { return a.glitches.ch[c].jumpLimit; }
    bool jumpArmed(int c) const { return a.glitches.ch[c].jumpArmed; }
    std::int32_t zeroRun(int c) const { return a.silence.ch[c].zeroRun; }
    double winPow(int c) const { return a.tone.ch[c].winPow; }
    float peakHold(int c) const { return a.clipping.ch[c].peakHold; }
    double dcSmooth(int c) const { return a.tone.ch[c].dcSmooth; }
    double levelSmooth(int c) const { return a.tone.ch[c].levelSmooth; }
    std::int64_t scanCh() const { return a.scan.scanned; }
    double omega(int c) const { return a.tone.ch[c].omega; }
    double scanS1(int m) const { return a.scan.s1[m]; }
    double scanS2(int m) const { return a.scan.s2[m]; }
    std::int8_t pState(int c) const { return a.pulse.ch[c].state; }
    std::int32_t pulseHold(int c) const { return a.pulse.ch[c].hold; }
    bool blockConstant() const { return a.blockConstant; }
};

// Write access for setting up a state that a test then checks is cleared.
struct AnalysisPoke {
    Analysis& a;
    void latN(int c, std::int64_t v) { a.pulse.ch[c].count = v; }
    void latAt(int c, std::int64_t v) { a.pulse.ch[c].at = v; }
    void peakHold(int c, float v) { a.clipping.ch[c].peakHold = v; }
    void scan(int m, double v) { a.scan.s1[m] = a.scan.s2[m] = v; }
    // The threshold hand-over's lock, as the main thread holds it while storing a set.
    platform::TryLock& limitsLock() { return a.limitsLock; }
    double median(const double* hist, std::int64_t ch, std::int64_t count, std::int64_t n) {
        double scratch[MAXCH];
        return ReturningPulse::medianOfLast(hist, ch, count, n, scratch);
    }
};

} // namespace qv
