// Where every column, panel, view and control sits, the three labels of the
// header row, and the question before the window closes.
#include <QFontMetricsF>
#include <QScrollArea>
#include <algorithm>
#include <cmath>

#include "controller/controller.h"
#include "controller/main_window.h"
#include "interface/chrome.h"
#include "interface/chrome_button.h"
#include "interface/counts_view.h"
#include "interface/delay_strip_view.h"
#include "interface/flipped_view.h"
#include "interface/header_view.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/log_list.h"
#include "interface/meter_bridge_view.h"
#include "interface/quorvadel_alert.h"
#include "interface/round_trip_view.h"
#include "interface/segmented_pop_up.h"
#include "interface/snapshot_view.h"
#include "interface/themed_pop_up.h"
#include "interface/timeline_view.h"

namespace qv {

namespace {

QRect frame(qreal x, qreal y, qreal w, qreal h) {
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), static_cast<int>(std::lround(w)),
                 static_cast<int>(std::lround(h)));
}

// Lets the layout treat all controls alike: a ChromeButton gets the rectangle as its face
// geometry, while every other widget gets it as its widget geometry. The widget must not be null,
// since the last line dereferences it.
void place(QWidget* w, qreal x, qreal y, qreal width, qreal height) {
    if (auto* b = qobject_cast<ChromeButton*>(w)) {
        b->setFaceGeometry(frame(x, y, width, height));
        return;
    }
    w->setGeometry(frame(x, y, width, height));
}

QString sectionTitle(const char* t) { return QString::fromUtf8(t); }

}  // namespace

