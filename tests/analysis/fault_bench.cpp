/*
 * Feeds a test signal, damaged at known samples, through Analysis and collects what it reports.
 * The function cut walks the input timeline and hands out block ranges, Chain fills them, and
 * Source renders the generator output they are read from. Faults act in three places: position
 * faults choose which source sample is read, value faults then alter the samples, and cut itself
 * leaves out the time gaps. Ranges must come in ascending order, because the source ring, the
 * noise states and the pulse anchors move forward with the stream. run and render share this path,
 * so the positions of one apply to the other.
 */
#include "tests/analysis/fault_bench.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>
#include <random>

#include "audio/generator.h"
#include "audio/pulse_anchors.h"
#include "audio/tone.h"

namespace qv::bench {

namespace {

constexpr std::uint64_t host0 = 5'000'000'000ull;

// Host time in nanoseconds, worked out from the position itself rather than summed block by block,
// so rounding does not build up. At 48 kHz position 480 gives 5'010'000'000.
std::uint64_t hostOf(std::int64_t pos, double sr) {
    return host0 + static_cast<std::uint64_t>(std::llround(static_cast<double>(pos) * 1e9 / sr));
}

// True for kinds that change which source sample an input position reads. One such fault in the
// list moves the whole stream from plain copying to the per-sample path in Chain::make.
bool isMapping(Inject k) {
    switch (k) {
    case Inject::dropSample:
    case Inject::repeatSample:
    case Inject::swap:
    case Inject::ppm:
    case Inject::delay:
    case Inject::repeatBlock:
        return true;
    default:
        return false;
    }
}

bool hits(const Injection& f, int c) { return f.channel < 0 || f.channel == c; }

// Kaiser-windowed sinc interpolation, 64 taps, 4096 phases.
class Resampler {
public:
    static constexpr int half = 32;
    static constexpr int phases = 4096;
    // One row more than there are phases, because taps() rounds to the nearest phase: a fraction
    // of 0.9999 gives 4095.59, so row 4096, which stands for a full sample.
    Resampler() : table_(static_cast<std::size_t>(phases + 1) * 2 * half) {
        const double beta = 10.0;
        // Modified Bessel function I0 by its power series; each term follows from the one before
        // by the factor (x / 2k)².
        auto i0 = [](double x) {
            double s = 1, t = 1;
            for (int k = 1; k < 40; ++k) {
                t *= (x / (2 * k)) * (x / (2 * k));
                s += t;
            }
            return s;
        };
        const double norm = i0(beta);
        for (int p = 0; p <= phases; ++p) {
            const double frac = static_cast<double>(p) / phases;
            for (int k = 0; k < 2 * half; ++k) {
                // With frac 0 the offset is 0 at k = 31, which atFrac maps to sample floor(t);
                // with frac 1 it is 0 at k = 32, the sample after it.
                const double x = static_cast<double>(k - half + 1) - frac;  // tap offset from t
                const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                const double r = x / half;
                // Zero at the window's edge, which also keeps the square root's argument from
                // going negative.
                const double w = std::fabs(r) >= 1 ? 0.0 : i0(beta * std::sqrt(1 - r * r)) / norm;
                table_[static_cast<std::size_t>(p) * 2 * half + k] = sinc * w;
            }
        }
    }
    // Taps for position floor(t) - half + 1 ... floor(t) + half.
    const double* taps(double frac) const {
        const int p = static_cast<int>(std::lround(frac * phases));
        return &table_[static_cast<std::size_t>(p) * 2 * half];
    }

private:
    std::vector<double> table_;
};

const Resampler& resampler() {
    // Built on first use and then shared, so streams without a ppm fault do not pay for the table.
    static const Resampler r;
    return r;
}

// The generator's output, rendered in order on demand, kept in a ring.
class Source {
public:
    Source(const Stream& s, std::shared_ptr<PulseAnchors> anchors)
        : s_(s), anchorsOut_(std::move(anchors)) {
        gen_.kind = s.signal;
        gen_.level = s.level;
        gen_.restart(s.sr, s.channels);
        // The ring must still hold the oldest sample a late channel reads after rendering has
        // reached the end of the block. Delays and repeated blocks reach back by their length, so
        // they add to the two seconds of base room.
        std::int64_t need = static_cast<std::int64_t>(2 * s.sr) + 65536;
        for (const auto& f : s.faults) {
            if (f.kind == Inject::delay || f.kind == Inject::repeatBlock) need += 2 * f.length;
        }
        // A power of two, so that position & mask_ gives the slot. At 48 kHz without delays,
        // 161536 samples are needed and 262144 are kept.
        size_ = 1;
        while (size_ < need) size_ <<= 1;
        mask_ = size_ - 1;
        ring_.assign(static_cast<std::size_t>(s.channels), std::vector<float>(static_cast<std::size_t>(size_)));
        tmp_.assign(static_cast<std::size_t>(s.channels), std::vector<float>(512));
        for (auto& t : tmp_) planes_.push_back(t.data());
    }

