// Edges of the per-block detectors and of the window measurement, on hand-made
// streams: a 1 kHz sine without grid tones, so that the step test and its
// limit from the learned slope decide.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "analysis/analysis.h"
#include "tests/analysis/fault_bench.h"
#include "analysis/kinds.h"
#include "analysis/limits.h"
#include "audio/tone.h"

namespace qv {
namespace {

constexpr double sr = 48000;
constexpr double A = 0.1;
const double w = 2 * std::numbers::pi * 1000 / sr;

// Never closer to zero than 0.0038, so no sample of it counts as silent.
float sine(std::int64_t n) { return static_cast<float>(A * std::sin(w * static_cast<double>(n) + 0.3)); }

using Signal = std::function<float(int c, std::int64_t n)>;

struct Fed {
    std::vector<RawFinding> found;
    std::vector<std::vector<float>> in;  // what was fed, per channel
};

// A loopback link of a signal without grid tones (the step test), Normal.
Fed feed(const Signal& sig, int nch, std::int64_t total, std::int64_t block = 512, double outLevel = A,
         const std::function<void(const Analysis&)>& atBlock = {}) {
    Analysis a;
    a.limits = Limits::forSensitivity(1);
    a.loopback = true;
    a.toneMode = false;
    a.smoothSlope = false;
    a.fixedFrequency = 0;
    a.fedChannels = nch;
    a.outLevel = outLevel;
    a.constantSignal = true;
    a.levelCheck = false;
    a.dcCheck = false;
    a.setUp(nch, sr, 30, 0);
    Fed r;
    r.in.assign(static_cast<std::size_t>(nch), std::vector<float>(static_cast<std::size_t>(total)));
    for (int c = 0; c < nch; ++c) {
        for (std::int64_t n = 0; n < total; ++n) r.in[c][n] = sig(c, n);
    }
    std::vector<const float*> planes(static_cast<std::size_t>(nch));
    std::uint64_t host = 1'000'000'000;
    for (std::int64_t p = 0; p < total; p += block) {
        const std::int64_t len = std::min(block, total - p);
        for (int c = 0; c < nch; ++c) planes[c] = r.in[c].data() + p;
        a.process(planes.data(), nch, len, host, host, 0, 0, 0);
        host += static_cast<std::uint64_t>(static_cast<double>(len) / sr * 1e9);
        const auto got = a.queue.drain();
        r.found.insert(r.found.end(), got.begin(), got.end());
        if (atBlock) atBlock(a);
    }
    return r;
}

std::vector<RawFinding> ofKind(const Fed& r, std::int32_t kd, int channel) {
    std::vector<RawFinding> out;
    for (const auto& f : r.found) {
        if (f.kind == kd && f.channel == channel) out.push_back(f);
    }
    return out;
}

// Largest step of the fed stream over an event's look-after (its first sample and 31 more).
double largestStep(const Fed& r, int c, std::int64_t at) {
    double v = 0;
    for (std::int64_t n = at; n <= at + 31; ++n) v = std::max(v, std::fabs(double(r.in[c][n]) - double(r.in[c][n - 1])));
    return v;
}

// The step limit in force after the windows closed up to `upTo`: the slope
// reference is the first window's largest step, the largest of the first three,
// then smoothed 0.97/0.03; the limit is 2.5 × 3.5 × that, at least 0.05.
double stepLimit(const std::vector<float>& x, std::int64_t upTo) {
    float ref = 0.01f;
    for (std::int64_t k = 0; (k + 1) * 4000 <= upTo; ++k) {
        float s = 0;
        for (std::int64_t n = k * 4000; n < (k + 1) * 4000; ++n) {
            s = std::max(s, std::fabs(x[n] - (n > 0 ? x[n - 1] : 0.0f)));
        }
        ref = k >= 3 ? static_cast<float>(0.97 * ref + 0.03 * s) : (k >= 1 ? std::max(s, ref) : s);
    }
    return std::max(0.05f, static_cast<float>(3.5 * 2.5) * ref);
}

constexpr std::int64_t W = 100000;  // a window start (25 × 4000), well after settling

// A step event is followed by 31 samples of look-after and 63 of blindness: a
// second step 94 samples after the first gives nothing, 95 samples after it one
// more finding. Value: the largest step of the event; extra: the step limit;
// aux: the offset in the block.
TEST(DetectorEdges, StepSpacingAndValues) {
    struct Row {
        std::int64_t length;
        std::vector<std::int64_t> expect;
    };
    const std::int64_t T = W + 100;
    for (const Row& row : {Row{94, {T}}, Row{95, {T, T + 95}}}) {
        SCOPED_TRACE(row.length);
        const Fed r = feed([&](int c, std::int64_t n) { return sine(n) + (c == 0 && n >= T && n < T + row.length ? 0.5f : 0.0f); },
                           2, W + 8000);
        const auto g = ofKind(r, kind::glitch, 0);
        ASSERT_EQ(g.size(), row.expect.size());
        for (std::size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].sample, row.expect[i]);
            EXPECT_EQ(g[i].how, 0);
            EXPECT_NEAR(g[i].value, largestStep(r, 0, row.expect[i]), 1e-6);
            EXPECT_FLOAT_EQ(g[i].extra, stepLimit(r.in[0], W));
            EXPECT_EQ(g[i].aux, static_cast<double>(row.expect[i] % 512));
            EXPECT_EQ(g[i].block, 512);
        }
        EXPECT_TRUE(ofKind(r, kind::glitch, 1).empty());
    }
}

