// The capture pipe from the input IO thread to the analysis thread. The IO side
// copies each callback into per-channel rings and appends a block record; it
// never waits (a busy lock means a stale view of the consumer and a later
// publish). A full pipe drops whole callbacks and says how many frames went.
// A publish rings a doorbell, on which the analysis thread sleeps when the
// pipe is empty.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/doorbell.h"
#include "platform/try_locked.h"
#include "quorvadel.h"
#include "relaxed.h"

namespace qv {

class AnalysisThread;

class InputPipe {
public:
    struct Block {
        std::int64_t start = 0;     // pipe frame position of the first frame
        std::int64_t n = 0;         // frames; 0 for a block that only reports missing frames
        std::int64_t gap = 0;       // frames missing before the block (carried gaps summed)
        std::int64_t lost = 0;      // frames the pipe dropped just before this block
        std::uint64_t host = 0;     // host time of the block
        std::uint64_t entry = 0;    // host time the input callback began
        std::uint64_t gapTook = 0;  // duration of the callback before a gap; the largest when carried
    };

    struct DrainResult {
        std::int64_t blocks = 0;  // blocks handed out
        bool quit = false;        // the flag as read
    };

    static constexpr std::int64_t blockCap = 8192;

    InputPipe();
    ~InputPipe();
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    // Main thread, while nothing runs. Refused (false, nothing changed) while an
    // analysis thread is still attached to the pipe, e.g. one that did not stop.
    bool setUp(std::int64_t nch, double sr, std::int64_t maxFrames);
    bool release();

    // Input IO thread: never waits, never allocates.
    void write(const float* const* planes, std::int64_t planeCount, std::int64_t frames, std::uint64_t host,
               std::uint64_t entry, std::int64_t gap, std::uint64_t gapTook) noexcept;
    // write() in the shape of Input's onAudio, with the pipe as the context.
    static void writeTo(void* pipe, const float* const* planes, std::int64_t planeCount, std::int64_t frames,
                        std::uint64_t host, std::uint64_t entry, std::int64_t gap, std::uint64_t gapTook) noexcept {
        static_cast<InputPipe*>(pipe)->write(planes, planeCount, frames, host, entry, gap, gapTook);
    }
    // Main thread, after the input has stopped: a pending drop becomes a last
    // block, and everything written is published (waiting for the lock).
    void publishFinal() noexcept;
    // Analysis thread: every published block, oldest first, goes to
    // analysis.process(planes, nch, n, host, entry, gap, lost, gapTook).
    template <class Sink>
    DrainResult drain(Sink& analysis);
    void finish() noexcept;

    double maxBacklogMs() const noexcept;

    // Counters, one writer each, read from any thread.
    std::int64_t nch() const noexcept { return s_->nch.load(); }
    std::int64_t capacity() const noexcept { return s_->capacity.load(); }
    std::int64_t maxN() const noexcept { return s_->maxN.load(); }
    double sr() const noexcept { return s_->sr.load(); }
    std::int64_t delivered() const noexcept { return s_->delivered.load(); }
    std::int64_t deliveredFrames() const noexcept { return s_->deliveredFrames.load(); }
    std::int64_t consumedFrames() const noexcept { return s_->consumedFrames.load(); }
    std::int64_t overruns() const noexcept { return s_->overruns.load(); }
    std::int64_t lostFrames() const noexcept { return s_->lostFrames.load(); }
    std::int64_t backlog() const noexcept { return s_->backlog.load(); }
    std::int64_t maxBacklog() const noexcept { return s_->maxBacklog.load(); }
    // True while an analysis thread drains this pipe (or has not ended yet).
    bool attached() const noexcept { return s_->attached.load(std::memory_order_acquire); }

    // The pipe's storage, shared with the thread that drains it, so that a
    // thread which never ended cannot read freed memory.
    struct State {
        // Each side's fields on cache lines of their own, so that one side's
        // stores do not keep taking the line the other side works on.
        static constexpr std::size_t line = 64;

        // Set by the main thread while nothing runs; read by both sides.
        Relaxed<std::int64_t> nch{0};
        Relaxed<std::int64_t> capacity{0};
        Relaxed<std::int64_t> mask{0};
        std::vector<float> data;  // nch rings of capacity samples
        std::unique_ptr<Block[]> blocks;
        std::vector<float> scratch;  // nch planes of maxN samples
        Relaxed<std::int64_t> maxN{0};
        Relaxed<double> sr{48000};

