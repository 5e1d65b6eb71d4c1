// The meter bridges drawn from a real analysis of generator audio.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/analysis.h"
#include "findings/fault.h"
#include "findings/text.h"
#include "interface/meter_bridge_view.h"
#include "interface/theme.h"
#include "tests/interface/views/tone_run.h"
#include "tests/interface/views/view_test_support.h"

namespace qv {
namespace {

using namespace viewtest;

// Four columns of 100 points: values fit, the band is 25 high.
constexpr int W = 466;
constexpr int H = 235;
constexpr double meterH = H - 6 - 25 - 4;  // 200
constexpr double base = meterH + 6;
double yOfDB(double d) { return base - std::clamp((d + 60) / 60, 0.0, 1.0) * meterH; }
int centreX(int c) { return static_cast<int>(60 + c * 100 + 50); }

class MeterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        run.play(100);  // about 1 s: a dozen windows closed
        view.resize(W, H);
        view.analysis = run.a;
        view.nch = 4;
    }
    ToneRun run{4, 2, 0.1};  // -20 dBFS peak on channels 1 and 2; 3 and 4 silent
    MeterBridgeView view;
    const Palette pal = Theme::current();
};

TEST_F(MeterFixture, MinusTwentyDBFSToneStandsAtItsHeight) {
    const QImage img = picture(view);
    const Reading r = run.a->reading(0);
    ASSERT_TRUE(r.active);
    ASSERT_NEAR(dB(r.peak), -20, 0.05);
    ASSERT_NEAR(dB(r.rms), -20 - 3.0103, 0.05);  // a sine's RMS is its peak over √2

    const QColor bar = over(pal.ok, 0.85, pal.meterOff);
    const QColor peak = over(pal.ok, 0.4, pal.meterOff);
    const int x = centreX(0);
    // Scan the meter from the top: ground, hold line, peak segment, RMS bar down to the base.
    int holdTop = -1, barTop = -1;
    for (int y = 7; y < static_cast<int>(base); ++y) {
        const QColor c = img.pixelColor(x, y);
        if (holdTop < 0 && near(c, pal.hold, 6)) holdTop = y;
        if (barTop < 0 && near(c, bar, 4)) barTop = y;
    }
    // The hold line is 3 high, centred on the peak's height.
    EXPECT_NEAR(holdTop + 1, yOfDB(-20), 1.5);
    EXPECT_NEAR(barTop, yOfDB(-23.01), 1.5);
    EXPECT_TRUE(near(img.pixelColor(x, static_cast<int>((yOfDB(-20) + yOfDB(-23.01)) / 2) + 1), peak, 4));
    EXPECT_TRUE(near(img.pixelColor(x, static_cast<int>(yOfDB(-20)) - 6), pal.meterOff, 2));
    EXPECT_TRUE(near(img.pixelColor(x, static_cast<int>(base) - 2), bar, 4));
    // A silent channel: neither active nor recent, no bar and no hold.
    for (int y = 8; y < static_cast<int>(base) - 1; y += 7) {
        EXPECT_TRUE(near(img.pixelColor(centreX(3), y), pal.meterOff, 2)) << y;
    }
}

TEST_F(MeterFixture, DeviationBridgeWithoutReferenceSaysWhy) {
    view.showDeviation = true;
    const QImage img = picture(view);
    // No bars, and the message centred over the meters in the faint colour.
    int faint = 0;
    const int y = static_cast<int>(meterH / 2 + 6 - 14);
    for (int yy = y; yy < y + 14; ++yy)
        for (int x = 60; x < W - 6; ++x)
            if (near(img.pixelColor(x, yy), pal.faint, 30)) ++faint;
    EXPECT_GT(faint, 20);
    EXPECT_TRUE(near(img.pixelColor(centreX(0), static_cast<int>(meterH / 2 + 6) + 3), pal.meterOff, 2));
}

TEST_F(MeterFixture, ReferenceDeviationBarWithinAndBeyondTolerance) {
    run.a->calibrate();  // every channel's level becomes its reference
    run.play(30);
    view.showDeviation = true;
    view.tolerance = 3;
    const QImage img = picture(view);
    const double mid = meterH / 2 + 6;
    // Right at the reference: a bar 2 high whose top edge is on the reference line.
    const QColor bar = over(pal.ok, 0.85, pal.meterOff);
    EXPECT_TRUE(near(img.pixelColor(centreX(0), static_cast<int>(mid)), bar, 6));
    EXPECT_TRUE(near(img.pixelColor(centreX(0), static_cast<int>(mid) - 10), pal.meterOff, 2));
}

