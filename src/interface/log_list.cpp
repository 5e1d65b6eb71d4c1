/*
 * Shows log entries as rows of equal height, so a position becomes a row by one division and no
 * per-row geometry is kept. setRows() takes the shared list and makes the widget tall enough for
 * it; paint() then draws just the rows that touch the dirty area. Clicks and tooltips both find
 * their entry through rowAt(), where -1 means no row. A row number is an index into the current
 * list.
 */
#include "interface/log_list.h"

#include "interface/fault_colour.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "findings/fault.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"
#include "saturate.h"

namespace qv {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

LogList::LogList(QWidget* parent) : QWidget(parent) {}

// The static empty list lets callers hold a reference even when no list has been set.
const std::vector<Entry>& LogList::rows() const {
    static const std::vector<Entry> none;
    return rows_ ? *rows_ : none;
}

void LogList::setRows(EntryRows list) {
    rows_ = std::move(list);
    const qreal wanted = qreal(rows().size()) * rowH;
    // The height grows to fit the rows but is not reduced here for a shorter list. The product is
    // rounded up and saturated, so a very long list can't overflow the int.
    resize(width(), std::max(height(), saturateInt(std::ceil(wanted))));
    update();
}

// Painting and the tooltip both get their time from here, so they agree on it.
QString LogList::timecodeText(const Entry& e) const {
    if (timecodeFor) return timecodeFor(e);
    return QString::fromStdString(timecodeDate(e.wallClock, 25));
}

std::int64_t LogList::rowAt(qreal y) const {
    const double row = std::floor(y / rowH);
    // Tested as a double, before the conversion, so that huge values stay out of the integer. The
    // negated form rejects NaN too, and a y just above the top floors to -1 and is refused.
    if (!(row >= 0 && row < double(rows().size()))) return -1;
    return std::int64_t(row);
}

void LogList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(event->rect()));
}

void LogList::paint(QPainter& p, const QRectF& dirty) {
    const Palette pal = Theme::current();
    const qreal W = width();
    p.fillRect(dirty, pal.ground);

    const std::vector<Entry>& list = rows();
    const auto n = std::int64_t(list.size());
    const std::int64_t first = std::max<std::int64_t>(saturateInt64(std::floor(dirty.top() / rowH)), 0);
    // One past the last row to draw. A dirty area from 2.5 to 4.2 row heights gives first 2 and
    // last 5, so rows 2, 3 and 4 are drawn.
    const std::int64_t last = std::min<std::int64_t>(saturateInt64(std::floor(dirty.bottom() / rowH)) + 1, n);
    // Also true when the dirty area lies wholly below the last row; the notice is for an empty
    // list alone.
    if (first >= last) {
        if (list.empty()) drawText(p, QStringLiteral("no entries"), QPointF(10, 8), Fonts::ui(11), pal.faint);
        return;
    }

    const QFont* mono = Fonts::mono(10);
    const QFont* ui = Fonts::ui(10.5);
    for (std::int64_t i = first; i < last; ++i) {
        const Entry& e = list[std::size_t(i)];
        const qreal y = rowH * qreal(i);
        if (i == selected) p.fillRect(QRectF(0, y, W, rowH), pal.selFill);
        p.fillRect(QRectF(0, std::floor(y + 16), W, 1), pal.lineSoft);
        // A cleared entry takes the ok colour for its edge bar and code, whatever its kind.
        const QColor mark = e.cleared ? pal.ok : faultColour(pal, e.kind);
        p.fillRect(QRectF(0, y, 3, rowH), mark);

        const qreal ty = y + 2;
        drawText(p, timecodeText(e), QPointF(8, ty), mono, e.cleared ? pal.dim : pal.text);
        drawText(p, e.cleared ? QStringLiteral("ok") : qstr(shortCode(e.kind)), QPointF(92, ty), mono, mark);
        QString channel;
        // Channels count from 0 but are shown from 1, so channel 3 reads "4". Without a channel,
        // an asterisk stands for an entry with members and a dash for one without.
        if (e.channel >= 0)
            channel = QString::fromStdString(decimalPlusOne(e.channel));
        else
            channel = e.members ? QStringLiteral("\u2217") : QStringLiteral("\u2013");
        drawRight(p, channel, 142, ty, mono, pal.dim);
        if (e.cleared)
            drawText(p, qstr(name(e.kind)) + QStringLiteral(": ") + QString::fromStdString(e.text), QPointF(152, ty), ui,
                     pal.faint);
        else
            drawText(p, QString::fromStdString(e.text), QPointF(152, ty), ui, pal.dim);
    }
}

QString LogList::stringForToolTip(QPointF point) const {
    const std::int64_t row = rowAt(point.y());
    if (row < 0) return QString();
    const Entry& e = rows()[std::size_t(row)];
    QString place;
    // Follows the same cases as the channel column, but spells out the members where the column
    // has just an asterisk.
    if (e.channel >= 0)
        place = QStringLiteral("ch ") + QString::fromStdString(decimalPlusOne(e.channel));
    else if (!e.members)
        place = QStringLiteral("device");
    else if (*e.members == "all")
        place = QStringLiteral("all channels");
    else
        place = QStringLiteral("ch ") + QString::fromStdString(*e.members);
    const QString dot = QStringLiteral(" \u00b7 ");
    return timecodeText(e) + dot + qstr(name(e.kind)) + dot + place +
           (e.cleared ? QStringLiteral(" \u00b7 cleared: ") : dot) + QString::fromStdString(e.text);
}

bool LogList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = stringForToolTip(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            // Shows no tooltip off the rows and hides one still open from a row.
            event->ignore();
        } else {
            const std::int64_t row = rowAt(help->pos().y());
            // Qt hides the tooltip once the mouse leaves this rectangle, so moving to another row
            // can't leave the old entry's text standing.
            const QRect rect(0, saturateInt(rowH * qreal(row)), width(), int(rowH));
            QToolTip::showText(help->globalPos(), text, this, rect);
        }
        return true;
    }
    return QWidget::event(event);
}

void LogList::mousePressEvent(QMouseEvent* event) {
    // Accepted before the tests, so presses with other buttons or below the rows don't pass on to
    // the parent.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const std::int64_t row = rowAt(event->position().y());
    if (row < 0) return;
    // Set before the callback, which therefore already sees the new selection.
    selected = row;
    if (onSelect) onSelect(row);
    update();
}

// The second press of a double click comes as its own event; it selects like any other click.
void LogList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace qv
