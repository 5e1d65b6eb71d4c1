/*
 * Checks the plain-text report on audio faults, both built from a live log and rebuilt from CSV
 * text. The first tests fill a Log through add and countOnly and compare what report returns. The
 * next ones call the static steps overview, pattern, parts and block on hand-made entries, so a
 * wrong phrase shows up without the layout around it. The last group feeds text to reportFromCSV,
 * which has to give a report for broken rows too. Entries hold zero-based channels while the
 * report and the CSV use one-based ones, so entry channel 2 reads "ch 3".
 */
#include "findings/log.h"
#include "findings/text_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// One fixed instant for the hand-made entries: 2024-01-31 11:20:00 UTC. The reports compared here
// do not print it, so the time zone of the machine has no effect on them.
const Date at = Date(std::chrono::seconds(1706700000));
const std::string title = "Quorvadel \u2014 audio link test report\n";
const std::string rule = std::string(62, '=') + "\n";

// Passed to report where a timecode is wanted. It prints the serial instead, so the LOG section
// shows which entry landed where: the first one added reads TC1.
std::string tcOf(const Entry& e) { return "TC" + std::to_string(e.serial); }

// Builds an entry without a Log, for the static functions. A channel of -1 means no single
// channel. The members text is already in its one-based printed form, such as "1-4,7" or "all",
// unlike the members given to Log::add, which are zero-based numbers.
Entry row(Fault kind, std::int64_t channel, std::string text, std::optional<std::string> members = {}) {
    return Entry{1, kind, channel, 0, at, 0, std::move(text), false, nullptr, std::move(members)};
}

TEST(Report, EmptyLog) {
    Log log;
    // 312.48 s is 5 * 60 + 12.48, hence 00:05:12.480 in the exact form and 5m 12s in the short
    // one. The two header lines must come through unchanged and ahead of Duration, and an empty
    // log gets no OVERVIEW section at all.
    EXPECT_EQ(log.report(312.48, {"Input           : a", "Status          : running"}, tcOf),
              title + rule + "Input           : a\nStatus          : running\n" +
                  "Duration        : 00:05:12.480  (5m 12s)\n" +
                  "Entries         : 0   of which serious: 0\n" + rule + "\nCOUNTS\n  no errors found\n\nLOG\n");
}

TEST(Report, CountsOverviewAndLog) {
    Log log;
    // Channels 2 and 3 come out as "ch 3" and "ch 4" in the LOG and are joined to "ch 3-4" in the
    // OVERVIEW.
    log.add(Fault::glitch, 2, 0, 48000, at, "g1");
    log.add(Fault::glitch, 3, 0, 48000, at, "g2");
    // Two rows only: no overview yet.
    EXPECT_EQ(log.report(0, {}, tcOf).find("OVERVIEW"), std::string::npos);
    // A cleared entry and an uncounted one get their LOG blocks but stay out of the totals. They
    // also do not help to reach the OVERVIEW: with four rows in the log, two of which count, it is
    // still absent.
    log.add(Fault::dead, 0, 0, 48000, at, "gone", {.cleared = true});
    log.add(Fault::level, 5, 0, 48000, at, "low", {.counted = false});
    EXPECT_EQ(log.report(0, {}, tcOf).find("OVERVIEW"), std::string::npos);
    // The third row that counts, which brings the OVERVIEW in. Having members, it is one of the
    // faults on many channels at once.
    log.add(Fault::glitch, -1, 0, 48000, at, "slipped", {.members = std::vector<std::int64_t>{0, 1}});
    // countOnly raises the totals without leaving a row, so these faults show in COUNTS but
    // neither in LOG nor in OVERVIEW.
    log.countOnly(Fault::glitch, 32, 0, false);
    log.countOnly(Fault::glitch, 11, 0, true);
    // The total is 3 glitch rows + 32 + 11 = 46, and the many-channel share is the 11 counted with
    // true plus the "slipped" row, 12. The OVERVIEW says 3 because it works from rows.
    const std::string want =
        title + rule + "Duration        : 00:00:00.000  (0s)\n" + "Entries         : 46   of which serious: 46\n" +
        rule + "\nCOUNTS\n" + "  Glitch             46   (12 on many channels at once)\n" +
        "\nOVERVIEW  (what kept happening)\n" + "  Glitch \u00B7 3\n" + "      2 \u00D7 on single channels: ch 3-4\n" +
        "      1 \u00D7 the stream slipped\n" + "\nLOG\n" + "\n  TC1  Glitch \u00B7 ch 3\n                g1\n" +
        "\n  TC2  Glitch \u00B7 ch 4\n                g2\n" +
        "\n  TC3  Dead channel \u00B7 cleared \u00B7 ch 1\n                gone\n" +
        "\n  TC4  Level \u00B7 ch 6 \u00B7 not counted\n                low\n" +
        "\n  TC5  Glitch \u00B7 ch 1-2\n                slipped\n";
    EXPECT_EQ(log.report(0, {}, tcOf), want);
}

