// The command line of one launch, read once into a plain record. A missing
// value is reported and the option left out; a value that does not read as its
// number leaves the option at its default.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct Options {
    struct Step {
        double time = 0;  // seconds
        std::string action;
        bool operator==(const Step&) const = default;
    };
    struct Size {
        double width = 1440;
        double height = 900;
        bool operator==(const Size&) const = default;
    };

    // The demo's channel count is kept within what the engine offers.
    static constexpr std::int64_t maxDemo = 64;
    // Below the window's smallest content the layout would raise it anyway.
    static constexpr double smallestWidth = 1080;
    static constexpr double smallestHeight = 888;
    static constexpr double largestSide = 8192;

    std::int64_t demo = 0;
    std::optional<std::string> shot;
    double sec = 0;
    bool live = false;
    std::optional<std::string> inDev;
    std::optional<std::string> outDev;
    std::int64_t channels = 0;
    std::int64_t cycles = 0;
    std::int64_t signal = -1;
    double rate = 0;
    std::int64_t sens = -1;
    std::optional<std::int64_t> level;
    bool monitor = false;
    std::int64_t buffer = 0;
    std::optional<std::string> pick;
    bool invert = false;
    double latencyTolerance = 0;
    std::optional<double> zoom;
    std::optional<std::string> record;
    bool retina = false;
    std::optional<std::string> asName;
    std::vector<Step> at;
    Size size;

    using Complain = std::function<void(const std::string&)>;
    // args holds the program's path first. Each complaint is one line
    // without its line feed.
    static Options parse(const std::vector<std::string>& args, const Complain& complain);
};

// The arguments after the first "--updatecheck" that do not begin with "--":
// the feed file and the version that stands in for the running one.
struct UpdateCheckArgs {
    std::optional<std::string> feed;
    std::optional<std::string> version;
};
std::optional<UpdateCheckArgs> updateCheckArgs(const std::vector<std::string>& args);
bool hasArgument(const std::vector<std::string>& args, const std::string& name);
// Any argument after the program's path that begins with "--".
bool anyDashed(const std::vector<std::string>& args);

// Finite decimal numbers only, locale-free: an optional sign and digits for
// whole numbers; digits with an optional point and exponent for the others.
std::optional<std::int64_t> readWhole(const std::string& text);
std::optional<double> readDecimal(const std::string& text);
// Words a usual number reader would take for a number that is not finite
// ("inf", "nan", "1e999"): such a number is refused, with a message where one
// is due.
bool readsAsNonFinite(const std::string& text);

}  // namespace qv
