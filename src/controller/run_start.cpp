// A real test, fresh or rebuilt after a format change, and the demo source:
// the order in which units, pipe, thread and analysis are made ready.
#include "controller/controller.h"

#include "audio/audio_error.h"
#include "audio/devices.h"
#include "audio/tone.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/counts_view.h"
#include "interface/delay_strip_view.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/meter_bridge_view.h"
#include "interface/themed_pop_up.h"
#include "interface/timeline_view.h"
#include "platform/host_time.h"
#include "saturate.h"

namespace qv {

namespace {

// Brings up a test, either on real devices or from a simulated source. startReal() prepares the
// units, ends the old analysis thread, sets up the analysis and the pipe, starts the new thread
// and only then starts sound, so that nothing is reconfigured while a thread uses it. With keepLog
// it rebuilds a running test and carries position, log and maxima over; without it they start
// afresh. startDemo() uses the same analysis, but its source calls it directly, without pipe or
// worker. In both, running is set only after the set-up has succeeded.
constexpr const char* wedgedText = "the analysis did not stop \u2014 quit Quorvadel and open it again";
constexpr double ringSeconds = 30;
constexpr double demoRate = 48000;
// The menu and info texts in startDemo() spell out 512 and 48000 by hand, so they have to change
// together with these constants.
constexpr std::int64_t demoBuffer = 512;

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string whole(double x) { return std::to_string(saturateInt64(x)); }

// Signals for which the level check is switched on in a generator run. Anything not listed here,
// such as sweep, pulse or silence, runs without it.
bool levelSignal(TestSignal s) {
    return s == TestSignal::tonePerChannel || s == TestSignal::sameTone || s == TestSignal::lsb ||
           s == TestSignal::pink || s == TestSignal::white;
}

}  // namespace

// Tells the analysis what to expect from this run's signal and devices. It writes plain fields as
// well as atomics, so it must run while the analysis thread is stopped. outUnitChannels is 0 when
// there is no output unit.
void Controller::applyRunSwitches(bool gen, TestSignal sig, double inRate, std::int64_t outUnitChannels, bool same) {
    Analysis& a = *analysis;
    const double level = levelDB();
    a.loopback = gen;
    a.toneMode = gen && tonePerChannelMode(sig);
    a.smoothSlope = gen && smoothSlope(sig);
    a.fixedFrequency = gen && (sig == TestSignal::sameTone || sig == TestSignal::lsb) ? Tone::fixed(inRate) : 0;
    // Only channels that exist on both sides are fed: 8 chosen channels on a 2-channel unit give
    // 2. Silence feeds none.
    a.fedChannels = gen && sig != TestSignal::silence ? std::min(outChannels(), outUnitChannels) : 0;
    // The lsb signal has a fixed level, so the level chosen in the window does not apply to it.
    a.outLevel.store(sig == TestSignal::lsb ? lin(-90.31) : lin(level));
    // With the generator off, the program cannot know what is playing, so the user's check box
    // decides whether the signal counts as constant.
    a.constantSignal.store(gen ? sig != TestSignal::pulse && sig != TestSignal::silence : constCheck->isChecked());
    a.dcCheck = !gen || (sig != TestSignal::sweep && sig != TestSignal::pulse);
    a.levelCheck = gen && levelSignal(sig);
    // A sweep needs ten times as long a silence as the other signals, 5 ms instead of 0.5 ms, if
    // the value is read in seconds.
    a.minSilence = gen && sig == TestSignal::sweep ? 0.005 : 0.0005;
    a.latencyCheck = gen && sig == TestSignal::pulse;
    a.anchors = output.anchors;
    a.sameDevice = gen && same;
    // Reads sameDevice, so it has to follow the line that sets it. A positive override wins;
    // otherwise one shared device gets the tighter 0.5 and two devices get 2.0.
    a.latencyTolerance = latencyToleranceOverride > 0 ? latencyToleranceOverride : (a.sameDevice ? 0.5 : 2.0);
}

// keepLog means a rebuild of a test whose running flag is still set. Apart from the branch for a
// thread that does not end, every failure leaves through failedStart(), which schedules a retry
// for a rebuild and just shows the message for a fresh start.
void Controller::startReal(bool keepLog) {
    // 1-3: the devices and their units.
    const auto in = selectedInput();
    if (!in) {
        failedStart("no input device", keepLog);
        return;
    }
    const bool gen = genCheck->isChecked();
    const TestSignal sig = signal();
    const auto out = gen ? selectedOutput() : std::nullopt;
    // prepare() reports trouble by throwing. Signal and level are stored before the output starts,
    // so the first sound is already the chosen one.
    try {
        if (out) {
            output.prepare(out->id, outChannels());
            output.gen.kind.store(sig);
            output.gen.level.store(lin(levelDB()));
        }
        input.prepare(in->id);
    } catch (const std::exception& e) {
        failedStart(e.what(), keepLog);
        return;
    }

    // 4-5: a warning that the restart's own status would hide.
    bool keep = keepStatus;
    // The flag is used up here, so it protects the status line for this one start only.
    keepStatus = false;
    // Different rates do not prevent the test. Setting keep stops the usual "running" status
    // further down from overwriting the warning.
    if (out && output.unit && std::abs(output.sr - input.sr) > 1) {
        setStatus(q("warning: " + out->name + " runs at " + whole(output.sr) + " Hz, " + in->name + " at " +
                    whole(input.sr) + " Hz"),
                  &Palette::warnUi);
        keep = true;
    }

    // 6: never a new analysis beside an old thread that did not end.
    if (!worker.stop(pipe)) {
        // A thread that did not end is not retried. A running test ends through stop() with a
        // reason; a fresh start has no run to end, so it takes down the units and the analysis
        // itself.
        if (keepLog && running) {
            stopReason = std::string("stopped: ") + wedgedText;
            stop();
        } else {
            output.stop();
            input.stop();
            input.onAudio = nullptr;
            (void)worker.stop(pipe);
            analysis->stop();
            setStatus(q(wedgedText), &Palette::badUi);
        }
        return;
    }

    // 7-13: the analysis, set up while no thread reads it.
    const std::int64_t nch = std::min(std::max<std::int64_t>(input.channels, 1), inChannels());
    const Limits limits = Limits::forSensitivity(sensitivity());
    analysis->limits = limits;
    analysis->changeLimits(limits);
    const bool same = out && out->id == in->id;
    applyRunSwitches(gen, sig, input.sr, output.unit ? output.channels : 0, same);
    const Devices::Latency li = Devices::reportedLatency(in->id, true);
    // formatChanged() compares later buffer sizes with this value, so every start has to refresh
    // it, rebuilds included.
    reportedIn = {Devices::buffer(in->id), li.device, li.safety, li.stream};
    if (out) {
        const Devices::Latency lo = Devices::reportedLatency(out->id, false);
        reportedOut = {Devices::buffer(out->id), lo.device, lo.safety, lo.stream};
    } else {
        reportedOut = {};
    }
    deltaMeters->tolerance = limits.levelTolerance;
    // A rebuild continues at the current position. Starting again at 0 would place new log rows
    // before those already in the same log.
    if (!analysis->setUp(nch, input.sr, ringSeconds, keepLog ? analysis->pos.load() : 0)) {
        failedStart(wedgedText, keepLog);
        return;
    }
    // All views take the same channel count as the analysis, which is the smaller of the unit's
    // channels (at least 1) and the number chosen.
    lanes->nch = meters->nch = deltaMeters->nch = delayStrip->nch = nch;

    // 14: what a rebuild drops, or a fresh log.
    if (keepLog) {
        pendingSnapshots.clear();
        dropMoments.clear();
    } else {
        clearLog();
    }

    // 15: one IO cycle measured as a whole when one device serves both sides.
    if (gen) {
        // The generator may be switched on with no output device selected. The run then counts as
        // one without a generator, and the output counters of an earlier run are cleared.
        genRun = output.unit != nullptr;
        if (!genRun) output.resetCounters();
    } else {
        genRun = false;
        output.resetCounters();
    }
    if (gen && same && output.unit) {
        // Both lower bounds guard against a device that reports 0, which would give a zero period
        // or a division by zero. Normally 512 frames at 48000 Hz give about 10.67 ms, converted
        // here to host ticks.
        const double frames = std::max<double>(static_cast<double>(Devices::buffer(out->id)), 1);
        const double period = frames / std::max(input.sr, 1.0);
        cycleShare.reset(static_cast<std::uint64_t>(period * platform::hostTicksPerSecond()));
        // Input and output add to one shared object, so that the two callbacks of one device are
        // measured against the same cycle.
        output.cycle = &cycleShare;
        input.cycle = &cycleShare;
    } else {
        // Pointers left from an earlier run on a single device would otherwise keep both units
        // reporting into cycleShare.
        output.cycle = nullptr;
        input.cycle = nullptr;
        cycleShare.reset(0);
    }

    // 16-19: capture pipe and analysis thread.
    if (!pipe.setUp(nch, input.sr, input.maxFrames)) {
        failedStart(wedgedText, keepLog);
        return;
    }
    // These counters belong to the pipe and thread that were just replaced, so a rebuild resets
    // them as well.
    lostFolded = 0;
    analysedBlocks = -1;
    stuckTicks = 0;
    analysisStuckSince.reset();
    reportedLost = 0;
    // The callback only passes the block on to the pipe; the analysis itself runs on the worker.
    // It has to be in place before input.start(), or the first blocks would have nowhere to go.
    input.onAudio = [p = &pipe](const float* const* planes, std::int64_t channels, std::int64_t frames,
                                std::uint64_t host, std::uint64_t entry, std::int64_t gap, std::uint64_t gapTook) {
        p->write(planes, channels, frames, host, entry, gap, gapTook);
    };
    // Started before the units, so the pipe has a reader when the first block arrives.
    if (!worker.start(pipe, *analysis)) {
        failedStart(wedgedText, keepLog);
        return;
    }

    // 20: the run's timing maxima.
    reportedRewinds = 0;
    // A rebuild is still the same run: the maxima and the warnings already given stay, and the
    // re-anchor total so far becomes the new base. Only a fresh start clears them.
    if (keepLog) {
        reanchorsBefore = runReanchors;
    } else {
        reanchorsBefore = runReanchors = 0;
        runMaxCycle = runMaxIn = runMaxOut = 0;
        runMaxBacklogMs = 0;
        runLostFrames = runBlock = 0;
        runLateSpread = -1;
        warnedSlowIn = warnedSlowOut = warnedBacklog = warnedLate = false;
    }

    // 21-22: sound, and the listeners of the devices in use.
    try {
        // The generator starts before the input. Either call may throw, and failedStart() then
        // stops both units, the worker and the analysis.
        if (gen && output.unit) output.start();
        input.start();
    } catch (const std::exception& e) {
        failedStart(e.what(), keepLog);
        return;
    }
    // An id of 0 stands for no output device.
    watcher.watch({in->id, out ? out->id : 0});

    // 23-24: running.
    running = true;
    countsView->everRan = true;
    // The start succeeded, so a later failure gets the full number of retries again.
    rebuildAttempts = 0;
    watchedBlocks = -1;
    silentTicks = 0;
    stalledSince.reset();
    reportedMissed = 0;
    if (keepLog) {
        // Lasting faults are not ended while the new units settle.
        const std::int64_t grace = std::max<std::int64_t>((nch + 52) / 12, 7);
        // The grace period is in whole seconds and grows with the channel count, by integer
        // division: 2 channels give 54 / 12 = 4, raised to 7; 64 channels give 116 / 12 = 9, which
        // is 432000 samples at 48000 Hz.
        stickyGraceUntil = analysis->pos.load() + saturateInt64(static_cast<double>(grace) * analysis->sr);
        // Moves the last sighting of each fault to the end of the grace period, so the gap caused
        // by the rebuild does not count as its absence.
        for (auto& [key, fault] : sticky) fault.last = stickyGraceUntil;
        refreshRateAndBuffer();
    } else {
        // A failing log file is reported once per run, not once per rebuild.
        reportedFileFailure = false;
        runStartPos = analysis->pos.load();
        startTime = std::chrono::system_clock::now();
        timeline->start = startTime;
        stopReason.reset();
        logClearedAt.reset();
        stickyGraceUntil = 0;
        clearedAtPos = -1;
        // Far before any position, yet small enough that subtracting it from an ordinary position
        // does not overflow.
        lastFormatAt = -(std::int64_t{1} << 62);
    }

    // 25-27: the controls, the status and the log file.
    startButton->setText(QStringLiteral("Stop test"));
    styleStartButton();
    if (!keep)
        setStatus(gen ? QStringLiteral("running \u2014 generator on") : QStringLiteral("running \u2014 listening only"),
                  &Palette::okUi);
    if (!keepLog) {
        runHeader = headerLines();
        runWasDemo = false;
        // Only a file this start opened may receive this run's report.
        runLogPath.reset();
        if (settings.writeLog()) {
            logFile.open(runHeader);
            // A log file that cannot be opened does not stop the test; the label shows the reason
            // and the run goes on without a file.
            if (logFile.isOpen() && logFile.path()) {
                runLogPath = *logFile.path();
                fileLabel->setText(q("log \u25b8 " + logFile.folderName() + "/" + logFile.name()));
                setFileTone(&Palette::faint);
            } else {
                fileLabel->setText(q("no log file: " + logFile.failure().value_or("could not write in " +
                                                                                  logFile.folderName())));
                setFileTone(&Palette::badUi);
            }
        }
    }

    // 28-30.
    holdSession();
    updateInfo();
}

// A fast value above 0 is handed to runFast(); with 0 the source runs by itself, unless demoManual
// is set. The channel count is clamped to 1..MAXCH.
void Controller::startDemo(std::int64_t nch, double fast) {
    // 1: whatever ran ends; never a demo beside a live analysis thread.
    stop();
    if (!worker.stop(pipe)) {
        setStatus(q(wedgedText), &Palette::badUi);
        return;
    }
    nch = std::clamp<std::int64_t>(nch, 1, MAXCH);

    // 2-6: the analysis as for a loopback through one device.
    runWasDemo = true;
    genRun = false;
    clearedAtPos = -1;
    const TestSignal sig = signal();
    // The demo knows two cases: pulse turns on the latency check, and any other chosen signal is
    // treated as a constant tone with level and DC checks.
    const bool pulse = sig == TestSignal::pulse;
    auto source = std::make_unique<DemoSource>();
    const double level = lin(levelDB());
    const Limits limits = Limits::forSensitivity(sensitivity());
    Analysis& a = *analysis;
    a.limits = limits;
    a.changeLimits(limits);
    a.loopback = true;
    a.toneMode = !pulse;
    a.smoothSlope = !pulse;
    a.fixedFrequency = 0;
    a.fedChannels = nch;
    a.outLevel.store(level);
    a.constantSignal.store(!pulse);
    a.dcCheck = !pulse;
    a.levelCheck = !pulse;
    a.minSilence = 0.0005;
    a.latencyCheck = pulse;
    a.anchors = source->anchors;
    a.sameDevice = true;
    a.latencyTolerance = latencyToleranceOverride > 0 ? latencyToleranceOverride : 0.5;
    reportedIn = reportedOut = {demoBuffer, 0, 0, 0};
    deltaMeters->tolerance = limits.levelTolerance;
    if (!a.setUp(nch, demoRate, ringSeconds, 0)) {
        setStatus(q(wedgedText), &Palette::badUi);
        return;
    }
    lanes->nch = meters->nch = deltaMeters->nch = delayStrip->nch = nch;

    // 7-8: a fresh log, and the source feeding the analysis on its own thread.
    clearLog();
    runHeader.clear();
    runStartPos = 0;
    reportedMissed = 0;
    logClearedAt.reset();
    runLogPath.reset();
    source->pulse = pulse;
    source->setUp(nch, demoRate, level);
    // The source holds the analysis weakly, so it does not keep it alive, and a block arriving
    // after its end is dropped. The lock also keeps the analysis in existence while a block is
    // processed.
    source->onBlock = [target = std::weak_ptr<Analysis>(analysis)](const float* const* planes, std::int64_t channels,
                                                                    std::int64_t frames, std::uint64_t host,
                                                                    std::int64_t gap) {
        if (auto an = target.lock()) an->process(planes, channels, frames, host, host, gap, 0, 0);
    };

    // 9-14: running, and the menus show the demo.
    demo = std::move(source);
    running = true;
    countsView->everRan = true;
    startTime = std::chrono::system_clock::now();
    timeline->start = startTime;
    startButton->setText(QStringLiteral("Stop test"));
    styleStartButton();
    const QString name = q(demoName);
    const QString n = QString::number(nch);
    setStatus(demoName == "Demo source"
                  ? QStringLiteral("DEMO \u2014 simulated input with built-in faults")
                  : QStringLiteral("DEMO \u2014 simulated ") + name + QStringLiteral(" with built-in faults"),
              &Palette::warnUi);
    inPopup->insertItem(0, name + QStringLiteral(" \u00b7 ") + n + QStringLiteral(" in \u00b7 48000 Hz"));
    inPopup->setCurrentIndex(0);
    inChPopup->clear();
    inChPopup->addItem(n + QStringLiteral(" channels"));
    outPopup->insertItem(0, name + QStringLiteral(" \u00b7 ") + n + QStringLiteral(" in / ") + n +
                                QStringLiteral(" out \u00b7 48000 Hz"));
    outPopup->setCurrentIndex(0);
    // Saved only if nothing is held yet, so a demo started over another does not replace the
    // user's own choice with the demo's channel count.
    if (!outChannelsBeforeDemo) outChannelsBeforeDemo = chPopup->currentText();
    // If the menu has no entry for this count, its selection stays as it is.
    if (const int i = chPopup->findText(n + QStringLiteral(" channels"), Qt::MatchExactly); i >= 0)
        chPopup->setCurrentIndex(i);
    inInfo->setText(name + QStringLiteral(" \u00b7 ") + n + QStringLiteral(" channels \u00b7 48000 Hz \u00b7 block 512 "
                                                                          "frames \u00b7 ") +
                    (demoName == "Demo source" ? QStringLiteral("no hardware") : QStringLiteral("simulated")));
    ratePopup->clear();
    ratePopup->addItem(q(Devices::rateLabel(demoRate)), QVariant(demoRate));
    bufPopup->clear();
    bufPopup->addItem(QStringLiteral("512 frames"));
    // These menus now describe the simulated device, so they cannot be operated while it is shown.
    for (QWidget* w : std::initializer_list<QWidget*>{ratePopup, bufPopup, inPopup, inChPopup, outPopup})
        w->setEnabled(false);

    // 15: all at once, or in real time.
    if (fast > 0) {
        // The callback moves findings, drops, snapshots and lasting faults into the log. It checks
        // the guard first, since the controller may be gone when it is called.
        demo->runFast(fast, [guard = QPointer<Controller>(this)] {
            if (!guard) return;
            guard->drainFindings();
            guard->flushDrops(false);
            guard->processPendingSnapshots();
            guard->expireSticky();
        });
        tick();
    } else if (!demoManual) {
        demo->start();
    }
}

}  // namespace qv
