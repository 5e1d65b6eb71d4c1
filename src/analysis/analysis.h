// The per-channel measurement engine: takes blocks of input samples, keeps
// per-channel readings, the waveform ring and raw findings for the main
// thread.
//
// One writer: the thread that calls process() (the analysis thread, or the
// demo queue). The main thread configures the run switches before setUp()
// and otherwise only reads the fields published as relaxed atomics and
// calls changeLimits(), levelChanged(), calibrate() and clearReference().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "analysis/finding_queue.h"
#include "analysis/limits.h"
#include "analysis/reading.h"
#include "analysis/ring.h"
#include "analysis/seq_count.h"
#include "audio/pulse_anchors.h"
#include "platform/try_lock.h"
#include "quorvadel.h"
#include "relaxed.h"

namespace qv {

struct BlockConsts;

// The host time of the latest block and the input position at its start.
struct AnchorPair {
    std::uint64_t host = 0;
    std::int64_t pos = 0;
};

class Analysis {
public:
    Analysis();
    ~Analysis();
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    // ---- Owned components and thresholds
    Ring ring;
    FindingQueue queue;
    // Set before setUp; during a run only the analysis writes it (taking a
    // changeLimits() set), so the main thread reads requestedLimits() instead.
    Limits limits;

    // ---- Run switches (main thread, before setUp)
    bool loopback = true;
    bool toneMode = true;
    bool smoothSlope = true;
    double fixedFrequency = 0;
    std::int64_t fedChannels = 0;
    Relaxed<double> outLevel{0.1};  // also changed by a level change
    Relaxed<bool> constantSignal{true};  // the controls may change it while a run goes on
    bool dcCheck = true;
    Relaxed<std::uint32_t> stallMs{0};  // one-shot, taken by the next block
    bool levelCheck = true;
    double minSilence = 0.0005;
    bool latencyCheck = false;
    // Held by shared ownership: the output unit may be rebuilt while we run.
    // Set before setUp; cleared (reset) before the owner is torn down.
    std::shared_ptr<PulseAnchors> anchors;
    bool sameDevice = true;
    double latencyTolerance = 0.5;

    // ---- Published state (written by the analysis, read by the main thread)
    std::int64_t nch = 0;
    double sr = 48000;
    std::int64_t window = 4000;
    Relaxed<bool> running{false};
    Relaxed<std::int64_t> pos{0};
    Relaxed<std::int64_t> windows{0};
    std::int64_t settleEnd = 24000;
    Relaxed<std::int64_t> frames{0};
    Relaxed<std::int64_t> blocks{0};
    Relaxed<std::int64_t> minBlock{INT64_MAX};
    Relaxed<std::int64_t> maxBlock{0};
    Relaxed<double> hostPerSec{1};
    Relaxed<double> measuredRate{0};
    Relaxed<std::int32_t> majorityBits{-1};
    Relaxed<std::uint64_t> armedMask{0};
    Relaxed<std::uint64_t> carryingMask{0};
    Relaxed<double> activeThreshold{-70};
    Relaxed<std::int64_t> toneOf[MAXCH];
    ReadingSlot readings[MAXCH];

    // ---- References (written under refLock; read as whole values)
    Relaxed<double> reference[MAXCH];
    Relaxed<bool> referenceManual{false};
    Relaxed<std::int64_t> referenceDue{60};
    platform::TryLock refLock;

    // Raised while an analysis thread may still call process(); a thread that
    // did not stop in time keeps it raised, and setUp refuses rather than free
    // the storage that thread still reads.
    std::atomic<bool> attached{false};

    // ---- Operations
    // Main thread, while no block is processed. False (and nothing changed)
    // while a drain thread still holds the analysis.
    bool setUp(std::int64_t nch, double sr, double seconds, std::int64_t startPos);
    void stop() noexcept { running.store(false); }
    // Main thread, at any time: applied at the start of the next block.
    void levelChanged(double level) noexcept;
    // Main thread, at any time (also before setUp): a threshold set that the
    // analysis takes whole at the start of a later block. setUp takes one
    // still pending unless `limits` was set to other values after it.
    void changeLimits(const Limits& l) noexcept;
    // Main thread: the set last given to changeLimits, or `limits` when none.
    Limits requestedLimits() const;
    // Main thread: the host time and input position of the latest block, as
    // one pair.
    AnchorPair anchor() const noexcept;
    // A copy of a reading slot, never mixed from two windows; the index is
    // clamped to the table.
    Reading reading(std::int64_t channel) const noexcept;
    double toneFrequency(std::int64_t channel) const noexcept;
    bool repeatCheck() const noexcept { return !toneMode && !(fixedFrequency > 0); }
    bool jumpDetector() const noexcept {
        return loopback && smoothSlope && (toneMode || fixedFrequency > 0);
    }
    std::int64_t rasterPeriod() const noexcept { return window; }

