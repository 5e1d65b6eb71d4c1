/*
 * Writes the text report of a Log: title and header lines, duration and totals, counts per fault,
 * an overview of repeated patterns, and one block per entry. report drives the rest: overview
 * groups entries by the phrase that pattern picks, and block lays out what parts takes from an
 * entry. pattern and parts read meaning from the wording of the entry text, so a changed message
 * can move entries to another group or change how their details are split. The counts come from
 * counts_ and streamCounts_, the overview and the log from entries_.
 */
#include "findings/c_format.h"
#include "findings/log.h"
#include "findings/text_match.h"

#include <algorithm>
#include <map>
#include <utility>

namespace qv {

namespace {

constexpr std::string_view rule = "==============================================================";
static_assert(rule.size() == 62);

bool contains(std::string_view s, std::string_view part) noexcept { return s.find(part) != std::string_view::npos; }
bool beginsWith(std::string_view s, std::string_view part) noexcept { return s.substr(0, part.size()) == part; }

std::string defaultPhrase(const Entry& e) {
    if (e.channel >= 0) return "on single channels";
    return e.members ? "on many channels at once" : "the device";
}

// The first test that hits decides, so the order matters for a text with several of these
// wordings. A whole-stream shift keeps its size in the phrase, so +64 and +128 samples form
// separate groups in overview.
std::string glitchPhrase(std::string_view t) {
    if (const auto shift = match::findShift(t)) {
        const std::string_view s = t.substr(shift->first, shift->second);
        // s starts with "shifted ", eight characters, so "shifted +64 samples" leaves "+64
        // samples".
        const std::string bufferEnd =
            "the end of an input buffer came from elsewhere (stream " + std::string(s.substr(8)) + ")";
        // This test works from the numbers in the text, the next from its words; either one places
        // the fault at the buffer end.
        if (match::bufferEndFits(t)) return bufferEnd;
        if (contains(t, "at the end of that input buffer")) return bufferEnd;
        std::string phrase = "the whole stream " + std::string(s);
        if (contains(t, "and back")) phrase += ", and back";
        return phrase;
    }
    if (contains(t, "could not be measured")) return "the whole stream jumped, size not measured";
    if (contains(t, "to its end")) return "the end of an input buffer wrong, no lasting shift";
    if (contains(t, "no shift in time")) return "values off for a moment, no shift in time";
    if (contains(t, "of other audio"))
        return contains(t, "at the end of that input buffer")
                   ? "the end of an input buffer came from elsewhere (size not measured)"
                   : "a short stretch of other audio, then back";
    if (contains(t, "slipped")) return "the stream slipped";
    return "on many channels at once";
}

// Cuts s at every occurrence of sep.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    // Holds at least one element on return. Neighbouring separators give empty pieces, which parts
    // drops later.
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(sep, from);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(from));
            return out;
        }
        out.push_back(s.substr(from, at - from));
        from = at + sep.size();
    }
}

} // namespace

// The phrase is the grouping key in overview: equal phrases of one kind are counted together.
// Gaps, dead channels and glitches on a single channel share the default phrase, and overview
// lists their channels beside it.
std::string Log::pattern(const Entry& e) {
    const std::string_view t = e.text;
    const bool withMembers = e.channel < 0 && e.members.has_value();
    switch (e.kind) {
    case Fault::dropout:
        // Tested before the direction prefixes, so an "input" text that mentions a format change
        // lands here.
        if (contains(t, "changed its format")) return "during a format change";
        // The narrower test must come first, as the next line matches the same prefix.
        if (beginsWith(t, "in and out") && contains(t, "'s own")) return "in and out: Quorvadel's own callbacks too slow";
        if (beginsWith(t, "in and out")) return "in and out: the system did not run the IO thread in time";
        if (beginsWith(t, "input")) return "input: frames not delivered";
        if (beginsWith(t, "output")) return "output: frames left without data from Quorvadel";
        if (contains(t, "stalled")) return "the device stopped delivering";
        return "dropout";
    case Fault::gap:
        return withMembers ? "silent gap on many channels at once" : defaultPhrase(e);
    case Fault::dead:
        return withMembers ? "many channels fell silent at once" : defaultPhrase(e);
    case Fault::glitch:
        return withMembers ? glitchPhrase(t) : defaultPhrase(e);
    case Fault::overload:
        if (contains(t, "fell behind")) return "Quorvadel fell behind";
        if (contains(t, "overloaded")) return "JACK: audio thread overloaded";
        if (contains(t, "analysis has stopped")) return "the analysis stopped";
        // An unrecognised text groups by its first 60 user-perceived characters, so texts that
        // differ only later count as one pattern.
        return std::string(graphemePrefix(t, 60));
    default:
        return defaultPhrase(e);
    }
}

