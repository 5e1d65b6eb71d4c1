// The round-trip panel in each of its states, and its figures record.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <vector>

#include "interface/round_trip_figures.h"
#include "interface/round_trip_view.h"
#include "interface/theme.h"
#include "tests/interface/views/view_test_support.h"

namespace qv {
namespace {

using namespace viewtest;

// Drawn at three pixels per point over the panel's ground (the view paints no background).
constexpr int S = 3;

// Pixels near the colour in a band of rows [top, top + height) given in points, up to x `right`.
int bandNear(const QImage& img, int top, int height, QColor colour, int tolerance = 12, int right = 10000) {
    return pixelsNear(img, QRect(0, top, std::min(img.width() / S, right), height), colour, tolerance);
}

// Pixels that differ from the ground in the band.
int ink(const QImage& img, int top, int height) { return img.width() * std::min(height * S, img.height() - top * S) - bandNear(img, top, height, kGround, 8); }

RoundTripFigures one(double samples) { return RoundTripFigures(samples, samples, samples - 96, samples - 96, 256, 2, 0); }

TEST(RoundTripFigures, EmptyRecordAndBuffers) {
    const RoundTripFigures empty;
    EXPECT_EQ(empty.sr, 48000);
    EXPECT_EQ(empty.lo, 0);
    EXPECT_TRUE(empty.groups.empty());
    struct Case {
        double lo, hwLo, buffers;
    } cases[] = {{100, 99.96875, 0}, {100, 100.03125, 0}, {100, 99.9375, 0.0625}, {100, 100.0625, -0.0625}, {512, 384, 128}};
    for (const auto& c : cases) {
        RoundTripFigures f(c.lo, c.lo, c.hwLo, c.hwLo, 0, 1, 0);
        EXPECT_DOUBLE_EQ(f.buffers(), c.buffers) << c.lo << " " << c.hwLo;
    }
}

TEST(RoundTripView, RoomForGroups) {
    const std::pair<std::int64_t, double> cases[] = {{0, 0}, {1, 0}, {2, 48}, {12, 168}, {40, 168}};
    for (auto [n, room] : cases) EXPECT_EQ(RoundTripView::roomFor(n), room) << n;
    EXPECT_EQ(RoundTripView::wantedHeight, 104);
}

class RoundTripPanel : public ::testing::Test {
protected:
    void SetUp() override { view.resize(260, 120); }
    RoundTripView view;
};

TEST_F(RoundTripPanel, StartsIdle) {
    EXPECT_TRUE(std::holds_alternative<RoundTripView::Idle>(view.state));
    EXPECT_FALSE(view.runningOther);
}

TEST_F(RoundTripPanel, LiveShowsHeadlineRowsAndPolarity) {
    view.state = RoundTripView::Live{one(480)};
    QImage img = rendered(view, S, kGround);
    EXPECT_GT(bandNear(img, 0, 24, kText), 30);  // headline in text when live
    // "round trip", "hardware", "devices claim", "buffers + safety" from y 41, one every 12 points.
    for (int row = 0; row < 4; ++row) EXPECT_GT(bandNear(img, 41 + 12 * row, 11, kDim), 5) << row;
    // The closing line at 41 + 48 + 3, polarity ok in dim.
    EXPECT_GT(bandNear(img, 92, 12, kDim), 5);
    EXPECT_EQ(bandNear(img, 92, 12, kPurple, 30), 0);

    auto f = one(480);
    f.inverted = 1;
    view.state = RoundTripView::Live{f};
    img = rendered(view, S, kGround);
    EXPECT_GT(bandNear(img, 92, 12, kPurple), 5);
}

TEST_F(RoundTripPanel, LastIsDimWithItsDateAndBuffer) {
    view.state = RoundTripView::Last{one(480), std::chrono::system_clock::now(), 256};
    const QImage img = rendered(view, S, kGround);
    EXPECT_GT(bandNear(img, 0, 24, kDim), 30);
    EXPECT_EQ(bandNear(img, 0, 24, kText, 20), 0);
    EXPECT_GT(bandNear(img, 92, 12, kFaint), 5);
}

TEST_F(RoundTripPanel, TooManyGroupsEndInAMoreLine) {
    RoundTripFigures f = one(480);
    for (std::int64_t g = 0; g < 5; ++g) f.groups.push_back({2 * g, 2 * g + 1, 480.0 + g});
    view.state = RoundTripView::Live{f};
    // Room for 3 rows: 2 groups, then "+3 more groups" in faint, then the closing line.
    view.resize(260, 95);
    QImage img = rendered(view, S, kGround);
    EXPECT_GT(bandNear(img, 41, 11, kDim), 5);
    EXPECT_GT(bandNear(img, 53, 11, kDim), 5);
    EXPECT_GT(bandNear(img, 65, 11, kFaint), 5);
    EXPECT_EQ(bandNear(img, 67, 9, kDim, 10, 150), 0);  // left of the figures, whose text edges pass through dim
    EXPECT_GT(bandNear(img, 80, 12, kDim), 5);

    // Room for 8 rows: all 5 groups and the 3 detail rows.
    view.resize(260, 56 + 8 * 12 + 13);
    img = rendered(view, S, kGround);
    for (int row = 0; row < 8; ++row) EXPECT_GT(bandNear(img, 41 + 12 * row, 11, kDim), 5) << row;
    EXPECT_GT(bandNear(img, 41 + 12 * 8 + 3, 12, kDim), 5);  // the closing line follows, no more-groups line
    EXPECT_EQ(ink(img, 41 + 12 * 8 + 3 + 15, 10), 0);
}

TEST_F(RoundTripPanel, ALowViewShowsOnlyTheHeadlineAndClosingLine) {
    view.state = RoundTripView::Live{one(480)};
    view.resize(260, 60);
    const QImage img = rendered(view, S, kGround);
    EXPECT_GT(bandNear(img, 0, 24, kText), 30);
    EXPECT_GT(bandNear(img, 28, 12, kDim), 5);
    EXPECT_EQ(ink(img, 41, 19), 0);
}

TEST_F(RoundTripPanel, AHeadlineTooWideShrinksDownToTwelvePoints) {
    view.state = RoundTripView::Live{RoundTripFigures(480, 4800, 384, 384, 0, 2, 0)};
    auto inkHeight = [&](int width) {
        view.resize(width, 60);
        const QImage img = rendered(view, S, kGround);
        int top = -1, bottom = -1;
        for (int y = 0; y < 26 * S; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (distance(img.pixelColor(x, y), kGround) > 60) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        return double(bottom - top + 1) / S;
    };
    const double wide = inkHeight(600);    // 22 points fit
    const double narrow = inkHeight(60);   // nothing fits: 12 points
    EXPECT_GT(wide, 14);
    EXPECT_LT(narrow, 11);
    EXPECT_GT(narrow, 6);
}

TEST_F(RoundTripPanel, IdleAndWaitingExplainOnlyWhenThereIsRoom) {
    struct Case {
        RoundTripView::State state;
        QColor colour;
    } cases[] = {{RoundTripView::Idle{}, kFaint}, {RoundTripView::Waiting{}, kDim}};
    for (const auto& c : cases) {
        view.state = c.state;
        view.resize(260, 100);
        QImage img = rendered(view, S, kGround);
        EXPECT_GT(bandNear(img, 0, 28, c.colour), 10);
        EXPECT_GT(bandNear(img, 34, 40, c.colour), 10);
        view.resize(260, 69);
        img = rendered(view, S, kGround);
        EXPECT_GT(bandNear(img, 0, 28, c.colour), 10);
        EXPECT_EQ(ink(img, 32, 37), 0);
    }
}

}  // namespace
}  // namespace qv