// Three events in one window: two findings, and the third only counted, reported
// at the window's end as one finding of kind `more` with the count.
TEST(DetectorEdges, ThirdEventOfAWindowIsOnlyCounted) {
    auto offset = [](std::int64_t n) {
        return (n >= W + 100 && n < W + 300) || (n >= W + 500 && n < W + 4100) ? 0.4f : 0.0f;
    };
    const Fed r = feed([&](int c, std::int64_t n) { return sine(n) + (c == 0 ? offset(n) : 0.0f); }, 2, W + 8000);
    std::vector<std::int64_t> single;
    int more = 0;
    for (const auto& f : ofKind(r, kind::glitch, 0)) {
        if (f.how == 3) {
            ++more;
            EXPECT_EQ(f.sample, W + 4000);
            EXPECT_EQ(f.value, 1);
        } else if (f.sample < W + 4000) {  // not the next window's
            single.push_back(f.sample);
        }
    }
    EXPECT_EQ(single, (std::vector<std::int64_t>{W + 100, W + 300}));
    EXPECT_EQ(more, 1);  // stamped with the window's end
}

// Silent runs: a dead finding 30 ms in at the sample before the silence, a gap
// finding at its first sample with its length in ms and samples; a run of 3 s
// (144000 samples) or longer gives no gap finding, one sample shorter does.
TEST(DetectorEdges, SilentRunLengths) {
    const std::int64_t T = W + 100;
    struct Row {
        std::int64_t length;
        bool gap;
    };
    for (const Row row : {Row{9600, true}, Row{143999, true}, Row{144000, false}}) {
        SCOPED_TRACE(row.length);
        const Fed r = feed([&](int c, std::int64_t n) { return c == 1 && n >= T && n < T + row.length ? 0.0f : sine(n); },
                           2, T + row.length + 8000);
        int dead = 0;
        for (const auto& f : ofKind(r, kind::dead, 1)) dead += f.sample == T - 1 && f.extra == -2 && f.value == 0;
        EXPECT_EQ(dead, 1);
        const auto gaps = ofKind(r, kind::gap, 1);
        if (row.gap) {
            ASSERT_EQ(gaps.size(), 1u);
            EXPECT_EQ(gaps[0].sample, T);
            EXPECT_DOUBLE_EQ(gaps[0].value, static_cast<double>(row.length) * 1000 / sr);
            EXPECT_EQ(gaps[0].extra, static_cast<double>(row.length));
        } else {
            EXPECT_TRUE(gaps.empty());
        }
        EXPECT_TRUE(ofKind(r, kind::gap, 0).empty());
        EXPECT_TRUE(ofKind(r, kind::dead, 0).empty());
    }
}

