// Read access to the engine's private detector state, for tests only.
#pragma once

#include "analysis/analysis.h"

namespace qv {

struct AnalysisProbe {
    const Analysis& a;
    std::int64_t bkN() const { return a.bkN; }
    std::int64_t winN() const { return a.winN; }
    std::int64_t latN(int c) const { return a.latN[c]; }
    std::int64_t latAt(int c) const { return a.latAt[c]; }
    float slewLimit(int c) const { return a.slewLimit[c]; }
    float silentLevel(int c) const { return a.silentLevel[c]; }
    float pulseThr(int c) const { return a.pulseThr[c]; }
    float jumpLimit(int c) const { return a.jumpLimit[c]; }
    bool jumpArmed(int c) const { return a.jumpArmed[c]; }
    std::int32_t zeroRun(int c) const { return a.zeroRun[c]; }
    double winPow(int c) const { return a.winPow[c]; }
    float peakHold(int c) const { return a.peakHold[c]; }
    double dcSmooth(int c) const { return a.dcSmooth[c]; }
    double levelSmooth(int c) const { return a.levelSmooth[c]; }
    std::int64_t scanCh() const { return a.scanCh; }
    double omega(int c) const { return a.omega[c]; }
    double scanS1(int m) const { return a.scanS1[m]; }
    double scanS2(int m) const { return a.scanS2[m]; }
    std::int8_t pState(int c) const { return a.pState[c]; }
    std::int32_t pulseHold(int c) const { return a.pulseHold[c]; }
    bool blockConstant() const { return a.blockConstant; }
};

// Write access for setting up a state that a test then checks is cleared.
struct AnalysisPoke {
    Analysis& a;
    void latN(int c, std::int64_t v) { a.latN[c] = v; }
    void latAt(int c, std::int64_t v) { a.latAt[c] = v; }
    void peakHold(int c, float v) { a.peakHold[c] = v; }
    void scan(int m, double v) { a.scanS1[m] = a.scanS2[m] = v; }
    // The threshold hand-over's lock, as the main thread holds it while storing a set.
    platform::TryLock& limitsLock() { return a.limitsLock; }
    double median(const double* hist, std::int64_t ch, std::int64_t count, std::int64_t n) {
        return a.medianOfLast(hist, ch, count, n);
    }
};

} // namespace qv