    // The analysis thread: one block of non-interleaved planes (any may be null).
    void process(const float* const* planes, std::int64_t channelCount, std::int64_t frameCount,
                 std::uint64_t hostTime, std::uint64_t entry, std::int64_t gap, std::int64_t lost,
                 std::uint64_t gapTook) noexcept;

    // Main thread: every channel's current level becomes its reference.
    std::int64_t calibrate() noexcept;
    void clearReference() noexcept;

    // Engine internals, public for the engine's own parts and tests.
    void setLimits() noexcept;
    void closeBucket(std::int64_t n) noexcept;
    void feedZeros(std::int64_t n, std::int64_t count, std::uint16_t flag) noexcept;
    void afterHole(std::int64_t n) noexcept;

private:
    friend struct AnalysisProbe;
    friend struct AnalysisPoke;

    void applyLevelChange() noexcept;
    void takeLimits() noexcept;
    void publishAnchor(std::uint64_t host, std::int64_t position) noexcept;
    // end: the sample position at which the window ends.
    void closeWindow(std::int64_t count, std::int64_t end) noexcept;
    void windowFindings(std::int64_t count, std::int64_t end) noexcept;
    void routingStep(std::int64_t count) noexcept;
    void majorityStep(std::int64_t count) noexcept;
    void referenceStep(std::int64_t count) noexcept;
    double medianOfLast(const double* hist, std::int64_t ch, std::int64_t count, std::int64_t n) noexcept;
    void blockAnchors(std::uint64_t hostTime, std::uint64_t entry) noexcept;
    void measurePulse(std::int64_t c, std::int64_t p) noexcept;
    void processChunk(const float* const* planes, const BlockConsts& k, std::int64_t offset,
                      std::int64_t len) noexcept;
    void sumsPair(const float* a, const float* b, std::int64_t c, const BlockConsts& k, std::int64_t offset,
                  std::int64_t end, bool energy) noexcept;
    void detectChunk(const float* plane, std::int64_t c, const BlockConsts& k, std::int64_t offset,
                     std::int64_t end) noexcept;
    void retune(std::int64_t k, std::int64_t m) noexcept;
    double leakageCeiling(double ppm, double f) const noexcept;
    double toneHz(std::int64_t k) const noexcept;

    // ---- Run geometry and counters (analysis thread)
    std::int64_t bkN = 0;
    std::int64_t winN = 0;
    std::int32_t blockLen = 0;
    std::int64_t blockStart = 0;
    std::uint64_t blockHal = 0;
    std::uint64_t firstHost = 0;

    // ---- Threshold hand-over. The pending set and the `limits` copy the
    // analysis makes from it are touched only under limitsLock.
    platform::TryLock limitsLock;
    Limits pendingLimits;
    Limits limitsWhenAsked;  // `limits` when the first untaken change came
    bool limitsPending = false;
    std::atomic<std::int64_t> limitsEpoch{0};  // release on write, acquire on read
    std::int64_t limitsEpochSeen = 0;
    // Main thread only.
    Limits requested;
    bool limitsRequested = false;

    // constantSignal as this block took it.
    bool blockConstant = true;

    // ---- Host-time anchor, published as one pair.
    SeqCount anchorSeq;
    std::atomic<std::uint64_t> anchorHostAt{0};
    std::atomic<std::int64_t> anchorPosAt{0};

    // ---- Output level hand-over
    std::atomic<std::int64_t> levelEpoch{0};  // release on write, acquire on read
    std::int64_t levelEpochSeen = 0;
    Relaxed<double> requestedLevel{0};
    std::int64_t levelQuietUntil = 0;

    // ---- Round trip
    std::unique_ptr<PulseAnchor[]> anchorBuf;
    std::int64_t anchorCount = 0;
    std::uint64_t lagCur = UINT64_MAX;
    std::uint64_t lagPrev = UINT64_MAX;
    std::int64_t lagBlocks = 0;
    std::unique_ptr<double[]> latHist;
    std::unique_ptr<double[]> latHalHist;
    std::unique_ptr<double[]> latCountHist;
    std::unique_ptr<std::int8_t[]> latSign;
    std::int64_t latN[MAXCH] = {};
    std::int64_t latAt[MAXCH] = {};

