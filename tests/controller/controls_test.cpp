// The device-dependent lists, the stored choices and what the controls do
// with them, without audio devices.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "analysis/limits.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "controller/device_lists.h"
#include "controller/main_window.h"
#include "controller/stored_number.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/meter_bridge_view.h"
#include "interface/segmented_pop_up.h"
#include "interface/theme.h"
#include "interface/themed_pop_up.h"

namespace qv {
namespace {

// A Controller takes up the stored settings when it is built, so the store is emptied first and a
// choice saved by one test cannot reach the next.
class Controls : public ::testing::Test {
protected:
    void SetUp() override { test::clearStore(); }
};

// The steps stop at the device's count, and the count itself closes the list when it is no step: 3
// gives 1, 2, 3. Nothing above 64 is offered, so 128 inputs give the same list as 64.
TEST(DeviceLists, InputChannelCounts) {
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(inputChannelCounts(3), (V{1, 2, 3}));
    EXPECT_EQ(inputChannelCounts(10), (V{1, 2, 4, 6, 8, 10}));
    EXPECT_EQ(inputChannelCounts(64), (V{1, 2, 4, 6, 8, 12, 16, 24, 32, 40, 48, 56, 64}));
    EXPECT_EQ(inputChannelCounts(128), (V{1, 2, 4, 6, 8, 12, 16, 24, 32, 40, 48, 56, 64}));
    EXPECT_EQ(inputChannelCounts(1), (V{1}));
    EXPECT_EQ(inputChannelCounts(2), (V{1, 2}));
}

TEST(DeviceLists, Rates) {
    using V = std::vector<double>;
    // Input offering 44.1, 48 and 96 kHz at 48; a separate output offering 48 and 96.
    auto r = rateItems({44100, 48000, 96000}, {48000, 96000}, true, 48000);
    // The third argument says that a separate output takes part, and then only the common rates
    // are offered. selected is an index into the returned list, so 48000 is 0 here and 1 in the
    // full input list below.
    EXPECT_EQ(r.rates, (V{48000, 96000}));
    EXPECT_EQ(r.selected, 0);
    r = rateItems({44100, 48000, 96000}, {48000, 96000}, false, 48000);
    EXPECT_EQ(r.rates, (V{44100, 48000, 96000}));
    EXPECT_EQ(r.selected, 1);
    // No common rate: the input's own list.
    r = rateItems({44100, 48000}, {88200}, true, 44100);
    EXPECT_EQ(r.rates, (V{44100, 48000}));
    EXPECT_EQ(r.selected, 0);
    // A rate outside the standard list is added in order and selected.
    r = rateItems({44100, 48000}, {}, false, 22050);
    EXPECT_EQ(r.rates, (V{22050, 44100, 48000}));
    EXPECT_EQ(r.selected, 0);
    // Within 1 Hz counts as present.
    r = rateItems({44100, 48000}, {}, false, 48000.4);
    EXPECT_EQ(r.rates, (V{44100, 48000}));
    EXPECT_EQ(r.selected, 1);
    EXPECT_TRUE(rateItems({}, {}, false, 0).rates.empty());
}

TEST(DeviceLists, Buffers) {
    using V = std::vector<std::int64_t>;
    auto b = bufferItems(32, 1024, 48);
    // The sizes double within the device's range. A current size of 48 is none of them and goes to
    // the end, not into order as a rate does, so it is selected at index 6.
    EXPECT_EQ(b.sizes, (V{32, 64, 128, 256, 512, 1024, 48}));
    EXPECT_EQ(b.selected, 6);
    b = bufferItems(16, 8192, 256);
    // The list ends at 4096 although the range goes to 8192; 256 is the fifth entry, index 4.
    EXPECT_EQ(b.sizes, (V{16, 32, 64, 128, 256, 512, 1024, 2048, 4096}));
    EXPECT_EQ(b.selected, 4);
    // A failed query (0) adds no item and selects none.
    b = bufferItems(32, 4096, 0);
    EXPECT_EQ(b.sizes, (V{32, 64, 128, 256, 512, 1024, 2048, 4096}));
    EXPECT_EQ(b.selected, -1);
    EXPECT_EQ(bufferItems(32, 4096, -5).selected, -1);
}

TEST(StoredNumbers, SaturateToTheFallback) {
    // The fraction is cut towards zero: -21.7 gives -21, not -22.
    EXPECT_EQ(storedInteger(-21.7, -20), -21);
    EXPECT_EQ(storedInteger(std::nan(""), -20), -20);
    // A number too large for the integer gives the fallback, not the nearest limit; converting it
    // directly would be undefined behaviour.
    EXPECT_EQ(storedInteger(1e300, 10), 10);
    EXPECT_EQ(storedInteger(-1e300, 10), 10);
    EXPECT_EQ(storedInteger(INFINITY, 25), 25);
    EXPECT_EQ(firstWordInteger("  12 channels"), 12);
    EXPECT_EQ(firstWordInteger("channels"), std::nullopt);
    // Words count from 0, so word 1 of "Last 20 s" is 20, and "Last" has no word 1.
    EXPECT_EQ(wordNumber("Last 20 s", 1), 20);
    EXPECT_EQ(wordNumber("Last", 1), std::nullopt);
    EXPECT_EQ(wholeInteger("512"), 512);
    EXPECT_EQ(wholeInteger("-3"), -3);
    EXPECT_EQ(wholeInteger("5x"), std::nullopt);
    EXPECT_EQ(wholeInteger("\u2014"), std::nullopt);
}

// Puts a made-up device into the list and the pop-up together, since the index of the one is used
// for the other. Callers then run refreshInChannels to bring the channel list in line.
void selectDevice(Controller& c, Device d) {
    c.inputs = {d};
    c.inPopup->clear();
    c.inPopup->addItem(QString::fromStdString(d.summary()));
    c.inPopup->setCurrentIndex(0);
}

TEST_F(Controls, InputChannelPopUpFollowsTheDevice) {
    Controller c(QSizeF(1440, 900));
    // Without an input device: 1 and 2, with 2 selected.
    ASSERT_EQ(c.inChPopup->count(), 2);
    EXPECT_EQ(c.inChPopup->currentText(), "2 channels");
    selectDevice(c, Device{.id = 900, .name = "Ten", .ins = 10, .outs = 0});
    c.refreshInChannels();
    EXPECT_EQ(c.inChPopup->count(), 6);
    EXPECT_EQ(c.inChPopup->currentText(), "2 channels");  // still offered: kept
    c.inChPopup->setCurrentIndex(5);
    EXPECT_EQ(c.inChannels(), 10);
    selectDevice(c, Device{.id = 901, .name = "Three", .ins = 3, .outs = 0});
    c.refreshInChannels();
    // 10 is gone: the device's full count.
    EXPECT_EQ(c.inChPopup->currentText(), "3 channels");
    selectDevice(c, Device{.id = 902, .name = "Big", .ins = 128, .outs = 0});
    c.refreshInChannels();
    // The 3 chosen for the last device is not a step of this list, so the choice falls to its
    // largest entry, 64 rather than 128.
    EXPECT_EQ(c.inChPopup->currentText(), "64 channels");
}

TEST_F(Controls, OddStoredValuesRestoreOneConsistentChoice) {
    // None of these values can be taken as it stands. Sensitivity 5 is pulled to 2, the near end
    // of its range, just as -1 goes to 0 in SensitivityBelowRangeIsRelaxed, while window 0 and fps
    // 0 fall back to 10 and 25.
    test::writeStore(
        "[General]\nlevelDB=-21\nscale=9\nsignal=12\nsensitivity=5\nwindow=0\nfps=0\ninName=No Such Device\n");
    Controller c(QSizeF(1440, 900));
    EXPECT_EQ(c.levelPopup->currentText(), "-20 dBFS");
    EXPECT_EQ(c.scalePopup->currentText(), "Zoom auto");
    EXPECT_EQ(c.sigPopup->currentIndex(), 7);
    EXPECT_EQ(c.signal(), TestSignal::silence);
    // One "Strict" everywhere: pop-up, thresholds, tolerance, text.
    EXPECT_EQ(c.sensPopup->currentText(), "Strict");
    EXPECT_EQ(c.sensitivity(), 2);
    const Limits strict = Limits::forSensitivity(2);
    EXPECT_EQ(c.analysis->requestedLimits().levelTolerance, strict.levelTolerance);
    EXPECT_EQ(c.analysis->requestedLimits().zeroSamples, strict.zeroSamples);
    EXPECT_EQ(c.deltaMeters->tolerance, strict.levelTolerance);
    ASSERT_FALSE(c.sensInfo->runs().empty());
    EXPECT_EQ(c.sensInfo->runs().front().text, "For a bit-perfect digital link.\n");
    EXPECT_EQ(c.windowPopup->currentText(), "Last 10 s");
    EXPECT_EQ(c.lanes->windowSec, 10);
    EXPECT_EQ(c.fpsPopup->currentText(), "Timecode 25 fps");
    EXPECT_EQ(c.fps(), 25);
    // No device of that name: nothing is chosen in its place but the list's own choice.
    EXPECT_EQ(c.selectedInput(), std::nullopt);
}

TEST_F(Controls, StoredWindowOnlyAsAnItemValue) {
    // Being finite and positive is not enough: 1e9 and 7 are both, yet neither is a window on the
    // pop-up, so they fall back to 10 like nan. The 20 below is an item and is kept.
    for (const char* stored : {"0", "nan", "1e9", "-3", "7"}) {
        SCOPED_TRACE(stored);
        test::writeStore(std::string("[General]\nwindow=") + stored + "\n");
        Controller c(QSizeF(1440, 900));
        EXPECT_EQ(c.lanes->windowSec, 10);
        EXPECT_EQ(c.windowPopup->currentText(), "Last 10 s");
    }
    test::writeStore("[General]\nwindow=20\nfps=30\n");
    Controller c(QSizeF(1440, 900));
    EXPECT_EQ(c.lanes->windowSec, 20);
    EXPECT_EQ(c.fpsPopup->currentText(), "Timecode 30 fps");
}

TEST_F(Controls, SensitivityBelowRangeIsRelaxed) {
    test::writeStore("[General]\nsensitivity=-1\n");
    Controller c(QSizeF(1440, 900));
    EXPECT_EQ(c.sensPopup->currentText(), "Relaxed");
    EXPECT_EQ(c.analysis->requestedLimits().snrMin, Limits::forSensitivity(0).snrMin);
    EXPECT_EQ(c.sensInfo->runs().front().text, "For a noisy analogue path.\n");
}

TEST_F(Controls, AutoZoomAtEveryLevel) {
    Controller c(QSizeF(1440, 900));
    // Index 5 is the automatic zoom; 0 to 4 are the fixed gains 1, 2, 4, 8 and 16 checked at the
    // end.
    c.scalePopup->setCurrentIndex(5);
    // The expected gain is the largest power of two that keeps a peak at this level within full
    // scale, up to 16. At -12 dBFS the peak is about 0.251, where 4 would give 1.005, so 2 is
    // right; at -20 it is 0.1, and 8 gives 0.8. From -30 down the limit of 16 holds.
    const std::pair<int, double> table[] = {{0, 1},   {-3, 1},  {-6, 1},   {-10, 2},  {-12, 2},  {-14, 4},  {-18, 4},
                                            {-20, 8}, {-24, 8}, {-30, 16}, {-40, 16}, {-50, 16}, {-60, 16}};
    for (const auto& [db, gain] : table) {
        SCOPED_TRACE(db);
        c.levelPopup->setCurrentIndex(c.levelPopup->findText(QString::number(db) + " dBFS"));
        c.levelChanged();
        EXPECT_EQ(c.lanes->gain, gain);
        EXPECT_EQ(c.settings.levelDB(), db);
        EXPECT_NEAR(c.output.gen.level.load(), std::pow(10.0, db / 20.0), 1e-12);
    }
    for (int i = 0; i < 5; ++i) {
        c.scalePopup->setCurrentIndex(i);
        c.scaleChanged();
        EXPECT_EQ(c.lanes->gain, std::pow(2.0, i));
        EXPECT_EQ(c.settings.scale(), i);
    }
}

TEST_F(Controls, ActionsStoreTheirChoice) {
    Controller c(QSizeF(1440, 900));
    c.chPopup->setCurrentIndex(6);
    c.channelsChanged();
    EXPECT_EQ(c.settings.outChannels(), 16);
    c.sigPopup->setCurrentIndex(5);
    c.signalChanged();
    EXPECT_EQ(c.settings.signal(), 5);
    c.windowPopup->setCurrentIndex(4);
    c.windowChanged();
    EXPECT_EQ(c.settings.window(), 20);
    EXPECT_EQ(c.lanes->windowSec, 20);
    c.fpsPopup->setCurrentIndex(2);
    c.fpsChanged();
    EXPECT_EQ(c.settings.fps(), 30);
    // With the generator off, the output and level pop-ups are disabled and constCheck can be
    // used; with it on, constCheck is the disabled one, as StartButtonLooks shows.
    c.genCheck->setChecked(false);
    c.genChanged();
    EXPECT_FALSE(c.settings.generator());
    EXPECT_FALSE(c.outPopup->isEnabled());
    EXPECT_FALSE(c.levelPopup->isEnabled());
    EXPECT_TRUE(c.constCheck->isEnabled());
    c.constCheck->setChecked(false);
    c.constChanged();
    EXPECT_FALSE(c.settings.constant());
    EXPECT_FALSE(c.analysis->constantSignal.load());
    c.sensPopup->setCurrentIndex(0);
    c.sensitivityChanged();
    EXPECT_EQ(c.settings.sensitivity(), 0);
    EXPECT_EQ(c.analysis->requestedLimits().levelTolerance, Limits::forSensitivity(0).levelTolerance);
    EXPECT_EQ(c.deltaMeters->tolerance, Limits::forSensitivity(0).levelTolerance);
    c.freezeButton->setChecked(true);
    c.freeze();
    EXPECT_TRUE(c.lanes->frozen);
}

TEST_F(Controls, LsbToneTellsTheAnalysisItsOwnLevel) {
    Controller c(QSizeF(1440, 900));
    c.analysis->setUp(2, 48000, 1, 0);
    c.sigPopup->setCurrentIndex(rawValue(TestSignal::lsb));
    c.levelPopup->setCurrentIndex(c.levelPopup->findText("-10 dBFS"));
    c.levelChanged();
    EXPECT_NEAR(c.output.gen.level.load(), std::pow(10.0, -0.5), 1e-12);
    EXPECT_EQ(c.lanes->gain, 2);
    // The analysis takes the level at its next block.
    float zeros[64] = {};
    const float* planes[2] = {zeros, zeros};
    c.analysis->process(planes, 2, 64, 1, 1, 0, 0, 0);
    // For the lsb tone the analysis works with -90.31 dB, about 3.05e-5, and not with the pop-up's
    // -10 dBFS, about 0.316, which the generator's level still holds.
    EXPECT_NEAR(c.analysis->outLevel.load(), std::pow(10.0, -90.31 / 20), 1e-12);
}

TEST_F(Controls, SensitivityTextAtEveryPreset) {
    Controller c(QSizeF(1440, 900));
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        c.sensPopup->setCurrentIndex(s);
        c.sensitivityChanged();
        const auto& runs = c.sensInfo->runs();
        const auto rows = Limits::forSensitivity(s).rows();
        // One run for the use, then a name and a value for each row, so row i sits at 1 + 2i and 2
        // + 2i: four rows would make nine runs. It is an ASSERT because the loop indexes runs by
        // this count.
        ASSERT_EQ(runs.size(), 1 + 2 * rows.size());
        EXPECT_EQ(runs[0].text, QString::fromUtf8(Limits::uses[s].data()) + "\n");
        EXPECT_EQ(runs[0].colour, Theme::current().dim);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(runs[1 + 2 * i].text, QString::fromStdString(rows[i].first) + "\t");
            EXPECT_EQ(runs[1 + 2 * i].colour, Theme::current().dim);
            const QString tail = i + 1 < rows.size() ? "\n" : "";
            EXPECT_EQ(runs[2 + 2 * i].text, QString::fromStdString(rows[i].second) + tail);
            EXPECT_EQ(runs[2 + 2 * i].colour, Theme::current().text);
        }
    }
}

