// Reading the command line: values, defaults, clamps and the messages in their order.
#include <gtest/gtest.h>

#include "app/options.h"

namespace qv {
namespace {

// The options together with the messages given while reading them, in the order they were given.
struct Parsed {
    Options o;
    std::vector<std::string> lines;
};

// Puts a program name in front, because Options::parse expects the full argument list with the
// program at index 0. Tests pass only what follows it.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quorvadel");
    Parsed p;
    p.o = Options::parse(args, [&](const std::string& line) { p.lines.push_back(line); });
    return p;
}

// For signal and sens 0 is a real choice, so -1 stands for not given; level has negative values of
// its own and is therefore empty instead.
TEST(OptionsParse, DefaultsWithoutArguments) {
    const Parsed p = parse({});
    EXPECT_TRUE(p.lines.empty());
    EXPECT_EQ(p.o.demo, 0);
    EXPECT_EQ(p.o.signal, -1);
    EXPECT_EQ(p.o.sens, -1);
    EXPECT_FALSE(p.o.level);
    EXPECT_FALSE(p.o.shot);
    EXPECT_EQ(p.o.sec, 0);
    EXPECT_EQ(p.o.size, (Options::Size{1440, 900}));
    EXPECT_TRUE(p.o.at.empty());
}

// The two readers differ on purpose: "2.5", "5." and "1e3" are decimals but not whole numbers,
// even where the value is integral. Spaces on either side, hexadecimal, infinities and overflow
// are refused by both.
TEST(OptionsParse, NumbersAreFiniteDecimalsOnly) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> whole;
        std::optional<double> decimal;
    };
    // The last two rows sit on either side of the int64_t limit. As doubles both round to 2 to the
    // power of 63, so only the whole reading tells them apart.
    const Case cases[] = {
        {"48", 48, 48},          {"-21", -21, -21},       {"+7", 7, 7},
        {"2.5", std::nullopt, 2.5}, {".5", std::nullopt, 0.5}, {"5.", std::nullopt, 5},
        {"1e3", std::nullopt, 1000}, {"nan", std::nullopt, std::nullopt}, {"inf", std::nullopt, std::nullopt},
        {"-Infinity", std::nullopt, std::nullopt}, {"1e999", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt}, {"-", std::nullopt, std::nullopt},
        {" 4", std::nullopt, std::nullopt}, {"4 ", std::nullopt, std::nullopt},
        {"9223372036854775807", INT64_MAX, 9223372036854775807.0},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readWhole(c.text), c.whole) << c.text;
        EXPECT_EQ(readDecimal(c.text), c.decimal) << c.text;
    }
}

TEST(OptionsParse, ValuesAndWhatANonNumberLeavesBehind) {
    const Parsed p = parse({"--signal", "4", "--sens", "2", "--level", "-30", "--rate", "96", "--buffer", "128",
                            "--channels", "16", "--cycles", "3", "--lattol", "1.5", "--zoom", "0.25", "--sec", "12.5",
                            "--in", "Desk", "--out", "-x", "--pick", "glch", "--as", "Studio A", "--record", "m.mp4",
                            "--live", "--monitor", "--invert", "--retina"});
    EXPECT_TRUE(p.lines.empty());
    EXPECT_EQ(p.o.signal, 4);
    EXPECT_EQ(p.o.sens, 2);
    EXPECT_EQ(p.o.level, -30);
    EXPECT_EQ(p.o.rate, 96);
    EXPECT_EQ(p.o.buffer, 128);
    EXPECT_EQ(p.o.channels, 16);
    EXPECT_EQ(p.o.cycles, 3);
    EXPECT_EQ(p.o.latencyTolerance, 1.5);
    EXPECT_EQ(p.o.zoom, 0.25);
    EXPECT_EQ(p.o.sec, 12.5);
    EXPECT_EQ(p.o.inDev, "Desk");
    EXPECT_EQ(p.o.outDev, "-x");  // one dash is a value
    EXPECT_EQ(p.o.pick, "glch");
    EXPECT_EQ(p.o.asName, "Studio A");
    EXPECT_EQ(p.o.record, "m.mp4");
    EXPECT_TRUE(p.o.live && p.o.monitor && p.o.invert && p.o.retina);

    // Each of these has a value, just not a usable one. That leaves the default in place without a
    // message, unlike an option whose value is missing. "1.0" and "-20.5" fail because sens and
    // level take whole numbers.
    const Parsed bad = parse({"--signal", "four", "--level", "-20.5", "--sec", "nan", "--zoom", "inf", "--rate",
                              "1e999", "--sens", "1.0", "--lattol", "0x2"});
    EXPECT_TRUE(bad.lines.empty());
    EXPECT_EQ(bad.o.signal, -1);
    EXPECT_FALSE(bad.o.level);
    EXPECT_EQ(bad.o.sec, 0);
    EXPECT_FALSE(bad.o.zoom);
    EXPECT_EQ(bad.o.rate, 0);
    EXPECT_EQ(bad.o.sens, -1);
    EXPECT_EQ(bad.o.latencyTolerance, 0);
}