TEST(Report, StreamCountsInCounts) {
    struct Case { int streams; const char* tail; };
    // The total stays at 37 while the share on many channels changes: the whole total reads "all",
    // a part reads as its number, and zero leaves the line without a remark. The newline in each
    // tail pins the end of the line, so an unexpected remark fails the test.
    for (const Case c : {Case{37, "   (all on many channels at once)\n"}, Case{12, "   (12 on many channels at once)\n"},
                         Case{0, "\n"}}) {
        Log log;
        log.countOnly(Fault::glitch, c.streams, -1, true);
        log.countOnly(Fault::glitch, 37 - c.streams, -1, false);
        EXPECT_NE(log.report(0, {}, tcOf).find("  Glitch             37" + std::string(c.tail)), std::string::npos)
            << c.streams;
    }
}

TEST(Report, OverviewOrderAndChannels) {
    Log log;
    // Channel 3 comes twice: the pattern counts 3 entries but names the channels once, as "ch
    // 3-4".
    for (const std::int64_t ch : {2, 3, 3}) log.add(Fault::level, ch, 0, 48000, at, "off");
    log.add(Fault::dropout, -1, 0, 48000, at, "the device stalled");
    log.add(Fault::dropout, -1, 0, 48000, at, "input: late");
    // Dropout precedes Level although Level was logged first and has more entries, so neither
    // arrival nor size orders the kinds. The two dropout patterns occur once each, and the one
    // logged second is printed first.
    EXPECT_EQ(Log::overview(log.entries()),
              "\nOVERVIEW  (what kept happening)\n"
              "  Dropout \u00B7 2\n"
              "      1 \u00D7 input: frames not delivered\n"
              "      1 \u00D7 the device stopped delivering\n"
              "  Level \u00B7 3\n"
              "      3 \u00D7 on single channels: ch 3-4\n");
}

