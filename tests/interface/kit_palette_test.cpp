// The palette's colours and metrics, the text forms, fonts and the colour operations.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/k.h"
#include "interface/painting.h"
#include "interface/palette.h"
#include "interface/section.h"
#include "interface/theme.h"

namespace qv {
namespace {

// Holds the current palette, the colour shortcuts, hex parsing, text forms, cached fonts and the
// lighten and darken operations to fixed expectations. Most tests are table-driven: a row pairs an
// input or a pointer to a palette field with the value wanted, and one loop walks the rows and
// labels failures. The tests share no changing state and can run in any order. Fonts and the
// screen's resolution need a running QGuiApplication.
struct ColourCase {
    const char* name;
    PaletteColour member;
    int r, g, b;
    double alpha;
};

// Packs six hex digits into 0xRRGGBB. The string carries no '#': strtol stops at the first
// character that is not a digit and reports nothing here, so a mistyped row would turn into a
// smaller number or black.
int rgb(const char* hex6) { return int(std::strtol(hex6, nullptr, 16)); }

// Builds an opaque row, with the field's own name as failure text. Red needs no mask because six
// digits leave nothing above it: "3478d4" gives 52, 120 and 212.
#define HEX(member, hex) {#member, &Palette::member, rgb(hex) >> 16, (rgb(hex) >> 8) & 255, rgb(hex) & 255, 1.0}

// Colours with transparency are spelled out, since HEX fixes alpha at 1.0. Fields that share a
// value, such as accent and accentText, keep separate rows so that changing one is noticed. A
// colour added to Palette is not checked until it gets a row here.
const ColourCase kColours[] = {
    HEX(ground, "2b2b2a"),       HEX(lineSoft, "343433"),   HEX(text, "ecebe6"),       HEX(dim, "a7a39b"),
    HEX(faint, "74716a"),        HEX(accent, "f5941f"),     HEX(accentText, "f5941f"), HEX(onAccent, "1d1a14"),
    HEX(okUi, "4fcf6a"),         HEX(warnUi, "e9b640"),     HEX(badUi, "ff5c4d"),      HEX(blueUi, "3478d4"),
    HEX(purpleUi, "b48cff"),     HEX(cyanUi, "4fd1d9"),     HEX(lane, "171716"),       HEX(laneAlt, "1a1a19"),
    HEX(ruler, "141413"),        HEX(tick, "6f6f6d"),       HEX(screenDim, "8f8d88"),  HEX(grid, "2a2a29"),
    HEX(wave, "cac4b6"),         HEX(waveDim, "807b70"),    HEX(zero, "3a3a38"),       HEX(meterOff, "1c1c1b"),
    HEX(hold, "f3f2ee"),         {"selFill", &Palette::selFill, 0x34, 0x78, 0xd4, 0.16},
    HEX(selEdge, "3478d4"),      HEX(markerUI, "3478d4"),   HEX(ok, "4fcf6a"),         HEX(warn, "e9b640"),
    HEX(bad, "ff5c4d"),          HEX(blue, "3478d4"),       HEX(purple, "b48cff"),     HEX(cyan, "4fd1d9"),
    HEX(floor, "1e1e1d"),        HEX(headTop, "3a3a38"),    HEX(headBottom, "313130"), HEX(faceTop, "3f3f3d"),
    HEX(faceBottom, "333331"),   HEX(faceHoverTop, "484846"), HEX(faceHoverBottom, "3a3a38"),
    HEX(slot, "1c1c1b"),         HEX(screenTop, "181817"),  HEX(screenBottom, "121211"),
    {"edgeHi", &Palette::edgeHi, 255, 255, 255, 0.07},      {"edgeLo", &Palette::edgeLo, 0, 0, 0, 0.65},
    {"sunkLo", &Palette::sunkLo, 0, 0, 0, 0.85},            {"sunkHi", &Palette::sunkHi, 255, 255, 255, 0.04},
    {"rim", &Palette::rim, 0, 0, 0, 0.6},                   {"busLine", &Palette::busLine, 0, 0, 0, 0.0},
};

// The alpha tolerance is just over half an 8-bit step (1/510, about 0.00196), so an alpha rounded
// to 8 bits still passes: 0.16 becomes 41/255, or 0.1608.
void expectColour(const QColor& c, int r, int g, int b, double alpha, const char* what) {
    EXPECT_EQ(c.red(), r) << what;
    EXPECT_EQ(c.green(), g) << what;
    EXPECT_EQ(c.blue(), b) << what;
    EXPECT_NEAR(c.alphaF(), alpha, 0.002) << what;
}

TEST(PaletteTest, DarkColoursAndMetrics) {
    const Palette& p = Theme::current();
    EXPECT_EQ(p.name, QStringLiteral("dark"));
    // The pointer to member picks the field out of the palette under test, which lets one loop
    // cover every row.
    for (const ColourCase& c : kColours) expectColour(p.*(c.member), c.r, c.g, c.b, c.alpha, c.name);
    EXPECT_EQ(p.radius, 1);
    EXPECT_EQ(p.glow, 5);
    EXPECT_EQ(p.glowAlpha, 0.35);
    EXPECT_EQ(Palette::captionKern, 0.8);
    EXPECT_EQ(Palette::titleKern, 0.6);
    EXPECT_EQ(Palette::buttonKern, 0);
    expectColour(p.onMarker(), 255, 255, 255, 1.0, "onMarker");
    // A default-constructed palette gives the same white, so onMarker does not hang on the theme
    // in use.
    expectColour(Palette().onMarker(), 255, 255, 255, 1.0, "onMarker of another palette");

    EXPECT_EQ(Chrome::panelGap, 3);
    EXPECT_EQ(Chrome::panelFloor, 5);
    EXPECT_EQ(Chrome::frameInset, 5);
    EXPECT_EQ(Chrome::sectionHead, 22);
    EXPECT_EQ(Chrome::sectionPad, 8);
    expectColour(Chrome::frameColour(), 255, 255, 255, 0.13, "frameColour");
}

TEST(PaletteTest, ShortcutsReadTheCurrentPalette) {
    const Palette& p = Theme::current();
    // The shortcuts are called while this array is built and the fields are read in the loop
    // below, so both sides must come from the same current palette.
    const std::pair<QColor, PaletteColour> cases[] = {
        {K::text(), &Palette::text},     {K::dim(), &Palette::dim},         {K::faint(), &Palette::faint},
        {K::wave(), &Palette::wave},     {K::waveDim(), &Palette::waveDim}, {K::zero(), &Palette::zero},
        {K::accent(), &Palette::accent}, {K::ok(), &Palette::ok},           {K::bad(), &Palette::bad},
        {K::warn(), &Palette::warn},     {K::blue(), &Palette::blue},       {K::purple(), &Palette::purple},
        {K::cyan(), &Palette::cyan},     {K::okUi(), &Palette::okUi},       {K::warnUi(), &Palette::warnUi},
        {K::badUi(), &Palette::badUi},   {K::blueUi(), &Palette::blueUi},   {K::purpleUi(), &Palette::purpleUi},
        {K::cyanUi(), &Palette::cyanUi},
    };
    // QColor equality compares the stored components and alpha exactly, with no tolerance as in
    // expectColour.
    for (const auto& [got, member] : cases) EXPECT_EQ(got, p.*member);
    // Ties the pairs to a real number; the loop alone shows just that both sides agree.
    EXPECT_EQ(K::dim().rgb(), qRgb(0xa7, 0xa3, 0x9b));
}

TEST(ThemeTest, HexParsing) {
    // Opaque magenta is the answer to malformed text, so a bad colour shows up on screen instead
    // of passing for black.
    const QColor magenta = QColor::fromRgbF(1, 0, 1, 1);
    const struct {
        const char16_t* text;
        QColor want;
    } cases[] = {
        {u"#2b2b2a", QColor(0x2b, 0x2b, 0x2a)}, {u"2b2b2a", QColor(0x2b, 0x2b, 0x2a)},
        {u"#2B2B2A", QColor(0x2b, 0x2b, 0x2a)}, {u"#abc", QColor(0xaa, 0xbb, 0xcc)},
        {u"abc", QColor(0xaa, 0xbb, 0xcc)},     {u"#000000", QColor(0, 0, 0)},
        {u"ffffff", QColor(255, 255, 255)},      {u"", magenta},
        {u"#", magenta},                         {u"#12345", magenta},
        {u"#1234567", magenta},                  {u"##abcdef", magenta},
        {u"##abc", magenta},                     {u"#12345g", magenta},
        {u"+12345", magenta},                    {u" 12345", magenta},
    };
    // Accepted are three or six hex digits in either case after at most one '#'. Three digits are
    // doubled, so "abc" reads as aabbcc. "+12345" and " 12345" have six characters and would get
    // through a lenient number parser such as strtol, so each character has to be a hex digit.
    for (const auto& c : cases) {
        QColor got = Theme::hex(QStringView(c.text));
        EXPECT_EQ(got.rgba(), c.want.rgba()) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(got.alphaF(), 1.0f);
    }
}

TEST(PaletteTest, CaptionAndButtonLabelForms) {
    // The caption upper-cases the whole text and may grow, as "straße" becomes "STRASSE". The
    // button label raises just the first character and leaves the rest alone; "4 ch" stays as it
    // is because its first character has no upper case.
    const struct {
        QString in, caption, label;
    } cases[] = {
        {"round trip", "ROUND TRIP", "Round trip"},
        {"", "", ""},
        {"x", "X", "X"},
        {"élan (2 in)", "ÉLAN (2 IN)", "Élan (2 in)"},
        {"straße", "STRASSE", "Straße"},
        {"Already Up", "ALREADY UP", "Already Up"},
        {"e\u0301cho", "E\u0301CHO", "E\u0301cho"},  // a combining accent stays with its letter
        {"4 ch", "4 CH", "4 ch"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Palette::caption(c.in), c.caption) << c.in.toStdString();
        EXPECT_EQ(Palette::buttonLabel(c.in), c.label) << c.in.toStdString();
    }
}

TEST(FontsTest, CacheKeysWeightsAndSizes) {
    // Fonts hands out pointers to cached fonts, so equal pointers here mean the same cache entry,
    // and a default weight must land on the same entry as an explicit false.
    const QFont* ui10 = Fonts::ui(10);
    ASSERT_NE(ui10, nullptr);
    EXPECT_EQ(Fonts::caption(10), ui10);
    EXPECT_EQ(Fonts::ui(10, false), ui10);
    EXPECT_NE(Fonts::ui(10, true), ui10);
    EXPECT_EQ(Fonts::ui(10, true)->weight(), QFont::Medium);
    EXPECT_EQ(ui10->weight(), QFont::Normal);
    // Separate entries holding equal fonts: the pointers differ while the fonts compare equal.
    EXPECT_NE(Fonts::meta(10), Fonts::mono(10));
    EXPECT_EQ(*Fonts::meta(10), *Fonts::mono(10));
    EXPECT_EQ(Fonts::mono(10, true)->weight(), QFont::Medium);
    // The key keeps fractions of a size; rounding 9.5 to 10 would hand back the wrong font.
    EXPECT_NE(Fonts::ui(9.5), Fonts::ui(10));
    EXPECT_EQ(Fonts::ui(9.5), Fonts::ui(9.5));

    // A size is in device-independent pixels.
    qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // Converts points back to pixels: at 96 dpi a size of 11 is 8.25 points, and 8.25 * 96 / 72 is
    // 11 again.
    for (qreal size : {9.0, 11.0, 15.0}) EXPECT_NEAR(Fonts::ui(size)->pointSizeF() * dpi / 72, size, 1e-9);
}

TEST(FontsTest, MonoDigitsHaveEqualWidths) {
    for (const QFont* f : {Fonts::mono(10), Fonts::mono(13, true), Fonts::meta(9)}) {
        ASSERT_NE(f, nullptr);
        QFontMetricsF m(*f);
        // Equal advances keep a changing readout from shifting sideways; '0' is the reference, so
        // the loop starts at '1'.
        for (char16_t d = u'1'; d <= u'9'; ++d) EXPECT_EQ(m.horizontalAdvance(QChar(d)), m.horizontalAdvance(u'0'));
    }
}

TEST(TextTest, LineHeight) {
    // Without a font the height falls back to a fixed 13.
    EXPECT_EQ(lineHeight(nullptr), 13);
    const QFont* f = Fonts::ui(11);
    QFontMetricsF m(*f);
    // The sum is rounded up, not to nearest, so a line is not cut: 12.2 would give 13.
    EXPECT_EQ(lineHeight(f), std::ceil(m.ascent() + m.descent() + m.leading()));
    EXPECT_GE(lineHeight(f), 11);
}

TEST(ColourTest, LighterAndDarkerWorkInSrgb) {
    // Lighter moves each channel towards white, 0.2 + 0.8 * 0.14 = 0.312; darker scales it down,
    // 0.2 * 0.94 = 0.188. Alpha stays at 0.5 in both.
    const QColor c = QColor::fromRgbF(0.2f, 0.4f, 0.8f, 0.5f);
    const struct {
        QColor got;
        float r, g, b;
    } cases[] = {
        {lighter(c, 0), 0.2f, 0.4f, 0.8f},     {darker(c, 0), 0.2f, 0.4f, 0.8f},
        {lighter(c, 1), 1, 1, 1},               {darker(c, 1), 0, 0, 0},
        {lighter(c, 0.5), 0.6f, 0.7f, 0.9f},    {darker(c, 0.5), 0.1f, 0.2f, 0.4f},
        {lighter(c, 0.14), 0.312f, 0.484f, 0.828f},
        {darker(c, 0.06), 0.188f, 0.376f, 0.752f},
    };
    for (const auto& k : cases) {
        // The tolerance is finer than an 8-bit step, so results rounded to 8 bits would fail:
        // 0.312 would come back as 80/255, or 0.3137.
        EXPECT_NEAR(k.got.redF(), k.r, 1e-4);
        EXPECT_NEAR(k.got.greenF(), k.g, 1e-4);
        EXPECT_NEAR(k.got.blueF(), k.b, 1e-4);
        EXPECT_NEAR(k.got.alphaF(), 0.5, 1e-4);
    }
    // An HSV colour is taken in sRGB.
    QColor hsv = QColor::fromHsvF(0, 1, 1);
    // The input is pure red, whose green of 0 goes halfway to white.
    EXPECT_NEAR(lighter(hsv, 0.5).greenF(), 0.5, 1e-4);
    // An invalid colour stays invalid instead of turning into a shade of black.
    EXPECT_FALSE(lighter(QColor(), 0.5).isValid());
}

TEST(SectionTest, Equality) {
    // The fields left out take their defaults, a dim note and a visible head, which the checks
    // below rely on.
    const Section a{QRectF(0, 0, 100, 50), "Meters", "2 ch"};
    Section b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.noteTone, &Palette::dim);
    EXPECT_TRUE(a.head);
    // One field is changed at a time and b is reset from a in between, so each inequality can come
    // from that field alone.
    b.noteTone = &Palette::badUi;
    EXPECT_FALSE(a == b);
    b = a;
    b.frame.setWidth(100.5);
    EXPECT_FALSE(a == b);
    b = a;
    b.head = false;
    EXPECT_FALSE(a == b);
    b = a;
    b.note = "3 ch";
    EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace qv
