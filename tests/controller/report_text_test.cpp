// The report's parts made from the analysis' readings and the units' counters.
#include <gtest/gtest.h>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "interface/chrome_button.h"
#include "interface/line_label.h"
#include "interface/themed_pop_up.h"

namespace qv {
namespace {

// A measured channel, in samples: `hal` is the hardware part and the rest belongs to buffers and
// safety, so 1061 and 1000 leave 61. A polarity of -1 marks an inverted channel. A Reading left at
// its defaults stands for a channel not measured.
Reading trip(double latency, double hal, std::int32_t polarity = 1) {
    Reading r;
    r.latency = latency;
    r.latencyHal = hal;
    r.polarity = polarity;
    return r;
}

// Puts figures straight into the controller and its analysis, so the texts can be checked without
// a device or a run. At 48000 Hz a millisecond is 48 samples, the divisor behind the expected
// times. Device and stream latency make up what the devices claim; buffer and safety do not count
// towards it.
class ReportText : public ::testing::Test {
protected:
    void SetUp() override {
        test::clearStore();
        c = std::make_unique<Controller>(QSizeF(1440, 900));
        c->analysis->sr = 48000;
        c->reportedIn = {.buf = 256, .dev = 10, .safety = 16, .stream = 20};
        c->reportedOut = {.buf = 256, .dev = 18, .safety = 16, .stream = 0};
    }
    // nch becomes the number of readings given, and those left beyond it by an earlier call stay
    // stored, so the texts must stop at nch. `latency` picks between the round trip and the level
    // texts.
    void readings(const std::vector<Reading>& rs, bool latency) {
        c->analysis->latencyCheck = latency;
        c->analysis->nch = static_cast<std::int64_t>(rs.size());
        for (std::size_t i = 0; i < rs.size(); ++i) c->analysis->readings[i].store(rs[i]);
    }
    std::unique_ptr<Controller> c;
};

TEST_F(ReportText, RoundTripWaitsForPulsesOrForThePulseSignal) {
    readings({Reading{}, Reading{}}, true);
    EXPECT_FALSE(c->roundTripFigures());
    // The report puts this form behind a "Round trip" label of its own, so the waiting text leaves
    // the prefix out.
    EXPECT_EQ(c->roundTripText(true, false), "waiting for pulses");
    EXPECT_EQ(c->roundTripText(false, false), "round trip: waiting for pulses");
    // A measured channel is not enough: with the latency check off there are no figures.
    readings({trip(1061, 1000)}, false);
    EXPECT_FALSE(c->roundTripFigures());
}

TEST_F(ReportText, RoundTripFormsOfOneValueARangeAndTheLongLines) {
    // The two channels differ by 0.5 and 0.9 samples, less than one, so single values are given.
    // From them follow 1000 - 48 = +952 over the claim, 1061 - 1000 = 61 for the buffers and 1061
    // / 48 = 22.10 ms.
    readings({trip(1061, 1000), trip(1061.5, 1000.9)}, true);
    // Devices claim 10 + 20 + 18 + 0 = 48 samples; the hardware part is 952 above it.
    EXPECT_EQ(c->roundTripText(false, false),
              "round trip 1061.0 samples (22.10 ms)  \u00B7  hardware 1000.0 (20.83 ms), devices claim 48 (1.00 ms, "
              "+952.0)  \u00B7  buffers and safety 61.0 (1.27 ms)");
    EXPECT_EQ(c->roundTripText(false, true),
              "round trip 22.10 ms  \u00B7  hardware 20.83 ms  \u00B7  devices claim 1.00 ms  \u00B7  buffers 1.27 ms");
    // The long form is the one-line text plus a line for each direction. Here all four parts are
    // summed: 256 + 16 + 10 + 20 = 302 samples in, 256 + 16 + 18 + 0 = 290 out.
    EXPECT_EQ(c->roundTripText(true, false),
              c->roundTripText(false, false) +
                  "\n                  in : buffer 256, safety 16, device latency 10, stream latency 20  =  302 "
                  "samples, 6.29 ms"
                  "\n                  out: buffer 256, safety 16, device latency 18, stream latency 0  =  290 "
                  "samples, 6.04 ms");

    // A spread of exactly one sample is a range; the hardware part equal to the claim is +0.0.
    readings({trip(1061.5, 48), trip(1062.5, 48)}, true);
    EXPECT_EQ(c->roundTripText(false, false),
              "round trip 1061.5\u20261062.5 samples (22.11\u202622.14 ms)  \u00B7  hardware 48.0 (1.00 ms), devices "
              "claim 48 (1.00 ms, +0.0)  \u00B7  buffers and safety 1013.5 (21.11 ms)");

    // Below the claim: a minus sign, not a hyphen; buffers within 0.05 samples are none.
    readings({trip(30.52, 30.5), trip(31, 36, -1), trip(31.6, 40, -1)}, true);
    EXPECT_EQ(c->roundTripText(false, false),
              "round trip 30.5\u202631.6 samples (0.64\u20260.66 ms)  \u00B7  hardware 30.5\u202640.0 (0.64\u20260.83 "
              "ms), devices claim 48 (1.00 ms, \u221217.5)  \u00B7  buffers and safety 0.0 (0.00 ms)  \u00B7  2 "
              "channels inverted");
    readings({trip(1061, 1000, -1)}, true);
    EXPECT_NE(c->roundTripText(false, true).find("  \u00B7  1 channel inverted"), std::string::npos);
}

TEST_F(ReportText, RoundTripGroupsEndAtAnUnmeasuredChannel) {
    // A group holds its first and last channel, counted from 0, and a value. 1061.4 joins 1061,
    // 1070 does not. Channel 3 measures 1061 again but starts a new group, since the empty channel
    // 2 breaks the run; that channel is also left out of the count of 4.
    readings({trip(1061, 1000), trip(1061.4, 1000), Reading{}, trip(1061, 1000), trip(1070, 1000)}, true);
    const auto f = c->roundTripFigures();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->channels, 4);
    EXPECT_EQ(f->claimed, 48);
    EXPECT_EQ(f->groups, (std::vector<RoundTripFigures::Group>{{0, 1, 1061}, {3, 3, 1061}, {4, 4, 1070}}));
}

TEST_F(ReportText, RoundTripTablePerChannel) {
    Reading a = trip(1061, 1000);
    // The change shown is the reading's own latencyDelta, not latency less reference, which would
    // be 1.0. It is given in samples and again as 1.5 / 48 = 0.03 ms.
    a.latencyRef = 1060;
    a.latencyDelta = 1.5;
    a.pulses = 42;
    // This channel has neither reference nor change, so those two columns show dashes while the
    // others are filled. 1062.25 prints as 1062.2, the tie going to the even digit.
    Reading b = trip(1062.25, 1001, -1);
    b.pulses = 7;
    readings({a, Reading{}, b}, true);
    const std::string noChange = "       \u2013        \u2013";
    EXPECT_EQ(c->levelTable(),
              "\nROUND TRIP PER CHANNEL  (samples at 48000 Hz and ms, as an app sees it; hardware = the part on "
              "JACK's stamps)\n"
              "  ch   samples       ms   hardware   hw ms    \u0394 ref     \u0394 ms   polarity   pulses\n"
              "  01" "  " "  1061.0" "  " "  22.10" "  " "   1000.0" "  " " 20.83" "  " "    +1.5  " "  +0.03" "   "
              "ok      " " " "    42" "\n"
              "  02         \u2013        \u2013          \u2013       \u2013        \u2013        \u2013   \u2013          0\n"
              "  03" "  " "  1062.2" "  " "  22.13" "  " "   1001.0" "  " " 20.85" "  " +
                  noChange + "   " "inverted" " " "     7" "\n");
    readings({Reading{}, Reading{}}, true);
    EXPECT_EQ(c->levelTable(), "");
}

TEST_F(ReportText, LevelTableAndSummary) {
    Reading a;
    // The difference is taken before rounding: -20.04 + 19.79 = -0.25, where the rounded -20.0 and
    // -19.8 would give -0.20.
    a.level = -20.04;
    a.reference = -19.79;
    a.snr = 95.2;
    a.dc = 0.00001;
    a.active = true;
    Reading none;
    readings({a, none}, false);
    c->analysis->toneMode = true;
    const std::string dash6 = "      \u2013";
    EXPECT_EQ(c->levelTable(),
              "\nLEVELS AT THE END OF THE RUN  (tone amplitude in dBFS; reference = median of the channels)\n"
              "  ch    level    \u0394 ref     S/N        DC\n"
              "  01" "  " " -20.0" "  " "  -0.25" "  " "  95.2" "  " " +0.00001" "\n"
              "  02" "  " + dash6 + "  " + dash6 + "  " "     \u2013" "  " "        \u2013" "\n");
    c->analysis->toneMode = false;
    c->analysis->referenceManual.store(true);
    EXPECT_EQ(c->levelTable().rfind("\nLEVELS AT THE END OF THE RUN  (rms in dBFS; reference set by hand)\n", 0), 0u);
    c->analysis->referenceManual.store(false);
    readings({none, none}, false);
    EXPECT_EQ(c->levelTable(), "");

    // First channel wins a tie; the reference is the last channel's that has one.
    Reading l1, l2, l3;
    l1.level = -20.0;
    l2.level = -20.5;
    l3.level = -20.0;
    l1.reference = -21.0;
    l3.reference = -20.2;
    readings({l1, l2, l3}, false);
    EXPECT_EQ(c->levelSummary(), "");  // no run going
    // Set by hand because the summary is empty outside a run, and put back at the end since no run
    // was started.
    c->running = true;
    EXPECT_EQ(c->levelSummary(),
              "levels -20.5 (ch 2) \u2026 -20.0 dBFS (ch 1)  \u00B7  spread 0.5 dB  \u00B7  reference -20.2");
    // With one channel there is no spread to give, and the reference is mentioned just when it was
    // set by hand.
    readings({l2}, false);
    EXPECT_EQ(c->levelSummary(), "level -20.5 dBFS");
    c->analysis->referenceManual.store(true);
    EXPECT_EQ(c->levelSummary(), "level -20.5 dBFS  \u00B7  reference calibrated");
    readings({trip(1061, 1000)}, true);
    EXPECT_EQ(c->levelSummary(), c->roundTripText(false, true));
    c->running = false;
}

TEST_F(ReportText, TimingLinesOfARealRun) {
    c->analysis->maxBlock.store(256);
    // At 1e9 host ticks per second the counters below are in nanoseconds, so 1'500'000 is 1.50 ms.
    // The cycle is 256 / 48000 = 5.33 ms.
    c->analysis->hostPerSec.store(1e9);
    c->input.maxCallback.store(1'500'000);
    c->output.maxCallback.store(900'000);
    // foldTimings() carries the units' counters into the run's own figures, so it must come before
    // timingLines(). While genRun is off, the output's 900'000 is left out and runMaxOut stays 0.
    c->foldTimings();
    // Input only: no output maximum folded, no lateness measured, no re-anchoring.
    EXPECT_EQ(c->timingLines(),
              (std::vector<std::string>{
                  "Callbacks       : Quorvadel's own time per cycle: input max 1.50 ms, of a 5.33 ms cycle (256 frames)",
                  "Analysis        : on its own thread, at most 0 ms behind, nothing missed"}));
    EXPECT_EQ(c->runMaxOut, 0u);
    c->genRun = true;
    // Lateness is the span between the two: 2'501'000 - 1000 = 2'500'000, or 2.50 ms.
    c->input.lateMin.store(1000);
    c->input.lateMax.store(2'501'000);
    c->input.reanchors.store(1);
    c->analysis->queue.missed.store(3);
    c->foldTimings();
    c->foldTimings();  // idempotent
    EXPECT_EQ(c->timingLines(),
              (std::vector<std::string>{
                  "Callbacks       : Quorvadel's own time per cycle: input max 1.50 ms, output max 0.90 ms, of a 5.33 "
                  "ms cycle (256 frames)",
                  "Analysis        : on its own thread, at most 0 ms behind, 3 findings not recorded",
                  "IO thread       : started up to 2.50 ms later than usual in a cycle",
                  "Timeline        : re-anchored 1 time by JACK (no frames lost)"}));
    // A measured sum per cycle replaces the separate input and output maxima. It may be less than
    // 1.50 + 0.90, because the two peaks need not fall in the same cycle.
    c->cycleShare.maxSum.store(2'000'000);
    c->output.reanchors.store(2);
    // Lost frames take the place of the 3 missed findings in the analysis line.
    c->runLostFrames = 480;
    c->foldTimings();
    const auto lines = c->timingLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "Callbacks       : Quorvadel's own time per IO cycle at most 2.00 ms of 5.33 ms (256 frames; JACK allows "
              "about 90 %)");
    EXPECT_EQ(lines[1], "Analysis        : on its own thread, at most 0 ms behind, 480 frames not checked");
    EXPECT_EQ(lines[3], "Timeline        : re-anchored 3 times by JACK (no frames lost)");
    c->runWasDemo = true;
    EXPECT_TRUE(c->timingLines().empty());
}

TEST_F(ReportText, HeaderLinesAndTheReportHeaderOfARun) {
    c->statusLabel->setText(QStringLiteral("ready"));
    const auto lines = c->headerLines();
    ASSERT_EQ(lines.size(), 11u);
    const char* labels[] = {"Input           : ", "Output          : ", "Channels        : ", "Test signal     : ",
                            "Sample rate     : ", "Sensitivity     : ", "Level reference : ", "Round trip      : ",
                            "Timecode        : ", "Started         : ", "Status          : "};
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(lines[i].rfind(labels[i], 0), 0u) << lines[i];
    // No devices: dashes and "?"; the stored defaults fill the rest.
    EXPECT_EQ(lines[0], "Input           : \u2014");
    EXPECT_EQ(lines[4], "Sample rate     : 48000 Hz   buffer: ? frames");
    EXPECT_EQ(lines[5], "Sensitivity     : Normal \u2014 level \u00B13 dB from reference; noise S/N under 60 dB; drift "
                        "over 50 ppm; gap 10 silent samples; dc over \u221254 dBFS; glitch 3.5\u00D7 slope, 5 % jump");
    EXPECT_EQ(lines[6], "Level reference : median of the channels, taken 5 s in, tolerance \u00B13 dB");
    EXPECT_EQ(lines[7], "Round trip      : not measured (needs the pulse signal)");
    EXPECT_EQ(lines[8], "Timecode        : time of day from the machine clock, 25 fps, each row stamped at its own sample");
    EXPECT_EQ(lines[10], "Status          : ready");
    c->genCheck->setChecked(false);
    EXPECT_EQ(c->headerLines()[1], "Output          : generator off");

    // A frozen header keeps its lines but the round trip and the status of now.
    c->runHeader = {"Input           : Desk", "Round trip      : old", "Status          : old"};
    c->logClearedAt = "12:00:00:00";
    readings({trip(1061, 1000)}, true);
    const auto header = c->reportHeader("stopped by the user");
    ASSERT_GE(header.size(), 4u);
    EXPECT_EQ(header[0], "Input           : Desk");
    EXPECT_EQ(header[1], "Round trip      : " + c->roundTripText(true, false));
    EXPECT_EQ(header[2], "Status          : stopped by the user");
    EXPECT_EQ(header[3], "Log cleared     : at 12:00:00:00 \u2014 the rows before that are in the csv file only");
}

}  // namespace
}  // namespace qv