    // Renders until `upTo` (exclusive) is available.
    void ensure(std::int64_t upTo) {
        // Renders in whole fills of 512, so it can run past upTo: ensure(513) leaves 1024 samples
        // rendered.
        while (rendered_ < upTo) {
            gen_.fill(planes_.data(), s_.channels, 512);
            const std::int64_t peak = gen_.pulsePeakFrame.load();
            // The peak frame counts from the start of this fill; adding rendered_, before it
            // advances, makes it a stream position.
            if (peak >= 0) anchors_.push_back(rendered_ + peak);
            for (int c = 0; c < s_.channels; ++c) {
                for (std::int64_t i = 0; i < 512; ++i) ring_[c][(rendered_ + i) & mask_] = tmp_[c][i];
            }
            rendered_ += 512;
        }
    }

    // Output samples [m, m+len) of channel c (m >= 0).
    void copy(int c, std::int64_t m, std::int64_t len, float* out) {
        ensure(m + len);
        for (std::int64_t i = 0; i < len; ++i) out[i] = ring_[c][(m + i) & mask_];
    }

    float at(int c, std::int64_t m) {
        // Before the stream's start there is silence, as a delayed channel reads at first: with a
        // delay of 100 from position 0, input 50 asks for sample -50.
        if (m < 0) return 0.0f;
        ensure(m + 1);
        return ring_[c][m & mask_];
    }

    double atFrac(int c, double t) {
        const double fl = std::floor(t);
        const auto base = static_cast<std::int64_t>(fl);
        // The last tap reads sample base + half, hence the 1 for an exclusive end.
        ensure(base + Resampler::half + 1);
        const double* w = resampler().taps(t - fl);
        double acc = 0;
        for (int k = 0; k < 2 * Resampler::half; ++k) {
            const std::int64_t m = base - Resampler::half + 1 + k;
            if (m >= 0) acc += w[k] * ring_[c][m & mask_];
        }
        return acc;
    }

    // Pushes the anchors of the pulses sent before input position `before`.
    void pushAnchors(std::int64_t before) {
        ensure(before);
        // Anchors can wait here because rendering runs ahead of the input. They leave in order of
        // position, and are dropped when there is no receiver, as in render.
        while (!anchors_.empty() && anchors_.front() < before) {
            const std::int64_t smp = anchors_.front();
            anchors_.pop_front();
            if (anchorsOut_) anchorsOut_->push(PulseAnchor{smp, hostOf(smp, s_.sr), 0});
        }
    }

private:
    // Held by reference, so the Stream must outlive this object.
    const Stream& s_;
    Generator gen_;
    std::int64_t size_ = 0, mask_ = 0;
    std::vector<std::vector<float>> ring_;
    std::vector<std::vector<float>> tmp_;
    std::vector<float*> planes_;
    std::int64_t rendered_ = 0;
    std::deque<std::int64_t> anchors_;
    std::shared_ptr<PulseAnchors> anchorsOut_;
};

// Makes the input stream block by block.
class Chain {
public:
    Chain(const Stream& s, std::shared_ptr<PulseAnchors> anchors) : s_(s), src_(s, std::move(anchors)) {
        mapping_ = std::any_of(s.faults.begin(), s.faults.end(), [](const Injection& f) { return isMapping(f.kind); });
        // A fixed seed per channel: the noise differs between channels but repeats from run to
        // run.
        for (int c = 0; c < s.channels; ++c) noise_.push_back(0x2545F4914F6CDD1Dull ^ (static_cast<std::uint64_t>(c + 1) * 0x9E3779B97F4A7C15ull));
    }

