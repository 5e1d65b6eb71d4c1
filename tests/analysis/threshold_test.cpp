// A fault just inside a sensitivity's limit gives nothing of its kind; just
// outside, it gives the finding.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tests/analysis/fault_bench.h"
#include "analysis/kinds.h"
#include "analysis/limits.h"
#include "audio/tone.h"

namespace qv {
namespace {

using bench::Inject;
using bench::Injection;
using bench::Stream;

constexpr double pi = std::numbers::pi;
constexpr double sr = 48000;
constexpr double A = 0.1;

struct Edge {
    std::string name;
    Stream inside;
    Stream outside;
    std::int32_t kind;
    int channel;
};

int count(const bench::Outcome& o, std::int32_t kind, int channel) {
    int n = 0;
    for (const auto& f : o.findings) n += f.kind == kind && f.channel == channel;
    return n;
}

void check(const Edge& e) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(count(bench::run(e.inside), e.kind, e.channel), 0) << "inside the limit";
    EXPECT_GT(count(bench::run(e.outside), e.kind, e.channel), 0) << "outside the limit";
}

Stream tones(int sens, double seconds, std::vector<Injection> f) {
    Stream s;
    s.channels = 4;
    s.seconds = seconds;
    s.sensitivity = sens;
    s.faults = std::move(f);
    return s;
}

// A position near `from` where channel c's tone is far from zero on both
// sides of a stretch of `len` samples, so the stretch alone is the silence.
std::int64_t clearOf(int c, std::int64_t from, std::int64_t len) {
    const double w = 2 * pi * Tone::hz(c, sr) / sr;
    for (std::int64_t n = from;; ++n) {
        if (std::fabs(A * std::sin(w * static_cast<double>(n - 1))) > 0.02 &&
            std::fabs(A * std::sin(w * static_cast<double>(n + len))) > 0.02) {
            return n;
        }
    }
}

TEST(Thresholds, SilentRuns) {
    for (int sens = 0; sens < 3; ++sens) {
        const std::int64_t zeroMin = Limits::forSensitivity(sens).zeroSamples;
        const std::int64_t at = clearOf(1, 100000, zeroMin);
        check({"gap of zeroSamples, sensitivity " + std::to_string(sens),
               tones(sens, 4, {{Inject::zeros, 1, at, zeroMin - 1}}), tones(sens, 4, {{Inject::zeros, 1, at, zeroMin}}),
               kind::gap, 1});
    }
    // 30 ms of silence make a dead channel (1440 samples at 48 kHz).
    const std::int64_t at = clearOf(2, 100000, 1440);
    check({"dead after 30 ms", tones(1, 4, {{Inject::zeros, 2, at, 1439}}), tones(1, 4, {{Inject::zeros, 2, at, 1440}}),
           kind::dead, 2});
}

TEST(Thresholds, Clip) {
    // Full-scale samples where the tone is well away from zero: two in a window
    // are tolerated, the third reports.
    const std::int64_t at = clearOf(0, 100000, 3);
    for (int sens = 0; sens < 3; ++sens) {
        check({"clip, sensitivity " + std::to_string(sens), tones(sens, 4, {{Inject::clip, 0, at, 2, 1e6}}),
               tones(sens, 4, {{Inject::clip, 0, at, 3, 1e6}}), kind::clip, 0});
    }
}

TEST(Thresholds, WindowMeasurements) {
    // At level 0.3, so that the noise floor of Strict's edge (about -91 dBFS) stays
    // above the -100 dBFS below which noise is never reported.
    constexpr double loud = 0.3;
    auto sigmaFor = [](double snr) { return std::sqrt(loud * loud / 2 / std::pow(10.0, snr / 10)); };
    auto louder = [](Stream s) {
        s.level = loud;
        return s;
    };
    for (int sens = 0; sens < 3; ++sens) {
        const Limits l = Limits::forSensitivity(sens);
        const std::string at = ", sensitivity " + std::to_string(sens);
        check({"noise" + at, louder(tones(sens, 7, {{Inject::noise, 3, 0, 0, sigmaFor(l.snrMin + 2)}})),
               louder(tones(sens, 7, {{Inject::noise, 3, 0, 0, sigmaFor(l.snrMin - 2)}})), kind::noise, 3});
        check({"dc" + at, tones(sens, 8, {{Inject::dc, 1, 0, 0, 0.9 * l.dcMax}}),
               tones(sens, 8, {{Inject::dc, 1, 0, 0, 1.1 * l.dcMax}}), kind::dc, 1});
        check({"drift" + at, tones(sens, 8, {{Inject::ppm, -1, 0, 0, 0.8 * l.ppmMax}}),
               tones(sens, 8, {{Inject::ppm, -1, 0, 0, 1.2 * l.ppmMax}}), kind::drift, 2});
        // after the automatic reference at window 60
        const auto gain = [](double dB) { return std::pow(10.0, dB / 20); };
        check({"level" + at, tones(sens, 11, {{Inject::gain, 0, 6 * 48000, 0, gain(l.levelTolerance - 0.5)}}),
               tones(sens, 11, {{Inject::gain, 0, 6 * 48000, 0, gain(l.levelTolerance + 0.5)}}), kind::level, 0});
    }
}

TEST(Thresholds, Glitches) {
    // A spike s on a predicted tone has the pair energy (s / sin ω)² for four
    // samples; the pair limit is A × jumpFloor.
    const double sinw = std::sin(2 * pi * Tone::hz(0, sr) / sr);
    for (int sens = 0; sens < 3; ++sens) {
        const double edge = A * Limits::forSensitivity(sens).jumpFloor * sinw;
        check({"spike, sensitivity " + std::to_string(sens), tones(sens, 3, {{Inject::spike, 0, 100000, 0, 0.8 * edge}}),
               tones(sens, 3, {{Inject::spike, 0, 100000, 0, 1.25 * edge}}), kind::glitch, 0});
    }
    // A repeated buffer counts from 17 frames on.
    Stream noise;
    noise.signal = TestSignal::white;
    noise.channels = 2;
    noise.seconds = 3;
    Stream in = noise, out = noise;
    in.block = 16;
    in.faults = {{Inject::repeatBlock, 1, 16 * 6400, 16}};
    out.block = 17;
    out.faults = {{Inject::repeatBlock, 1, 17 * 6400, 17}};
    check({"repeated block", in, out, kind::glitch, 1});
    // ...and only after settling: a device replaying a stale buffer at the start is no glitch.
    Stream early = noise, late = noise;
    early.faults = {{Inject::repeatBlock, 0, 512 * 20, 512}};  // before half a second
    late.faults = {{Inject::repeatBlock, 0, 512 * 60, 512}};
    check({"repeated block while settling", early, late, kind::glitch, 0});
}

} // namespace
} // namespace qv
