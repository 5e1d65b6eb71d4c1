// Waveform snapshots: a real analysis is fed a known signal, and what the
// controller cuts, overviews and shows is compared against that signal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <cmath>
#include <limits>
#include <numbers>

#include "controller/main_window.h"
#include "tests/controller/rows_support.h"
#include "findings/text.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/log_list.h"
#include "interface/snapshot_view.h"
#include "interface/timeline_view.h"
#include "platform/host_time.h"

namespace qv {
namespace {

constexpr std::int64_t nch = 16;

// Every channel carries a 441 Hz sine of its own phase.
float signalAt(std::int64_t ch, std::int64_t p) {
    // The phase step of 0.7 rad per channel makes a cut from the wrong channel differ from the
    // expected one. The same function feeds the analysis and checks the result, so samples can be
    // compared for exact equality with no tolerance.
    return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 441.0 * static_cast<double>(p) / 48000.0 +
                                             0.7 * static_cast<double>(ch)));
}

class Snapshots : public test::RowsTest {
protected:
    // Feeds the analysis the signal until its raw position is `end`.
    void feedTo(std::int64_t end) {
        // The pointers refer to the buffers in planes, which must not be resized while they are in
        // use.
        std::vector<std::vector<float>> planes(nch, std::vector<float>(512));
        std::vector<const float*> ptrs(nch);
        // Starts at the ring's own position, so consecutive calls continue the signal without a
        // seam. The last block is shortened to land exactly on the end: from 60000 to 61000 it
        // feeds 512 and then 488 samples.
        for (std::int64_t p = c->analysis->ring.rawPos(); p < end;) {
            const std::int64_t n = std::min<std::int64_t>(512, end - p);
            for (std::int64_t ch = 0; ch < nch; ++ch) {
                for (std::int64_t i = 0; i < n; ++i) planes[ch][i] = signalAt(ch, p + i);
                ptrs[ch] = planes[ch].data();
            }
            const std::uint64_t host = platform::hostTime();
            c->analysis->process(ptrs.data(), nch, n, host, host, 0, 0, 0);
            p += n;
        }
        // Also fails when the end lies before the current position, as the loop then feeds
        // nothing.
        ASSERT_EQ(c->analysis->ring.rawPos(), end);
    }
    std::int64_t rawPos() const { return c->analysis->ring.rawPos(); }
    // A row of that kind at `sample` that asks for a snapshot.
    std::int64_t requestedRow(Fault kind, std::int64_t channel, std::int64_t sample, double ms) {
        // The request carries no serial, so it is made directly after its row was added; the
        // picture later turns up under that last serial. EXPECT is used because ASSERT cannot
        // leave a function that returns a value.
        EXPECT_TRUE(c->addRow(kind, channel, sample, "row", {}));
        c->requestSnapshot(channel, sample, ms, kind);
        return c->log.lastSerial();
    }
    // Null means either that the row is gone or that it has no picture yet. Tests call this again
    // after each processing step, since the overview arrives later than the raw samples.
    std::shared_ptr<const Snapshot> snapshotOf(std::int64_t serial) const {
        const Entry* e = c->log.entry(serial);
        return e ? e->snapshot : nullptr;
    }
};

// The samples of the snapshot are the signal from its start on.
void expectSignal(const Snapshot& s, std::int64_t length) {
    // The length comes first: a wrong size ends the check before the loop could index past the
    // data.
    ASSERT_EQ(static_cast<std::int64_t>(s.data.size()), length);
    for (std::int64_t i = 0; i < length; ++i)
        ASSERT_EQ(s.data[static_cast<std::size_t>(i)], signalAt(s.channel, s.start + i)) << "at " << i;
}

// The min/max pair of one 32-sample bucket as the envelope holds it (both
// begin at 0).
std::pair<float, float> bucketOf(std::int64_t ch, std::int64_t t) {
    float lo = 0, hi = 0;
    // Bucket t covers samples 32t to 32t + 31, so bucket 3 is 96 to 127. As both extremes begin at
    // 0, a bucket with only positive samples still has a low of 0.
    for (std::int64_t p = t * 32; p < t * 32 + 32; ++p) {
        lo = std::min(lo, signalAt(ch, p));
        hi = std::max(hi, signalAt(ch, p));
    }
    return {lo, hi};
}

