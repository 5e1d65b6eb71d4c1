// Renders every control of the interface kit into one PNG sheet, to be checked by eye.
// Usage: kit_sheet <out.png>   (QT_QPA_PLATFORM=offscreen works)
//
// The sheet is a list of tiles; each group of tiles is added by one function. More views are
// added by appending another group in main().
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "interface/chrome.h"
#include "interface/chrome_button.h"
#include "interface/controls.h"
#include "interface/flipped_view.h"
#include "interface/fonts.h"
#include "interface/quorvadel_alert.h"
#include "interface/segmented_pop_up.h"
#include "interface/text_drawing.h"
#include "interface/theme.h"
#include "interface/themed_pop_up.h"

using namespace qv;

namespace {

struct Tile {
    QString caption;
    QSize size;
    std::function<void(QPainter&)> draw;  // draws into (0, 0, size)
};

struct Sheet {
    std::vector<Tile> tiles;
    void add(QString caption, QSize size, std::function<void(QPainter&)> draw) {
        tiles.push_back({std::move(caption), size, std::move(draw)});
    }
    // A widget rendered as it shows itself (it is kept alive by the tile).
    void addWidget(QString caption, std::shared_ptr<QWidget> w) {
        QSize size = w->size();
        add(std::move(caption), size, [w](QPainter& p) { w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren); });
    }
    // A widget as it looks now, for states that do not last (an open menu).
    void addSnapshot(QString caption, QWidget& w) {
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        add(std::move(caption), img.size(), [img](QPainter& p) { p.drawImage(0, 0, img); });
    }
    QImage render(int width) const;
};

QImage Sheet::render(int width) const {
    const int gap = 14, captionH = 16;
    // Lay tiles out in rows, left to right.
    struct Placed {
        const Tile* tile;
        QPoint at;
    };
    std::vector<Placed> placed;
    int x = gap, y = gap, rowH = 0;
    for (const Tile& t : tiles) {
        if (x > gap && x + t.size.width() > width - gap) {
            x = gap;
            y += rowH + gap;
            rowH = 0;
        }
        placed.push_back({&t, QPoint(x, y)});
        x += t.size.width() + gap;
        rowH = std::max(rowH, t.size.height() + captionH);
    }
    QImage img(width, y + rowH + gap, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x10, 0x10, 0x10));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Placed& pl : placed) {
        drawText(p, pl.tile->caption, QPointF(pl.at.x(), pl.at.y()), Fonts::mono(10), QColor(0x90, 0xa0, 0xff));
        p.save();
        p.translate(pl.at.x(), pl.at.y() + captionH);
        p.setClipRect(QRect(QPoint(), pl.tile->size));
        pl.tile->draw(p);
        p.restore();
    }
    return img;
}

void addPalette(Sheet& sheet) {
    const Palette pal = Theme::current();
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
    const int n = int(std::size(swatches)), cols = 10, cw = 84, ch = 34;
    sheet.add("palette \"dark\"", QSize(cols * cw, ((n + cols - 1) / cols) * ch), [=](QPainter& p) {
        p.fillRect(QRect(0, 0, cols * cw, ((n + cols - 1) / cols) * ch), pal.floor);
        for (int i = 0; i < n; ++i) {
            QRectF r((i % cols) * cw + 2, (i / cols) * ch + 2, cw - 4, 18);
            p.fillRect(r, pal.*(swatches[i].member));
            drawText(p, QString::fromUtf8(swatches[i].name), QPointF(r.left(), r.bottom() + 1), Fonts::mono(9), pal.dim);
        }
    });
}

void addChrome(Sheet& sheet) {
    const Palette pal = Theme::current();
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
    sheet.add("text: drawText / drawCentred / drawRight", ts, onFloor(ts, [pal](QPainter& p) {
                  p.fillRect(QRectF(0, 10, 320, 1), pal.faint);
                  p.fillRect(QRectF(160, 0, 1, 80), pal.faint);
                  drawText(p, "Left at x 4", QPointF(4, 10), Fonts::ui(11), pal.text);
                  drawCentred(p, "centred 160", 160, 30, Fonts::ui(11, true), pal.text);
                  drawRight(p, "right at 316", 316, 50, Fonts::mono(11), pal.accentText);
                  drawText(p, "0123456789 mono", QPointF(4, 62), Fonts::mono(11), pal.dim);
              }));
}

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

void addButtons(Sheet& sheet) {
    const Palette pal = Theme::current();
    auto holder = std::make_shared<QWidget>();
    holder->resize(470, 60);
    QPalette hp = holder->palette();
    hp.setColor(QPalette::Window, pal.ground);
    holder->setPalette(hp);
    holder->setAutoFillBackground(true);
    QObject* target = holder.get();
    int x = 10;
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

void addPopUps(Sheet& sheet) {
    const Palette pal = Theme::current();
    auto holder = std::make_shared<QWidget>();
    holder->resize(700, 44);
    QPalette hp = holder->palette();
    hp.setColor(QPalette::Window, pal.ground);
    holder->setPalette(hp);
    holder->setAutoFillBackground(true);
    const char* titles[] = {"48000 Hz", "built-in audio analog stereo (2 ch)", "a very long device name without remark",
                            "disabled"};
    int x = 10;
    for (const char* t : titles) {
        auto* pop = new ThemedPopUp(holder.get());
        pop->addItem(QString::fromUtf8(t));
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
    open->show();
    pop->showPopup();  // lit while open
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
    auto alert = std::make_shared<QuorvadelAlert>();
    setUp(*alert);
    auto picture = std::make_shared<QImage>();
    QTimer::singleShot(50, alert->window(), [alert, picture] {
        *picture = alert->window()->grab().toImage();
        alert->window()->done(0);
    });
    alert->runModal();
    struct Picture : QWidget {
        std::shared_ptr<QImage> img;
        std::shared_ptr<QuorvadelAlert> alert;
        void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, *img); }
    };
    auto w = std::make_shared<Picture>();
    w->img = picture;
    w->alert = alert;
    w->resize(picture->size());
    return w;
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kit_sheet <out.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
    Sheet sheet;
    addPalette(sheet);
    addChrome(sheet);
    addSections(sheet);
    addButtons(sheet);
    addPopUps(sheet);
    addAlerts(sheet);
    // More groups of tiles (the monitor views) go here.
    QImage img = sheet.render(1400);
    if (!img.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "kit_sheet: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