// Works from the root's current size. The left column is stacked first, because its natural height
// decides the smallest window; the right and centre columns then fill the space down to the shared
// bottom. Setting that minimum may resize the window and run this method again from inside itself,
// so nothing after that point may rely on an old width or height.
void Controller::layoutAll() {
    using namespace Chrome;
    const qreal W = root->width();
    const qreal H = root->height();
    const qreal gap = panelGap, head = sectionHead, pad = sectionPad;

    // 1-2. Columns under the header strip.
    const qreal R = 0.27 * W < 300 ? 300 : std::floor(std::min(0.27 * W, 380.0));
    // The left column has a fixed width, and the right one takes 27 % of the width, held between
    // 300 and 380: W = 1250 gives 337, W = 1000 gives 300. The centre gets what remains.
    const qreal L = 228;
    left->setGeometry(frame(0, headerHeight, L, H - headerHeight));
    right->setGeometry(frame(W - R, headerHeight, R, H - headerHeight));
    centre->setGeometry(frame(L, headerHeight, W - L - R, H - headerHeight));

    layoutHeaderRow();

    // 4. Every column ends here.
    const qreal bottom = std::floor(H - headerHeight) - panelFloor - gap;

    // 5. Left column.
    const qreal cx = gap + 9, cw = L - 2 * gap - 18, sx = gap, sw = L - 2 * gap;
    const qreal rowH = 22, rowStep = 27;
    const qreal first = head + pad;
    // Measured from the top of a section's last row. Since rowStep - 5 equals rowH, the section
    // ends pad below that row.
    const qreal sectionTail = rowStep + pad - 5;
    std::vector<Section> leftSections;

    const qreal outTop = 0;
    {
        qreal y = outTop + first;
        for (QWidget* w : std::initializer_list<QWidget*>{outPopup, chPopup, sigPopup, levelPopup, genCheck}) {
            place(w, cx, y, cw, rowH);
            y += rowStep;
        }
    }
    // Five controls were placed above, so the last one starts four steps below the first. This
    // count has to follow the list in the loop; the Test and View sections take theirs from y
    // instead.
    const qreal outLast = outTop + first + 4 * rowStep;
    const qreal outHeight = outLast + sectionTail - outTop;
    leftSections.push_back({QRectF(sx, outTop, sw, outHeight), sectionTitle("Output")});

    const qreal testTop = outTop + outHeight + 2 * gap;
    // The rows of this section differ in height, so each step is written out as the height plus
    // its own space, for example 30 + 6 after the start button and 36 + 2 after the status label.
    qreal y = testTop + first;
    place(startButton, cx, y, cw, 30);
    y += 36;
    place(statusLabel, cx, y, cw, 36);
    y += 38;
    place(fileLabel, cx, y, cw, 12);
    y += 20;
    place(sensLabel, cx, y, cw, 13);
    y += 16;
    place(sensPopup, cx, y, cw, rowH);
    y += 28;
    place(sensInfo, cx, y, cw, sensInfoHeight);
    y += 102;
    for (QWidget* w : std::initializer_list<QWidget*>{constCheck, calButton, clearButton, reportButton}) {
        place(w, cx, y, cw, rowH);
        y += rowStep;
    }
    // The loop leaves y one step beyond the last button, so one step is taken back to get that
    // button's top.
    const qreal testLast = y - rowStep;
    const qreal testHeight = testLast + sectionTail - testTop;
    leftSections.push_back({QRectF(sx, testTop, sw, testHeight), sectionTitle("Test")});

    const qreal viewTop = testTop + testHeight + 2 * gap;
    y = viewTop + first;
    for (QWidget* w : std::initializer_list<QWidget*>{windowPopup, scalePopup, freezeButton, fpsPopup}) {
        place(w, cx, y, cw, rowH);
        y += rowStep;
    }
    const qreal viewLast = y - rowStep;
    const qreal viewHeight = viewLast + sectionTail - viewTop;
    leftSections.push_back({QRectF(sx, viewTop, sw, viewHeight), sectionTitle("View")});

    // 6. The smallest content that holds the left column.
    const qreal naturalTop = viewTop + viewHeight + 2 * gap;
    // The height of the round trip section without per-group rows. Those rows are left out of the
    // minimum and get room only when the window is taller.
    const qreal naturalTrip = RoundTripView::wantedHeight + head + 14;
    // The height adds back exactly what bottom takes off. At this size bottom - naturalTrip falls
    // on naturalTop, so the round trip section just fits under View.
    const QSize wantedMin(static_cast<int>(minimumWidth),
                          static_cast<int>(std::ceil(naturalTrip + naturalTop + headerHeight + gap + panelFloor)));
    // Qt resizes at once and a call from a resize re-enters layout: set it only when it differs.
    if (root->minimumSize() != wantedMin) {
        root->setMinimumSize(wantedMin);
        // What the window has beyond the root, such as a menu bar, has to be added to the window's
        // own minimum, or the root could be squeezed below wantedMin.
        const QSize frameExtra = win->size() - root->size();
        win->setMinimumSize(wantedMin + frameExtra);
        // A window below the minimum grows at once, and that resize laid everything out already.
        if (root->width() != static_cast<int>(W) || root->height() != static_cast<int>(H)) return;
    }

    // 7. Round trip at the foot, growing upward for per-group rows.
    const qreal tripTop = std::max(naturalTop, bottom - naturalTrip - RoundTripView::roomFor(roundTripGroups));
    // The top above stops at naturalTop, so extra group rows never push this section up into View.
    // The height keeps a floor of head + 30 when little room is left.
    const qreal tripHeight = std::max(head + 30, bottom - tripTop);
    place(roundTripView, 12, tripTop + head + 6, 204, std::max<qreal>(24, tripHeight - head - 12));
    leftSections.push_back({QRectF(sx, tripTop, sw, tripHeight), sectionTitle("Round trip")});
    // The list is moved away here, so sections have to be added before this line.
    left->setSections(std::move(leftSections));

    // 8-10. Right column.
    const qreal rcx = gap + 9, rcw = R - 2 * gap - 18, rsw = R - 2 * gap;
    // The Input rows sit at fixed offsets. The last one starts at 168 and is 38 high, so the
    // section ends pad below 206; moving or adding a row means changing this sum.
    const qreal inHeight = pad + 168 + 38;
    std::vector<Section> rightSections;
    rightSections.push_back({QRectF(gap, 0, rsw, inHeight), sectionTitle("Input")});
    place(inPopup, rcx, 30, rcw, rowH);
    place(inChPopup, rcx, 57, rcw, rowH);
    place(ratePopup, rcx, 84, rcw, rowH);
    place(bufPopup, rcx, 111, rcw, rowH);
    place(inInfo, rcx, 138, rcw, 26);
    place(measInfo, rcx, 168, rcw, 38);
    const qreal countsTop = inHeight + 2 * gap;
    place(countsView, gap, countsTop, rsw, CountsView::wantedHeight());
    const qreal logTop = countsTop + CountsView::wantedHeight() + 2 * gap;
    // The log takes all the height left under the counts, but at least head + 46.
    const qreal logHeight = std::max(head + 46, bottom - logTop);
    rightSections.push_back({QRectF(gap, logTop, rsw, logHeight), sectionTitle("Log"), logNote});
    place(logScroll, gap + 1, logTop + head + 6, rsw - 2, logHeight - head - 6 - frameInset);
    {
        // Read after logScroll is placed, because the viewport follows the scroll area's size. The
        // list is made at least as tall as the scroll area, so a short log still fills it, and
        // grows by LogList::rowH per row beyond that.
        const QSize view = logScroll->viewport()->size();
        const qreal rows = static_cast<qreal>(logList->rows().size()) * LogList::rowH;
        logList->resize(view.width(), static_cast<int>(std::max<qreal>(logScroll->height(), rows)));
    }
    right->setSections(std::move(rightSections));

    // 11-16. Centre column.
    const qreal C = centre->width() - 2 * gap;
    // Height of one meter view: 12 % of the window height between 80 and 120, so H = 760 gives 91.
    // It is used twice, for the meters and the delta meters.
    const qreal m = 0.12 * H < 80 ? 80 : std::floor(std::min(0.12 * H, 120.0));
    const bool hasSnapshot = snapshotView->snapshot().has_value();
    // With a snapshot the view gets 22 % of the height between 110 and 190; without one it shrinks
    // to little more than its head, and the waveform gains the difference.
    const qreal s = hasSnapshot ? (0.22 * H < 110 ? 110 : std::floor(std::min(0.22 * H, 190.0))) : 3 + head;
    place(header, gap, 0, C, HeaderView::wantedHeight());
    delayStripShown = analysis->latencyCheck;
    // Without the latency check the strip is hidden and counts as 0, so the Levels section closes
    // up around the meters.
    const qreal d = delayStripShown ? DelayStripView::wantedHeight : 0;
    const qreal levelsTop = HeaderView::wantedHeight() + 2 * gap;
    // This sum mirrors the three placements below: the head plus 2, two meter heights, the strip,
    // then the inset. A change to one of them belongs here too.
    const qreal levelsHeight = 2 + head + 2 * m + d + frameInset;
    place(meters, gap + frameInset, levelsTop + head + 2, C - 2 * frameInset, m);
    place(deltaMeters, gap + frameInset, levelsTop + head + 2 + m, C - 2 * frameInset, m);
    place(delayStrip, gap + frameInset, levelsTop + head + 2 + 2 * m, C - 2 * frameInset, d);
    delayStrip->setVisible(delayStripShown);
    // From here the column is built upward from the bottom, snapshot first and the timeline above
    // it. The waveform then takes what lies between Levels and the timeline, with a floor of 40 +
    // head.
    place(snapshotView, gap, bottom - s, C, s);
    const qreal timelineTop = bottom - s - 2 * gap - 74;
    place(timeline, gap, timelineTop, C, 74);
    const qreal waveTop = levelsTop + levelsHeight + 2 * gap;
    const qreal waveHeight = std::max(40 + head, timelineTop - 2 * gap - waveTop);
    place(lanes, gap + frameInset, waveTop + head + 4, C - 2 * frameInset,
          std::max<qreal>(30, waveHeight - head - 4 - frameInset));
    centre->setSections({{QRectF(gap, levelsTop, C, levelsHeight), sectionTitle("Levels")},
                         {QRectF(gap, waveTop, C, waveHeight), sectionTitle("Waveform")}});
    root->update();
}

