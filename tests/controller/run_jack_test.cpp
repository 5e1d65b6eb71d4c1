// Real test runs on the JACK test server through the loopback cable: start,
// the CSV log and the report beside it, rebuilds after a format change, a
// vanished device or server, a wedged analysis, the idle-sleep lock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/devices.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "controller/main_window.h"
#include "tests/fixtures/cable/cable.h"
#include "interface/chrome_button.h"
#include "interface/header_view.h"
#include "interface/line_label.h"
#include "interface/themed_pop_up.h"
#include "tests/platform/audio/jack_support.h"
#include "platform/folders.h"
#include "tests/platform/session/session_support.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::until;

// The condition never becomes true, so the wait always ends by its timeout and the result is
// dropped. Later waits on a stop or a rebuild show that the controller's own reactions are handled
// while `until` runs, so a plain sleep would be no substitute.
void pumpFor(int ms) {
    until([] { return false; }, ms);
}

// Read in binary so that two copies of a file can be compared byte for byte. A file that cannot be
// opened gives an empty string, not an error, which is why callers check that the file exists or
// count the files where that matters.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The folder is looked up afresh on each call. A test that redirects the documents folder has to
// put it back before it calls this again, or it would look in the wrong place.
fs::path logFolder() { return fs::path(*platform::documentsFolder()) / "Quorvadel"; }

// `ext` includes the dot, as in ".csv". With the error code passed in, a missing folder gives an
// empty list instead of an exception.
std::vector<fs::path> filesIn(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ext) out.push_back(e.path());
    // Directory order is unspecified, so the list is sorted; lists taken before and after a run
    // can then be compared with a plain equality.
    std::sort(out.begin(), out.end());
    return out;
}

// The position of the first match doubles as the row in the device menu, which is how chooseCable
// uses it. A name that is not listed gives -1.
int indexOf(const std::vector<Device>& list, const std::string& name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}

// The whole text has to match, whatever the row's kind or channel, so callers spell out every word
// and number of the message.
bool hasRow(const Controller& c, const std::string& text) {
    for (const Entry& e : c.log.entries())
        if (e.text == text) return true;
    return false;
}

// The cable as both devices, generator on with `signal`, every channel in and out.
void chooseCable(Controller& c, const std::string& name, int channels, TestSignal signal = TestSignal::tonePerChannel) {
    // The positions are looked up after this refresh because they are used as menu rows right
    // below. A failed ASSERT here leaves only this helper, not the calling test, which carries on
    // to its own checks.
    c.refreshDevices();
    const int in = indexOf(c.inputs, name);
    const int out = indexOf(c.outputs, name);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    c.inPopup->setCurrentIndex(in);
    // The menu is set from code, so the handler is called by hand. The same goes for the output
    // device and the generator switch, while the signal and channel menus below are just set.
    c.inChanged();
    c.outPopup->setCurrentIndex(out);
    c.outChanged();
    c.genCheck->setChecked(true);
    c.genChanged();
    c.sigPopup->setCurrentIndex(rawValue(signal));
    const QString n = QString::number(channels) + " channels";
    // The channel counts are chosen after the devices. If the menu has no such item, findText
    // returns -1 and the comparisons below fail, so a run with another channel count does not pass
    // unnoticed.
    c.chPopup->setCurrentIndex(c.chPopup->findText(n));
    c.inChPopup->setCurrentIndex(c.inChPopup->findText(n));
    ASSERT_EQ(c.chPopup->currentText(), n);
    ASSERT_EQ(c.inChPopup->currentText(), n);
}

class RunJack : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings and old logs are cleared first, because several tests count the files in
        // the folder exactly. The error code keeps a folder that does not exist yet from throwing.
        test::clearStore();
        std::error_code ec;
        fs::remove_all(logFolder(), ec);
        Input::permission = Input::Permission::authorized;
    }
    // This runs even when a test has left early through an ASSERT, and by then the test's own
    // controller and cable are gone. The permission is static, so a refusal set in one test would
    // otherwise carry over into the next.
    void TearDown() override {
        Input::permission = Input::Permission::authorized;
        // The buffer size belongs to the JACK server, not to one client. Once it is restored
        // through one device the others should already read `period`, and the comparison then
        // skips them.
        for (const Device& d : Devices::inputs())
            if (Devices::buffer(d.id) != period) Devices::setBuffer(d.id, period);
    }
    // Read when the fixture is constructed, before the test body can change the buffer size, so
    // TearDown has the original value to go back to.
    const std::int64_t period = test::serverPeriod();
};