// Slots [held, heldEnd) carry the signal's bucket extremes, all others are NaN.
void expectWide(const Snapshot& s, std::int64_t heldFrom, std::int64_t heldEnd) {
    ASSERT_EQ(s.wideBucket, 32);
    // 7500 buckets of 32 samples are 240000 samples, 5 s at 48 kHz: 2.5 s on either side of the
    // event.
    ASSERT_EQ(s.wideLo.size(), 7500u);
    ASSERT_EQ(s.wideHi.size(), 7500u);
    // The start may be negative when the event is early in the run. The events used here keep it a
    // multiple of 32, so the division is exact on both sides of zero: -72000 gives bucket -2250.
    const std::int64_t first = s.wideStart / 32;
    for (std::int64_t i = 0; i < 7500; ++i) {
        const std::int64_t t = first + i;
        const float lo = s.wideLo[static_cast<std::size_t>(i)];
        const float hi = s.wideHi[static_cast<std::size_t>(i)];
        // The bounds are bucket numbers counted from the start of the run, not slots of the
        // overview. NaN marks buckets without data, which 0 could not do, since that is what
        // silence looks like.
        if (t < heldFrom || t >= heldEnd) {
            ASSERT_TRUE(std::isnan(lo) && std::isnan(hi)) << "bucket " << t;
        } else {
            const auto [l, h] = bucketOf(s.channel, t);
            ASSERT_EQ(lo, l) << "bucket " << t;
            ASSERT_EQ(hi, h) << "bucket " << t;
        }
    }
}

TEST_F(Snapshots, LengthLeadAndTheMomentOfTheCutFollowTheFinding) {
    struct Case {
        const char* what;
        Fault kind;
        double ms;
        std::int64_t length;
        std::int64_t lead;
        std::int64_t cutPast;  // raw samples after the event that must exist, less one
    };
    // A gap or dropout is cut at three times its duration, held between 10 and 450 ms, a third of
    // it before the event. A glitch gets 6 ms whatever its duration, and a clip without one gets
    // the longest cut. The wait covers the part after the event and about a twentieth more: for
    // the 2 ms gap 480 - 160 = 320, and 320 * 1.05 = 336 is still one sample short.
    const std::vector<Case> cases = {
        {"2 ms gap: 10 ms at least", Fault::gap, 2, 480, 160, 336},
        {"100 ms gap: three times", Fault::gap, 100, 14400, 4800, 10080},
        {"1 s dropout: 450 ms at most", Fault::dropout, 1000, 21600, 7200, 15119},
        {"short glitch", Fault::glitch, 0.5, 288, 96, 201},
        {"long glitch", Fault::glitch, 300, 288, 96, 201},
        {"clip of no duration", Fault::clip, std::numeric_limits<double>::quiet_NaN(), 21600, 7200, 15119},
    };
    // Gives even the longest lead, 7200 samples, real signal to be cut from.
    feedTo(60000);
    std::int64_t ch = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The event already lies in the past when its row is made, but by less than the shortest
        // wait, so no case can be cut at once.
        const std::int64_t event = rawPos() - 100;
        const std::int64_t serial = requestedRow(k.kind, ch, event, k.ms);
        feedTo(event + k.cutPast);
        c->processPendingSnapshots();
        EXPECT_EQ(snapshotOf(serial), nullptr);
        EXPECT_EQ(c->pendingSnapshots.size(), 1u);
        // One more sample is all that changes between the pass that must wait and the pass that
        // must cut.
        feedTo(event + k.cutPast + 1);
        c->processPendingSnapshots();
        const auto s = snapshotOf(serial);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(c->pendingSnapshots.empty());
        EXPECT_EQ(s->channel, ch);
        EXPECT_EQ(s->eventAt, event);
        EXPECT_EQ(s->start, event - k.lead);
        EXPECT_EQ(s->sr, sr);
        expectSignal(*s, k.length);
        // Steps through the channels, so a cut that ignored the requested channel would be
        // noticed.
        ch = (ch + 3) % nch;
    }
}

