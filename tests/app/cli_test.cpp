// The real program, run as a user would run it: exact standard output,
// standard error and exit status of the command-line runs that need no JACK server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "tests/app/cli_support.h"
#include "findings/log.h"
#include "findings/text.h"

namespace qv::test {
namespace {

// No server answers to this name: the audio system has no devices.
const std::map<std::string, std::string> noServer = {{"JACK_DEFAULT_SERVER", "quorvadel-cli-no-server"}};

// Compared with rfind(reportTitle, 0), which can match only at position 0 and so tests that the
// output starts with this line.
const std::string reportTitle = "Quorvadel \u2014 audio link test report\n";

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    // The first 24 bytes are the 8-byte signature, the chunk's 4-byte length and 4-byte type, then
    // width at 16 and height at 20. A missing file arrives as an empty string and gives 0 by 0,
    // which no test expects.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    // Big-endian read. Going through uint8_t keeps bytes above 0x7F from being sign-extended: 1440
    // is stored as 00 00 05 A0, which gives 5 * 256 + 160.
    const auto be = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    return {be(16), be(20)};
}

// Covers a missing value, a missing file, a file with bad text, a folder, and --report among other
// options. The message must stand alone, so neither the missing values of --zoom and --sec nor the
// device list, the picture or the update check may add a line.
TEST(CommandLineReport, RefusalIsTheOnlyLineWhateverElseIsGiven) {
    const std::string dir = freshFolder("report");
    const std::string latin1 = dir + "/latin1.csv";
    // A lone E9 byte followed by a newline is not valid UTF-8.
    writeBytes(latin1, "no;timecode\n1;caf\xE9\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--report"},
        {"--report", dir + "/missing.csv"},
        {"--report", latin1},
        {"--report", dir},
        {"--zoom", "--sec", "--report"},
        {"--demo", "--shot", dir + "/a.png", "--report", dir + "/missing.csv", "--devices"},
        {"--updatecheck", "--report"},
    };
    for (const auto& args : cases) {
        const ProgramRun run = runProgram(args, noServer);
        EXPECT_EQ(run.err, "--report: give the path of a csv log\n") << args.back();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 2);
    }
}