// Maps entries to the short phrases under which the OVERVIEW groups them. For a dropout the text
// decides even when a channel is set, as in the "input: 12 frames" row; a glitch on one channel
// reads "on single channels" whatever its text says.
TEST(Report, Patterns) {
    const std::string longText(80, 'x');
    // Completed by each case with the distance back. A fault starting 12 samples into a 512-frame
    // buffer and ending 500 later stops at 12 + 500 = 512, the buffer end. 503 gives 515, three
    // past it, and is still accepted; 480 gives 492 and reads as a shift of the whole stream,
    // unless the text itself names the buffer end.
    const std::string shift = "shifted +12 samples, 12 samples into a 512-frame input buffer, and back ";
    const std::string bufferEnd = "the end of an input buffer came from elsewhere (stream +12 samples)";
    struct Case { Entry e; std::string want; };
    // Several texts contain the key words of more than one phrase, so the order of the checks
    // matters: "other audio at the end of that input buffer" must be recognised before plain
    // "other audio". An overload text without a known phrase is cut to 60 user-perceived
    // characters, so the letter e with its combining accent counts as the 60th and is kept whole.
    const Case cases[] = {
        {row(Fault::dropout, -1, "input changed its format"), "during a format change"},
        {row(Fault::dropout, -1, "in and out: Quorvadel's own callbacks"), "in and out: Quorvadel's own callbacks too slow"},
        {row(Fault::dropout, -1, "in and out: late"), "in and out: the system did not run the IO thread in time"},
        {row(Fault::dropout, 3, "input: 12 frames"), "input: frames not delivered"},
        {row(Fault::dropout, -1, "output: 3"), "output: frames left without data from Quorvadel"},
        {row(Fault::dropout, -1, "stream stalled"), "the device stopped delivering"},
        {row(Fault::dropout, -1, "what"), "dropout"},
        {row(Fault::gap, -1, "g", "1-2"), "silent gap on many channels at once"},
        {row(Fault::gap, -1, "g"), "the device"},
        {row(Fault::gap, 1, "g"), "on single channels"},
        {row(Fault::dead, -1, "d", "all"), "many channels fell silent at once"},
        {row(Fault::glitch, -1, shift + "500 samples later", "1-8"), bufferEnd},
        {row(Fault::glitch, -1, shift + "503 samples later", "1-8"), bufferEnd},
        {row(Fault::glitch, -1, shift + "480 samples later", "1-8"), "the whole stream shifted +12 samples, and back"},
        {row(Fault::glitch, -1, shift + "480 samples later at the end of that input buffer", "1-8"), bufferEnd},
        {row(Fault::glitch, -1, "shifted -3 samples", "1-8"), "the whole stream shifted -3 samples"},
        // Digit runs too long for 64 bits are not three numbers.
        {row(Fault::glitch, -1,
             "shifted +1 samples, 123456789012345678901234567890 samples into a 5-frame input buffer, and back 1 "
             "samples later",
             "1-2"),
         "the whole stream shifted +1 samples, and back"},
        // a + c beyond 64 signed bits is still compared exactly.
        {row(Fault::glitch, -1,
             "shifted +1 samples, 9223372036854775807 samples into a 9223372036854775807-frame input buffer, and "
             "back 2 samples later",
             "1-2"),
         "the end of an input buffer came from elsewhere (stream +1 samples)"},
        {row(Fault::glitch, -1, "size could not be measured", "1-2"), "the whole stream jumped, size not measured"},
        {row(Fault::glitch, -1, "wrong to its end", "1-2"), "the end of an input buffer wrong, no lasting shift"},
        {row(Fault::glitch, -1, "no shift in time", "1-2"), "values off for a moment, no shift in time"},
        {row(Fault::glitch, -1, "3 ms of other audio at the end of that input buffer", "1-2"),
         "the end of an input buffer came from elsewhere (size not measured)"},
        {row(Fault::glitch, -1, "3 ms of other audio", "1-2"), "a short stretch of other audio, then back"},
        {row(Fault::glitch, -1, "it slipped", "1-2"), "the stream slipped"},
        {row(Fault::glitch, -1, "odd", "1-2"), "on many channels at once"},
        {row(Fault::glitch, 4, shift + "500 samples later"), "on single channels"},
        {row(Fault::glitch, -1, shift + "500 samples later"), "the device"},
        {row(Fault::overload, -1, "analysis fell behind"), "Quorvadel fell behind"},
        {row(Fault::overload, -1, "audio thread overloaded on system"), "JACK: audio thread overloaded"},
        {row(Fault::overload, -1, "the analysis has stopped"), "the analysis stopped"},
        {row(Fault::overload, -1, longText), std::string(60, 'x')},
        {row(Fault::overload, -1, "short"), "short"},
        {row(Fault::overload, -1, std::string(59, 'y') + "e\u0301tail"), std::string(59, 'y') + "e\u0301"},
        {row(Fault::routing, 2, "Routing channel 3"), "on single channels"},
        {row(Fault::latency, -1, "x", "1-3"), "on many channels at once"},
    };
    for (const Case& c : cases) EXPECT_EQ(Log::pattern(c.e), c.want) << c.e.text;
}

