// Each control drawn into an image of fixed size, checked for what a user would see.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>

#include "interface/chrome.h"
#include "interface/chrome_button.h"
#include "interface/controls.h"
#include "interface/flipped_view.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/quorvadel_alert.h"
#include "interface/segmented_pop_up.h"
#include "interface/theme.h"
#include "interface/themed_pop_up.h"

namespace qv {
namespace {

// Paints panels, buttons, pop-ups and alerts off screen and judges the pixels that come back.
// canvas makes a filled image, drawn or rendered paints on it, and the tests then compare single
// pixels through at and distance or look for text with inkIn. Expected colours come from the
// current palette and text positions from the fonts in use, so the bounds follow the platform's
// glyphs. This backdrop is far from the palette's greys, which makes unpainted pixels easy to
// tell. The widgets need a running QApplication.
const QColor kBackdrop(200, 30, 160);

// A new QImage holds uninitialised pixels, so the fill is what makes results repeatable. An opaque
// fill also keeps the colours read back free of transparency.
QImage canvas(int w, int h, QColor fill = kBackdrop) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// The callback draws in image pixels and may capture by reference, which is how the section tests
// get the returned content rectangle out.
QImage drawn(int w, int h, const std::function<void(QPainter&)>& draw, QColor fill = kBackdrop) {
    QImage img = canvas(w, h, fill);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return img;
}

QImage rendered(QWidget& w, QColor fill = kBackdrop) {
    QImage img = canvas(w.width(), w.height(), fill);
    // DrawChildren without DrawWindowBackground keeps Qt from filling in the widget's background,
    // so the fill stays visible wherever the widget itself paints nothing. The widget need not be
    // shown first.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The largest difference in any one channel, ignoring alpha: (10, 20, 30) and (12, 15, 30) are 5
// apart. A limit of 0 therefore asks for identical RGB.
int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// The lit face's gradient halfway down.
QColor capMiddle(QColor c) {
    // The face runs from 14 % lighter at the top to 6 % darker at the bottom, so a channel of 0.5
    // goes from 0.57 to 0.47 and is 0.52 in the middle. These factors must match what the cap is
    // painted with.
    QColor a = lighter(c, 0.14), b = darker(c, 0.06);
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2);
}

// Weighted brightness from 0 to 255 in integer arithmetic. The palette's text comes to 234, dim to
// 163 and faint to 113; the brightness limits in the tests below sit between such values.
int luminance(QColor c) { return (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000; }

// Pixels of the box that stand out from the colour of their row at column refX.
struct Ink {
    int count = 0;
    // The extremes start inverted, so with no ink found minX is above maxX. Callers assert on
    // count before they trust the bounds.
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    int brightest = 0;
};

// The box is clipped to the image but refX is not, so refX must lie inside the image, in a column
// free of text.
Ink inkIn(const QImage& img, QRect box, int refX, int threshold = 40) {
    Ink ink;
    box = box.intersected(img.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        // The reference is taken afresh in each row because the faces and heads are vertical
        // gradients; a single reference colour would count the gradient itself as ink.
        QColor ref = at(img, refX, y);
        for (int x = box.left(); x <= box.right(); ++x) {
            QColor c = at(img, x, y);
            if (distance(c, ref) <= threshold) continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
            ink.brightest = std::max(ink.brightest, luminance(c));
        }
    }
    return ink;
}

// Ordinary source-over blending onto an opaque bottom: black at alpha 0.65 over a red of 200
// leaves 70.
QColor over(QColor top, QColor bottom) {
    qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

TEST(ChromeRenderTest, PanelClosedAndOpen) {
    const Palette& pal = Theme::current();
    const QRectF r(10, 10, 180, 60);
    // The panel covers x 10 to 189 and y 10 to 69, so row 70 is the first one outside it. That row
    // carries the line under the panel, and row 71 must be untouched backdrop.
    QImage closed = drawn(200, 100, [&](QPainter& p) { Chrome::panel(p, r); });
    EXPECT_LE(distance(at(closed, 100, 40), pal.ground), 1);
    EXPECT_LE(distance(at(closed, 100, 70), over(pal.edgeLo, kBackdrop)), 2);  // the line under
    EXPECT_LE(distance(at(closed, 100, 71), kBackdrop), 0);
    EXPECT_GT(luminance(at(closed, 10, 40)), luminance(pal.ground));  // the outline
    EXPECT_GT(luminance(at(closed, 100, 69)), luminance(pal.ground));  // the outline's bottom edge

    // An open panel drops its bottom edge and the line under it but keeps both side edges, checked
    // at x 10 and 189.
    QImage open = drawn(200, 100, [&](QPainter& p) { Chrome::panel(p, r, true); });
    EXPECT_LE(distance(at(open, 100, 40), pal.ground), 1);
    EXPECT_LE(distance(at(open, 100, 69), pal.ground), 1);  // no bottom edge
    EXPECT_LE(distance(at(open, 100, 70), kBackdrop), 0);   // no line under
    EXPECT_GT(luminance(at(open, 10, 40)), luminance(pal.ground));
    EXPECT_GT(luminance(at(open, 189, 40)), luminance(pal.ground));
}

TEST(ChromeRenderTest, SectionTitleSitsInItsHead) {
    const Palette& pal = Theme::current();
    const QRectF r(0, 0, 300, 120);
    QRectF content;
    QImage img = drawn(300, 120, [&](QPainter& p) { content = Chrome::section(p, r, QStringLiteral("meters")); });
    // The head takes 22 of the 120 points, which leaves 98 for the content.
    EXPECT_EQ(content, QRectF(0, 22, 300, 98));
    // The box starts inside the outline, and column 3 lies left of the title, so it gives the bare
    // head colour for each row.
    Ink head = inkIn(img, QRect(4, 1, 290, 20), 3);
    ASSERT_GT(head.count, 20);
    EXPECT_GE(head.minX, 10);
    EXPECT_GE(head.minY, 1);
    EXPECT_LE(head.maxY, 20);
    QFont f = kerned(*Fonts::caption(10), Palette::titleKern);
    // The title starts at x 10 and is measured with the same caption font and kerning it is drawn
    // with; the extra pixel allows for antialiasing.
    EXPECT_LE(head.maxX, 10 + std::ceil(textWidth(QStringLiteral("METERS"), f)) + 1);
    // The limit lies between dim (163) and text (234), so a title drawn in the dim colour would
    // fail.
    EXPECT_GT(head.brightest, 170);  // drawn in the text colour
    // The high threshold lets the faint outline pass and catches bright text that has spilled
    // below the head.
    EXPECT_EQ(inkIn(img, QRect(2, 23, 296, 95), 150).count, 0);
    // The head's gradient.
    QColor headMid = at(img, 5, 11);
    // The two ends of the gradient differ by at most 9 per channel, so any shade between them is
    // within 10 of both.
    EXPECT_LE(distance(headMid, pal.headTop), 10);
    EXPECT_LE(distance(headMid, pal.headBottom), 10);
    EXPECT_LE(distance(at(img, 150, 60), pal.ground), 1);
}

TEST(ChromeRenderTest, SectionWithoutTitleOrHeight) {
    const Palette& pal = Theme::current();
    QRectF content;
    QImage img = drawn(200, 80, [&](QPainter& p) { content = Chrome::section(p, QRectF(0, 0, 200, 80), std::nullopt, {}, "note"); });
    // Without a title there is no head: the content is the whole rectangle, and the note is not
    // drawn either.
    EXPECT_EQ(content, QRectF(0, 0, 200, 80));
    EXPECT_LE(distance(at(img, 100, 11), pal.ground), 1);
    EXPECT_EQ(inkIn(img, QRect(2, 2, 196, 76), 100).count, 0);

    drawn(200, 80, [&](QPainter& p) { content = Chrome::section(p, QRectF(0, 0, 200, 10), QStringLiteral("low")); });
    // A section lower than its head still puts the content below the head, with the height held at
    // 0 where 10 - 22 would give -12.
    EXPECT_EQ(content.top(), 22);
    EXPECT_EQ(content.height(), 0);
}

TEST(ChromeRenderTest, LongNoteIsCutAndRightAligned) {
    const QString longNote = QStringLiteral("48000 Hz · 256 frames · 2 in · 2 out · a rather long remark that cannot fit");
    QImage img = drawn(240, 40, [&](QPainter& p) { Chrome::section(p, QRectF(0, 0, 240, 40), QStringLiteral("in"), {}, longNote); });
    QFont f = kerned(*Fonts::caption(10), Palette::titleKern);
    const int titleEnd = 10 + int(std::ceil(textWidth(QStringLiteral("IN"), f)));
    // The box begins just past the title and ends at x 238, leaving out the outline in the last
    // column.
    Ink note = inkIn(img, QRect(titleEnd + 2, 1, 240 - titleEnd - 3, 20), 3, 30);
    ASSERT_GT(note.count, 20);
    // The cut note keeps 14 points clear of the title; the one pixel less allows for antialiasing.
    EXPECT_GE(note.minX, titleEnd + 14 - 1);
    EXPECT_LE(note.maxX, 240 - 10);
    // The cut text ends near the right padding of 10, with up to 8 pixels allowed for where its
    // last glyph stops.
    EXPECT_GE(note.maxX, 240 - 10 - 8);  // right-aligned

    // A note with 20 points or less to stand in is left out.
    const QString title = QStringLiteral("a title that fills the head");
    const int end = 10 + int(std::ceil(textWidth(Palette::caption(title), f)));
    // After the title come a gap of 14 and a right padding of 10, which leaves the note about 18
    // points, just under the limit of 20.
    const int w = end + 14 + 10 + 18;
    QImage tight = drawn(w, 40, [&](QPainter& p) { Chrome::section(p, QRectF(0, 0, w, 40), title, {}, QStringLiteral("note")); });
    EXPECT_EQ(inkIn(tight, QRect(end + 2, 1, w - end - 3, 20), 3, 30).count, 0);
}

TEST(ChromeRenderTest, FlippedViewPaintsFloorAndSections) {
    const Palette& pal = Theme::current();
    FlippedView view;
    view.resize(240, 100);
    // The second section has a title but its head is turned off, so neither the head nor that
    // title may appear.
    view.setSections({Section{QRectF(10, 10, 100, 80), "levels"}, Section{QRectF(120, 10, 100, 80), "hidden", "", &Palette::dim, false}});
    QImage img = rendered(view);
    EXPECT_LE(distance(at(img, 5, 5), pal.floor), 1);
    EXPECT_LE(distance(at(img, 230, 50), pal.floor), 1);
    EXPECT_LE(distance(at(img, 60, 60), pal.ground), 1);
    // Row 21 is halfway down the head, which starts at y 10, and x 12 is left of the title. The
    // tolerance covers the whole gradient.
    EXPECT_LE(distance(at(img, 12, 21), pal.headBottom), 12);
    EXPECT_GT(inkIn(img, QRect(14, 12, 90, 18), 12).count, 10);
    EXPECT_LE(distance(at(img, 170, 21), pal.ground), 1);  // no head
    EXPECT_EQ(inkIn(img, QRect(124, 12, 90, 18), 170).count, 0);
}

// The panels are painted once and kept: a change of sections, of size or of
// pixel ratio must never show the old picture.
TEST(ChromeRenderTest, FlippedViewRepaintsWhatChanged) {
    const Palette& pal = Theme::current();
    FlippedView view;
    view.resize(240, 100);
    view.setSections({Section{QRectF(10, 10, 100, 80), "levels"}});
    // This first rendering fills the kept picture; without it the later steps could not show a
    // stale one.
    QImage first = rendered(view);
    EXPECT_LE(distance(at(first, 160, 60), pal.floor), 1);
    view.setSections({Section{QRectF(130, 10, 100, 80), "levels"}});
    QImage moved = rendered(view);
    // The two sample points swap roles: x 160 was floor and is now inside the panel, while x 60 is
    // floor again.
    EXPECT_LE(distance(at(moved, 160, 60), pal.ground), 1);
    EXPECT_LE(distance(at(moved, 60, 60), pal.floor), 1);
    view.resize(400, 100);
    QImage wider = rendered(view);
    EXPECT_EQ(wider.width(), 400);
    // x 350 lies beyond the former width of 240, so a picture kept at the old size would leave it
    // unpainted.
    EXPECT_LE(distance(at(wider, 350, 60), pal.floor), 1);
    // Drawn at twice the pixels, the frame edge lies at twice the position.
    QImage twice(800, 200, QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2 the 800 by 200 pixels stand for the view's 400 by 100 points.
    twice.setDevicePixelRatio(2);
    twice.fill(Qt::black);
    view.render(&twice);
    // Panel point (160, 60) is pixel (320, 120). Painted without the ratio, the panel would cover
    // pixels 130 to 229 and this one would show floor.
    EXPECT_LE(distance(twice.pixelColor(2 * 160, 2 * 60), pal.ground), 1);
    EXPECT_LE(distance(twice.pixelColor(2 * 60, 2 * 60), pal.floor), 1);
}

TEST(ChromeRenderTest, CapAndRaisedFaces) {
    const Palette& pal = Theme::current();
    const QRectF face(20, 20, 80, 24);
    QImage lit = drawn(120, 64, [&](QPainter& p) { Chrome::cap(p, face, pal.accent); }, pal.floor);
    // Row 32 is the middle of a face that spans y 20 to 43, which is where capMiddle applies.
    EXPECT_LE(distance(at(lit, 60, 32), capMiddle(pal.accent)), 4);
    // Three pixels left of the face, the floor must have taken on some of the accent's red.
    EXPECT_GT(at(lit, 17, 32).red(), pal.floor.red() + 10);  // the glow outside the face
    QImage raised = drawn(120, 64, [&](QPainter& p) { Chrome::raised(p, face); }, pal.floor);
    // The raised face's gradient spans 12 per channel, so its middle lies within 12 of either end.
    EXPECT_LE(distance(at(raised, 60, 32), pal.faceTop), 12);
    EXPECT_LE(distance(at(raised, 60, 32), pal.faceBottom), 12);
    // A raised face has no glow, so the same spot must be exactly the floor colour.
    EXPECT_LE(distance(at(raised, 17, 32), pal.floor), 0);
}

TEST(ChromeButtonTest, LitAndUnlitFace) {
    const Palette& pal = Theme::current();
    ChromeButton b(QStringLiteral("Start"));
    b.setFaceGeometry(QRect(0, 0, 120, 30));
    // The widget is larger than its face by the margin on each side, which gives the glow and the
    // line under the face room to be painted. Callers place the face and the button works out its
    // own size.
    EXPECT_EQ(b.size(), QSize(120 + 2 * ChromeButton::faceMargin, 30 + 2 * ChromeButton::faceMargin));
    EXPECT_EQ(b.faceGeometry(), QRect(0, 0, 120, 30));
    EXPECT_FALSE(b.hasChromeFace());

    b.chromeFace(pal.accent);
    // Setting the same colour again must leave the button lit; the call sets a state and does not
    // toggle it.
    b.chromeFace(pal.accent);
    EXPECT_TRUE(b.hasChromeFace());
    EXPECT_EQ(b.litColour(), pal.accent);
    EXPECT_EQ(b.glowOpacity(), pal.glowAlpha);
    EXPECT_EQ(b.shownTitleColour(), pal.onMarker());
    const int m = ChromeButton::faceMargin;
    QImage lit = rendered(b, pal.floor);
    // All positions are offset by the margin, because the image covers the whole widget. This
    // point is halfway down the face and left of the title, so it shows the bare gradient.
    EXPECT_LE(distance(at(lit, m + 8, m + 15), capMiddle(pal.accent)), 4);
    EXPECT_GT(at(lit, m - 2, m + 15).red(), pal.floor.red() + 10);  // glow
    Ink title = inkIn(lit, QRect(m + 10, m + 2, 100, 26), m + 8);
    EXPECT_GT(title.count, 10);
    EXPECT_GT(title.brightest, 230);

    // Called without a colour, chromeFace goes back to the unlit look: no lit colour, no glow and
    // the title in the normal text colour.
    b.chromeFace();
    EXPECT_EQ(b.litColour(), std::nullopt);
    EXPECT_EQ(b.glowOpacity(), 0);
    EXPECT_EQ(b.shownTitleColour(), pal.text);
    QImage unlit = rendered(b, pal.floor);
    EXPECT_LE(distance(at(unlit, m + 8, m + 15), pal.faceTop), 12);
    EXPECT_LE(distance(at(unlit, m - 2, m + 15), pal.floor), 0);
    // The face is 30 high, so row m + 30 is the first one below it.
    EXPECT_LE(distance(at(unlit, m + 60, m + 30), over(pal.edgeLo, pal.floor)), 2);  // the line under the face
}

TEST(ControlsTest, FactoriesUseTheKitFontsAndColours) {
    const Palette& pal = Theme::current();
    // The factory gives the label no parent, so the caller has to own it. Left to their defaults,
    // size and colour are 11 and dim.
    std::unique_ptr<QLabel> label(Controls::label(QStringLiteral("Output")));
    EXPECT_EQ(label->font(), *Fonts::ui(11));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), K::dim());
    std::unique_ptr<QLabel> big(Controls::label(QStringLiteral("x"), 13, pal.badUi));
    EXPECT_EQ(big->font(), *Fonts::ui(13));
    EXPECT_EQ(big->palette().color(QPalette::WindowText), pal.badUi);
    std::unique_ptr<QLabel> value(Controls::value(QStringLiteral("0.00")));
    EXPECT_EQ(value->font(), *Fonts::mono(11));
    EXPECT_EQ(value->palette().color(QPalette::WindowText), pal.text);
    // Declared before the controls connected to it, so it is destroyed after them.
    QObject target;
    // The last argument makes the button checkable; left out, the button is a plain push button.
    std::unique_ptr<ChromeButton> toggle(Controls::button(QStringLiteral("Freeze"), &target, [](ChromeButton*) {}, true));
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_EQ(toggle->font(), *Fonts::ui(11));
    std::unique_ptr<ChromeButton> plain(Controls::button(QStringLiteral("Clear"), &target, [](ChromeButton*) {}));
    EXPECT_FALSE(plain->isCheckable());
    std::unique_ptr<QComboBox> popup(Controls::popup(&target, [](int) {}));
    EXPECT_EQ(popup->font(), *Fonts::ui(11));
}

TEST(ThemedPopUpTest, LabelCutsAParenthesisedRemarkOnlyWhenTooWide) {
    ThemedPopUp popup;
    popup.addItem(QStringLiteral("built-in output (2 ch)"));
    popup.addItem(QStringLiteral("a long device name without remark"));
    QFont f = *Fonts::ui(11);
    // The label is shown with its first letter raised, so the width is measured on that form and
    // not on the item's text.
    const qreal full = textWidth(QStringLiteral("Built-in output (2 ch)"), f);
    EXPECT_EQ(popup.shownLabel(full + 1), QStringLiteral("Built-in output (2 ch)"));
    // One point too narrow is enough to drop the remark in parentheses whole, along with the space
    // before it.
    EXPECT_EQ(popup.shownLabel(full - 1), QStringLiteral("Built-in output"));
    // Even at 10 points the label is not shortened further; cutting it to the box is left to the
    // painting, which the next test covers.
    EXPECT_EQ(popup.shownLabel(10), QStringLiteral("Built-in output"));
    popup.setCurrentIndex(1);
    EXPECT_EQ(popup.shownLabel(10), QStringLiteral("A long device name without remark"));
    popup.clear();
    EXPECT_EQ(popup.shownLabel(100), QString());
    popup.resize(20, 22);
    // A pop-up narrower than the 32 points set aside around the label gets a width of 0, not 20 -
    // 32 = -12.
    EXPECT_EQ(popup.labelWidth(), 0);
    popup.resize(150, 22);
    EXPECT_EQ(popup.labelWidth(), 150 - 32);
}

TEST(ThemedPopUpTest, TruncatedTitleEndsInsideItsBox) {
    const Palette& pal = Theme::current();
    ThemedPopUp popup;
    popup.addItem(QStringLiteral("a long device name without any remark at all"));
    popup.resize(150, 22);
    QImage img = rendered(popup);
    // The label starts at x 9 and is 150 - 32 = 118 wide, so the cut title may reach x 127 and
    // must stay clear of the chevron.
    const int boxEnd = 9 + int(popup.labelWidth());
    Ink title = inkIn(img, QRect(2, 2, 150 - 22, 18), 4, 50);
    ASSERT_GT(title.count, 20);
    EXPECT_GE(title.minX, 9);
    EXPECT_LE(title.maxX, boxEnd);
    // Set above dim, so the title has to be drawn in a brighter colour than the chevron.
    EXPECT_GT(title.brightest, luminance(pal.dim) + 20);
    // The chevron, in dim.
    Ink chevron = inkIn(img, QRect(150 - 18, 6, 11, 10), 150 - 20, 30);
    EXPECT_GT(chevron.count, 4);
    EXPECT_LE(distance(at(img, 4, 10), pal.faceTop), 14);

    popup.setEnabled(false);
    QImage off = rendered(popup);
    // This box also takes in the chevron, so nothing on a disabled pop-up may be brighter than
    // faint.
    Ink faint = inkIn(off, QRect(2, 2, 150 - 4, 18), 4, 30);
    ASSERT_GT(faint.count, 20);
    EXPECT_LE(faint.brightest, luminance(pal.faint) + 4);
}

TEST(ThemedPopUpTest, OpenMenuLightsTheFace) {
    const Palette& pal = Theme::current();
    QWidget window;
    window.resize(200, 60);
    // The window owns the pop-up and deletes it, so the test does not.
    auto* popup = new ThemedPopUp(&window);
    popup->addItem(QStringLiteral("one"));
    popup->addItem(QStringLiteral("two"));
    popup->setGeometry(10, 10, 150, 22);
    window.show();
    popup->showPopup();
    EXPECT_TRUE(popup->isOpen());
    QImage img = rendered(*popup);
    // An open menu turns the face to the marker colour; the tolerance leaves room for its
    // gradient.
    EXPECT_LE(distance(at(img, 4, 11), pal.markerUI), 14);
    Ink title = inkIn(img, QRect(8, 2, 130, 18), 4, 50);
    ASSERT_GT(title.count, 10);
    // The normal text colour has a brightness of 234 and would fail here, so the title must have
    // changed to white.
    EXPECT_GT(title.brightest, 235);  // onMarker white
    popup->hidePopup();
    EXPECT_FALSE(popup->isOpen());
}

TEST(SegmentedPopUpTest, SegmentsAndSelection) {
    const Palette& pal = Theme::current();
    SegmentedPopUp seg;
    for (const char* t : {"low", "mid", "high"}) seg.addItem(QString::fromUtf8(t));
    seg.resize(100, 23);
    // Two points of margin on each side leave 96 for three segments of 32, starting at x 2, 34 and
    // 66.
    EXPECT_EQ(seg.segmentRect(0), QRectF(2, 1, 32, 20));
    EXPECT_EQ(seg.segmentRect(2), QRectF(66, 1, 32, 20));
    seg.setCurrentIndex(1);
    QImage img = rendered(seg);
    // Samples close to both ends of the middle segment, 34 to 65, show that the cap fills it and
    // stay clear of the label.
    EXPECT_LE(distance(at(img, 37, 11), capMiddle(pal.markerUI)), 6);
    EXPECT_LE(distance(at(img, 63, 11), capMiddle(pal.markerUI)), 6);
    EXPECT_LE(distance(at(img, 5, 18), pal.slot), 2);
    EXPECT_LE(distance(at(img, 95, 18), pal.slot), 2);
    EXPECT_GT(inkIn(img, QRect(36, 3, 28, 17), 36).brightest, 235);  // the label on the cap
    Ink low = inkIn(img, QRect(3, 3, 30, 17), 3, 30);
    ASSERT_GT(low.count, 5);
    // Labels that are not selected may be no brighter than dim.
    EXPECT_LE(low.brightest, luminance(pal.dim) + 4);

    seg.setEnabled(false);
    QImage off = rendered(seg);
    // When disabled, the selected segment keeps its cap but in faint.
    EXPECT_LE(distance(at(off, 37, 11), capMiddle(pal.faint)), 6);

    // Too narrow for its margins: nothing to divide, nothing breaks.
    seg.setEnabled(true);
    // Four points are used up by the two margins, so the segments have no width left, and painting
    // must still run through.
    seg.resize(4, 23);
    QImage narrow = rendered(seg);
    EXPECT_EQ(narrow.width(), 4);
}

TEST(AlertLayoutTest, MessageOnlyGetsOneOkButton) {
    const Palette& pal = Theme::current();
    QuorvadelAlert alert;
    alert.messageText = QStringLiteral("The test is still running.");
    // runModal blocks in its own event loop, so the closing call has to be queued beforehand. The
    // timer fires once that loop runs, and the layout can be inspected after it returns.
    QTimer::singleShot(0, alert.window(), [&] { alert.window()->done(0); });
    alert.runModal();
    // No button was added, so runModal supplies OK itself. The assertion guards the index on the
    // next line.
    ASSERT_EQ(alert.buttons.size(), 1u);
    ChromeButton* ok = alert.buttons[0];
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(ok->tag(), 1000);
    EXPECT_EQ(ok->litColour(), pal.markerUI);
    EXPECT_EQ(ok->font().weight(), QFont::Medium);
    // Return reaches the button through a shortcut, and autoDefault is off so that QDialog's own
    // Enter handling does not pick a button as well.
    EXPECT_EQ(ok->shortcut(), QKeySequence(Qt::Key_Return));
    EXPECT_FALSE(ok->autoDefault());
    const QRect face = ok->faceGeometry();
    EXPECT_EQ(face.x() + face.width(), 404);
    // "OK" needs less than the minimum, so the face gets the minimum width of 92.
    EXPECT_EQ(face.width(), 92);
    EXPECT_EQ(face.height(), 30);

    QLabel probe(alert.messageText);
    probe.setWordWrap(true);
    probe.setFont(*Fonts::ui(15, true));
    // The message height depends on the platform's font, so a probe label with the same text and
    // font measures it at 420 - 2 * 22 = 376 points.
    const int h = probe.heightForWidth(376);
    EXPECT_EQ(face.y(), 26 + h + 24);
    EXPECT_EQ(alert.window()->width(), 420);
    // From top to bottom: 26 of padding, the message, a gap of 24, then 50 for the button of 30
    // and the 20 below it.
    EXPECT_EQ(alert.window()->height(), 26 + h + 24 + 50);

    QImage img = rendered(*alert.window());
    EXPECT_LE(distance(at(img, 6, 6), pal.ground), 1);
    EXPECT_LE(distance(at(img, 210, img.height() - 6), pal.ground), 1);
    Ink message = inkIn(img, QRect(0, 0, 420, 26 + h + 4), 2);
    ASSERT_GT(message.count, 20);
    // The message keeps the margins used in the measurement, 22 from the left and 26 from the top.
    EXPECT_GE(message.minX, 22);
    EXPECT_GE(message.minY, 26);
    EXPECT_GT(message.brightest, 200);
}

TEST(AlertLayoutTest, ButtonsRunRightToLeft) {
    const Palette& pal = Theme::current();
    for (auto style : {QuorvadelAlert::Style::informational, QuorvadelAlert::Style::warning, QuorvadelAlert::Style::critical}) {
        QuorvadelAlert alert;
        alert.alertStyle = style;
        alert.messageText = QStringLiteral("Quit while a test runs?");
        alert.informativeText = QStringLiteral("The run stops and its report is written.\n\nIt can be read later.");
        alert.addButton(QStringLiteral("Quit"));
        alert.addButton(QStringLiteral("Keep the test running and stay"));
        alert.addButton(QStringLiteral("X"));
        // Queued again for each alert, as each runModal enters a loop of its own.
        QTimer::singleShot(0, alert.window(), [&] { alert.window()->done(0); });
        alert.runModal();
        ASSERT_EQ(alert.buttons.size(), 3u);
        QRect a = alert.buttons[0]->faceGeometry(), b = alert.buttons[1]->faceGeometry(), c = alert.buttons[2]->faceGeometry();
        // The first button added sits at the right edge, 16 in from the window's 420; later ones
        // follow to its left with gaps of 8.
        EXPECT_EQ(a.x() + a.width(), 404);
        EXPECT_EQ(b.x() + b.width(), a.x() - 8);
        EXPECT_EQ(c.x() + c.width(), b.x() - 8);
        EXPECT_EQ(a.y(), b.y());
        EXPECT_EQ(c.width(), 92);
        QFont regular = *Fonts::ui(12);
        // A long title widens its button to the rounded-up text width plus 32, while "X" stays at
        // the minimum of 92.
        EXPECT_EQ(b.width(), int(std::ceil(textWidth(alert.buttons[1]->text(), regular))) + 32);
        // The style affects the first button's colour: critical uses the bad colour, the other two
        // styles the marker colour.
        EXPECT_EQ(alert.buttons[0]->litColour(), style == QuorvadelAlert::Style::critical ? pal.badUi : pal.markerUI);
        EXPECT_EQ(alert.buttons[1]->litColour(), std::nullopt);
        EXPECT_EQ(alert.buttons[1]->font().weight(), QFont::Normal);
        EXPECT_EQ(alert.buttons[1]->shownTitleColour(), pal.text);
        EXPECT_EQ(alert.buttons[0]->shortcut(), QKeySequence(Qt::Key_Return));
        EXPECT_TRUE(alert.buttons[1]->shortcut().isEmpty());
        // Return belongs to the first button and Escape to the last of the three; the middle one
        // has no shortcut.
        EXPECT_EQ(alert.buttons[2]->shortcut(), QKeySequence(Qt::Key_Escape));
        // Tags count up from 1000 in the order the buttons were added, not by their place from
        // left to right.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(alert.buttons[size_t(i)]->tag(), 1000 + i);
        // The window ends 50 below the top of the button row, however tall the texts above it turn
        // out.
        EXPECT_EQ(alert.window()->height(), a.y() + 50);
    }
}

}  // namespace
}  // namespace qv
