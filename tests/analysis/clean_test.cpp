// A clean link gives no finding at all: every test signal, every sensitivity,
// few and many channels, block sizes that do and do not divide the bucket and
// window lengths, and the rates at the ends of the range.
#include <gtest/gtest.h>

#include <string>

#include "tests/analysis/fault_bench.h"

namespace qv {
namespace {

using bench::Stream;

// The sanitizer builds run a tenth of the audio: same paths, less time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double scale = 0.1;
#else
constexpr double scale = 1.0;
#endif

// A run that analysed nothing would have no findings either, so the window count is checked too.
// At 48 kHz, windows of 4000 samples make 12 a second: 60 s hold 720, and more than 660 are
// required.
void expectSilent(const Stream& s) {
    const auto out = bench::run(s);
    EXPECT_GT(out.windows, static_cast<std::int64_t>(s.seconds * 11));
    EXPECT_EQ(out.missed, 0);
    // Details are printed for ten findings at most, to keep a bad failure readable; the check
    // after the loop gives the total.
    for (std::size_t i = 0; i < out.findings.size() && i < 10; ++i) {
        const RawFinding& f = out.findings[i];
        ADD_FAILURE() << "finding kind " << f.kind << " channel " << f.channel << " sample " << f.sample
                      << " value " << f.value << " extra " << f.extra << " how " << f.how;
    }
    EXPECT_TRUE(out.findings.empty()) << out.findings.size() << " findings";
}

TEST(NoFalseAlarms, TenMinutesOf64TonesStrict) {
    Stream s;
    s.signal = TestSignal::tonePerChannel;
    s.channels = 64;
    s.sensitivity = 2;
    s.seconds = 600 * scale;
    expectSilent(s);
}

struct Combo {
    TestSignal signal;
    int sensitivity;
    int channels;
};

// Holds no state of its own; TEST_P needs a fixture type that carries the parameter.
class EverySignal : public ::testing::TestWithParam<Combo> {};

TEST_P(EverySignal, SixtySeconds) {
    Stream s;
    s.signal = GetParam().signal;
    s.sensitivity = GetParam().sensitivity;
    s.channels = GetParam().channels;
    s.seconds = 60 * scale;
    expectSilent(s);
}

// Six combinations per signal: three sensitivities, each with 2 and with 64 channels.
std::vector<Combo> combos() {
    std::vector<Combo> v;
    for (TestSignal sig : allTestSignals) {
        for (int sens = 0; sens < 3; ++sens) {
            for (int ch : {2, 64}) v.push_back({sig, sens, ch});
        }
    }
    return v;
}

// Both tables are indexed by number, so their order must follow the raw values of TestSignal and
// the sensitivities 0 to 2. A new signal needs its name added here, or the lookup runs past the
// end. Raw value 2 at sensitivity 2 with 64 channels gives pink_Strict_64ch.
std::string comboName(const ::testing::TestParamInfo<Combo>& info) {
    static const char* names[] = {"tones", "sameTone", "pink", "white", "sweep", "pulse", "lsb", "silence"};
    static const char* sens[] = {"Relaxed", "Normal", "Strict"};
    return std::string(names[rawValue(info.param.signal)]) + "_" + sens[info.param.sensitivity] + "_" +
           std::to_string(info.param.channels) + "ch";
}

INSTANTIATE_TEST_SUITE_P(NoFalseAlarms, EverySignal, ::testing::ValuesIn(combos()), comboName);

struct Cut {
    double rate;
    std::int64_t block;
};

class EveryCut : public ::testing::TestWithParam<Cut> {};

TEST_P(EveryCut, SixtySecondsOfTones) {
    Stream s;
    s.signal = TestSignal::tonePerChannel;
    s.channels = 8;
    s.sensitivity = 2;
    s.sr = GetParam().rate;
    s.block = GetParam().block;
    s.seconds = 60 * scale;
    expectSilent(s);
}

// None of the five block lengths at 48 kHz divides a window of 4000 samples: 4000 / 64 is 62.5,
// and 4096 is longer than the window.
INSTANTIATE_TEST_SUITE_P(NoFalseAlarms, EveryCut,
                         ::testing::Values(Cut{48000, 64}, Cut{48000, 256}, Cut{48000, 480}, Cut{48000, 512},
                                           Cut{48000, 4096}, Cut{44100, 512}, Cut{44100, 441}, Cut{192000, 512},
                                           Cut{192000, 4096}),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             // The cast drops the decimals that std::to_string prints for a
                             // double, since a test name can't contain a dot: 44100 with 441 gives
                             // 44100Hz_441.
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
                                    std::to_string(info.param.block);
                         });

} // namespace
} // namespace qv