TEST_F(Snapshots, GapFoundByTheAnalysisPathGetsItsSnapshot) {
    feedTo(49300);
    // The gap lasts 96 samples, 2 ms, so the length, lead and wait of the first case in the table
    // above apply. The 300 samples fed past it are fewer than the 337 needed.
    push(test::gapAt(3, 49000, 96));
    // The finding has to pass from the queue to the controller and then out of the held ones
    // before its row can be relied on. No snapshot is requested by hand: this path has to do it.
    c->analysis->queue.flush();
    c->drainFindings();
    c->flushAllHeld();
    // Looks the row up afresh on each call and returns a copy, so it sees a snapshot attached
    // since the last one. The serial of -1 only gives the lambda something to return after the
    // failure was recorded.
    const auto gapRow = [&] {
        for (const Entry& e : rows())
            if (e.kind == Fault::gap) return e;
        ADD_FAILURE() << "no gap row";
        return Entry{.serial = -1, .kind = Fault::gap, .channel = 0, .sample = 0, .wallClock = {}, .value = 0, .text = {}};
    };
    feedTo(49000 + 336);
    c->processPendingSnapshots();
    EXPECT_EQ(gapRow().snapshot, nullptr);
    feedTo(49000 + 337);
    c->processPendingSnapshots();
    const auto s = gapRow().snapshot;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channel, 3);
    EXPECT_EQ(s->start, 49000 - 160);
    expectSignal(*s, 480);
}

TEST_F(Snapshots, DropMomentIsCutFromBeforeToAfterTheFall) {
    feedTo(70000);
    const std::int64_t p = 65000;
    // Drop moments are kept by channel, apart from the log, and no row is involved.
    c->dropMoments[5] = p;
    // 0.24 s are 11520 samples. There is no extra margin as with the rows: one sample beyond that
    // is enough.
    feedTo(p + 11520);
    c->processPendingSnapshots();
    EXPECT_EQ(c->dropSnapshots.count(5), 0u);
    EXPECT_EQ(c->dropMoments.count(5), 1u);
    feedTo(p + 11521);
    c->processPendingSnapshots();
    // The moment is taken out when its picture is stored, so the next pass does not cut it again.
    EXPECT_EQ(c->dropMoments.count(5), 0u);
    ASSERT_EQ(c->dropSnapshots.count(5), 1u);
    const Snapshot& s = *c->dropSnapshots.at(5);
    EXPECT_EQ(s.channel, 5);
    EXPECT_EQ(s.eventAt, p);
    EXPECT_EQ(s.start, p - 7680);  // 0.16 s before
    expectSignal(s, 19200);        // to 0.24 s after
}

TEST_F(Snapshots, StretchThatLeftTheHeldSecondGivesNoSnapshot) {
    // Ticks that stopped for a while: both stretches begin before the last
    // second of raw audio. Zeros would look like a silence that never was.
    feedTo(150000);
    const std::int64_t serial = requestedRow(Fault::gap, 2, 150000 - 44000, 100);  // starts 48800 back
    c->dropMoments[4] = 150000 - 40500;                                             // starts 48180 back
    // A neighbour still inside the second is cut as usual.
    const std::int64_t kept = requestedRow(Fault::gap, 2, 150000 - 42000, 100);  // starts 46800 back
    // All three have had the audio after their event for long, so one pass settles them. What
    // separates them is whether the start of the stretch is at most 48000 samples back.
    c->processPendingSnapshots();
    EXPECT_EQ(snapshotOf(serial), nullptr);
    // Stretches that can no longer be cut are dropped instead of waiting on, as their audio will
    // not come back.
    EXPECT_TRUE(c->pendingSnapshots.empty());
    EXPECT_TRUE(c->dropMoments.empty());
    EXPECT_TRUE(c->dropSnapshots.empty());
    ASSERT_NE(snapshotOf(kept), nullptr);
    expectSignal(*snapshotOf(kept), 14400);
}