TEST_F(RunJack, TenSecondsThroughACleanCableWriteTheLogAndTheReport) {
    QV_REQUIRE_JACK();
    // The cable is declared before the controller and is therefore destroyed after it, so the
    // controller is taken down while its device still exists.
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2, .delay = 32});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    EXPECT_EQ(c.statusLabel->text(), QString::fromUtf8("running \u2014 generator on"));
    EXPECT_EQ(c.startButton->text(), "Stop test");
    EXPECT_TRUE(c.genRun);
    EXPECT_TRUE(c.analysis->sameDevice);
    EXPECT_EQ(c.analysis->latencyTolerance, 0.5);
    EXPECT_EQ(c.reportedIn.buf, period);
    EXPECT_EQ(c.reportedOut.buf, period);
    // One device: both callbacks measured as one cycle of the server's period at 48 kHz.
    EXPECT_EQ(c.cycleShare.period.load(), static_cast<std::uint64_t>(static_cast<double>(period) / 48000 * 1e9));
    // An ASSERT, since the path is dereferenced on the next line. The copy is kept because the
    // name of the report is derived from it after the stop.
    ASSERT_TRUE(c.runLogPath.has_value());
    const fs::path csv = *c.runLogPath;
    EXPECT_EQ(csv.parent_path(), logFolder());
    EXPECT_EQ(c.fileLabel->text().toStdString(),
              "log \u25b8 " + c.logFile.folderName() + "/" + csv.filename().string());
    pumpFor(10000);
    // Ten seconds at 48 kHz would be 480000 samples; asking for more than 432000 leaves one second
    // for starting up and for missed cycles.
    EXPECT_GT(c.analysis->pos.load(), 9 * 48000);
    // The verdict is read from the header just below, so a tick is made by hand to bring it up to
    // date.
    c.tick();
    // A loaded machine may miss a cycle of the dummy server: that is an
    // overload row of the computer, never a finding of the link.
    const auto machineOnly = [&] {
        // An empty log counts as machine-only too. When this returns false there is at least one
        // row, so the front() in the failure message further down is valid.
        for (const Entry& e : c.log.entries())
            if (e.kind != Fault::overload) return false;
        return true;
    };
    const bool quiet = c.log.total() == 0;
    if (quiet) {
        // Eight characters are the word, a space, the dot and a space. What follows them is left
        // unchecked.
        EXPECT_EQ(c.header->verdictText.left(8), QString::fromUtf8("CLEAN \u00b7 "));
    }
    c.startStop();
    EXPECT_FALSE(c.running);

    // The report has the log's name with the extension swapped: a log "x.csv" is expected to have
    // "x.txt" beside it.
    fs::path txt = csv;
    txt.replace_extension(".txt");
    ASSERT_TRUE(fs::exists(txt));
    EXPECT_TRUE(c.statusLabel->text().toStdString().ends_with(" \u2014 report in " + c.logFile.folderName() + "/" +
                                                              txt.filename().string()))
        << c.statusLabel->text().toStdString();
    EXPECT_TRUE(c.statusLabel->text().startsWith("stopped by the user"));
    EXPECT_EQ(c.lastEnded, "stopped by the user");
    EXPECT_TRUE(machineOnly()) << c.log.entries().front().text;
    c.tick();
    // The log is asked again instead of using `quiet`, because an overload row may have come in
    // between the first check and the end of the stop.
    if (c.log.total() == 0) {
        EXPECT_EQ(c.header->verdictText, QString::fromUtf8("STOPPED \u00b7 CLEAN"));
    }
    EXPECT_EQ(c.startButton->text(), "Start test");

    // The CSV log: the frozen header as "# " rows, then the column row; the
    // reader rebuilds a report with that header.
    const std::string text = slurp(csv);
    // rfind with position 0 tries no later place, so this is a test for how the file begins.
    EXPECT_EQ(text.rfind("# Input           : qvrun", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find(std::string(Log::csvHeader)), std::string::npos);
    const std::string rebuilt = Log::reportFromCSV(text);
    EXPECT_NE(rebuilt.find("Input           : qvrun"), std::string::npos) << rebuilt;
    EXPECT_NE(rebuilt.find("Status          : (from the csv log)"), std::string::npos);
    const std::string report = slurp(txt);
    EXPECT_NE(report.find("Status          : stopped by the user"), std::string::npos) << report;
}

