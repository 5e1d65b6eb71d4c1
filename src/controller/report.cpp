// The text report around the findings log's body: the header lines, the
// round trip, the program's own timing, the closing table, the level summary
// of the window's header.
#include <algorithm>
#include <cmath>

#include "audio/devices.h"
#include "controller/controller.h"
#include "controller/stored_number.h"
#include "findings/c_format.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/line_label.h"
#include "interface/themed_pop_up.h"
#include "saturate.h"

#include <QDateTime>
#include <QLocale>

namespace qv {

namespace {

// Shared by headerLines and reportHeader, so both write the same words.
constexpr const char* notMeasured = "not measured (needs the pulse signal)";

std::string wholeText(double v) { return decimal(storedInteger(v, 0)); }

// The short date and the time with seconds, in the user's locale.
std::string startedText(Date at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // A short format without seconds gets them right after the last minutes field, so "h:mm AP"
    // becomes "h:mm:ss AP". A format without "mm" stays as it is.
    if (!timeFormat.contains(QLatin1Char('s'))) {
        const int m = timeFormat.lastIndexOf(QStringLiteral("mm"));
        if (m >= 0) timeFormat.insert(m + 2, QStringLiteral(":ss"));
    }
    return (locale.toString(dt.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
            locale.toString(dt.time(), timeFormat))
        .toStdString();
}

// One value when the pair lies within a sample, else the range.
bool single(double lo, double hi) { return hi - lo < 1; }

}  // namespace

// Describes the selections and limits as they stand at the call. reportHeader finds the "Round
// trip" and "Status" lines by how they begin, so those two labels must not change on their own.
std::vector<std::string> Controller::headerLines() const {
    std::vector<std::string> lines;
    lines.reserve(11);
    const auto in = selectedInput();
    lines.push_back("Input           : " + (in ? in->summary() : std::string("\u2014")));
    // Stays when the generator is off; a dash means that it is on with no output selected.
    std::string out = "generator off";
    if (genCheck->isChecked()) {
        const auto o = selectedOutput();
        out = o ? o->summary() : std::string("\u2014");
    }
    lines.push_back("Output          : " + out);
    lines.push_back("Channels        : " + decimal(outChannels()) + " out / " + decimal(inChannels()) + " in");
    const auto signalName = name(signal());
    lines.push_back("Test signal     : " + std::string(signalName) + " @ " + decimal(storedInteger(levelDB(), -20)) +
                    " dBFS");
    lines.push_back("Sample rate     : " + wholeText(analysis->sr) + " Hz   buffer: " +
                    (in ? decimal(Devices::buffer(in->id)) : std::string("?")) + " frames");
    const Limits limits = analysis->requestedLimits();
    std::string rows;
    // Only the label is lowered, and only A to Z, so values keep their case and the bytes of other
    // UTF-8 characters stay intact.
    for (const auto& [label, value] : limits.rows()) {
        if (!rows.empty()) rows += "; ";
        std::string lower = label;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        rows += lower + " " + value;
    }
    // The sensitivity is used as an index without a check, so it must lie within Limits::names.
    lines.push_back("Sensitivity     : " + std::string(Limits::names[static_cast<std::size_t>(sensitivity())]) +
                    " \u2014 " + rows);
    lines.push_back("Level reference : " +
                    std::string(analysis->referenceManual.load() ? "set by hand (Calibrate levels)"
                                                                 : "median of the channels, taken 5 s in") +
                    formatC(", tolerance \u00B1%.0f dB", limits.levelTolerance));
    lines.push_back("Round trip      : " + (analysis->latencyCheck ? roundTripText(true, false) : notMeasured));
    lines.push_back("Timecode        : time of day from the machine clock, " + decimal(storedInteger(fps(), 25)) +
                    " fps, each row stamped at its own sample");
    lines.push_back("Started         : " + startedText(startTime));
    lines.push_back("Status          : " + statusLabel->text().toStdString());
    return lines;
}

// Empty unless the latency check is on, the rate is positive and measured finds something, so
// callers must test the result before reading it.
std::optional<RoundTripFigures> Controller::roundTripFigures() const {
    if (!analysis->latencyCheck || !(analysis->sr > 0)) return std::nullopt;
    std::optional<RoundTripFigures> f = RoundTripFigures::measured(*analysis);
    // The claim is the device and stream latency of both sides; buffers and safety stay out of it
    // and are printed separately.
    if (f) f->claimed = reportedIn.dev + reportedIn.stream + reportedOut.dev + reportedOut.stream;
    return f;
}

// The compact form serves the window's header in milliseconds only, while the other form gives
// samples too. With longForm, one line per side follows with the reported parts.
std::string Controller::roundTripText(bool longForm, bool compact) const {
    const auto fig = roundTripFigures();
    if (!fig) return longForm ? "waiting for pulses" : "round trip: waiting for pulses";
    const RoundTripFigures& f = *fig;
    // Samples to milliseconds: 480 at 48000 Hz is 10 ms.
    const auto ms = [&](double samples) { return samples / f.sr * 1000; };
    const double buffers = f.buffers();
    std::string t;
    if (compact) {
        // Limits of 100.2 and 100.9 lie within a sample and print as the lower one; 100.2 and 102
        // print as a range. The hardware pair is tested separately, so one may be a range while
        // the other is not.
        t = single(f.lo, f.hi) ? formatC("round trip %.2f ms", ms(f.lo))
                               : formatC("round trip %.2f\u2026%.2f ms", ms(f.lo), ms(f.hi));
        t += single(f.hwLo, f.hwHi) ? formatC("  \u00B7  hardware %.2f ms", ms(f.hwLo))
                                    : formatC("  \u00B7  hardware %.2f\u2026%.2f ms", ms(f.hwLo), ms(f.hwHi));
        t += formatC("  \u00B7  devices claim %.2f ms  \u00B7  buffers %.2f ms", ms(static_cast<double>(f.claimed)),
                     ms(buffers));
    } else {
        t = single(f.lo, f.hi) ? formatC("round trip %.1f samples (%.2f ms)", f.lo, ms(f.lo))
                               : formatC("round trip %.1f\u2026%.1f samples (%.2f\u2026%.2f ms)", f.lo, f.hi,
                                         ms(f.lo), ms(f.hi));
        t += single(f.hwLo, f.hwHi)
                 ? formatC("  \u00B7  hardware %.1f (%.2f ms)", f.hwLo, ms(f.hwLo))
                 : formatC("  \u00B7  hardware %.1f\u2026%.1f (%.2f\u2026%.2f ms)", f.hwLo, f.hwHi, ms(f.hwLo),
                           ms(f.hwHi));
        // The lower hardware figure less the claim. The sign is written apart from the number to
        // get a true minus character, hence fabs: 90 measured against 100 claimed reads as minus
        // 10.0.
        const double off = f.hwLo - static_cast<double>(f.claimed);
        t += formatC(", devices claim %lld (%.2f ms, %s%.1f)", static_cast<long long>(f.claimed),
                     ms(static_cast<double>(f.claimed)), off >= 0 ? "+" : "\u2212", std::fabs(off));
        t += formatC("  \u00B7  buffers and safety %.1f (%.2f ms)", buffers, ms(buffers));
    }
    if (f.inverted > 0)
        t += "  \u00B7  " + decimal(f.inverted) + " channel" + (f.inverted == 1 ? "" : "s") + " inverted";
    if (longForm) {
        // The indent of each line puts it under the value, past the label and its colon.
        for (const auto& [side, r] : {std::pair<const char*, const Reported&>{"in ", reportedIn},
                                      std::pair<const char*, const Reported&>{"out", reportedOut}}) {
            t += formatC("\n                  %s: buffer %lld, safety %lld, device latency %lld, stream latency "
                         "%lld  =  %lld samples, %.2f ms",
                         side, static_cast<long long>(r.buf), static_cast<long long>(r.safety),
                         static_cast<long long>(r.dev), static_cast<long long>(r.stream),
                         static_cast<long long>(r.total()), ms(static_cast<double>(r.total())));
        }
    }
    return t;
}

// Uses the header stored in runHeader, or builds one now if that is empty. The round trip and the
// status are written afresh either way, since a stored header would carry older values.
std::vector<std::string> Controller::reportHeader(const std::string& status) {
    std::vector<std::string> lines = runHeader.empty() ? headerLines() : runHeader;
    for (std::string& line : lines) {
        if (line.rfind("Round trip", 0) == 0)
            line = "Round trip      : " + (analysis->latencyCheck ? roundTripText(true, false) : notMeasured);
        else if (line.rfind("Status", 0) == 0)
            line = "Status          : " + status;
    }
    if (logClearedAt)
        lines.push_back("Log cleared     : at " + *logClearedAt + " \u2014 the rows before that are in the csv file only");
    // Has to come before timingLines, which prints the run totals that this brings up to date.
    foldTimings();
    for (std::string& line : timingLines()) lines.push_back(std::move(line));
    return lines;
}

// Carries the live counters over into the run's totals. It may be called any number of times:
// maxima do not grow from a repeat, and lost frames are added only as the difference from the last
// fold.
void Controller::foldTimings() {
    runMaxIn = std::max(runMaxIn, input.maxCallback.load());
    if (genRun) runMaxOut = std::max(runMaxOut, output.maxCallback.load());
    runMaxCycle = std::max(runMaxCycle, cycleShare.maxSum.load());
    // When the output has a cycle object, its lateness figures are used, otherwise the input's.
    const bool shared = output.cycle != nullptr;
    const std::int64_t lateMin = shared ? output.lateMin.load() : input.lateMin.load();
    const std::int64_t lateMax = shared ? output.lateMax.load() : input.lateMax.load();
    // A lateMin of INT64_MAX gives no spread, nor does a pair in the wrong order.
    if (lateMin != INT64_MAX && lateMax >= lateMin) {
        // The spread of two signed values may exceed the signed range.
        const auto spread = static_cast<std::uint64_t>(lateMax) - static_cast<std::uint64_t>(lateMin);
        // A lateMin of -5 and a lateMax of 20 give 25, as unsigned wraparound cancels out.
        // Anything above INT64_MAX is held at that value before the cast back.
        runLateSpread = std::max(runLateSpread, spread > static_cast<std::uint64_t>(INT64_MAX)
                                                    ? INT64_MAX
                                                    : static_cast<std::int64_t>(spread));
    }
    // The sum is compared, not added, so folding twice does not count a re-anchor twice.
    runReanchors = std::max(runReanchors, reanchorsBefore + input.reanchors.load() +
                                              (genRun ? output.reanchors.load() : 0));
    runMaxBacklogMs = std::max(runMaxBacklogMs, pipe.maxBacklogMs());
    runBlock = std::max(runBlock, analysis->maxBlock.load());
    const std::int64_t lost = pipe.lostFrames();
    // With 100 frames already folded and the pipe now at 130, 30 are added and 130 is remembered.
    runLostFrames += lost - lostFolded;
    lostFolded = lost;
}

// Gives no lines for a demo, nor when the block size, tick rate or sample rate is not usable.
std::vector<std::string> Controller::timingLines() const {
    std::vector<std::string> lines;
    if (demo || runWasDemo) return lines;
    // The live maximum is included because this method is const and cannot fold it in itself.
    const std::int64_t block = std::max(runBlock, analysis->maxBlock.load());
    const double perSec = analysis->hostPerSec.load();
    const double sr = analysis->sr;
    // These three are divisors or the basis of every figure below. Written as negated comparisons,
    // the tests also catch a NaN.
    if (block <= 0 || !(perSec > 1) || !(sr > 0)) return lines;
    // One block's duration is the cycle the times are held against: 256 frames at 48000 Hz last
    // 5.33 ms.
    const double cycleMs = static_cast<double>(block) / sr * 1000;
    const auto ms = [&](double ticks) { return ticks / perSec * 1000; };
    std::string callbacks = "Callbacks       : ";
    // A non-zero runMaxCycle gives one combined figure; otherwise input and output are listed
    // apart, the output only if it has a time.
    if (runMaxCycle != 0) {
        callbacks += formatC("Quorvadel's own time per IO cycle at most %.2f ms of %.2f ms (%lld frames; "
                             "JACK allows about 90 %%)",
                             ms(static_cast<double>(runMaxCycle)), cycleMs, static_cast<long long>(block));
    } else {
        callbacks += formatC("Quorvadel's own time per cycle: input max %.2f ms", ms(static_cast<double>(runMaxIn)));
        if (runMaxOut != 0) callbacks += formatC(", output max %.2f ms", ms(static_cast<double>(runMaxOut)));
        callbacks += formatC(", of a %.2f ms cycle (%lld frames)", cycleMs, static_cast<long long>(block));
    }
    lines.push_back(std::move(callbacks));
    std::string analysisLine =
        "Analysis        : " + formatC("on its own thread, at most %.0f ms behind", runMaxBacklogMs);
    const std::int64_t missed = analysis->queue.missed.load();
    // Only one outcome is named, and unchecked frames take precedence over unrecorded findings.
    if (runLostFrames >= 1) analysisLine += formatC(", %lld frames not checked", static_cast<long long>(runLostFrames));
    else if (missed >= 1) analysisLine += ", " + decimal(missed) + " findings not recorded";
    else analysisLine += ", nothing missed";
    lines.push_back(std::move(analysisLine));
    // Zero is a valid spread and gets its line; a negative value writes none.
    if (runLateSpread >= 0)
        lines.push_back("IO thread       : " + formatC("started up to %.2f ms later than usual in a cycle",
                                                       ms(static_cast<double>(runLateSpread))));
    if (runReanchors > 0)
        lines.push_back("Timeline        : re-anchored " + decimal(runReanchors) + " time" +
                        (runReanchors == 1 ? "" : "s") + " by JACK (no frames lost)");
    return lines;
}

// The frame rate is read once and captured by value, so every row's timecode uses the same rate.
std::string Controller::reportText(double duration, const std::vector<std::string>& header) const {
    const double rate = fps();
    return log.report(duration, header, [rate](const Entry& e) { return timecodeDate(e.wallClock, rate); }) +
           levelTable();
}

// Writes the round trip table when the latency check is on, otherwise the level table. Either way
// the result is empty if no channel has a reading.
std::string Controller::levelTable() const {
    const std::int64_t nch = std::clamp<std::int64_t>(analysis->nch, 0, MAXCH);
    const double sr = analysis->sr;
    std::string t;
    if (analysis->latencyCheck) {
        if (nch <= 0 || !(sr > 0)) return t;
        // All readings are taken before anything is written. This shows whether a table is needed
        // at all, and each row then prints the same reading that was tested.
        std::vector<Reading> readings;
        bool any = false;
        for (std::int64_t c = 0; c < nch; ++c) {
            readings.push_back(analysis->reading(c));
            any = any || readings.back().latency >= 0;
        }
        if (!any) return t;
        const auto ms = [&](double samples) { return samples / sr * 1000; };
        t += "\nROUND TRIP PER CHANNEL  (samples at " + wholeText(sr) +
             " Hz and ms, as an app sees it; hardware = the part on JACK's stamps)\n";
        t += "  ch   samples       ms   hardware   hw ms    \u0394 ref     \u0394 ms   polarity   pulses\n";
        for (std::int64_t c = 0; c < nch; ++c) {
            const Reading& r = readings[static_cast<std::size_t>(c)];
            const int n = static_cast<int>(c + 1);
            // A latency of 0 counts as measured; a negative one means there is none.
            if (r.latency >= 0) {
                // An en dash is three bytes in UTF-8 but one column wide, so the blanks are
                // written out by hand to match the 8 + 2 + 7 columns of the numbers.
                const std::string change = r.latencyRef >= 0
                                               ? formatC("%+8.1f  %+7.2f", r.latencyDelta, ms(r.latencyDelta))
                                               : std::string("       \u2013        \u2013");
                // Both words are eight columns wide to keep the pulses aligned. Only a negative
                // polarity counts as inverted.
                const char* polarity = r.polarity < 0 ? "inverted" : "ok      ";
                t += formatC("  %02d  %8.1f  %7.2f  %9.1f  %6.2f  %s   %s %6d\n", n, r.latency, ms(r.latency),
                             r.latencyHal, ms(r.latencyHal), change.c_str(), polarity, r.pulses);
            } else {
                t += formatC("  %02d         \u2013        \u2013          \u2013       \u2013        \u2013        "
                             "\u2013   \u2013          0\n",
                             n);
            }
        }
        return t;
    }
    std::vector<Reading> readings;
    bool any = false;
    for (std::int64_t c = 0; c < nch; ++c) {
        readings.push_back(analysis->reading(c));
        any = any || readings.back().hasLevel();
    }
    if (!any) return t;
    const bool manual = analysis->referenceManual.load();
    t += "\nLEVELS AT THE END OF THE RUN  (" +
         std::string(analysis->toneMode || analysis->fixedFrequency > 0 ? "tone amplitude" : "rms") +
         " in dBFS; reference " + (manual ? "set by hand)" : "= median of the channels)") + "\n";
    t += "  ch    level    \u0394 ref     S/N        DC\n";
    for (std::int64_t c = 0; c < nch; ++c) {
        const Reading& r = readings[static_cast<std::size_t>(c)];
        const std::string level = r.hasLevel() ? formatC("%6.1f", r.level) : std::string("      \u2013");
        // The deviation needs both a level and a reference; without either, the cell gets a dash.
        const std::string delta = r.hasLevel() && r.hasReference() ? leftPadded(fmtSigned(r.deviation(), 2), 7)
                                                                   : std::string("      \u2013");
        const std::string snr = r.snr > 0 ? formatC("%6.1f", r.snr) : std::string("     \u2013");
        const std::string dc = r.active ? formatC("%+9.5f", r.dc) : std::string("        \u2013");
        t += formatC("  %02d  %s  %s  %s  %s\n", static_cast<int>(c + 1), level.c_str(), delta.c_str(), snr.c_str(),
                     dc.c_str());
    }
    return t;
}

// Empty when no run is on or no channel has a level, so the caller may get nothing to show. With
// the latency check on, the compact round trip takes the place of levels.
std::string Controller::levelSummary() const {
    if (!running || analysis->nch <= 0) return {};
    if (analysis->latencyCheck) return roundTripText(false, true);
    const std::int64_t nch = std::min<std::int64_t>(analysis->nch, MAXCH);
    // The start value of -999 marks that no reference was found; the test against -900 at the end
    // relies on it.
    double lo = 0, hi = 0, reference = -999;
    std::int64_t loCh = -1, hiCh = -1, count = 0;
    for (std::int64_t c = 0; c < nch; ++c) {
        const Reading r = analysis->reading(c);
        if (!r.hasLevel()) continue;
        // The first channel with a level sets both ends. The strict comparisons then keep the
        // lower channel number when levels are equal.
        if (count == 0 || r.level < lo) { lo = r.level; loCh = c; }
        if (count == 0 || r.level > hi) { hi = r.level; hiCh = c; }
        ++count;
        // If several channels have a reference, the last one's value is shown.
        if (r.hasReference()) reference = r.reference;
    }
    if (count == 0) return {};
    std::string t = count == 1 ? formatC("level %.1f dBFS", lo)
                               : formatC("levels %.1f (ch %lld) \u2026 %.1f dBFS (ch %lld)  \u00B7  spread %.1f dB", lo,
                                         static_cast<long long>(loCh + 1), hi, static_cast<long long>(hiCh + 1),
                                         hi - lo);
    // A reference set by hand is only named; otherwise its value is printed, provided one was
    // found.
    if (analysis->referenceManual.load()) t += "  \u00B7  reference calibrated";
    else if (reference > -900) t += formatC("  \u00B7  reference %.1f", reference);
    return t;
}

}  // namespace qv
