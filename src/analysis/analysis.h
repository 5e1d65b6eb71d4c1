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

#include "analysis/bit_depth.h"
#include "analysis/block_consts.h"
#include "analysis/clipping.h"
#include "analysis/finding_queue.h"
#include "analysis/glitches.h"
#include "analysis/limits.h"
#include "analysis/reading.h"
#include "analysis/returning_pulse.h"
#include "analysis/ring.h"
#include "analysis/routing_scan.h"
#include "analysis/seq_count.h"
#include "analysis/silence.h"
#include "analysis/tone_window.h"
#include "audio/pulse_anchors.h"
#include "platform/try_lock.h"
#include "quorvadel.h"
#include "relaxed.h"

namespace qv {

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
    struct WindowConsts;
    struct Disturbance;

    void applyLevelChange() noexcept;
    void takeLimits() noexcept;
    void publishAnchor(std::uint64_t host, std::int64_t position) noexcept;
    void resetChannel(std::int64_t c, std::int64_t startPos) noexcept;
    void retune(std::int64_t k, std::int64_t m) noexcept;
    double leakageCeiling(double ppm, double f) const noexcept;
    double toneHz(std::int64_t k) const noexcept;

    // ---- The block: the controls, holes, then chunks that end at bucket
    // and window edges, then the block-wide checks.
    void takeControls() noexcept;
    void countBlock(std::uint64_t hostTime) noexcept;
    void feedHoles(std::int64_t n, std::int64_t gap, std::int64_t lost, std::uint64_t gapTook) noexcept;
    void reportDropout(std::int64_t gap, std::uint64_t gapTook) noexcept;
    // The block's start position.
    std::int64_t startBlock(std::int64_t frameCount, std::uint64_t hostTime, std::uint64_t entry) noexcept;
    BlockConsts blockConsts(std::int64_t p0, std::int64_t n) const noexcept;
    void runChunks(const float* const* planes, BlockConsts& k, std::int64_t frameCount) noexcept;
    void processChunk(const float* const* planes, const BlockConsts& k, std::int64_t offset,
                      std::int64_t len) noexcept;
    void storeRaw(const float* plane, std::int64_t c, const BlockConsts& k, std::int64_t offset, std::int64_t end,
                  bool energy) noexcept;
    void detectChunk(const float* plane, std::int64_t c, const BlockConsts& k, std::int64_t offset,
                     std::int64_t end) noexcept;

    // ---- The window close (end: the sample position at which it ends):
    // every channel's steps, then the device-wide ones.
    void closeWindow(std::int64_t count, std::int64_t end) noexcept;
    WindowConsts windowConsts(std::int64_t end) const noexcept;
    void closeChannel(std::int64_t k, const WindowConsts& wc, std::int64_t end) noexcept;
    Disturbance takeDisturbances(std::int64_t k, const WindowConsts& wc) noexcept;
    void learnJumpLimits(std::int64_t k, const WindowConsts& wc, const Disturbance& d,
                         const Glitches::Residuals& res, const ToneWindow::Measure& tm, bool active) noexcept;
    double measureLevel(std::int64_t k, const WindowConsts& wc, const ToneWindow::Measure& tm, double rms,
                        bool active, bool disturbed) noexcept;
    void publishMasks(std::int64_t count, bool learnJump) noexcept;
    void routingStep(std::int64_t count) noexcept;
    void majorityStep(std::int64_t count) noexcept;
    void referenceStep(std::int64_t count) noexcept;
    void windowFindings(std::int64_t count, std::int64_t end) noexcept;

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

    std::unique_ptr<double[]> levelScratch;

    // ---- The detectors, each with a record per channel.
    ToneWindow tone;
    Silence silence;
    Clipping clipping;
    Glitches glitches;
    BitDepth bitDepth;
    ReturningPulse pulse;
    RoutingScan scan;
};

} // namespace qv