// The third clipped sample of a window reports, with its magnitude; not when the
// generator itself reaches the clip level.
TEST(DetectorEdges, ClipUnlessTheOutputReachesIt) {
    const std::int64_t T = W + 100;
    auto sig = [&](int c, std::int64_t n) {
        return c == 0 && (n == T || n == T + 10 || n == T + 20) ? -1.0f : sine(n);
    };
    const Fed normal = feed(sig, 2, W + 8000, 512, A);
    const auto clips = ofKind(normal, kind::clip, 0);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].sample, T + 20);
    EXPECT_EQ(clips[0].value, 1.0);
    EXPECT_TRUE(ofKind(feed(sig, 2, W + 8000, 512, 1.0), kind::clip, 0).empty());
}

// The held peak after one full-scale window falls by 0.95 (single precision)
// per window of silence.
TEST(DetectorEdges, HeldPeakDecays) {
    const std::int64_t full = 30 * 4000;
    std::vector<float> held;
    feed([&](int c, std::int64_t n) {
             if (c != 0) return sine(n);
             if (n == full + 1234) return 1.0f;
             return n < full ? sine(n) : (n < full + 4000 ? sine(n) : 0.0f);
         },
         1, full + 6 * 4000, 4000, A, [&](const Analysis& a) { held.push_back(static_cast<float>(a.reading(0).held)); });
    ASSERT_EQ(held.size(), 36u);
    EXPECT_EQ(held[30], 1.0f);  // the window of the full-scale sample
    float expect = 1.0f;
    for (int k = 31; k < 36; ++k) {
        expect = 0.95f * expect;
        EXPECT_EQ(held[k], expect) << k;
    }
}

// Without tone modes both masks hold the active channels; a window closed with
// no channels leaves both empty.
TEST(DetectorEdges, MasksOfActiveChannels) {
    Analysis a;
    a.loopback = true;
    a.toneMode = false;
    a.smoothSlope = false;
    a.fedChannels = 4;
    a.setUp(4, sr, 30, 0);
    std::vector<float> on(4000), off(4000, 0.0f);
    const float* planes[4] = {on.data(), on.data(), on.data(), off.data()};
    for (int k = 0; k < 10; ++k) {
        for (std::int64_t n = 0; n < 4000; ++n) on[n] = sine(k * 4000 + n);
        a.process(planes, 4, 4000, 1, 1, 0, 0, 0);
    }
    EXPECT_EQ(a.carryingMask.load(), 0b0111u);
    EXPECT_EQ(a.armedMask.load(), 0b0111u);
    a.process(nullptr, 0, 4000, 1, 1, 0, 0, 0);
    EXPECT_EQ(a.carryingMask.load(), 0u);
    EXPECT_EQ(a.armedMask.load(), 0u);
}

// A spike s on a predicted tone of amplitude A leaves residuals s, -2cos(ω)·s, s
// and a pair energy of (s / sin ω)² on four samples. At Normal both limits are
// A × 0.05: a spike of 0.001 on channel 0's tone passes the residual test
// (2cos ω · s < 0.005) and fails the pair test (s / sin ω > 0.005). Such a jump
// reports the largest √(pair energy), below twice the tone.
TEST(DetectorEdges, PairOnlyJumpReportsThePairEnergy) {
    const double om = 2 * std::numbers::pi * Tone::hz(0, sr) / sr;
    const double s = 0.001;
    ASSERT_LT(2 * std::cos(om) * s, A * 0.05);
    ASSERT_GT(s / std::sin(om), A * 0.05);
    bench::Stream st;
    st.channels = 4;
    st.seconds = 4;
    st.sensitivity = 1;
    st.faults = {{bench::Inject::spike, 0, W, 0, s}};
    const auto out = bench::run(st);
    int seen = 0;
    for (const auto& f : out.findings) {
        ASSERT_EQ(f.kind, kind::glitch);
        ASSERT_EQ(f.channel, 0);
        EXPECT_EQ(f.sample, W);
        EXPECT_EQ(f.how, 1);
        EXPECT_NEAR(f.value, s / std::sin(om), 1e-4 * s / std::sin(om));
        EXPECT_NEAR(f.extra, A * 0.05, 1e-6);
        ++seen;
    }
    EXPECT_EQ(seen, 1);
}

} // namespace
} // namespace qv
