// "Save report…": the proposed name, the report and the CSV beside it, and
// never a CSV written over another.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "findings/log.h"
#include "interface/line_label.h"

namespace qv {
namespace {

// Returns a marker for a file that cannot be opened, so one comparison covers both absence and
// contents; an empty file gives an empty string instead.
std::string content(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// Gives each test a controller whose log holds one gap, so that the CSV has a row to show, and a
// temporary folder that is deleted with the fixture. at() turns a bare name into a path in that
// folder, for saveReportTo() and content() alike.
class SaveReport : public ::testing::Test {
protected:
    void SetUp() override {
        test::clearStore();
        c = std::make_unique<Controller>(QSizeF(1440, 900));
        c->log.add(Fault::gap, 0, 4800, 48000, std::chrono::system_clock::now(), "gap of 12 samples");
        ASSERT_TRUE(dir.isValid());
    }
    QString at(const QString& name) const { return dir.filePath(name); }
    std::unique_ptr<Controller> c;
    QTemporaryDir dir;
};

TEST_F(SaveReport, ProposesATimedNameInAPanelOfItsOwn) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Quorvadel-[0-9]{8}-[0-9]{4}\\.txt$"))
                    .match(Controller::proposedReportName())
                    .hasMatch());
    c->saveReport();
    QFileDialog* panel = nullptr;
    // saveReport() has to return with the panel still open, since the test looks for it afterwards
    // among the application's top-level windows. Hidden dialogs are passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) panel = d;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->parentWidget(), nullptr);
    ASSERT_EQ(panel->selectedFiles().size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/Quorvadel-[0-9]{8}-[0-9]{4}\\.txt$"))
                    .match(panel->selectedFiles().front())
                    .hasMatch())
        << panel->selectedFiles().front().toStdString();
    // Dismissed, so that nothing is saved and no open panel is left for a later search to find.
    panel->reject();
}

TEST_F(SaveReport, WritesTheReportAndTheCsvUnderTheChosenName) {
    // A name without an extension gets .txt, and the CSV takes the same stem.
    c->saveReportTo(at(QStringLiteral("run")));
    const std::string report = content(at(QStringLiteral("run.txt")));
    // With no reason recorded for the last stop, the status falls back to "stopped".
    EXPECT_EQ(report, c->reportText(c->elapsed(), c->reportHeader("stopped")));
    EXPECT_NE(report.find("\nStatus          : stopped\n"), std::string::npos);
    const std::string csv = content(at(QStringLiteral("run.csv")));
    EXPECT_EQ(csv.rfind(std::string(Log::csvHeader), 0), 0u);
    EXPECT_NE(csv.find("gap of 12 samples"), std::string::npos);
    EXPECT_EQ(c->statusLabel->text(), QStringLiteral("report saved as run.txt, with the csv beside it"));
    EXPECT_EQ(c->statusTone(), &Palette::okUi);

    // The last stop's reason is the status; an extension in capitals stays.
    c->lastEnded = "stopped: the input device disappeared";
    c->saveReportTo(at(QStringLiteral("Loud.TXT")));
    EXPECT_NE(content(at(QStringLiteral("Loud.TXT"))).find("\nStatus          : stopped: the input device disappeared\n"),
              std::string::npos);
    EXPECT_NE(content(at(QStringLiteral("Loud.csv"))), "<missing>");
    // An extension other than .txt is kept as part of the name: .txt and .csv are added behind
    // .md, not put in its place.
    c->saveReportTo(at(QStringLiteral("notes.md")));
    EXPECT_NE(content(at(QStringLiteral("notes.md.txt"))), "<missing>");
    EXPECT_NE(content(at(QStringLiteral("notes.md.csv"))), "<missing>");
}

TEST_F(SaveReport, AnExistingCsvIsNeverReplaced) {
    // live.csv and its first alternative are both taken, so the search goes on to (3); numbering
    // starts at 2. The status then spells out the CSV's name, because it no longer follows from
    // the report's.
    for (const char* name : {"live.csv", "live (2).csv"}) {
        QFile f(at(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\n");
    }
    c->saveReportTo(at(QStringLiteral("live.txt")));
    EXPECT_EQ(content(at(QStringLiteral("live.csv"))), "kept\n");
    EXPECT_EQ(content(at(QStringLiteral("live (2).csv"))), "kept\n");
    EXPECT_EQ(content(at(QStringLiteral("live (3).csv"))).rfind(std::string(Log::csvHeader), 0), 0u);
    EXPECT_EQ(c->statusLabel->text(),
              QStringLiteral("report saved as live.txt, with the csv beside it as live (3).csv"));
}

TEST_F(SaveReport, AFailedWriteIsNamedInTheBadTone) {
    c->saveReportTo(at(QStringLiteral("no/such/folder/r.txt")));
    EXPECT_TRUE(c->statusLabel->text().startsWith(QStringLiteral("could not save the report: ")))
        << c->statusLabel->text().toStdString();
    // The fixed part of the message is 27 characters long, so anything above that means a reason
    // follows it.
    EXPECT_GT(c->statusLabel->text().size(), 27);
    EXPECT_EQ(c->statusTone(), &Palette::badUi);
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("no/such/folder/r.csv"))));
}

}  // namespace
}  // namespace qv