    // Input samples [p, p+len) into planes.
    void make(std::int64_t p, std::int64_t len, std::vector<std::vector<float>>& planes) {
        // Goes first, so that the anchors of pulses sent up to the end of this block are handed
        // over before the block is analysed.
        src_.pushAnchors(p + len);
        for (int c = 0; c < s_.channels; ++c) {
            float* out = planes[c].data();
            if (!mapping_) {
                src_.copy(c, p, len, out);
            } else {
                for (std::int64_t i = 0; i < len; ++i) out[i] = mapped(c, p + i);
            }
            // Value faults work on the mapped samples, so their channel and position are those of
            // the input, after any swap or shift.
            applyValues(c, p, len, out);
        }
    }

    void skip(std::int64_t p, std::int64_t len) {
        // The frames the device skipped still pass through the noise generators.
        for (int c = 0; c < s_.channels; ++c) {
            for (const auto& f : s_.faults) {
                if (f.kind != Inject::noise || !hits(f, c)) continue;
                for (std::int64_t n = std::max(p, f.at); n < p + len; ++n) nextNoise(c);
            }
        }
        src_.pushAnchors(p + len);
    }

private:
    // Finds the source channel and position for input sample n. Shifts from several faults add up
    // in m, while their start and end are tested against n, the input position.
    float mapped(int c, std::int64_t n) {
        int src = c;
        double m = static_cast<double>(n);
        double ppm = 0;
        bool frac = false;
        for (const auto& f : s_.faults) {
            switch (f.kind) {
            case Inject::swap:
                if (n >= f.at) {
                    if (c == f.channel) src = f.channel2;
                    else if (c == f.channel2) src = f.channel;
                }
                break;
            case Inject::delay:
                if (hits(f, c) && n >= f.at) m -= static_cast<double>(f.length);
                break;
            case Inject::dropSample:
                // With `at` 1000, input 999 reads 999 and input 1000 reads 1001, so sample 1000 is
                // lost.
                if (hits(f, c) && n >= f.at) m += 1;
                break;
            case Inject::repeatSample:
                // Strictly after `at`: with 1000, inputs 1000 and 1001 both read sample 1000.
                if (hits(f, c) && n > f.at) m -= 1;
                break;
            case Inject::repeatBlock:
                // With `at` 1000 and length 100, inputs 1000 to 1099 read 900 to 999, and input
                // 1100 reads 1100 again.
                if (hits(f, c) && n >= f.at && n < f.at + f.length) m -= static_cast<double>(f.length);
                break;
            case Inject::ppm:
                if (hits(f, c)) {
                    ppm = f.value;
                    frac = true;
                }
                break;
            default:
                break;
            }
        }
        // The rate applies to the already shifted position: at 100 ppm, input 1000000 reads
        // position 1000100, so tones come out 100 ppm higher.
        if (frac) return static_cast<float>(src_.atFrac(src, m * (1 + ppm * 1e-6)));
        return src_.at(src, static_cast<std::int64_t>(m));
    }

    // Xorshift step on the channel's own state, scaled from a signed 64-bit integer to -1...1. It
    // draws one number per call, so skipped frames must draw too.
    double nextNoise(int c) {
        std::uint64_t& x = noise_[c];
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<double>(static_cast<std::int64_t>(x)) * 0x1p-63;
    }

