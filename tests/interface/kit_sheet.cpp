// Renders every control of the interface kit into one PNG sheet, to be checked by eye.
// Usage: kit_sheet <out.png>   (QT_QPA_PLATFORM=offscreen works)
//
// The sheet is a list of tiles; each group of tiles is added by one function. More views are
// added by appending another group in main(). The monitor views are fed by fast demo runs through
// the real analysis (a tone run and a pulse run, 16 channels); their times are stream times from a
// fixed start in UTC, so the sheet does not depend on when or where it is drawn.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/kinds.h"
#include "analysis/raw_finding.h"
#include "audio/demo_source.h"
#include "tests/audio/demo_setup.h"
#include "findings/fault.h"
#include "findings/log.h"
#include "findings/snapshot.h"
#include "findings/text.h"
#include "interface/counts_view.h"
#include "interface/delay_strip_view.h"
#include "interface/header_view.h"
#include "interface/lanes_view.h"
#include "interface/log_list.h"
#include "interface/meter_bridge_view.h"
#include "interface/round_trip_figures.h"
#include "interface/round_trip_view.h"
#include "interface/snapshot_view.h"
#include "interface/timeline_view.h"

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

using namespace qv;

namespace {

// One picture on the sheet. Adding a tile only stores `draw`; Sheet::render() calls it much later,
// when the function that built the tile has returned. A closure must therefore own or copy what it
// uses, since a reference to a local variable would dangle by then.
struct Tile {
    QString caption;
    QSize size;
    std::function<void(QPainter&)> draw;  // draws into (0, 0, size)
};

// Collects tiles in the order they are added, which is also their order on the sheet. addWidget()
// draws the widget at render time, so it shows whatever its data has become by then; addSnapshot()
// draws it at once and keeps only the image.
struct Sheet {
    std::vector<Tile> tiles;
    void add(QString caption, QSize size, std::function<void(QPainter&)> draw) {
        tiles.push_back({std::move(caption), size, std::move(draw)});
    }
    // A widget rendered as it shows itself (it is kept alive by the tile).
    void addWidget(QString caption, std::shared_ptr<QWidget> w) {
        // The size is read here and not again, so a widget has to be resized before it is added.
        QSize size = w->size();
        // With DrawChildren alone, Qt paints a widget's background only if autoFillBackground is
        // set. Plain holder widgets therefore switch it on, or the ground of the sheet would show
        // through.
        add(std::move(caption), size, [w](QPainter& p) { w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren); });
    }
    // A widget as it looks now, for states that do not last (an open menu).
    void addSnapshot(QString caption, QWidget& w) {
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Clearing it to transparent lets the ground of the
        // sheet show wherever the widget paints nothing.
        img.fill(Qt::transparent);
        // Everything is painted before this call returns, so the caller may change or destroy the
        // widget afterwards. The tile keeps no reference to it.
        w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        add(std::move(caption), img.size(), [img](QPainter& p) { p.drawImage(0, 0, img); });
    }
    QImage render(int width) const;
};

// Works in two passes, because the height of the image is known only once all tiles have a place:
// the first loop assigns positions, the second one paints.
QImage Sheet::render(int width) const {
    const int gap = 14, captionH = 16;
    // Lay tiles out in rows, left to right.
    struct Placed {
        // Points into `tiles`, which stays unchanged while this const method runs.
        const Tile* tile;
        QPoint at;
    };
    std::vector<Placed> placed;
    int x = gap, y = gap, rowH = 0;
    for (const Tile& t : tiles) {
        // Starts a new row when the tile would cross the right margin. The test on x keeps a tile
        // that is wider than the sheet from leaving an empty row above it. At width 1400 a 1296
        // wide tile ends at 1310 and fits; the next one would start at 1324, so anything wider
        // than 62 goes to a new row.
        if (x > gap && x + t.size.width() > width - gap) {
            x = gap;
            y += rowH + gap;
            rowH = 0;
        }
        placed.push_back({&t, QPoint(x, y)});
        x += t.size.width() + gap;
        // A row is as high as its tallest tile plus the caption strip, so shorter tiles leave free
        // space below them.
        rowH = std::max(rowH, t.size.height() + captionH);
    }
    QImage img(width, y + rowH + gap, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x10, 0x10, 0x10));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Placed& pl : placed) {
        // Drawn outside the save/restore pair and its clip, so a caption may be wider than its
        // tile.
        drawText(p, pl.tile->caption, QPointF(pl.at.x(), pl.at.y()), Fonts::mono(10), QColor(0x90, 0xa0, 0xff));
        // Each tile gets its own origin and clip. The matching restore() also undoes any pen,
        // font, clip or transform that a draw function leaves behind, so tiles cannot affect each
        // other.
        p.save();
        p.translate(pl.at.x(), pl.at.y() + captionH);
        p.setClipRect(QRect(QPoint(), pl.tile->size));
        pl.tile->draw(p);
        p.restore();
    }
    return img;
}

// Shows the colours of the current theme as a grid of named swatches.
void addPalette(Sheet& sheet) {
    const Palette pal = Theme::current();
    // Holds a pointer to a Palette member instead of a colour, so one table gives both the label
    // and the place to read the colour from.
    struct Swatch {
        const char* name;
        PaletteColour member;
    };
    const Swatch swatches[] = {
        {"ground", &Palette::ground},     {"floor", &Palette::floor},       {"lineSoft", &Palette::lineSoft},
        {"text", &Palette::text},         {"dim", &Palette::dim},           {"faint", &Palette::faint},
        {"accent", &Palette::accent},     {"onAccent", &Palette::onAccent}, {"okUi", &Palette::okUi},
        {"warnUi", &Palette::warnUi},     {"badUi", &Palette::badUi},       {"blueUi", &Palette::blueUi},
        {"purpleUi", &Palette::purpleUi}, {"cyanUi", &Palette::cyanUi},     {"lane", &Palette::lane},
        {"ruler", &Palette::ruler},       {"tick", &Palette::tick},         {"grid", &Palette::grid},
        {"wave", &Palette::wave},         {"waveDim", &Palette::waveDim},   {"zero", &Palette::zero},
        {"meterOff", &Palette::meterOff}, {"hold", &Palette::hold},         {"selFill", &Palette::selFill},
        {"markerUI", &Palette::markerUI}, {"slot", &Palette::slot},         {"headTop", &Palette::headTop},
        {"faceTop", &Palette::faceTop},   {"screenTop", &Palette::screenTop},
    };
    // The row count is rounded up: 29 swatches in 10 columns give (29 + 9) / 10 = 3 rows, a tile
    // of 840 x 102.
    const int n = int(std::size(swatches)), cols = 10, cw = 84, ch = 34;
    // Captures by value, which copies the whole swatch array and the palette; both locals are gone
    // when the tile is drawn.
    sheet.add("palette \"dark\"", QSize(cols * cw, ((n + cols - 1) / cols) * ch), [=](QPainter& p) {
        p.fillRect(QRect(0, 0, cols * cw, ((n + cols - 1) / cols) * ch), pal.floor);
        for (int i = 0; i < n; ++i) {
            // Swatch 23 falls in column 3, row 2, so its rectangle starts at (254, 70). It is 18
            // high in a cell of 34, which leaves the rest for the name.
            QRectF r((i % cols) * cw + 2, (i / cols) * ch + 2, cw - 4, 18);
            p.fillRect(r, pal.*(swatches[i].member));
            drawText(p, QString::fromUtf8(swatches[i].name), QPointF(r.left(), r.bottom() + 1), Fonts::mono(9), pal.dim);
        }
    });
}