Log::Parts Log::parts(const Entry& e) {
    // who can be set up to three times: from the channel or member list, then from a text head
    // that mentions "channel", then from a direction prefix. The later one replaces the earlier.
    Parts p;
    if (e.channel >= 0) {
        p.who = "ch " + decimalPlusOne(e.channel);
    } else if (e.members) {
        p.who = *e.members == "all" ? "all channels" : "ch " + *e.members;
    } else {
        p.who = "the device";
    }
    std::string_view rest = e.text;
    // A head such as "channels 1-4 (of 8)" gives who "channels 1-4" and the first detail line "of
    // 8". A head without the word "channel" stays part of the text.
    if (const std::size_t colon = rest.find(": "); colon != std::string_view::npos) {
        const std::string_view head = rest.substr(0, colon);
        if (contains(head, "channel")) {
            std::string_view who = head;
            rest = rest.substr(colon + 2);
            if (const std::size_t paren = who.find(" ("); paren != std::string_view::npos) {
                std::string_view inner = who.substr(paren + 2);
                while (!inner.empty() && inner.front() == ')') inner.remove_prefix(1);
                while (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
                p.lines.emplace_back(inner);
                who = who.substr(0, paren);
            }
            p.who = std::string(who);
        }
    }
    for (const std::string_view prefix : {std::string_view("in and out: "), std::string_view("input: "),
                                          std::string_view("output: ")}) {
        if (beginsWith(rest, prefix)) {
            p.who = std::string(prefix.substr(0, prefix.size() - 2));
            rest.remove_prefix(prefix.size());
        }
    }
    // Cuts at dashes, then at semicolons, then at the markers of cutDetail, which keeps the pieces
    // in text order: "input: a; b" ends as who "input" with the lines "a" and "b".
    for (const std::string_view part : split(rest, " \u2014 ")) {
        for (const std::string_view piece : split(part, "; ")) {
            match::cutDetail(piece, [&](std::string_view line) {
                if (!line.empty()) p.lines.emplace_back(line);
            });
        }
    }
    return p;
}

std::string Log::block(const Entry& e, std::string_view tc) {
    const Parts p = parts(e);
    std::string out = "  ";
    out += tc;
    out += "  ";
    out += name(e.kind);
    if (e.cleared) out += " \u00B7 cleared";
    out += " \u00B7 ";
    out += p.who;
    if (!e.counted) out += " \u00B7 not counted";
    out += '\n';
    for (const std::string& line : p.lines) {
        out += "                ";
        out += line;
        out += '\n';
    }
    return out;
}

std::string Log::overview(const Entries& entries) {
    struct Tally {
        std::int64_t n = 0;
        // One element for each entry on a single channel, repeats included; channelRanges removes
        // the repeats when printing.
        std::vector<std::int64_t> channels;
    };
    std::array<std::map<std::string, Tally>, faultCount> byKind;
    std::size_t rows = 0;
    for (const Entry& e : entries)
        if (e.counted && !e.cleared) ++rows;
    // Below three counted rows the section is left out altogether, since report appends the empty
    // text.
    if (rows < 3) return {};
    for (const Entry& e : entries) {
        if (!e.counted || e.cleared) continue;
        // rawValue serves as an index, so it must stay below faultCount for each kind.
        Tally& t = byKind[static_cast<std::size_t>(rawValue(e.kind))][pattern(e)];
        t.n += 1;
        if (e.channel >= 0) t.channels.push_back(e.channel);
    }
    std::string out = "\nOVERVIEW  (what kept happening)\n";
    for (const Fault f : allFaults) {
        const auto& phrases = byKind[static_cast<std::size_t>(rawValue(f))];
        if (phrases.empty()) continue;
        // The pointers stay valid because phrases is not changed while they are in use.
        std::vector<std::pair<const std::string*, const Tally*>> order;
        std::int64_t sum = 0;
        for (const auto& [phrase, tally] : phrases) {
            order.emplace_back(&phrase, &tally);
            sum += tally.n;
        }
        // The map is in code-point order already; a stable sort keeps it for
        // equal tallies.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.second->n > b.second->n; });
        out += "  ";
        out += name(f);
        out += " \u00B7 ";
        out += decimal(sum);
        out += '\n';
        for (const auto& [phrase, tally] : order) {
            out += formatC("   %4lld \u00D7 ", static_cast<long long>(tally->n));
            out += *phrase;
            if (!tally->channels.empty()) {
                out += ": ch ";
                // Five entries on channel indexes 0, 1, 1, 2 and 6 are listed as "ch 1-3, 7"; the
                // space after each comma is added here.
                for (const char c : channelRanges(tally->channels)) {
                    out += c;
                    if (c == ',') out += ' ';
                }
            }
            out += '\n';
        }
    }
    return out;
}

std::string Log::report(double duration, const std::vector<std::string>& header, const Timecode& tc) const {
    std::string out = "Quorvadel \u2014 audio link test report\n";
    out += rule;
    out += '\n';
    for (const std::string& line : header) {
        out += line;
        out += '\n';
    }
    out += "Duration        : " + clockTime(duration) + "  (" + shortDuration(duration) + ")\n";
    out += "Entries         : " + decimal(total()) + "   of which serious: " + decimal(seriousTotal()) + "\n";
    out += rule;
    out += "\n\nCOUNTS\n";
    for (const Fault f : allFaults) {
        const auto k = static_cast<std::size_t>(rawValue(f));
        if (counts_[k] <= 0) continue;
        std::string label(name(f));
        // max keeps resize from cutting a name longer than 14.
        label.resize(std::max<std::size_t>(label.size(), 14), ' ');
        out += "  " + label + formatC(" %6lld", static_cast<long long>(counts_[k]));
        // A count of 7 with a stream count of 7 prints "all"; with a stream count of 3 it prints
        // "3".
        if (streamCounts_[k] > 0)
            out += "   (" + (streamCounts_[k] == counts_[k] ? std::string("all") : decimal(streamCounts_[k])) +
                   " on many channels at once)";
        out += '\n';
    }
    if (total() == 0) out += "  no errors found\n";
    out += overview(entries_);
    out += "\nLOG\n";
    for (const Entry& e : entries_) {
        out += '\n';
        // Without a tc function the block gets an empty timecode.
        out += block(e, tc ? tc(e) : std::string());
    }
    return out;
}

} // namespace qv