TEST_F(RunJack, PulseRunWritesARoundTripRowTheReaderKeeps) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2, .delay = 32});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2, TestSignal::pulse);
    c.startStop();
    ASSERT_TRUE(c.running);
    EXPECT_TRUE(c.analysis->latencyCheck);
    EXPECT_FALSE(c.analysis->constantSignal.load());
    EXPECT_FALSE(c.analysis->dcCheck);
    const fs::path csv = *c.runLogPath;
    pumpFor(500);
    c.startStop();
    const std::string text = slurp(csv);
    // The text is asked for after the stop and has to equal the row on disk, line end included.
    // The file must therefore hold the round trip as the controller ended with it, not an earlier
    // reading.
    const std::string row = "# Round trip      : " + c.roundTripText(false, false) + "\n";
    EXPECT_NE(text.find(row), std::string::npos) << text;
    EXPECT_NE(Log::reportFromCSV(text).find("Round trip      : "), std::string::npos);
}

TEST_F(RunJack, ADemoAfterARealRunLeavesItsReportAlone) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    pumpFor(1000);
    c.startStop();
    const auto csvs = filesIn(logFolder(), ".csv");
    const auto txts = filesIn(logFolder(), ".txt");
    // ASSERTs, because the first element of each list is read right below. The names and the
    // contents are both kept: equal names alone would not show that a file had been rewritten.
    ASSERT_EQ(csvs.size(), 1u);
    ASSERT_EQ(txts.size(), 1u);
    const std::string before = slurp(txts[0]);
    const std::string csvBefore = slurp(csvs[0]);

    c.startDemo(4, 3);
    EXPECT_TRUE(c.running);
    // The path of the real run must be gone once the demo runs, since a leftover path would point
    // the demo's stop at the earlier run's files.
    EXPECT_FALSE(c.runLogPath.has_value());
    c.stop();
    EXPECT_EQ(c.statusLabel->text(), "stopped by the user");
    EXPECT_EQ(filesIn(logFolder(), ".csv"), csvs);
    EXPECT_EQ(filesIn(logFolder(), ".txt"), txts);
    EXPECT_EQ(slurp(txts[0]), before);
    EXPECT_EQ(slurp(csvs[0]), csvBefore);
    // The real devices are back in the menus.
    ASSERT_TRUE(c.selectedInput().has_value());
    EXPECT_EQ(c.selectedInput()->name, "qvrun");
    EXPECT_TRUE(c.inPopup->isEnabled());
}

TEST_F(RunJack, AnUnwritableFolderOnTheSecondRunLeavesTheFirstReportUntouched) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    pumpFor(500);
    c.startStop();
    const auto txts = filesIn(logFolder(), ".txt");
    ASSERT_EQ(txts.size(), 1u);
    const std::string first = slurp(txts[0]);

    // Neither the documents folder nor the data folder can be made.
    const fs::path home = std::getenv("HOME");
    // A plain file takes the name "blocked", so no folder can be created beneath it. Both the
    // documents folder and the data folder are then pointed below that name, which closes the
    // first choice and the fallback alike.
    std::ofstream(home / "blocked") << "a file, not a folder";
    const fs::path dirs = fs::path(test::configHome()) / "user-dirs.dirs";
    std::ofstream(dirs) << "XDG_DOCUMENTS_DIR=\"$HOME/blocked/Docs\"\n";
    setenv("XDG_DATA_HOME", (home / "blocked" / "data").c_str(), 1);

    c.startStop();
    ASSERT_TRUE(c.running);
    EXPECT_FALSE(c.runLogPath.has_value());
    EXPECT_TRUE(c.fileLabel->text().startsWith("no log file: ")) << c.fileLabel->text().toStdString();
    EXPECT_EQ(c.fileTone(), &Palette::badUi);
    // The first tick tells the failure once as a row of the log file's side.
    c.tick();
    // The second tick is there to show that the failure is not reported again; the count below has
    // to stay at one.
    c.tick();
    EXPECT_TRUE(c.fileLabel->text().startsWith("log file: ")) << c.fileLabel->text().toStdString();
    std::int64_t fileRows = 0;
    for (const Entry& e : c.log.entries())
        if (e.text.rfind("the log file could not be written: ", 0) == 0) ++fileRows;
    EXPECT_EQ(fileRows, 1);
    pumpFor(300);
    c.startStop();
    EXPECT_EQ(c.statusLabel->text(), "stopped by the user");
    // The environment belongs to the whole process, so it is undone here. The redirection file
    // goes as well, before logFolder() is asked again for the comparison with the first run.
    unsetenv("XDG_DATA_HOME");
    fs::remove(dirs);
    EXPECT_EQ(filesIn(logFolder(), ".txt"), txts);
    EXPECT_EQ(slurp(txts[0]), first);
}

