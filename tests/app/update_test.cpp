// The update feed's rules, the stored keys, the offer alert and the one-shot
// check's lines on local feed files.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <string>

#include "app/update/update.h"
#include "app/update/update_alert.h"
#include "app/update/update_once.h"
#include "app/update/update_prefs.h"
#include "findings/text.h"
#include "tests/app/update_test_support.h"

namespace {

using namespace qv;
using qv::test::feedDocument;
using qv::test::writeFeed;

// Checks the update rules on plain values first, then the stored keys, the alert and the one-line
// check built on them. Feed documents are made in memory and either handed straight to the parser
// or written to a temporary folder and read back by path. Links are built from the build's own
// domain, so the cases hold whichever domain that is. Tests that look at stored keys clear the
// shared settings file first, because an earlier test may have left values in it.
std::string link(const std::string& host, const std::string& path = "/quorvadel-2.0.tar.gz") {
    return "https://" + host + path;
}

std::string dl() { return link("downloads." + Update::domain()); }

// Each call opens a new object on the same file. Its pending changes are written at the latest
// when it is destroyed, which is why callers that clear the file do so in a block of their own.
QSettings settingsFile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvadel"), QStringLiteral("Quorvadel"));
}

TEST(UpdateRules, FeedAddressAndRunningVersionComeFromTheBuild) {
    EXPECT_EQ(Update::feed().toString().toStdString(), "https://" + Update::host() + "/updates/quorvadel.json");
    EXPECT_FALSE(Update::host().empty());
    // Holds only when the domain has no capitals. QUrl gives the host of an address in lower case,
    // so a domain with capitals would differ from it.
    EXPECT_EQ(Update::domain(), QString::fromStdString(Update::domain()).toLower().toStdString());
    EXPECT_EQ(Update::current(), QV_VERSION);
}

TEST(UpdateRules, VersionsAreOrderedPieceByPiece) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Pieces compare as numbers, so 1.10 beats 1.9 although it sorts lower as text. Missing pieces
    // count as 0, which makes 2 equal to 2.0. Empty pieces are dropped: 1..2 is 1.2, and .1 is
    // just 1, which beats 0.1. In 1.2b the second piece is no number and counts as 0, so it equals
    // 1.0.
    const Case cases[] = {
        {"2.0", "2.0.0", 0},     {"2", "2.0", 0},         {"1.10", "1.9", 1},   {"1.9", "1.10", -1},
        {"1..2", "1.2", 0},      {"1.2b", "1.0", 0},      {"1.2", "1.2.1", -1}, {"", "0", 0},
        {"3", "2.99.99", 1},     {".1", "0.1", 1},        {"10", "9", 1},       {"0.0.1", "0.0.0.9", 1},
        // Out of the 64-bit range, or not a whole number: the piece counts as 0.
        {"99999999999999999999", "0", 0}, {"1.x", "1", 0}, {"1.٢", "1.0", 0},
        {"9223372036854775807", "9223372036854775806", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Update::compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the two sides must flip the sign, and equal versions must stay at 0. An order
        // that failed this could call both versions newer.
        EXPECT_EQ(Update::compare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(UpdateRules, OnlyHttpsLinksOnTheDomainOrItsSubdomainsAreTrusted) {
    const std::string d = Update::domain();
    struct Case {
        std::string url;
        bool trusted;
    };
    // The host alone decides, together with the https scheme and the absence of a user name. A
    // port is allowed, and capitals in the host make no difference.
    const Case cases[] = {
        {link(d), true},
        {link("downloads." + d), true},
        {link("A.B." + QString::fromStdString(d).toUpper().toStdString()), true},
        {"https://downloads." + d + ":8443/x", true},
        {"http://downloads." + d + "/x", false},
        {"ftp://" + d + "/x", false},
        {link("evil" + d), false},              // only ends with the domain's letters
        {link(d + ".evil.net"), false},          // the domain as a subdomain of another
        {link("evil.net"), false},
        {"https://" + d + "@evil.net/x", false},  // the domain as a user name
        {"https://user@" + d + "/x", false},
        {"https:///" + d + "/x", false},          // no host
        {link("[::1]"), false},
    };
    for (const Case& c : cases) {
        // Strict parsing keeps QUrl from repairing a malformed address, so the rule judges the
        // link as it was written.
        EXPECT_EQ(Update::trusted(QUrl(QString::fromStdString(c.url), QUrl::StrictMode)), c.trusted) << c.url;
    }
}

TEST(UpdateRules, AFeedThatBreaksAnyRuleGivesNoOffer) {
    const std::string d = dl();
    // Most entries break a single rule and are otherwise good. Versions may hold digits and dots
    // only, up to 16 characters: nine digits and eight dots make 17. Nothing is trimmed, so "1.0 "
    // fails. Links fail on a raw space, on a character that reverses the display order and on a
    // host outside ASCII, even below the right domain. A version or download that is not a string
    // is refused, not converted.
    const QByteArray bad[] = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"release": {}})",
        R"({"release": "1.0"})",
        R"({"other": {"version": "2.0", "download": ")" + QByteArray::fromStdString(d) + "\"}}",
        feedDocument("", d),
        feedDocument("1.2.3.4.5.6.7.8.9", d),  // 17 characters
        feedDocument("1.2b", d),
        feedDocument("1-2", d),
        feedDocument("1.0 ", d),
        feedDocument("2.0", "http://downloads." + Update::domain() + "/x"),
        feedDocument("2.0", link("evil" + Update::domain())),
        feedDocument("2.0", link("downloads." + Update::domain(), "/a b")),
        feedDocument("2.0", link("downloads." + Update::domain(), "/\u202Egz.exe")),
        feedDocument("2.0", link("bücher." + Update::domain())),
        R"({"release": {"version": 2, "download": ")" + QByteArray::fromStdString(d) + "\"}}",
        R"({"release": {"version": "2.0", "download": 5}})",
        R"({"release": {"version": "2.0"}})",
    };
    for (const QByteArray& doc : bad) EXPECT_FALSE(Update::parse(doc)) << doc.toStdString();
}