// Shows the Chrome drawing functions and the text helpers, each on the floor colour.
void addChrome(Sheet& sheet) {
    const Palette pal = Theme::current();
    // Wraps a draw function so that the floor is filled first. The size given here must match the
    // size of the tile, or part of the tile stays unfilled.
    auto onFloor = [pal](QSize s, std::function<void(QPainter&)> f) {
        return [pal, s, f](QPainter& p) {
            p.fillRect(QRect(QPoint(), s), pal.floor);
            f(p);
        };
    };
    QSize s(150, 60);
    sheet.add("Chrome::panel", s, onFloor(s, [](QPainter& p) { Chrome::panel(p, QRectF(10, 10, 130, 40)); }));
    sheet.add("panel open bottom", s, onFloor(s, [](QPainter& p) { Chrome::panel(p, QRectF(10, 10, 130, 40), true); }));
    sheet.add("raised / hovered", s, onFloor(s, [](QPainter& p) {
                  Chrome::raised(p, QRectF(10, 18, 60, 22));
                  Chrome::raised(p, QRectF(80, 18, 60, 22), true);
              }));
    sheet.add("cap accent / marker / bad", QSize(220, 60), onFloor(QSize(220, 60), [pal](QPainter& p) {
                  Chrome::cap(p, QRectF(10, 18, 60, 22), pal.accent);
                  Chrome::cap(p, QRectF(80, 18, 60, 22), pal.markerUI);
                  Chrome::cap(p, QRectF(150, 18, 60, 22), pal.badUi);
              }));
    // The rim goes on after the screen and uses the same rectangle, so it lies on top.
    sheet.add("sunken / screen+rim", s, onFloor(s, [](QPainter& p) {
                  Chrome::sunken(p, QRectF(10, 18, 60, 22));
                  Chrome::screen(p, QRectF(80, 10, 60, 40));
                  Chrome::screenRim(p, QRectF(80, 10, 60, 40));
              }));
    sheet.add("head / chevrons", s, onFloor(s, [pal](QPainter& p) {
                  Chrome::head(p, QRectF(10, 8, 130, 22));
                  Chrome::chevron(p, QPointF(40, 45), pal.dim);
                  Chrome::chevron(p, QPointF(70, 45), pal.text, 8, true);
                  Chrome::chevron(p, QPointF(110, 45), pal.accent, 14);
              }));
    QSize ts(320, 80);
    // The two thin lines are guides for the eye: the first text is placed at y 10, where the
    // horizontal line runs, and the second should sit evenly about the vertical line at x 160.
    sheet.add("text: drawText / drawCentred / drawRight", ts, onFloor(ts, [pal](QPainter& p) {
                  p.fillRect(QRectF(0, 10, 320, 1), pal.faint);
                  p.fillRect(QRectF(160, 0, 1, 80), pal.faint);
                  drawText(p, "Left at x 4", QPointF(4, 10), Fonts::ui(11), pal.text);
                  drawCentred(p, "centred 160", 160, 30, Fonts::ui(11, true), pal.text);
                  drawRight(p, "right at 316", 316, 50, Fonts::mono(11), pal.accentText);
                  drawText(p, "0123456789 mono", QPointF(4, 62), Fonts::mono(11), pal.dim);
              }));
}

// Shows section frames, first drawn directly through Chrome and then by a FlippedView that holds
// its own list of sections.
void addSections(Sheet& sheet) {
    const Palette pal = Theme::current();
    QSize s(300, 90);
    sheet.add("Chrome::section title + note", s, [pal](QPainter& p) {
        p.fillRect(QRect(0, 0, 300, 90), pal.floor);
        Chrome::section(p, QRectF(3, 3, 294, 84), QStringLiteral("Round trip"), {}, QStringLiteral("48 kHz · 256"));
    });
    sheet.add("long note cut at its tail", s, [pal](QPainter& p) {
        p.fillRect(QRect(0, 0, 300, 90), pal.floor);
        Chrome::section(p, QRectF(3, 3, 294, 84), QStringLiteral("Levels"), {},
                        QStringLiteral("Built-in output · 2 channels · 48000 Hz · 256 frames · remark"), pal.badUi);
    });
    auto fv = std::make_shared<FlippedView>();
    fv->resize(300, 120);
    fv->setSections({Section{QRectF(3, 3, 144, 114), "Meters", "2 ch"},
                     Section{QRectF(150, 3, 147, 55), "Delay", "ok", &Palette::okUi},
                     Section{QRectF(150, 61, 147, 56), "no head", "", &Palette::dim, false}});
    sheet.addWidget("FlippedView (3 sections, one headless)", fv);
}

