/*
 * Checks a scripted audio source by hooking its block callback and comparing delivered samples,
 * positions, gaps and host times with the expected ones. The usual order is setUp, then onBlock,
 * then running the source, either offline with advance or runFast or on its own thread with start
 * and stop. Capture lays samples out by stream position for spot checks at chosen frames, while
 * ScriptModel recomputes the whole tone script beside the source and so has to draw noise in the
 * same order. At 48 kHz a block is 512 frames, and most frame numbers in the tests follow from
 * that.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/demo_source.h"
#include "audio/tone.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
constexpr double twoPi = 2.0 * std::numbers::pi;

struct Delivered {
    std::int64_t pos;  // the source's position when the block was handed over
    std::int64_t frames;
    std::uint64_t host;
    std::int64_t gap;
};

// Keeps chosen channels' samples by stream position, and every block's header.
struct Capture {
    std::vector<std::vector<float>> samples;  // [channel][stream frame], from frame 0
    std::vector<Delivered> blocks;
    // Call it after setUp, because the table is sized by d.nch as left by the clamp. The callback
    // holds a pointer to this Capture and a reference to d, so neither may move or go away while
    // the source can still deliver. A keepFrames of 0 keeps the headers only.
    void attach(DemoSource& d, std::int64_t keepFrames) {
        samples.assign(static_cast<std::size_t>(d.nch), std::vector<float>(static_cast<std::size_t>(keepFrames), 0.0f));
        d.onBlock = [this, &d](const float* const* planes, std::int64_t n, std::int64_t frames, std::uint64_t host,
                               std::int64_t gap) {
            blocks.push_back({d.pos, frames, host, gap});
            for (std::int64_t c = 0; c < n; ++c) {
                for (std::int64_t j = 0; j < frames; ++j) {
                    // During the callback d.pos is still the position of the block's first frame.
                    // Frames the source skips are not written and stay 0 in the table; frames past
                    // keepFrames are dropped.
                    const std::int64_t at = d.pos + j;
                    if (at < static_cast<std::int64_t>(samples[static_cast<std::size_t>(c)].size())) {
                        samples[static_cast<std::size_t>(c)][static_cast<std::size_t>(at)] = planes[c][j];
                    }
                }
            }
        };
    }
    float at(std::int64_t c, std::int64_t i) const {
        return samples[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
    }
};

// Goertzel recurrence tuned to hz: its last two states give the power at that frequency, and 2 *
// sqrt(power) / n turns this into a sine's amplitude. The window should hold whole cycles or very
// many of them. The range of x is not checked.
double goertzelAmp(const std::vector<float>& x, std::int64_t from, std::int64_t n, double hz, double sr) {
    const double coef = 2.0 * std::cos(twoPi * hz / sr);
    double s1 = 0, s2 = 0;
    for (std::int64_t i = from; i < from + n; ++i) {
        const double s = x[static_cast<std::size_t>(i)] + coef * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coef * s1 * s2)) / static_cast<double>(n);
}

TEST(DemoSource, ChannelCountIsClamped) {
    DemoSource d;
    d.setUp(0, 48000, 0.1);
    EXPECT_EQ(d.nch, 1);
    d.setUp(100, 48000, 0.1);
    EXPECT_EQ(d.nch, 64);
}

// The tones: channels 5 and 6 swap from 7 channels on, channel 1 runs 300 ppm fast.
TEST(DemoSource, ToneAssignment) {
    for (std::int64_t nch : {6, 16}) {
        SCOPED_TRACE(nch);
        DemoSource d;
        d.setUp(nch, 48000, 0.1);
        Capture cap;
        cap.attach(d, 24000);
        d.advance(0.5);
        // 4000 frames at 48 kHz make bins 12 Hz apart. The tones lie on that grid (804 Hz is bin
        // 67), so the other channel's tone cancels out of the window.
        const std::int64_t from = 12000, n = 4000;
        const bool swapped = nch >= 7;
        EXPECT_NEAR(goertzelAmp(cap.samples[5], from, n, Tone::hz(swapped ? 6 : 5, 48000), 48000), 0.1, 1e-3);
        EXPECT_LT(goertzelAmp(cap.samples[5], from, n, Tone::hz(swapped ? 5 : 6, 48000), 48000), 1e-3);
        EXPECT_NEAR(goertzelAmp(cap.samples[4], from, n, Tone::hz(4, 48000), 48000), 0.04, 1e-3);
        EXPECT_NEAR(goertzelAmp(cap.samples[1], from, n, Tone::hz(1, 48000) * 1.0003, 48000), 0.1, 1e-4);
        if (swapped) {
            EXPECT_NEAR(goertzelAmp(cap.samples[6], from, n, Tone::hz(5, 48000), 48000), 0.1, 1e-3);
        }
    }
}

// The first 2 ms hole falls on channel 0, the first clip period follows it, the
// next hole is at 3 s on channel 1.
TEST(DemoSource, FirstHoleAndClipOnChannelZero) {
    DemoSource d;
    d.setUp(16, 48000, 0.1);
    Capture cap;
    cap.attach(d, 144200);
    d.advance(3.01);
    const double w0 = twoPi * 804.0 / 48000.0;
    for (std::int64_t i = 0; i < 96; ++i) ASSERT_LE(std::fabs(cap.at(0, i)), 3e-6f) << i;
    for (std::int64_t i = 96; i < 240; ++i) {
        // The clip period is the first 240 frames, of which the hole hides 96. A gain of 14 lifts
        // the 0.1 tone to a peak of 1.4, which is cut at 1.0; from frame 240 the plain tone is
        // back.
        const double want = std::clamp(14 * 0.1 * std::sin(w0 * static_cast<double>(i)), -1.0, 1.0);
        ASSERT_NEAR(cap.at(0, i), want, 1e-5) << i;
    }
    EXPECT_NEAR(cap.at(0, 240), 0.1 * std::sin(w0 * 240), 1e-5);
    // Channel 1 before and inside its hole at 3 s.
    EXPECT_GT(std::fabs(cap.at(1, 143990)) + std::fabs(cap.at(1, 143995)), 1e-3f);
    for (std::int64_t i = 144000; i < 144096; ++i) ASSERT_LE(std::fabs(cap.at(1, i)), 3e-6f) << i;
    EXPECT_GT(std::fabs(cap.at(1, 144096)) + std::fabs(cap.at(1, 144100)), 1e-3f);
    // Channel 3 is 16-bit: no noise floor, every sample on the 1/32768 grid.
    for (std::int64_t i = 1000; i < 2000; ++i) {
        const double q = static_cast<double>(cap.at(3, i)) * 32768.0;
        ASSERT_EQ(q, std::round(q)) << i;
    }
}

// The 96-frame skip after the block that reaches 11 s arrives as the gap of the
// next block, which starts 96 frames later.
TEST(DemoSource, SkipIsTheGapOfTheNextBlock) {
    DemoSource d;
    d.setUp(2, 48000, 0.1);
    Capture cap;
    cap.attach(d, 0);
    d.advance(12);
    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < cap.blocks.size(); ++i) {
        if (cap.blocks[i].gap != 0) gaps.push_back(i);
    }
    ASSERT_EQ(gaps.size(), 1u);
    const Delivered& before = cap.blocks[gaps[0] - 1];
    const Delivered& after = cap.blocks[gaps[0]];
    // Block 1031 starts at 527872 and ends at 528384, the first end to reach 11 s. The skip of 96
    // puts the next block at 528480, so its host time is hostStart + 11.01 s.
    EXPECT_EQ(before.pos, 1031 * 512);  // its end reaches 528000
    EXPECT_LT(before.pos, 528000);
    EXPECT_GE(before.pos + 512, 528000);
    EXPECT_EQ(after.gap, 96);
    EXPECT_EQ(after.pos, before.pos + 512 + 96);
    EXPECT_EQ(after.host, d.hostStart + static_cast<std::uint64_t>(static_cast<double>(after.pos) * (1e9 / 48000.0)));
}

TEST(DemoSource, PhaseStepAtThirteenAndAHalfSeconds) {
    DemoSource d;
    d.setUp(2, 48000, 0.1);
    Capture cap;
    cap.attach(d, 648100);
    d.advance(13.51);
    const double w = twoPi * 804.0 / 48000.0;
    // No step at 0.5 s. The tone runs on through the 96-frame skip at 11 s, so
    // it lags the position by 96 samples; at 13.5 s it jumps 445 samples ahead.
    for (std::int64_t i : {23990, 24000, 24010}) {
        EXPECT_NEAR(cap.at(0, i), 0.1 * std::sin(w * static_cast<double>(i)), 1e-5) << i;
    }
    for (std::int64_t i : {647990, 647999}) {
        EXPECT_NEAR(cap.at(0, i), 0.1 * std::sin(w * static_cast<double>(i - 96)), 1e-5) << i;
    }
    // 445 frames of an 804 Hz tone are 7.45 cycles, so the jump shows as a step of 0.45 cycle. It
    // is applied before frame 648000 (0.5 s + 13 s) is rendered, so that frame already carries it.
    for (std::int64_t i : {648000, 648001, 648050}) {
        EXPECT_NEAR(cap.at(0, i), 0.1 * std::sin(w * static_cast<double>(i - 96 + 445)), 1e-5) << i;
    }
}

TEST(DemoSource, LastChannelGoesDeadAfterTwentySeconds) {
    for (std::int64_t nch : {8, 16}) {
        SCOPED_TRACE(nch);
        DemoSource d;
        d.setUp(nch, 48000, 0.1);
        std::int64_t firstDead = -1;
        std::int64_t lastBlockPos = 0;
        d.onBlock = [&](const float* const* planes, std::int64_t n, std::int64_t frames, std::uint64_t, std::int64_t) {
            float most = 0;
            for (std::int64_t j = 0; j < frames; ++j) most = std::max(most, std::fabs(planes[n - 1][j]));
            // A block counts as dead when nothing in it exceeds the noise floor. A 96-frame hole
            // cannot do that to a block of 512.
            if (most <= 3e-6f && firstDead < 0) firstDead = d.pos;
            if (firstDead >= 0 && most > 3e-6f) firstDead = -2;  // came back
            lastBlockPos = d.pos;
        };
        d.advance(21);
        if (nch < 9) {
            EXPECT_EQ(firstDead, -1);
        } else {
            // Death is decided by the block's start, not frame by frame. After the skip at 11 s
            // blocks start at 96 + 512k, so the first start beyond 960000 is 960096. The upper
            // bound allows for one block and one skip.
            EXPECT_GT(firstDead, 960000);
            EXPECT_LE(firstDead, 960000 + 512 + 96);
        }
        // Proves that the run got past 20 s; otherwise the 8-channel case could pass without
        // testing anything.
        EXPECT_GT(lastBlockPos, 960000);
    }
}

TEST(DemoSource, PulseModeAnchorsAndRoundTrip) {
    DemoSource d;
    d.pulse = true;
    d.setUp(4, 48000, 0.5);
    Capture cap;
    cap.attach(d, 31 * 48000 + 2000);
    d.advance(2.5);
    PulseAnchor got[PulseAnchors::capacity];
    ASSERT_EQ(d.anchors->latest(got), 3);
    // Anchors mark the peak of the sent pulse, 24 frames into its 48, once a second. latest() puts
    // the newest first, so got[0] is the one at 2 s.
    EXPECT_EQ(got[2].sample, 24);
    EXPECT_EQ(got[1].sample, 48024);
    EXPECT_EQ(got[0].sample, 96024);
    EXPECT_EQ(got[0].hal, d.hostStart + static_cast<std::uint64_t>(96024.0 * (1e9 / 48000.0)));
    EXPECT_EQ(got[0].lead, 0u);
    d.advance(31.05);
    for (const Delivered& b : cap.blocks) ASSERT_EQ(b.gap, 0);
    // Finds the frame of largest magnitude in [from, to), so inverted pulses count too, and the
    // earliest wins a tie. The range must lie inside the kept frames, as at() does not check.
    const auto peakOf = [&](std::int64_t c, std::int64_t from, std::int64_t to) {
        std::int64_t best = from;
        for (std::int64_t i = from; i < to; ++i) {
            if (std::fabs(cap.at(c, i)) > std::fabs(cap.at(c, best))) best = i;
        }
        return best;
    };
    // The pulse arrives at frame 1061 and peaks 24 frames later, at 1085. Channel 3 is 64 frames
    // later still, and channel 2 comes back inverted.
    EXPECT_EQ(peakOf(0, 0, 40000), 1085);
    EXPECT_EQ(peakOf(3, 0, 40000), 1149);
    EXPECT_NEAR(cap.at(0, 1085), 0.5, 1e-5);
    EXPECT_NEAR(cap.at(2, 1085), -0.5, 1e-5);
    EXPECT_EQ(peakOf(1, 48000, 90000), 48000 + 1085);
    // After 30 s the round trip is 512 samples longer.
    EXPECT_EQ(peakOf(0, 30 * 48000 + 1200, 30 * 48000 + 30000), 30 * 48000 + 1085 + 512);
    // The search starts 1200 frames into the second, past the end of a pulse with the old delay
    // (at the latest 1125 + 48 = 1173), so what it finds has the longer delay.
    EXPECT_EQ(peakOf(3, 30 * 48000 + 1200, 30 * 48000 + 30000), 30 * 48000 + 1149 + 512);
    EXPECT_EQ(peakOf(2, 30 * 48000 + 1200, 30 * 48000 + 30000), 30 * 48000 + 1085 + 512);
    EXPECT_NEAR(cap.at(2, 30 * 48000 + 1085 + 512), -0.5, 1e-5);
}

// The script written out frame by frame as the source is meant to render it,
// with its own noise generator, phases and positions: the source must match it
// sample for sample (noise included), block header for block header.
struct ScriptModel {
    std::int64_t nch;
    double sr = 48000, level = 0.1;
    // The seed and the order of draws must equal the source's: one draw too many or too few shifts
    // all the noise after it.
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    std::vector<double> phase = std::vector<double>(64, 0.0);
    std::int64_t pos = 0, skipBefore = 0;

    // Xorshift on 64 bits, read as a signed integer and scaled by 2^-63 into the range -1 to 1.
    // The state must not be 0, which the shifts would leave at 0.
    double draw() {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return static_cast<double>(static_cast<std::int64_t>(rng)) * 0x1p-63;
    }
    // Renders the block at `pos` into out[c][j]; returns the frames skipped after it.
    std::int64_t block(std::int64_t n, std::vector<std::vector<double>>& out) {
        // Fault periods of 3, 7, 11, 13, 19 and 40 s, in frames at 48 kHz; they do not follow sr.
        const std::int64_t s3 = 144000, s7 = 336000, s11 = 528000, s13 = 624000, s19 = 912000, s40 = 1920000;
        out.assign(static_cast<std::size_t>(nch), std::vector<double>(static_cast<std::size_t>(n)));
        for (std::int64_t c = 0; c < nch; ++c) {
            std::int64_t tone = c;
            if (nch >= 7 && c == 5) tone = 6;
            if (nch >= 7 && c == 6) tone = 5;
            const double f = Tone::hz(tone, sr) * (c == 1 ? 1.0003 : 1.0);
            const double w = twoPi * f / sr;
            const bool last = nch >= 9 && c == nch - 1;
            const bool dead = last && pos > 960000;
            double phi = phase[static_cast<std::size_t>(c)];
            for (std::int64_t j = 0; j < n; ++j) {
                const std::int64_t I = pos + j;
                if (I - 24000 > 0 && (I - 24000) % s13 == 0) phi = std::fmod(phi + 445 * w, twoPi);
                double v = 0;
                if (dead) {
                    phi += w;
                } else {
                    v = level * std::sin(phi);
                    phi += w;
                    if (phi > twoPi) phi -= twoPi;
                }
                // Channel 2 draws twice per frame, first for its own noise and then for the floor
                // below. Channel 3 does not draw at all, so that it stays on the 16-bit grid.
                if (c == 2) v += 0.02 * level * draw();
                if (c == 3) v = std::round(v * 32768) / 32768;
                if (c == 4) v *= 0.4;
                if (c == 7) v += 0.02;
                if (!last) {
                    // The order matters: a spike overwrites a hole, and the clip gain works on the
                    // result. The count of elapsed periods picks the channel. With 9 channels the
                    // hole at 27 s is number 9 and lands on channel 0 again, the spike at 14 s on
                    // channel 3 * 2 = 6, the clip at 19 s on channel 5.
                    if (I % s3 < 96 && c == (I / s3) % nch) v = 0;
                    if (c == 0 && I > s40 && I % s40 < 14400) v = 0;
                    if (I > 0 && I % s7 == 0 && c == (3 * (I / s7)) % nch) v = 4 * level;
                    if (I > 0 && I % s19 < 240 && c == (5 * (I / s19)) % nch) v = std::clamp(v * 14, -1.0, 1.0);
                }
                if (c != 3) v += draw() * 3e-6;
                out[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] = v;
            }
            phase[static_cast<std::size_t>(c)] = phi;
        }
        // A skip is due when the block ends in a later 11 s interval than it starts in: 527872 /
        // 528000 is 0, 528384 / 528000 is 1. The phases are not moved over the skipped frames.
        return pos >= 1 && pos / s11 != (pos + n) / s11 ? 96 : 0;
    }
};

// Every scripted fault at its time and on its channel, the noise in rendering
// order, the skips as the next block's gap, the synthetic host times.
TEST(DemoSource, ToneScriptMatchesTheScriptFrameByFrame) {
    for (std::int64_t nch : {9, 16}) {
        SCOPED_TRACE(nch);
        const double seconds = nch == 9 ? 45.0 : 21.0;  // 9: to the 40 s gap; 16: past the last channel dying at 20 s
        DemoSource d;
        d.setUp(nch, 48000, 0.1);
        ScriptModel m{nch};
        std::vector<std::vector<double>> want;
        std::int64_t blocks = 0, bad = 0, badHeader = 0, skips = 0;
        d.onBlock = [&](const float* const* planes, std::int64_t n, std::int64_t frames, std::uint64_t host,
                        std::int64_t gap) {
            ++blocks;
            if (n != nch || frames != 512 || d.pos != m.pos || gap != m.skipBefore ||
                host != d.hostStart + static_cast<std::uint64_t>(static_cast<double>(m.pos) * (1e9 / 48000.0))) {
                ++badHeader;
            }
            // Has to run once per delivered block, even after a bad header, because it advances
            // the model's phases and noise.
            const std::int64_t skipped = m.block(frames, want);
            skips += skipped != 0;
            for (std::int64_t c = 0; c < n && c < nch; ++c) {
                for (std::int64_t j = 0; j < frames; ++j) {
                    const double e = want[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)];
                    // 2e-7 leaves room for rounding to float but is far below the 3e-6 noise
                    // floor, so a draw out of step shows. The first five misses are printed; bad
                    // counts them all.
                    if (std::fabs(planes[c][j] - e) > 2e-7) {
                        if (bad++ < 5) ADD_FAILURE() << "channel " << c << " frame " << m.pos + j << ": " << planes[c][j] << " want " << e;
                    }
                }
            }
            m.skipBefore = skipped;
            m.pos += frames + skipped;
        };
        d.advance(seconds);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(badHeader, 0);
        EXPECT_EQ(skips, static_cast<std::int64_t>(seconds / 11));
        EXPECT_EQ(d.pos, m.pos);
        EXPECT_GT(blocks, 0);
    }
}

// Pulse mode against its script: delays, polarity, the 512-sample slip after
// 30 s, the noise, and one anchor per second at the peak of the sent pulse.
TEST(DemoSource, PulseModeMatchesTheScriptFrameByFrame) {
    DemoSource d;
    d.pulse = true;
    d.setUp(4, 48000, 0.3);
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    std::int64_t bad = 0, badHeader = 0, expectAnchor = 24;
    std::vector<PulseAnchor> anchors;
    d.onBlock = [&](const float* const* planes, std::int64_t n, std::int64_t frames, std::uint64_t host,
                    std::int64_t gap) {
        const std::int64_t pos = d.pos;
        if (n != 4 || frames != 512 || gap != 0 ||
            host != d.hostStart + static_cast<std::uint64_t>(static_cast<double>(pos) * (1e9 / 48000.0))) {
            ++badHeader;
        }
        for (std::int64_t c = 0; c < 4; ++c) {
            for (std::int64_t j = 0; j < frames; ++j) {
                const std::int64_t I = pos + j;
                const std::int64_t t = (c == 3 ? 1125 : 1061) + (I > 30 * 48000 ? 512 : 0);
                double v = 0;
                // The I >= t test keeps out frames before the first arrival, whose negative
                // remainders would pass the < 48 test.
                if (I >= t && (I - t) % 48000 < 48) {
                    v = (1 - std::cos(twoPi * static_cast<double>((I - t) % 48000) / 48)) * (c == 2 ? -0.3 : 0.3) * 0.5;
                }
                // In pulse mode all four channels draw, channel 3 included, channel by channel and
                // frame by frame within the block.
                rng ^= rng << 13;
                rng ^= rng >> 7;
                rng ^= rng << 17;
                v += static_cast<double>(static_cast<std::int64_t>(rng)) * 0x1p-63 * 3e-6;
                if (std::fabs(planes[c][j] - v) > 1e-7 && bad++ < 5) {
                    ADD_FAILURE() << "channel " << c << " frame " << I << ": " << planes[c][j] << " want " << v;
                }
            }
        }
        // The anchors this block pushed are the newest ones.
        PulseAnchor got[PulseAnchors::capacity];
        const auto have = d.anchors->latest(got);
        // An anchor is due when its frame lies before the block's end. Anchors are 48000 frames
        // apart, so a block holds at most one, and it must already be readable inside the
        // callback.
        if (expectAnchor < pos + 512) {
            if (have < 1 || got[0].sample != expectAnchor ||
                got[0].hal != d.hostStart + static_cast<std::uint64_t>(static_cast<double>(expectAnchor) * (1e9 / 48000.0)) ||
                got[0].lead != 0) {
                ++badHeader;
            }
            expectAnchor += 48000;
        }
    };
    d.advance(31.5);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(badHeader, 0);
    EXPECT_EQ(expectAnchor, 24 + 32 * 48000);
}

TEST(DemoSource, RunFastCallsBetweenEveryTwentiethOfASecond) {
    DemoSource d;
    d.setUp(2, 48000, 0.1);
    std::int64_t blocks = 0, between = 0;
    d.onBlock = [&](const float* const*, std::int64_t, std::int64_t, std::uint64_t, std::int64_t) { ++blocks; };
    d.runFast(1.0, [&] { ++between; });
    // 1 s is 93.75 blocks, rounded up to 94, which ends at 48128. A twentieth is 2400 frames,
    // reached after 5 blocks; 94 blocks make 18 such steps and a shorter one, hence 19 calls. With
    // the target already reached, runFast renders nothing but still calls back once.
    EXPECT_EQ(blocks, 94);
    EXPECT_EQ(d.pos, 48128);
    EXPECT_EQ(between, 19);
    d.runFast(1.0, [&] { ++between; });  // already there
    EXPECT_EQ(between, 20);
    EXPECT_EQ(blocks, 94);
    d.runFast(1.5);  // without a callback
    EXPECT_GE(d.pos, 72000);
}

// Real time: blocks arrive at the block rate on the source's own thread; a
// stall is not made up for by a burst; stop() waits for the block in progress.
TEST(DemoSource, RealTimePaceAndStop) {
    DemoSource d;
    d.setUp(2, 48000, 0.1);
    std::atomic<std::int64_t> count{0};
    std::atomic<bool> inBlock{false}, stallOnce{false}, wrongThread{false};
    std::vector<std::chrono::steady_clock::time_point> times;  // only the source's thread touches it while running
    times.reserve(1000);
    d.onBlock = [&](const float* const*, std::int64_t, std::int64_t, std::uint64_t, std::int64_t) {
        inBlock.store(true);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::string(name) != "quorvadel.demo") wrongThread.store(true);
        times.push_back(std::chrono::steady_clock::now());
        // The exchange clears the flag as it reads it, so one block stalls. Its time stamp was
        // taken before the sleep, so the stall shows as the distance to the next entry.
        if (stallOnce.exchange(false)) std::this_thread::sleep_for(200ms);
        count.fetch_add(1);
        inBlock.store(false);
    };
    const auto t0 = std::chrono::steady_clock::now();
    d.start();
    std::this_thread::sleep_for(1000ms);
    stallOnce.store(true);
    std::this_thread::sleep_for(1000ms);
    d.stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(inBlock.load());
    const std::int64_t n = count.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(count.load(), n);  // nothing runs after stop()
    EXPECT_FALSE(wrongThread.load());
    const double period = 512.0 / 48000.0;
    // The 200 ms stall costs about 18 blocks, skipped rather than burst.
    EXPECT_LE(static_cast<double>(n), elapsed / period + 2);
    // A 2 s run has room for 187 blocks, less 18.75 for the stall. The lower bound asks for only
    // 60 % to allow for a loaded machine; the upper bound below it would fail if the lost blocks
    // were delivered late.
    EXPECT_GE(static_cast<double>(n), (elapsed - 0.2) / period * 0.6);
    EXPECT_LE(static_cast<double>(n), (elapsed - 0.2) / period + 4);
    // Right after the stall at most one merged catch-up block comes at once.
    std::size_t afterStall = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[i - 1] > 150ms) afterStall = i;
    }
    ASSERT_GT(afterStall, 0u);
    std::size_t quick = 0;
    for (std::size_t i = afterStall + 1; i < std::min(times.size(), afterStall + 10); ++i) {
        if (times[i] - times[i - 1] < 2ms) ++quick;
    }
    EXPECT_LE(quick, 1u);
}

TEST(DemoSource, StopReturnsAfterTheBlockInProgress) {
    DemoSource d;
    d.setUp(1, 48000, 0.1);
    std::atomic<bool> inBlock{false}, finished{false};
    std::atomic<std::int64_t> count{0};
    d.onBlock = [&](const float* const*, std::int64_t, std::int64_t, std::uint64_t, std::int64_t) {
        inBlock.store(true);
        // Long enough for stop() to be called in the middle of a block. finished is set after the
        // sleep, so finding it true proves that stop() waited.
        std::this_thread::sleep_for(100ms);
        finished.store(true);
        count.fetch_add(1);
        inBlock.store(false);
    };
    d.start();
    while (!inBlock.load()) std::this_thread::sleep_for(1ms);
    d.stop();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(inBlock.load());
    const std::int64_t n = count.load();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(count.load(), n);
    DemoSource idle;
    idle.stop();  // without start: nothing to wait for
}

} // namespace
} // namespace qv