    // Applies the faults in list order, which matters: a gain before a clip gives another result
    // than one after it. A fault outside this block leaves an empty range, and one that spans
    // blocks continues in the next.
    void applyValues(int c, std::int64_t p, std::int64_t len, float* out) {
        const std::int64_t e = p + len;
        for (const auto& f : s_.faults) {
            if (!hits(f, c)) continue;
            const std::int64_t from = std::max(p, f.at);
            const std::int64_t fEnd = (f.kind == Inject::zeros || f.kind == Inject::step || f.kind == Inject::clip)
                ? std::min(e, f.at + f.length)
                : (f.kind == Inject::spike ? std::min(e, f.at + 1) : e);
            for (std::int64_t n = from; n < fEnd; ++n) {
                float& x = out[n - p];
                switch (f.kind) {
                case Inject::zeros:
                case Inject::dead:
                    x = 0;
                    break;
                case Inject::spike:
                case Inject::step:
                case Inject::dc:
                    x = static_cast<float>(x + f.value);
                    break;
                case Inject::clip:
                    x = static_cast<float>(std::clamp(x * f.value, -1.0, 1.0));
                    break;
                case Inject::bits: {
                    // Steps per unit: 16 bits give 32768, so 0.1 becomes 3277 / 32768, about
                    // 0.100006.
                    const double q = std::ldexp(1.0, static_cast<int>(f.value) - 1);
                    x = static_cast<float>(std::round(x * q) / q);
                    break;
                }
                case Inject::noise:
                    // Uniform noise over ±1 has an rms of 1/√3; the factor √3 makes the rms equal
                    // to the value.
                    x = static_cast<float>(x + f.value * std::sqrt(3.0) * nextNoise(c));
                    break;
                case Inject::gain:
                    x = static_cast<float>(x * f.value);
                    break;
                default:
                    break;
                }
            }
        }
    }

    const Stream& s_;
    Source src_;
    bool mapping_ = false;
    std::vector<std::uint64_t> noise_;
};

// Walks the stream as blocks: calls onBlock(start, len, gapBefore).
template <class F>
void cut(const Stream& s, Chain& chain, F onBlock) {
    const auto total = static_cast<std::int64_t>(s.seconds * s.sr);
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    for (const auto& f : s.faults) {
        if (f.kind == Inject::timeGap) gaps.emplace_back(f.at, f.length);
    }
    // The walk looks at one upcoming gap at a time, so they must be in order of start.
    std::sort(gaps.begin(), gaps.end());
    std::mt19937_64 rng(s.randomBlocks);
    std::int64_t p = 0;
    std::int64_t pendingGap = 0;
    std::size_t g = 0;
    while (p < total) {
        // Gaps that follow each other directly add up and are reported with the next block. A gap
        // that reaches the end of the stream has no such block and is not reported.
        if (g < gaps.size() && gaps[g].first <= p) {
            chain.skip(p, gaps[g].second);
            pendingGap += gaps[g].second;
            p += gaps[g].second;
            ++g;
            continue;
        }
        std::int64_t len = s.randomBlocks ? static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(s.maxRandom)) + 1
                                          : s.block;
        len = std::min(len, total - p);
        // Ends the block where the gap begins. With blocks of 512 and a gap of 480 at 1000, the
        // blocks are 0 to 511 and 512 to 999, then one from 1480 with gap 480.
        if (g < gaps.size()) len = std::min(len, gaps[g].first - p);
        onBlock(p, len, pendingGap);
        pendingGap = 0;
        p += len;
    }
}

} // namespace

