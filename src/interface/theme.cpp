/*
 * Builds the palette from colour texts and keeps it until the program ends. The first call of
 * current() copies dark(), which runs makeDark() once; later calls return references to the stored
 * palettes. Both are function statics, so C++ constructs each once even when threads race. hex()
 * reports no error for a text it cannot read but returns a colour that stands out.
 */
#include "interface/theme.h"

#include <QString>

namespace qv::Theme {

namespace {

// Compares with the ASCII ranges, so digits of other scripts give -1 too.
int hexDigit(QChar c) {
    char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

QColor white(qreal alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }
QColor black(qreal alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }

Palette makeDark() {
    Palette p;
    p.name = QStringLiteral("dark");
    p.ground = hex(u"#2b2b2a");
    p.lineSoft = hex(u"#343433");
    p.text = hex(u"#ecebe6");
    p.dim = hex(u"#a7a39b");
    p.faint = hex(u"#74716a");
    p.accent = hex(u"#f5941f");
    p.accentText = hex(u"#f5941f");
    p.onAccent = hex(u"#1d1a14");
    p.okUi = hex(u"#4fcf6a");
    p.warnUi = hex(u"#e9b640");
    p.badUi = hex(u"#ff5c4d");
    p.blueUi = hex(u"#3478d4");
    p.purpleUi = hex(u"#b48cff");
    p.cyanUi = hex(u"#4fd1d9");
    p.lane = hex(u"#171716");
    p.laneAlt = hex(u"#1a1a19");
    p.ruler = hex(u"#141413");
    p.tick = hex(u"#6f6f6d");
    p.screenDim = hex(u"#8f8d88");
    p.grid = hex(u"#2a2a29");
    p.wave = hex(u"#cac4b6");
    p.waveDim = hex(u"#807b70");
    p.zero = hex(u"#3a3a38");
    p.meterOff = hex(u"#1c1c1b");
    p.hold = hex(u"#f3f2ee");
    p.selFill = hex(u"#3478d4");
    // hex() returns opaque colours, so the alpha is set after the assignment; a later assignment
    // would lose it.
    p.selFill.setAlphaF(0.16f);
    p.selEdge = hex(u"#3478d4");
    p.markerUI = hex(u"#3478d4");
    p.ok = hex(u"#4fcf6a");
    p.warn = hex(u"#e9b640");
    p.bad = hex(u"#ff5c4d");
    p.blue = hex(u"#3478d4");
    p.purple = hex(u"#b48cff");
    p.cyan = hex(u"#4fd1d9");
    p.radius = 1;
    p.floor = hex(u"#1e1e1d");
    p.headTop = hex(u"#3a3a38");
    p.headBottom = hex(u"#313130");
    p.faceTop = hex(u"#3f3f3d");
    p.faceBottom = hex(u"#333331");
    p.faceHoverTop = hex(u"#484846");
    p.faceHoverBottom = hex(u"#3a3a38");
    p.slot = hex(u"#1c1c1b");
    p.screenTop = hex(u"#181817");
    p.screenBottom = hex(u"#121211");
    p.edgeHi = white(0.07);
    p.edgeLo = black(0.65);
    p.sunkLo = black(0.85);
    p.sunkHi = white(0.04);
    p.rim = black(0.6);
    // Alpha 0, so normal drawing with it leaves no mark.
    p.busLine = QColor::fromRgbF(0, 0, 0, 0);
    p.glow = 5;
    p.glowAlpha = 0.35;
    return p;
}

}  // namespace

QColor hex(QStringView text) {
    QString s = text.toString();
    // Takes off one # at most: "##abc" leaves four characters and ends in magenta.
    if (s.startsWith(u'#')) s.remove(0, 1);
    // Doubles each digit, so "f80" becomes "ff8800". Nothing is checked here; the six-digit pass
    // below rejects bad characters.
    if (s.size() == 3) {
        QString doubled;
        for (QChar c : s) {
            doubled.append(c);
            doubled.append(c);
        }
        s = doubled;
    }
    if (s.size() == 6) {
        unsigned value = 0;
        bool good = true;
        for (QChar c : s) {
            int d = hexDigit(c);
            if (d < 0) {
                good = false;
                break;
            }
            // Moves the earlier digits up four bits, so six digits fill 24 bits with red on top:
            // "3478d4" splits into 52, 120 and 212.
            value = value * 16 + unsigned(d);
        }
        if (good)
            return QColor::fromRgbF(float((value >> 16) & 0xff) / 255.f, float((value >> 8) & 0xff) / 255.f,
                                    float(value & 0xff) / 255.f, 1.f);
    }
    return QColor::fromRgbF(1, 0, 1, 1);
}

const Palette& dark() {
    static const Palette palette = makeDark();
    return palette;
}

const Palette& current() {
    static const Palette palette = dark();
    return palette;
}

}  // namespace qv::Theme