TEST_F(Snapshots, WideOverviewEarlyInARunHasNoDataBeforeTheStart) {
    feedTo(48000);
    const std::int64_t serial = requestedRow(Fault::gap, 1, 48000, 2);
    // Enough for the raw cut, while the overview still has to wait. The two are separate steps,
    // and the row has its picture long before the overview joins it.
    feedTo(48000 + 337);
    c->processPendingSnapshots();
    ASSERT_NE(snapshotOf(serial), nullptr);
    ASSERT_EQ(c->snapshotView->snapshot()->eventAt, 48000);  // followed
    // 2.5 s of envelope after the event are needed.
    feedTo(48000 + 120000 - 1);
    c->processPendingSnapshots();
    EXPECT_EQ(snapshotOf(serial)->wideBucket, 0);
    // 2.5 s are 120000 samples, and here reaching that position exactly is enough; one sample
    // earlier the bucket size was still 0.
    feedTo(48000 + 120000);
    c->processPendingSnapshots();
    const auto s = snapshotOf(serial);
    // The overview begins at -72000, before the run did.
    EXPECT_EQ(s->wideStart, 48000 - 120000);
    expectSignal(*s, 480);
    // 168000 / 32 = 5250 buckets hold signal. They fill the end of the overview, and the 2250
    // slots before them are empty.
    expectWide(*s, 0, 168000 / 32);
    // A row that got its overview is no longer on the list of those wanting one.
    EXPECT_TRUE(c->log.wideWanted.empty());
    // The view shows the row, and now its overview.
    EXPECT_EQ(c->snapshotView->snapshot()->wideBucket, 32);
    EXPECT_EQ(c->snapshotView->snapshot()->wideLo.size(), 7500u);
}

TEST_F(Snapshots, WideOverviewAtAStopEndsAtTheLastWrittenBucket) {
    feedTo(100000);
    const std::int64_t serial = requestedRow(Fault::glitch, 6, 100000, 1);
    feedTo(101000);
    c->processPendingSnapshots();
    ASSERT_NE(snapshotOf(serial), nullptr);
    // The overview would need audio up to 220000, so at 150000 it is still missing.
    feedTo(150000);
    c->processPendingSnapshots();
    EXPECT_EQ(snapshotOf(serial)->wideBucket, 0);
    // No more audio comes after a stop, so the waiting overview is made from what there is.
    c->stop();
    const auto s = snapshotOf(serial);
    EXPECT_EQ(s->wideStart, -20000);
    // 150000 / 32 is 4687.5. The last bucket has only 16 of its samples and is not counted, so the
    // signal ends with bucket 4686 and the rest stays NaN.
    expectWide(*s, 0, 150000 / 32);
}

TEST_F(Snapshots, WideOverviewLeavesOverwrittenBucketsEmpty) {
    // An envelope of 2048 buckets (65536 samples): less than the overview.
    ASSERT_TRUE(c->analysis->setUp(nch, sr, 1, 0));
    ASSERT_EQ(c->analysis->ring.envCap(), 2048);
    feedTo(200000);
    const std::int64_t serial = requestedRow(Fault::gap, 9, 200000, 2);
    feedTo(201000);
    c->processPendingSnapshots();
    // Exactly the 120000 samples the overview waits for. By now the envelope has wrapped several
    // times.
    feedTo(320000);
    c->processPendingSnapshots();
    const auto s = snapshotOf(serial);
    ASSERT_NE(s, nullptr);
    // 10000 buckets were written, and the last 2047 of them, from 7953 on, are expected to be
    // usable: one fewer than the capacity. The overview begins at bucket 80000 / 32 = 2500, so its
    // first 5453 slots are NaN.
    expectWide(*s, 10000 - 2047, 10000);
    // A range the envelope no longer holds at all gives no overview.
    Snapshot old = *s;
    // Puts the start at bucket 453, so the last slot is 7952, just before the oldest one held.
    // Moving the event on by one bucket brings 7953 into range, and a single held bucket is enough
    // for an overview.
    old.eventAt = 120000 + 32 * (10000 - 2047 - 7500);
    EXPECT_FALSE(c->withWide(old).has_value());
    old.eventAt += 32;
    EXPECT_TRUE(c->withWide(old).has_value());
}