// Depends on the labels' current text widths, so it has to run after a text change as well as
// after a resize. The info label is fitted first at the right, the title next, and the status gets
// what is left between L and the title.
void Controller::layoutHeaderRow() {
    const qreal W = root->width();
    const qreal y = 6;
    // The window manager draws its own title bar: no zoom button in our content.
    const qreal L = 80;
    // At least 120 wide, but the 40 % cap wins in a narrow window: W = 250 gives 100.
    const qreal infoW = std::min(0.4 * W, std::max(std::ceil(rowInfo->textWidth()) + 6, 120.0));
    const qreal infoX = W - 8 - infoW;
    rowInfo->setGeometry(frame(infoX, y, infoW, headerRow));
    const qreal titleW = std::max(40.0, std::min(std::ceil(rowTitle->textWidth()) + 8, infoX - 12 - L));
    // Centred in the window unless that would run into the info label, then moved left, but not
    // beyond L. With W = 1000, an info width of 400 and a title width of 200, the centre would put
    // it at 400, the limit is 592 - 12 - 200, and it lands at 380.
    const qreal titleX = std::max(L, std::min((W - titleW) / 2, infoX - 12 - titleW));
    rowTitle->setGeometry(frame(titleX, y, titleW, headerRow));
    rowStatus->setGeometry(frame(L, y, std::max(20.0, titleX - 10 - L), headerRow));
    // Below 60 of free width the status is hidden; the floor of 20 above only keeps its geometry
    // valid.
    rowStatus->setVisible(titleX - 10 - L >= 60);
}

