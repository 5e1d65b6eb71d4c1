/*
 * Draws a label either as plain text in one font and colour or as a sequence of styled runs. Runs
 * win whenever there are any, and setText() drops them. Plain text is broken and cut by
 * shownLines() afresh at each paint, from the present width, so a resize needs no stored layout to
 * be updated. The setters store their value and ask for a repaint; without a font the plain text
 * has no lines and no width.
 */
#include "interface/line_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "interface/painting.h"

namespace qv {

LineLabel::LineLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void LineLabel::setText(const QString& text) {
    // The same text still has work to do while runs are showing: they have to go before the plain
    // text can appear again.
    if (text == text_ && runs_.empty()) return;
    text_ = text;
    runs_.clear();
    update();
}

void LineLabel::setLabelFont(const QFont* font) {
    font_ = font ? std::optional<QFont>(*font) : std::nullopt;
    update();
}

void LineLabel::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void LineLabel::setKern(qreal kern) {
    kern_ = kern;
    update();
}

void LineLabel::setAlignment(Qt::Alignment alignment) {
    align_ = alignment;
    update();
}

void LineLabel::setBreak(Break mode, int maxLines) {
    break_ = mode;
    // At least one line, so that the test against maxLines_ - 1 in shownLines() can be met, even
    // by the first line.
    maxLines_ = std::max(1, maxLines);
    update();
}

void LineLabel::setRuns(std::vector<Run> runs, RunStyle style) {
    runs_ = std::move(runs);
    style_ = style;
    update();
}

std::optional<QFont> LineLabel::drawFont() const {
    if (!font_) return std::nullopt;
    return kern_ != 0 ? kerned(*font_, kern_) : *font_;
}

qreal LineLabel::textWidth() const {
    const auto f = drawFont();
    if (!f) return 0;
    return QFontMetricsF(*f).horizontalAdvance(text_);
}

QStringList LineLabel::shownLines() const {
    const auto f = drawFont();
    if (!f || text_.isEmpty()) return {};
    const QFontMetricsF m(*f);
    const qreal w = std::max<qreal>(0, width());
    if (break_ != Break::wrap) {
        // Newlines become spaces, so that text of several paragraphs stays on one line and is cut
        // as a whole.
        const QString one = QString(text_).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {m.elidedText(one, break_ == Break::middle ? Qt::ElideMiddle : Qt::ElideRight, w)};
    }
    // Greedy word wrap over at most maxLines lines; the last keeps the rest, cut at its tail.
    QStringList out;
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    for (int pi = 0; pi < paragraphs.size(); ++pi) {
        QString rest = paragraphs[pi];
        while (true) {
            // The last permitted line takes everything left, later paragraphs included. With two
            // lines, "a", "b" and "c" on separate lines become "a" and "b c", the latter cut at
            // its tail if too wide.
            if (static_cast<int>(out.size()) == maxLines_ - 1) {
                QString tail = rest;
                for (int pj = pi + 1; pj < paragraphs.size(); ++pj) tail += QLatin1Char(' ') + paragraphs[pj];
                out << m.elidedText(tail, Qt::ElideRight, w);
                return out;
            }
            // An empty paragraph fits as well and so keeps its blank line.
            if (m.horizontalAdvance(rest) <= w) {
                out << rest;
                break;
            }
            // The longest run of whole words that fits; a single long word is cut.
            int cut = -1;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, rest);
            // The finder returns -1 past the last boundary, which ends the loop. Each candidate is
            // measured without its outer spaces, so a space at the break can't push a fitting word
            // to the next line.
            for (int pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
                if (m.horizontalAdvance(rest.left(pos).trimmed()) > w) break;
                cut = pos;
            }
            // Not even the first piece fits. The remainder of this paragraph is cut into one line
            // and the next paragraph starts afresh; leaving cut at -1 and going on would make no
            // progress.
            if (cut <= 0) {
                out << m.elidedText(rest, Qt::ElideRight, w);
                rest = QString();
                break;
            }
            out << rest.left(cut).trimmed();
            rest = rest.mid(cut);
            // Trailing spaces alone must not produce another line.
            if (rest.trimmed().isEmpty()) break;
        }
    }
    return out;
}

void LineLabel::paint(QPainter& p) {
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!runs_.empty()) {
        qreal x = 0;
        qreal y = 0;
        int line = 0;
        const auto newLine = [&] {
            y += style_.lineHeight + (line == 0 ? style_.firstSpacing : 0);
            x = 0;
            ++line;
        };
        p.save();
        p.setClipRect(rect());
        for (const Run& r : runs_) {
            // A run without a font is skipped whole: its tabs and newlines don't move the position
            // either.
            if (!r.font) continue;
            const QFontMetricsF m(*r.font);
            const qreal base = y + (style_.lineHeight + m.ascent() - m.descent()) / 2;
            const QStringList parts = r.text.split(QLatin1Char('\n'));
            for (int i = 0; i < parts.size(); ++i) {
                if (i > 0) newLine();
                const QStringList tabbed = parts[i].split(QLatin1Char('\t'));
                for (int t = 0; t < tabbed.size(); ++t) {
                    // Left of the tab stop a tab jumps to it; at or beyond it, a tab moves on by
                    // one space. With the stop at 46, x = 30 goes to 46, while x = 50 goes to 50
                    // plus a space's width.
                    if (t > 0) x = x < style_.tabStop ? style_.tabStop : x + m.horizontalAdvance(QLatin1Char(' '));
                    // Cut to the room left from x to the right edge, so a long piece ends in an
                    // ellipsis instead of being clipped in mid-letter.
                    const QString piece = m.elidedText(tabbed[t], Qt::ElideRight, std::max<qreal>(0, width() - x));
                    p.setFont(*r.font);
                    p.setPen(r.colour);
                    p.drawText(QPointF(x, base), piece);
                    x += m.horizontalAdvance(piece);
                }
            }
        }
        p.restore();
        return;
    }
    const auto f = drawFont();
    if (!f) return;
    const QFontMetricsF m(*f);
    const qreal lh = lineHeight(&*f);
    p.save();
    p.setFont(*f);
    p.setPen(colour_);
    qreal y = 0;
    for (const QString& line : shownLines()) {
        const qreal w = m.horizontalAdvance(line);
        qreal x = 0;
        if (align_ & Qt::AlignRight) x = width() - w;
        else if (align_ & Qt::AlignHCenter) x = (width() - w) / 2;
        // drawText() takes the baseline, so the ascent is added to the line's top.
        p.drawText(QPointF(x, y + m.ascent()), line);
        y += lh;
    }
    p.restore();
}

void LineLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

}  // namespace qv
