// The real program against the JACK test server and the loopback cable.
#include <gtest/gtest.h>

#include <set>

#include "tests/app/cli_support.h"
#include "audio/devices.h"
#include "tests/fixtures/cable/cable.h"
#include "tests/platform/audio/jack_support.h"

namespace qv::test {
namespace {

#ifdef QV_RUN_PENDING
// GTEST_SKIP returns from the function it stands in, so this belongs in a test body, ahead of the
// steps it guards. Without QV_RUN_PENDING the test runs in full.
#define NEEDS_RUN() GTEST_SKIP() << "waits for the run lifecycle: start is still the stand-in of run.cpp"
#else
#define NEEDS_RUN() (void)0
#endif

// The two lines of one device, as the list writes them: the server runs at
// 48 kHz with buffers of its own size, and JACK offers buffers of 16 to 8192 frames.
std::string deviceLines(const std::string& name, int ins, int outs) {
    return name + " \u00B7 " + std::to_string(ins) + " in / " + std::to_string(outs) + " out \u00B7 48000 Hz  buffer " +
           std::to_string(serverPeriod()) + " [16\u20268192]\n   rates: [48000]\n";
}

// The test server's dummy driver has system ports; a bare PipeWire daemon,
// without a session manager to add devices, has none.
std::vector<std::string> systemLines() {
    if (onPipeWire()) return {};
    return {deviceLines("system", 2, 2)};
}

// Cuts the list into blocks of two lines, newlines included. A multiset ignores the order of the
// devices but keeps duplicates, so a device listed twice can be noticed.
std::multiset<std::string> blocks(const std::string& text) {
    std::multiset<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t first = text.find('\n', at);
        const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
        // An odd last line or a missing final newline leaves an incomplete tail. It is kept as a
        // block of its own so that the form check in expectList fails on it instead of losing it.
        if (second == std::string::npos) {
            out.insert(text.substr(at));
            break;
        }
        out.insert(text.substr(at, second + 1 - at));
        at = second + 1;
    }
    return out;
}

// Other clients on the shared server may show up as devices too: every block
// must have the list's form, and the known devices their exact lines.
void expectList(const std::string& out, const std::vector<std::string>& known, const std::string& absent) {
    const auto got = blocks(out);
    for (const auto& b : got) {
        const std::size_t rates = b.find("\n   rates: [");
        EXPECT_NE(b.find(" \u00B7 "), std::string::npos) << b;
        EXPECT_NE(b.find("  buffer "), std::string::npos) << b;
        // The size test must come before compare: on a shorter block size() - 2 would wrap around
        // and compare would throw.
        EXPECT_TRUE(rates != std::string::npos && b.size() > 2 && b.compare(b.size() - 2, 2, "]\n") == 0) << b;
    }
    // Exactly one: a missing device and a repeated one both fail.
    for (const auto& k : known) EXPECT_EQ(got.count(k), 1u) << k;
    // rfind from position 0 can match only at the start, which makes this a prefix test. The
    // separator after the name keeps a longer name, such as qvclilist2, from counting as
    // qvclilist.
    for (const auto& b : got) EXPECT_NE(b.rfind(absent + " \u00B7", 0), 0u) << b;
}

// The first run shows that the cable's name is not in the list before the cable opens, so its
// block in the second run must come from the open cable.
TEST(CommandLineJack, DeviceListHasTwoLinesPerDevice) {
    ProgramRun run = runProgram({"--devices"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    expectList(run.out, systemLines(), "qvclilist");

    auto cable = Cable::open({.name = "qvclilist", .channels = 4});
    ASSERT_TRUE(cable);
    // The incomplete option is reported on the error stream only; the list still comes out whole
    // and the status stays 0.
    run = runProgram({"--devices", "--demo"});
    EXPECT_EQ(run.err, "--demo: a value is missing\n");
    EXPECT_EQ(run.status, 0);
    auto known = systemLines();
    known.push_back(deviceLines("qvclilist", 4, 4));
    expectList(run.out, known, "none");
}

TEST(CommandLineJack, LiveOptionsTheDeviceDoesNotOfferAreNamed) {
    auto cable = Cable::open({.name = "qvclilive", .channels = 2});
    ASSERT_TRUE(cable);
    // A fresh store selects the system's default input.
    const auto id = Devices::systemDefault(true);
    // The fallback name is looked up here at run time, so the expected message follows whichever
    // default input the server has.
    const std::string using_ = id ? Devices::name(*id) : std::string("none");
    const ProgramRun run =
        runProgram({"--live", "--in", "nosuch", "--rate", "96", "--buffer", "100", "--cycles", "1"});
    // The three complaints come in this order and do not make the run fail. A rate of 96 is read
    // as kHz and reported as 96000.
    EXPECT_EQ(run.err, "--in nosuch: no such input device, using " + using_ +
                           "\n--rate 96000: not offered by this device\n--buffer 100: not offered by this device\n");
    EXPECT_EQ(run.status, 0);
}

// The same unknown input and rate that draw complaints with --live must pass silently here, and
// --cycles must start no stress rounds.
TEST(CommandLineJack, LiveOnlyOptionsAreIgnoredWithoutLive) {
    const ProgramRun run = runProgram({"--in", "nosuch", "--rate", "96", "--channels", "3", "--cycles", "2",
                                       "--shot", freshFolder("shot") + "/a.png", "--sec", "1"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("stress:"), std::string::npos);
}

TEST(CommandLineJack, StressRoundsThroughTheCable) {
    auto cable = Cable::open({.name = "qvclistress", .channels = 2});
    ASSERT_TRUE(cable);
    const ProgramRun run = runProgram({"--live", "--in", "qvclistress", "--out", "qvclistress", "--cycles", "2"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // Each round's line, then the survival line; the entry counts are the cable's own.
    std::vector<std::string> lines;
    // Splits at newlines and also keeps a last line without one, so a missing final newline goes
    // unseen here and is checked separately at the end.
    for (std::size_t at = 0; at < run.out.size();) {
        const std::size_t end = run.out.find('\n', at);
        lines.push_back(run.out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? run.out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (int k = 1; k <= 2; ++k) {
        const std::string head = "  round " + std::to_string(k) + ": stopped  entries ";
        const std::string& line = lines[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(line.substr(0, head.size()), head);
        EXPECT_GT(line.size(), head.size());
        // No character other than a digit may follow the head. An empty rest would pass this too,
        // which is why the length is checked first.
        EXPECT_EQ(line.find_first_not_of("0123456789", head.size()), std::string::npos) << line;
    }
    EXPECT_EQ(lines[2], "stress: survived 2 start/stop rounds");
    EXPECT_EQ(run.out.back(), '\n');
}

TEST(CommandLineJack, LiveShotReportsTheSetUpAndTheTiming) {
    NEEDS_RUN();
    auto cable = Cable::open({.name = "qvclishot", .channels = 2, .delay = 480});
    ASSERT_TRUE(cable);
    const std::string png = freshFolder("shot") + "/live.png";
    const ProgramRun run = runProgram({"--live", "--in", "qvclishot", "--out", "qvclishot", "--channels", "2",
                                       "--signal", "5", "--shot", png, "--sec", "3"},
                                      {}, 60);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const std::string buffer = std::to_string(serverPeriod());
    // The leading newline ties each label to the start of a line. Entries that stop after the
    // label leave the measured values open, while the device, rate and buffer must match exactly.
    const std::vector<std::string> lines = {
        "\nInput           : qvclishot \u00B7 2 in / 2 out \u00B7 48000 Hz\n",
        "\nSample rate     : 48000 Hz   buffer: " + buffer + " frames\n", "\nSensitivity     : Normal \u2014 ",
        "\nRound trip      : ", "\nTimecode        : time of day from the machine clock, 25 fps",
        "\nCallbacks       : Quorvadel's own time per", "\nAnalysis        : on its own thread"};
    for (const std::string& line : lines)
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace qv::test