// Shows the button faces and the label styles. The controls are children of a holder widget and
// are deleted with it; the tile keeps the holder alive.
void addButtons(Sheet& sheet) {
    const Palette pal = Theme::current();
    auto holder = std::make_shared<QWidget>();
    holder->resize(470, 60);
    // The holder paints its own ground through the Window colour and autoFillBackground, because
    // addWidget() does not ask Qt for the window background.
    QPalette hp = holder->palette();
    hp.setColor(QPalette::Window, pal.ground);
    holder->setPalette(hp);
    holder->setAutoFillBackground(true);
    QObject* target = holder.get();
    int x = 10;
    // Puts the buttons side by side with a gap of 12. Five buttons of 80 starting at x 10 end at
    // 458, inside the holder's 470; a further button needs a wider holder.
    auto place = [&](ChromeButton* b, int w) {
        b->setParent(holder.get());
        b->setFaceGeometry(QRect(x, 15, w, 24));
        x += w + 12;
    };
    ChromeButton* plain = Controls::button("Plain", target, [](ChromeButton*) {});
    place(plain, 80);
    ChromeButton* unlit = Controls::button("Freeze", target, [](ChromeButton*) {}, true);
    unlit->chromeFace();
    place(unlit, 80);
    // Shows the on state. The face and the title are coloured by separate calls, so a change to
    // one has to be matched in the other to keep the title readable.
    ChromeButton* lit = Controls::button("Freeze", target, [](ChromeButton*) {}, true);
    lit->setChecked(true);
    lit->chromeFace(pal.accent);
    lit->setTitleColour(pal.onAccent);
    place(lit, 80);
    ChromeButton* marker = Controls::button("Start", target, [](ChromeButton*) {});
    marker->chromeFace(pal.markerUI);
    place(marker, 80);
    ChromeButton* off = Controls::button("Disabled", target, [](ChromeButton*) {});
    off->chromeFace();
    off->setEnabled(false);
    place(off, 80);
    sheet.addWidget("buttons: plain, chromeFace unlit, lit accent, lit marker, disabled", holder);

    auto labels = std::make_shared<QWidget>();
    labels->resize(300, 60);
    QPalette lp = labels->palette();
    lp.setColor(QPalette::Window, pal.ground);
    labels->setPalette(lp);
    labels->setAutoFillBackground(true);
    QLabel* l = Controls::label("Output device");
    l->setParent(labels.get());
    l->move(10, 10);
    // Qt hides a widget when its parent is set, so show() marks the label as wanted again. The
    // holder itself never appears on the screen.
    l->show();
    QLabel* v = Controls::value("-12.04 dBFS  1008 Hz");
    v->setParent(labels.get());
    v->move(120, 10);
    v->show();
    QLabel* big = Controls::label("Warning label 13", 13, pal.warnUi);
    big->setParent(labels.get());
    big->move(10, 34);
    big->show();
    sheet.addWidget("Controls::label / value", labels);
}

// Shows the two pop-up controls closed, open and disabled. The palette `hp` is made once and
// reused for the three holders.
void addPopUps(Sheet& sheet) {
    const Palette pal = Theme::current();
    auto holder = std::make_shared<QWidget>();
    holder->resize(700, 44);
    QPalette hp = holder->palette();
    hp.setColor(QPalette::Window, pal.ground);
    holder->setPalette(hp);
    holder->setAutoFillBackground(true);
    // Each title shows one case at a width of 160: one that fits, one with a " (" to cut at, a
    // long one without any bracket, and one that is also the cue to disable the control.
    const char* titles[] = {"48000 Hz", "built-in audio analog stereo (2 ch)", "a very long device name without remark",
                            "disabled"};
    int x = 10;
    for (const char* t : titles) {
        auto* pop = new ThemedPopUp(holder.get());
        pop->addItem(QString::fromUtf8(t));
        // The controls start at x 10, 182, 354 and 526, so the last one ends at 686 in the 700
        // wide holder.
        pop->setGeometry(x, 11, 160, 22);
        if (QString::fromUtf8(t) == "disabled") pop->setEnabled(false);
        x += 172;
    }
    sheet.addWidget("ThemedPopUp: fits, cut before \" (\", tail-truncated, disabled", holder);

    auto open = std::make_shared<QWidget>();
    open->resize(180, 44);
    open->setPalette(hp);
    open->setAutoFillBackground(true);
    auto* pop = new ThemedPopUp(open.get());
    pop->addItem("Sine 1 kHz");
    pop->addItem("Pulse");
    pop->setGeometry(10, 11, 160, 22);
    // The holder is really shown here, unlike the other ones, so that the pop-up can be opened in
    // a visible window.
    open->show();
    pop->showPopup();  // lit while open
    // The open look ends with hidePopup(), so it has to be captured now; addWidget() would draw
    // the control closed at render time.
    sheet.addSnapshot("ThemedPopUp open", *open);
    pop->hidePopup();

    auto seg = std::make_shared<QWidget>();
    seg->resize(460, 44);
    seg->setPalette(hp);
    seg->setAutoFillBackground(true);
    auto* s1 = new SegmentedPopUp(seg.get());
    for (const char* t : {"low", "normal", "high"}) s1->addItem(QString::fromUtf8(t));
    s1->setCurrentIndex(1);
    s1->setGeometry(10, 11, 200, 23);
    auto* s2 = new SegmentedPopUp(seg.get());
    for (const char* t : {"low", "normal", "high"}) s2->addItem(QString::fromUtf8(t));
    s2->setCurrentIndex(0);
    s2->setEnabled(false);
    s2->setGeometry(230, 11, 200, 23);
    sheet.addWidget("SegmentedPopUp: enabled, disabled", seg);
}

// An alert laid out and shown for a moment, so that its panel can be drawn.
std::shared_ptr<QWidget> alertPicture(std::function<void(QuorvadelAlert&)> setUp) {
    // The timer is started before runModal(), which blocks in an event loop of its own until the
    // dialog ends. After 50 ms the timer fires inside that loop, grabs the window and closes it
    // with done(0). Were the timer started after runModal(), nothing would ever close the dialog.
    auto alert = std::make_shared<QuorvadelAlert>();
    setUp(*alert);
    // Held by a shared pointer because the timer's closure fills it and this function reads it
    // afterwards.
    auto picture = std::make_shared<QImage>();
    QTimer::singleShot(50, alert->window(), [alert, picture] {
        *picture = alert->window()->grab().toImage();
        alert->window()->done(0);
    });
    alert->runModal();
    // Paints the stored image, so the tile can be drawn later without the dialog being on the
    // screen.
    struct Picture : QWidget {
        std::shared_ptr<QImage> img;
        std::shared_ptr<QuorvadelAlert> alert;
        void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, *img); }
    };
    auto w = std::make_shared<Picture>();
    w->img = picture;
    w->alert = alert;
    // Valid only after runModal() has returned; before that the image is still empty and has no
    // size.
    w->resize(picture->size());
    return w;
}