// The first --sens is followed by another option and so has no value. That settles it: the later
// --sens 1 is not used as a fallback, and the message appears once.
TEST(OptionsParse, OnlyTheFirstOccurrenceCounts) {
    const Parsed p = parse({"--signal", "2", "--signal", "5", "--sens", "--sens", "1"});
    EXPECT_EQ(p.o.signal, 2);
    EXPECT_EQ(p.o.sens, -1);
    EXPECT_EQ(p.lines, std::vector<std::string>{"--sens: a value is missing"});
}

// A number outside the range is clamped, so 1000 gives 64 and -3 gives 1. The twenty nines do not
// fit in an int64_t, so they count as no number and give the default 16, not 64. --shot alone
// brings a demo of 16 channels and 90 s; with --live the 90 s stay but no demo is added.
TEST(OptionsParse, DemoIsHeldToOneToSixtyFourAndAShotImpliesADemo) {
    struct Case {
        std::vector<std::string> args;
        std::int64_t demo;
        double sec;
    };
    const Case cases[] = {
        {{"--demo"}, 16, 0},
        {{"--demo", "--live"}, 16, 0},
        {{"--demo", "8"}, 8, 0},
        {{"--demo", "1000"}, 64, 0},
        {{"--demo", "0"}, 1, 0},
        {{"--demo", "-3"}, 1, 0},
        {{"--demo", "99999999999999999999"}, 16, 0},
        {{"--shot", "a.png"}, 16, 90},
        {{"--shot", "a.png", "--demo", "1", "--sec", "30"}, 1, 30},
        {{"--shot", "a.png", "--live"}, 0, 90},
    };
    for (const Case& c : cases) EXPECT_EQ(std::make_pair(parse(c.args).o.demo, parse(c.args).o.sec),
                                          std::make_pair(c.demo, c.sec)) << c.args[0] << " " << c.args.size();
}

