// The readings and the findings' kinds, channels, samples and values do not
// depend on how the stream is cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "tests/analysis/fault_bench.h"
#include "analysis/kinds.h"

namespace qv {
namespace {

using bench::Inject;
using bench::Stream;

// Each row gives kind, channel and first sample, then length and size where the kind needs them.
// The zeros, spike, time gap and step start at samples that are no multiple of 32 (100003 leaves
// 3, 130001 leaves 17), so they fall inside a block of the reference cut, not on its edge.
Stream faulty() {
    Stream s;
    s.channels = 4;
    s.seconds = 9;
    s.faults = {
        {Inject::zeros, 1, 100003, 480},
        {Inject::spike, 0, 130001, 0, 0.05},
        {Inject::timeGap, 0, 170017, 1000},
        {Inject::step, 3, 210005, 600, 0.03},
        {Inject::dc, 2, 0, 0, 0.004},
        {Inject::noise, 3, 0, 0, 2e-4},
        {Inject::gain, 0, 300000, 0, 1.6},
        {Inject::dead, 1, 380000},
    };
    return s;
}

using Key = std::tuple<std::int32_t, std::int32_t, std::int64_t, std::int32_t>;

// Sorting by kind, channel, sample and how takes the order of emission out of the comparison. The
// sort is stable so that findings with equal keys keep their order and still pair up by index.
std::vector<std::pair<Key, RawFinding>> keyed(const bench::Outcome& o) {
    std::vector<std::pair<Key, RawFinding>> v;
    for (const auto& f : o.findings) v.push_back({Key{f.kind, f.channel, f.sample, f.how}, f});
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
}

TEST(Chunking, SameFindingsWhateverTheBlocks) {
    Stream bucketwise = faulty();
    bucketwise.block = 32;  // one block per envelope bucket
    const auto ref = bench::run(bucketwise);
    const auto refKeys = keyed(ref);
    // Two empty lists would compare equal, so the reference must first show findings.
    ASSERT_GT(refKeys.size(), 8u);

    struct Cut {
        const char* name;
        std::int64_t block;
        std::uint64_t seed;
    };
    for (const Cut cut : {Cut{"random up to 1024", 0, 7}, Cut{"random up to 1024, other seed", 0, 99},
                          Cut{"480", 480, 0}, Cut{"4096", 4096, 0}, Cut{"4000", 4000, 0}}) {
        SCOPED_TRACE(cut.name);
        Stream s = faulty();
        // A nonzero seed selects random block lengths and leaves `block` unused; seed 0 means
        // fixed blocks.
        if (cut.seed) {
            s.randomBlocks = cut.seed;
            s.maxRandom = 1024;
        } else {
            s.block = cut.block;
        }
        const auto got = bench::run(s);
        const auto keys = keyed(got);
        // Has to end the test on a mismatch, because the loop below indexes refKeys with the
        // positions of keys.
        ASSERT_EQ(keys.size(), refKeys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].first, refKeys[i].first) << i;
            const RawFinding& a = keys[i].second;
            const RawFinding& b = refKeys[i].second;
            // The tolerance is absolute up to magnitude 1 and relative above it: a value of 0.05
            // may differ by 1e-9, one of 200 by 2e-7.
            EXPECT_NEAR(a.value, b.value, 1e-9 * std::max(1.0, std::fabs(b.value))) << i;
            EXPECT_NEAR(a.extra, b.extra, 1e-9 * std::max(1.0, std::fabs(b.extra))) << i;
        }
        EXPECT_EQ(got.windows, ref.windows);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const Reading& a = got.readings[c];
            const Reading& b = ref.readings[c];
            EXPECT_NEAR(a.rms, b.rms, 1e-12);
            EXPECT_NEAR(a.tone, b.tone, 1e-12);
            EXPECT_NEAR(a.level, b.level, 1e-9);
            EXPECT_NEAR(a.dc, b.dc, 1e-12);
            EXPECT_NEAR(a.ppm, b.ppm, 1e-6);
            EXPECT_NEAR(a.snr, b.snr, 1e-6);
            EXPECT_EQ(a.bits, b.bits);
            EXPECT_EQ(a.active, b.active);
            EXPECT_EQ(a.source, b.source);
        }
    }
}

// A window ending inside a block is stamped at its own end, not at the block's
// start: with blocks of 4096 and windows of 4000, every window finding lies on
// a multiple of 4000 and no two windows share a position.
TEST(Chunking, WindowFindingsCarryTheWindowEnd) {
    Stream s;
    s.channels = 2;
    s.seconds = 12;
    // Some blocks of this length hold two window ends: the one from 167936 up to 172032 contains
    // 168000 and 172000. Stamped with the block's start, both would carry 167936.
    s.block = 4096;
    s.faults = {{Inject::dc, 0, 0, 0, 0.01}};
    const auto out = bench::run(s);
    std::vector<std::int64_t> at;
    for (const auto& f : out.findings) {
        if (f.kind != kind::dc) continue;
        EXPECT_EQ(f.sample % 4000, 0) << f.sample;
        at.push_back(f.sample);
    }
    ASSERT_GT(at.size(), 40u);
    // Needs exactly one dc finding per window, from channel 0 alone: a second one at the same
    // sample would give a difference of 0, a skipped window 8000.
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 4000);
}

} // namespace
} // namespace qv