TEST_F(RunJack, ABufferChangeRebuildsTheRunInTheSameLog) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    const fs::path csv = *c.runLogPath;
    const Date started = c.startTime;
    pumpFor(500);
    const std::uint32_t id = c.selectedInput()->id;
    ASSERT_TRUE(Devices::setBuffer(id, 512));
    // With a server period of 1024, for example, the row reads "buffer size of qvrun changed from
    // 1024 to 512 frames". The test needs a period other than 512: without a change there would be
    // no row to wait for.
    const std::string row = "buffer size of qvrun changed from " + std::to_string(period) + " to 512 frames";
    ASSERT_TRUE(until([&] { return hasRow(c, row); })) << "no rebuild";
    EXPECT_TRUE(c.running);
    EXPECT_NE(c.input.unit, nullptr);
    EXPECT_EQ(c.reportedIn.buf, 512);
    // 512 / 48000 s is 10666666.67 ns, cut to 10666666. The expected value is truncated by the
    // same cast, so the two compare exactly.
    EXPECT_EQ(c.cycleShare.period.load(), static_cast<std::uint64_t>(512.0 / 48000 * 1e9));
    // Same path and same start time: the rebuild continues the run and does not open a second one.
    // The file count at the end confirms it.
    EXPECT_EQ(c.runLogPath, csv.string());
    EXPECT_EQ(c.startTime, started);
    // Taken after the rebuild row has appeared, so the growth measured below comes from the
    // rebuilt run.
    const std::int64_t before = c.analysis->pos.load();
    pumpFor(500);
    // The positions go on from where the analysis stood.
    EXPECT_GT(c.analysis->pos.load(), before);
    c.startStop();
    const std::string text = slurp(csv);
    EXPECT_NE(text.find(row), std::string::npos) << text;
    EXPECT_NE(Log::reportFromCSV(text).find(row), std::string::npos);
    EXPECT_EQ(filesIn(logFolder(), ".csv").size(), 1u);
}

TEST_F(RunJack, TheCableReRegisteredWithMoreChannelsIsALayoutChange) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    const fs::path csv = *c.runLogPath;
    pumpFor(500);
    // Gone and back before the main thread hears of it: the same device.
    cable.reset();
    cable = test::Cable::open({.name = "qvrun", .channels = 4});
    ASSERT_NE(cable, nullptr);
    const std::string row = "channel layout of qvrun changed: now 4 in / 4 out";
    ASSERT_TRUE(until([&] { return hasRow(c, row); })) << "no rebuild";
    EXPECT_TRUE(c.running);
    EXPECT_EQ(c.input.channels, 4);
    // The input is reopened with all 4 channels of the new cable, while the analysis keeps the 2
    // it was started with.
    EXPECT_EQ(c.analysis->nch, 2);
    EXPECT_EQ(c.runLogPath, csv.string());
    pumpFor(300);
    c.startStop();
    EXPECT_NE(slurp(csv).find(row), std::string::npos);
}

