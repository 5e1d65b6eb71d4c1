#include "interface/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <charconv>
#include <map>
#include <string>

namespace qv::Fonts {

namespace {

// Families in order of preference. The first that is installed and has equal-width digits serves
// both ui and mono (the system font's digits are what mono is about); one with a real Medium face is
// preferred so that "bold" shows. DejaVu Sans Mono is the last resort for mono.
const QStringList& preferred() {
    static const QStringList families = {QStringLiteral("Roboto"), QStringLiteral("Noto Sans"),
                                         QStringLiteral("DejaVu Sans")};
    return families;
}

bool digitsEqual(const QFont& font) {
    QFontMetricsF m(font);
    qreal w0 = m.horizontalAdvance(QChar(u'0'));
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (m.horizontalAdvance(QChar(d)) != w0) return false;
    return true;
}

bool hasMedium(const QString& family) {
    for (const QString& style : QFontDatabase::styles(family))
        if (QFontDatabase::weight(family, style) == QFont::Medium) return true;
    return false;
}

struct Families {
    QString ui;
    QString mono;
};

// Checked once, at the first font asked for.
Families chooseFamilies() {
    const QStringList installed = QFontDatabase::families();
    QString withDigits;
    for (const QString& family : preferred()) {
        if (!installed.contains(family)) continue;
        QFont probe(family);
        probe.setPixelSize(20);
        if (!digitsEqual(probe)) continue;
        if (hasMedium(family)) return {family, family};
        if (withDigits.isEmpty()) withDigits = family;
    }
    if (!withDigits.isEmpty()) return {withDigits, withDigits};
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QString mono = installed.contains(QStringLiteral("DejaVu Sans Mono")) ? QStringLiteral("DejaVu Sans Mono")
                                                                           : fixed.family();
    return {system.family(), mono};
}

const Families& families() {
    static const Families chosen = chooseFamilies();
    return chosen;
}

// Never destroyed: fonts must not outlive the font database at exit.
std::map<std::string, QFont>& cache() {
    static auto* map = new std::map<std::string, QFont>;
    return *map;
}

std::string sizeText(qreal size) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(size));
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

const QFont* make(char kind, qreal size, bool bold, bool withWeightKey) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    std::string key(1, kind);
    key += sizeText(size);
    if (withWeightKey) key += bold ? "true" : "false";
    auto& map = cache();
    auto it = map.find(key);
    if (it != map.end()) return &it->second;

    const Families& f = families();
    QFont font(kind == 'u' ? f.ui : f.mono);
    QScreen* screen = QGuiApplication::primaryScreen();
    qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    if (dpi <= 0) dpi = 96.0;
    font.setPointSizeF(size * 72.0 / dpi);
    font.setWeight(bold ? QFont::Medium : QFont::Normal);
    return &map.emplace(std::move(key), font).first->second;
}

}  // namespace

const QFont* ui(qreal size, bool bold) { return make('u', size, bold, true); }
const QFont* mono(qreal size, bool bold) { return make('m', size, bold, true); }
const QFont* caption(qreal size) { return ui(size, false); }
const QFont* meta(qreal size) { return make('r', size, false, false); }

}  // namespace qv::Fonts