    std::unique_ptr<double[]> levelScratch;
    double levelSmooth[MAXCH] = {};

    // ---- Per-channel detector state: plain contiguous arrays, loaded into
    // locals once per chunk by process().
    float prev[MAXCH] = {};
    float prev2[MAXCH] = {};
    std::int8_t primed[MAXCH] = {};
    std::int32_t zeroRun[MAXCH] = {};
    std::int32_t zeroExact[MAXCH] = {};
    std::int32_t afterGap[MAXCH] = {};
    std::int32_t clipCount[MAXCH] = {};
    std::int32_t flatTops[MAXCH] = {};
    double winPow[MAXCH] = {};
    double winSum[MAXCH] = {};
    float winPeak[MAXCH] = {};
    float winSlew[MAXCH] = {};
    float slewRef[MAXCH] = {};
    float slewLimit[MAXCH] = {};
    float peakHold[MAXCH] = {};
    float silentLevel[MAXCH] = {};
    std::int32_t glitchWait[MAXCH] = {};
    std::int64_t glitchAt[MAXCH] = {};
    float glitchVal[MAXCH] = {};
    bool jumpArmed[MAXCH] = {};
    float jumpLimit[MAXCH] = {};
    double residSum[MAXCH] = {};
    std::int32_t residN[MAXCH] = {};
    double residRms[MAXCH] = {};
    float prevResid[MAXCH] = {};
    double pairSum[MAXCH] = {};
    double pairRms[MAXCH] = {};
    float pairLimit2[MAXCH] = {};
    float invSin2[MAXCH] = {};
    std::int32_t glitchFull[MAXCH] = {};
    bool jumpInWin[MAXCH] = {};
    bool anyJumpInWin = false;
    std::int32_t reportsInWin[MAXCH] = {};
    std::int32_t moreInWin[MAXCH] = {};
    double postSum[MAXCH] = {};
    double postPair[MAXCH] = {};
    std::int32_t postN[MAXCH] = {};
    std::int32_t glitchOff[MAXCH] = {};
    std::int32_t glitchHow[MAXCH] = {};
    bool glitchCapped[MAXCH] = {};
    float glitchPair[MAXCH] = {};
    double devRms[MAXCH] = {};
    std::int32_t devN[MAXCH] = {};
    std::int8_t slipStage[MAXCH] = {};
    double slipAcc[MAXCH] = {};
    std::int64_t slipAt[MAXCH] = {};
    double ppmHist[3 * MAXCH] = {};
    std::int32_t ppmHistN[MAXCH] = {};
    bool gapInWin[MAXCH] = {};
    std::unique_ptr<float[]> pulseBuf;
    std::int8_t pState[MAXCH] = {};
    float pMax[MAXCH] = {};
    std::int64_t pMaxAt[MAXCH] = {};
    std::int64_t pStart[MAXCH] = {};
    float pulseThr[MAXCH] = {};
    std::int32_t pulseHold[MAXCH] = {};
    float lastPulseAmp[MAXCH] = {};
    double noiseRms[MAXCH] = {};
    bool pulseInWin[MAXCH] = {};
    double gz1[MAXCH] = {};
    double gz2[MAXCH] = {};
    double coef[MAXCH] = {};
    double omega[MAXCH] = {};
    double prevPhase[MAXCH] = {};
    bool phaseValid[MAXCH] = {};
    double ppmSmooth[MAXCH] = {};
    double dcSmooth[MAXCH] = {};
    double dcFirst[MAXCH] = {};
    float dev16[MAXCH] = {};
    float dev20[MAXCH] = {};
    float dev24[MAXCH] = {};
    std::uint64_t spread[MAXCH] = {};
    double blockSum[MAXCH] = {};
    bool prevActive[MAXCH] = {};
    bool justDropped[MAXCH] = {};
    double blockEnergy[MAXCH] = {};
    std::int64_t lastActive[MAXCH] = {};
    float bkLo[MAXCH] = {};
    float bkHi[MAXCH] = {};
    double bkSum[MAXCH] = {};
    double scanS1[MAXCH] = {};
    double scanS2[MAXCH] = {};
    double scanCoef[MAXCH] = {};
    std::int64_t scanCh = 0;

    void resetChannel(std::int64_t c, std::int64_t startPos) noexcept;
};

} // namespace qv