// Splits an entry into the name in its block header and the detail lines below it. A name found in
// the text wins over the channel field: "channel 2 (a) (b)): x" on channel 0 gives "channel 2",
// not "ch 1". What follows the name in brackets becomes the first detail line, and an empty text
// gives no lines rather than one empty line.
TEST(Report, Parts) {
    struct Case { Entry e; std::string who; std::vector<std::string> lines; };
    const Case cases[] = {
        {row(Fault::routing, 2, "Routing channel 3 (from out 5): details; more \u2014 extra, and back later"),
         "Routing channel 3", {"from out 5", "details", "more", "extra", "and back later"}},
        {row(Fault::dropout, -1, "input: 12 frames \u2014 at 3 s"), "input", {"12 frames", "at 3 s"}},
        {row(Fault::dropout, -1, "in and out: slow"), "in and out", {"slow"}},
        {row(Fault::gap, -1, "x", "all"), "all channels", {"x"}},
        {row(Fault::gap, -1, "x", "1-4,7"), "ch 1-4,7", {"x"}},
        {row(Fault::gap, 6, "x"), "ch 7", {"x"}},
        {row(Fault::clip, -1, ""), "the device", {}},
        {row(Fault::glitch, -1,
             "jump, at the first sample, back at the end, 12 samples into a 512-frame buffer: corrupted samples",
             "1-2"),
         "ch 1-2", {"jump", "at the first sample", "back at the end", "12 samples into a 512-frame buffer",
                    "corrupted samples"}},
        // No "channel" before ": ": the text stays whole.
        {row(Fault::level, 0, "note: low"), "ch 1", {"note: low"}},
        {row(Fault::level, 0, "channel 2 (a) (b)): x"), "channel 2", {"a) (b", "x"}},
    };
    for (const Case& c : cases) {
        const Log::Parts p = Log::parts(c.e);
        EXPECT_EQ(p.who, c.who) << c.e.text;
        EXPECT_EQ(p.lines, c.lines) << c.e.text;
    }
}

TEST(Report, Block) {
    // Sets both flags at once to fix the order in the header: kind, cleared, channel, not counted.
    // The detail indent is 16 spaces and does not depend on the timecode, as the short TC1 style
    // blocks above have the same one.
    Entry e = row(Fault::dead, 3, "gone; quiet");
    e.cleared = true;
    e.counted = false;
    EXPECT_EQ(Log::block(e, "12:00:00:00"),
              "  12:00:00:00  Dead channel \u00B7 cleared \u00B7 ch 4 \u00B7 not counted\n"
              "                gone\n                quiet\n");
}

TEST(Report, MatchersStayLinearOnLongTexts) {
    // Long runs of near-matches must not backtrack; these finish at once.
    std::string t;
    // Each copy has 60 characters, so the text is 12 million long. Every copy breaks off where a
    // number is due, after "back" and after "shifted", so a matcher that rescans the rest from
    // each start would need time growing with the square of that length.
    for (int i = 0; i < 200000; ++i) t += "1 samples into a 2-frame input buffer, and back x, shifted ~";
    EXPECT_FALSE(match::bufferEndFits(t));
    EXPECT_FALSE(match::findShift(t));
    std::size_t n = 0;
    // A million digits could each look like the start of a number. The cut belongs at the comma,
    // which gives two pieces: the digits and the phrase after them.
    match::cutDetail(std::string(1000000, '9') + ", 5 samples into a", [&](std::string_view) { ++n; });
    EXPECT_EQ(n, 2u);
}