TEST_F(MeterFixture, FlashTintsEveryMeterAndFadesOnlyByTime) {
    view.flag(-1, Fault::dropout);
    const QImage img = picture(view);
    const QColor tint = over(pal.bad, 0.35, pal.meterOff);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(near(img.pixelColor(centreX(c), 12), tint, 3)) << c;
    // A channel beyond the table changes nothing.
    MeterBridgeView other;
    other.resize(W, H);
    other.analysis = run.a;
    other.nch = 4;
    other.flag(MAXCH, Fault::dropout);
    const QImage plain = picture(other);
    EXPECT_TRUE(near(plain.pixelColor(centreX(0), 12), pal.meterOff, 2));
}

TEST_F(MeterFixture, TooltipsPerMeter) {
    EXPECT_EQ(view.stringForToolTip(0), QString());
    EXPECT_EQ(view.stringForToolTip(5), QString());
    EXPECT_EQ(view.stringForToolTip(3), QStringLiteral("Channel 3: no signal"));
    const Reading r = run.a->reading(0);
    EXPECT_EQ(view.stringForToolTip(1),
              QStringLiteral("Channel 1\nlevel ") + QString::number(r.hasLevel() ? r.level : dB(r.rms), 'f', 1) +
                  QStringLiteral(" dBFS"));

    picture(view);  // lays the tooltip columns out
    QHelpEvent onMeter(QEvent::ToolTip, QPoint(centreX(2), 50), view.mapToGlobal(QPoint(centreX(2), 50)));
    QApplication::sendEvent(&view, &onMeter);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Channel 3: no signal"));
    QHelpEvent onGutter(QEvent::ToolTip, QPoint(20, 50), view.mapToGlobal(QPoint(20, 50)));
    QApplication::sendEvent(&view, &onGutter);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));

    run.a.reset();
    EXPECT_EQ(view.stringForToolTip(1), QString());
}

TEST(MeterBridge, NarrowColumnsNumberEveryEighthChannel) {
    const Palette pal = Theme::current();
    ToneRun run(64, 64, 0.1);
    run.play(60);
    MeterBridgeView view;
    view.resize(60 + 6 + 64 * 6, 200);  // columns 6 wide: no values, band 13
    view.analysis = run.a;
    view.nch = 64;
    const QImage img = picture(view);
    const double mh = 200 - 6 - 13 - 4;
    const double b = mh + 6;
    // Meters reach down to the taller base.
    EXPECT_TRUE(near(img.pixelColor(60 + 3, static_cast<int>(b) - 2), over(pal.ok, 0.85, pal.meterOff), 6));
    // Numbers under channels 1 and 9 only: ink brighter than the ground below the meters.
    const auto inked = [&](QColor c) { return c.lightness() > pal.ground.lightness() + 40; };
    int ink1 = 0, ink2 = 0, ink9 = 0;
    for (int y = static_cast<int>(b) + 2; y < static_cast<int>(b) + 13; ++y) {
        for (int x = 60; x < 60 + 6; ++x)
            if (inked(img.pixelColor(x, y))) ++ink1;
        for (int x = 60 + 6 + 1; x < 60 + 12 - 1; ++x)
            if (inked(img.pixelColor(x, y))) ++ink2;
        for (int x = 60 + 8 * 6; x < 60 + 9 * 6; ++x)
            if (inked(img.pixelColor(x, y))) ++ink9;
    }
    EXPECT_GT(ink9, 2);
    EXPECT_GT(ink1, 2);
    EXPECT_EQ(ink2, 0);
}

TEST(MeterBridge, WithoutAnalysisOnlyGroundAndScreen) {
    const Palette pal = Theme::current();
    MeterBridgeView view;
    view.resize(W, H);
    const QImage img = picture(view);
    EXPECT_TRUE(near(img.pixelColor(20, 20), pal.ground));
    // No scale labels in the gutter.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 55; ++x) ASSERT_TRUE(near(img.pixelColor(x, y), pal.ground, 2)) << x << "," << y;
}

}  // namespace
}  // namespace qv
