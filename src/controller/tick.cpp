// The interface pump, every 1/30 s: what the views show of the run, the
// verdict, the window title and the findings list.
#include "controller/controller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <set>

#include "controller/main_window.h"
#include "findings/c_format.h"
#include "findings/text.h"
#include "interface/counts_view.h"
#include "interface/delay_strip_view.h"
#include "interface/header_view.h"
#include "interface/k.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/log_list.h"
#include "interface/meter_bridge_view.h"
#include "interface/round_trip_view.h"
#include "interface/timeline_view.h"

namespace qv {

namespace {

// Measured on the steady clock, so a change of the system time neither delays nor bunches the
// flushes.
constexpr auto fileSyncEvery = std::chrono::seconds(1);

QString q(const std::string& s) { return QString::fromStdString(s); }

QString clockOf(Date date) {
    const LocalTime t = localTime(date);
    return q(formatC("%02d:%02d:%02d", t.hour, t.minute, t.second));
}

// The caller supplies the space before the word and the plural ending: 1 with " note" and "s"
// gives "1 note", 3 gives "3 notes", and 0 takes the plural too.
QString counted(std::int64_t n, const char* word, const char* plural) {
    return QString::number(n) + QString::fromUtf8(word) + (n != 1 ? QString::fromUtf8(plural) : QString());
}

// Zero bits stands for floating point; other values are printed as they are, so 24 gives "24 bit".
QString depthText(std::int32_t bits) {
    return bits == 0 ? QStringLiteral("float") : QString::number(bits) + QStringLiteral(" bit");
}

}  // namespace

// Findings are taken in and the watchdog runs before the counts are read, so the verdict, list and
// timeline of one tick agree with each other. Painting comes last and may be skipped, while the
// state above it is still brought up to date.
void Controller::tick() {
    // 1-6: findings in, the clock, the watchdog and the dropouts due.
    drainFindings();
    processPendingSnapshots();
    expireSticky();
    const double el = elapsed();
    // A demo has its own time, the start plus what has elapsed, so its timecode follows the demo
    // and not the wall clock. The cast turns fractional seconds into the whole ticks a Date counts
    // in.
    const Date now = demoRunning() ? startTime + std::chrono::duration_cast<Date::duration>(
                                                     std::chrono::duration<double>(el))
                                   : std::chrono::system_clock::now();
    header->tcText = q(timecodeDate(now, fps()));
    watchdog();
    flushDrops(false);

    // 7: the log file reaches the disk once a second; its failure is told once a run.
    const auto steady = std::chrono::steady_clock::now();
    if (steady - lastFileSync >= fileSyncEvery) {
        lastFileSync = steady;
        logFile.flush();
    }
    // Only a file of this run: a failure kept from an earlier one is not news.
    if (running && !demo && settings.writeLog() && logFile.failure() && !reportedFileFailure) {
        // Set before the finding is made, so a failure that persists gives one row and not thirty
        // a second.
        reportedFileFailure = true;
        fileLabel->setText(q("log file: " + *logFile.failure()));
        setFileTone(&Palette::badUi);
        systemFinding(Fault::format, "the log file could not be written: " + *logFile.failure(), 9);
    }

    // 8-10: the header's texts and the round-trip panel.
    if (running)
        header->infoText = QStringLiteral("started ") + clockOf(startTime) + QStringLiteral("   \u00b7   elapsed ") +
                           q(clockTime(el));
    else if (el > 0)
        header->infoText = QStringLiteral("last run ") + q(shortDuration(el)) + QStringLiteral(", started ") +
                           clockOf(startTime);
    else
        header->infoText = QStringLiteral("not running");
    header->levelText = q(levelSummary());
    const bool measuring = running && analysis->latencyCheck;
    if (measuring) {
        // There may be no figures yet while a check is running; the panel then shows that it is
        // waiting, even if an earlier run left a result.
        if (const auto figures = roundTripFigures()) {
            const auto groups = static_cast<std::int64_t>(figures->groups.size());
            // The layout is redone only when the number of groups changes, since doing so on each
            // tick would be wasted work.
            if (groups != roundTripGroups) {
                roundTripGroups = groups;
                layoutAll();
            }
            roundTripView->state = RoundTripView::Live{*figures};
            // Overwritten on each tick that has figures, so when the check ends the latest ones
            // remain, with their time and input buffer size, for the Last state below.
            lastRoundTrip = LastRoundTrip{*figures, std::chrono::system_clock::now(), reportedIn.buf};
        } else {
            roundTripView->state = RoundTripView::Waiting{};
        }
    } else if (lastRoundTrip) {
        roundTripView->state = RoundTripView::Last{lastRoundTrip->figures, lastRoundTrip->at, lastRoundTrip->buffer};
    } else {
        roundTripView->state = RoundTripView::Idle{};
    }
    roundTripView->runningOther = running && !analysis->latencyCheck;

    // 11-13: the verdict and, once a second, the window title.
    updateVerdict();
    // At thirty ticks a second this is true once a second. drawTick moves on further down, so the
    // redraw tests see a value one higher than this one.
    if (drawTick % 30 == 0) {
        QString title = QStringLiteral("Quorvadel");
        if (running) {
            // The title counts all entries, notes included, so it can say "1 entry" while the
            // verdict reports nothing serious.
            const std::int64_t total = log.total();
            title += QStringLiteral(" \u2014 ") + header->tcText + QStringLiteral(" \u00b7 ") +
                     (total == 0   ? QStringLiteral("clean")
                      : total == 1 ? QStringLiteral("1 entry")
                                   : QString::number(total) + QStringLiteral(" entries"));
        }
        win->setWindowTitle(title);
    }
    updateHeaderRow();

    // 14-17: counts, lanes, timeline, the list and the measurement line.
    countsView->counts.assign(log.counts().begin(), log.counts().end());
    // The copy has no bounds check, so faultsPerChannel must be at least as long as the log's
    // per-channel table.
    std::copy(log.perChannel().begin(), log.perChannel().end(), lanes->faultsPerChannel.begin());
    timeline->duration = el;
    if (logDirty) {
        // Rebuilding the rows costs a pass over the whole log, so it waits for the flag and
        // happens at most once here, however many entries came in.
        logDirty = false;
        refreshLog();
    }
    // Must follow refreshLog, which replaces the rows. The timeline then draws the same list as
    // the log view, so one index selects the same entry in both.
    timeline->entries = visible;
    updateMeasInfo();

    // 18-19: redraws, only of what can be seen, and seldom while a movie is made.
    ++drawTick;
    // A hidden window skips the painting only; texts, counts and rows are already current when it
    // is shown again.
    if (!win->isShown()) return;
    // One tick in eight gets through while recording, a little under four redraws a second.
    if (recording && drawTick % 8 != 0) return;
    header->update();
    meters->update();
    deltaMeters->update();
    // Showing or hiding the strip needs a new layout, so this runs only when the shown state and
    // the kind of test differ.
    if (delayStripShown != analysis->latencyCheck) layoutAll();
    if (delayStripShown) delayStrip->update();
    // The lanes skip every third tick, which leaves twenty redraws a second, and none from here
    // while they are frozen.
    if (!lanes->frozen && drawTick % 3 != 0) lanes->update();
    countsView->update();
    timeline->update();
    roundTripView->update();
}

std::vector<Entry> Controller::visibleRows() const {
    const std::set<int>& filter = countsView->filter;
    const auto& all = log.entries();
    // An empty filter means no restriction, not an empty list. Otherwise the rows keep the log's
    // order.
    if (filter.empty()) return {all.begin(), all.end()};
    std::vector<Entry> rows;
    for (const Entry& e : all)
        if (filter.count(static_cast<int>(e.kind))) rows.push_back(e);
    return rows;
}

void Controller::refreshLog() {
    // The rows are a constant copy behind a shared pointer, so log entries that arrive later do
    // not alter what the list is showing.
    auto rows = std::make_shared<const std::vector<Entry>>(visibleRows());
    visible = rows;
    if (selectedEntry >= 0) {
        // An index is worth nothing once rows are filtered or added, so the selection is found
        // again by its serial number. If its row is gone, the selection ends at -1, and the views
        // are told so.
        selectedEntry = -1;
        for (std::size_t i = 0; i < rows->size(); ++i)
            if ((*rows)[i].serial == selectedSerial) {
                selectedEntry = static_cast<std::int64_t>(i);
                break;
            }
        logList->selected = selectedEntry;
        timeline->selected = selectedEntry;
    }
    // Measured before the rows change: a list showing its newest row follows new ones.
    const QScrollBar* bar = logScroll->verticalScrollBar();
    const int viewH = logScroll->viewport()->height();
    // Four pixels of slack still count as being at the bottom.
    const bool atBottom = bar->value() + viewH >= logList->height() - 4;
    logList->setRows(rows);
    const qreal wanted = static_cast<qreal>(rows->size()) * LogList::rowH;
    // Never lower than the viewport, so a short or empty list still fills the visible area.
    const int h = std::max(viewH, static_cast<int>(std::ceil(wanted)));
    logList->resize(logScroll->viewport()->width(), h);
    // With a row selected the view stays put, so new entries do not scroll it away from what is
    // being read.
    if (atBottom && selectedEntry < 0) logScroll->ensureVisible(0, h - 1, 0, 1);
    countsView->counts.assign(log.counts().begin(), log.counts().end());
    countsView->update();
}

void Controller::selectEntry(std::int64_t index) {
    // The index counts visible rows, not log entries. Before the first refresh there are no rows
    // at all, hence the test of the pointer.
    if (!visible || index < 0 || static_cast<std::size_t>(index) >= visible->size()) return;
    const Entry& row = (*visible)[static_cast<std::size_t>(index)];
    selectedEntry = index;
    // The serial is kept beside the index because refreshLog needs it to find the row again.
    selectedSerial = row.serial;
    followLatest = false;
    logList->selected = index;
    logList->update();
    const int rowH = static_cast<int>(LogList::rowH);
    // Aims at the middle of the row with a margin of half a row plus one pixel, so the whole row
    // comes into view. With rows 20 high, index 3 aims at 70 with a margin of 11, covering 59 to
    // 81.
    logScroll->ensureVisible(0, static_cast<int>(index) * rowH + rowH / 2, 0, rowH / 2 + 1);
    timeline->selected = index;
    timeline->update();
    showSnapshot(row);
}

QString Controller::timecodeFor(const Entry& entry) const { return q(timecodeDate(entry.wallClock, fps())); }

// Serious errors outrank notes, and notes outrank a clean result. The text and tone are only
// stored in the header; tick repaints it.
void Controller::updateVerdict() {
    const std::int64_t serious = log.seriousTotal();
    const std::int64_t total = log.total();
    const double el = elapsed();
    QString text;
    PaletteColour tone = &Palette::dim;
    if (running) {
        if (serious > 0) {
            text = counted(serious, " SERIOUS ERROR", "S");
            tone = &Palette::badUi;
        } else if (total > 0) {
            text = counted(total, " note", "s") + QStringLiteral(", nothing serious");
            // During the first four seconds without entries the text stays at "measuring", so a
            // run is not called clean before it has had time to show anything.
            tone = &Palette::warnUi;
        } else if (el > 4) {
            text = QStringLiteral("CLEAN \u00b7 ") + q(shortDuration(el));
            tone = &Palette::okUi;
        } else {
            text = QStringLiteral("measuring\u2026");
        }
    } else if (el > 0 || total > 0) {
        if (serious >= 1) {
            text = QStringLiteral("STOPPED \u00b7 ") + counted(serious, " SERIOUS ERROR", "S");
            tone = &Palette::badUi;
        } else if (total >= 1) {
            text = QStringLiteral("STOPPED \u00b7 ") + counted(total, " note", "s");
            tone = &Palette::warnUi;
        } else {
            text = QStringLiteral("STOPPED \u00b7 CLEAN");
            tone = &Palette::okUi;
        }
    } else {
        text = QStringLiteral("\u2014");
    }
    header->verdictText = text;
    header->verdictTone = tone;
}

void Controller::updateMeasInfo() {
    const Analysis& a = *analysis;
    // Also covers an analysis without channels, where a line of figures would have nothing to
    // describe.
    if (!running || a.nch < 1) {
        measInfo->setText(QStringLiteral("not running"));
        measInfo->setColour(K::faint());
        return;
    }
    std::int64_t carrying = 0;
    std::int64_t clipping = 0;
    // A starting value above any expected reading; if no channel lowers it, the test against 900
    // below leaves the figure out.
    double snrMin = 999;
    double drift = 0;
    std::set<std::int32_t> depths;
    for (std::int64_t c = 0; c < a.nch; ++c) {
        const Reading r = a.reading(c);
        if (r.active || r.recent) ++carrying;
        if (r.clipping) ++clipping;
        if (r.snr > 0 && r.snr < snrMin) snrMin = r.snr;
        // Compares sizes but keeps the sign, so -3 ppm replaces +2 ppm.
        if (std::abs(r.ppm) > std::abs(drift)) drift = r.ppm;
        // Negative bits are left out, as zero already means float. The set drops repeats and
        // sorts, so channels at 24, 0 and 24 give "float + 24 bit".
        if (r.active && r.bits >= 0) depths.insert(r.bits);
    }
    const QString sep = QStringLiteral("  \u00b7  ");
    QString t = QString::number(carrying) + QStringLiteral("/") + QString::number(a.nch) +
                QStringLiteral(" channels carrying signal");
    if (a.loopback && a.fedChannels < a.nch)
        t += sep + QString::number(a.fedChannels) + QStringLiteral(" of them fed by the generator");
    const double measured = a.measuredRate.load();
    // The deviation is the ratio to the nominal rate less one, in millionths: 48004.8 Hz against
    // 48000 gives +100 ppm.
    if (measured > 0)
        t += q(formatC("  \u00b7  measured %.1f Hz (%+.0f ppm)", measured, (measured / a.sr - 1) * 1e6));
    // INT64_MAX is the mark that no block has been measured, so the range is left out until then.
    if (a.minBlock.load() != INT64_MAX)
        t += sep + QStringLiteral("block ") + QString::number(a.minBlock.load()) + QStringLiteral("\u2013") +
             QString::number(a.maxBlock.load());
    if (depths.size() == 1) {
        t += sep + QStringLiteral("grid ") + depthText(*depths.begin());
    } else if (depths.size() > 1) {
        QStringList parts;
        for (std::int32_t d : depths) parts << depthText(d);
        t += sep + QStringLiteral("grid ") + parts.join(QStringLiteral(" + ")) + QStringLiteral(" \u2014 not equal");
    }
    if (snrMin < 900) t += q(formatC("  \u00b7  S/N min %.0f dB", snrMin));
    if (std::abs(drift) > 0.5) t += q(formatC("  \u00b7  drift %+.1f ppm", drift));
    if (clipping > 0) t += sep + QString::number(clipping) + QStringLiteral("\u00d7 clipping");
    measInfo->setText(t);
    measInfo->setColour(clipping > 0 ? K::bad() : K::dim());
}

void Controller::show() {
    if (const QScreen* screen = win->screen() ? win->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The frame includes the title bar and borders, and move() places a top-level window by
        // its frame's corner, so centring the frame centres the whole window.
        QRect frame = win->frameGeometry();
        frame.moveCenter(area.center());
        win->move(frame.topLeft());
    }
    // Laid out before it is shown, so the window does not first appear with its controls out of
    // place.
    layoutAll();
    win->show();
    win->raise();
    win->activateWindow();
}

}  // namespace qv