TEST_F(RunJack, TheCableVanishingStopsTheRunWithAReport) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    const fs::path csv = *c.runLogPath;
    pumpFor(500);
    cable.reset();
    // Nobody calls stop here; the run has to end by itself once the loss of the device is noticed.
    ASSERT_TRUE(until([&] { return !c.running; }));
    fs::path txt = csv;
    txt.replace_extension(".txt");
    EXPECT_TRUE(fs::exists(txt));
    EXPECT_TRUE(c.statusLabel->text().startsWith(QString::fromUtf8("stopped: the input device disappeared \u2014 report in ")))
        << c.statusLabel->text().toStdString();
    EXPECT_EQ(c.statusTone(), &Palette::badUi);
    EXPECT_TRUE(hasRow(c, "input device disappeared \u2014 test stopped"));
    EXPECT_NE(slurp(csv).find("input device disappeared \u2014 test stopped"), std::string::npos);
    EXPECT_NE(slurp(txt).find("stopped: the input device disappeared"), std::string::npos);
}

TEST_F(RunJack, SpaceStartsAndStopsAndAStartWaitingForPermissionIsNotRepeated) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    // The key presses below are sent to the window, so it has to be on screen first.
    c.win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.win.get()));
    chooseCable(c, "qvrun", 2);
    QTest::keyClick(c.win.get(), Qt::Key_Space);
    // Checked without waiting: with the permission granted, the start is complete when the key
    // press returns.
    EXPECT_TRUE(c.running);
    QTest::keyClick(c.win.get(), Qt::Key_Space);
    EXPECT_FALSE(c.running);

    // The answer comes later: two presses make one test.
    Input::permission = Input::Permission::notDetermined;
    c.start(false);
    c.start(false);
    // `starting` marks a start that still waits for its answer, and `running` stays false until
    // the answer is in. The second call above must find the first one pending and add nothing.
    EXPECT_TRUE(c.starting);
    EXPECT_FALSE(c.running);
    ASSERT_TRUE(until([&] { return c.running; }));
    EXPECT_FALSE(c.starting);
    pumpFor(200);
    c.stop();
    // One log from the run made with the space bar and one from the two start calls together. A
    // third file would mean that both calls had started a test.
    EXPECT_EQ(filesIn(logFolder(), ".csv").size(), 2u);

    // Refused: said so, and nothing runs.
    Input::permission = Input::Permission::denied;
    c.startStop();
    EXPECT_FALSE(c.running);
    EXPECT_FALSE(c.starting);
    EXPECT_EQ(c.statusLabel->text(), QString::fromUtf8("no input permission \u2014 allow Quorvadel under System "
                                                        "Settings \u25b8 Privacy \u25b8 Microphone"));
    EXPECT_EQ(c.statusTone(), &Palette::badUi);
}

TEST_F(RunJack, AWedgedAnalysisIsLoggedAndRefusesTheNextStart) {
    QV_REQUIRE_JACK();
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    const fs::path csv = *c.runLogPath;
    pumpFor(300);
    c.analysis->stallMs.store(6000);
    // Gives the analysis thread time to enter the stall before the stop is asked for. The stall of
    // 6 s outlasts the 3 s that the stop waits, so the thread is still busy when the stop gives
    // up.
    pumpFor(300);
    QElapsedTimer t;
    t.start();
    c.startStop();
    // The stop waits its 3 s, never longer.
    EXPECT_LT(t.elapsed(), 4500);
    EXPECT_FALSE(c.running);
    const std::string wedged = "the analysis did not stop \u2014 quit Quorvadel and open it again before the next test";
    EXPECT_TRUE(hasRow(c, wedged));
    EXPECT_NE(slurp(csv).find(wedged), std::string::npos);

    const QString refused = QString::fromUtf8("the analysis did not stop \u2014 quit Quorvadel and open it again");
    t.restart();
    c.startStop();
    // A refused start must answer at once and not wait another 3 s for the stuck thread.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.statusLabel->text(), refused);
    EXPECT_EQ(c.statusTone(), &Palette::badUi);
    c.startDemo(2, 1);
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.statusLabel->text(), refused);
    // Once the old thread has ended, a test starts again.
    ASSERT_TRUE(until(
        [&] {
            // startStop toggles, so it is called only while nothing runs; a second call after a
            // successful start would end the test again. Refused attempts are simply repeated, and
            // 10 s is ample for what is left of the 6 s stall.
            if (!c.running) c.startStop();
            return c.running;
        },
        10000));
    c.stop();
}