// Builds all three texts first and compares them with the labels, so a call that changes nothing
// costs no new layout.
void Controller::updateHeaderRow() {
    QString title;
    if (demoRunning()) {
        title = QString::fromStdString(demoName) + QStringLiteral(" \u00b7 demo");
    } else {
        const auto out = selectedOutput();
        const auto in = selectedInput();
        const QString inName = in ? QString::fromStdString(in->name) : QStringLiteral("no input");
        if (genCheck->isChecked())
            title = (out ? QString::fromStdString(out->name) : QStringLiteral("no output")) + QStringLiteral(" \u2192 ") +
                    inName;
        else
            title = inName + QStringLiteral(" \u00b7 listening");
    }
    QString info;
    if (demoRunning() || selectedInput()) {
        QStringList parts;
        // A menu with no selection, an empty text or a lone dash adds nothing, so the separators
        // never surround a blank.
        for (ThemedPopUp* p : {ratePopup, bufPopup, inChPopup}) {
            const QString t = p->currentText();
            if (p->currentIndex() >= 0 && !t.isEmpty() && t != QStringLiteral("\u2014")) parts << t;
        }
        info = parts.join(QStringLiteral(" \u00b7 "));
    }
    QString status;
    const double e = elapsed();
    if (running) {
        // Fractions are cut off and a negative time counts as 0. For e = 3725.9 the parts are 3725
        // / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown as 01:02:05.
        const std::int64_t whole = e > 0 ? static_cast<std::int64_t>(e) : 0;
        status = QString::asprintf("testing %02lld:%02lld:%02lld \u00b7 ", static_cast<long long>(whole / 3600),
                                   static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
        const std::int64_t total = log.total();
        status += total == 0 ? QStringLiteral("clean")
                             : QString::number(total) + QStringLiteral(" entr") +
                                   (total == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
    } else if (e > 0) {
        status = QStringLiteral("stopped");
    } else {
        // With no time elapsed, rows in the log still make the state "stopped"; "ready" needs both
        // to be empty.
        status = log.entries().empty() ? QStringLiteral("ready") : QStringLiteral("stopped");
    }
    if (title == rowTitle->text() && info == rowInfo->text() && status == rowStatus->text()) return;
    rowTitle->setText(title);
    rowInfo->setText(info);
    rowStatus->setText(status);
    layoutHeaderRow();
}

// Asks only while a real test runs; a demo or an idle window ends without a question.
bool Controller::mayEnd() {
    if (!running || demo) return true;
    // One question per quit, whichever way the quit began.
    if (quitConfirmed_) return true;
    QuorvadelAlert alert;
    alert.alertStyle = QuorvadelAlert::Style::informational;
    alert.messageText = QStringLiteral("A test is running");
    alert.informativeText = QStringLiteral("Stop the test and quit? The log so far is in ") +
                            QString::fromStdString(logFile.folderName()) +
                            QStringLiteral(", and the report is written when it stops.");
    alert.addButton(QStringLiteral("Stop and Quit"));
    alert.addButton(QStringLiteral("Keep Testing"));
    // The answer is kept, so after a yes the next call returns at once, while a refusal leaves the
    // flag false and the question comes again.
    quitConfirmed_ = alert.runModal() == 1000;
    return quitConfirmed_;
}

bool Controller::windowShouldClose() { return mayEnd(); }

}  // namespace qv
