/*
 * Runs the built program as a child process and checks its exit status and both output streams to
 * the byte. Input files are written to a temporary folder first and their paths passed as
 * arguments. A report is compared with what Log::reportFromCSV gives in this process for the same
 * text, so the tests cover reading and printing, not the wording of the report.
 */
#include "tests/findings/cli_support.h"
#include "findings/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace qv {
namespace {

const std::string usage = "--report: give the path of a csv log\n";

TEST(Cli, UnreadableFilesGiveTheMessage) {
    test::TempDir dir;
    // C3 must be followed by a byte from 80 to BF, and 28 is not one. The next file ends after two
    // bytes of a three-byte character.
    test::writeFile(dir / "bad-utf8.csv", "no;x\n1;T;0:0:1;;0;Clip;1;0;\xC3\x28\n");
    test::writeFile(dir / "cut-utf8.csv", "1;T;0:0:1;;0;Clip;1;0;\xE2\x82");
    std::string binary;
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(rng() & 0xFF);
    test::writeFile(dir / "binary.bin", binary);
    // A folder and a device are refused just like an absent file. An empty regular file is not:
    // empty.csv in the next test gives a report.
    const std::vector<std::vector<std::string>> cases = {
        {"--report"},
        {"--report", dir / "missing.csv"},
        {"--report", dir.path().string()},
        {"--report", dir / "bad-utf8.csv"},
        {"--report", dir / "cut-utf8.csv"},
        {"--report", dir / "binary.bin"},
        {"--report", "/dev/null"},
        // Only the first --report counts.
        {"--report", dir / "missing.csv", "--report", "/etc/hostname"},
    };
    for (const auto& args : cases) {
        const auto r = test::runProgram(args, dir);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.err, usage) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

TEST(Cli, ReadableFilesGiveTheReportExactly) {
    test::TempDir dir;
    std::string ascii;
    std::mt19937 rng(11);
    // Values below 128 are valid UTF-8 whatever their order, so this noise, zero bytes included,
    // must get past the encoding check and reach the parser.
    for (int i = 0; i < 20000; ++i) ascii += static_cast<char>(rng() % 128);
    const std::string good = "# Status          : x\n1;T;00:00:04.000;;0;Clip;1;0;c\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.csv", ""},
        {"ascii-noise.csv", ascii},
        {"few-fields.csv", "1;T;00:00:01.000;;0;Clip;1;0\n2;3;4\n;;;;;;;\n"},
        {"unknown-kinds.csv", "1;T;0:0:1;;0;Hiss;1;0;x\n1;T;0:0:1;;0;cleared: Nope;1;0;x\n"},
        {"huge-numbers.csv", good + "2;T;1e300:0:0;;1e300;Clip;1;1e300;x\n3;T;inf:0:0;;inf;Clip;1;inf;x\n" +
                                 "4;T;0:0:0;;99999999999999999999999999;Glitch;99999999999999999999;-1e999;x\n"},
        {"bom.csv", "\xEF\xBB\xBF" + good},
    };
    for (const auto& [file, text] : files) {
        test::writeFile(dir / file, text);
        // With --demo given as well, the report is still printed and the program ends with 0.
        const auto r = test::runProgram({"--report", dir / file, "--demo"}, dir);
        EXPECT_EQ(r.status, 0) << file;
        EXPECT_EQ(r.err, "") << file;
        // The program drops the three bytes of the byte order mark before parsing, so the expected
        // report is made from the text without them.
        const std::string body = file == "bom.csv" ? text.substr(3) : text;
        EXPECT_EQ(r.out, Log::reportFromCSV(body)) << file;
        EXPECT_EQ(r.out.substr(0, 9), "Quorvadel") << file;
    }
    const auto huge = test::runProgram({"--report", dir / "huge-numbers.csv"}, dir);
    // The rows with 1e300, inf and 0 as elapsed time count as entries but do not stretch the
    // duration: the 4 s come from the good row. Of the four rows, three clips and a glitch, one is
    // serious.
    EXPECT_NE(huge.out.find("Duration        : 00:00:04.000  (4s)\n"), std::string::npos) << huge.out;
    EXPECT_NE(huge.out.find("Entries         : 4   of which serious: 1\n"), std::string::npos) << huge.out;
}

// Window runs need a display; without one the program says so in one line.
TEST(Cli, OtherInvocationsSayWhatThereIs) {
    test::TempDir dir;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--demo"}, {"--shot", "x.png"}}) {
        // env removes the three variables for the child only, so the result does not depend on the
        // desktop the tests run on.
        std::vector<std::string> noDisplay = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                              QV_EXE};
        noDisplay.insert(noDisplay.end(), args.begin(), args.end());
        const auto r = test::runCommand(noDisplay, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorvadel: no display for the window (set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
}

// Without options the window opens, idle and quiet: nothing on either stream
// until it is ended.
TEST(Cli, PlainStartOpensTheWindowQuietly) {
    test::TempDir dir;
    const std::string out = dir / "stdout", err = dir / "stderr";
    // Settings and home point into the temporary folder, and timeout ends the program after three
    // seconds, reporting that with exit status 124.
    const std::string cmd = "env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=" + test::quoted(dir / "config") +
                            " HOME=" + test::quoted(dir / "home") + " timeout 3 " +
                            test::quoted(QV_EXE) + " >" + test::quoted(out) + " 2>" + test::quoted(err) + " </dev/null";
    const int raw = std::system(cmd.c_str());
    // Still running when timeout ended it: the event loop was up.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 124);
    EXPECT_EQ(test::readFile(out), "");
    EXPECT_EQ(test::readFile(err), "");
}

} // namespace
} // namespace qv