TEST(UpdateRules, AValidFeedGivesItsOfferWithTheLinkAsWritten) {
    // The capitals matter: QUrl turns the host into lower case, so the text can come back
    // unchanged only if the offer keeps it apart from the parsed address.
    const std::string written = "https://Downloads." + QString::fromStdString(Update::domain()).toUpper().toStdString() +
                                "/q.tar.gz?from=feed";
    // The version has exactly 16 characters, the longest allowed. Unknown keys are passed over,
    // and notes of the wrong type count as empty instead of spoiling the offer.
    const auto offer = Update::parse(R"({"ignored": 1, "release": {"version": "1.2.3.4.5.6.7.88", "download": ")" +
                                     QByteArray::fromStdString(written) + R"(", "notes": 7, "extra": true}})");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "1.2.3.4.5.6.7.88");
    EXPECT_EQ(offer->downloadText, written);
    EXPECT_EQ(offer->download, QUrl(QString::fromStdString(written)));
    EXPECT_EQ(offer->notes, "");  // not a string
    // Numerals of other scripts are numerals too.
    EXPECT_TRUE(Update::parse(feedDocument("٢.٠", dl())));
}

TEST(UpdateRules, NotesAreTrimmedAndCutTo400UserPerceivedCharacters) {
    // Each unit is one user-perceived character.
    for (const std::string& unit : {std::string("n"), std::string("e\u0301"), std::string("😀"),
                                   std::string("🇩🇪")}) {
        // Trimming must come before cutting. Were these four blanks counted among the 400, only
        // 396 units would be left.
        std::string notes = " \n\t ";
        for (int i = 0; i < 500; ++i) notes += unit;
        notes += "\n  ";
        const auto offer = Update::parse(feedDocument("2.0", dl(), notes));
        ASSERT_TRUE(offer);
        std::string want;
        for (int i = 0; i < 400; ++i) want += unit;
        // The units differ in size: the accented e is two code points, and the flag is two code
        // points or four UTF-16 units. A limit of 400 UTF-16 units would keep only 100 flags.
        EXPECT_EQ(offer->notes, want) << unit;
        // A cut in the middle of a character's bytes would leave text that is no longer valid
        // UTF-8.
        EXPECT_TRUE(isValidUtf8(offer->notes));
    }
    const auto shortNotes = Update::parse(feedDocument("2.0", dl(), "\n  Faster start.  \n"));
    ASSERT_TRUE(shortNotes);
    EXPECT_EQ(shortNotes->notes, "Faster start.");
}