// Shows the alert with different texts, button counts, style and an accessory view. Each call
// blocks for a moment while its dialog is open.
void addAlerts(Sheet& sheet) {
    sheet.addWidget("QuorvadelAlert: message only", alertPicture([](QuorvadelAlert& a) {
                        a.messageText = "The audio device went away.";
                    }));
    sheet.addWidget("QuorvadelAlert: two buttons", alertPicture([](QuorvadelAlert& a) {
                        a.messageText = "A test is still running.";
                        a.informativeText = "Quitting stops it and writes its report.\n\nQuit anyway?";
                        a.addButton("Quit");
                        a.addButton("Cancel");
                    }));
    sheet.addWidget("QuorvadelAlert: critical, three buttons", alertPicture([](QuorvadelAlert& a) {
                        a.alertStyle = QuorvadelAlert::Style::critical;
                        a.messageText = "The log file could not be written: the disk is full, and this message wraps.";
                        a.addButton("Stop");
                        a.addButton("Keep running");
                        a.addButton("Help");
                    }));
    sheet.addWidget("QuorvadelAlert: text field", alertPicture([](QuorvadelAlert& a) {
                        a.messageText = "Name this run";
                        auto* field = new QLineEdit("take 2");
                        field->resize(376, 24);
                        a.accessoryView = field;
                        a.addButton("Save");
                        a.addButton("Cancel");
                    }));
}


// ---- Monitor views, fed by fast demo runs through the real analysis

constexpr double demoRate = 48000;
// Passed to the views as `nch`. Channel indices run from 0 to 15, while captions and titles count
// from 1, so index 9 appears as channel 10.
constexpr std::int64_t demoChannels = 16;
// 2024-06-03 12:00:00 UTC: the stream's position 0.
const Date demoStart = Date(std::chrono::seconds(1717416000));

