// The delay strip over round trips published in a real analysis' reading slots.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/analysis.h"
#include "interface/delay_strip_view.h"
#include "interface/theme.h"
#include "tests/interface/views/view_test_support.h"

namespace qv {
namespace {

using namespace viewtest;

constexpr double sr = 48000;

int sum3(QColor c) { return c.red() + c.green() + c.blue(); }

// Runs of inked columns in a band of rows; columns closer than `join` belong to one run.
struct Ink {
    int from, to;
    QColor brightest;
};
std::vector<Ink> inkRuns(const QImage& img, int y0, int y1, QColor ground, int join) {
    std::vector<Ink> runs;
    int last = -1000;
    for (int x = 61; x < img.width() - 7; ++x) {
        QColor best;
        int bestSum = -1;
        for (int y = y0; y < y1; ++y) {
            const QColor c = img.pixelColor(x, y);
            if (near(c, ground, 12)) continue;
            const int sum = c.red() + c.green() + c.blue();
            if (sum > bestSum) {
                bestSum = sum;
                best = c;
            }
        }
        if (bestSum < 0) continue;
        if (x - last > join) {
            runs.push_back({x, x, best});
        } else {
            runs.back().to = x;
            const QColor& b = runs.back().brightest;
            if (sum3(best) > sum3(b)) runs.back().brightest = best;
        }
        last = x;
    }
    return runs;
}

class DelayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        a->setUp(8, sr, 30, 0);
        view.analysis = a;
        view.nch = 8;
    }
    void set(std::int64_t c, double latencyMs, double deltaSamples = 0, bool reference = true) {
        Reading r;
        r.latency = latencyMs < 0 ? -1 : latencyMs * sr / 1000;
        r.latencyRef = reference && latencyMs >= 0 ? r.latency : -1;
        r.latencyDelta = deltaSamples;
        a->readings[c].store(r);
    }
    // The screen's ground below the text (the gradient's middle is close enough with a tolerance).
    QColor screenAt(const QImage& img, int y) const { return img.pixelColor(img.width() - 10, y); }

    std::shared_ptr<Analysis> a = std::make_shared<Analysis>();
    DelayStripView view;
    const Palette pal = Theme::current();
};

TEST_F(DelayFixture, EqualNeighboursFormOneRun) {
    for (int c = 0; c < 8; ++c) set(c, 5.0);
    view.resize(60 + 6 + 8 * 20, 46);  // columns of 20 points: grouped
    const QImage img = picture(view);
    const auto runs = inkRuns(img, 6, 22, screenAt(img, 14), 17);
    ASSERT_EQ(runs.size(), 1u);  // "1–8  5.00 ms"
    EXPECT_GE(runs[0].from, 70);
    EXPECT_TRUE(near(runs[0].brightest, pal.text, 40));
    // Second line: every channel has a reference and none moved.
    const auto second = inkRuns(img, 26, 40, screenAt(img, 33), 17);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(near(second[0].brightest, pal.dim, 40));
}

TEST_F(DelayFixture, ChannelWithoutPulseSplitsTheRuns) {
    for (int c = 0; c < 8; ++c) set(c, c == 3 ? -1 : 5.0);
    view.resize(60 + 6 + 8 * 40, 46);  // columns of 40 points: still grouped
    const QImage img = picture(view);
    const auto runs = inkRuns(img, 6, 22, screenAt(img, 14), 17);
    ASSERT_EQ(runs.size(), 3u);  // "1–3  5.00 ms", "4  –", "5–8  5.00 ms"
    const auto box = [](const Ink& i) { return QRect(i.from, 6, i.to - i.from + 1, 16); };
    EXPECT_GT(pixelsNear(img, box(runs[0]), pal.text, 30), 5);
    EXPECT_EQ(pixelsNear(img, box(runs[1]), pal.text, 30), 0);
    EXPECT_GT(pixelsNear(img, box(runs[1]), pal.faint, 20), 2);
    EXPECT_GT(pixelsNear(img, box(runs[2]), pal.text, 30), 5);
    // The first run is wider than the second: two channels' label and a value in ms.
    EXPECT_GT(runs[0].to - runs[0].from, runs[1].to - runs[1].from);
}

TEST_F(DelayFixture, MovedChannelsAreListedBeyondTheTolerance) {
    for (int c = 0; c < 8; ++c) set(c, 5.0, c == 2 ? 0.5 : 0);  // exactly the tolerance: not moved
    view.resize(60 + 6 + 8 * 20, 46);
    QImage img = picture(view);
    auto second = inkRuns(img, 26, 40, screenAt(img, 33), 17);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(near(second[0].brightest, pal.dim, 40));
    set(4, 5.0, 2.0);
    img = picture(view);
    second = inkRuns(img, 26, 40, screenAt(img, 33), 17);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(near(second[0].brightest, pal.cyan, 50));
}

TEST_F(DelayFixture, WideColumnsShowEveryChannel) {
    a->setUp(2, sr, 30, 0);
    view.nch = 2;
    set(0, 5.0, 0, false);  // a round trip but no reference: no second value
    set(1, 5.0, 2.0);        // moved by 2 samples, beyond 0.5
    view.resize(60 + 6 + 2 * 200, 46);
    const QImage img = picture(view);
    const auto first = inkRuns(img, 6, 22, screenAt(img, 14), 17);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NEAR((first[0].from + first[0].to) / 2.0, 60 + 100, 3);
    EXPECT_NEAR((first[1].from + first[1].to) / 2.0, 60 + 300, 3);
    const auto second = inkRuns(img, 26, 40, screenAt(img, 33), 17);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR((second[0].from + second[0].to) / 2.0, 60 + 300, 3);
    EXPECT_TRUE(near(second[0].brightest, pal.cyan, 50));
}

TEST_F(DelayFixture, WaitingWithoutPulsesAndNothingWithoutAnalysis) {
    view.resize(60 + 6 + 8 * 20, 46);
    QImage img = picture(view);
    const auto runs = inkRuns(img, 14, 30, screenAt(img, 20), 17);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR((runs[0].from + runs[0].to) / 2.0, 60 + (8 * 20) / 2.0, 4);
    EXPECT_TRUE(near(runs[0].brightest, pal.faint, 40));

    a.reset();
    img = picture(view);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ASSERT_TRUE(near(img.pixelColor(x, y), pal.ground, 0));
}

}  // namespace
}  // namespace qv