TEST_F(Controls, ClearLogWhileStoppedRestartsSerials) {
    Controller c(QSizeF(1440, 900));
    c.log.add(Fault::gap, 0, 10, 48000, std::chrono::system_clock::now(), "gap");
    c.log.add(Fault::gap, 1, 20, 48000, std::chrono::system_clock::now(), "gap");
    c.clearLog();
    EXPECT_TRUE(c.log.entries().empty());
    c.log.add(Fault::gap, 0, 10, 48000, std::chrono::system_clock::now(), "gap");
    // Two entries came before the clear, so a serial that ran on would be 3.
    EXPECT_EQ(c.log.lastSerial(), 1);
    EXPECT_EQ(c.logClearedAt, std::nullopt);
}

TEST_F(Controls, StatusTonesRecolourAtOnce) {
    Controller c(QSizeF(1440, 900));
    c.setStatusTone(&Palette::badUi);
    EXPECT_EQ(c.statusLabel->colour(), Theme::current().badUi);
    // Changes the label without the controller's knowledge. Setting the same tone again must still
    // recolour it; skipping an unchanged tone would leave it green.
    c.statusLabel->setColour(Qt::green);
    c.setStatusTone(&Palette::badUi);
    EXPECT_EQ(c.statusLabel->colour(), Theme::current().badUi);
    c.setFileTone(&Palette::okUi);
    EXPECT_EQ(c.fileLabel->colour(), Theme::current().okUi);
}