// to_chars() ignores the locale, so the decimal mark is a point on every machine. It writes no
// terminator, which is why the string ends at r.ptr. For example, fixed(-20.04, 1) gives "-20.0".
std::string fixed(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// A short description of a raw finding; the controller's own texts are richer.
std::string findingText(const RawFinding& f) {
    // What `f.value` means depends on the kind: milliseconds for a dropout or a gap, dB for noise
    // and level, ppm for drift, samples for latency, and a channel for routing. A kind without a
    // case here still gets a text, with its number.
    switch (f.kind) {
    case kind::dropout: return fixed(f.value, 1) + " ms missing in the stream";
    case kind::gap: return fixed(f.value, 1) + " ms of silence";
    case kind::dead: return "no signal";
    case kind::glitch: {
        // The result is empty for a code that names no known sort of glitch; the text then shows
        // "?" and the name table is not indexed.
        const auto how = glitchHowFromRaw(f.how);
        return std::string("glitch (") + std::string(how ? glitchHowNames[std::size_t(rawValue(*how))] : "?") + ")";
    }
    case kind::clip: return "clipped at " + fixed(f.value, 3);
    case kind::bits: return fixed(f.value, 0) + " bits in use";
    case kind::noise: return "SNR " + fixed(f.value, 1) + " dB";
    case kind::level: return fmtSigned(f.value, 1) + " dB from the reference";
    case kind::routing: return "carries the tone of channel " + decimalPlusOne(std::int64_t(f.value));
    case kind::drift: return fmtSigned(f.value, 0) + " ppm";
    case kind::dc: return "DC offset " + fixed(f.value, 1) + " dBFS";
    case kind::latency: return "round trip " + fixed(f.value, 1) + " samples";
    case kind::polarity: return "inverted polarity";
    default: return "finding " + decimal(f.kind);
    }
}

// One demo run: the demo source feeding a real analysis, its findings as log rows (one row per raw
// finding; repeats of a lasting fault fold into its first row), ring marks for the rows, and the
// rows' snapshots cut from the ring once enough audio has followed them.
struct DemoRun {
    // Shared with the views, which read it when they are drawn. Widgets added with addWidget() see
    // the state at render time, so a run must not go on while such tiles should still show an
    // earlier moment.
    std::shared_ptr<Analysis> analysis = std::make_shared<Analysis>();
    DemoSource demo;
    Log log;
    std::vector<RawFinding> raw;  // every finding, for the flashes
    // A snapshot still to be cut for the log row `serial`. The event position and the length are
    // both counted in samples.
    struct Request {
        std::int64_t serial, channel, sample, length;
    };
    // Requests stay here until the ring holds enough audio after the event; tick() goes through
    // them on each call.
    std::vector<Request> pending;

    DemoRun(bool pulse) {
        test::connectDemo(*analysis, demo, demoChannels, demoRate, pulse);
    }
    // Tiles can keep the analysis alive after this object is gone, while `demo` is destroyed with
    // it. The anchors are therefore cleared here, where all members still exist.
    ~DemoRun() { analysis->anchors.reset(); }

    // Goes through microseconds, which is finer than one sample (about 21 µs at 48 kHz). Sample
    // 1296000 is 27 s into the stream, so it gives 12:00:27.
    Date dateOf(std::int64_t sample) const {
        return demoStart + std::chrono::microseconds(std::int64_t(double(sample) / demoRate * 1e6));
    }

    // `seconds` is a position in the stream, not a duration: a second call with 33 after one with
    // 29.5 continues the same run for 3.5 s. The forced fillWide() at the end completes rows that
    // would otherwise wait for audio after their event. Their overviews are then final, and a
    // later call does not extend them.
    void runTo(double seconds) {
        demo.runFast(seconds, [this] { tick(); });
        fillWide(true);
    }

    // Moves new findings from the queue into the log, then cuts the snapshots that have become
    // possible, then fills wide overviews. The order matters: a request needs the serial of its
    // row, and an overview is built on a row's snapshot.
    void tick() {
        Ring& ring = analysis->ring;
        for (const RawFinding& f : analysis->queue.drain()) {
            // Stored before any filtering, so this list also holds findings that get no log row of
            // their own.
            raw.push_back(f);
            const auto k = faultFromRaw(f.kind);
            if (!k) continue;
            // This finding stands for a number of further glitches, given in its value. They are
            // added to the counts without a row, a ring mark or a snapshot.
            if (*k == Fault::glitch && f.how == rawValue(GlitchHow::more)) {
                log.countOnly(*k, std::int64_t(f.value), f.channel);
                continue;
            }
            LogAddOptions o;
            o.value = f.value;
            // 600 s at 48 kHz is 28800000 samples, far longer than either run, so a lasting fault
            // stays folded into its first row to the end.
            if (sticky(*k)) o.quiet = std::int64_t(600 * demoRate);
            // When add() reports no new row, the finding gets neither a mark nor a snapshot, and
            // lastSerial() below is not used for it.
            if (!log.add(*k, f.channel, f.sample, demoRate, dateOf(f.sample), findingText(f), o)) continue;
            // Turns a sample position into an envelope bucket: with buckets of 256 samples, sample
            // 1000 falls in bucket 3. The lower bound of 1 avoids a division by zero when the
            // bucket size is 0.
            const std::int64_t index = f.sample / std::max<std::int64_t>(ring.bucket(), 1);
            // One bit for each raw kind in a 16-bit mask, so a kind has to be below 16 to leave a
            // mark.
            const auto bits = std::uint16_t(1u << f.kind);
            // A negative channel stands for the whole device, so the mark goes to all channels.
            if (f.channel >= 0) {
                ring.mark(f.channel, index, bits);
            } else {
                ring.markAll(index, bits);
            }
            // Only these four faults get a picture.
            if (*k == Fault::dropout || *k == Fault::gap || *k == Fault::glitch || *k == Fault::clip) {
                // The picture is three times as long as the event, kept between 0.01 and 0.45 s. A
                // gap of 10 ms gives 0.03 s, or 1440 samples. The value of a clip is a level, not
                // a time, so clipping at 1.0 gives 0.003 and is raised to 0.01 s, or 480 samples.
                double c = 3 * f.value / 1000;
                // NaN has to be caught first: min and max would pass it on, and converting it to
                // an integer is undefined.
                c = std::isnan(c) ? 0.45 : std::min(std::max(c, 0.01), 0.45);
                // A glitch ignores its value and gets a fixed 6 ms, which is 288 samples.
                const std::int64_t length = std::int64_t(demoRate * (*k == Fault::glitch ? 0.006 : c));
                // lastSerial() belongs to the row added just above, so nothing may be added to the
                // log in between. A finding for the whole device takes its picture from channel 0.
                pending.push_back({log.lastSerial(), std::max<std::int32_t>(f.channel, 0), f.sample, length});
            }
        }
        std::vector<Request> waiting;
        for (const Request& r : pending) {
            // The picture starts a third of its length before the event and so ends two thirds
            // after it. Waiting for 0.7 of the length makes sure the end has arrived: at 1440
            // samples it ends 960 after the event and is cut once about 1008 have passed.
            if (r.sample + std::int64_t(0.7 * double(r.length)) < ring.rawPos()) {
                // If no audio can be read, the request is not repeated and the row stays without a
                // snapshot.
                if (auto s = makeSnapshot(r.channel, r.sample, r.length, 1.0 / 3)) log.setSnapshot(r.serial, *s);
            } else if (ring.rawPos() < r.sample + ring.rawCap()) {
                // At this point the event is at most 0.7 of the picture's length behind the ring's
                // position, so the request is kept unless the raw ring is no longer than that.
                waiting.push_back(r);
            }
        }
        pending = std::move(waiting);
        fillWide(false);
    }

    // Cuts `length` samples from the ring so that the event lies the fraction `lead` into them.
    // With a lead of 1/3 and 1440 samples, an event at 1296000 gives a start at 1295520. An empty
    // slice gives no snapshot.
    std::optional<Snapshot> makeSnapshot(std::int64_t channel, std::int64_t sample, std::int64_t length,
                                         double lead) const {
        const std::int64_t start = sample - std::int64_t(lead * double(length));
        std::vector<float> data = analysis->ring.slice(channel, start, length);
        if (data.empty()) return std::nullopt;
        return Snapshot{channel, demoRate, start, sample, std::move(data)};
    }

    // Returns a copy of the snapshot with a long, coarse overview around its event, made from the
    // lowest and highest value of each envelope bucket. The snapshot passed in is not changed.
    std::optional<Snapshot> withWide(const Snapshot& s) const {
        const Ring& ring = analysis->ring;
        // Without an envelope ring there is nothing to read. The check also stands before the
        // divisions by the bucket size.
        if (ring.envCap() <= 0) return std::nullopt;
        const std::int64_t half = std::int64_t(Snapshot::wideSeconds * 0.5 * demoRate), b = ring.bucket();
        // The added 1 leaves out the oldest slot of the ring, the next one to be overwritten.
        const std::int64_t oldest = ring.envPos() - ring.envCap() + 1;
        // Counted in buckets, not samples. `first` is negative for an event close to the start of
        // the stream.
        const std::int64_t first = (s.eventAt - half) / b, count = (2 * half) / b;
        // The whole window is older than what the ring still holds, so there is no overview at
        // all. A window that is only partly covered goes on below.
        if (first + count <= oldest) return std::nullopt;
        Snapshot w = s;
        // NaN marks a bucket without data, so silence, which reads as 0, stays distinct from a
        // stretch that was not recorded, was overwritten or has not come yet.
        w.wideLo.assign(std::size_t(count), std::nanf(""));
        w.wideHi.assign(std::size_t(count), std::nanf(""));
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t t = first + i;
            // Leaves NaN in buckets before the stream's start, before the oldest entry and from
            // the write position on.
            if (t >= 0 && oldest <= t && t < ring.envPos()) {
                const Ring::Entry e = ring.env(s.channel, t);
                w.wideLo[std::size_t(i)] = e.lo;
                w.wideHi[std::size_t(i)] = e.hi;
            }
        }
        // Converted back to samples, the unit of the snapshot's own start.
        w.wideStart = first * b;
        w.wideBucket = b;
        return w;
    }

    // Goes through the rows that wait for an overview. Without `force` a row waits until the
    // stream has passed the end of its window; with it, the overview is made from what is there,
    // since no more audio is coming.
    void fillWide(bool force) {
        const Ring& ring = analysis->ring;
        if (log.wideWanted.empty() || ring.envCap() <= 0) return;
        const std::int64_t half = std::int64_t(Snapshot::wideSeconds * 0.5 * demoRate);
        // Gathers the rows that keep waiting; it replaces the log's list only after the loop,
        // which is still reading that list.
        std::vector<std::int64_t> still;
        for (std::int64_t serial : log.wideWanted) {
            const Entry* e = log.entry(serial);
            // A row that has left the log or has no snapshot stops waiting.
            if (!e || !e->snapshot) continue;
            // Compares in samples: the envelope position is a count of buckets, so it is
            // multiplied by the bucket size.
            if (!force && e->snapshot->eventAt + half > ring.envPos() * ring.bucket()) {
                still.push_back(serial);
                continue;
            }
            if (auto w = withWide(*e->snapshot))
                log.setWide(serial, std::move(w->wideLo), std::move(w->wideHi), w->wideStart, w->wideBucket);
        }
        log.wideWanted = std::move(still);
    }

    // A copy of the rows as they are now. It does not change when the run goes on, so views that
    // share it agree on what each index means.
    EntryRows rows() const { return std::make_shared<const std::vector<Entry>>(log.entries().begin(), log.entries().end()); }

    // The newest row of a kind (on a channel, when given) that has a snapshot.
    std::optional<Entry> newest(Fault kind, std::int64_t channel = -2) const {
        // Searches backwards, so the first match is the newest. The value -2 means any channel;
        // rows for the whole device have a negative channel too, so the default needs a value of
        // its own.
        for (auto it = log.entries().rbegin(); it != log.entries().rend(); ++it)
            if (it->kind == kind && it->snapshot && (channel == -2 || it->channel == channel)) return *it;
        return std::nullopt;
    }

    // The round trip figures as the controller builds them from the readings; the demo claims nothing.
    std::optional<RoundTripFigures> roundTrip() const { return RoundTripFigures::measured(*analysis); }

    // Flashes the bridges for the findings of the last `seconds` of stream, as the controller does
    // when it drains them.
    void flashRecent(MeterBridgeView& meters, MeterBridgeView& deltas, double seconds) const {
        // After 30 s the stream is at 1440000, so with 3 s the findings from sample 1296000 on
        // will flash.
        const std::int64_t since = analysis->pos.load() - std::int64_t(seconds * demoRate);
        for (const RawFinding& f : raw) {
            if (f.sample < since) continue;
            const auto k = faultFromRaw(f.kind);
            if (!k) continue;
            if (*k == Fault::dropout || *k == Fault::gap || *k == Fault::glitch || *k == Fault::clip) {
                meters.flag(f.channel, *k);
                deltas.flag(f.channel, *k);
            } else if (*k == Fault::latency) {
                // A latency finding flashes on the second bridge only.
                deltas.flag(f.channel, *k);
            }
        }
    }
};

