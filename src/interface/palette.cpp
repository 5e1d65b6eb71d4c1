/*
 * Changes the case of captions and button titles, finding a title's first grapheme so that a
 * letter with combining marks is upper-cased whole.
 */
#include "interface/palette.h"

#include <QTextBoundaryFinder>

namespace qv {

QString Palette::caption(const QString& text) {
    return text.toUpper();
}

QString Palette::buttonLabel(const QString& title) {
    if (title.isEmpty()) return title;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    qsizetype end = finder.toNextBoundary();
    if (end <= 0) end = title.size();
    return title.left(end).toUpper() + title.mid(end);
}

}  // namespace qv