// Must run before setUp, which derives the step limits from these fields.
void configure(Analysis& a, const Stream& s) {
    const TestSignal sig = s.signal;
    a.limits = Limits::forSensitivity(s.sensitivity);
    a.loopback = true;
    a.toneMode = tonePerChannelMode(sig);
    a.smoothSlope = smoothSlope(sig);
    a.fixedFrequency = (sig == TestSignal::sameTone || sig == TestSignal::lsb) ? Tone::fixed(s.sr) : 0;
    a.fedChannels = sig == TestSignal::silence ? 0 : s.channels;
    // The lsb signal has its own amplitude, so the stream's level does not count here.
    a.outLevel = sig == TestSignal::lsb ? Generator::lsbAmplitude : s.level;
    a.constantSignal = sig != TestSignal::pulse && sig != TestSignal::silence;
    a.dcCheck = sig != TestSignal::sweep && sig != TestSignal::pulse;
    a.levelCheck = sig == TestSignal::tonePerChannel || sig == TestSignal::sameTone || sig == TestSignal::lsb ||
                   sig == TestSignal::pink || sig == TestSignal::white;
    a.minSilence = sig == TestSignal::sweep ? 0.005 : 0.0005;
    a.latencyCheck = sig == TestSignal::pulse;
    a.sameDevice = true;
    a.latencyTolerance = 0.5;
}

Outcome run(const Stream& s, const std::function<void(const Analysis&)>& atBlock) {
    auto a = std::make_unique<Analysis>();
    auto anchors = std::make_shared<PulseAnchors>();
    configure(*a, s);
    a->anchors = anchors;
    a->setUp(s.channels, s.sr, 30, 0);
    Chain chain(s, anchors);
    const std::int64_t maxLen = s.randomBlocks ? s.maxRandom : s.block;
    std::vector<std::vector<float>> buf(static_cast<std::size_t>(s.channels),
                                        std::vector<float>(static_cast<std::size_t>(maxLen)));
    std::vector<const float*> planes;
    for (auto& b : buf) planes.push_back(b.data());
    Outcome out;
    cut(s, chain, [&](std::int64_t p, std::int64_t len, std::int64_t gap) {
        chain.make(p, len, buf);
        // The position includes skipped frames, so host time runs on through a gap.
        const std::uint64_t h = hostOf(p, s.sr);
        a->process(planes.data(), s.channels, len, h, h, gap, 0, 0);
        // Drained after every block, before atBlock is called, so findings are gathered in the
        // order they were handed out.
        auto got = a->queue.drain();
        out.findings.insert(out.findings.end(), got.begin(), got.end());
        if (atBlock) atBlock(*a);
    });
    // Findings still held back at the end come out with this last drain.
    a->queue.flushFinal();
    auto got = a->queue.drain();
    out.findings.insert(out.findings.end(), got.begin(), got.end());
    for (int c = 0; c < s.channels; ++c) out.readings.push_back(a->reading(c));
    out.missed = a->queue.missed.load();
    out.windows = a->windows.load();
    out.pos = a->pos.load();
    out.majorityBits = a->majorityBits.load();
    a->anchors.reset();
    return out;
}

std::vector<std::vector<float>> render(const Stream& s) {
    const auto total = static_cast<std::int64_t>(s.seconds * s.sr);
    // Filled with zeros at full length, so frames lost in a time gap read 0 and later samples keep
    // their stream positions.
    std::vector<std::vector<float>> all(static_cast<std::size_t>(s.channels),
                                        std::vector<float>(static_cast<std::size_t>(total), 0.0f));
    Chain chain(s, nullptr);
    const std::int64_t maxLen = s.randomBlocks ? s.maxRandom : s.block;
    std::vector<std::vector<float>> buf(static_cast<std::size_t>(s.channels),
                                        std::vector<float>(static_cast<std::size_t>(maxLen)));
    cut(s, chain, [&](std::int64_t p, std::int64_t len, std::int64_t) {
        chain.make(p, len, buf);
        for (int c = 0; c < s.channels; ++c) std::memcpy(&all[c][p], buf[c].data(), sizeof(float) * len);
    });
    return all;
}

} // namespace qv::bench
