/*
 * Writes a very large log to a temporary directory, runs the program on it with --report, and
 * checks the exit status and three lines of the output.
 */
#include "tests/findings/cli_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qv {
namespace {

// 100 MB of log: ordinary rows, then one line of 40 MB whose description is
// full of the separators the report cuts at.
TEST(BigFile, HundredMegabytesGiveAReport) {
    test::TempDir dir;
    const std::string path = dir / "big.csv";
    std::int64_t rows = 0;
    {
        // Binary mode keeps line ends as written on every platform.
        std::ofstream f(path, std::ios::binary);
        f << "# Input           : big\n" << "no;timecode;elapsed;wall clock;sample;type;channel;value;description\n";
        const std::string row =
            ";12:00:00:00;00:10:00.000;2024-01-31 12:00:00.000;480000;Glitch;1-4,7;0.500;shifted +12 samples, "
            "12 samples into a 512-frame input buffer, and back 500 samples later \u2014 more; and more\n";
        std::size_t written = 0;
        // The loop stops once 60 x 1048576 bytes are reached, so the row count follows from the
        // row length and is counted, not fixed.
        while (written < 60u << 20) {
            const std::string line = std::to_string(++rows) + row;
            f << line;
            written += line.size();
        }
        std::string tail = "0;T;00:20:00.000;;0;Overload;;0;";
        const std::string piece = "x, and back y \u2014 z; w: corrupted samples, 1 samples into a ";
        while (tail.size() < 40u << 20) tail += piece;
        f << tail << "\n";
        ++rows;
    }
    // The block above has closed the stream by now, so the program reads a complete file.
    const auto r = test::runProgram({"--report", path}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The duration matches the elapsed field of the huge last line, so that line must have been
    // parsed.
    EXPECT_NE(r.out.find("Duration        : 00:20:00.000  (20m 00s)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Entries         : " + std::to_string(rows) + "   of which serious: " +
                         std::to_string(rows - 1) + "\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(" \u00D7 the end of an input buffer came from elsewhere (stream +12 samples)\n"),
              std::string::npos);
}

} // namespace
} // namespace qv
