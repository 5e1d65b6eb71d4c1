/*
 * Turns the raw bytes of a feed into a checked offer and ranks dotted versions. parse() gives up
 * at the first check that fails, so an offer it returns has passed the version, link and host
 * rules together. newer() then sets that offer against a version through compare(), which works on
 * the numbers between the dots, and menuTitle() words the result. No function keeps state between
 * calls, so no order among them is needed.
 */
#include "app/update/update.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "findings/text.h"

namespace qv::Update {

namespace {

bool isNumeral(char32_t c) {
    // Accepts any code point with a Unicode numeric type, not just 0 to 9: "½" passes here, though
    // piece() reads it as 0.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool validVersion(const QString& v) {
    const std::string utf8 = v.toStdString();
    const std::int64_t n = graphemeCount(utf8);
    if (n < 1 || n > 16) return false;
    // Checked as whole code points: a numeral outside the basic plane takes two UTF-16 units, and
    // neither half alone has a numeric type.
    const auto points = v.toUcs4();
    return std::all_of(points.begin(), points.end(), [](char32_t c) { return c == U'.' || isNumeral(c); });
}

// A link is taken as the feed wrote it only when it is plain printable
// ASCII: no spaces, controls or look-alike letters to print or open.
bool plainLink(const QString& s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

// A version piece as a whole decimal number; anything else counts as 0.
std::int64_t piece(std::string_view s) {
    // from_chars accepts a leading "-" but no "+", so one "+" is taken off by hand. The second
    // test keeps "+-5" from then being read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-' || s.front() == '+') return 0;
    }
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole piece: "2b" stops at the "b" and gives 0, and so does a value
    // too large for 64 bits.
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return v;
}

std::vector<std::int64_t> pieces(std::string_view s) {
    std::vector<std::int64_t> out;
    while (true) {
        const auto dot = s.find('.');
        const std::string_view p = s.substr(0, dot);
        // Empty pieces are dropped rather than counted as 0, so "1..2" yields {1, 2}, the same as
        // "1.2".
        if (!p.empty()) out.push_back(piece(p));
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

}  // namespace

std::string host() { return QV_UPDATE_HOST; }

std::string domain() { return QV_UPDATE_DOMAIN; }

QUrl feed() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromStdString(host()));
    url.setPath(QStringLiteral("/updates/quorvadel.json"));
    return url;
}

std::string current() {
    const std::string v = QV_VERSION;
    return v.empty() ? "0" : v;
}

std::optional<Offer> parse(const QByteArray& document) {
    if (document.size() > maxFeedBytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject top = doc.object();
    if (top.isEmpty()) return std::nullopt;
    const QJsonValue releaseValue = top.value(QStringLiteral("release"));
    if (!releaseValue.isObject()) return std::nullopt;
    const QJsonObject release = releaseValue.toObject();
    if (release.isEmpty()) return std::nullopt;

    const QJsonValue version = release.value(QStringLiteral("version"));
    if (!version.isString() || !validVersion(version.toString())) return std::nullopt;

    const QJsonValue download = release.value(QStringLiteral("download"));
    if (!download.isString() || !plainLink(download.toString())) return std::nullopt;
    // Strict parsing refuses a malformed link where the tolerant default would repair it, and the
    // opened address would then differ from downloadText.
    const QUrl link(download.toString(), QUrl::StrictMode);
    if (!link.isValid() || !trusted(link)) return std::nullopt;

    Offer offer;
    offer.version = version.toString().toStdString();
    offer.download = link;
    offer.downloadText = download.toString().toStdString();
    const QJsonValue notes = release.value(QStringLiteral("notes"));
    // Notes are optional: a missing or non-string value leaves them empty and the offer stands.
    // They are trimmed before the cut, so leading white space does not use up the 400 characters.
    if (notes.isString()) {
        const std::string trimmed = notes.toString().trimmed().toStdString();
        offer.notes = std::string(graphemePrefix(trimmed, maxNotes));
    }
    return offer;
}

int compare(std::string_view a, std::string_view b) {
    const auto pa = pieces(a);
    const auto pb = pieces(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // The shorter version is padded with zeros, so "1.2" equals "1.2.0". Pieces compare as
        // numbers: "1.10" is later than "1.9" because 10 > 9.
        const std::int64_t x = i < pa.size() ? pa[i] : 0;
        const std::int64_t y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool trusted(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
    if (!url.userInfo().isEmpty()) return false;
    // The encoded form turns an international name into its ASCII "xn--" spelling, so the
    // comparison below never sees non-ASCII look-alikes. The character test also turns away IPv6
    // addresses, which contain colons.
    const QString h = url.host(QUrl::FullyEncoded).toLower();
    if (h.isEmpty()) return false;
    const bool plain = std::all_of(h.begin(), h.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
    });
    if (!plain) return false;
    const QString d = QString::fromStdString(domain());
    // The added dot ties the match to a label boundary: for the domain "example.org",
    // "dl.example.org" passes and "notexample.org" does not.
    return h == d || h.endsWith(u'.' + d);
}

std::optional<Offer> newer(const std::optional<Offer>& offer, std::string_view version) {
    if (offer && compare(offer->version, version) == 1) return offer;
    return std::nullopt;
}

QString menuTitle(const std::optional<Offer>& offer) {
    if (!offer) return QStringLiteral("Check for Updates…");
    return QStringLiteral("Update Available: Quorvadel ") + QString::fromStdString(offer->version) + QStringLiteral("…");
}

}  // namespace qv::Update