QImage faceOf(ChromeButton* b) {
    QImage img(b->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; the black fill gives a fixed value wherever the
    // button paints nothing.
    img.fill(Qt::black);
    b->render(&img);
    return img;
}

TEST_F(Controls, StartButtonLooks) {
    Controller c(QSizeF(1440, 900));
    // The window is shown and laid out first, so that the button has its real size before faceOf
    // renders it.
    c.win->show();
    c.layoutAll();
    const Palette& pal = Theme::current();
    EXPECT_EQ(c.startButton->litColour(), std::nullopt);
    EXPECT_EQ(c.startButton->titleColour(), pal.accentText);
    const QImage idle = faceOf(c.startButton);
    // Only the flag is set, no test starts; styleStartButton picks the look from it, and it goes
    // back to false before the toggles are checked.
    c.running = true;
    c.startButton->setText("Stop test");
    c.styleStartButton();
    EXPECT_EQ(c.startButton->litColour(), pal.accent);
    EXPECT_EQ(c.startButton->titleColour(), pal.onAccent);
    ASSERT_NE(c.startButton->font().weight(), QFont::Normal);
    const QImage live = faceOf(c.startButton);
    // The lit face fills its centre with the accent colour.
    const QPoint mid(idle.width() / 2, ChromeButton::faceMargin + 3);
    const QColor litPixel = live.pixelColor(mid);
    EXPECT_LT(std::abs(litPixel.red() - pal.accent.red()) + std::abs(litPixel.green() - pal.accent.green()) +
                  std::abs(litPixel.blue() - pal.accent.blue()),
              60);
    // The same pixel on the idle face must differ, or the accent match above would prove nothing
    // about the lit state.
    EXPECT_NE(idle.pixelColor(mid), litPixel);
    c.running = false;
    // A toggle that is on but disabled shows the unlit face in faint.
    c.genCheck->setChecked(true);
    // The generator being on disables constCheck, which gives the checked but disabled toggle
    // needed here.
    c.applyGenerator();
    c.constCheck->setChecked(true);
    c.styleToggle(c.constCheck);
    EXPECT_EQ(c.constCheck->litColour(), std::nullopt);
    EXPECT_EQ(c.constCheck->titleColour(), pal.faint);
    EXPECT_EQ(c.genCheck->litColour(), pal.accent);
    // The freeze button stays lit when it is on, even disabled.
    c.freezeButton->setChecked(true);
    c.freezeButton->setEnabled(false);
    c.freeze();
    EXPECT_EQ(c.freezeButton->litColour(), pal.accent);
}

}  // namespace
}  // namespace qv