TEST(UpdateRules, TheSizeCapIs65535Bytes) {
    // Padding inside the JSON document keeps it valid at any length.
    auto ofSize = [](qsizetype size) {
        QByteArray doc = feedDocument("2.0", dl());
        // Position 1 is just behind the opening brace, where JSON allows blanks. The number of
        // blanks is what the document lacks to reach the size, so the result has exactly that many
        // bytes.
        doc.insert(1, QByteArray(size - doc.size(), ' '));
        return doc;
    };
    EXPECT_TRUE(Update::parse(ofSize(65535)));
    EXPECT_FALSE(Update::parse(ofSize(65536)));
}

TEST(UpdateRules, NewerAndTheMenuTitle) {
    Update::Offer offer{"1.10", QUrl(QString::fromStdString(dl())), dl(), ""};
    EXPECT_TRUE(Update::newer(offer, "1.9"));
    // 1.10.0 equals 1.10, and an equal version is not newer. Otherwise users would be offered the
    // version they already run.
    EXPECT_FALSE(Update::newer(offer, "1.10.0"));
    EXPECT_FALSE(Update::newer(offer, "2"));
    // Without an offer the answer is no, even against the lowest version.
    EXPECT_FALSE(Update::newer(std::nullopt, "0"));
    EXPECT_EQ(Update::menuTitle(std::nullopt), QStringLiteral("Check for Updates…"));
    EXPECT_EQ(Update::menuTitle(offer), QStringLiteral("Update Available: Quorvadel 1.10…"));
}

TEST(UpdatePrefs, KeysLiveInTheSettingsFileWithTheirDefaults) {
    {
        // The block ends the object's life before the defaults are read, so the cleared state is
        // in the file by then.
        auto d = settingsFile();
        d.clear();
    }
    EXPECT_TRUE(UpdatePrefs::isAuto());
    EXPECT_EQ(UpdatePrefs::checkedAt(), 0);
    EXPECT_EQ(UpdatePrefs::toldVersion(), "");

    UpdatePrefs::setAuto(false);
    // A quarter has an exact binary form, so the value can be compared for equality and its text
    // in the file is short and certain.
    UpdatePrefs::setCheckedAt(1700000000.25);
    UpdatePrefs::setToldVersion("1.2");
    EXPECT_FALSE(UpdatePrefs::isAuto());
    EXPECT_EQ(UpdatePrefs::checkedAt(), 1700000000.25);
    EXPECT_EQ(UpdatePrefs::toldVersion(), "1.2");

    // On disk, in the one INI file, readable by any other reader of it.
    QFile file(settingsFile().fileName());
    // Reading the raw bytes pins the key names and the way values are written, which a round trip
    // through UpdatePrefs alone would not show.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("updateCheckAuto=false")) << text.toStdString();
    EXPECT_TRUE(text.contains("updateCheckedAt=1700000000.25")) << text.toStdString();
    EXPECT_TRUE(text.contains("updateToldVersion=1.2")) << text.toStdString();
    EXPECT_TRUE(settingsFile().fileName().endsWith(QStringLiteral("/Quorvadel/Quorvadel.conf")));
}

TEST(UpdateAlert, ShowsTheNotesAsPlainTextAndOffersTheDownload) {
    // The markup in the notes has to reach the user as typed. If it were rendered, a feed could
    // put images and links into the alert.
    Update::Offer offer{"2.0", QUrl(QString::fromStdString(dl())), dl(), "<b>x</b> <img src=\"y.png\"> <a href=\"z\">z</a>"};
    auto alert = Update::alert(offer, "1.1");
    EXPECT_EQ(alert->messageText, QStringLiteral("Quorvadel 2.0 is available"));
    EXPECT_EQ(alert->informativeText,
              QStringLiteral("You have 1.1.\n\n<b>x</b> <img src=\"y.png\"> <a href=\"z\">z</a>\n\n"
                             "The installer replaces this version; your settings and logs stay."));
    // Has to exist before runModal(), which returns only once a button is pressed. It presses
    // Later and records what the box showed.
    qv::test::AlertAnswerer answerer(QStringLiteral("Later"));
    EXPECT_EQ(alert->runModal(), 1001);
    ASSERT_EQ(answerer.seen, 1);
    EXPECT_EQ(answerer.buttons, (QStringList{QStringLiteral("Download 2.0"), QStringLiteral("Later")}));
    // Makes sure that the recorded labels include the one with the notes. Otherwise the format
    // check below could pass without having seen it.
    ASSERT_TRUE(answerer.texts.contains(alert->informativeText));
    // Qt's default format guesses from the content and would take the tags in the notes for rich
    // text, so plain text must be set on each label.
    for (Qt::TextFormat f : answerer.formats) EXPECT_EQ(f, Qt::PlainText);

    Update::Offer bare = offer;
    bare.notes.clear();
    // With no notes their paragraph goes together with its blank line, so no gap is left between
    // the two sentences.
    EXPECT_EQ(Update::alert(bare, "1.1")->informativeText,
              QStringLiteral("You have 1.1.\n\nThe installer replaces this version; your settings and logs stay."));
}