TEST_F(Snapshots, ViewFollowsTheNewestRowThatHasASnapshot) {
    feedTo(60000);
    const std::int64_t first = requestedRow(Fault::gap, 0, 59000, 2);
    feedTo(60000 + 1000);
    c->tick();
    EXPECT_EQ(c->shownSerial, first);
    EXPECT_EQ(c->snapshotView->snapshot()->eventAt, 59000);
    const Entry row = *c->log.entry(first);
    // The subtitle is the row's wall clock as a timecode at 25 frames, followed by its text.
    EXPECT_EQ(c->snapshotView->subtitle, QString::fromStdString(timecodeDate(row.wallClock, 25) + "   row"));

    // A row without a snapshot leaves the view alone.
    ASSERT_TRUE(c->addRow(Fault::level, 4, 60500, "no picture", {}));
    c->tick();
    EXPECT_EQ(c->shownSerial, first);
    EXPECT_EQ(c->snapshotView->snapshot()->eventAt, 59000);

    // A device row over all channels, cut from channel 0.
    std::vector<std::int64_t> all(nch);
    // A channel of -1 marks a row for the whole device; the channels it covers are listed in its
    // members.
    for (std::int64_t i = 0; i < nch; ++i) all[static_cast<std::size_t>(i)] = i;
    ASSERT_TRUE(c->addRow(Fault::glitch, -1, 60800, "everywhere", {.members = all, .allMembers = true}));
    c->requestSnapshot(-1, 60800, 1, Fault::glitch);
    const std::int64_t device = c->log.lastSerial();
    feedTo(62000);
    c->tick();
    EXPECT_EQ(c->shownSerial, device);
    // Channels count from 0 in the code and from 1 in the texts.
    EXPECT_EQ(c->snapshotView->title, QStringLiteral("CH 1 OF ALL \u00b7 GLITCH"));
    EXPECT_EQ(c->snapshotView->snapshot()->channel, 0);
    EXPECT_EQ(c->snapshotView->snapshot()->eventAt, 60800);

    // Once the user picked a row, newer rows no longer take the view.
    c->refreshLog();
    ASSERT_TRUE(c->visible);
    // selectEntry() wants an index into the visible rows, while the test only knows the serial, so
    // the row is searched for.
    const auto at = std::find_if(c->visible->begin(), c->visible->end(),
                                 [&](const Entry& e) { return e.serial == first; });
    ASSERT_NE(at, c->visible->end());
    c->selectEntry(at - c->visible->begin());
    EXPECT_FALSE(c->followLatest);
    EXPECT_EQ(c->shownSerial, first);
    // This row does get its picture within the next tick, and still the view must not move,
    // because the selection switched following off.
    requestedRow(Fault::gap, 2, 61900, 2);
    feedTo(64000);
    c->tick();
    EXPECT_EQ(c->shownSerial, first);
    EXPECT_EQ(c->snapshotView->snapshot()->eventAt, 59000);
}