// Builds titles such as "CH 10 · GAP". The name is passed to Qt with its length because it need
// not end in a null character.
QString snapshotTitle(const Entry& e) {
    QString first = e.channel >= 0 ? QStringLiteral("CH %1").arg(e.channel + 1) : QStringLiteral("DEVICE");
    // A row that covers several channels has a negative channel of its own, so the title names the
    // channel the picture was taken from, then the group: "CH 1 OF ALL". Without members or a
    // snapshot it stays "DEVICE".
    if (e.channel < 0 && e.members && e.snapshot)
        first = QStringLiteral("CH %1 OF %2")
                    .arg(e.snapshot->channel + 1)
                    .arg(*e.members == "all" ? QStringLiteral("ALL") : QString::fromStdString(*e.members));
    return first + QStringLiteral(" · ") + QString::fromUtf8(name(e.kind).data(), int(name(e.kind).size())).toUpper() +
           (e.cleared ? QStringLiteral(" CLEARED") : QString());
}

QString snapshotSubtitle(const Entry& e) {
    return QString::fromStdString(timecodeDate(e.wallClock, 25) + "   " + e.text);
}

// A column of the window: its floor with titled sections, the views placed inside.
std::shared_ptr<FlippedView> column(QSize size, std::vector<Section> sections) {
    // Views made with this widget as parent are deleted with it and drawn along with it, so a
    // caller only has to keep the column.
    auto v = std::make_shared<FlippedView>();
    v->resize(size);
    v->setSections(std::move(sections));
    return v;
}

// The window at its minimum content size, 1080 x 888: the centre column is 546 wide, meters
// 106 high; the right column 300 wide; the round-trip panel 204 x 106.
constexpr int centreW = 546, meterH = 106, innerW = 536;

// The "Levels" section with both bridges (and the delay strip in a pulse run), as the window lays it out.
std::shared_ptr<QWidget> levels(DemoRun& run, bool strip, double flashSeconds, std::function<void(QWidget&)> more = {}) {
    const int d = strip ? int(DelayStripView::wantedHeight) : 0;
    // The section is as high as its parts: 2 + 22 + 212 + 5 = 241 without the strip. The column
    // adds a margin of 3 on each side, which gives 552 x 247.
    const int h = 2 + 22 + 2 * meterH + d + 5;
    auto col = column(QSize(centreW + 6, h + 6), {Section{QRectF(3, 3, centreW, h), "Levels"}});
    auto* meters = new MeterBridgeView(col.get());
    meters->setGeometry(8, 3 + 24, innerW, meterH);
    auto* deltas = new MeterBridgeView(col.get());
    deltas->setGeometry(8, 3 + 24 + meterH, innerW, meterH);
    // The one setting that differs between the two bridges; the rest is shared in the loop below.
    deltas->showDeviation = true;
    for (MeterBridgeView* m : {meters, deltas}) {
        m->analysis = run.analysis;
        m->nch = demoChannels;
        m->tolerance = run.analysis->limits.levelTolerance;
    }
    if (strip) {
        auto* ds = new DelayStripView(col.get());
        ds->setGeometry(8, 3 + 24 + 2 * meterH, innerW, d);
        ds->analysis = run.analysis;
        ds->nch = demoChannels;
    }
    // Flashes are meant to be seen right after they are set, so callers draw this column at once
    // with addSnapshot().
    run.flashRecent(*meters, *deltas, flashSeconds);
    if (more) more(*col);
    return col;
}

// The state carries its own figures, and `runningOther` is separate from it, so that the idle
// state can be shown with and without another signal running.
std::shared_ptr<QWidget> roundTripPanel(RoundTripView::State state, bool runningOther) {
    auto col = column(QSize(228, 146), {Section{QRectF(3, 3, 222, 140), "Round trip"}});
    auto* v = new RoundTripView(col.get());
    v->setGeometry(12, 3 + 28, 204, 106);
    v->state = std::move(state);
    v->runningOther = runningOther;
    return col;
}

