/*
 * Turns the argument list into an Options record and holds the number readers that do so. A Reader
 * finds an option by name and returns its raw text; readInto passes that through readWhole or
 * readDecimal and sets the field only on success. The repeatable --at steps are gathered in a loop
 * of their own, and --shot fills in its defaults last, once the other options are known. The small
 * functions at the end search the same list without building a record.
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One dash is not enough, so "-5" can still be the value of an option.
bool dashed(const std::string& s) { return s.rfind("--", 0) == 0; }

// Digits, an optional point with digits on at least one side, an optional
// exponent; an optional sign in front. Nothing else (no hex, no words).
bool decimalShape(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // digits counts both sides of the point together: ".5" and "5." pass, a lone "." does not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    // Anything left over refuses the text: "1.5x" stops at index 3 of 4.
    return i == s.size();
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The value of the first `name`: the next argument unless it begins with "--".
class Reader {
public:
    // Only references are kept, so both arguments must outlive the Reader.
    Reader(const std::vector<std::string>& args, const Options::Complain& complain)
        : args_(args), complain_(complain) {}

    bool present(const std::string& name) const { return std::find(args_.begin(), args_.end(), name) != args_.end(); }

    // An absent option and one without a value both give nullopt, but only the second is reported.
    // Only the first occurrence counts, even if a later one has a value.
    std::optional<std::string> val(const std::string& name) const {
        const auto it = std::find(args_.begin(), args_.end(), name);
        if (it == args_.end()) return std::nullopt;
        if (it + 1 != args_.end() && !dashed(*(it + 1))) return *(it + 1);
        // Calling an empty std::function would throw, so a caller may pass none.
        if (complain_) complain_(name + ": a value is missing");
        return std::nullopt;
    }

private:
    const std::vector<std::string>& args_;
    const Options::Complain& complain_;
};

template <class T, class F>
void readInto(T& field, const std::optional<std::string>& value, F read) {
    if (!value) return;
    if (const auto v = read(*value)) field = *v;
}

}  // namespace

std::optional<std::int64_t> readWhole(const std::string& text) {
    std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // Refuses an empty text and a lone sign; past this point text[0] exists.
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!isDigit(text[k])) return std::nullopt;
    std::int64_t v = 0;
    // from_chars takes a minus but no plus, so a leading plus is stepped over.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, text.data() + text.size(), v);
    // The digits are already checked, so what fails here is a number too large for 64 bits, such
    // as 9223372036854775808.
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> readDecimal(const std::string& text) {
    // The shape is checked first because from_chars itself would accept "inf" and "nan".
    if (!decimalShape(text)) return std::nullopt;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(first, text.data() + text.size(), v);
    // An exponent out of range is no finite number we could use.
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool readsAsNonFinite(const std::string& text) {
    std::string s = lower(text);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.erase(0, 1);
    if (s == "inf" || s == "infinity" || s == "nan") return true;
    // Well formed yet refused by readDecimal means out of range, as with "1e999".
    return decimalShape(text) && !readDecimal(text);
}

Options Options::parse(const std::vector<std::string>& args, const Complain& complain) {
    Options o;
    const Reader r(args, complain);
    o.live = r.present("--live");
    o.monitor = r.present("--monitor");
    o.invert = r.present("--invert");
    o.retina = r.present("--retina");

    // The messages come in this order of options.
    if (r.present("--demo")) {
        const auto v = r.val("--demo");
        const auto n = v ? readWhole(*v) : std::nullopt;
        // Clamped to 1 to 64: "--demo 0" gives 1 and "--demo 100" gives 64. A missing or
        // unreadable count gives 16, so demo stays 0 only when the option is absent.
        o.demo = n ? std::clamp<std::int64_t>(*n, 1, maxDemo) : 16;
    }
    o.inDev = r.val("--in");
    o.outDev = r.val("--out");
    readInto(o.channels, r.val("--channels"), readWhole);
    readInto(o.cycles, r.val("--cycles"), readWhole);
    readInto(o.signal, r.val("--signal"), readWhole);
    readInto(o.rate, r.val("--rate"), readDecimal);
    readInto(o.sens, r.val("--sens"), readWhole);
    if (const auto v = r.val("--level")) o.level = readWhole(*v);
    readInto(o.buffer, r.val("--buffer"), readWhole);
    o.pick = r.val("--pick");
    if (const auto v = r.val("--zoom")) o.zoom = readDecimal(*v);
    readInto(o.latencyTolerance, r.val("--lattol"), readDecimal);
    o.shot = r.val("--shot");
    o.record = r.val("--record");
    o.asName = r.val("--as");
    readInto(o.sec, r.val("--sec"), readDecimal);
    if (const auto v = r.val("--size")) {
        std::vector<double> numbers;
        std::size_t i = 0;
        // For "1920,1080" the pieces are 0 to 4 and 5 to 9, then i becomes 10 and the loop ends.
        // Empty and unreadable pieces are dropped; unless exactly two numbers remain, the default
        // size stands.
        while (i <= v->size()) {
            const std::size_t j = std::min(v->find(',', i), v->size());
            const std::string piece = v->substr(i, j - i);
            if (!piece.empty())
                if (const auto n = readDecimal(piece)) numbers.push_back(*n);
            i = j + 1;
        }
        if (numbers.size() == 2)
            o.size = {std::clamp(numbers[0], smallestWidth, largestSide),
                      std::clamp(numbers[1], smallestHeight, largestSide)};
    }

    // Every --at counts, not just the first, and its text may begin with dashes because Reader is
    // not used. One at the very end, with no text after it, is passed over silently.
    for (std::size_t k = 0; k + 1 < args.size(); ++k) {
        if (args[k] != "--at") continue;
        const std::string& text = args[k + 1];
        const std::size_t from = text.find_first_not_of(' ');
        if (from == std::string::npos) continue;
        const std::size_t space = text.find(' ', from);
        // "2.5 go" splits at index 3 into time 2.5 and action "go"; a time with nothing after its
        // space is skipped.
        if (space == std::string::npos || space + 1 >= text.size()) continue;
        const std::string time = text.substr(from, space - from);
        if (const auto t = readDecimal(time)) {
            o.at.push_back({*t, text.substr(space + 1)});
        } else if (readsAsNonFinite(time)) {
            if (complain) complain("--at: unknown action '" + text + "'");
        }
    }

    if (o.shot) {
        if (o.demo == 0 && !o.live) o.demo = 16;
        // An explicit "--sec 0" looks the same as none and also becomes 90.
        if (o.sec == 0) o.sec = 90;
    }
    return o;
}

std::optional<UpdateCheckArgs> updateCheckArgs(const std::vector<std::string>& args) {
    const auto it = std::find(args.begin(), args.end(), std::string("--updatecheck"));
    if (it == args.end()) return std::nullopt;
    UpdateCheckArgs a;
    // The version is looked for only behind a feed, so it cannot be given alone. With neither, the
    // result is still present but empty, which tells it from a missing --updatecheck.
    if (it + 1 != args.end() && !dashed(*(it + 1))) {
        a.feed = *(it + 1);
        if (it + 2 != args.end() && !dashed(*(it + 2))) a.version = *(it + 2);
    }
    return a;
}

bool hasArgument(const std::vector<std::string>& args, const std::string& name) {
    // Skips the program's path; an empty list has none to skip, and stepping past its end would be
    // undefined.
    return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), name) != args.end();
}

bool anyDashed(const std::vector<std::string>& args) {
    return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(), [](const std::string& a) { return dashed(a); });
}

}  // namespace qv