TEST_F(Snapshots, TitleNamesTheChannelTheKindAndWhetherItCleared) {
    // The picture comes from channel 3, which differs from the channel of every row below, so the
    // titles show which of the two was used.
    const Snapshot pic{.channel = 3, .sr = sr, .start = 0, .eventAt = 100, .data = std::vector<float>(48, 0.1f)};
    const auto with = std::make_shared<const Snapshot>(pic);
    struct Case {
        std::int64_t channel;
        std::optional<std::string> members;
        bool picture;
        Fault kind;
        bool cleared;
        const char* title;
    };
    // A row of one channel is named after that channel, even if the picture is of another. A
    // device row names the picture's channel and then its members, "CH 4 OF 1-4,7"; without a
    // picture only the members are left, and without members it is just the device.
    const std::vector<Case> cases = {
        {2, std::nullopt, true, Fault::gap, false, "CH 3 \u00b7 SIGNAL GAP"},
        {-1, std::nullopt, false, Fault::format, false, "DEVICE \u00b7 FORMAT"},
        {-1, "all", true, Fault::dropout, true, "CH 4 OF ALL \u00b7 DROPOUT CLEARED"},
        {-1, "1-4,7", true, Fault::glitch, false, "CH 4 OF 1-4,7 \u00b7 GLITCH"},
        {-1, "all", false, Fault::dead, false, "ALL CHANNELS \u00b7 DEAD CHANNEL"},
        {-1, "2-3", false, Fault::noise, true, "CH 2-3 \u00b7 NOISE / THD CLEARED"},
        {0, std::nullopt, true, Fault::clip, false, "CH 1 \u00b7 CLIP"},
    };
    c->win->show();
    c->layoutAll();
    // Taken before any row is shown, as the height of the section without a picture.
    const int bare = c->snapshotView->height();
    // Every case gets a serial of its own, so a view still holding the previous row would be
    // noticed.
    std::int64_t serial = 40;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        const Entry e{.serial = ++serial, .kind = k.kind, .channel = k.channel, .sample = 100, .wallClock = {},
                      .value = 0, .text = "text", .cleared = k.cleared, .snapshot = k.picture ? with : nullptr,
                      .members = k.members};
        c->showSnapshot(e);
        EXPECT_EQ(c->snapshotView->title, QString::fromUtf8(k.title));
        EXPECT_EQ(c->shownSerial, serial);
        EXPECT_EQ(c->snapshotView->snapshot().has_value(), k.picture);
        // The section has room only while there is a picture to show.
        if (k.picture) {
            EXPECT_GT(c->snapshotView->height(), bare);
        } else {
            EXPECT_EQ(c->snapshotView->height(), bare);
        }
    }
}

TEST_F(Snapshots, ClickOnALanePicksAStretchWhileTheSecondHoldsIt) {
    c->win->show();
    c->layoutAll();
    QApplication::processEvents();
    c->lanes->nch = nch;
    feedTo(3 * 48000);
    ASSERT_TRUE(c->addRow(Fault::gap, 0, 100000, "row", {}));
    c->refreshLog();
    // Gives the later pick a selection to take away.
    c->selectEntry(0);
    ASSERT_EQ(c->logList->selected, 0);

    const double w = c->lanes->width() - LanesView::gutter;
    const double laneH = (c->lanes->height() - LanesView::ruler) / static_cast<double>(nch);
    // Two and a half lane heights down is the middle of the third lane, index 2.
    const int y = static_cast<int>(2.5 * laneH);  // channel 3
    // Two clicks within the double-click interval would count as one double click, so each click
    // waits longer than that.
    const int wait = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 150;
    const auto clickAt = [&](double secondsBack) {
        // A known text before every click shows both cases: a refusal replaces it, a successful
        // pick leaves it alone.
        c->setStatus(QStringLiteral("running"), &Palette::okUi);
        // The right edge of the lanes is the present and time goes back to the left. For 0 s back
        // x equals the width, one pixel outside the widget, hence the limit in the click itself.
        const int x = static_cast<int>(std::lround(LanesView::gutter + w * (1 - secondsBack / c->lanes->windowSec)));
        QTest::mouseClick(c->lanes, Qt::LeftButton, {}, QPoint(std::min(x, c->lanes->width() - 1), y));
        QTest::qWait(wait);
    };
    const QString older = QStringLiteral("that moment is older than the one second of raw audio kept");
    const QString tooNew = QStringLiteral("that moment is not yet held \u2014 click again in a moment");

    struct Case {
        double secondsBack;
        QString status;  // empty: a stretch is shown
    };
    // The refused moment comes twice: first with no picture shown, and at the end with one, which
    // must then survive the refusal.
    const std::vector<Case> cases = {{1.5, older}, {0, tooNew}, {0.9, {}}, {1.5, older}};
    // The number of samples one pixel stands for. A click can only hit whole pixels, so the moment
    // found is allowed to be two of them off.
    const double pixel = c->lanes->windowSec * sr / w;
    std::optional<Snapshot> shown;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.secondsBack);
        clickAt(k.secondsBack);
        if (!k.status.isEmpty()) {
            EXPECT_EQ(c->statusLabel->text(), k.status);
            EXPECT_EQ(c->statusTone(), &Palette::dim);
            // Nothing else changed.
            EXPECT_EQ(c->snapshotView->snapshot().has_value(), shown.has_value());
            if (shown) {
                EXPECT_EQ(c->snapshotView->snapshot()->eventAt, shown->eventAt);
            }
            continue;
        }
        ASSERT_TRUE(c->snapshotView->snapshot().has_value());
        shown = c->snapshotView->snapshot();
        EXPECT_EQ(c->statusLabel->text(), QStringLiteral("running"));
        EXPECT_EQ(c->snapshotView->title, QStringLiteral("CHANNEL 3 \u2014 picked by hand"));
        EXPECT_EQ(c->snapshotView->subtitle.size(), 11);  // HH:MM:SS:FF
        EXPECT_EQ(shown->channel, 2);
        EXPECT_NEAR(static_cast<double>(rawPos() - shown->eventAt), 0.9 * sr, 2 * pixel);
        // A hand-picked stretch is 30 ms long, 10 ms before the moment and 20 ms after it. At 0.9
        // s back it starts about 43680 samples ago, inside the second held.
        EXPECT_EQ(shown->start, shown->eventAt - 480);
        expectSignal(*shown, 1440);
        // The overview is there at once, although only 0.9 s of audio follow the moment; a picked
        // stretch does not wait for the 2.5 s that a row waits for.
        EXPECT_EQ(shown->wideBucket, 32);
        EXPECT_FALSE(c->followLatest);
        // The stretch belongs to no row, so the shown serial and the selections in list and
        // timeline are all cleared.
        EXPECT_EQ(c->shownSerial, -1);
        EXPECT_EQ(c->selectedEntry, -1);
        EXPECT_EQ(c->logList->selected, -1);
        EXPECT_EQ(c->timeline->selected, -1);
    }
    // Guards the table itself: at least one case must have led to a picture.
    ASSERT_TRUE(shown.has_value());
}

