// Demo runs: the simulated source feeds the analysis directly; no log file,
// no report, the menus show the demo and come back at the stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/header_view.h"
#include "interface/line_label.h"
#include "interface/themed_pop_up.h"
#include "platform/folders.h"
#include "platform/host_time.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

fs::path logFolder() { return fs::path(*platform::documentsFolder()) / "Quorvadel"; }

bool anyFileIn(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir, ec) && !fs::is_empty(dir, ec);
}

class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        test::clearStore();
        std::error_code ec;
        fs::remove_all(logFolder(), ec);
    }
};

TEST_F(Demo, AFastDemoRunsAheadOfTheClockAndWritesNoFile) {
    Controller c(QSizeF(1440, 900));
    c.startDemo(8, 30);
    ASSERT_TRUE(c.running);
    EXPECT_TRUE(c.runWasDemo);
    EXPECT_FALSE(c.genRun);
    // Thirty seconds of stream, rendered at once.
    EXPECT_NEAR(c.elapsed(), 30, 512.0 / 48000);
    EXPECT_EQ(c.analysis->nch, 8);
    EXPECT_EQ(c.analysis->sr, 48000);
    EXPECT_EQ(c.reportedIn.buf, 512);
    EXPECT_EQ(c.reportedOut.total(), 512);
    EXPECT_TRUE(c.analysis->sameDevice);
    EXPECT_EQ(c.analysis->latencyTolerance, 0.5);
    EXPECT_EQ(c.analysis->fedChannels, 8);
    EXPECT_FALSE(c.activity.has_value());
    EXPECT_EQ(c.statusLabel->text(), QString::fromUtf8("DEMO \u2014 simulated input with built-in faults"));
    EXPECT_EQ(c.statusTone(), &Palette::warnUi);
    EXPECT_EQ(c.startButton->text(), "Stop test");
    // The header's clock is the demo's stream time.
    c.tick();
    const Date at = c.startTime + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(c.elapsed()));
    EXPECT_EQ(c.header->tcText, QString::fromStdString(timecodeDate(at, 25)));
    EXPECT_TRUE(c.header->infoText.endsWith(QString::fromStdString("elapsed " + clockTime(c.elapsed()))));
    // The menus show the demo.
    EXPECT_EQ(c.inPopup->currentText(), QString::fromUtf8("Demo source \u00b7 8 in \u00b7 48000 Hz"));
    EXPECT_EQ(c.outPopup->currentText(), QString::fromUtf8("Demo source \u00b7 8 in / 8 out \u00b7 48000 Hz"));
    EXPECT_EQ(c.inChPopup->currentText(), "8 channels");
    EXPECT_EQ(c.chPopup->currentText(), "8 channels");
    EXPECT_EQ(c.bufPopup->currentText(), "512 frames");
    EXPECT_FALSE(c.ratePopup->isEnabled());
    EXPECT_FALSE(c.inPopup->isEnabled());
    EXPECT_EQ(c.inInfo->text(),
              QString::fromUtf8("Demo source \u00b7 8 channels \u00b7 48000 Hz \u00b7 block 512 frames \u00b7 no hardware"));

    c.stop();
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.demo, nullptr);
    EXPECT_NEAR(c.lastElapsed, 30, 512.0 / 48000);
    EXPECT_EQ(c.statusLabel->text(), "stopped by the user");
    EXPECT_EQ(c.statusTone(), &Palette::dim);
    EXPECT_EQ(c.lastEnded, "stopped by the user");
    EXPECT_EQ(c.startButton->text(), "Start test");
    EXPECT_TRUE(c.ratePopup->isEnabled());
    EXPECT_TRUE(c.inPopup->isEnabled());
    // The stored output channel count is shown again.
    EXPECT_EQ(c.chPopup->currentText(), "8 channels");
    EXPECT_FALSE(c.outChannelsBeforeDemo.has_value());
    EXPECT_FALSE(anyFileIn(logFolder()));
}

TEST_F(Demo, NamedDemoAndTheChannelChoiceComingBack) {
    Controller c(QSizeF(1440, 900));
    c.chPopup->setCurrentIndex(c.chPopup->findText("2 channels"));
    c.demoName = "Studio";
    c.startDemo(16, 1);
    EXPECT_EQ(c.statusLabel->text(), QString::fromUtf8("DEMO \u2014 simulated Studio with built-in faults"));
    EXPECT_TRUE(c.inInfo->text().endsWith(QString::fromUtf8("\u00b7 simulated")));
    EXPECT_EQ(c.chPopup->currentText(), "16 channels");
    // A restart of a demo is a demo with the same channels, in real time.
    c.restart();
    ASSERT_TRUE(c.running);
    ASSERT_NE(c.demo, nullptr);
    EXPECT_EQ(c.analysis->nch, 16);
    c.stop();
    EXPECT_EQ(c.chPopup->currentText(), "2 channels");
    EXPECT_EQ(c.inPopup->findText(QString::fromUtf8("Studio \u00b7 16 in \u00b7 48000 Hz")), -1);
}