// The expected text comes from calling Log::reportFromCSV in this process, so the test ties the
// program's output to that function and not to a stored copy. In the second run the later --report
// names a file that does not exist, which would show as an error if it were looked at.
TEST(CommandLineReport, CsvLogPrintedExactlyAsRebuiltWithOnlyTheFirstReportCounting) {
    const std::string sample = std::string(QV_SOURCE_DIR) + "/tests/fixtures/sample-log.csv";
    const std::string expected = Log::reportFromCSV(readFile(sample));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--report", sample},
             {"--zoom", "--report", sample, "--report", "/nowhere.csv", "--shot", "x.png"},
         }) {
        const ProgramRun run = runProgram(args, noServer);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

// Each option here is followed by another word with two dashes, so it has no value. The messages
// come as demo, zoom, sec although the arguments come as zoom, sec, demo, and the run still ends
// with status 0.
TEST(CommandLineDevices, MissingValuesComeInTheFixedOrderBeforeAnEmptyList) {
    ProgramRun run = runProgram({"--zoom", "--sec", "--demo", "--devices"}, noServer);
    EXPECT_EQ(run.err, "--demo: a value is missing\n--zoom: a value is missing\n--sec: a value is missing\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);

    // Every valued option without its value, given in the reverse of the fixed order.
    const std::vector<std::string> order = {"--demo",  "--in",  "--out",  "--channels", "--cycles", "--signal",
                                            "--rate",  "--sens", "--level", "--buffer",  "--pick",   "--zoom",
                                            "--lattol", "--shot", "--record", "--as",    "--sec",    "--size"};
    // Reversed, so that a program reporting in argument order could not pass by accident.
    std::vector<std::string> args(order.rbegin(), order.rend());
    args.push_back("--devices");
    std::string expected;
    for (const auto& name : order) expected += name + ": a value is missing\n";
    run = runProgram(args, noServer);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
}

// --at comes first on the command line but last in the messages, and --signal comes before --sens
// although it was given after it. None of these refusals stops the run: the status is 0, and both
// the picture and the report are still made.
TEST(CommandLineShot, RefusedOptionsAreNamedInTheLaunchOrderAndThePictureIsTheContent) {
    const std::string dir = freshFolder("shot");
    const std::string png = dir + "/a.png";
    const ProgramRun run = runProgram(
        {"--at", "1 calibrate", "--level", "-21", "--sens", "3", "--signal", "8", "--shot", png, "--sec", "30"},
        noServer);
    EXPECT_EQ(run.err,
              "--signal 8: 0\u20267 only\n"
              "--sens 3: 0, 1 or 2 only\n"
              "--level -21: not in the menu, using -20 dBFS\n"
              "--at: a demo --shot runs faster than real time, so its steps are ignored; use --record or --live\n");
    EXPECT_EQ(run.status, 0);
    // Without --size the picture has the default 1440 by 900, one pixel per point; --record
    // doubles both sides.
    EXPECT_EQ(pngSize(readFile(png)), std::make_pair(1440u, 900u));
    EXPECT_EQ(run.out.rfind(reportTitle, 0), 0u);
    EXPECT_NE(run.out.find("\nSource          : Demo source (16 channels, simulated)\n"), std::string::npos);
}

TEST(CommandLineShot, SizeAndNameOfTheDemoReachPictureAndReport) {
    const std::string png = freshFolder("shot") + "/b.png";
    const ProgramRun run = runProgram({"--shot", png, "--sec", "2", "--size", "1600,1200", "--demo", "1000", "--as", "Desk"},
                               noServer);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(pngSize(readFile(png)), std::make_pair(1600u, 1200u));
    // The channel count is held to what the engine offers.
    EXPECT_NE(run.out.find("\nSource          : Desk (64 channels, simulated)\n"), std::string::npos);
}

TEST(CommandLineShot, APictureThatCannotBeWrittenIsAnErrorAfterTheReport) {
    const std::string dir = freshFolder("unwritable");
    // A missing parent folder, an existing folder, and a place where the system lets no file be
    // created. In each case the report must still reach standard output, although the status is 2.
    for (const std::string& path : {dir + "/no/such/folder/a.png", dir, std::string("/proc/quorvadel.png")}) {
        const ProgramRun run = runProgram({"--shot", path, "--sec", "1"}, noServer);
        EXPECT_EQ(run.err, "--shot: could not write " + path + "\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out.rfind(reportTitle, 0), 0u) << path;
    }
    // The folder given as a picture path must still be a folder, not replaced by a file.
    struct stat st {};
    EXPECT_TRUE(::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

#ifdef QV_RUN_PENDING
// GTEST_SKIP returns from the enclosing function, so this has to be a macro used directly in the
// test body; inside a helper function it would leave only the helper.
#define NEEDS_RUN() GTEST_SKIP() << "waits for the run lifecycle: startDemo is still the stand-in of pending_shell.cpp"
#else
// An expression that does nothing, so the semicolon after NEEDS_RUN() stays valid.
#define NEEDS_RUN() (void)0
#endif

TEST(CommandLineShot, DemoReportFollowsTheDemoStream) {
    NEEDS_RUN();
    const std::string png = freshFolder("shot") + "/a.png";
    const ProgramRun run = runProgram({"--shot", png, "--sec", "30"}, noServer);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);
    // The demo renders whole blocks of 512 frames at 48 kHz until 30 s of stream
    // time are reached; its dropouts at 11 s and 22 s skip 96 frames each, and
    // skipped frames are stream time too.
    const double skipped = 2 * 96;
    // (1440000 - 192) / 512 is 2812.125, so 2813 blocks are rendered: 1440256 frames, and 1440448
    // with the skipped ones, or about 30.009 s.
    const double frames = std::ceil((30.0 * 48000 - skipped) / 512) * 512 + skipped;
    EXPECT_NE(run.out.find("\nDuration        : " + clockTime(frames / 48000) + "  (30s)\n"), std::string::npos)
        << run.out.substr(0, 600);
    EXPECT_NE(run.out.find("\nLOG\n"), std::string::npos);
    EXPECT_EQ(run.out.find("no errors found"), std::string::npos) << "the demo script's faults are in the log";
}

TEST(CommandLineRecord, DemoMovieIsH264OfTwoPixelsPerPointAt25Fps) {
    const std::string dir = freshFolder("record");
    const std::string movie = dir + "/m.mp4";
    // Drawing and encoding a movie can take long, so the limit is raised from the default 120 s to
    // 300 s.
    const ProgramRun run = runProgram({"--record", movie, "--sec", "1"}, noServer, 300);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    // (1.5 s lead-in + 1 s) × 25 frames.
    const std::string head = "recorded " + movie + ": 62 frames of 2880 \u00D7 1800, ";
    const std::string tail = " ms to draw each\n";
    // The cut below subtracts both lengths from the size; on a shorter line that unsigned
    // subtraction would wrap round, so the test stops here instead.
    ASSERT_GT(run.err.size(), head.size() + tail.size()) << run.err;
    EXPECT_EQ(run.err.substr(0, head.size()), head);
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);
    const std::string ms = run.err.substr(head.size(), run.err.size() - head.size() - tail.size());
    // The drawing time differs from run to run, so only its characters are checked.
    EXPECT_EQ(ms.find_first_not_of("0123456789."), std::string::npos) << ms;
    const std::string probe = dir + "/probe.txt";
    // Needs ffprobe on the PATH. A result of 0 means that the shell ran and the command succeeded;
    // the quotes keep a temporary path with spaces in one piece.
    ASSERT_EQ(std::system(("ffprobe -v quiet -show_streams -select_streams v:0 -count_frames '" + movie + "' > '" +
                           probe + "'")
                              .c_str()),
              0);
    const std::string streams = readFile(probe);
    // 2.5 s at 25 frames a second is 62.5, and the half frame is not drawn, so 62 is expected here
    // as in the summary line. Each entry ends in a newline so that a longer value cannot match.
    for (const char* field : {"codec_name=h264\n", "profile=High\n", "width=2880\n", "height=1800\n",
                              "pix_fmt=yuv420p\n", "color_space=bt709\n", "color_transfer=bt709\n",
                              "color_primaries=bt709\n", "r_frame_rate=25/1\n", "nb_read_frames=62\n"})
        EXPECT_NE(streams.find(field), std::string::npos) << field;
}

TEST(CommandLineRecord, AMovieThatCannotBeOpenedEndsWithStatus2) {
    const std::string dir = freshFolder("record");
    // One path has no parent folder, the other is itself a folder.
    for (const std::string& path : {std::string("/none/x.mp4"), dir}) {
        const ProgramRun run = runProgram({"--record", path, "--sec", "1"}, noServer);
        EXPECT_EQ(run.err, "--record: could not open " + path + " for writing\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 2);
    }
}

TEST(CommandLineUpdateCheck, LocalFeedGivesOneLineAndStoresNoCheckTime) {
    const std::string dir = freshFolder("feed");
    const std::string link = std::string("https://downloads.") + QV_UPDATE_DOMAIN + "/quorvadel-2.1.tar.gz";
    const std::string feed = dir + "/feed.json";
    writeBytes(feed, R"({"release": {"version": "2.1", "download": ")" + link + R"(", "notes": "Faster start."}})");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The printed version is the feed's when that is newer, otherwise the one given: 3 against a
    // feed of 2.1 prints 3. A feed that cannot be read gives a failure line on standard output,
    // yet still status 0.
    const std::vector<Case> cases = {
        {{"--updatecheck", feed, "2.0"}, "newer: 2.1 " + link + " \u2014 Faster start.\n"},
        {{"--updatecheck", feed, "2.1"}, "up to date: 2.1\n"},
        {{"--updatecheck", feed, "3", "--live"}, "up to date: 3\n"},
        {{"--updatecheck", dir + "/missing.json", "1"}, "failed: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // Passed in as XDG_CONFIG_HOME, replacing the folder runProgram would choose, so that the
        // test knows where to look for the settings afterwards.
        const std::string home = freshFolder("home");
        const ProgramRun run = runProgram(c.args, {{"JACK_DEFAULT_SERVER", "quorvadel-cli-no-server"},
                                            {"XDG_CONFIG_HOME", home}});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        // Also holds when no settings file was written, since readFile then gives an empty string.
        EXPECT_EQ(readFile(home + "/Quorvadel/Quorvadel.conf").find("updateCheckedAt"), std::string::npos);
    }
}

}  // namespace
}  // namespace qv::test