TEST_F(Snapshots, NoRequestAfterTheThousandthUntilTheLogIsCleared) {
    feedTo(60000);
    // All events lie close together, so every cut fits in the held second and the budget is the
    // only thing that can refuse one.
    for (std::int64_t i = 0; i < 1001; ++i) requestedRow(Fault::gap, i % nch, 50000 + i, 2);
    // The budget counts requests that were accepted, so the 1001st does not raise it.
    EXPECT_EQ(c->snapshotBudget, 1000);
    feedTo(60000 + 2000);
    c->processPendingSnapshots();
    ASSERT_EQ(rows().size(), 1001u);
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_NE(rows()[i].snapshot, nullptr) << i;
    // The row itself is still logged; only its picture is missing.
    EXPECT_EQ(rows()[1000].snapshot, nullptr);

    // Clearing forgets the budget and every waiting cut.
    requestedRow(Fault::gap, 1, 61000, 2);
    // The request just made was refused, as the budget is used up, so nothing would be waiting.
    // These entries are put in by hand to give the clearing something to forget.
    c->dropMoments[2] = 61500;
    c->dropSnapshots[3] = rows()[0].snapshot;
    c->pendingSnapshots.push_back({.serial = 1, .channel = 0, .sample = 61000, .ms = 2, .kind = Fault::gap});
    c->clearLog();
    EXPECT_EQ(c->snapshotBudget, 0);
    EXPECT_TRUE(c->pendingSnapshots.empty());
    EXPECT_TRUE(c->dropMoments.empty());
    EXPECT_TRUE(c->dropSnapshots.empty());
    // Clearing also switches following back on, so the next picture is shown again.
    EXPECT_TRUE(c->followLatest);
    EXPECT_EQ(c->shownSerial, -1);
    EXPECT_FALSE(c->snapshotView->snapshot().has_value());
    EXPECT_TRUE(c->snapshotView->title.isEmpty());
    const std::int64_t after = requestedRow(Fault::gap, 1, 61800, 2);
    feedTo(63000);
    c->processPendingSnapshots();
    EXPECT_NE(snapshotOf(after), nullptr);
    // The cut itself brings the row into the view; no tick is needed for that.
    EXPECT_EQ(c->shownSerial, after);
}

}  // namespace
}  // namespace qv