// The demo's own item heads the output list: no choice may be made there while
// it runs, and the generator switch decides again once it stops.
TEST_F(Demo, TheOutputChoiceIsClosedWhileADemoRuns) {
    for (const bool gen : {true, false}) {
        Controller c(QSizeF(1440, 900));
        c.genCheck->setChecked(gen);
        c.genChanged();
        c.startDemo(2, 1);
        EXPECT_FALSE(c.outPopup->isEnabled());
        c.genCheck->setChecked(!gen);
        c.genChanged();
        EXPECT_FALSE(c.outPopup->isEnabled());
        c.stop();
        EXPECT_EQ(c.outPopup->isEnabled(), !gen);
    }
}

// Clearing between runs forgets everything the last run held, so nothing of it
// holds back or joins the rows of the next.
TEST_F(Demo, ClearingWhenStoppedForgetsWhatTheLastRunHeld) {
    Controller c(QSizeF(1440, 900));
    c.sticky[1] = {.kind = Fault::gap, .channel = 0, .since = 10, .last = 20, .value = 1};
    c.candidates[1] = 5;
    c.decay[1] = 7;
    c.heldDrops.push_back({.kind = static_cast<std::int32_t>(Fault::dropout), .channel = -1, .sample = 100, .value = 1, .extra = 48});
    c.heldSkips.push_back({.sample = 100, .frames = 48, .took = 0, .cycle = 0});
    c.echoes.push_back({.from = 0, .to = 1000, .tc = "x", .base = 100});
    c.clearLog();
    EXPECT_TRUE(c.sticky.empty());
    EXPECT_TRUE(c.candidates.empty());
    EXPECT_TRUE(c.decay.empty());
    EXPECT_TRUE(c.heldDrops.empty());
    EXPECT_TRUE(c.heldSkips.empty());
    EXPECT_TRUE(c.echoes.empty());
    EXPECT_TRUE(c.log.entries().empty());
}

TEST_F(Demo, PulseDemoMeasuresTheRoundTrip) {
    Controller c(QSizeF(1440, 900));
    c.sigPopup->setCurrentIndex(rawValue(TestSignal::pulse));
    c.latencyToleranceOverride = 3;
    c.startDemo(2, 2);
    const Analysis& a = *c.analysis;
    EXPECT_TRUE(a.latencyCheck);
    EXPECT_FALSE(a.toneMode);
    EXPECT_FALSE(a.constantSignal.load());
    EXPECT_FALSE(a.dcCheck);
    EXPECT_FALSE(a.levelCheck);
    EXPECT_EQ(a.latencyTolerance, 3);
    EXPECT_EQ(a.anchors, c.demo->anchors);
    c.stop();
}

TEST_F(Demo, SystemRowsOnlyWhileRunningAndRepeatsWithinASecondFolded) {
    Controller c(QSizeF(1440, 900));
    c.systemFinding(Fault::format, "not now", 0);
    EXPECT_EQ(c.log.total(), 0);
    c.startDemo(2, 2);
    const std::int64_t before = static_cast<std::int64_t>(c.log.entries().size());
    c.systemFinding(Fault::overload, "one", 2);
    c.systemFinding(Fault::overload, "two", 2);  // same kind and side within the second
    c.systemFinding(Fault::overload, "three", 3);
    ASSERT_EQ(static_cast<std::int64_t>(c.log.entries().size()), before + 2);
    const Entry& last = c.log.entries().back();
    EXPECT_EQ(last.text, "three");
    EXPECT_EQ(last.channel, -1);
    // In a demo the row sits at the analysis position, dated in stream time.
    EXPECT_EQ(last.sample, c.analysis->pos.load());
    EXPECT_EQ(c.nowPos(), c.analysis->pos.load());
    c.stop();
}

TEST_F(Demo, StopWhileNothingRanSaysReady) {
    Controller c(QSizeF(1440, 900));
    c.setStatus("something", &Palette::badUi);
    c.stop();
    EXPECT_EQ(c.statusLabel->text(), "ready");
    EXPECT_EQ(c.statusTone(), &Palette::dim);
    EXPECT_FALSE(c.lastEnded.has_value());
    EXPECT_EQ(c.elapsed(), 0);
}

TEST_F(Demo, NowPosFollowsTheAnchorAndNeverWraps) {
    Controller c(QSizeF(1440, 900));
    // No anchor yet: the analysis position.
    c.analysis->pos.store(1234);
    EXPECT_EQ(c.nowPos(), 1234);
    ASSERT_TRUE(c.analysis->setUp(1, 48000, 1, 0));
    std::vector<float> plane(512, 0.0f);
    const float* planes[] = {plane.data()};
    const auto feed = [&](std::uint64_t host) {
        c.analysis->process(planes, 1, 512, host, host, 0, 0, 0);
        return c.analysis->anchor().pos;
    };
    // An anchor a second old: a second of samples ahead of it.
    const std::int64_t at = feed(platform::hostTime() - 1'000'000'000ull);
    const std::int64_t ahead = c.nowPos() - at;
    EXPECT_GE(ahead, 48000);
    EXPECT_LT(ahead, 48000 + 4800);
    // An anchor stamped later than now (a clock read on another core): no
    // wrapped difference, the anchor itself.
    const std::int64_t later = feed(platform::hostTime() + 10'000'000'000ull);
    EXPECT_EQ(c.nowPos(), later);
    c.analysis->stop();
}

}  // namespace
}  // namespace qv