        // Producer (IO thread; publishFinal once it has stopped).
        alignas(line) std::int64_t wFrames = 0;
        std::int64_t wBlocks = 0;
        std::int64_t seenFrames = 0, seenBlocks = 0;
        std::int64_t pendingGap = 0, pendingLost = 0;
        std::uint64_t pendingTook = 0;
        bool dropping = false;
        Relaxed<std::int64_t> deliveredFrames{0};
        Relaxed<std::int64_t> delivered{0};
        Relaxed<std::int64_t> overruns{0};
        Relaxed<std::int64_t> lostFrames{0};

        // What the two sides tell each other.
        struct Shared {
            std::int64_t pubFrames = 0, pubBlocks = 0;
            std::int64_t conFrames = 0, conBlocks = 0;
            bool quit = false;
        };
        alignas(line) platform::TryLocked<Shared> shared;
        // Rung after every publish and by finish(): the consumer sleeps on it.
        platform::Doorbell published;

        // Consumer.
        alignas(line) std::array<const float*, MAXCH> ptrs{};
        std::int64_t rBlocks = 0;
        Relaxed<std::int64_t> consumedFrames{0};
        Relaxed<std::int64_t> backlog{0};
        Relaxed<std::int64_t> maxBacklog{0};

        std::atomic<bool> attached{false};

        void seeConsumer(const Shared& sh) noexcept {
            seenFrames = sh.conFrames;
            seenBlocks = sh.conBlocks;
        }
        void publish() noexcept;
        void publishFinal() noexcept;
        void finish() noexcept;
        template <class Sink>
        DrainResult drain(Sink& analysis);
        // The consumer, when a drain found nothing: sleeps until the next
        // publish or finish() (at once when one came since the last wait).
        void waitForBlocks() noexcept { published.wait(); }
    };

private:
    friend class AnalysisThread;
    friend struct InputPipeProbe;  // tests: hold the lock as another thread would
    std::shared_ptr<State> s_;
};

template <class Sink>
InputPipe::DrainResult InputPipe::drain(Sink& analysis) {
    return s_->drain(analysis);
}

template <class Sink>
InputPipe::DrainResult InputPipe::State::drain(Sink& analysis) {
    const Shared now = *shared.lock();
    const std::int64_t pf = now.pubFrames;
    const std::int64_t pb = now.pubBlocks;
    const bool q = now.quit;
    if (data.empty() || scratch.empty()) return {0, q};

    const std::int64_t ch = nch.load();
    const std::int64_t cap = capacity.load();
    const std::int64_t msk = mask.load();
    const std::int64_t mn = maxN.load();
    std::int64_t handed = 0;
    while (rBlocks < pb) {
        const Block b = blocks[static_cast<std::size_t>(rBlocks % blockCap)];
        const std::int64_t bl = pf - b.start;
        backlog = bl;
        if (bl > maxBacklog.load()) maxBacklog = bl;
        if (b.n > 0) {
            const std::int64_t t = b.start & msk;
            if (t + b.n <= cap) {
                for (std::int64_t j = 0; j < ch; ++j) ptrs[static_cast<std::size_t>(j)] = data.data() + j * cap + t;
            } else {
                const std::int64_t head = cap - t;
                for (std::int64_t j = 0; j < ch; ++j) {
                    float* dst = scratch.data() + j * mn;
                    const float* ring = data.data() + j * cap;
                    std::memcpy(dst, ring + t, static_cast<std::size_t>(head) * sizeof(float));
                    std::memcpy(dst + head, ring, static_cast<std::size_t>(b.n - head) * sizeof(float));
                    ptrs[static_cast<std::size_t>(j)] = dst;
                }
            }
        }
        analysis.process(ptrs.data(), ch, b.n, b.host, b.entry, b.gap, b.lost, b.gapTook);
        ++rBlocks;
        consumedFrames = consumedFrames.load() + b.n;
        ++handed;
        auto sh = shared.lock();
        sh->conFrames = b.start + b.n;
        sh->conBlocks = rBlocks;
    }
    if (handed == 0) backlog = 0;
    return {handed, q};
}

} // namespace qv
