/*
 * Moves captured audio between two threads through power-of-two rings and a circular table of
 * block records. The writer counts frames and blocks in positions that only grow, and works out
 * free space from the consumer positions it last saw. write() stores a block or notes its loss,
 * then publishes the new positions under a try-lock; drain() reads up to those. At the end
 * publishFinal() must come before finish(), so that the last records are visible once quit is set.
 */
#include "audio/input_pipe.h"

#include "saturate.h"

namespace qv {

namespace {
// Keeps 8 x maxN and the ring sizes far inside 64 bits.
constexpr std::int64_t maxFramesLimit = std::int64_t{1} << 24;
}

InputPipe::InputPipe() : s_(std::make_shared<State>()) {
    s_->blocks = std::make_unique<Block[]>(static_cast<std::size_t>(blockCap));
}

// A thread still attached keeps its share of the state alive.
InputPipe::~InputPipe() = default;

bool InputPipe::setUp(std::int64_t nch, double sr, std::int64_t maxFrames) {
    State& s = *s_;
    if (attached()) return false;
    s.data = {};
    s.scratch = {};
    const std::int64_t ch = std::clamp<std::int64_t>(nch, 1, MAXCH);
    const double rate = sr > 0 ? sr : 48000.0;
    const std::int64_t mn = std::clamp<std::int64_t>(maxFrames, 1, maxFramesLimit);
    // Room for half a second or eight of the largest blocks, whichever is more, then rounded up to
    // a power of two so that a mask can wrap positions. At 48000 Hz with 512 frames: max(24000,
    // 4096) gives a capacity of 32768.
    const std::int64_t want = std::max(std::min(saturateInt64(rate / 2), maxFramesLimit * 8), 8 * mn);
    std::int64_t cap = 1;
    while (cap < want) cap <<= 1;
    s.data.assign(static_cast<std::size_t>(ch * cap), 0.0f);
    s.scratch.assign(static_cast<std::size_t>(ch * mn), 0.0f);
    s.nch = ch;
    s.sr = rate;
    s.maxN = mn;
    s.capacity = cap;
    s.mask = cap - 1;
    s.ptrs.fill(nullptr);
    s.wFrames = s.wBlocks = s.seenFrames = s.seenBlocks = 0;
    s.pendingGap = s.pendingLost = 0;
    s.pendingTook = 0;
    s.dropping = false;
    s.deliveredFrames = 0;
    s.consumedFrames = 0;
    s.delivered = 0;
    s.overruns = 0;
    s.lostFrames = 0;
    *s.shared.lock() = State::Shared{};
    s.rBlocks = 0;
    s.backlog = 0;
    s.maxBacklog = 0;
    return true;
}

bool InputPipe::release() {
    State& s = *s_;
    if (attached()) return false;
    s.data = {};
    s.scratch = {};
    s.nch = 0;
    s.capacity = 0;
    s.mask = 0;
    s.maxN = 0;
    s.ptrs.fill(nullptr);
    return true;
}

void InputPipe::State::publish() noexcept {
    {
        auto sh = shared.tryLock();
        // Skipping is harmless to the data: the positions are running totals, so the next
        // successful publish covers this block too.
        if (!sh) return;
        sh->pubFrames = wFrames;
        sh->pubBlocks = wBlocks;
        seeConsumer(*sh);
    }
    published.ring();
}

void InputPipe::write(const float* const* planes, std::int64_t planeCount, std::int64_t frames,
                      std::uint64_t host, std::uint64_t entry, std::int64_t gap, std::uint64_t gapTook) noexcept {
    State& s = *s_;
    s.delivered = s.delivered.load() + 1;
    s.deliveredFrames = s.deliveredFrames.load() + std::max<std::int64_t>(frames, 0);
    if (s.data.empty() || frames <= 0) return;

    if (auto sh = s.shared.tryLock()) s.seeConsumer(*sh);
    const std::int64_t cap = s.capacity.load();
    // The seen positions can only lag behind the consumer, so free space may be underestimated but
    // never overestimated, and unread samples are not overwritten.
    const std::int64_t free = cap - (s.wFrames - s.seenFrames);
    const std::int64_t freeBlocks = blockCap - (s.wBlocks - s.seenBlocks);

    bool store = true;
    // Once dropping, the pipe stores again only when half the ring is free, 16384 of 32768 frames
    // for instance. This gives one longer hole instead of many short ones.
    if (s.dropping) {
        if (free < cap / 2) {
            store = false;
        } else {
            s.dropping = false;
        }
    }
    // The last free record is never used here; it is kept for publishFinal().
    if (store && !(s.maxN.load() >= frames && free >= frames && freeBlocks > 1)) store = false;

    Block& rec = s.blocks[static_cast<std::size_t>(s.wBlocks % blockCap)];
    if (store) {
        const std::int64_t ch = s.nch.load();
        // A block that crosses the ring's end is split: with capacity 32768, p = 32512 and 512
        // frames, head and tail are 256 each.
        const std::int64_t p = s.wFrames & s.mask.load();
        const std::int64_t head = std::min(cap - p, frames);
        const std::int64_t tail = frames - head;
        for (std::int64_t i = 0; i < ch; ++i) {
            float* ring = s.data.data() + i * cap;
            const float* src = i < planeCount && planes != nullptr ? planes[i] : nullptr;
            if (src != nullptr) {
                std::memcpy(ring + p, src, static_cast<std::size_t>(head) * sizeof(float));
                if (tail > 0) std::memcpy(ring, src + head, static_cast<std::size_t>(tail) * sizeof(float));
            } else {
                std::fill(ring + p, ring + p + head, 0.0f);
                if (tail > 0) std::fill(ring, ring + tail, 0.0f);
            }
        }
        rec = Block{s.wFrames, frames, gap + s.pendingGap, s.pendingLost, host, entry, std::max(s.pendingTook, gapTook)};
        s.pendingGap = s.pendingLost = 0;
        s.pendingTook = 0;
        s.wFrames += frames;
    } else {
        s.dropping = true;
        s.overruns = s.overruns.load() + 1;
        s.lostFrames = s.lostFrames.load() + frames;
        if (freeBlocks > 1) {
            // A record with n = 0 carries the loss, and wFrames stays put because no samples were
            // stored.
            rec = Block{s.wFrames, 0, gap + s.pendingGap, frames + s.pendingLost, host, entry,
                        std::max(s.pendingTook, gapTook)};
            s.pendingGap = s.pendingLost = 0;
            s.pendingTook = 0;
        } else {
            // No record to spare: the loss is summed here and goes out with the next record
            // written.
            s.pendingLost += frames;
            s.pendingGap += gap;
            s.pendingTook = std::max(s.pendingTook, gapTook);
            return;
        }
    }
    ++s.wBlocks;
    s.publish();
}

void InputPipe::publishFinal() noexcept { s_->publishFinal(); }

void InputPipe::finish() noexcept { s_->finish(); }

void InputPipe::State::publishFinal() noexcept {
    if ((pendingLost > 0 || pendingGap != 0) && wBlocks - seenBlocks <= blockCap - 1) {
        blocks[static_cast<std::size_t>(wBlocks % blockCap)] = Block{wFrames, 0, pendingGap, pendingLost, 0, 0, pendingTook};
        pendingGap = pendingLost = 0;
        pendingTook = 0;
        ++wBlocks;
    }
    {
        auto sh = shared.lock();
        sh->pubFrames = wFrames;
        sh->pubBlocks = wBlocks;
    }
    published.ring();
}

// drain() copies quit together with the published positions, so the drain that sees quit also
// hands out what was published before it. The ring wakes a consumer sleeping on an empty pipe.
void InputPipe::State::finish() noexcept {
    shared.lock()->quit = true;
    published.ring();
}

// Frames to milliseconds: 4800 frames at 48000 Hz are 100 ms.
double InputPipe::maxBacklogMs() const noexcept {
    return static_cast<double>(s_->maxBacklog.load()) / s_->sr.load() * 1000.0;
}

} // namespace qv