// Covers a whole CSV with readable and unreadable rows. T6 has an unknown kind and T7 too few
// fields, so both vanish, along with T6's huge elapsed time. T2 stays in the LOG despite its bad
// wall clock, sample and value.
TEST(ReportFromCsv, FieldsComeBack) {
    const std::string csv =
        "# Input           : dev\n"
        "# Status          : running\n"
        "# a comment without the separator\n"
        "no;timecode;elapsed;wall clock;sample;type;channel;value;description\n"
        "1;T1;01:02:03.500;2024-01-31 12:00:00.000;5;Signal gap;5;1.000;gap\n"
        "2;T2;00:00:01.000;bad;x;cleared: Dead channel;1-4,7;y;back [not counted]\n"
        "3;T3;00:00:02.000;2024-01-31 12:00:00.000;5;Clip;all;1.000;c\n"
        "4;T4;00:00:02.000;2024-01-31 12:00:00.000;5;Clip;3-3;1.000;one member\n"
        "5;T5;00:00:02.000;2024-01-31 12:00:00.000;5;Clip;;1.000;device; with \"quotes\"\n"
        "6;T6;1e300:0:0;2024-01-31 12:00:00.000;5;Nope;;1.000;unknown kind ends the header\n"
        "7;T7;00:00:02.000;2024-01-31 12:00:00.000;5;Clip\n"
        "# Status          : later\n"
        "# Round trip 5 ms\n";
    const std::string r = Log::reportFromCSV(csv);
    // T2 is marked as not counted, which leaves T1, T3, T4 and T5: 4 entries, with the signal gap
    // as the serious one. The duration is the largest elapsed time of the rows, here T1's. The
    // first Status line is replaced, the one after the rows is kept. The description is the last
    // field, so the semicolon in T5 stays part of it and then splits it into two detail lines.
    const std::string want =
        title + rule + "Input           : dev\nStatus          : (from the csv log)\n" +
        "Status          : later\nRound trip 5 ms\n" + "Duration        : 01:02:03.500  (1h 02m)\n" +
        "Entries         : 4   of which serious: 1\n" + rule + "\nCOUNTS\n" + "  Signal gap          1\n" +
        "  Clip                3   (1 on many channels at once)\n" + "\nOVERVIEW  (what kept happening)\n" +
        "  Signal gap \u00B7 1\n      1 \u00D7 on single channels: ch 5\n" + "  Clip \u00B7 3\n" +
        "      2 \u00D7 the device\n      1 \u00D7 on many channels at once\n" + "\nLOG\n" +
        "\n  T1  Signal gap \u00B7 ch 5\n                gap\n" +
        "\n  T2  Dead channel \u00B7 cleared \u00B7 ch 1-4,7 \u00B7 not counted\n                back\n" +
        "\n  T3  Clip \u00B7 all channels\n                c\n" +
        "\n  T4  Clip \u00B7 the device\n                one member\n" +
        "\n  T5  Clip \u00B7 the device\n                device\n                with \"quotes\"\n";
    EXPECT_EQ(r, want);
}