void addToneViews(Sheet& sheet, DemoRun& run) {
    const double duration = double(run.analysis->pos.load()) / demoRate;
    // One copy of the rows serves both the timeline and the log list, so the index `selected`
    // points to the same row in both.
    const EntryRows shared = run.rows();
    const std::vector<Entry>& rows = *shared;
    // The hole at 27 s on channel 10: old enough for its whole wide overview.
    const std::optional<Entry> gapRow = run.newest(Fault::gap, 9);
    const std::optional<Entry> glitchRow = run.newest(Fault::glitch);
    // Stays -1, meaning no selection, if the gap has no row. The match is by serial, because
    // gapRow is a copy and does not know its index.
    std::int64_t selected = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (gapRow && rows[i].serial == gapRow->serial) selected = std::int64_t(i);

    // Header, as the tick sets it once the run has stopped.
    auto header = std::make_shared<HeaderView>();
    header->resize(centreW, int(HeaderView::wantedHeight()));
    header->tcText = QString::fromStdString(timecodeDate(run.dateOf(run.analysis->pos.load()), 25));
    const std::int64_t serious = run.log.seriousTotal();
    header->verdictText = QStringLiteral("STOPPED · %1 SERIOUS ERROR%2").arg(serious).arg(serious == 1 ? "" : "S");
    header->verdictTone = &Palette::badUi;
    header->infoText = QString::fromStdString("last run " + shortDuration(duration) + ", started 12:00:00");
    // A fixed text written for the tile; it is not measured from the run, so it has to be changed
    // by hand if the demo changes.
    header->levelText = QStringLiteral("level -20.0 dBFS · 16 channels · 48000 Hz");
    sheet.addWidget("HeaderView 546x94 (stopped tone run)", header);
    auto idle = std::make_shared<HeaderView>();
    idle->resize(centreW, int(HeaderView::wantedHeight()));
    sheet.addWidget("HeaderView defaults", idle);

    // The bridges at once after the run, with the flashes of its last 3 s.
    sheet.addSnapshot("Levels: level + deviation bridge, level mode (flashes: findings of the last 3 s)",
                      *levels(run, false, 3));

    // A wide window's bridges: room for the value texts, and the flashes' short codes.
    for (bool deviation : {false, true}) {
        // Made anew for each pass and drawn before it goes out of scope, which addSnapshot()
        // allows.
        MeterBridgeView bridge;
        bridge.resize(1296, 120);
        bridge.analysis = run.analysis;
        bridge.nch = demoChannels;
        bridge.showDeviation = deviation;
        // Takes the flashes meant for the second bridge and is then thrown away. The visible
        // bridge is passed first in both passes, so it shows no latency flash even in deviation
        // mode.
        MeterBridgeView other;
        run.flashRecent(bridge, other, 3);
        sheet.addSnapshot(deviation ? "MeterBridgeView 1296x120, deviation, level mode"
                                    : "MeterBridgeView 1296x120, level, level mode (flashing: ch 11 gap, ch 13 glitch)",
                          bridge);
    }

    // Waveform section at the window's size, and a taller lane stack over the whole ring.
    const int laneSectionH = 225;
    auto wave = column(QSize(centreW + 6, laneSectionH + 6), {Section{QRectF(3, 3, centreW, laneSectionH), "Waveform"}});
    auto* lanes = new LanesView(wave.get());
    // 225 - 22 - 4 - 5 leaves 194, the height named in the caption.
    lanes->setGeometry(8, 3 + 26, innerW, laneSectionH - 22 - 4 - 5);
    lanes->analysis = run.analysis;
    lanes->nch = demoChannels;
    // Copies the counts of all MAXCH channels, not only of those in use. The views keep this copy
    // and do not follow the log.
    for (std::size_t c = 0; c < MAXCH; ++c) lanes->faultsPerChannel[c] = run.log.perChannel()[c];
    sheet.addWidget("Waveform: LanesView 536x194, 10 s", wave);
    auto tall = std::make_shared<LanesView>();
    // 16 lanes of 26 plus another 16 give the 432 in the caption.
    tall->resize(innerW, 16 * 26 + 16);
    tall->analysis = run.analysis;
    tall->nch = demoChannels;
    tall->windowSec = 30;
    tall->gain = 4;
    tall->faultsPerChannel = lanes->faultsPerChannel;
    sheet.addWidget("LanesView 536x432, 30 s, gain 4 (lanes 26 high: RMS and level)", tall);
    auto focused = std::make_shared<LanesView>();
    focused->resize(innerW, 120);
    focused->analysis = run.analysis;
    focused->nch = demoChannels;
    focused->windowSec = 1;
    // An index, so 9 is the lane of channel 10, the one with the gap at 27 s.
    focused->focus = 9;
    focused->faultsPerChannel = lanes->faultsPerChannel;
    sheet.addWidget("LanesView focus ch 10, 1 s", focused);
    auto none = std::make_shared<LanesView>();
    none->resize(innerW, 120);
    sheet.addWidget("LanesView without analysis", none);

    // Timeline and snapshots, the centre column's foot.
    auto timeline = std::make_shared<TimelineView>();
    timeline->resize(centreW, 74);
    timeline->duration = duration;
    timeline->start = demoStart;
    timeline->entries = shared;
    timeline->selected = selected;
    sheet.addWidget("TimelineView 546x74 (selected: the gap at 27 s)", timeline);
    auto emptyTimeline = std::make_shared<TimelineView>();
    emptyTimeline->resize(centreW, 74);
    sheet.addWidget("TimelineView before any run", emptyTimeline);

    // Builds one snapshot view. A missing row leaves the view empty, so the tile still appears on
    // the sheet if the run produced no such finding.
    auto snapshotTile = [&](const char* caption, const std::optional<Entry>& row, double zoomSeconds) {
        auto v = std::make_shared<SnapshotView>();
        v->resize(centreW, 190);
        if (row) {
            if (row->snapshot) v->setSnapshot(*row->snapshot);
            v->title = snapshotTitle(*row);
            v->subtitle = snapshotSubtitle(*row);
        }
        // The zoom comes after the snapshot has been set. The detail cut by tick() is at most 0.45
        // s long, so zooms of 1 s and 5 s have to draw on the wide overview; 0 keeps the view's
        // own zoom.
        if (zoomSeconds > 0) v->zoomTo(zoomSeconds);
        sheet.addWidget(caption, v);
    };
    snapshotTile("SnapshotView 546x190: newest glitch (6 ms, points)", glitchRow, 0);
    snapshotTile("SnapshotView: the gap at 27 s (10 ms detail)", gapRow, 0);
    snapshotTile("SnapshotView: the gap zoomed out to 5 s (wide overview)", gapRow, 5);
    snapshotTile("SnapshotView: the gap zoomed to 1 s", gapRow, 1);
    auto emptySnap = std::make_shared<SnapshotView>();
    emptySnap->resize(centreW, 25);
    sheet.addWidget("SnapshotView without snapshot (25 high)", emptySnap);
    auto emptySnapTall = std::make_shared<SnapshotView>();
    emptySnapTall->resize(centreW, 80);
    sheet.addWidget("SnapshotView without snapshot (80 high)", emptySnapTall);

    // Right column: counts and the log.
    auto counts = std::make_shared<CountsView>();
    counts->resize(294, int(CountsView::wantedHeight()));
    counts->counts.assign(run.log.counts().begin(), run.log.counts().end());
    counts->everRan = true;
    counts->filter = {rawValue(Fault::glitch)};
    sheet.addWidget("CountsView 294x317 (filter: Glitch)", counts);
    auto countsClean = std::make_shared<CountsView>();
    countsClean->resize(294, int(CountsView::wantedHeight()));
    // No counts are given but a run is reported, which separates a clean result from a view that
    // has never seen a run.
    countsClean->everRan = true;
    sheet.addWidget("CountsView, clean run", countsClean);

    const int logH = 305, listH = logH - 22 - 6 - 5;
    auto logCol = column(QSize(300, logH + 6), {Section{QRectF(3, 3, 294, logH), "Log"}});
    // Not a child of the column: a scrolled list is larger than its frame, so the tile calls its
    // paint() with a chosen offset instead.
    auto list = std::make_shared<LogList>();
    list->resize(292, listH);
    list->setRows(shared);
    list->selected = selected;
    // The list scrolled to its bottom, as the controller keeps it.
    const qreal offset = std::max<qreal>(0, qreal(rows.size()) * LogList::rowH - listH);
    sheet.add(QStringLiteral("Log: LogList 292x%1, newest rows (%2 rows; selected: the gap at 27 s)").arg(listH).arg(rows.size()),
              logCol->size(), [logCol, list, offset, listH](QPainter& p) {
                  // The column goes first, so the list lies on top of its floor.
                  logCol->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
                  p.save();
                  p.translate(4, 3 + 28);
                  p.setClipRect(QRectF(0, 0, 292, listH));
                  // Moves the content up by the offset; paint() is then asked for just the part
                  // that lies inside the frame.
                  p.translate(0, -offset);
                  list->paint(p, QRectF(0, offset, 292, listH));
                  p.restore();
              });
    // The same list from its first row, with the lasting faults and the stream's dropouts.
    const int topH = 14 * int(LogList::rowH);
    sheet.add("LogList 292x238, first rows", QSize(292, topH), [list, topH](QPainter& p) {
        // This replaces the tile's own clip. Sheet::render() restores the painter after each tile,
        // so nothing needs undoing here.
        p.setClipRect(QRectF(0, 0, 292, topH));
        list->paint(p, QRectF(0, 0, 292, topH));
    });
    auto emptyList = std::make_shared<LogList>();
    emptyList->resize(292, 60);
    sheet.addWidget("LogList without rows", emptyList);

    sheet.addWidget("Round trip: waiting", roundTripPanel(RoundTripView::Waiting{}, false));
    sheet.addWidget("Round trip: idle", roundTripPanel(RoundTripView::Idle{}, false));
    sheet.addWidget("Round trip: idle, other signal running", roundTripPanel(RoundTripView::Idle{}, true));
}

