// The "Time of day" panel shows its figures in their colours.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "interface/header_view.h"
#include "interface/theme.h"
#include "tests/interface/views/view_test_support.h"

namespace qv {
namespace {

using namespace viewtest;

// Drawn at three pixels per point, so that text strokes cover whole pixels.
constexpr int S = 3;

const QColor kAccentText = Theme::hex(u"#f5941f");
const QColor kOkUi = Theme::hex(u"#4fcf6a");

constexpr int W = 600;

class HeaderPanel : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(W, int(HeaderView::wantedHeight()));
        view.tcText = QStringLiteral("12:34:56:12");
        view.infoText = QStringLiteral("system · 48000 Hz · 16 in / 16 out · buffer 256");
        view.levelText = QStringLiteral("level -20.0 dBFS · Multitone");
    }
    HeaderView view;
};

TEST_F(HeaderPanel, WantedHeightIsHeadPlus72) { EXPECT_EQ(HeaderView::wantedHeight(), 94); }

TEST_F(HeaderPanel, DefaultsAreAZeroClockAndADash) {
    HeaderView fresh;
    EXPECT_EQ(fresh.tcText, QStringLiteral("00:00:00:00"));
    EXPECT_EQ(fresh.verdictText, QStringLiteral("\u2014"));
    EXPECT_EQ(fresh.verdictTone, &Palette::dim);
    EXPECT_TRUE(fresh.infoText.isEmpty());
    EXPECT_TRUE(fresh.levelText.isEmpty());
}

TEST_F(HeaderPanel, ShowsClockInfoAndVerdictInTheirColours) {
    view.verdictText = QStringLiteral("FAIL");
    view.verdictTone = &Palette::badUi;
    const QImage img = rendered(view, S);
    // The clock below the head, in accentText.
    EXPECT_GT(pixelsNear(img, QRect(12, 25, 250, 36), kAccentText), 20);
    EXPECT_EQ(pixelsNear(img, QRect(300, 25, 300, 36), kAccentText, 40), 0);
    // The verdict right-aligned at W − 14, in the tone it names.
    EXPECT_GT(pixelsNear(img, QRect(W - 14 - 80, 31, 80, 28), kBadUi), 20);
    EXPECT_EQ(pixelsNear(img, QRect(W - 14, 22, 14, 72), kBadUi, 40), 0);
    // Both information lines in dim.
    EXPECT_GT(pixelsNear(img, QRect(12, 64, 300, 14), kDim), 10);
    EXPECT_GT(pixelsNear(img, QRect(12, 78, 200, 14), kDim), 10);

    view.verdictTone = &Palette::okUi;
    const QImage ok = rendered(view, S);
    EXPECT_GT(pixelsNear(ok, QRect(W - 14 - 80, 31, 80, 28), kOkUi), 20);
    EXPECT_EQ(pixelsNear(ok, QRect(W - 14 - 80, 31, 80, 28), kBadUi, 40), 0);
}

TEST_F(HeaderPanel, InformationLinesStopShortOfTheVerdict) {
    view.infoText = QString(200, QLatin1Char('x'));
    view.verdictText = QStringLiteral("PASS");
    const QImage img = rendered(view, S);
    EXPECT_GT(pixelsNear(img, QRect(12, 64, 300, 14), kDim, 30), 10);
    // The line's width ends 40 points and the verdict's width before the right edge.
    EXPECT_EQ(pixelsNear(img, QRect(W - 40, 64, 40, 30), kDim, 60), 0);
}

TEST_F(HeaderPanel, InformationLinesDisappearWhenTheVerdictLeavesNoRoom) {
    view.resize(300, 94);
    view.verdictText = QStringLiteral("A verdict far too wide for this");
    const QImage img = rendered(view, S);
    EXPECT_EQ(pixelsNear(img, QRect(0, 62, 300, 32), kDim, 60), 0);
    for (int x = 20; x < 280; x += 20) EXPECT_LE(distance(img.pixelColor(x * S, 85 * S), kGround), 2) << x;
}

}  // namespace
}  // namespace qv