// The value is split at commas, and parts that are empty or no finite number are dropped. If
// exactly two numbers remain, each is clamped, the width to 1080 to 8192 and the height to 888 to
// 8192; otherwise the default 1440 by 900 applies. So "1600,x,1200" works, while "inf,1200" has
// one number left and falls back.
TEST(OptionsParse, SizeTakesExactlyTwoNumbersWithinTheSupportedRange) {
    struct Case {
        std::string value;
        Options::Size size;
    };
    const Case cases[] = {
        {"1600,1200", {1600, 1200}}, {",1600,,1200,", {1600, 1200}}, {"1600,x,1200", {1600, 1200}},
        {"1600", {1440, 900}},       {"1600,1200,1000", {1440, 900}}, {"100,100", {1080, 888}}, {"1200,900", {1200, 900}},
        {"1e6,9000", {8192, 8192}},   {"inf,1200", {1440, 900}},      {"nan,nan", {1440, 900}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse({"--size", c.value}).o.size, c.size) << c.value;
}

// --at may be repeated and each use adds a step, in argument order and not sorted by time. One
// space after the number is taken as the separator and the rest is kept, so "  2.5  signal 4"
// leaves " signal 4" with its second space. Text without an action, without a number or without a
// value is passed over with no message.
TEST(OptionsParse, StepsKeepTheirOrderAndTheirActionText) {
    const Parsed p = parse({"--at", "5 calibrate", "--at", "  2.5  signal 4", "--at", "nospace", "--at", "3 ",
                            "--at", "x pick GAP", "--at", "1 stall input 200", "--at", "--live", "--at"});
    EXPECT_TRUE(p.lines.empty());
    const std::vector<Options::Step> expected = {{5, "calibrate"}, {2.5, " signal 4"}, {1, "stall input 200"}};
    EXPECT_EQ(p.o.at, expected);
    EXPECT_TRUE(p.o.live);  // a flag counts wherever it stands, also as the text after "--at"
}

// "inf", "1e999" and "nan" are written like numbers but give no finite time, so they are reported
// with their full text, whereas "x pick GAP" in the test above is dropped silently. A good step
// after them is still kept.
TEST(OptionsParse, AStepAtATimeThatIsNoFiniteNumberIsRefusedAsAnUnknownAction) {
    const Parsed p = parse({"--at", "inf calibrate", "--at", "1e999 level -20", "--at", "nan pick GAP", "--at",
                            "4 calibrate"});
    EXPECT_EQ(p.lines, (std::vector<std::string>{"--at: unknown action 'inf calibrate'",
                                                 "--at: unknown action '1e999 level -20'",
                                                 "--at: unknown action 'nan pick GAP'"}));
    EXPECT_EQ(p.o.at, (std::vector<Options::Step>{{4, "calibrate"}}));
}

TEST(OptionsParse, MissingValuesAreReportedInTheFixedOrder) {
    // The exact reverse of the expected order, so the messages cannot simply follow the arguments.
    const Parsed p = parse({"--size", "--sec", "--as", "--record", "--shot", "--lattol", "--zoom", "--pick", "--buffer",
                            "--level", "--sens", "--rate", "--signal", "--cycles", "--channels", "--out", "--in",
                            "--demo"});
    const std::vector<std::string> order = {"--demo",  "--in",  "--out",  "--channels", "--cycles", "--signal",
                                            "--rate",  "--sens", "--level", "--buffer",  "--pick",   "--zoom",
                                            "--lattol", "--shot", "--record", "--as",    "--sec",    "--size"};
    std::vector<std::string> expected;
    for (const auto& name : order) expected.push_back(name + ": a value is missing");
    EXPECT_EQ(p.lines, expected);
    // --demo without a value is reported but still switches the demo on with its default; --shot
    // without a path asks for no picture.
    EXPECT_EQ(p.o.demo, 16);
    EXPECT_FALSE(p.o.shot);
}

// The result is empty without --updatecheck; with it, feed and version are each present only if
// given.
TEST(OptionsParse, UpdateCheckTakesOnlyArgumentsThatAreNoOptions) {
    const auto args = [](std::vector<std::string> a) {
        a.insert(a.begin(), "quorvadel");
        return a;
    };
    EXPECT_FALSE(updateCheckArgs(args({"--devices"})));
    auto u = updateCheckArgs(args({"--updatecheck"}));
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->feed);
    // Only the word directly after --updatecheck can be the feed. Here that is an option, so the
    // later feed.json is not picked up.
    u = updateCheckArgs(args({"--updatecheck", "--live", "feed.json"}));
    EXPECT_FALSE(u->feed);
    u = updateCheckArgs(args({"--updatecheck", "feed.json", "--live"}));
    EXPECT_EQ(u->feed, "feed.json");
    EXPECT_FALSE(u->version);
    // The second --updatecheck and its value change nothing.
    u = updateCheckArgs(args({"--updatecheck", "feed.json", "1.2", "--updatecheck", "other"}));
    EXPECT_EQ(u->feed, "feed.json");
    EXPECT_EQ(u->version, "1.2");
    EXPECT_TRUE(anyDashed(args({"x", "--nosuchoption"})));
    EXPECT_FALSE(anyDashed(args({"-x", "file"})));
    // Index 0 is the program's own path, so it is not examined even if it begins with two dashes.
    EXPECT_FALSE(anyDashed({"--program-path-only"}));
}

}  // namespace
}  // namespace qv