TEST(ReportFromCsv, OddInputGivesAReport) {
    struct Case { std::string csv; std::string duration; std::size_t rows; };
    // A valid row of 4 seconds put before a bad one. If the bad elapsed time is ignored the
    // duration stays at 4 s, which differs from the 0 s of a report without rows.
    const std::string good = "1;T;00:00:04.000;;0;Clip;1;0;c\n";
    // An unusable elapsed time costs the row its say in the duration, not its place in the LOG, so
    // the row count is still 2. The largest hour value accepted here, 277777, is 999,997,200
    // seconds; 277778 would pass a thousand million and is ignored. The raw-byte row gives its
    // length explicitly because the zero byte would otherwise end the string.
    const Case cases[] = {
        {"", "00:00:00.000  (0s)", 0},
        {"no;x\n\n\n", "00:00:00.000  (0s)", 0},
        {"1;T;00:00:01.000;;0;Clip;1;0\n", "00:00:00.000  (0s)", 0},
        {good + "2;T;inf:0:0;;0;Clip;1;0;c\n", "00:00:04.000  (4s)", 2},
        {good + "2;T;1e300:0:0;;0;Clip;1;0;c\n", "00:00:04.000  (4s)", 2},
        {good + "2;T;277778:0:0;;0;Clip;1;0;c\n", "00:00:04.000  (4s)", 2},
        {good + "2;T;277777:0:0;;0;Clip;1;0;c\n", "277777:00:00.000  (277777h 00m)", 2},
        {good + "2;T;-1:0:0;;0;Clip;1;0;c\n", "00:00:04.000  (4s)", 2},
        {good + "2;T;nan:0:0;;0;Clip;1;0;c\n", "00:00:04.000  (4s)", 2},
        {good + "2;T;0:0:0:9;;0;Clip;1;0;c\n", "00:00:04.000  (4s)", 2},
        // An extra semicolon in an earlier field shifts the fields: the type is then "0", no kind.
        {good + "2;T;x;00:00:09.000;;0;Clip;1;0;c\n", "00:00:04.000  (4s)", 1},
        {good + "2;T;00:00:09.000;;99999999999999999999999;Clip;99999999999999999999999;1e999;c\n",
         "00:00:09.000  (9s)", 2},
        {good + "2;T;00:00:01.000;;0;Clip;-9223372036854775808;0;c\n", "00:00:04.000  (4s)", 2},
        {good + "2;T;00:00:01.000;;0;Clip;7-3,9223372036854775807-9223372036854775807,0-99999999999999;0;c\n",
         "00:00:04.000  (4s)", 2},
        {"1;T;00:00:01.000;;0;Clip;1;0;" + std::string("\xFF\xFE\0\x01", 4) + "\n", "00:00:01.000  (1s)", 1},
        {"1;T;0:0:3;;0;Clip;1;0;crlf\r\n", "00:00:03.000  (3s)", 1},
    };
    for (const Case& c : cases) {
        const std::string r = Log::reportFromCSV(c.csv);
        EXPECT_NE(r.find("Duration        : " + c.duration + "\n"), std::string::npos) << c.csv << r;
        std::size_t blocks = 0;
        // A LOG block starts with an empty line, two spaces and the timecode, which is "T" in
        // these rows. Kind names in COUNTS and OVERVIEW are indented the same way but start with
        // "C", so they are not counted.
        for (std::size_t at = r.find("\n  T"); at != std::string::npos; at = r.find("\n  T", at + 1)) ++blocks;
        EXPECT_EQ(blocks, c.rows) << c.csv;
        EXPECT_EQ(r.substr(r.size() - 1), "\n");
    }
}

// The CSV holds one-based channels, so "0" names none. An empty list item is skipped, and "1,,2"
// joins to "ch 1-2". One bad range spoils the whole field: "2-1,5" falls back to the device
// instead of keeping channel 5.
TEST(ReportFromCsv, ChannelFields) {
    struct Case { const char* field; const char* who; };
    const Case cases[] = {
        {"5", "ch 5"}, {"1-4,7", "ch 1-4,7"}, {"all", "all channels"}, {"3-3", "the device"},
        {"", "the device"}, {"+2", "ch 2"}, {"1,,2", "ch 1-2"}, {"x-y", "the device"},
        {"0", "the device"}, {"2-1,5", "the device"}, {"1-2-3", "the device"},
    };
    for (const Case& c : cases) {
        const std::string r =
            Log::reportFromCSV(std::string("1;T;0:0:1;;0;Clip;") + c.field + ";0;z\n");
        // The newline closes the search text; without it "ch 1" would also be found in "ch 1-4,7".
        EXPECT_NE(r.find("  T  Clip \u00B7 " + std::string(c.who) + "\n"), std::string::npos) << c.field << r;
    }
}

} // namespace
} // namespace qv