TEST_F(RunJack, ARealRunHoldsTheSleepLockAndADemoDoesNot) {
    QV_REQUIRE_JACK();
    // A bus of the test's own, with a peer that answers in place of the login manager, so no lock
    // is taken on the real session.
    test::PrivateBus bus;
    ASSERT_TRUE(bus.up());
    test::LoginPeer peer(bus.address());
    ASSERT_TRUE(peer.ok());
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    // Replaced before the first start, so that the requests of both runs go to the private bus.
    c.sleepAssertion = std::make_unique<platform::SleepInhibitor>(bus.address());
    c.startDemo(2, 1);
    // A request could arrive late, so some time passes before its absence is checked.
    test::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(peer.calls, 0);
    EXPECT_FALSE(c.activity.has_value());
    c.stop();

    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    EXPECT_TRUE(c.activity.has_value());
    ASSERT_TRUE(test::spinUntil([&] { return c.sleepAssertion->held(); }));
    // The four arguments of the login manager's Inhibit call, in order: what is held off, who
    // asks, why, and the mode. "block" prevents sleep for as long as the lock is held, where
    // "delay" would merely postpone it.
    EXPECT_EQ(peer.arguments, (QStringList{"idle:sleep", "Quorvadel", "Quorvadel audio test running", "block"}));
    c.startStop();
    EXPECT_FALSE(c.activity.has_value());
    EXPECT_FALSE(c.sleepAssertion->held());
    // The controller drops its end at once, but the peer sees the closed lock only after the bus
    // events have been handled, hence the wait.
    EXPECT_TRUE(test::spinUntil([&] { return peer.lockClosed(); }));
}

TEST(RunJackServer, TheServerStoppingMidRunStopsTheRunWithAReport) {
    test::clearStore();
    // A server of its own, since stopping the shared one would take the other tests down with it.
    // It is declared first so that it outlives the controller and the cable.
    test::PrivateServer server("run-stop");
    ASSERT_TRUE(server.up()) << "jackd did not start";
    auto cable = test::Cable::open({.name = "qvrun", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    chooseCable(c, "qvrun", 2);
    c.startStop();
    ASSERT_TRUE(c.running);
    const fs::path csv = *c.runLogPath;
    pumpFor(500);
    server.stop();
    ASSERT_TRUE(until([&] { return !c.running; }, 15000));
    EXPECT_TRUE(c.statusLabel->text().startsWith(QString::fromUtf8("stopped: the input device disappeared \u2014 report in ")))
        << c.statusLabel->text().toStdString();
    fs::path txt = csv;
    txt.replace_extension(".txt");
    EXPECT_TRUE(fs::exists(txt));
    // Nothing hangs afterwards: a start says why it cannot.
    c.startStop();
    EXPECT_FALSE(c.running);
    // Closed by hand, so that closing a client whose server is gone happens within the test, while
    // the controller still exists.
    cable.reset();
}

// The memory figure: QV_RUN_SECONDS of a QV_RUN_CHANNELS-channel run on
// the cable; run by hand under /usr/bin/time -v against a server at the rate
// wanted.
TEST(RunJackLong, DISABLED_LongRun) {
    // Unset variables give 600 seconds and 64 channels. Text that is not a number becomes 0
    // through atoi, and 0 seconds ends the loop before it begins.
    const char* s = std::getenv("QV_RUN_SECONDS");
    const char* n = std::getenv("QV_RUN_CHANNELS");
    const int seconds = s ? std::atoi(s) : 600;
    const int channels = n ? std::atoi(n) : 64;
    test::clearStore();
    auto cable = test::Cable::open({.name = "qvlong", .channels = channels});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    // The window is shown so that what it needs is part of the measured memory.
    c.win->show();
    chooseCable(c, "qvlong", channels);
    c.startStop();
    ASSERT_TRUE(c.running);
    for (int i = 0; i < seconds; ++i) {
        pumpFor(1000);
        // One line a minute, printed after that turn's second of waiting: a 600 s run gives ten
        // lines, from t=0 to t=540. VmRSS is the resident memory that Linux reports for this
        // process, so a steady rise from line to line points to growth during the run.
        if (i % 60 == 0) {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("VmRSS", 0) == 0) std::fprintf(stderr, "t=%d s %s\n", i, line.c_str());
        }
    }
    c.startStop();
}

}  // namespace
}  // namespace qv
