// A non-editable label with a line limit: words wrap over at most `maxLines`
// lines (the last one cut at its tail), or one line is cut at its tail or in
// its middle. It can also show styled runs (a font and colour per run) with a
// fixed line height, one tab stop and extra space after the first line.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QPainter;

namespace qv {

class LineLabel final : public QWidget {
    Q_OBJECT
public:
    enum class Break { wrap, tail, middle };
    struct Run {
        QString text;
        std::optional<QFont> font;  // none: the run is not drawn
        QColor colour;
    };
    struct RunStyle {
        qreal lineHeight = 13;
        qreal tabStop = 46;
        qreal firstSpacing = 0;  // after the first line
    };

    explicit LineLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // Fonts from the kit may be absent (no GUI yet): then nothing is drawn.
    void setLabelFont(const QFont* font);
    std::optional<QFont> labelFont() const { return font_; }
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    void setKern(qreal kern);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return align_; }
    void setBreak(Break mode, int maxLines = 1);
    Break breakMode() const { return break_; }
    int maxLines() const { return maxLines_; }
    // Styled runs replace the plain text until setText is called again.
    void setRuns(std::vector<Run> runs, RunStyle style);
    const std::vector<Run>& runs() const { return runs_; }

    // The lines as drawn at the present width (plain text only).
    QStringList shownLines() const;
    // Width of the whole text on one line.
    qreal textWidth() const;

    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QFont> drawFont() const;
    QString text_;
    std::optional<QFont> font_;
    QColor colour_;
    qreal kern_ = 0;
    Qt::Alignment align_ = Qt::AlignLeft;
    Break break_ = Break::tail;
    int maxLines_ = 1;
    std::vector<Run> runs_;
    RunStyle style_;
};

}  // namespace qv