// A pulse run, drawn before and after the simulated round trip grows at 30 s.
void addPulseViews(Sheet& sheet, DemoRun& run, const char* when) {
    // The same run is drawn at two moments, so all tiles here are snapshots. Drawn at render time,
    // both groups would show the state at 33 s.
    const QString at = QString::fromUtf8(when);
    sheet.addSnapshot("Levels, round-trip mode, " + at + ": bridges + DelayStripView 536x46", *levels(run, true, 3));
    auto wide = std::make_shared<DelayStripView>();
    wide->resize(1296, int(DelayStripView::wantedHeight));
    wide->analysis = run.analysis;
    wide->nch = demoChannels;
    sheet.addSnapshot("DelayStripView 1296x46 (1920 wide window), " + at, *wide);
    const std::optional<RoundTripFigures> f = run.roundTrip();
    // Without measured figures the panels are left out and the rest of the group still appears.
    if (f) {
        sheet.addSnapshot("Round trip: live, " + at, *roundTripPanel(RoundTripView::Live{*f}, false));
        sheet.addSnapshot("Round trip: last, " + at,
                          *roundTripPanel(RoundTripView::Last{*f, run.dateOf(run.analysis->pos.load()), 512}, false));
        // Works on a copy so that `f` stays whole. resize(1) also guarantees that a first group
        // exists before the next line changes it.
        RoundTripFigures one = *f;
        one.groups.resize(1);
        one.groups[0].to = 0;
        sheet.addSnapshot("Round trip: live, one group only, " + at, *roundTripPanel(RoundTripView::Live{one}, false));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The exit code is 2 for a missing argument, 1 if the image could not be written and 0 on
    // success.
    if (argc < 2) {
        std::fprintf(stderr, "usage: kit_sheet <out.png>\n");
        return 2;
    }
    // Times of day in the views are in UTC, whatever the machine's zone.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ value; this has to happen before any time is turned
    // into text.
    tzset();
    // Qt needs the application object before the first widget is made and until the last one is
    // gone, so it is declared ahead of the sheet that keeps the widgets.
    QApplication app(argc, argv);
    Sheet sheet;
    addPalette(sheet);
    addChrome(sheet);
    addSections(sheet);
    addButtons(sheet);
    addPopUps(sheet);
    addAlerts(sheet);
    // Declared after the sheet and so destroyed before it. The tiles outlive the run, but they
    // share its analysis and are all drawn while the run still exists.
    DemoRun tone(false);
    tone.runTo(30);
    addToneViews(sheet, tone);
    DemoRun pulse(true);
    pulse.runTo(29.5);
    addPulseViews(sheet, pulse, "29.5 s");
    // Continues the run from 29.5 s, so these tiles show the step in the round trip with its
    // earlier history still in the analysis.
    pulse.runTo(33);
    addPulseViews(sheet, pulse, "33 s");  // 3 s after the round trip grew by 512 samples
    // Tiles added with addWidget() are drawn only here. The width leaves room for the widest tile,
    // 1296, with a margin on both sides.
    QImage img = sheet.render(1400);
    // The format is given outright, so the file is a PNG whatever its name ends in.
    if (!img.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "kit_sheet: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
