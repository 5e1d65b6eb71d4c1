// The scripted "--at" actions of an automated run, and picking a row by kind.
#include <charconv>

#include "controller/controller.h"
#include "controller/std_streams.h"
#include "interface/themed_pop_up.h"

namespace qv {

namespace {

// The longest stall a script may ask for: long enough for any fault worth
// provoking, far from a sleep that would wedge an audio thread for good.
constexpr std::uint64_t longestStallMs = 10000;

void complain(const std::string& text) { writeErrLine(text); }

// Only spaces separate words, and a run of them yields no empty word, so "stall  output 50" gives
// three.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t j = text.find(' ', i);
        const std::size_t end = j == std::string::npos ? text.size() : j;
        if (end > i) out.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// An optional sign and decimal digits, in range.
std::optional<std::int64_t> integer(const std::string& s) {
    // An empty text and a lone sign both end up with at == s.size() and are refused.
    std::size_t at = s.size() > 0 && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (at == s.size()) return std::nullopt;
    for (std::size_t k = at; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    std::int64_t v = 0;
    // from_chars accepts a minus but no plus, so a leading plus is stepped over. A number beyond
    // 64 bits fails the check below.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, s.data() + s.size(), v);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// Folds A to Z only, independent of the locale; other bytes must match exactly.
bool sameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The first word selects the action and surplus words are ignored. A signal number out of range
// and a pick without a code do nothing and print nothing, while other bad input is reported
// through complain.
void Controller::perform(const std::string& action) {
    const std::vector<std::string> w = words(action);
    const std::string word = w.empty() ? std::string() : w[0];
    const std::string arg = w.size() > 1 ? w[1] : std::string();
    if (word == "signal") {
        const auto n = integer(arg);
        if (n && *n >= 0 && *n < static_cast<std::int64_t>(allTestSignals.size())) {
            sigPopup->setCurrentIndex(static_cast<int>(*n));
            signalChanged();
        }
    } else if (word == "pick") {
        if (!arg.empty() && !pick(arg)) complain("pick " + arg + ": no such entry in the log");
    } else if (word == "calibrate") {
        calibrate();
    } else if (word == "level") {
        const auto n = integer(arg);
        // The number has to match a menu entry in full: "level -20" looks for "-20 dBFS". A text
        // that is no integer takes the same path as a value the menu lacks.
        const int item = n ? levelPopup->findText(QString::number(*n) + QStringLiteral(" dBFS"), Qt::MatchExactly) : -1;
        if (item < 0) {
            complain("--at: level N (a value in the menu)");
            return;
        }
        levelPopup->setCurrentIndex(item);
        levelChanged();
    } else if (word == "stall") {
        const std::string target = arg;
        const std::string msText = w.size() > 2 ? w[2] : std::string();
        if (target != "analysis" && target != "output" && target != "input") {
            complain("--at: stall analysis|output|input MS");
            return;
        }
        // Missing or not a number: 0, which cancels a stall still pending.
        std::uint64_t ms = 0;
        bool digits = !msText.empty();
        for (char c : msText) digits = digits && c >= '0' && c <= '9';
        const bool signed_ = !msText.empty() && (msText[0] == '+' || msText[0] == '-');
        if (digits) {
            const auto r = std::from_chars(msText.data(), msText.data() + msText.size(), ms);
            // On overflow from_chars leaves ms at 0, which would pass as a cancel; a value just
            // over the limit makes the check below refuse it.
            if (r.ec != std::errc{}) ms = longestStallMs + 1;
        }
        // "-5" is not all digits, so ms is still 0 here. The sign is tested separately to refuse
        // it instead of cancelling a stall.
        if (signed_ || ms > longestStallMs) {
            complain("--at: stall analysis|output|input MS");
            return;
        }
        // At most 10000 by now, so the narrowing loses nothing.
        const auto value = static_cast<std::uint32_t>(ms);
        if (target == "analysis") analysis->stallMs.store(value);
        else if (target == "output") output.stallMs.store(value);
        else input.stallMs.store(value);
    } else {
        complain("--at: unknown action '" + action + "'");
    }
}

// Selects the last row in the list whose short code matches, ignoring case and outer blanks, and
// returns false when there is none.
bool Controller::pick(const std::string& code) {
    // A pending refresh is done first, so the search runs over current rows and the index fits
    // them.
    if (logDirty) {
        logDirty = false;
        refreshLog();
    }
    if (!visible || visible->empty()) return false;
    const std::string wanted = trimmed(code);
    // The test comes before the decrement, so three rows are visited as 2, 1, 0 and the unsigned
    // index never wraps inside the loop.
    for (std::size_t i = visible->size(); i-- > 0;) {
        const Entry& e = (*visible)[i];
        if (!e.cleared && sameLetters(trimmed(shortCode(e.kind)), wanted)) {
            selectEntry(static_cast<std::int64_t>(i));
            return true;
        }
    }
    return false;
}

}  // namespace qv
