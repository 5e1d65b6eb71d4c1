// The update feed's rules: where it lives, the running version, reading a
// feed document, the order of versions, which download links are trusted and
// the update menu item's title. Pure functions, callable from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace qv::Update {

// One offered release.
struct Offer {
    std::string version;       // 1 to 16 numerals and "."
    QUrl download;             // always passes trusted()
    std::string downloadText;  // the link exactly as the feed wrote it
    std::string notes;         // trimmed, at most 400 user-perceived characters
    bool operator==(const Offer&) const = default;
};

// The largest feed document read, in bytes.
inline constexpr qsizetype maxFeedBytes = 65535;
inline constexpr std::int64_t maxNotes = 400;

// Build-time configuration: the host serving the feed, and the domain (lower
// case) every download link must lie on.
std::string host();
std::string domain();
// https://host()/updates/quorvadel.json
QUrl feed();
// The project version compiled in, or "0".
std::string current();

// The offer of a feed document, or none when it breaks any rule.
std::optional<Offer> parse(const QByteArray& document);
// -1, 0 or 1 as a is earlier than, equal to or later than b.
int compare(std::string_view a, std::string_view b);
// https, no user name or password, a host of letters, digits, "." and "-"
// that is domain() or one of its subdomains.
bool trusted(const QUrl& url);
// The offer when its version is later than `version`.
std::optional<Offer> newer(const std::optional<Offer>& offer, std::string_view version);
// "Check for Updates…", or "Update Available: Quorvadel 1.2…".
QString menuTitle(const std::optional<Offer>& offer);

}  // namespace qv::Update