// The command-line check on local files: one line each, and the check time is
// never stored for a file.
TEST(UpdateCheckOnce, LocalFeedFilesGiveOneLineEach) {
    {
        // An earlier test stores a check time under the same key, and the last line of this test
        // expects that key to be absent.
        auto d = settingsFile();
        d.clear();
    }
    QTemporaryDir dir;
    const std::string d = Update::domain();
    QByteArray big = feedDocument("2.0", dl());
    // One byte over the cap. The document is otherwise valid and newer than version 1, so only its
    // size can be the reason for refusing it.
    big.insert(1, QByteArray(65536 - big.size(), ' '));
    struct Case {
        std::string name;
        QByteArray bytes;
        std::string version;
        std::string line;
    };
    const std::string unreadable = "failed: The update file could not be read.";
    // The output must stay on one line, so each control character in the notes becomes a blank. CR
    // and LF give two of them, hence the double gap before "three", and the escape character gives
    // the one before "[31m". Empty notes leave the dash and its trailing blank in place.
    const Case cases[] = {
        {"newer", feedDocument("1.10", dl(), "  Faster start.\n"), "1.9", "newer: 1.10 " + dl() + " — Faster start."},
        {"no notes", feedDocument("2.1", dl()), "2.0", "newer: 2.1 " + dl() + " — "},
        {"equal", feedDocument("2.0", dl()), "2.0.0", "up to date: 2.0.0"},
        {"older", feedDocument("1.0", dl()), "1.1", "up to date: 1.1"},
        {"as written", feedDocument("3", "https://DL." + QString::fromStdString(d).toUpper().toStdString() + "/x"),
         "2", "newer: 3 https://DL." + QString::fromStdString(d).toUpper().toStdString() + "/x — "},
        {"lines in the notes", feedDocument("3", dl(), "one\ntwo\r\nthree\x1b[31m"), "2",
         "newer: 3 " + dl() + " — one two  three [31m"},
        {"http", feedDocument("3", "http://downloads." + d + "/x"), "2", unreadable},
        {"another domain", feedDocument("3", link("downloads.example.org")), "2", unreadable},
        {"glued", feedDocument("3", link("not" + d)), "2", unreadable},
        {"17 characters", feedDocument("1.2.3.4.5.6.7.8.9", dl()), "1", unreadable},
        {"65536 bytes", big, "1", unreadable},
    };
    for (const Case& c : cases) {
        const std::string path = writeFeed(dir, c.name + ".json", c.bytes);
        EXPECT_EQ(Update::checkOnceLine(path, c.version), c.line) << c.name;
    }
    // A file that can't be read gives the system's own reason, unlike a file that was read and
    // refused.
    EXPECT_EQ(Update::checkOnceLine(dir.filePath(QStringLiteral("missing.json")).toStdString(), "1"),
              "failed: No such file or directory");
    EXPECT_EQ(Update::checkOnceLine(dir.path().toStdString(), "1"), "failed: Is a directory");
    // This device never ends and reports no useful size, so the reading itself has to stop at the
    // cap. Code that read to the end would hang here.
    EXPECT_EQ(Update::checkOnceLine("/dev/zero", "1"), unreadable);
    // Without a version the running one is compared.
    EXPECT_EQ(Update::checkOnceLine(writeFeed(dir, "same.json", feedDocument(Update::current(), dl())), std::nullopt),
              "up to date: " + Update::current());
    EXPECT_FALSE(settingsFile().contains(QStringLiteral("updateCheckedAt")));
}

}  // namespace
